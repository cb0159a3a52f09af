#pragma once
// The fixed order of the main window's page tabs: where the tab of a window that
// docks into the page control goes, by the kinds of the tabs already there.

#include <string>
#include <vector>

namespace qv {

enum class TDockTabKind { EventData, GuestEditor, GuestTree2, QuickEntry, Planner, Budget, DBExplorer, RoomView, Other };

// By the dockable window's id ("EVENTFORM", "GUESTEDITOR", "GUESTTREE2", "QUICKENTRY",
// "PLANNERFORM", "BUDGETFORM", "DBEXPLORER", "ROOMVIEW_<n>"); anything else is Other.
TDockTabKind DockTabKindOfId(const std::string& id);

// The position the new tab takes; tabs are the kinds of the tabs before it came (the
// new one not counted). tabs.size() puts it last.
size_t DockTabPosition(const std::vector<TDockTabKind>& tabs, TDockTabKind kind);

} // namespace qv
