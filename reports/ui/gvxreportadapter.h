#pragma once
// The event's reports as the GVX viewer sees them.

#include "reports/reportdata.h"
#include "reports/ui/gvxviewer.h"

namespace qv {

class TGvxReportAdapter : public IGvxViewerReport {
public:
    explicit TGvxReportAdapter(TQV_Report& report) : FReport(report) {}
    std::string Name() const override { return FReport.GetEName(); }
    // Throws when the report has no document (no template could be read).
    std::vector<std::string> Execute() override;
    void OutputToPDF(const std::string& fileName) override;
    bool Configure(QWidget* parent) override;
    void RemoveView(TGvxViewer& view) override { FReport.RemoveView(&view); }
    void SetView(TGvxViewer& view) override { FReport.SetView(&view); }
    TQV_Report* Report() const override { return &FReport; }

private:
    TQV_Report& FReport;
};

// The one adapter of a report, made on first use; adapters of reports the event no
// longer has are dropped when the event's list is asked for (keep names a report alive).
IGvxViewerReport* GvxReportAdapter(TQV_Report& report);
// The open event's reports through their adapters.
std::vector<IGvxViewerReport*> GvxEventReports(TQV_Event& event, const std::vector<const TQV_Report*>& keep);

} // namespace qv
