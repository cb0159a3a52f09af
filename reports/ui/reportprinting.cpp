/*
 * Prints report documents through Qt by supplying a page view and a printer to the report code.
 * RegisterReportPrinting installs the factories for both. The printer owns the painter, which is
 * active between BeginDoc and EndDoc, and the view draws its pages on that painter. The setup step
 * is a replaceable function, by default the print dialog.
 */
#include "reports/ui/reportprinting.h"

#include <memory>
#include <stdexcept>

#include <QApplication>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include "reports/gvx/gvxview.h"
#include "reports/reports.h"
#include "ui/gdiplus.h"

namespace qv {
namespace {

class TQtReportPrinter : public IQVReportPrinter {
public:
    TQtReportPrinter() : printer(QPrinter::HighResolution) {}
    bool Setup(bool silent, int pageCount, int& from, int& to) override
    {
        // An emptied setup function counts as a cancelled print.
        return ReportPrinterSetup() && ReportPrinterSetup()(printer, silent, pageCount, from, to);
    }
    void SetOrientation(int orientation) override
    {
        // 1 is landscape; other values mean portrait.
        printer.setPageOrientation(orientation == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
    }
    void BeginDoc() override
    {
        // Page coordinates start at the paper's corner.
        printer.setFullPage(true);
        if (!painter.begin(&printer))
            throw std::runtime_error("The printer cannot be started.");
    }
    void NewPage() override { printer.newPage(); }
    void EndDoc() override { painter.end(); }

    QPrinter printer;
    QPainter painter;
};

class TGvxReportPageView : public IQVReportPageView {
public:
    void Load(const std::vector<std::string>& gvxLines) override { view.SetGvxData(gvxLines); }
    int PageCount() const override { return view.PageCount(); }
    int PageOrientation() const override { return view.PageOrientation(); }
    void OutputPage(int index, IQVReportPrinter& printer) override
    {
        // Draws only on this file's own printer and only while a document is begun; otherwise the
        // page is skipped.
        auto* qt = dynamic_cast<TQtReportPrinter*>(&printer);
        if (!qt || !qt->painter.isActive())
            return;
        IQVCanvasPtr canvas = CreateCanvasOnPainter(qt->painter);
        view.OutputPage(*canvas, index, {}, 100);
    }

private:
    TGvxView view;
};

bool DefaultSetup(QPrinter& printer, bool silent, int pageCount, int& from, int& to)
{
    from = 1;
    to = pageCount;
    if (silent)
        return true;
    QPrintDialog dlg(&printer, QApplication::activeWindow());
    dlg.setMinMax(1, pageCount);
    dlg.setFromTo(1, pageCount);
    dlg.setOption(QAbstractPrintDialog::PrintPageRange);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // Qt reports page 0 when no range was chosen, so 0 stands for the first page here and for the
    // last one below.
    from = printer.fromPage() > 0 ? printer.fromPage() : 1;
    to = printer.toPage() > 0 ? printer.toPage() : pageCount;
    return true;
}

} // namespace

TReportPrinterSetup& ReportPrinterSetup()
{
    static TReportPrinterSetup setup = DefaultSetup;
    return setup;
}

void RegisterReportPrinting()
{
    ReportPrinting().MakeView = [] { return std::make_unique<TGvxReportPageView>(); };
    ReportPrinting().MakePrinter = [] { return std::make_unique<TQtReportPrinter>(); };
}

} // namespace qv
