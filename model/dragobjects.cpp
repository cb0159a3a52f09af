/*
 * Keeps running drags in one process-wide map from token to shared payload, and turns a token into
 * MIME text and back. StartDrag adds the entry, DecodeDragMime finds it again for the drop, and
 * EndDrag takes it out. Freed objects and guests are reported to every live payload so that it can
 * drop its pointers. The designer's object list moves its members as one block and recomputes
 * their bounding box.
 */
#include "model/dragobjects.h"

#include <unistd.h>

#include <map>
#include <random>
#include <sstream>

namespace qv {

namespace {

std::map<uint64_t, std::shared_ptr<TQVDragPayload>>& live()
{
    static std::map<uint64_t, std::shared_ptr<TQVDragPayload>> m;
    return m;
}

uint64_t nextToken()
{
    // Unpredictable, so a token cannot be guessed from an earlier drag.
    static std::mt19937_64 gen{std::random_device{}()};
    uint64_t t;
    // Zero and tokens still in use are drawn again, so StartDrag cannot overwrite a running drag.
    do
        t = gen();
    while (t == 0 || live().count(t));
    return t;
}

} // namespace

TQVDragPayload::~TQVDragPayload() = default;

TQVDragCursor TGroupDragObject::GetDragCursor(bool accepted, bool overControl, bool overRoomView) const
{
    if (accepted && overControl && overRoomView)
        return TQVDragCursor::crSizeAll;
    if (!accepted && (!overControl || !overRoomView))
        return TQVDragCursor::crNoDrop;
    // Reached when accepted with a flag missing, or refused with both set.
    return TQVDragCursor::crDrag;
}

uint64_t StartDrag(std::shared_ptr<TQVDragPayload> payload)
{
    if (!payload)
        throw std::invalid_argument("a drag needs a payload");
    const uint64_t t = nextToken();
    live()[t] = std::move(payload);
    return t;
}

void EndDrag(uint64_t token) { live().erase(token); }

// The caller shares ownership, so the payload outlives EndDrag, but from then on it hears of no
// freed objects.
std::shared_ptr<TQVDragPayload> FindDragPayload(uint64_t token)
{
    auto it = live().find(token);
    return it == live().end() ? nullptr : it->second;
}

void DragObjectFreed(const TQV_Object* obj)
{
    for (auto& [t, p] : live())
        p->ObjectFreed(obj);
}

void DragGuestFreed(const TQV_Guest* guest)
{
    for (auto& [t, p] : live())
        p->GuestFreed(guest);
}

std::string EncodeDragMime(const TQVDragPayload& payload, uint64_t token)
{
    std::ostringstream s;
    s << payload.Kind() << ';' << ::getpid() << ';' << token;
    return s.str();
}

std::shared_ptr<TQVDragPayload> DecodeDragMime(const std::string& data)
{
    const size_t a = data.find(';');
    const size_t b = a == std::string::npos ? a : data.find(';', a + 1);
    if (b == std::string::npos)
        return nullptr;
    // stoll and stoull throw on text without leading digits or out of range; the catch answers
    // none.
    try {
        size_t used = 0;
        const std::string pidText = data.substr(a + 1, b - a - 1), tokText = data.substr(b + 1);
        const long long pid = std::stoll(pidText, &used);
        // Parsing stops at the first non-digit: "12x" uses 2 of 3 characters and is refused.
        if (used != pidText.size() || pid != ::getpid())
            return nullptr;
        const uint64_t token = std::stoull(tokText, &used);
        if (used != tokText.size())
            return nullptr;
        auto p = FindDragPayload(token);
        return p && p->Kind() == data.substr(0, a) ? p : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace qv

#include "model/modelhost.h"

#include <algorithm>
#include <climits>

namespace qv {

TQV_DragObjectList TQV_DragObjectList::CreateFromList(const TQV_ObjectList& list)
{
    TQV_DragObjectList l;
    l.FObjects = list;
    l.calcRect();
    return l;
}

void TQV_DragObjectList::calcRect()
{
    if (FObjects.empty()) {
        FRect = {};
        return;
    }
    // 64-bit, so X + Width cannot overflow. Objects at X 10, width 20 and X 25, width 30 give L
    // 10, R 55, width 45.
    int64_t L = INT64_MAX, T = INT64_MAX, R = INT64_MIN, B = INT64_MIN;
    for (TQV_Object* o : FObjects) {
        L = std::min<int64_t>(L, o->FRect.X);
        T = std::min<int64_t>(T, o->FRect.Y);
        R = std::max<int64_t>(R, int64_t(o->FRect.X) + o->FRect.Width);
        B = std::max<int64_t>(B, int64_t(o->FRect.Y) + o->FRect.Height);
    }
    FRect = TQVRect::Create(int32_t(L), int32_t(T), int32_t(R - L), int32_t(B - T));
}

void TQV_DragObjectList::MoveRelative(int32_t dx, int32_t dy)
{
    // Limited on the common box, not per object, so the objects keep their spacing: with FRect.X
    // 5, a dx of -8 becomes -5 for all.
    if (int64_t(FRect.X) + dx < 0)
        dx = -FRect.X;
    if (int64_t(FRect.Y) + dy < 0)
        dy = -FRect.Y;
    for (TQV_Object* o : FObjects)
        o->MoveRelative(dx, dy);
    calcRect();
}

void TQV_DragObjectList::ObjectFreed(const TQV_Object* obj)
{
    // Erased by pointer comparison before calcRect reads the remaining objects, so the freed one
    // is not touched.
    std::erase(FObjects, obj);
    calcRect();
}

TQVDragCursor TListDragObject::GetDragCursor(bool accepted, bool overControl, bool overDesignerView) const
{
    if (accepted && overControl && overDesignerView)
        return TQVDragCursor::crSizeAll;
    if (!accepted && (!overControl || !overDesignerView))
        return TQVDragCursor::crNoDrop;
    return TQVDragCursor::crDrag;
}

void TDBEntryDragObject::AddDBEntry(std::unique_ptr<TGenericDataSet> entry)
{
    if (entry)
        FDraggedEntries.push_back(std::move(entry));
}

void TDBEntryDragObject::DropOnTreeNode()
{
    if (FDraggedEntries.empty())
        return;
    // Emptied before the import runs; without a host the entries are destroyed on return.
    auto entries = std::move(FDraggedEntries);
    FDraggedEntries.clear();
    if (IQVModelHost* host = GetModelHost())
        host->ImportDBEntries(std::move(entries));
}

} // namespace qv
