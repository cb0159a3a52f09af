#pragma once
// Helpers of the general utilities that need windows or printers.

#include "drawing/canvas.h"

class QComboBox;
class QPrinter;

namespace qv {

// The drop-down list as wide as the widest item text + 8 pixels in the box's font,
// never narrower than the box, plus a scroll bar when not every item shows.
void SetComboDropDownWidth(QComboBox* combo);

struct TQVResolution {
    int32_t X = 0;
    int32_t Y = 0;
};

// From the printer's device: the printable area (physical offset, printable width
// and height) and the paper size in millimetres, the resolution in dots per inch,
// and whether the device reports exactly two colours.
void GetPrinterPageMetrics(QPrinter& printer, TQVRectF& printable, TQVSizeF& paper, TQVResolution& resolution,
                           bool& monochrome);

} // namespace qv
