#pragma once
// Printing of report documents: the GVX player draws each page on Qt's printer.

#include <functional>

class QPrinter;

namespace qv {

// Prepares the printer for pages 1 .. pageCount: silently (the default printer) or by
// the print dialog; false when the user cancelled. from and to come back 1-based.
using TReportPrinterSetup = std::function<bool(QPrinter& printer, bool silent, int pageCount, int& from, int& to)>;
TReportPrinterSetup& ReportPrinterSetup();

// Puts the page view and printer in place for report documents.
void RegisterReportPrinting();

} // namespace qv
