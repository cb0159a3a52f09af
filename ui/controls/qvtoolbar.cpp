#include "ui/controls/qvtoolbar.h"

#include <QPainter>
#include <QStyleOptionToolBar>

namespace qv {

TQVToolbar::TQVToolbar(QWidget* parent) : QToolBar(parent)
{
    setAutoFillBackground(false);
}

void TQVToolbar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    bool defaultDraw = true;
    if (!OnCustomDraw)
        p.fillRect(rect(), palette().color(backgroundRole()));
    else
        OnCustomDraw(p, defaultDraw);
    // The rest of the default drawing: the grip of a movable bar (the fill above
    // stands in for the style's panel).
    if (defaultDraw && isMovable()) {
        QStyleOptionToolBar opt;
        initStyleOption(&opt);
        opt.rect = style()->subElementRect(QStyle::SE_ToolBarHandle, &opt, this);
        if (opt.rect.isValid())
            style()->drawPrimitive(QStyle::PE_IndicatorToolBarHandle, &opt, &p, this);
    }
}

} // namespace qv
