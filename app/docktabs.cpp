/*
 * Sorts dockable windows into kinds by their id, finds the place of a new page tab among those
 * already there, and paints the tab row. DockTabPosition never moves existing tabs: it only
 * answers an index from their kinds, mostly through AfterFirstElseLast. The painting is separate
 * from this and takes its rectangles and captions from the tab bar.
 */
#include "app/docktabs.h"

#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QTabBar>

#include <algorithm>
#include <initializer_list>

namespace qv {

TDockTabKind DockTabKindOfId(const std::string& id)
{
    using K = TDockTabKind;
    static const std::pair<const char*, K> ids[] = {{"EVENTFORM", K::EventData},   {"GUESTEDITOR", K::GuestEditor},
                                                    {"GUESTTREE2", K::GuestTree2}, {"QUICKENTRY", K::QuickEntry},
                                                    {"PLANNERFORM", K::Planner},   {"BUDGETFORM", K::Budget},
                                                    {"DBEXPLORER", K::DBExplorer}};
    for (const auto& [name, kind] : ids)
        if (id == name)
            return kind;
    // rfind from position 0 can match only at the start, so this is a prefix test: "ROOMVIEW_2" is
    // a room view, "XROOMVIEW_2" is Other.
    return id.rfind("ROOMVIEW_", 0) == 0 ? K::RoomView : K::Other;
}

namespace {

// Right after the first tab of kind first; else right after the last tab of any of
// lastOf; else position 0.
size_t AfterFirstElseLast(const std::vector<TDockTabKind>& tabs, std::initializer_list<TDockTabKind> first,
                          std::initializer_list<TDockTabKind> lastOf)
{
    // The order within first is a ranking, whereas that within lastOf has no effect: there the
    // rightmost match in tabs wins.
    for (TDockTabKind f : first) {
        auto it = std::find(tabs.begin(), tabs.end(), f);
        if (it != tabs.end())
            return size_t(it - tabs.begin()) + 1;
    }
    // The index is tested before it is lowered, so the unsigned count ends at 0 without wrapping
    // and an empty row skips the loop.
    for (size_t i = tabs.size(); i-- > 0;)
        if (std::find(lastOf.begin(), lastOf.end(), tabs[i]) != lastOf.end())
            return i + 1;
    return 0;
}

} // namespace

size_t DockTabPosition(const std::vector<TDockTabKind>& tabs, TDockTabKind kind)
{
    using K = TDockTabKind;
    switch (kind) {
    case K::EventData: return 0;
    case K::GuestEditor: return AfterFirstElseLast(tabs, {K::EventData}, {});
    case K::GuestTree2: return AfterFirstElseLast(tabs, {K::GuestEditor}, {K::EventData});
    // With the tabs EventData, GuestEditor, RoomView there is no GuestTree2; the last listed kind
    // is GuestEditor at 1, so the new tab takes 2 and the room view moves right.
    case K::QuickEntry: return AfterFirstElseLast(tabs, {K::GuestTree2}, {K::EventData, K::GuestEditor});
    case K::Planner: return AfterFirstElseLast(tabs, {K::QuickEntry}, {K::EventData, K::GuestEditor, K::GuestTree2});
    case K::Budget:
        return AfterFirstElseLast(tabs, {K::Planner}, {K::EventData, K::GuestEditor, K::GuestTree2, K::QuickEntry});
    case K::DBExplorer:
        // Planner has the same anchor, so whichever of the two comes later lands directly after
        // QuickEntry, ahead of the other.
        return AfterFirstElseLast(tabs, {K::QuickEntry}, {K::EventData, K::GuestEditor, K::GuestTree2});
    case K::RoomView: return AfterFirstElseLast(tabs, {}, {K::RoomView, K::GuestEditor, K::QuickEntry, K::EventData});
    case K::Other: break;
    }
    return tabs.size();
}

void PaintPageTabs(const QTabBar& bar, QPainter& painter, const QColor& active, const std::vector<QPixmap>& images)
{
    const QFontMetrics fm(bar.font());
    painter.save();
    painter.setFont(bar.font());
    painter.setPen(bar.palette().color(QPalette::WindowText));
    for (int i = 0; i < bar.count(); ++i) {
        if (!bar.isTabVisible(i))
            continue;
        const QRect r = bar.tabRect(i);
        if (i == bar.currentIndex())
            painter.fillRect(r, active);
        else
            painter.fillRect(r.adjusted(0, 2, 0, 0), Qt::white);
        // Pictures go by tab index, hidden tabs included, so the list must not be packed to the
        // visible ones.
        const QPixmap* image = size_t(i) < images.size() && !images[size_t(i)].isNull() ? &images[size_t(i)] : nullptr;
        const int imageWidth = image ? image->width() : 0;
        if (image)
            painter.drawPixmap(r.left() + 2, r.top() + 2, *image);
        const QString text = bar.tabText(i);
        const int free = r.width() - imageWidth;
        // In a tab at 0, 100 wide, with a picture of 16 and a caption of 40, free is 84 and x is
        // 16 + 42 - 20 = 38.
        const int x = r.left() + imageWidth + free / 2 - fm.horizontalAdvance(text) / 2;
        const int y = r.top() + (r.height() - fm.height()) / 2;
        painter.drawText(QRect(x, y, fm.horizontalAdvance(text) + 1, fm.height()), Qt::AlignLeft | Qt::AlignTop, text);
    }
    painter.restore();
}

} // namespace qv
