/*
 * Keeps an event's reports in memory and carries them to and from definition files, the event file
 * and the online service. TReportList owns the reports and also finds them by GUID text through a
 * map that must change together with the list. XML from files or service rows goes through
 * TReportReader into plain records, and only then into a report's settings. A report is filled
 * first and then handed to AddReport, which files it and asks the service to create it; later
 * setting changes reach the service through DataChanged. Views are plain pointers shared with the
 * window side, so links are cut before a report goes.
 */
#include "reports/reportdata.h"

#include "core/paths.h"
#include "core/replacefile.h"
#include "core/restmodule.h"
#include "core/scopedvalue.h"
#include "core/texts.h"
#include "core/xmlescape.h"
#include "model/eventhost.h"
#include "model/qvobjs.h"
#include "platform/xmlparser.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qv {

namespace {

std::string IdText(const TGUID& g) { return GUIDToIDString(g); }

// Writes a GUID as the OData literal guid'...', the form used in key and filter expressions of the
// service addresses below.
std::string ODataGuid(const TGUID& g) { return "guid'" + IdText(g) + "'"; }

// Without an event host this does nothing. ImportReportFile calls it once after all its reports
// are in.
void MarkEventModified()
{
    if (IQVEventHost* h = GetEventHost())
        h->SetEModified(true);
}

// One report element of a definition file or a Report_data text, as read.
struct TReportRecord {
    std::string Guid, Template, Description;
    // Tells a missing template attribute from an empty one, since Template is empty in both cases.
    bool HasTemplate = false;
    // Kept in document order, so when a name occurs twice and the fields are applied one by one,
    // the later value is set last.
    std::vector<std::pair<std::string, std::string>> Fields;
};

// Reads report elements and nothing else: a document type, or any element that is not
// the root, a report, its report-data or a field of it, refuses the whole text.
class TReportReader : public TXmlParser {
public:
    explicit TReportReader(bool dataOnly) : FDataOnly(dataOnly) {}
    std::vector<TReportRecord> Reports;
    std::string Refusal;

protected:
    void DocType(const std::string&) override { Refuse("it declares a document type"); }
    void StartElement(const std::string& name, const TXmlAttributes& attrs) override
    {
        const int depth = Depth();
        // A Report_data text starts at the report element itself.
        const int level = FDataOnly ? depth + 1 : depth;
        FText.clear();
        if (level == 1 && XmlSameName(name, "quorvel-report"))
            return;
        if (level == 2 && XmlSameName(name, "report")) {
            TReportRecord r;
            r.Guid = attrs.Value("guid");
            r.HasTemplate = attrs.Has("template");
            r.Template = attrs.Value("template");
            r.Description = attrs.Value("description");
            Reports.push_back(std::move(r));
            return;
        }
        if (level == 3 && XmlSameName(name, "report-data"))
            return;
        // Level 4 can only be reached inside a report-data, because other names at level 3 were
        // refused, so the field belongs to the last report read.
        if (level == 4 && !Reports.empty()) {
            FInField = true;
            return;
        }
        Refuse("it holds the element <" + name + ">, which is no part of a report");
    }
    void EndElement(const std::string& name) override
    {
        // An element inside a field is refused at its start, so the element ending here while
        // FInField is set is the field itself. Its collected text is stored under its own name.
        if (FInField) {
            Reports.back().Fields.emplace_back(name, FText);
            FInField = false;
        }
        FText.clear();
    }
    void CharData(const std::string& text) override
    {
        // Text may come in several pieces and is therefore appended; line breaks and blanks
        // between elements are dropped because no field is open.
        if (FInField)
            FText += text;
    }

private:
    void Refuse(const std::string& why)
    {
        // Keeps the first reason, should another callback refuse before the parser has stopped.
        if (Refusal.empty())
            Refusal = why;
        Stop();
    }
    bool FDataOnly;
    bool FInField = false;
    std::string FText;
};

// The template's file name part; absolute names and ".." are refused (empty).
bool SafeTemplateName(const std::string& name, std::string& base)
{
    std::string n = name;
    // Backslashes become slashes first, so that Windows-style names are split into parts on every
    // platform. For example "sub\list.xml" gives "list.xml", while "..\list.xml" is refused by the
    // check of its parts.
    std::replace(n.begin(), n.end(), '\\', '/');
    const std::filesystem::path p(n);
    // The second character is tested for a colon because "C:list.xml" names a drive without being
    // an absolute path.
    if (p.is_absolute() || (!n.empty() && n[0] == '/') || (n.size() > 1 && n[1] == ':'))
        return false;
    for (const auto& part : p)
        if (part == "..")
            return false;
    // Folders are dropped and only the last part is kept. An empty name passes with an empty base,
    // which callers turn into the default template. On refusal base is not written, so the result
    // must be checked before base is used.
    base = p.filename().string();
    return true;
}

} // namespace

// The extern declaration in the header gives this const array external linkage; without that
// include it would be private to this source file.
const char* const kReportContextCommands[6] = {"REMOVEREPORT",  "RENAMEREPORT",  "EDITREPORT",
                                               "SAVEREPORTPDF", "SENDREPORTPDF", "EXPORTREPORT"};

// The function object is a local static made on first use, so it can be registered during start-up
// regardless of the order in which source files are initialised. The reference returned is what a
// subsystem assigns to. ReportCommandRunner and ReportViewHost work the same way.
std::function<std::unique_ptr<IQVReportDocument>(const std::string&, TQV_Report&)>& ReportDocumentMaker()
{
    static std::function<std::unique_ptr<IQVReportDocument>(const std::string&, TQV_Report&)> maker;
    return maker;
}

std::function<void(const std::string&, TQV_Report&)>& ReportCommandRunner()
{
    static std::function<void(const std::string&, TQV_Report&)> runner;
    return runner;
}

TReportViewHost& ReportViewHost()
{
    static TReportViewHost host;
    return host;
}

TReportDataset::TReportDataset() { LoadDefaults("REPORTDATA"); }

// ---------------------------------------------------------------------------------
// TQV_Report

TQV_Report::TQV_Report(TQV_Event& event, const std::string& rpttemplate)
    : FOwner(ReportListOf(event)), FEvent(&event), FGUID(TGUID::NewGUID()),
      FReportData(std::make_unique<TReportDataset>()), FTemplate(rpttemplate)
{
    FReportData->SetEGUID(FGUID);
    // The maker receives this report while its constructor still runs: GUID, settings and template
    // are set by now, but the change callback is not. The template name is set only in this
    // constructor, so the document's path stays right for the report's life.
    if (ReportDocumentMaker())
        FDocument = ReportDocumentMaker()(GetTemplatePath(GetETemplate()), *this);
    // Whichever dialog, window or command changes the settings or the name, the change
    // goes to the service from here.
    FReportData->SetOnDataChange([this](const std::string&, const std::string&, const std::string&) { DataChanged(); });
}

// Called for each change the settings dataset announces. The lookup by GUID proves that the report
// is filed in its list; filling a report before AddReport therefore queues nothing.
void TQV_Report::DataChanged()
{
    // A report not in its list yet is sent whole by its create; one read from the service
    // is no change of this run's.
    if (FReadingRow || HostLoadingOrSyncing() || !FOwner || FOwner->GetReportByGuid(FGUID) != this ||
        !FEvent->IsOpenEvent())
        return;
    if (IQVRESTModule* rest = GetRESTModule())
        rest->MarkModified(this);
}

TQV_Report::~TQV_Report()
{
    // A view may have been bound to another report while still listed here, so only links that
    // point to this report are cut. Listed views are dereferenced, which means a view must leave
    // through RemoveView before it is freed.
    for (IQVReportView* v : FViews)
        if (v->GetEReport() == this)
            v->SetEReport(nullptr);
}

std::unique_ptr<TQV_Report> TQV_Report::CreateFromJson(TQV_Event& event, const nlohmann::ordered_json& json)
{
    std::string templ;
    if (json.contains("Reporttemplate") && json["Reporttemplate"].is_string())
        templ = json["Reporttemplate"].get<std::string>();
    std::string base;
    // A refused name does not fail the row: the report is made with an empty name, and
    // GetETemplate then answers the default template.
    if (!SafeTemplateName(templ, base))
        base.clear();
    auto report = std::make_unique<TQV_Report>(event, base);
    report->SetDBDataJson(json);
    report->SetAuditDataJson(json);
    return report;
}

std::string TQV_Report::GetEName() const { return FReportData->GetField("RPT_NAME"); }

void TQV_Report::SetEName(const std::string& name) { FReportData->SetField("RPT_NAME", name); }

std::string TQV_Report::GetETemplate() const
{
    // Blank names count as none. FTemplate itself keeps what was given, and ReportElement writes
    // that raw value rather than the default.
    return TrimView(FTemplate).empty() ? std::string(kDefaultTemplate) : FTemplate;
}

void TQV_Report::SetEGUID(const TGUID& guid)
{
    // The old GUID is saved because the list's map still files the report under it. The report,
    // its settings and the map must agree, or lookups and DataChanged would miss the report. For a
    // report not yet added, Rekey finds no entry and does nothing.
    const TGUID old = FGUID;
    FGUID = guid;
    FReportData->SetEGUID(guid);
    if (FOwner)
        FOwner->Rekey(this, old);
}

std::string TQV_Report::ReportElement(bool withTemplate) const
{
    std::ostringstream s;
    s << "<report guid=\"" << IdText(FGUID) << "\"";
    if (withTemplate)
        s << " template=\"" << XMLEscapeAttribute(FTemplate) << "\"";
    s << " description=\"" << XMLEscapeAttribute(GetEName()) << "\">\n";
    s << "<report-data>\n";
    FReportData->writexml(s);
    s << "</report-data>\n";
    s << "</report>\n";
    return s.str();
}

void TQV_Report::SaveReport(const std::string& fname)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<quorvel-report>\n";
    text += ReportElement(true);
    text += "</quorvel-report>\n";
    if (!ReplaceFileContents(fname, text))
        throw std::runtime_error("The report definition \"" + fname + "\" cannot be written");
}

void TQV_Report::ParseData(const std::string& reportdata)
{
    // The reader runs in its dataOnly mode, where the report element is the outermost one. The
    // element's guid, template and description are not applied here.
    TReportReader reader(true);
    if (!reader.Parse(reportdata) || reader.Reports.size() != 1)
        throw EReportImportError("The report data cannot be read: " +
                                 (reader.Refusal.empty() ? reader.LastError() : reader.Refusal));
    // Fields are gathered in a separate dataset and FReportData is touched only after the whole
    // text was accepted, so a refused text leaves the report as it was.
    TReportDataset data;
    for (const auto& [name, value] : reader.Reports.front().Fields)
        data.SetField(name, value);
    // Identity does not come from the parsed text: the service address is saved before Assign, and
    // both it and the GUID are set again afterwards.
    const std::string uri = FReportData->ERESTURI();
    FReportData->Assign(&data);
    FReportData->SetEGUID(FGUID);
    FReportData->SetERESTURI(uri);
}

IQVReportView* TQV_Report::AddView()
{
    if (!ReportViewHost().GetReportView)
        return nullptr;
    IQVReportView* view = ReportViewHost().GetReportView();
    if (view)
        SetView(view);
    return view;
}

void TQV_Report::SetView(IQVReportView* reportview)
{
    if (!reportview)
        return;
    reportview->SetEReport(this);
    // Showing the same report again in a view must not list that view twice, or it would be
    // handled twice when the views are detached.
    if (std::find(FViews.begin(), FViews.end(), reportview) == FViews.end())
        FViews.push_back(reportview);
    FViewsMade = true;
    reportview->UpdateCaption();
}

void TQV_Report::RemoveView(IQVReportView* reportview)
{
    FViews.erase(std::remove(FViews.begin(), FViews.end(), reportview), FViews.end());
}

IQVReportView* TQV_Report::GetView(int i) const { return FViews.at(static_cast<size_t>(i)); }

IQVReportView* TQV_Report::GetFirstView() const
{
    if (!FViews.empty())
        return FViews.front();
    // Once a view was recorded, an empty list means that all were closed, so the main window's
    // view is not offered in their place.
    if (FViewsMade)
        return nullptr;
    const TReportViewHost& host = ReportViewHost();
    if (host.GetEMultiReportViews && host.GetEMultiReportViews() && host.GetFirstReportView)
        return host.GetFirstReportView();
    return nullptr;
}

void TQV_Report::UpdateViewCaptions()
{
    for (IQVReportView* v : FViews)
        v->UpdateCaption();
}

std::vector<IQVReportView*> TQV_Report::DetachViews()
{
    // Copied in reverse before FViews is cleared, so callers can close or rebind the views without
    // walking a list that changes under them.
    std::vector<IQVReportView*> views(FViews.rbegin(), FViews.rend());
    for (IQVReportView* v : views)
        if (v->GetEReport() == this)
            v->SetEReport(nullptr);
    FViews.clear();
    return views;
}

void TQV_Report::RunContextCommand(const std::string& command)
{
    if (ReportCommandRunner())
        ReportCommandRunner()(command, *this);
}

void TQV_Report::GetDBData(std::unique_ptr<TGenericDataSet>& dbdata)
{
    if (!dbdata)
        dbdata = std::make_unique<TGenericDataSet>();
    else
        dbdata->Clear();
    // Carriage returns are removed from the element text while line feeds stay, so the stored text
    // has one kind of line end.
    std::string data = ReportElement(true);
    data.erase(std::remove(data.begin(), data.end(), '\r'), data.end());
    dbdata->SetField("Report_data", data);
    dbdata->SetField("Report_name", GetEName());
    dbdata->SetField("Reporttemplate", GetETemplate());
    dbdata->SetField("Report_ID", IdText(FReportData->GetEGUID()));
    dbdata->SetField("FK_event_ID", IdText(FEvent->GetEGUID()));
}

void TQV_Report::SetDBDataJson(const nlohmann::ordered_json& json)
{
    // Gives an empty text for a missing key or a value that is no string. The contains test must
    // come first, since reading an absent key of a const JSON object is not allowed.
    auto text = [&json](const char* key) {
        return json.contains(key) && json[key].is_string() ? json[key].get<std::string>() : std::string();
    };
    // While this is set DataChanged returns at once; otherwise values just read from the service
    // would be queued to be sent back to it.
    const TScopedValue<bool> reading(FReadingRow, true);
    const TGUID guid = StrToGUIDOrNew(text("Report_ID"), false);
    // An empty result means the row gave no usable ID; the GUID made by the constructor then
    // stays.
    if (!guid.IsEmpty())
        SetEGUID(guid);
    const std::string data = text("Report_data");
    if (!TrimView(data).empty())
        ParseData(data);
    // Set after ParseData so that the row's own name column wins over a name held in the report
    // data.
    FReportData->SetField("RPT_NAME", text("Report_name"));
}

void TQV_Report::SetAuditDataJson(const nlohmann::ordered_json& json) { AuditDataFromJSON(FAuditData, json); }

std::string TQV_Report::GetRESTURI()
{
    // An address stored by SetRESTURI wins. Otherwise one is built from the two keys, as in
    // Reports(FK_event_ID=guid'...',Report_ID=guid'...').
    if (!FReportData->ERESTURI().empty())
        return FReportData->ERESTURI();
    return "Reports(FK_event_ID=" + ODataGuid(FEvent->GetEGUID()) + ",Report_ID=" + ODataGuid(FGUID) + ")";
}

void TQV_Report::SetRESTURI(const std::string& uri)
{
    FReportData->SetERESTURI(uri);
    FReportData->SetFieldInternal("__resturi", uri);
}

// ---------------------------------------------------------------------------------
// TReportList

TReportList::TReportList(TQV_Event& event) : FEvent(&event) {}

TReportList::~TReportList()
{
    // The event goes: the service keeps its reports.
    for (auto it = FReports.rbegin(); it != FReports.rend(); ++it)
        (*it)->DetachViews();
}

// Expects a finished report with a GUID not yet in the list: a second one with the same GUID would
// take over the map entry while both stay in the list. Filing comes before the service call, and
// from then on DataChanged reports later edits one by one.
TQV_Report* TReportList::AddReport(std::unique_ptr<TQV_Report> report)
{
    TQV_Report* r = report.get();
    FReports.push_back(std::move(report));
    FReportMap[IdText(r->GetEGUID())] = r;
    if (IQVRESTModule* rest = GetRESTModule())
        rest->CreateRESTObject(r, false);
    return r;
}

TQV_Report* TReportList::NewReport(const TGUID& guid, const std::string& templatename, const std::string& reportname)
{
    auto report = std::make_unique<TQV_Report>(*FEvent, TrimView(templatename).empty() ? TQV_Report::kDefaultTemplate
                                                                                       : templatename);
    // GUID and name are set before AddReport, so the report is filed under its final GUID and its
    // create request already finds the name.
    report->SetEGUID(guid);
    report->EReportdata().SetField("RPT_NAME", reportname);
    return AddReport(std::move(report));
}

void TReportList::AddReportInternal(const TGUID& guid, const std::string& templ, const std::string& description)
{
    std::string base;
    if (!SafeTemplateName(templ, base))
        base.clear();
    NewReport(guid, base, description);
}

// Returns nothing and changes nothing for a report that is not in this list. Otherwise ownership
// passes to the caller, and the report is still alive while the service is told of the deletion.
std::unique_ptr<TQV_Report> TReportList::RemoveReportInternal(TQV_Report* report)
{
    auto it = std::find_if(FReports.begin(), FReports.end(), [report](const auto& r) { return r.get() == report; });
    if (it == FReports.end())
        return nullptr;
    // Views are detached first and kept aside, because where they go depends on which reports
    // remain after the erase.
    const std::vector<IQVReportView*> views = report->DetachViews();
    std::unique_ptr<TQV_Report> owned = std::move(*it);
    FReports.erase(it);
    FReportMap.erase(IdText(report->GetEGUID()));
    if (IQVRESTModule* rest = GetRESTModule())
        rest->DeleteRESTObject(report);
    for (IQVReportView* v : views) {
        // A view that can show several reports moves on to the first remaining one. With reports A
        // and B, removing A binds its view to B; removing B as well leaves none, so the selector
        // is cleared and the view closed. Single-report views are closed directly.
        if (v->GetEMultiReportView()) {
            if (!FReports.empty()) {
                FReports.front()->SetView(v);
                continue;
            }
            v->ClearReportSelector();
        }
        v->CloseView();
    }
    if (ReportViewHost().UpdateReportLists)
        ReportViewHost().UpdateReportLists();
    return owned;
}

std::unique_ptr<TQV_Report> TReportList::RemoveReport(TQV_Report* report) { return RemoveReportInternal(report); }

// Unlike the overload taking a report, this one frees the report at once, sends no delete to the
// service and neither rebinds nor closes views.
void TReportList::RemoveReportInternal(const TGUID& guid)
{
    // A read that failed takes its report out again; nothing was shown yet.
    auto it = std::find_if(FReports.begin(), FReports.end(),
                           [&guid](const auto& r) { return r->GetEGUID() == guid; });
    if (it == FReports.end())
        return;
    FReportMap.erase(IdText(guid));
    (*it)->DetachViews();
    FReports.erase(it);
}

void TReportList::Clear()
{
    for (auto it = FReports.rbegin(); it != FReports.rend(); ++it) {
        // DetachViews returns a copy of the list, so closing a view inside the loop cannot disturb
        // it.
        for (IQVReportView* v : (*it)->DetachViews()) {
            if (v->GetEMultiReportView())
                v->ClearReportSelector();
            v->CloseView();
        }
    }
    FReports.clear();
    FReportMap.clear();
}

TQV_Report* TReportList::GetReport(int i) const { return FReports.at(static_cast<size_t>(i)).get(); }

TQV_Report* TReportList::GetReportByGuid(const TGUID& guid) const
{
    auto it = FReportMap.find(IdText(guid));
    return it == FReportMap.end() ? nullptr : it->second;
}

std::vector<TQV_Report*> TReportList::GetSortedReports() const
{
    std::vector<TQV_Report*> list;
    for (const auto& r : FReports)
        list.push_back(r.get());
    // Sorts a separate list of pointers; the order of FReports, which the event file and the view
    // fallback use, stays as it is.
    std::stable_sort(list.begin(), list.end(), [](TQV_Report* a, TQV_Report* b) {
        const std::string x = UpperAscii(a->GetEName()), y = UpperAscii(b->GetEName());
        return x < y;
    });
    return list;
}

void TReportList::writexml(std::ostream& file)
{
    file << "<reports>\n";
    for (const auto& r : FReports)
        file << r->ReportElement(true);
    file << "</reports>\n";
}

void TReportList::Rekey(TQV_Report* report, const TGUID& oldGuid)
{
    auto it = FReportMap.find(IdText(oldGuid));
    // Moves the entry only if it belongs to this report, so a report not filed here cannot push
    // out another one that has the old GUID.
    if (it == FReportMap.end() || it->second != report)
        return;
    FReportMap.erase(it);
    FReportMap[IdText(report->GetEGUID())] = report;
}

// The pointer refers to the report's own settings: writes through it change the report, and it is
// valid only while the report lives.
TGenericDataSet* TReportList::GetReportData(const TGUID& guid)
{
    TQV_Report* r = GetReportByGuid(guid);
    return r ? &r->EReportdata() : nullptr;
}

std::vector<TQV_Report*> TReportList::ImportReportFile(const std::string& reportfile)
{
    std::error_code ec;
    // The error code overload keeps a missing or unreachable path from throwing; it simply imports
    // nothing.
    if (!std::filesystem::is_regular_file(reportfile, ec))
        return {};
    TReportReader reader(false);
    try {
        reader.LoadFromFile(reportfile);
    } catch (const std::exception& e) {
        throw EReportImportError("The report definition \"" + reportfile + "\" cannot be read: " + e.what());
    }
    const bool ok = reader.Execute();
    // Refusal is tested before the parse result, because a refusal also stops the parser and its
    // reason tells the user more.
    if (!reader.Refusal.empty())
        throw EReportImportError("The file \"" + reportfile + "\" is no report definition: " + reader.Refusal);
    if (!ok)
        throw EReportImportError("The report definition \"" + reportfile + "\" cannot be read: " + reader.LastError());
    if (reader.Reports.empty())
        throw EReportImportError("The file \"" + reportfile + "\" holds no report");
    // All template names are checked before the first report is made. If the third of three is
    // refused, the first two have not been added either.
    std::vector<std::string> templates;
    for (const TReportRecord& r : reader.Reports) {
        std::string base;
        if (!SafeTemplateName(r.Template, base))
            throw EReportImportError("The report \"" + r.Description + "\" of \"" + reportfile +
                                     "\" names the template \"" + r.Template +
                                     "\", which lies outside the template folder");
        templates.push_back(base);
    }

    std::vector<TQV_Report*> added;
    for (size_t i = 0; i < reader.Reports.size(); ++i) {
        const TReportRecord& r = reader.Reports[i];
        TGUID guid = StrToGUIDOrNew(r.Guid, true);
        // A report already in the event (the same file imported twice) gets its own GUID.
        if (GetReportByGuid(guid))
            guid = TGUID::NewGUID();
        auto report = std::make_unique<TQV_Report>(
            *FEvent, TrimView(templates[i]).empty() ? TQV_Report::kDefaultTemplate : templates[i]);
        report->SetEGUID(guid);
        report->EReportdata().SetField("RPT_NAME", r.Description);
        // Applied after the description, so a RPT_NAME field in the report data, if there is one,
        // decides the name.
        for (const auto& [name, value] : r.Fields)
            report->EReportdata().SetField(name, value);
        TQV_Report* added1 = AddReport(std::move(report));
        added1->AddView();
        added.push_back(added1);
    }
    MarkEventModified();
    return added;
}

std::vector<IQV_RESTObject*> TReportList::GetEntryList()
{
    std::vector<IQV_RESTObject*> list;
    for (const auto& r : FReports)
        list.push_back(r.get());
    return list;
}

IQV_RESTObject* TReportList::CreateObjectFromJSON(const nlohmann::ordered_json& json)
{
    if (json.is_null())
        return nullptr;
    TQV_Report* r = AddReport(TQV_Report::CreateFromJson(*FEvent, json));
    r->AddView();
    return r;
}

std::string TReportList::GetRESTURI() { return "Reports?$filter=FK_event_ID eq " + ODataGuid(FEvent->GetEGUID()); }

void TReportList::Delete(IQV_RESTObject* obj)
{
    auto* report = dynamic_cast<TQV_Report*>(obj);
    // Objects of another type are ignored, and so is a null pointer, for which dynamic_cast gives
    // null.
    if (!report)
        return;
    // The list interface takes the report out without freeing it: the caller's pointer
    // stays valid until the event goes.
    std::unique_ptr<TQV_Report> owned = RemoveReport(report);
    if (owned)
        FDeleted.push_back(std::move(owned));
}

// Gives null both when the event has no report list and when its list is of another class, so
// callers need a single test.
TReportList* ReportListOf(TQV_Event& event) { return dynamic_cast<TReportList*>(event.GetReportList()); }

void RegisterReportList()
{
    EventPartFactories().Reports = [](TQV_Event& ev) { return std::make_unique<TReportList>(ev); };
    ReportCounter() = [](TQV_Event& ev) {
        TReportList* list = ReportListOf(ev);
        return list ? list->GetEReportCount() : 0;
    };
}

// Clears only the factory, so events made later get no TReportList from it. The counter stays set
// and answers 0 for an event without such a list.
void UnregisterReportList() { EventPartFactories().Reports = nullptr; }

} // namespace qv
