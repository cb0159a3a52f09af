#include "app/windowplace.h"

#include <algorithm>

namespace qv {

namespace {

// No screen reaches this far: a saved value beyond it is damage, not a place.
constexpr int kPlaceLimit = 100000;

bool Damaged(const TSavedWindowPos& p)
{
    const auto far = [](const std::optional<int>& v) { return v && (*v < -kPlaceLimit || *v > kPlaceLimit); };
    const auto badSize = [](const std::optional<int>& v) { return v && (*v < 1 || *v > kPlaceLimit); };
    return far(p.Left) || far(p.Top) || badSize(p.Width) || badSize(p.Height);
}

} // namespace

QRect PlaceMainWindow(const TSavedWindowPos& savedPos, const QRect& workArea, const std::vector<QRect>& monitors,
                      const QRect& primary)
{
    // A damaged placement is forgotten whole: the window opens as on a first start.
    const TSavedWindowPos saved = Damaged(savedPos) ? TSavedWindowPos{} : savedPos;
    int left = saved.Left.value_or(workArea.left() > 0 ? workArea.left() : 0);
    int top = saved.Top.value_or(workArea.top() > 0 ? workArea.top() : 0);
    int width = saved.Width.value_or(std::min(workArea.width(), 1024));
    int height = saved.Height.value_or(std::min(workArea.height(), 768));
    // The right and bottom edges go back onto the work area.
    const int waRight = workArea.left() + workArea.width();
    const int waBottom = workArea.top() + workArea.height();
    if (left + width > waRight)
        left = waRight - width;
    if (top + height > waBottom)
        top = waBottom - height;
    QRect r(left, top, width, height);

    bool onMonitor = std::any_of(monitors.begin(), monitors.end(), [&](const QRect& m) { return m.intersects(r); });
    if (!onMonitor) {
        r.moveTo(primary.left() + 50, primary.top() + 50);
        if (r.width() > primary.width())
            r.setWidth(primary.width() - 20);
        if (r.height() > primary.height())
            r.setHeight(primary.height() - 20);
    }
    return r;
}

} // namespace qv
