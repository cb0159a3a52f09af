#pragma once
// The event's reports as the event file carries them, kept and written back as read
// until the report subsystem registers its own list.

#include "event/eventdata.h"

#include <memory>
#include <string>
#include <vector>

namespace qv {

class TPlainReportList : public IQVReportList {
public:
    struct TReport {
        TGUID Guid;
        std::string Template;
        std::string Description;
        std::unique_ptr<TGenericDataSet> Data;
    };

    void AddReportInternal(const TGUID& guid, const std::string& templ, const std::string& description) override;
    void writexml(std::ostream& file) override;
    // Reads a report definition file into the open event.
    void ImportReport(const std::string& filename) override;
    TGenericDataSet* GetReportData(const TGUID& guid) override;
    void RemoveReportInternal(const TGUID& guid) override;
    void Clear() override { FReports.clear(); }

    const std::vector<TReport>& Reports() const { return FReports; }

private:
    std::vector<TReport> FReports;
};

// Rooms and plain reports for every new event (called once at start-up).
void RegisterEventFileParts();

} // namespace qv
