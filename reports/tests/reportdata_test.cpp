/*
 * Checks a report list that belongs to an event: the definition files it writes and imports, its
 * part in the event's XML, the views bound to its reports and the REST calls that changes cause.
 * The fixture makes one event the host's open event, and a test changes it through List() and then
 * reads what the host and the REST recorder noted. Take() hands over the calls recorded so far and
 * empties the recorder, so tests call it once before the step they want to look at. Tests that are
 * not about the service set FOnline to false first.
 */
#include "reports/reportdata.h"

#include "core/tests/support/temphome.h"
#include "event/eventxml.h"
#include "eventxmlfixture.h"
#include "xmlcheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace qv;
using namespace qv::testing;
namespace fs = std::filesystem;

namespace {

// A report view that records what the report list does to it.
struct FakeView : IQVReportView {
    explicit FakeView(bool multi) : Multi(multi) {}
    TDockableForm* Form() override { return nullptr; }
    void SetEMultiReportView(bool on) override { Multi = on; }
    void UpdateReportList() override {}
    void ShowFirstReport() override {}
    QAction* PrintAction() override { return nullptr; }
    void ExecuteReport() override {}
    void UpdateFormUIL() override {}
    bool IsVisible() const override { return true; }
    void SetEReport(TQV_Report* r) override { Report = r; }
    TQV_Report* GetEReport() const override { return Report; }
    // The caption changes only when this is called, not in SetEReport. A test that finds "Beta"
    // here has therefore shown that the list both bound the report and asked for the new caption.
    void UpdateCaption() override { Caption = Report ? Report->GetEName() : ""; }
    bool GetEMultiReportView() const override { return Multi; }
    void ClearReportSelector() override { SelectorCleared = true; }
    void CloseView() override { Closed = true; }

    bool Multi;
    TQV_Report* Report = nullptr;
    std::string Caption;
    bool SelectorCleared = false;
    bool Closed = false;
};

class ReportListTest : public ::testing::Test {
protected:
    // Registration comes before the event is made, and the event is handed to the host as a bare
    // pointer that the destructor has to take back. List() dereferences the event's list without a
    // check, so a test can count on it from its first line.
    ReportListTest()
    {
        RegisterReportList();
        event = std::make_unique<TQV_Event>();
        env.host.SetOpenEvent(event.get());
        dir = MakeTempFolder("reportlist");
    }
    ~ReportListTest() override
    {
        // Tests store lambdas here that capture their own locals by reference. The test body has
        // ended by now, so the callbacks go first, before anything below could reach them.
        ReportViewHost() = {};
        // The host holds a bare pointer, so it lets go of the event before the event is destroyed.
        env.host.SetOpenEvent(nullptr);
        event.reset();
        fs::remove_all(dir);
    }
    TReportList& List() { return *ReportListOf(*event); }
    // Binary mode keeps the bytes as given. The stream is a temporary that closes at the end of
    // its statement, so the file is complete before the path is returned.
    std::string Write(const std::string& name, const std::string& text)
    {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

    // Declared before the event, and so built before it and destroyed after it.
    EventXmlEnvironment env;
    std::unique_ptr<TQV_Event> event;
    fs::path dir;
};

} // namespace

TEST_F(ReportListTest, QvxRoundTripKeepsNamesFieldsAndTemplate)
{
    env.rest.FOnline = false;
    // The name holds the characters that an attribute has to escape (&, < and the quote) and an
    // umlaut, so a slip in either writing or reading shows up in the comparison further down.
    TQV_Report* r = List().NewReport(TGUID::NewGUID(), "guestlist.xml", "Tom & Jerry <\"Gäste\">");
    r->EReportdata().SetField("RPTSEL_CONDITIONS", "&&LASTNAME=M\xC3\xBCller:");
    r->EReportdata().SetField("RPT_GUESTLIST_COLS", "LASTNAME,FIRSTNAME");
    // A field whose name starts with an underscore stays out of the file; the search for "_LOCAL"
    // below relies on that.
    r->EReportdata().SetField("_LOCAL", "not written");
    const std::string file = (dir / "out.qvx").string();
    r->SaveReport(file);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(XmlLintOK(text.str(), "reportqvx"));
    EXPECT_NE(text.str().find("description=\"Tom &amp; Jerry &lt;&quot;G\xC3\xA4ste&quot;&gt;\""), std::string::npos);
    EXPECT_EQ(text.str().find("_LOCAL"), std::string::npos);

    TQV_Event other;
    // The import goes into a second, empty event, where the GUID is still free and can be kept.
    // The notes are cleared so that the single "true" expected below comes from the import alone.
    env.host.SetOpenEvent(&other);
    env.host.FModifiedCalls.clear();
    std::vector<TQV_Report*> added = ReportListOf(other)->ImportReportFile(file);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]->GetEName(), "Tom & Jerry <\"Gäste\">");
    EXPECT_EQ(added[0]->GetETemplate(), "guestlist.xml");
    EXPECT_EQ(added[0]->GetEGUID(), r->GetEGUID());
    EXPECT_EQ(added[0]->EReportdata().GetField("RPTSEL_CONDITIONS"), "&&LASTNAME=M\xC3\xBCller:");
    EXPECT_EQ(added[0]->EReportdata().GetField("RPT_GUESTLIST_COLS"), "LASTNAME,FIRSTNAME");
    // One notification for the whole import, although the name, the template and several fields
    // were set.
    EXPECT_EQ(env.host.FModifiedCalls, std::vector<bool>{true});

    // The same file again: its GUID is in use, so the copy gets a new one.
    added = ReportListOf(other)->ImportReportFile(file);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_NE(added[0]->GetEGUID(), r->GetEGUID());
    EXPECT_EQ(ReportListOf(other)->GetEReportCount(), 2);
    EXPECT_EQ(ReportListOf(other)->GetReportByGuid(added[0]->GetEGUID()), added[0]);
    // The host gets the fixture's event back before the local one goes out of scope.
    env.host.SetOpenEvent(event.get());

    // A missing file does nothing.
    EXPECT_TRUE(List().ImportReportFile((dir / "none.qvx").string()).empty());
}

TEST_F(ReportListTest, HostileDefinitionFilesAreRefusedAndLeaveTheEventUnchanged)
{
    List().NewReport(TGUID::NewGUID(), "", "Existing");
    const std::string before = EventToXML(*event);
    // Drops the creation that NewReport recorded, so that the check after the loop sees only what
    // the imports send.
    env.rest.Take();
    env.host.FModifiedCalls.clear();
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<quorvel-report>\n";
    // Every text has to be refused with a message that holds the file's name and the part given in
    // why. In bomb.qvx the entities multiply: a is 10 characters, b 100, c 1,000 and d 10,000. In
    // guests.qvx a valid report stands before the foreign element, so taking reports over one by
    // one while reading would leave the first behind.
    struct Case {
        const char* name;
        std::string text;
        const char* why;
    } cases[] = {
        {"guests.qvx",
         head + "<report guid=\"\" description=\"A\"><report-data><RPT_NAME>A</RPT_NAME></report-data></report>\n"
                "<guest guid=\"0c2d3f5e-0000-4000-8000-000000000001\" name=\"Intruder\"/>\n</quorvel-report>\n",
         "<guest>"},
        {"parent.qvx",
         head + "<report description=\"B\" template=\"../x\"><report-data/></report>\n</quorvel-report>\n",
         "../x"},
        {"absolute.qvx",
         head + "<report description=\"C\" template=\"/etc/passwd\"><report-data/></report>\n</quorvel-report>\n",
         "/etc/passwd"},
        {"bomb.qvx",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE quorvel-report [\n<!ENTITY a \"aaaaaaaaaa\">\n"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
         "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n]>\n<quorvel-report><report description=\"&d;\">"
         "<report-data/></report></quorvel-report>\n",
         ""},
        {"truncated.qvx", head + "<report description=\"D\"><report-data><RPT_NAME>D</RPT", "line"},
        {"event.qvx", "<quorvel-event version=\"3.0\"><reports/></quorvel-event>\n", "quorvel-event"},
        {"nested.qvx",
         head + "<report description=\"E\"><report-data><RPT_NAME><room/></RPT_NAME></report-data></report>\n"
                "</quorvel-report>\n",
         "<room>"},
        {"empty.qvx", head + "</quorvel-report>\n", "no report"},
    };
    for (const Case& c : cases) {
        const std::string file = Write(c.name, c.text);
        try {
            List().ImportReportFile(file);
            // ADD_FAILURE goes on with the next case, where FAIL would leave the test.
            ADD_FAILURE() << c.name << " was taken";
        } catch (const EReportImportError& e) {
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << c.name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
        }
        EXPECT_EQ(List().GetEReportCount(), 1) << c.name;
        // The count alone would miss a change to the existing report; comparing the event's whole
        // XML catches that too.
        EXPECT_EQ(EventToXML(*event), before) << c.name;
    }
    EXPECT_TRUE(env.rest.Take().empty());
    EXPECT_TRUE(env.host.FModifiedCalls.empty());
}

TEST_F(ReportListTest, EventWithReportsRoundTripsByteIdentical)
{
    env.rest.FOnline = false;
    TQV_Report* a = List().NewReport(TGUID::NewGUID(), "process_report.xml", "Guests & rooms");
    a->EReportdata().SetField("RPT_GUESTLIST_COLS", "LASTNAME");
    List().NewReport(TGUID::NewGUID(), "cards.xml", "Place cards");
    const std::string first = EventToXML(*event);
    EXPECT_NE(first.find("<reports>\n<report guid=\""), std::string::npos);
    EXPECT_NE(first.find("template=\"cards.xml\""), std::string::npos);
    std::unique_ptr<TQV_Event> read = LoadEventFromMemory(first, "reports.qve");
    ASSERT_NE(ReportListOf(*read), nullptr);
    EXPECT_EQ(ReportListOf(*read)->GetEReportCount(), 2);
    // Comparing the text written again with the first text also covers the order of reports and
    // fields, which a look at single values would not.
    EXPECT_EQ(EventToXML(*read), first);
    env.host.SetOpenEvent(event.get());
}

TEST_F(ReportListTest, RemovalRebindsOrClosesTheViews)
{
    env.rest.FOnline = false;
    TQV_Report* a = List().NewReport(TGUID::NewGUID(), "", "Alpha");
    TQV_Report* b = List().NewReport(TGUID::NewGUID(), "", "Beta");
    // Both views are bound to the same report below, so one removal shows both outcomes: the
    // single view closes and the multi-report view moves on.
    FakeView single(false), multi(true);
    int listUpdates = 0;
    ReportViewHost().UpdateReportLists = [&] { ++listUpdates; };

    // A single-report view of the removed report closes.
    a->SetView(&single);
    EXPECT_EQ(single.Caption, "Alpha");
    // A multi-report view moves to the first remaining report.
    a->SetView(&multi);
    // RemoveReport hands the ownership to the caller. The removed report lives as long as this
    // pointer, which is why a can still be asked for its view count.
    std::unique_ptr<TQV_Report> gone = List().RemoveReport(a);
    ASSERT_EQ(gone.get(), a);
    EXPECT_TRUE(single.Closed);
    EXPECT_EQ(single.GetEReport(), nullptr);
    EXPECT_FALSE(multi.Closed);
    EXPECT_EQ(multi.GetEReport(), b);
    EXPECT_EQ(multi.Caption, "Beta");
    EXPECT_EQ(b->ViewCount(), 1);
    EXPECT_EQ(a->ViewCount(), 0);
    // One update for the removal, although two views were bound. Binding them did not count
    // either, as the callback was already in place then.
    EXPECT_EQ(listUpdates, 1);

    // The last report: the multi-report view empties its selector and closes.
    gone = List().RemoveReport(b);
    // Assigning to gone has destroyed a, so only b may be used from here on.
    EXPECT_TRUE(multi.SelectorCleared);
    EXPECT_TRUE(multi.Closed);
    EXPECT_EQ(List().GetEReportCount(), 0);
    EXPECT_EQ(List().GetReportByGuid(b->GetEGUID()), nullptr);
}

TEST_F(ReportListTest, OnlineMappingCreatesRenamesAndDeletesOnce)
{
    TQV_Report* r = List().NewReport(TGUID::NewGUID(), "", "Seating plan");
    // The address of a report is made of two keys, the event's GUID and its own. It is expected in
    // this form until SetRESTURI replaces it further down.
    const std::string uri = "Reports(FK_event_ID=guid'" + GUIDToIDString(event->GetEGUID()) + "',Report_ID=guid'" +
                            GUIDToIDString(r->GetEGUID()) + "')";
    EXPECT_EQ(env.rest.Take(), std::vector<std::string>{"create TQV_Report " + uri});
    EXPECT_EQ(List().GetRESTURI(), "Reports?$filter=FK_event_ID eq guid'" + GUIDToIDString(event->GetEGUID()) + "'");

    std::unique_ptr<TGenericDataSet> db;
    r->GetDBData(db);
    EXPECT_EQ(db->GetField("Report_ID"), GUIDToIDString(r->GetEGUID()));
    EXPECT_EQ(db->GetField("FK_event_ID"), GUIDToIDString(event->GetEGUID()));
    EXPECT_EQ(db->GetField("Report_name"), "Seating plan");
    // The report was made without a template name; the entity carries the default one.
    EXPECT_EQ(db->GetField("Reporttemplate"), "process_report.xml");
    EXPECT_EQ(db->GetField("Report_data").find('\r'), std::string::npos);

    r->SetEName("Seating & tables");
    // A rename marks the report as changed and sends no update at once.
    EXPECT_EQ(env.rest.Take(), std::vector<std::string>{"mark TQV_Report " + uri});
    // From here the given address replaces the computed one, and the deletion near the end has to
    // use it.
    r->SetRESTURI("Reports(1)");
    EXPECT_EQ(r->GetRESTURI(), "Reports(1)");

    // A second client builds the same report from the entity.
    r->GetDBData(db);
    nlohmann::ordered_json json;
    for (const std::string& f : db->GetFieldList())
        json[f] = db->GetField(f);
    // The service writes times as milliseconds in a /Date(...)/ text; the number inside is what
    // TsCreate must hold.
    json["Ts_create"] = "/Date(1700000000000)/";
    TQV_Event second;
    env.rest.FOnline = false;
    IQV_RESTObject* made = ReportListOf(second)->CreateObjectFromJSON(json);
    auto* copy = dynamic_cast<TQV_Report*>(made);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetEGUID(), r->GetEGUID());
    EXPECT_EQ(copy->GetEName(), "Seating & tables");
    EXPECT_EQ(copy->AuditData().TsCreate, 1700000000000);
    EXPECT_EQ(ReportListOf(second)->GetReportByGuid(r->GetEGUID()), copy);

    // Removal: nothing while offline, one deletion while online; Clear deletes nothing.
    env.rest.FOnline = true;
    TQV_Report* extra = List().NewReport(TGUID::NewGUID(), "", "Extra");
    env.rest.Take();
    env.rest.FOnline = false;
    // The returned owner is dropped at once, so extra is destroyed with this statement. The same
    // goes for r below.
    List().RemoveReport(extra);
    EXPECT_TRUE(env.rest.Take().empty());
    env.rest.FOnline = true;
    List().RemoveReport(r);
    EXPECT_EQ(env.rest.Take(), std::vector<std::string>{"delete TQV_Report Reports(1)"});
    List().NewReport(TGUID::NewGUID(), "", "Kept");
    env.rest.Take();
    List().Clear();
    EXPECT_TRUE(env.rest.Take().empty());
    EXPECT_EQ(List().GetEReportCount(), 0);
}

TEST_F(ReportListTest, SortedNamesTemplatesAndFirstView)
{
    env.rest.FOnline = false;
    // Added in an order that is not the sorted one, with a blank template name. The sorted list
    // ignores letter case: Alpha and alpha stand together before beta, and Gamma comes last
    // although its capital has a lower character code than the b.
    for (const char* n : {"beta", "Gamma", "Alpha", "alpha"})
        List().NewReport(TGUID::NewGUID(), "   ", n);
    std::vector<std::string> names;
    for (TQV_Report* r : List().GetSortedReports())
        names.push_back(r->GetEName());
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "beta", "Gamma"}));
    EXPECT_EQ(List().GetReport(0)->GetETemplate(), "process_report.xml");
    // Four reports have the indexes 0 to 3, so 4 is the first one out of range.
    EXPECT_THROW(List().GetReport(4), std::out_of_range);
    EXPECT_EQ(List().GetReport(0)->GetFirstView(), nullptr);
    EXPECT_THROW(List().GetReport(0)->GetView(0), std::out_of_range);
    FakeView first(true);
    ReportViewHost().GetEMultiReportViews = [] { return true; };
    ReportViewHost().GetFirstReportView = [&first]() -> IQVReportView* { return &first; };
    // The report has had no view of its own yet, so the host's first multi-report view stands in.
    EXPECT_EQ(List().GetReport(0)->GetFirstView(), &first);
    // Once its views have come and gone, a report has none.
    FakeView own(false);
    List().GetReport(0)->SetView(&own);
    EXPECT_EQ(List().GetReport(0)->GetFirstView(), &own);
    List().GetReport(0)->RemoveView(&own);
    // The host still offers its view here. The null shows that it stands in only for a report that
    // has not had a view of its own.
    EXPECT_EQ(List().GetReport(0)->GetFirstView(), nullptr);
    EXPECT_EQ(ReportCounter()(*event), 4);
}

TEST_F(ReportListTest, ParseDataTakesOnlyTheSettings)
{
    env.rest.FOnline = false;
    TQV_Report* r = List().NewReport(TGUID::NewGUID(), "", "Old");
    r->EReportdata().SetField("STALE", "x");
    r->ParseData("<report guid=\"x\" description=\"ignored\">\n<report-data>\n<RPT_NAME>New</RPT_NAME>\n"
                 "<TITLE>A &amp; B</TITLE>\n</report-data>\n</report>\n");
    // The name comes from the RPT_NAME setting; the description attribute of the report element is
    // passed over, and so is its guid.
    EXPECT_EQ(r->GetEName(), "New");
    EXPECT_EQ(r->EReportdata().GetField("TITLE"), "A & B");
    // The parsed settings replace the old ones and are not merged into them, so a field missing
    // from the text is gone.
    EXPECT_EQ(r->EReportdata().GetField("STALE"), "");
    EXPECT_EQ(List().GetEReportCount(), 1);
    EXPECT_THROW(r->ParseData("<report><report-data><TITLE><guest/></TITLE></report-data></report>"), EReportImportError);
    // The refused text left the settings of the earlier call in place.
    EXPECT_EQ(r->GetEName(), "New");

    // Saving into a missing folder fails and says so.
    EXPECT_THROW(r->SaveReport((dir / "missing" / "x.qvx").string()), std::runtime_error);
}
