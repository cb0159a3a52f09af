#pragma once
// The event's reports: each a named configuration (its settings REPORTDATA) of one
// report template, with the views that show it; the list is written into the event
// file, exchanged as ".qvx" report definition files and mirrored to the online service
// as the entity set "Reports".

#include "app/laterwindows.h"
#include "event/eventdata.h"
#include "model/restobject.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv {

class TReportList;

// A report definition file that cannot be taken over; the event is left unchanged.
class EReportImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A report's settings.
class TReportDataset : public TGenericDataSet {
public:
    TReportDataset();
};

// What runs a report's template (the report document); made by its own subsystem.
class IQVReportDocument {
public:
    virtual ~IQVReportDocument() = default;
};
// Makes the document of a template path; unset (no document) until that subsystem
// registers itself. A missing template file must not stop the maker: the report's
// first run tells the user.
std::function<std::unique_ptr<IQVReportDocument>(const std::string& templatePath, TQV_Report& report)>&
ReportDocumentMaker();

// The six context actions of a report and where they are carried out: the main
// window's commands of the same names, registered by the program.
extern const char* const kReportContextCommands[6];
std::function<void(const std::string& command, TQV_Report& report)>& ReportCommandRunner();

// The main window's side of the report views; each unset part is skipped.
struct TReportViewHost {
    std::function<IQVReportView*()> GetReportView;
    std::function<bool()> GetEMultiReportViews;
    std::function<IQVReportView*()> GetFirstReportView;
    std::function<void()> UpdateReportLists;
};
TReportViewHost& ReportViewHost();

class TQV_Report : public IQV_RESTObject {
public:
    static constexpr const char* kDefaultTemplate = "process_report.xml";

    // A new report with a new GUID.
    TQV_Report(TQV_Event& event, const std::string& rpttemplate);
    // A report from an entity of the online service.
    static std::unique_ptr<TQV_Report> CreateFromJson(TQV_Event& event, const nlohmann::ordered_json& json);
    ~TQV_Report() override;
    TQV_Report(const TQV_Report&) = delete;
    TQV_Report& operator=(const TQV_Report&) = delete;

    // Writes the report definition file through a temporary file; throws on failure
    // (the old file stays).
    void SaveReport(const std::string& fname);
    // Takes the settings from a report element text (only its report-data fields).
    void ParseData(const std::string& reportdata);
    // The report element, one item per line.
    std::string ReportElement(bool withTemplate) const;

    IQVReportView* AddView();
    void SetView(IQVReportView* reportview);
    void RemoveView(IQVReportView* reportview);
    // Throws std::out_of_range for an index outside the list.
    IQVReportView* GetView(int i) const;
    int ViewCount() const { return static_cast<int>(FViews.size()); }
    // The first view; before any view was recorded, the main window's first report view
    // when several report views are allowed, else none; none once all views are gone.
    IQVReportView* GetFirstView() const;
    void UpdateViewCaptions();
    // Cuts every view's link to this report; the views, last first.
    std::vector<IQVReportView*> DetachViews();

    std::string GetEName() const;
    void SetEName(const std::string& name);
    std::string GetETemplate() const;
    TGUID GetEGUID() const { return FGUID; }
    void SetEGUID(const TGUID& guid);
    TReportDataset& EReportdata() { return *FReportData; }
    IQVReportDocument* EDocument() { return FDocument.get(); }
    TQV_Event& Event() { return *FEvent; }
    TReportList* Owner() const { return FOwner; }
    const TAuditData& AuditData() const { return FAuditData; }
    // Runs one of the six context commands through the main window.
    void RunContextCommand(const std::string& command);

    // IQV_RESTObject
    void GetDBData(std::unique_ptr<TGenericDataSet>& dbdata) override;
    void GetAuditData(TAuditData& auditdata) override { auditdata = FAuditData; }
    void SetDBDataJson(const nlohmann::ordered_json& json) override;
    void SetAuditDataJson(const nlohmann::ordered_json& json) override;
    std::string GetObjectClassName() override { return "TQV_Report"; }
    std::string GetRESTURI() override;
    void SetRESTURI(const std::string& uri) override;
    std::string GetRESTEntity() override { return "Report"; }
    std::string GetRESTCreateURI() override { return "Reports"; }
    void SetModified(bool bValue) override { FModified = bValue; }
    bool IsModified() override { return FModified; }
    void BeforeDestroy() override {}

private:
    TReportList* FOwner = nullptr;
    TQV_Event* FEvent = nullptr;
    TGUID FGUID;
    TAuditData FAuditData;
    bool FModified = false;
    std::unique_ptr<TReportDataset> FReportData;
    std::unique_ptr<IQVReportDocument> FDocument;
    std::vector<IQVReportView*> FViews;
    // Whether a view was ever recorded (the list exists from then on).
    bool FViewsMade = false;
    std::string FTemplate;
    bool FReadingRow = false;

    // The settings changed: the report is queued for the service.
    void DataChanged();
};

class TReportList : public IQVReportList, public IQV_RESTObjectList {
public:
    explicit TReportList(TQV_Event& event);
    ~TReportList() override;

    // Appends the report, asks the service to create it, files it by GUID.
    TQV_Report* AddReport(std::unique_ptr<TQV_Report> report);
    // A new report of that GUID, template (the default for none) and name, added.
    TQV_Report* NewReport(const TGUID& guid, const std::string& templatename, const std::string& reportname);
    // Takes the report out (views rebound or closed, service asked to delete it) and
    // hands it back to the caller.
    std::unique_ptr<TQV_Report> RemoveReport(TQV_Report* report);
    std::unique_ptr<TQV_Report> RemoveReportInternal(TQV_Report* report);
    // Empties the list; nothing is deleted on the service.
    void Clear() override;

    // Throws std::out_of_range outside the list.
    TQV_Report* GetReport(int i) const;
    TQV_Report* GetReportByGuid(const TGUID& guid) const;
    int GetEReportCount() const { return static_cast<int>(FReports.size()); }
    // All reports by name, without regard to case; equal names keep list order.
    std::vector<TQV_Report*> GetSortedReports() const;

    // Reads a report definition file into the event: only report elements are taken;
    // anything else is refused with EReportImportError and nothing is changed. A missing
    // file does nothing. The imported reports, in file order.
    std::vector<TQV_Report*> ImportReportFile(const std::string& reportfile);

    // IQVReportList (the event reader and writer)
    void AddReportInternal(const TGUID& guid, const std::string& templ, const std::string& description) override;
    void writexml(std::ostream& file) override;
    void ImportReport(const std::string& filename) override { ImportReportFile(filename); }
    TGenericDataSet* GetReportData(const TGUID& guid) override;
    void RemoveReportInternal(const TGUID& guid) override;

    // IQV_RESTObjectList
    std::vector<IQV_RESTObject*> GetEntryList() override;
    std::string GetObjectClassName() override { return "TReportList"; }
    IQV_RESTObject* CreateObjectFromJSON(const nlohmann::ordered_json& json) override;
    std::string GetRESTEntity() override { return "Report"; }
    std::string GetRESTURI() override;
    void Delete(IQV_RESTObject* obj) override;
    void SetModified(bool bValue) override { FModified = bValue; }
    bool IsModified() override { return FModified; }
    void NotifyUpdate() override {}

    TQV_Event& Event() { return *FEvent; }
    // A report of the list changed its GUID.
    void Rekey(TQV_Report* report, const TGUID& oldGuid);

private:
    TQV_Event* FEvent;
    bool FModified = false;
    std::vector<std::unique_ptr<TQV_Report>> FReports;
    // The same reports by GUID (36-character text).
    std::unordered_map<std::string, TQV_Report*> FReportMap;
    // Reports the service took out through Delete; kept alive until the list goes.
    std::vector<std::unique_ptr<TQV_Report>> FDeleted;
};

// The event's report list when it is one of these, else none.
TReportList* ReportListOf(TQV_Event& event);

// Makes every new event carry a TReportList and answers the shell's report count
// (called once at start-up, and by tests).
void RegisterReportList();
void UnregisterReportList();

} // namespace qv
