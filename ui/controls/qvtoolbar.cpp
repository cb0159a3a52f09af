#include "ui/controls/qvtoolbar.h"

#include <QPainter>

namespace qv {

TQVToolbar::TQVToolbar(QWidget* parent) : QToolBar(parent)
{
    setAutoFillBackground(false);
}

void TQVToolbar::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    bool defaultDraw = true;
    if (!OnCustomDraw)
        p.fillRect(rect(), palette().color(backgroundRole()));
    else
        OnCustomDraw(p, defaultDraw);
    p.end();
    if (defaultDraw)
        QToolBar::paintEvent(e);
}

} // namespace qv
