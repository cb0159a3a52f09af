#pragma once
// The main window's page tabs: where the tab of a window that docks into the page
// control goes (a fixed order, by the kinds of the tabs already there), and how the
// tab row is drawn.

#include <QPixmap>

#include <string>
#include <vector>

class QColor;
class QPainter;
class QTabBar;

namespace qv {

enum class TDockTabKind { EventData, GuestEditor, GuestTree2, QuickEntry, Planner, Budget, DBExplorer, RoomView, Other };

// By the dockable window's id ("EVENTFORM", "GUESTEDITOR", "GUESTTREE2", "QUICKENTRY",
// "PLANNERFORM", "BUDGETFORM", "DBEXPLORER", "ROOMVIEW_<n>"); anything else is Other.
TDockTabKind DockTabKindOfId(const std::string& id);

// The position the new tab takes; tabs are the kinds of the tabs before it came (the
// new one not counted). tabs.size() puts it last.
size_t DockTabPosition(const std::vector<TDockTabKind>& tabs, TDockTabKind kind);

// Paints the page control's tab row: the active tab filled with the window colour,
// the others white from 2 pixels below their top; each caption centred in the space
// right of the tab's picture, which is the picture of the tab's index (none when
// images is empty or has no picture of that index) at 2 pixels from the corner.
void PaintPageTabs(const QTabBar& bar, QPainter& painter, const QColor& active, const std::vector<QPixmap>& images);

} // namespace qv
