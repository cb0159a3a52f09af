/*
 * Turns a cursor number into a QCursor by looking up its name and hot spot in a fixed table and
 * loading the PNG of that name. Each number is resolved once and kept in a cache that RoomCursor
 * and RoomCursorLoaded share, so either may be called first. The cache has no lock.
 */
#include "roomview/cursors.h"

#include "core/paths.h"

#include <QPixmap>

#include <map>

namespace qv {

namespace {

// HotX and HotY are pixels from the picture's top-left corner.
struct TCursorDef {
    const char* Name;
    int HotX, HotY;
};

// Drawing tools point with the cross at their top-left corner; arrows and
// magnifiers where the user looks.
const std::map<int32_t, TCursorDef>& defs()
{
    static const std::map<int32_t, TCursorDef> d = {
        {1, {"UNSEAT_CURSOR", 0, 0}},      {2, {"SEAT_CURSOR", 0, 0}},        {3, {"CROSS_CURSOR", 16, 16}},
        {4, {"LINE_CURSOR", 7, 7}},        {5, {"RECT_CURSOR", 7, 7}},        {6, {"OVAL_CURSOR", 7, 7}},
        {7, {"ROTATE_CURSOR", 16, 16}},    {8, {"RRECT_CURSOR", 7, 7}},       {9, {"IMAGE_CURSOR", 7, 7}},
        {11, {"ZOOM_CURSOR", 11, 11}},     {12, {"ZOOMMINUS_CURSOR", 11, 11}}, {13, {"ZOOMPLUS_CURSOR", 11, 11}},
        {14, {"LT_ROTATE_CURSOR", 16, 16}}, {15, {"RT_ROTATE_CURSOR", 16, 16}}, {16, {"RB_ROTATE_CURSOR", 16, 16}},
        {17, {"LB_ROTATE_CURSOR", 16, 16}}, {18, {"L_ROTATE_CURSOR", 16, 16}},  {19, {"R_ROTATE_CURSOR", 16, 16}},
        {20, {"T_ROTATE_CURSOR", 16, 16}},  {21, {"B_ROTATE_CURSOR", 16, 16}},  {22, {"LR_SIZE_CURSOR", 16, 16}},
        {23, {"TB_SIZE_CURSOR", 16, 16}},   {24, {"TLRB_SIZE_CURSOR", 16, 16}}, {25, {"TRLB_SIZE_CURSOR", 16, 16}},
        {26, {"PRINTAREA_CURSOR", 7, 7}},
    };
    return d;
}

struct TLoaded {
    QCursor Cursor;
    bool Ok = false;
};

// The reference stays valid because a std::map does not move its entries when others are added.
TLoaded& load(int32_t n)
{
    static std::map<int32_t, TLoaded> cache;
    auto it = cache.find(n);
    if (it != cache.end())
        return it->second;
    // Number 10 has no entry in defs, so it keeps this arrow with Ok false.
    TLoaded l{QCursor(Qt::ArrowCursor), false};
    const auto d = defs().find(n);
    if (d != defs().end()) {
        QPixmap pm;
        if (pm.load(QString::fromStdString(GetInstallPath(std::string("cursors/") + d->second.Name + ".png")))) {
            l.Cursor = QCursor(pm, d->second.HotX, d->second.HotY);
            l.Ok = true;
        }
    }
    // Failures are cached as well: a file added later is not picked up until the program restarts.
    return cache.emplace(n, l).first->second;
}

} // namespace

const char* RoomCursorName(int32_t n)
{
    const auto d = defs().find(n);
    return d == defs().end() ? "" : d->second.Name;
}

QCursor RoomCursor(int32_t n) { return load(n).Cursor; }
bool RoomCursorLoaded(int32_t n) { return load(n).Ok; }

} // namespace qv
