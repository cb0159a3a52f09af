/*
 * Fits a combo box's drop-down list to its texts and converts a printer's page geometry from
 * device pixels to millimetres. The functions share no state and read the Qt object as it stands,
 * so later changes to items, font or page layout need a new call.
 */
#include "ui/uiutils.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QPrinter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace qv {

void SetComboDropDownWidth(QComboBox* combo)
{
    if (!combo)
        return;
    const QFontMetrics fm(combo->font());
    int width = 0;
    for (int i = 0; i < combo->count(); ++i)
        width = std::max(width, fm.horizontalAdvance(combo->itemText(i)) + 8);
    width = std::max(width, combo->width());
    // Added after the box width is applied, so a 500 pixel box with too many items gets 500 plus
    // the bar.
    if (combo->count() > combo->maxVisibleItems())
        width += combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, combo);
    combo->view()->setMinimumWidth(width);
}

void GetPrinterPageMetrics(QPrinter& printer, TQVRectF& printable, TQVSizeF& paper, TQVResolution& resolution,
                           bool& monochrome)
{
    const double dpiX = printer.logicalDpiX(), dpiY = printer.logicalDpiY();
    resolution = {int32_t(dpiX), int32_t(dpiY)};
    const QRectF paperPx = printer.paperRect(QPrinter::DevicePixel);
    const QRectF pagePx = printer.pageRect(QPrinter::DevicePixel);
    // Pixels per millimetre: 1200 dpi gives about 47.24, so 210 mm is about 9921 pixels.
    const double mmX = dpiX / 25.4, mmY = dpiY / 25.4;
    paper = TQVSizeF::Create(float(paperPx.width() / mmX), float(paperPx.height() / mmY));
    printable = TQVRectF::Create(float((pagePx.x() - paperPx.x()) / mmX), float((pagePx.y() - paperPx.y()) / mmY),
                                 float(pagePx.width() / mmX), float(pagePx.height() / mmY));
    monochrome = printer.colorCount() == 2;
}

} // namespace qv
