#pragma once
// Report documents on the printer: their GVX pages replayed through the page device onto
// a QPrinter, with the print dialog only when asked for.

#include <functional>
#include <string>

class QPrinter;

namespace qv {

struct TTicketPrinterSetup {
    // Called on every new printer before its dialog (tests point it at a PDF file).
    std::function<void(QPrinter&)> Configure;
    // The print dialog for pages 1 .. pages; false when cancelled. Unset: QPrintDialog.
    std::function<bool(QPrinter& printer, int pages, int& from, int& to)> Dialog;
};
TTicketPrinterSetup& TicketPrinterSetup();
// The printer of the last print run (its output file for a PDF printer); the system's
// default printer before any run.
std::string CurrentPrinterName();

// Fills the report road's printer slots when nobody filled them.
void RegisterTicketReportPrinting();

} // namespace qv
