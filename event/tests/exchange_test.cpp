/*
 * Exercises the exchange of participant lists as XML, in both directions, between an event object
 * and a partner system. Each test works in its own folder with a field map written there, builds
 * exchange files as text, and runs the importer or exporter on them. Import tests mostly plug in a
 * recording guest list, so that what the importer hands over can be compared field by field; the
 * last test leaves the built-in one in place and answers its question through a fake host.
 * Refusals are checked by the prompt id in the exception, and by the event keeping its id and
 * guests.
 */
#include "event/exchange.h"

#include "eventfakes.h"
#include "xmlcheck.h"
#include "event/eventdata.h"
#include "event/importhost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace qv;
using namespace qv::testing;
namespace fs = std::filesystem;

namespace {

// In the import sections the file's element or value stands on the left; in the export sections
// the event's field does. The key "GENDER. m " keeps its inner blank, so it matches the text " m"
// but not "m". EVENT_VeranstaltungId is missing from EXPORT_METADATA, and the export test expects
// it under its own name.
const char* kTestMap = R"([IMPORT_FIELDS]
TIMESTAMP=TIMESTAMP
EVENT_VeranstaltungId=EVENT_VeranstaltungId
EXCHANGE_DIR=EXCHANGE_DIR
AnmeldeCode=EVENT_AnmeldeCode
Vorname=FIRSTNAME
Nachname=SURNAME
Geschlecht=GENDER
Notiz=NOTE

[IMPORT_VALUES]
GENDER.w=FEMALE
GENDER. m =MALE_PADDED

[EXPORT_FIELDS]
EVENT_AnmeldeCode=AnmeldeCode
FIRSTNAME=Vorname
SURNAME=Nachname
GENDER=Geschlecht
SEATNUMBER=Platz

[EXPORT_METADATA]
TIMESTAMP=Zeit
EXCHANGE_DIR=Richtung

[EXPORT_VALUES]
GENDER.FEMALE=w
)";

std::string Slurp(const fs::path& p)
{
    // Binary mode keeps the carriage returns, which the export test checks for. A file that can't
    // be opened yields an empty string.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Spit(const fs::path& p, const std::string& text)
{
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the importer opens the file. Earlier content is replaced.
    std::ofstream(p, std::ios::binary) << text;
}

// The arguments go in unescaped, so participants can be ready markup, and text in it must already
// be escaped by the caller.
std::string ExchangeFile(const std::string& dir, const std::string& id, const std::string& participants)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Austauschdaten>\n <Metadaten>\n"
           "  <TIMESTAMP>2026-12-01T10:00:00</TIMESTAMP>\n"
           "  <EVENT_VeranstaltungId>" + id + "</EVENT_VeranstaltungId>\n"
           "  <EXCHANGE_DIR>" + dir + "</EXCHANGE_DIR>\n </Metadaten>\n <Beteiligte>\n" +
           participants + " </Beteiligte>\n</Austauschdaten>\n";
}

// The main window's side of an import: answers the removal question.
class AnsweringImportHost : public IQVImportHost {
public:
    void SetInImport(bool) override {}
    void BeginListUpdate() override {}
    void EndListUpdate() override {}
    void SetBusyCursor(bool) override {}
    IQVImportProgress* ImportProgress() override { return nullptr; }
    void PromptInfo(const std::string&, const TImportArgs&) override {}
    void PromptWarning(const std::string&, const TImportArgs&) override {}
    // Logs the prompt id before answering, so a test can check both which questions came up and
    // how often.
    bool PromptYesNo(const std::string& id, const TImportArgs&) override
    {
        Asked.push_back(id);
        return Answer;
    }
    TImportAnswer PromptYesNoAll(const std::string&, const TImportArgs&) override { return TImportAnswer::Cancel; }
    void ShowLogWindow() override {}
    bool Answer = true;
    std::vector<std::string> Asked;
};

// Shared set-up for the tests: an event that the fake host points to, a fresh folder with the map
// in it, and the record of what the importer delivered. Setting accept to false makes the fake
// guest list turn an import down; rebinds counts the event-changed callbacks.
class ExchangeTest : public ::testing::Test {
protected:
    RecordingRESTModule rest;
    FakeEventHost host;
    std::unique_ptr<TQV_Event> ev = std::make_unique<TQV_Event>();
    fs::path dir;
    std::string map;
    // What the fake guest list received, and whether it accepts.
    std::vector<std::vector<std::pair<std::string, std::string>>> received;
    bool accept = true;
    int rebinds = 0;

    void SetUp() override
    {
        host.FEvent = ev.get();
        rest.FOnline = false;
        // The folder carries the running test's name, so tests don't overwrite each other's files.
        // QV_BINARY_DIR must be set, since getenv otherwise returns null and no path can be built
        // from that.
        dir = fs::path(std::getenv("QV_BINARY_DIR")) / "exchange_test" /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Cleared at the start, not at the end: leftovers from an earlier run can't affect a test
        // that counts on a file being absent, and the last run's files stay on disk.
        fs::remove_all(dir);
        fs::create_directories(dir);
        map = (dir / "xmlimport.map").string();
        Spit(map, kTestMap);
    }
    void TearDown() override
    {
        ev.reset();
        // The host holds only a plain pointer, which must not outlive the event.
        host.FEvent = nullptr;
    }

    // Hands the new guest over to the event's list and returns a plain pointer to it, through
    // which a test can set further fields such as GENDER.
    TQV_Guest* Add(const std::string& first, const std::string& last, const std::string& code)
    {
        auto g = std::make_unique<TQV_Guest>(ev.get(), std::make_unique<TGenericDataSet>());
        g->GetDataset()->SetField("FIRSTNAME", first);
        g->GetDataset()->SetField("SURNAME", last);
        g->GetDataset()->SetField("EVENT_AnmeldeCode", code);
        g->UpdateGuestName();
        return ev->GetGuestList().AddGuest(std::move(g));
    }

    // An importer whose guest list is a recording fake: accepted records become guests.
    std::unique_ptr<TQV_XMLImport> Importer(TQV_Event& event)
    {
        auto imp = std::make_unique<TQV_XMLImport>(event, map);
        // The callback captures the fixture, so the importer must not outlive the test. It fills
        // the event it is passed, not ev, which lets the round-trip test import into a second
        // event.
        imp->SetDatasetImporter([this](TQV_Event& e, std::vector<std::unique_ptr<TGenericDataSet>>& entries) {
            // One entry per call, made before accept is looked at, so a declined import is
            // recorded too. The fields of all records are strung together without a separator.
            auto& got = received.emplace_back();
            for (auto& r : entries)
                for (const auto& f : r->GetFieldList())
                    got.emplace_back(f, r->GetField(f));
            if (!accept)
                return false;
            for (auto& r : entries) {
                auto g = std::make_unique<TQV_Guest>(&e, std::make_unique<TGenericDataSet>());
                g->GetDataset()->Assign(r.get());
                e.GetGuestList().AddGuest(std::move(g));
            }
            return true;
        });
        imp->SetOnEventChanged([this](TQV_Event&) { ++rebinds; });
        return imp;
    }

    // Puts a file into the test's folder and returns its path; a second call with the same name
    // overwrites the first.
    std::string Write(const std::string& name, const std::string& text)
    {
        Spit(dir / name, text);
        return (dir / name).string();
    }
};

} // namespace

TEST_F(ExchangeTest, ImportReadsParticipantsThroughTheMapAndTakesTheEventId)
{
    // The leading three bytes are the UTF-8 byte order mark, which the importer has to skip. The
    // first record combines padding, entities, an unmapped element, a comment and a CDATA section;
    // the second has a padded value and a blank name.
    const std::string file = Write("in.xml", "\xEF\xBB\xBF" + ExchangeFile("EVENT_nach_Quorvel", "E-77",
        "  <Beteiligter>\n"
        "   <AnmeldeCode> A1 </AnmeldeCode><Vorname>Ann</Vorname><Nachname>O&apos;Hara &amp; Co</Nachname>\n"
        "   <Geschlecht>w</Geschlecht><Unbekannt>dropped</Unbekannt>\n"
        "   <Notiz>one <!-- a remark --> two <![CDATA[<three> & ]]>four</Notiz>\n"
        "  </Beteiligter>\n"
        "  <Beteiligter><AnmeldeCode>B2</AnmeldeCode><Geschlecht> m</Geschlecht><Vorname>  </Vorname></Beteiligter>\n"));
    auto imp = Importer(*ev);
    ASSERT_TRUE(imp->ImportEventXML(file));

    ASSERT_EQ(received.size(), 1u);
    using F = std::vector<std::pair<std::string, std::string>>;
    // The second EVENT_AnmeldeCode marks where the second record begins. In NOTE the comment
    // vanishes but the blanks on both sides of it stay, giving "one  two"; the CDATA part keeps
    // its markup characters as plain text.
    EXPECT_EQ(received[0], (F{{"EVENT_AnmeldeCode", "A1"}, {"FIRSTNAME", "Ann"}, {"SURNAME", "O'Hara & Co"},
                              {"GENDER", "FEMALE"}, {"NOTE", "one  two <three> & four"},
                              // the value key holds the untrimmed text; the blank name is no field
                              {"EVENT_AnmeldeCode", "B2"}, {"GENDER", "MALE_PADDED"}}));
    EXPECT_EQ(imp->Metadata().GetField("TIMESTAMP"), "2026-12-01T10:00:00");
    EXPECT_EQ(ev->GetField("EVENT_VeranstaltungId"), "E-77");
    EXPECT_EQ(rebinds, 1);
    EXPECT_EQ(ev->GetGuestList().GetCount(), 2);

    // Afterwards only files of that event are accepted.
    const std::string other = Write("other.xml", ExchangeFile("EVENT_nach_Quorvel", "E-78", ""));
    try {
        // The same importer is used again, but the event now carries E-77, so E-78 no longer fits.
        imp->ImportEventXML(other);
        FAIL() << "another event's file was taken";
    } catch (const EExchangeError& e) {
        EXPECT_EQ(e.PromptId, "QV_EVENT_EVENTID_MISMATCH");
    }
    // A matching file without participants still counts as a successful import.
    EXPECT_TRUE(Importer(*ev)->ImportEventXML(Write("same.xml", ExchangeFile("EVENT_nach_Quorvel", "E-77", ""))));
}

TEST_F(ExchangeTest, RefusedFilesChangeNothing)
{
    const std::string one = "<Beteiligter><AnmeldeCode>A1</AnmeldeCode></Beteiligter>";
    // Source for the truncated case. The text after the participant is 33 characters long, so
    // cutting 30 leaves the participant whole and ends just after the "</" of the next closing
    // tag. A complete record must not be enough to get a broken file accepted.
    const std::string good = ExchangeFile("EVENT_nach_Quorvel", "E-1", one);
    // One row per file to refuse, with the expected prompt and whether the records get as far as
    // the guest list. In the entity row each level repeats the one before ten times, so &h; would
    // grow to 100 million characters; the import has to end as unreadable instead.
    struct Case {
        const char* name;
        std::string text;
        const char* prompt;  // nullptr: declined by the guest list, no error
        bool reachesGuestList;
    } cases[] = {
        {"own export", ExchangeFile("Quorvel_nach_EVENT", "E-1", one), "QV_EVENT_EXCHANGEFILE_WRONG_FORMAT", false},
        {"direction in other case", ExchangeFile("event_nach_quorvel", "E-1", one), "QV_EVENT_EXCHANGEFILE_WRONG_FORMAT", false},
        {"no metadata", "<Austauschdaten><Beteiligte>" + one + "</Beteiligte></Austauschdaten>",
         "QV_EVENT_EXCHANGEFILE_WRONG_FORMAT", false},
        {"other event", ExchangeFile("EVENT_nach_Quorvel", "E-2", one), "QV_EVENT_EVENTID_MISMATCH", false},
        {"truncated", good.substr(0, good.size() - 30), "QV_EVENT_EXCHANGEFILE_UNREADABLE", false},
        {"not xml", "AnmeldeCode;Vorname\nA1;Ann\n", "QV_EVENT_EXCHANGEFILE_UNREADABLE", false},
        {"entity bomb",
         "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
         "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
         "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>"
         "<Austauschdaten><Metadaten><EXCHANGE_DIR>EVENT_nach_Quorvel</EXCHANGE_DIR><EVENT_VeranstaltungId>E-1"
         "</EVENT_VeranstaltungId></Metadaten><Beteiligte><Beteiligter><AnmeldeCode>&h;</AnmeldeCode>"
         "</Beteiligter></Beteiligte></Austauschdaten>",
         "QV_EVENT_EXCHANGEFILE_UNREADABLE", false},
        {"declined", good, nullptr, true},
    };
    Add("Kept", "Guest", "K1");
    // Matches the id in most rows, so that those fail for their own reason and only the "other
    // event" row, with E-2, fails on the id.
    ev->SetField("EVENT_VeranstaltungId", "E-1");
    accept = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        const std::string file = Write("bad.xml", c.text);
        // A new importer per row keeps state from one refusal out of the next.
        auto imp = Importer(*ev);
        if (c.prompt) {
            try {
                imp->ImportEventXML(file);
                // Records the failure without leaving the test, so the remaining rows still run.
                ADD_FAILURE() << "accepted";
            } catch (const EExchangeError& e) {
                EXPECT_EQ(e.PromptId, c.prompt);
                EXPECT_FALSE(std::string(e.what()).empty());
            }
        } else {
            EXPECT_FALSE(imp->ImportEventXML(file));
        }
        EXPECT_EQ(received.size(), c.reachesGuestList ? 1u : 0u);
        EXPECT_EQ(ev->GetField("EVENT_VeranstaltungId"), "E-1");
        EXPECT_EQ(ev->GetGuestList().GetCount(), 1);
        // The counter is never reset in the loop, so zero here covers the earlier rows as well.
        EXPECT_EQ(rebinds, 0);
    }
    // A declined import of a file with a new id does not take the id either.
    ev->SetField("EVENT_VeranstaltungId", "");
    EXPECT_FALSE(Importer(*ev)->ImportEventXML(Write("new.xml", ExchangeFile("EVENT_nach_Quorvel", "E-9", one))));
    EXPECT_EQ(ev->GetField("EVENT_VeranstaltungId"), "");
}

TEST_F(ExchangeTest, MissingFileIsIgnoredAndMissingMapIsAnError)
{
    // A file that doesn't exist gives a plain false, not an exception.
    EXPECT_FALSE(Importer(*ev)->ImportEventXML((dir / "none.xml").string()));
    EXPECT_TRUE(received.empty());

    const std::string file = Write("in.xml", ExchangeFile("EVENT_nach_Quorvel", "E-1", ""));
    fs::remove(map);
    try {
        // Construction and import share one statement, so the test doesn't fix which of the two
        // notices that the map is gone.
        Importer(*ev)->ImportEventXML(file);
        FAIL() << "imported without a map";
    } catch (const EExchangeError& e) {
        EXPECT_EQ(e.PromptId, "QV_EVENT_EXCHANGEMAP_MISSING");
    }
    try {
        // Here construction alone must throw, so the exporter has to read its map before any
        // export is requested.
        TQV_XMLExport exp(*ev, map);
        FAIL() << "exported without a map";
    } catch (const EExchangeError& e) {
        EXPECT_EQ(e.PromptId, "QV_EVENT_EXCHANGEMAP_MISSING");
    }
    EXPECT_TRUE(received.empty());
}

TEST_F(ExchangeTest, ExportWritesCodedGuestsEscapedInMapOrder)
{
    ev->SetField("EVENT_VeranstaltungId", "E&1");
    Add("Ann", "O'Hara & <Co>", "A1")->GetDataset()->SetField("GENDER", "FEMALE");
    // Has no registration code, and is therefore expected to be absent from the output.
    Add("No", "Code", "");
    Add("Bob \"B\"", "Roe", "B2");

    TQV_XMLExport exp(*ev, map);
    const std::string file = (dir / "out.xml").string();
    exp.ExportEventXML(file);
    const std::string text = Slurp(file);

    ASSERT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    // Searches for a line feed without a carriage return before it, so a single bare one fails the
    // test.
    EXPECT_FALSE(std::regex_search(text, std::regex("[^\r]\n")));
    std::smatch m;
    // The time differs from run to run, so only its form is checked, and the captured text is put
    // into the expected document.
    ASSERT_TRUE(std::regex_search(text, m, std::regex("<Zeit>(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)</Zeit>")));
    // Elements follow the order of EXPORT_FIELDS, whatever order the fields were set in. A field
    // without a value still gets an empty element: Platz for both guests, Geschlecht for Bob.
    // FEMALE comes out as w through EXPORT_VALUES.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Austauschdaten>\r\n  <Metadaten>\r\n"
        "    <Zeit>" + m[1].str() + "</Zeit>\r\n"
        "    <EVENT_VeranstaltungId>E&amp;1</EVENT_VeranstaltungId>\r\n"
        "    <Richtung>Quorvel_nach_EVENT</Richtung>\r\n"
        "  </Metadaten>\r\n  <Beteiligte>\r\n"
        "    <Beteiligter>\r\n      <AnmeldeCode>A1</AnmeldeCode>\r\n      <Vorname>Ann</Vorname>\r\n"
        "      <Nachname>O&apos;Hara &amp; &lt;Co&gt;</Nachname>\r\n      <Geschlecht>w</Geschlecht>\r\n"
        "      <Platz />\r\n    </Beteiligter>\r\n"
        "    <Beteiligter>\r\n      <AnmeldeCode>B2</AnmeldeCode>\r\n      <Vorname>Bob &quot;B&quot;</Vorname>\r\n"
        "      <Nachname>Roe</Nachname>\r\n      <Geschlecht />\r\n      <Platz />\r\n    </Beteiligter>\r\n"
        "  </Beteiligte>\r\n</Austauschdaten>\r\n";
    EXPECT_EQ(text.substr(3), expected);
    EXPECT_TRUE(XmlLintOK(text, "exchange_export"));
    // Reads the name back through an XML parser, which proves that the escapes decode to the
    // original text. The final line feed belongs to the query's output.
    EXPECT_EQ(XmlLintXPath(text, "exchange_export_name", "string(//Beteiligter[1]/Nachname)"), "O'Hara & <Co>\n");
}

TEST_F(ExchangeTest, ExportRefusesMapNamesThatAreNoElementNamesAndKeepsTheOldFile)
{
    Add("Ann", "Doe", "A1");
    const std::string file = Write("out.xml", "old");
    // Written into a tag, these would break it, open another element or add an attribute. The last
    // one contains an equals sign itself, and the check on Args expects the whole text after the
    // first one to be taken as the name.
    for (const char* bad : {"Vor name", "1st", "a><b", "x y=\"1\""}) {
        SCOPED_TRACE(bad);
        Spit(map, std::string("[EXPORT_FIELDS]\nFIRSTNAME=") + bad + "\n");
        try {
            TQV_XMLExport exp(*ev, map);
            ADD_FAILURE() << "map accepted";
        } catch (const EExchangeError& e) {
            EXPECT_EQ(e.PromptId, "QV_EVENT_EXCHANGEMAP_BADNAME");
            EXPECT_EQ(e.Args.at(0), bad);
        }
    }
    EXPECT_EQ(Slurp(file), "old");

    Spit(map, "[EXPORT_FIELDS]\nFIRSTNAME=Vorname\n");
    TQV_XMLExport exp(*ev, map);
    // A target that can't be created must be reported as an exchange error too, even though the
    // map is now valid.
    EXPECT_THROW(exp.ExportEventXML((dir / "no-such-folder" / "out.xml").string()), EExchangeError);
}

// Exports an event, turns the result into an answer file, imports that into an empty event and
// exports again. GENDER, for example, goes from FEMALE to w, back to FEMALE and again to w.
TEST_F(ExchangeTest, ExportReadBackAsEventFileGivesTheSameParticipants)
{
    Add("Åsa", "Ström & Söhne", "A1")->GetDataset()->SetField("GENDER", "FEMALE");
    Add("Bob", "Roe", "B2");
    ev->SetField("EVENT_VeranstaltungId", "E-5");
    TQV_XMLExport first(*ev, map);
    std::string text = first.GetExportText();

    // EVENT answers with its own direction tag; the map's export names read back.
    Spit(map, std::string(kTestMap) + "\n");
    std::string answer = std::regex_replace(text, std::regex("Quorvel_nach_EVENT"), "EVENT_nach_Quorvel");
    // The import map knows the direction only as EXCHANGE_DIR, so the opening and closing Richtung
    // tags are both renamed; $1 carries over the slash where there is one. Zeit stays as it is and
    // is simply not mapped.
    answer = std::regex_replace(answer, std::regex("<(/?)Richtung>"), "<$1EXCHANGE_DIR>");
    TQV_Event copy;
    host.FEvent = &copy;
    ASSERT_TRUE(Importer(copy)->ImportEventXML(Write("answer.xml", answer)));
    EXPECT_EQ(copy.GetField("EVENT_VeranstaltungId"), "E-5");
    TQV_XMLExport second(copy, map);
    // Compares from the participant list onwards, because the metadata holds the time of each
    // export.
    auto participants = [](const std::string& t) { return t.substr(t.find("<Beteiligte>")); };
    EXPECT_EQ(participants(second.GetExportText()), participants(text));
    // The host must point away from the local event before that goes out of scope.
    host.FEvent = ev.get();
}

// Works on the map at ExchangeFieldMapPath, not on the test's own. A name or value translated by
// the export half must be translated back by the import half, otherwise exported data couldn't be
// read in again.
TEST_F(ExchangeTest, ShippedMapCarriesTheMetadataAndTheCodeBothWays)
{
    TXMLImportFieldMap in;
    in.LoadFieldMap(ExchangeFieldMapPath());
    TXMLExportFieldMap out;
    out.LoadFieldMap(ExchangeFieldMapPath());
    for (const char* f : {"TIMESTAMP", "EVENT_VeranstaltungId", "EXCHANGE_DIR"}) {
        EXPECT_EQ(in.GetMappedFieldName(out.GetMappedMetadataFieldName(f)), f);
    }
    // Searches the export entries for the element that carries the registration code; if the field
    // isn't mapped, the empty result makes the comparison below fail.
    const std::string codeElement = [&] {
        for (const auto& [field, element] : out.FieldEntries())
            if (field == "EVENT_AnmeldeCode")
                return element;
        return std::string();
    }();
    EXPECT_EQ(in.GetMappedFieldName(codeElement), "EVENT_AnmeldeCode");
    EXPECT_EQ(in.GetMappedValue("GENDER", out.GetMappedValue("GENDER", "FEMALE")), "FEMALE");
}

// Uses importers without the recording callback, so the real matching against existing guests
// runs. Guests are paired by registration code.
TEST_F(ExchangeTest, GuestListBecomesTheFilesListByRegistrationCode)
{
    AnsweringImportHost importHost;
    // Registers a local object, so it has to be taken out again before the test ends.
    SetImportHost(&importHost);
    Add("Ann", "Old", "A1");
    Add("Bob", "Gone", "B2");
    Add("No", "Code", "");
    // A1 matches Ann and brings only a new surname, C3 is unknown to the list, and the third
    // record has no code. Bob's B2 is missing from the file, which triggers the question about
    // removal.
    const std::string file = Write("in.xml", ExchangeFile("EVENT_nach_Quorvel", "E-3",
        "<Beteiligter><AnmeldeCode>A1</AnmeldeCode><Nachname>New</Nachname></Beteiligter>"
        "<Beteiligter><AnmeldeCode>C3</AnmeldeCode><Vorname>Cleo</Vorname><Nachname>Added</Nachname></Beteiligter>"
        "<Beteiligter><Vorname>Without</Vorname><Nachname>Code</Nachname></Beteiligter>"));
    auto names = [&] {
        std::vector<std::string> n;
        for (int32_t i = 0; i < ev->GetGuestList().GetCount(); ++i) {
            const TGenericDataSet* d = ev->GetGuestList().GetGuest(i)->GetDataset();
            n.push_back(d->GetField("FIRSTNAME") + " " + d->GetField("SURNAME"));
        }
        return n;
    };
    const auto before = names();

    importHost.Answer = false;  // the user keeps the guests the file lacks
    // Answering no calls off the whole import, not just the removal: Ann keeps her old surname,
    // Cleo isn't added and the event takes no id.
    EXPECT_FALSE(TQV_XMLImport(*ev, map).ImportEventXML(file));
    EXPECT_EQ(names(), before);
    EXPECT_EQ(ev->GetField("EVENT_VeranstaltungId"), "");

    importHost.Answer = true;
    EXPECT_TRUE(TQV_XMLImport(*ev, map).ImportEventXML(file));
    // Ann keeps the first name that the file left out, and Bob is gone. The guest without a code
    // survives, as no code can be looked for in the file, while the file's record without a code
    // isn't added. New guests come last.
    EXPECT_EQ(names(), (std::vector<std::string>{"Ann New", "No Code", "Cleo Added"}));
    EXPECT_EQ(ev->GetField("EVENT_VeranstaltungId"), "E-3");
    // One question per import, although the second run also changes and adds guests.
    EXPECT_EQ(importHost.Asked, (std::vector<std::string>{"IMPORT_REMOVE_GUESTS", "IMPORT_REMOVE_GUESTS"}));
    SetImportHost(nullptr);
}
