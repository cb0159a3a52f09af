/*
 * Gives reports a viewer-side face by forwarding calls to the report or to its document. Adapters
 * live in one process-wide map keyed by the report's address, and callers get plain pointers that
 * the map owns. GvxReportAdapter adds to the map, while GvxEventReports rebuilds it.
 */
#include "reports/ui/gvxreportadapter.h"

#include <map>
#include <memory>
#include <stdexcept>

#include <QDialog>

#include "reports/reports.h"
#include "reports/ui/reportform.h"

namespace qv {
namespace {

std::map<const TQV_Report*, std::unique_ptr<TGvxReportAdapter>>& Adapters()
{
    static std::map<const TQV_Report*, std::unique_ptr<TGvxReportAdapter>> adapters;
    return adapters;
}

TQV_Document& DocumentOf(TQV_Report& report)
{
    // The cast is null for a missing document as well as for one of another type, and both end in
    // the exception.
    auto* doc = dynamic_cast<TQV_Document*>(report.EDocument());
    if (!doc)
        throw std::runtime_error("The report \"" + report.GetEName() + "\" has no template to run.");
    return *doc;
}

} // namespace

std::vector<std::string> TGvxReportAdapter::Execute() { return DocumentOf(FReport).Execute(); }

void TGvxReportAdapter::OutputToPDF(const std::string& fileName) { DocumentOf(FReport).OutputToPDF(fileName); }

bool TGvxReportAdapter::Configure(QWidget*) { return ShowReportForm(FReport) == QDialog::Accepted; }

IGvxViewerReport* GvxReportAdapter(TQV_Report& report)
{
    // Indexing inserts an empty slot for a new report, which is filled just below.
    auto& slot = Adapters()[&report];
    if (!slot)
        slot = std::make_unique<TGvxReportAdapter>(report);
    return slot.get();
}

std::vector<IGvxViewerReport*> GvxEventReports(TQV_Event& event, const std::vector<const TQV_Report*>& keep)
{
    std::vector<IGvxViewerReport*> result;
    auto* list = dynamic_cast<TReportList*>(event.GetReportList());
    std::map<const TQV_Report*, std::unique_ptr<TGvxReportAdapter>> live;
    auto& adapters = Adapters();
    auto take = [&](const TQV_Report* r) {
        if (auto it = adapters.find(r); it != adapters.end())
            live[r] = std::move(it->second);
    };
    for (const TQV_Report* r : keep)
        take(r);
    if (list)
        for (int i = 0; i < list->GetEReportCount(); ++i) {
            TQV_Report* r = list->GetReport(i);
            take(r);
            auto& slot = live[r];
            if (!slot)
                slot = std::make_unique<TGvxReportAdapter>(*r);
            result.push_back(slot.get());
        }
    // Adapters not carried into the new map are destroyed here, which ends the pointers handed out
    // for them.
    adapters = std::move(live);
    return result;
}

} // namespace qv
