/*
 * Supplies the printer and the page view that report printing works with, both built on Qt. The
 * view loads GVX lines and replays one page at a time onto the painter owned by the printer. A
 * print run goes through Setup, BeginDoc, the pages with NewPage between them, and EndDoc. Setup
 * also records the printer's name in a static string, which CurrentPrinterName reads later.
 */
#include "cards/ui/ticketprint.h"

#include "reports/gvx/gvxview.h"
#include "reports/reports.h"
#include "ui/gdiplus.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <memory>
#include <stdexcept>

namespace qv {

namespace {

std::string& LastPrinter()
{
    static std::string name;
    return name;
}

class TQtReportPrinter : public IQVReportPrinter {
public:
    TQtReportPrinter() : FPrinter(QPrinter::HighResolution)
    {
        if (TicketPrinterSetup().Configure)
            TicketPrinterSetup().Configure(FPrinter);
    }
    // A silent run leaves from and to as the caller set them. A cancelled dialog returns false and
    // keeps the previously recorded printer name.
    bool Setup(bool silent, int pageCount, int& from, int& to) override
    {
        if (!silent) {
            if (TicketPrinterSetup().Dialog) {
                if (!TicketPrinterSetup().Dialog(FPrinter, pageCount, from, to))
                    return false;
            } else {
                QPrintDialog dlg(&FPrinter);
                dlg.setMinMax(1, pageCount);
                dlg.setFromTo(1, pageCount);
                dlg.setOption(QAbstractPrintDialog::PrintPageRange);
                if (dlg.exec() != QDialog::Accepted)
                    return false;
                // Qt reports 0 when no range is set, which here means the whole document: with 5
                // pages, 0 and 0 become 1 and 5.
                from = FPrinter.fromPage() > 0 ? FPrinter.fromPage() : 1;
                to = FPrinter.toPage() > 0 ? FPrinter.toPage() : pageCount;
            }
        }
        LastPrinter() = FPrinter.outputFormat() == QPrinter::PdfFormat ? FPrinter.outputFileName().toStdString()
                                                                       : FPrinter.printerName().toStdString();
        return true;
    }
    void SetOrientation(int orientation) override
    {
        // Only 1 means landscape; every other value prints as portrait.
        FPrinter.setPageOrientation(orientation == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
    }
    void BeginDoc() override
    {
        // Page coordinates start at the paper's corner.
        FPrinter.setFullPage(true);
        if (!FPainter.begin(&FPrinter))
            throw std::runtime_error("The printer cannot be started.");
    }
    void NewPage() override { FPrinter.newPage(); }
    void EndDoc() override { FPainter.end(); }
    QPainter& Painter() { return FPainter; }

private:
    // The painter is declared after the printer so that it is destroyed first; a QPainter must not
    // outlive the device it paints on.
    QPrinter FPrinter;
    QPainter FPainter;
};

class TGvxReportPages : public IQVReportPageView {
public:
    void Load(const std::vector<std::string>& lines) override { FView.SetGvxData(lines); }
    int PageCount() const override { return FView.PageCount(); }
    int PageOrientation() const override { return FView.PageOrientation(); }
    void OutputPage(int index, IQVReportPrinter& printer) override
    {
        // Drawing needs the QPainter that only TQtReportPrinter offers, so with another kind of
        // printer the call does nothing.
        auto* qt = dynamic_cast<TQtReportPrinter*>(&printer);
        if (!qt)
            return;
        IQVCanvasPtr canvas = CreateCanvasOnPainter(qt->Painter());
        FView.OutputPage(*canvas, index, TQVRect{}, 100);
    }

private:
    TGvxView FView;
};

} // namespace

TTicketPrinterSetup& TicketPrinterSetup()
{
    static TTicketPrinterSetup setup;
    return setup;
}

std::string CurrentPrinterName()
{
    if (!LastPrinter().empty())
        return LastPrinter();
    return QPrinterInfo::defaultPrinterName().toStdString();
}

void RegisterTicketReportPrinting()
{
    TReportPrinting& p = ReportPrinting();
    // A slot filled earlier is kept, so a replacement can be installed before this call. Each call
    // of a maker returns a new object owned by the caller.
    if (!p.MakeView)
        p.MakeView = [] { return std::make_unique<TGvxReportPages>(); };
    if (!p.MakePrinter)
        p.MakePrinter = [] { return std::make_unique<TQtReportPrinter>(); };
}

} // namespace qv
