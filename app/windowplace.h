#pragma once
// Where the main window opens: from its saved position, kept inside a monitor.

#include <QRect>

#include <optional>
#include <vector>

namespace qv {

struct TSavedWindowPos {
    std::optional<int> Left, Top, Width, Height;
};

// workArea: the work area of the window's monitor; monitors: the work areas of all
// monitors attached now; primary: the primary monitor's work area.
QRect PlaceMainWindow(const TSavedWindowPos& saved, const QRect& workArea, const std::vector<QRect>& monitors,
                      const QRect& primary);

} // namespace qv
