// Report documents print through the GVX player onto Qt's printer: every page of the
// range on its own sheet, in the asked orientation, read back by poppler.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <QPrinter>

#include "reports/gvx/gvxview.h"
#include "reports/reports.h"
#include "reports/ui/gvxgdiplus.h"
#include "reports/ui/reportprinting.h"
#include "ui/tests/qtapp.h"

namespace qv {
namespace {

using Testing::RunCommand;

// Prints a three-page document through the registered view and printer into a PDF and reads the
// result back with command-line tools. Print gets both objects from their factories, lets Setup
// settle the range and then sends those pages in order. The ReportPrinterSetup hook takes the
// place of the print dialog: it picks the PDF file and pages 2 to 3, or cancels. Both
// registrations must come before Print, which calls the factories without checking them.
const std::vector<std::string> kPages = {
    "PF 595276 841890", "NP", "F \"Helvetica\" 0 400 14 Cp1252", "T 72000 100000 First page of the guest list", "EP",
    "NP", "F \"Helvetica\" 0 400 14 Cp1252", "T 72000 100000 Second page", "EP",
    "NP", "F \"Helvetica\" 0 400 14 Cp1252", "T 72000 100000 Third page", "EP"};

// What OutputToPrinter does with the registered view and printer.
bool Print(int orientation, bool silent)
{
    std::unique_ptr<IQVReportPageView> view = ReportPrinting().MakeView();
    view->Load(kPages);
    std::unique_ptr<IQVReportPrinter> printer = ReportPrinting().MakePrinter();
    int from = 1, to = view->PageCount();
    printer->SetOrientation(orientation);
    if (!printer->Setup(silent, view->PageCount(), from, to))
        return false;
    printer->BeginDoc();
    for (int page = from; page <= to; ++page) {
        // The range counts from 1 and the view from 0, so page 2 is index 1.
        view->OutputPage(page - 1, *printer);
        // Called only between pages; after the last one it would add an empty sheet. The range 2
        // to 3 calls it once and gives two sheets.
        if (page < to)
            printer->NewPage();
    }
    printer->EndDoc();
    return true;
}

TEST(ReportPrinting, PagesOfTheRangeOnThePrinter)
{
    RegisterGvxPageDevice();
    RegisterReportPrinting();
    ASSERT_TRUE(ReportPrinting().MakeView && ReportPrinting().MakePrinter);
    const std::string pdf = std::string(std::getenv("HOME")) + "/report.pdf";
    bool wasSilent = true;
    ReportPrinterSetup() = [&](QPrinter& printer, bool silent, int count, int& from, int& to) {
        wasSilent = silent;
        EXPECT_EQ(count, 3);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        from = 2;
        to = 3;
        return true;
    };
    ASSERT_TRUE(Print(1, false));
    EXPECT_FALSE(wasSilent);
    const std::string info = RunCommand("pdfinfo '" + pdf + "'");
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    EXPECT_NE(info.find("842 x 595"), std::string::npos) << "landscape: " << info;
    const std::string text = RunCommand("pdftotext '" + pdf + "' -");
    EXPECT_EQ(text.find("First page"), std::string::npos);
    EXPECT_NE(text.find("Second page"), std::string::npos) << text;
    EXPECT_NE(text.find("Third page"), std::string::npos) << text;
    // The text stands where the page put it: 72 pt from the paper's left edge.
    const std::string bbox = RunCommand("pdftotext -bbox -f 1 -l 1 '" + pdf + "' -");
    const auto at = bbox.find("xMin=\"");
    // Without a match, adding 6 to npos would wrap round and the number would be read from the
    // wrong place.
    ASSERT_NE(at, std::string::npos) << bbox;
    EXPECT_NEAR(std::stod(bbox.substr(at + 6)), 72.0, 0.5) << bbox;

    // Removed first, so that its absence below shows that a cancelled print writes nothing.
    std::filesystem::remove(pdf);
    ReportPrinterSetup() = [](QPrinter&, bool, int, int&, int&) { return false; }; // cancelled
    EXPECT_FALSE(Print(0, true));
    EXPECT_FALSE(std::filesystem::exists(pdf));
    RegisterGvxDevices(nullptr, nullptr);
}

} // namespace
} // namespace qv
