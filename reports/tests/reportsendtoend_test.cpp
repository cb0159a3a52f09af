// Every shipped report type over an event of 300 guests in three rooms, through the real
// engine into PDF, read back with the poppler tools, qpdf and zbarimg; the counts are worked
// out apart by testdata/reports/report_counts.py over the same fixture.

#include "reports/reports.h"

#include "app/roomrender.h"
#include "core/fonts.h"
#include "core/odata.h"
#include "core/paths.h"
#include "core/services.h"
#include "core/tests/support/core_fakes.h"
#include "core/tests/support/temphome.h"
#include "drawing/graphics.h"
#include "event/rooms.h"
#include "eventxmlfixture.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "model/segments.h"
#include "model/tablefactory.h"
#include "model/tables.h"
#include "reports/layoutdll.h"
#include "reports/reportcmds.h"
#include "ui/gdiplus.h"

#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace qv;
using namespace qv::testing;
namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The standard output of a command; fails the test when it does not end well.
std::string Shell(const std::string& command)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        ADD_FAILURE() << command;
        return out;
    }
    std::array<char, 4096> buf{};
    size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    EXPECT_EQ(::pclose(p), 0) << command;
    return out;
}

std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep))
        parts.push_back(part);
    return parts;
}

struct FixtureGuest {
    std::string No, First, Surname, Group;
    int Room = 0, Table = 0, Seat = 0;
};

std::string TableLabel(int room, int table)
{
    char label[8];
    std::snprintf(label, sizeof label, "%c%02d", 'A' + room - 1, table);
    return label;
}

class ReportsEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "reportsendtoend";
        static char* argv[] = {name, nullptr};
        if (!QGuiApplication::instance())
            new QGuiApplication(argc, argv);
        InitGraphicsFactory();
    }

    ReportsEndToEnd()
    {
        const fs::path data = QV_SHIPPED_DATA_DIR;
        for (const auto& e : fs::directory_iterator(data / "forms"))
            if (e.path().filename().string().rfind("rpt_", 0) == 0)
                fs::copy_file(e.path(), home / "inst/forms" / e.path().filename());
        for (const char* t : {"process_report.xml", "default_cards.xml"})
            fs::copy_file(data / "templates" / t, home / "inst/templates" / t);
        fs::copy(data / "plans", home / "inst/plans", fs::copy_options::recursive);
        // The table styles' seat pictures.
        fs::copy(data / "images/tables", home / "inst/images/tables", fs::copy_options::recursive);
        // The event plan's check boxes.
        fs::copy(data / "images/system", home / "inst/images/system", fs::copy_options::recursive);
        fs::copy_file(data / "qvplan.ini", home / "inst/qvplan.ini");

        saved = CoreServices().GuestDatasetFields;
        CoreServices().GuestDatasetFields = &fields;
        savedForm = CoreServices().MainForm;
        CoreServices().MainForm = &mainform;
        event = std::make_unique<TQV_Event>();
        env.host.SetOpenEvent(event.get());
        env.rest.FOnline = false;
        // Pictures are drawn by the Qt canvas, not the event environment's recording one,
        // with pens and table styles of that canvas.
        InitGraphicsFactory();
        FreeTableStyleManager();
        FreeDrawingObjects();
        InitDrawingObjects();
        BuildEvent();

        TQV_Event* ev = event.get();
        LayoutEngineInitHook() = [this, ev](IQVLayoutEngineBinding& b) {
            InitializeLayoutEngine(b, [ev] { return ev; }, &fonts);
        };
        dll.OnInitialize = &InitializeProgramEngine;
        settings.SetField("RPT_NAME", "Wedding guests");
        settings.SetField("RPT_SORTED_BY", "SURNAME");
        settings.SetField("RPT_GUESTLIST_COLS", "SURNAME,FIRSTNAME,GROUP_GROUPNAME");
        settings.SetField("TCK_BARCODE_DATA", "{{guestid}}|{{SURNAME}}");
    }
    ~ReportsEndToEnd() override
    {
        LayoutEngineInitHook() = nullptr;
        env.host.SetOpenEvent(nullptr);
        event.reset();
        CoreServices().GuestDatasetFields = saved;
        CoreServices().MainForm = savedForm;
        fs::remove_all(home);
    }

    // The generated fixture, built into rooms, tables, seats, groups and guests.
    void BuildEvent()
    {
        // The script's rows are the same for every test (its own fixed seed): made once per
        // program, each later test's home gets a copy.
        static std::string rows;
        fixture = home / "event300.tsv";
        if (rows.empty()) {
            Shell("/usr/bin/python3 '" QV_TESTDATA_DIR "/reports/make_event300.py' '" + fixture.string() + "'");
            rows = ReadText(fixture);
        } else {
            std::ofstream(fixture, std::ios::binary) << rows;
        }
        const std::vector<std::string> lines = Split(ReadText(fixture), '\n');
        ASSERT_GT(lines.size(), 300u);
        TRoomList* rooms = EventRooms(event.get());
        ASSERT_NE(rooms, nullptr);
        TQV_TableFactory factory;
        std::map<std::pair<int, int>, TQV_ObjectList> seats;
        for (const std::string& layout : Split(lines[0], '\t')) {
            int room = 0, tables = 0, per = 0;
            ASSERT_EQ(std::sscanf(layout.c_str(), "%d=%d:%d", &room, &tables, &per), 3) << layout;
            TQV_Group* hall = rooms->AddRoom(std::string("Hall ") + char('A' + room - 1));
            for (int t = 1; t <= tables; ++t) {
                auto* table = static_cast<TQV_Table*>(hall->AddChild(factory.CreateRoundTable(per, 200, "rctable2", true)));
                table->FLabel = TableLabel(room, t);
                table->MoveAbsolute((t - 1) % 4 * 400, (t - 1) / 4 * 400);
                table->GetSeats(seats[{room, t}]);
            }
        }
        for (size_t i = 1; i < lines.size(); ++i) {
            const std::vector<std::string> f = Split(lines[i], '\t');
            if (f.size() < 4)
                continue;
            FixtureGuest g{f[0], f[1], f[2], f[3]};
            if (f.size() >= 7 && !f[6].empty()) {
                g.Room = std::stoi(f[4]);
                g.Table = std::stoi(f[5]);
                g.Seat = std::stoi(f[6]);
            }
            TQV_Guest* guest = event->AddNewGuest();
            guest->GetDataset()->SetField("FIRSTNAME", g.First);
            guest->GetDataset()->SetField("SURNAME", g.Surname);
            event->GetGuestGroupList().AddGuestToGroup(g.Group, guest)->SetGroupName(g.Group);
            if (g.Seat > 0)
                static_cast<TQV_Seat*>(seats.at({g.Room, g.Table}).at(size_t(g.Seat - 1)))->SetGuest(guest);
            guests.push_back(g);
        }
        ASSERT_EQ(guests.size(), 300u);
    }

    // report_counts.py's answer over the fixture.
    std::map<std::string, std::string> Expected()
    {
        std::map<std::string, std::string> e;
        for (const std::string& l : Split(Shell("/usr/bin/python3 '" QV_TESTDATA_DIR "/reports/report_counts.py' '" +
                                              fixture.string() + "'"),
                                          '\n')) {
            const size_t tab = l.find('\t');
            if (tab != std::string::npos)
                e[l.substr(0, tab)] = l.substr(tab + 1);
        }
        return e;
    }

    // Runs a report type to PDF, checks the file with qpdf and hands back its text, one
    // entry per page ("pdftotext -layout").
    std::vector<std::string> RunToPdf(const std::string& type, fs::path* file = nullptr)
    {
        settings.SetField("RPT_TYPE", type);
        TQV_Document doc(&settings, (home / "inst/templates/process_report.xml").string());
        doc.SetBinding(&dll);
        const fs::path pdf = home / (type + ".pdf");
        doc.OutputToPDF(pdf.string());
        EXPECT_TRUE(doc.FailedGuests.empty()) << type;
        Shell("qpdf --check '" + pdf.string() + "' >/dev/null");
        if (file)
            *file = pdf;
        std::vector<std::string> pages = Split(Shell("pdftotext -layout -enc UTF-8 '" + pdf.string() + "' -"), '\f');
        if (!pages.empty() && pages.back().find_first_not_of(" \n") == std::string::npos)
            pages.pop_back();
        return pages;
    }

    // "Page i of N" on every page, N the page count.
    static void ExpectPageNumbers(const std::vector<std::string>& pages, const std::string& type)
    {
        ASSERT_FALSE(pages.empty()) << type;
        for (size_t i = 0; i < pages.size(); ++i)
            EXPECT_NE(pages[i].find("Page " + std::to_string(i + 1) + " of " + std::to_string(pages.size())),
                      std::string::npos)
                << type << " page " << i + 1 << "\n"
                << pages[i];
    }

    // The shipped folders exist before the event environment looks into them.
    static fs::path Home()
    {
        const fs::path home = MakeTempHome("reportsendtoend");
        for (const char* d : {"inst/forms", "inst/templates", "inst/images/tables"})
            fs::create_directories(home / d);
        return home;
    }

    fs::path home = Home();
    EventXmlEnvironment env;
    TFakeGuestDatasetFields fields;
    IGuestDatasetFields* saved = nullptr;
    TFakeMainForm mainform;
    IQVMainForm* savedForm = nullptr;
    std::unique_ptr<TQV_Event> event;
    TGenericDataSet settings;
    TTruetypeFontMap fonts;
    TVIRidaruDLL dll{QV_ENGINE_LIBRARY};
    fs::path fixture;
    std::vector<FixtureGuest> guests;
};

} // namespace

TEST_F(ReportsEndToEnd, GuestListShowsEveryGuestOnceInOrderWithTheirOwnLetters)
{
    const std::vector<std::string> pages = RunToPdf("GUESTLIST");
    ExpectPageNumbers(pages, "GUESTLIST");
    std::vector<std::string> lines;
    for (const std::string& p : pages)
        for (const std::string& l : Split(p, '\n'))
            lines.push_back(l);
    std::map<std::string, const FixtureGuest*> bySurname;
    for (const FixtureGuest& g : guests)
        bySurname[g.Surname] = &g;
    // The guest rows in the order printed: the first word of a line that is a surname.
    std::vector<std::string> printed;
    for (const std::string& l : lines) {
        const size_t from = l.find_first_not_of(' ');
        if (from == std::string::npos)
            continue;
        const std::string word = l.substr(from, l.find(' ', from) - from);
        auto it = bySurname.find(word);
        if (it == bySurname.end())
            continue;
        printed.push_back(it->second->No);
        EXPECT_NE(l.find(it->second->First), std::string::npos) << "first name of " << word << ": " << l;
        EXPECT_NE(l.find(it->second->Group), std::string::npos) << l;
    }
    std::string order;
    for (const std::string& n : printed)
        order += (order.empty() ? "" : ",") + n;
    EXPECT_EQ(order, Expected()["order"]);
    // Letters beyond Windows-1252 print as themselves.
    const std::string all = [&] {
        std::string s;
        for (const std::string& p : pages)
            s += p;
        return s;
    }();
    for (const char* name : {"\xE5\xBC\xA0\xE4\xBC\x9F", "\xC5\x81ucja", "\xCE\xA9mega", "\xC5\xBB" "aneta"})
        EXPECT_NE(all.find(name), std::string::npos) << name;
    EXPECT_EQ(all.find('?'), std::string::npos);
}

// The header shows the title typed in the report's settings, else the report's name.
TEST_F(ReportsEndToEnd, TheHeaderShowsTheTitleOrElseTheName)
{
    for (const auto& [title, shown] : {std::pair<std::string, std::string>{"", "Wedding guests"},
                                       {"Seating \u00e0 la Fran\u00e7aise", "Seating \u00e0 la Fran\u00e7aise"}}) {
        settings.SetField("RPT_TITLE", title);
        const std::vector<std::string> pages = RunToPdf("GUESTLIST");
        ASSERT_FALSE(pages.empty());
        for (const std::string& p : pages)
            EXPECT_NE(p.find(shown), std::string::npos) << p.substr(0, 400);
        if (!title.empty())
            EXPECT_EQ(pages[0].find("Wedding guests"), std::string::npos) << pages[0].substr(0, 400);
    }
}

TEST_F(ReportsEndToEnd, GroupCountsMatchAnIndependentCount)
{
    settings.SetField("RPT_SORTED_BY", "GROUP_GROUPNAME");
    settings.SetField("RPT_GUESTLIST_COLS", "GROUP_GROUPNAME");
    const std::vector<std::string> pages = RunToPdf("GROUPCOUNTS");
    ExpectPageNumbers(pages, "GROUPCOUNTS");
    std::map<std::string, std::string> counted;
    for (const std::string& p : pages)
        for (const std::string& l : Split(p, '\n')) {
            std::istringstream words(l);
            std::string name, count, extra;
            if (words >> name >> count && !(words >> extra) &&
                count.find_first_not_of("0123456789") == std::string::npos)
                counted["group " + name] = count;
        }
    std::map<std::string, std::string> expected;
    for (const auto& [k, v] : Expected())
        if (k.rfind("group ", 0) == 0)
            expected[k] = v;
    EXPECT_EQ(counted, expected);
}

TEST_F(ReportsEndToEnd, TablePlansSeatListAndRoomPlans)
{
    const std::map<std::string, std::string> expected = Expected();
    fs::path pdf;
    const std::vector<std::string> pages = RunToPdf("TABLEPLAN", &pdf);
    ExpectPageNumbers(pages, "TABLEPLAN");
    // One page and one picture per table; its rows are the guests seated there.
    std::map<std::string, std::string> perTable;
    std::map<std::string, std::string> surnameRoomTable;
    for (const FixtureGuest& g : guests)
        surnameRoomTable[g.Surname] = g.Seat ? std::to_string(g.Room) + " " + std::to_string(g.Table) : "";
    int tables = 0;
    for (const std::string& p : pages) {
        int room = 0;
        int table = 0;
        for (int r = 1; r <= 3 && !room; ++r)
            for (int t = 1; t <= 12; ++t)
                if (p.find(std::string("Hall ") + char('A' + r - 1) + " - " + TableLabel(r, t)) != std::string::npos) {
                    room = r;
                    table = t;
                    break;
                }
        ASSERT_NE(room, 0) << p;
        ++tables;
        // Seats in their numeric order.
        int lastSeat = 0;
        for (const std::string& l : Split(p, '\n')) {
            std::istringstream words(l);
            int seat = 0;
            std::string first;
            if (words >> seat >> first) {
                EXPECT_GT(seat, lastSeat) << p;
                lastSeat = seat;
            }
        }
        const std::string key = std::to_string(room) + " " + std::to_string(table);
        int rows = 0;
        for (const auto& [surname, at] : surnameRoomTable)
            if (p.find(" " + surname) != std::string::npos) {
                EXPECT_EQ(at, key) << surname;
                ++rows;
            }
        if (rows)
            perTable["table " + key] = std::to_string(rows);
    }
    EXPECT_EQ(tables, 30);
    std::map<std::string, std::string> tableCounts;
    for (const auto& [k, v] : expected)
        if (k.rfind("table ", 0) == 0)
            tableCounts[k] = v;
    EXPECT_EQ(perTable, tableCounts);
    const std::vector<std::string> images = Split(Shell("pdfimages -list '" + pdf.string() + "' | tail -n +3"), '\n');
    EXPECT_EQ(images.size(), 30u);

    // The seat list: every seat of every room, the seated ones with their guest.
    const std::vector<std::string> seatPages = RunToPdf("SEATLIST");
    ExpectPageNumbers(seatPages, "SEATLIST");
    int seated = 0;
    for (const std::string& p : seatPages)
        for (const auto& [surname, at] : surnameRoomTable)
            if (p.find(" " + surname) != std::string::npos)
                ++seated;
    EXPECT_EQ(std::to_string(seated), expected.at("seated"));
    // Table by table, seats ascending, occupied and empty seats alike: every row's (table,
    // seat) comes after the one before it, and every seat of the rooms is there.
    std::vector<std::pair<std::string, int>> rows;
    for (const std::string& p : seatPages)
        for (const std::string& l : Split(p, '\n')) {
            std::istringstream words(l);
            std::string label;
            int seat = 0;
            if (words >> label >> seat && label.size() == 3 && label[0] >= 'A' && label[0] <= 'C')
                rows.emplace_back(label, seat);
        }
    EXPECT_EQ(rows.size(), size_t(12 * 10 + 10 * 8 + 8 * 12));
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_LT(rows[i - 1], rows[i]) << "row " << i << ": " << rows[i - 1].first << " " << rows[i - 1].second
                                        << " then " << rows[i].first << " " << rows[i].second;

    // A room plan is one picture per room.
    const std::vector<std::string> roomPages = RunToPdf("ROOMPLAN", &pdf);
    ExpectPageNumbers(roomPages, "ROOMPLAN");
    EXPECT_EQ(Split(Shell("pdfimages -list '" + pdf.string() + "' | tail -n +3"), '\n').size(), 3u);
}

TEST_F(ReportsEndToEnd, PlaceCardsOnePerGuestEachCodeDecoding)
{
    fs::path pdf;
    const std::vector<std::string> pages = RunToPdf("PLACECARDS", &pdf);
    // 2 x 4 cards a sheet.
    EXPECT_EQ(pages.size(), (guests.size() + 7) / 8);
    // The codes read back card by card: scanning a whole sheet, zbar now and then misses
    // one of its eight codes, which it reads on the card alone.
    // Grey maps written and read as they are: PNG's compression of three hundred card
    // pictures cost more than rendering the sheets.
    const fs::path sheets = home / "cards";
    Shell("pdftoppm -r 150 -gray '" + pdf.string() + "' '" + sheets.string() + "'");
    // zbar reads each file on its own, so one run over every card's file reads them as
    // one run per card would, without starting the reader three hundred times.
    const fs::path cards = home / "card";
    fs::create_directories(cards);
    size_t saved = 0;
    for (const auto& e : fs::directory_iterator(home))
        if (e.path().extension() == ".pgm") {
            const QImage sheet(QString::fromStdString(e.path().string()));
            ASSERT_FALSE(sheet.isNull()) << e.path();
            const int w = sheet.width() / 2, h = sheet.height() / 4;
            const size_t first = (std::stoul(e.path().stem().string().substr(6)) - 1) * 8; // "cards-NN"
            for (int row = 0; row < 4; ++row)
                for (int col = 0; col < 2; ++col) {
                    const size_t place = first + size_t(row * 2 + col);
                    if (place >= guests.size())
                        continue; // the last sheet's empty places
                    const fs::path card = cards / ("card-" + std::to_string(place) + ".pgm");
                    ASSERT_TRUE(sheet.copy(col * w, row * h, w, h).save(QString::fromStdString(card.string()), "PGM"));
                    ++saved;
                }
        }
    ASSERT_EQ(saved, guests.size());
    std::map<std::string, int> decoded;
    for (const std::string& l : Split(Shell("zbarimg -q --nodbus --raw '" + cards.string() + "'/card-*.pgm"), '\n'))
        if (!l.empty())
            ++decoded[l];
    TGuestList& list = event->GetGuestList();
    ASSERT_EQ(list.GetCount(), 300);
    std::map<std::string, int> expected;
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        TQV_Guest* g = list.GetGuest(i);
        expected[GUIDToRESTString(g->GetGUID()) + "|" + g->GetDataset()->GetField("SURNAME")] = 1;
    }
    for (const auto& [text, n] : decoded)
        EXPECT_EQ(expected.count(text) ? n : 0, 1) << "decoded " << n << " times: " << text;
    for (const auto& [text, n] : expected)
        EXPECT_EQ(decoded.count(text), 1u) << "not decoded: " << text;
    std::string all;
    for (const std::string& p : pages)
        all += p;
    for (const FixtureGuest& g : guests) {
        const size_t at = all.find(g.Surname);
        EXPECT_NE(at, std::string::npos) << g.Surname;
        EXPECT_EQ(all.find(g.Surname, at + 1), std::string::npos) << g.Surname;
    }
}

TEST_F(ReportsEndToEnd, HistoryAndEventPlanAreCleanFiles)
{
    for (const char* type : {"HISTORY", "EVENTPLAN"})
        ExpectPageNumbers(RunToPdf(type), type);
}

// The wedding plan's check items print as pictures; a picture the report names that is
// not there is left out with a notice naming it.
TEST_F(ReportsEndToEnd, EventPlanPrintsItsCheckBoxesAndNamesMissingPictures)
{
    std::vector<std::string> notices;
    ReportLeftOutNotice() = [&notices](const std::string& m) { notices.push_back(m); };
    struct TReset {
        ~TReset() { ReportLeftOutNotice() = nullptr; }
    } reset;
    fs::path pdf;
    RunToPdf("EVENTPLAN", &pdf);
    EXPECT_TRUE(notices.empty()) << notices.front();
    // pdfimages lists one line per image drawn after its two header lines.
    const std::vector<std::string> listed = Split(Shell("pdfimages -list '" + pdf.string() + "'"), '\n');
    size_t images = 0;
    for (size_t i = 2; i < listed.size(); ++i)
        images += listed[i].find_first_not_of(' ') != std::string::npos ? 1 : 0;
    EXPECT_EQ(images, 6u) << Shell("pdfimages -list '" + pdf.string() + "'");

    fs::remove(home / "inst/images/system/unchecked.png");
    RunToPdf("EVENTPLAN", &pdf);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("\"unchecked\""), std::string::npos) << notices[0];
    EXPECT_EQ(notices[0].find("\"checked\""), std::string::npos) << notices[0];
}

// What the planner entered prints beside each label of the wedding checklist.
TEST_F(ReportsEndToEnd, EventPlanPrintsTheValuesEntered)
{
    TGenericDataSet& plan = event->GetEventPlanData();
    mainform.DataSets["EVENTPLAN"] = &plan;
    const std::pair<const char*, const char*> entered[] = {
        {"venue_date", "2027-06-12"},        {"venue_name", "Schloss Elmau"},
        {"venue_capacity", "120"},           {"catering_caterer", "Trattoria Lago"},
        {"catering_phone", "+49 89 5512"},   {"catering_notes", "Two vegan menus"},
        {"invitations_reply_by", "2027-05-01"},
    };
    for (const auto& [field, value] : entered)
        plan.SetField(field, value);
    std::string text;
    for (const std::string& page : RunToPdf("EVENTPLAN"))
        text += page;
    mainform.DataSets.erase("EVENTPLAN");
    for (const auto& [field, value] : entered)
        EXPECT_NE(text.find(value), std::string::npos) << field << " missing from\n" << text;
    for (const char* label : {"Venue", "Guests it holds", "Caterer", "Reply by", "Menu chosen"})
        EXPECT_NE(text.find(label), std::string::npos) << label;
}

// An event of its own, open while the test runs; the fixture's stays behind.
class ReportsSmallEvent : public ReportsEndToEnd {
protected:
    ReportsSmallEvent() { env.host.SetOpenEvent(&small); }
    ~ReportsSmallEvent() override { env.host.SetOpenEvent(event.get()); }
    TQV_Guest* AddGuest(const std::string& first, const std::string& surname)
    {
        TQV_Guest* g = small.AddNewGuest();
        g->GetDataset()->SetField("FIRSTNAME", first);
        g->GetDataset()->SetField("SURNAME", surname);
        g->UpdateGuestName();
        return g;
    }
    TQV_Document& PlaceCards()
    {
        settings.SetField("RPT_TYPE", "PLACECARDS");
        doc = std::make_unique<TQV_Document>(&settings, (home / "inst/templates/process_report.xml").string());
        doc->SetBinding(&dll);
        return *doc;
    }

    TQV_Event small;
    std::unique_ptr<TQV_Document> doc;
};

TEST_F(ReportsSmallEvent, NoPagesMeansNothingToPrintAndNoFile)
{
    const fs::path pdf = home / "none.pdf";
    try {
        PlaceCards().OutputToPDF(pdf.string());
        ADD_FAILURE() << "a PDF without pages was written";
    } catch (const EReportTemplateError& e) {
        EXPECT_NE(std::string(e.what()).find("nothing to print"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(pdf));
}

TEST_F(ReportsSmallEvent, GuestsWithoutACodeAreNamedInPreviewAndPdf)
{
    // Two guests whose code data no QR code holds; the third keeps its code.
    const std::string longName(2500, 'x');
    TQV_Guest* first = AddGuest("Ann", "Long1" + longName);
    AddGuest("Bob", "Short");
    TQV_Guest* third = AddGuest("Cy", "Long3" + longName);
    std::vector<std::string> notices;
    ReportLeftOutNotice() = [&notices](const std::string& m) { notices.push_back(m); };
    struct TReset {
        ~TReset() { ReportLeftOutNotice() = nullptr; }
    } reset;
    TQV_Document& report = PlaceCards();
    const fs::path pdf = home / "codes.pdf";
    for (const std::string run : {"preview", "pdf"}) {
        notices.clear();
        if (run == "preview")
            EXPECT_FALSE(report.Execute().empty());
        else
            report.OutputToPDF(pdf.string());
        ASSERT_EQ(notices.size(), 1u) << run;
        const std::string& m = notices[0];
        EXPECT_NE(m.find("2 guests"), std::string::npos) << m;
        for (const char* name : {"Ann Long1xxx", "Cy Long3xxx"})
            EXPECT_NE(m.find(name), std::string::npos) << run << ": " << m;
        EXPECT_EQ(m.find("Bob"), std::string::npos) << m;
        // A name is cut, not repeated in full.
        EXPECT_LT(m.size(), 400u) << m;
    }
    EXPECT_EQ(Shell("pdfinfo '" + pdf.string() + "' | grep -E -c '^Pages: +1$'"), "1\n");
    EXPECT_EQ(Shell("pdftoppm -r 100 -gray -png '" + pdf.string() + "' '" + (home / "codes").string() +
                    "' && zbarimg -q --raw '" + (home / "codes-1.png").string() + "' | wc -l"),
              "1\n");
    // Without faults nothing is said.
    for (TQV_Guest* g : {first, third})
        g->GetDataset()->SetField("SURNAME", "Short");
    notices.clear();
    report.OutputToPDF(pdf.string());
    EXPECT_TRUE(notices.empty()) << notices.front();
}

// The same report document run again after its code data changed prints the new codes.
TEST_F(ReportsSmallEvent, ARunAfterTheCodeDataChangedPrintsTheNewCodes)
{
    const std::string ann = GUIDToRESTString(AddGuest("Ann", "Adams")->GetGUID());
    const std::string bob = GUIDToRESTString(AddGuest("Bob", "Stone")->GetGUID());
    TQV_Document& report = PlaceCards();
    const auto codes = [&](const std::string& name) {
        const fs::path pdf = home / (name + ".pdf");
        report.OutputToPDF(pdf.string());
        std::vector<std::string> read;
        for (const std::string& l : Split(Shell("pdftoppm -r 150 -gray -singlefile -png '" + pdf.string() + "' '" +
                                                (home / name).string() + "' && zbarimg -q --nodbus --raw '" +
                                                (home / (name + ".png")).string() + "'"),
                                          '\n'))
            if (!l.empty())
                read.push_back(l);
        std::sort(read.begin(), read.end());
        return read;
    };
    const auto expected = [&](const std::string& prefix) {
        std::vector<std::string> e{prefix + ann, prefix + bob};
        std::sort(e.begin(), e.end());
        return e;
    };
    settings.SetField("TCK_BARCODE_DATA", "A-{{guestid}}");
    EXPECT_EQ(codes("first"), expected("A-"));
    settings.SetField("TCK_BARCODE_DATA", "B-{{guestid}}");
    EXPECT_EQ(codes("second"), expected("B-"));
}

namespace {

// The card layout's markup and the notices of what was left out, taken over for one test.
struct TOwnCardMarkup {
    std::string Markup;
    std::vector<std::string> Notices;
    TOwnCardMarkup()
    {
        ReportCardServices().CardMarkup = [this](const std::string&, bool, std::string& out) {
            out = Markup;
            return true;
        };
        ReportLeftOutNotice() = [this](const std::string& m) { Notices.push_back(m); };
    }
    ~TOwnCardMarkup()
    {
        ReportCardServices().CardMarkup = nullptr;
        ReportLeftOutNotice() = nullptr;
    }
};

// The pictures pdfimages lists in a PDF (a picture's transparency, an "smask", aside).
int PdfImageCount(const fs::path& pdf)
{
    std::istringstream listed(Shell("pdfimages -list '" + pdf.string() + "' | tail -n +3"));
    int n = 0;
    for (std::string page, num, type, rest; listed >> page >> num >> type && std::getline(listed, rest);)
        n += type == "image";
    return n;
}

} // namespace

// Card pictures as card layouts name them (a full path with its extension) are in the PDF;
// one that is gone is named to the user.
TEST_F(ReportsSmallEvent, CardPicturesGoIntoThePdfAndAMissingOneIsNamed)
{
    const fs::path clip = home / "inst/images/clipart";
    fs::create_directories(clip);
    QImage png(40, 40, QImage::Format_RGB32);
    png.fill(Qt::red);
    ASSERT_TRUE(png.save(QString::fromStdString((clip / "dot.png").string())));
    std::ofstream(clip / "box.svg") << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
                                       "<rect width=\"40\" height=\"40\" fill=\"blue\"/></svg>";
    std::string markup = "<QV_PLACECARDS><QV_PLACECARD><AREA left=\"0mm\" top=\"0mm\" width=\"90mm\" height=\"50mm\">";
    int left = 5;
    for (const char* file : {"dot.png", "box.svg"}) {
        markup += "<AREA left=\"" + std::to_string(left) + "mm\" top=\"5mm\" width=\"20mm\" height=\"20mm\">"
                  "<BLOCK margin=\"0\"><QV_XML><svg width=\"20mm\" height=\"20mm\" viewBox=\"0 0 20 20\">"
                  "<g transform=\"rotate(0)\"><image x=\"0\" y=\"0\" width=\"20\" height=\"20\" xlink:href=\"EXT:" +
                  (clip / file).string() + "\"/></g></svg></QV_XML></BLOCK></AREA>";
        left += 40;
    }
    markup += "</AREA></QV_PLACECARD></QV_PLACECARDS>";
    TOwnCardMarkup own;
    own.Markup = markup;
    settings.SetField("RPT_CARDLAYOUT_SEL", "Own");
    AddGuest("Ann", "Adams");
    const fs::path pdf = home / "pictures.pdf";
    const auto images = [&] {
        PlaceCards().OutputToPDF(pdf.string());
        return PdfImageCount(pdf);
    };
    EXPECT_EQ(images(), 2);
    EXPECT_TRUE(own.Notices.empty()) << own.Notices.front();
    fs::remove(clip / "dot.png");
    EXPECT_EQ(images(), 1);
    ASSERT_EQ(own.Notices.size(), 1u);
    EXPECT_NE(own.Notices[0].find("\"dot.png\""), std::string::npos) << own.Notices[0];
    EXPECT_EQ(own.Notices[0].find("box"), std::string::npos) << own.Notices[0];
}

// A card picture prints whatever the case of its extension and whatever its name holds
// (a camera's "IMG_0001.JPG", blanks, brackets, a dot, "#", "%", "&", ";" or a letter beyond ASCII).
TEST_F(ReportsSmallEvent, CardPicturesOfAnyExtensionCaseAndNamePrint)
{
    const fs::path clip = home / "inst/images/clipart";
    fs::create_directories(clip);
    TOwnCardMarkup own;
    settings.SetField("RPT_CARDLAYOUT_SEL", "Own");
    AddGuest("Ann", "Adams");
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(Qt::red);
    for (const char* file : {"IMG_0001.JPG", "Logo.PNG", "Mixed.Png", "my logo (2).png", "v1.2.jpeg", "logo#1.png",
                             "50%20off.png", "a&b.png", "\u00dcber Bild.png", "semi;colon.png"}) {
        SCOPED_TRACE(file);
        const fs::path path = clip / file;
        const std::string ext = fs::path(file).extension().string().substr(1);
        ASSERT_TRUE(picture.save(QString::fromStdString(path.string()), ext.c_str()));
        std::string href = path.string();  // as the card template writes it, escaped for XML
        for (size_t i = href.find('&'); i != std::string::npos; i = href.find('&', i + 1))
            href.insert(i + 1, "amp;");
        own.Markup = "<QV_PLACECARDS><QV_PLACECARD><AREA left=\"0mm\" top=\"0mm\" width=\"90mm\" height=\"50mm\">"
                 "<AREA left=\"5mm\" top=\"5mm\" width=\"20mm\" height=\"20mm\"><BLOCK margin=\"0\"><QV_XML>"
                 "<svg width=\"20mm\" height=\"20mm\" viewBox=\"0 0 20 20\"><g transform=\"rotate(0)\">"
                 "<image x=\"0\" y=\"0\" width=\"20\" height=\"20\" xlink:href=\"EXT:" +
                 href + "\"/></g></svg></QV_XML></BLOCK></AREA></AREA></QV_PLACECARD></QV_PLACECARDS>";
        own.Notices.clear();
        const fs::path pdf = home / "picture.pdf";
        PlaceCards().OutputToPDF(pdf.string());
        EXPECT_EQ(PdfImageCount(pdf), 1);
        EXPECT_TRUE(own.Notices.empty()) << own.Notices.front();
        fs::remove(path);
    }
}

TEST_F(ReportsSmallEvent, ArabicNamesPrintInAFontThatHasTheirLetters)
{
    // "Salma Haddad" in Arabic letters, beside a Latin name on the same card.
    const std::string arabic = "\u0633\u0644\u0645\u0649";
    AddGuest(arabic, "Haddad");
    const fs::path pdf = home / "arabic.pdf";
    PlaceCards().OutputToPDF(pdf.string());
    const std::string fonts = Shell("pdffonts '" + pdf.string() + "'");
    // A font besides Liberation Sans, embedded, that has the Arabic letters.
    bool arabicFont = false;
    for (const std::string& line : Split(fonts, '\n'))
        if (line.find("Liberation") == std::string::npos &&
            (line.find("DejaVu") != std::string::npos || line.find("Noto") != std::string::npos)) {
            arabicFont = true;
            EXPECT_NE(line.find(" yes "), std::string::npos) << line;
        }
    EXPECT_TRUE(arabicFont) << fonts;
    const std::string text = Shell("pdftotext -enc UTF-8 '" + pdf.string() + "' -");
    EXPECT_NE(text.find(arabic), std::string::npos) << text;
    EXPECT_NE(text.find("Haddad"), std::string::npos) << text;
}

TEST_F(ReportsSmallEvent, ALongNameStaysInsideItsTextBox)
{
    // Three tickets down a sheet, each with a 63 x 14 mm name box, as card layouts write them.
    std::string markup = "<QV_PLACECARDS>";
    for (int row = 0; row < 3; ++row)
        markup += "<QV_PLACECARD><AREA left=\"0mm\" top=\"" + std::to_string(row * 65) +
                  "mm\" width=\"95mm\" height=\"65mm\" border-width=\"0.2pt\">"
                  "<AREA left=\"27mm\" top=\"" + std::to_string(row * 65 + 17) +
                  "mm\" width=\"63mm\" height=\"14mm\"><BLOCK font=\"Arial\" font-size=\"12pt\">"
                  "<QV_FIELD field-name=\"GUESTDATA.FIRSTNAME\" append-space=\"true\"/>"
                  "<QV_FIELD field-name=\"GUESTDATA.SURNAME\"/></BLOCK></AREA></AREA></QV_PLACECARD>";
    markup += "</QV_PLACECARDS>";
    ReportCardServices().CardMarkup = [&markup](const std::string&, bool, std::string& out) {
        out = markup;
        return true;
    };
    struct TReset {
        ~TReset() { ReportCardServices().CardMarkup = nullptr; }
    } reset;
    settings.SetField("RPT_CARDLAYOUT_SEL", "Ticket");
    // Sorted by surname: Ann's card comes first.
    TQV_Guest* first = AddGuest("Ann", "Adams");
    AddGuest("Bob", "Stone");
    AddGuest("Cy", "Brown");
    // The sheet as grey pixels (PGM), 50 dpi.
    auto render = [this](const std::string& name) {
        const fs::path pdf = home / (name + ".pdf");
        PlaceCards().OutputToPDF(pdf.string());
        Shell("pdftoppm -r 50 -gray -singlefile '" + pdf.string() + "' '" + (home / name).string() + "'");
        return ReadText(home / (name + ".pgm"));
    };
    const std::string shortSheet = render("short");
    for (const size_t length : {500u, 2500u}) {
        first->GetDataset()->SetField("FIRSTNAME", std::string(length, 'W'));
        const std::string longSheet = render("long" + std::to_string(length));
        ASSERT_EQ(longSheet.size(), shortSheet.size());
        // Rows below the first card (65 mm at 50 dpi, after the PGM header) are unchanged.
        const size_t header = shortSheet.find("255\n") + 4;
        const size_t width = 210 * 50 * 10 / 254 + 1;
        const size_t below = header + size_t(65.5 * 50 / 25.4) * width;
        ASSERT_LT(below, shortSheet.size());
        size_t changed = 0;
        for (size_t i = below; i < shortSheet.size(); ++i)
            changed += shortSheet[i] != longSheet[i];
        EXPECT_EQ(changed, 0u) << length;
        // The name is printed (in its box), not dropped.
        size_t inFirst = 0;
        for (size_t i = header; i < below; ++i)
            inFirst += shortSheet[i] != longSheet[i];
        EXPECT_GT(inFirst, 0u) << length;
    }
}
