/*
 * Saves events to real files, opens them again and checks that content, links and flags survive.
 * Each test starts from one small event that is the host's open one, and uses both plain documents
 * and containers. A failed save has to keep the modified flags, and a failed load has to leave the
 * open event in place. Loaded events are kept until the end of the test, since a later step may
 * still work on them.
 */
#include "event/eventio.h"
#include "event/eventcontainer.h"
#include "event/eventfiles.h"
#include "event/eventxml.h"

#include "eventxmlfixture.h"
#include "sqlitecheck.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace qv {
namespace {

using namespace qv::testing;
namespace fs = std::filesystem;

class EventIoTest : public ::testing::Test {
protected:
    EventXmlEnvironment env;
    std::unique_ptr<TQV_Event> ev = std::make_unique<TQV_Event>();
    std::vector<std::unique_ptr<TQV_Event>> loaded;
    // The process id in the name keeps test programs that run at the same time apart.
    fs::path dir = fs::temp_directory_path() / ("qv-eventio-" + std::to_string(::getpid()));

    void SetUp() override
    {
        fs::create_directories(dir);
        env.host.SetOpenEvent(ev.get());
        ev->SetField("EVENTNAME", "Summer party");
        ev->AddNewGuest()->GetDataset()->SetField("SURNAME", "Ode");
    }
    void TearDown() override
    {
        // The host lets go of the open event before any event is freed, so it is never left
        // pointing to a deleted one.
        env.host.FEvent = nullptr;
        loaded.clear();
        ev.reset();
        fs::remove_all(dir);
    }
};

// The flag is set anew for each format, otherwise the second round would pass without the save
// clearing anything.
TEST_F(EventIoTest, SavedFilesOpenAgainAndOnlyASuccessfulSaveClearsTheFlags)
{
    for (const char* file : {"party.qve", "party.qvex"}) {
        SCOPED_TRACE(file);
        ev->SetModified(true);
        EXPECT_EQ(SaveEventFile(*ev, (dir / file).string(), "cards"), "");
        EXPECT_FALSE(ev->IsModified());
        EXPECT_FALSE(ev->GetAutoSaveModified());
        loaded.push_back(LoadEventFile((dir / file).string(), nullptr));
        EXPECT_EQ(loaded.back()->GetField("EVENTNAME"), "Summer party");
        EXPECT_EQ(loaded.back()->GetGuestList().GetCount(), 1);
        // Makes the fixture's event the open one again before the next round saves it.
        env.host.SetOpenEvent(ev.get());
    }
    ev->SetModified(true);
    // The folder does not exist, so the save returns an error text and the event stays marked as
    // modified.
    EXPECT_NE(SaveEventFile(*ev, (dir / "missing" / "party.qve").string()), "");
    EXPECT_TRUE(ev->IsModified());
    EXPECT_THROW(LoadEventFile((dir / "nothing.qve").string(), nullptr), std::runtime_error);

    // An empty container or file is an error, never an empty event.
    {
        TDBEventFile db;
        db.SetQVEventFileName((dir / "empty.qvex").string());
    }
    EXPECT_THROW(LoadEventFile((dir / "empty.qvex").string(), nullptr), EDBEventFile);
    std::ofstream(dir / "empty.qve").flush();
    EXPECT_THROW(LoadEventFile((dir / "empty.qve").string(), nullptr), EEventXmlError);
    // None of the failed loads may have replaced the open event.
    EXPECT_EQ(env.host.FEvent, ev.get());
}

// The callback gets the parse error and decides. False passes the error on to the caller, true
// loads the saved copy instead.
TEST_F(EventIoTest, ABrokenAutomaticCopyOffersTheSavedOne)
{
    const std::string name = (dir / "party.qvex").string();
    ASSERT_EQ(SaveEventFile(*ev, name), "");
    // Makes the automatic copy clearly newer than the saved one, so that loading tries it first.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
        TDBEventFile db;
        db.SetQVEventFileName(name);
        db.UpdateAutoSaveEventData("<quorvel-event version=\"3.0\"><guests>");
    }
    std::vector<std::string> asked;
    EXPECT_THROW(LoadEventFile(name, [&](const std::string& e) {
                     asked.push_back(e);
                     return false;
                 }),
                 EEventXmlError);
    ASSERT_EQ(asked.size(), 1u);
    // The message has to tell where the text broke off.
    EXPECT_NE(asked[0].find("line"), std::string::npos);
    EXPECT_EQ(env.host.FEvent, ev.get());

    loaded.push_back(LoadEventFile(name, [](const std::string&) { return true; }));
    EXPECT_EQ(loaded.back()->GetField("EVENTNAME"), "Summer party");
}

TEST_F(EventIoTest, CurrentFilesKeepTheirLinksAcrossOpenAndSave)
{
    // Twenty guests in couples, every couple linked to the next one.
    std::vector<TQV_Guest*> g{ev->GetGuestList().GetGuest(0)};
    while (g.size() < 20)
        g.push_back(ev->AddNewGuest());
    for (size_t i = 0; i < g.size(); ++i)
        g[i]->GetDataset()->SetField("SURNAME", "Guest " + std::to_string(i));
    TGuestRelationList& rels = ev->GetGuestRelationList();
    // For an even i, guests i and i + 1 become a couple, and guest i is linked to i + 2. Twenty
    // guests give 10 couples and 9 links, as the last couple has no next one.
    for (size_t i = 0; i + 1 < g.size(); i += 2) {
        rels.SetRelation(g[i], g[i + 1], "ESCORT0", 5, true);
        if (i + 2 < g.size())
            rels.SetRelation(g[i], g[i + 2], "L", 3, true);
    }
    const std::string first = (dir / "first.qve").string(), second = (dir / "second.qve").string();
    ASSERT_EQ(SaveEventFile(*ev, first), "");
    // Opened and saved twice: the same document each time, and never a null link.
    std::string previous = ReadWholeFile(first);
    // The first round opens the original and writes the second file, the next one opens that file
    // and writes it again. An id that was renewed or an order that changed on loading would show
    // as a difference.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        loaded.push_back(LoadEventFile(round == 0 ? first : second, nullptr));
        ASSERT_EQ(SaveEventFile(*loaded.back(), second), "");
        const std::string text = ReadWholeFile(second);
        // An all-zero id in the text would be a link whose guest was not found.
        EXPECT_EQ(text.find("00000000-0000-0000-0000-000000000000"), std::string::npos);
        EXPECT_TRUE(text == previous) << "the document changed between saves";
        previous = text;
    }
    const auto lower = [](std::string t) {
        for (char& c : t)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    // The substring drops the braces around the 36 characters of the id, and lower case makes the
    // search independent of how the file writes hex digits. Finding the id of a guest from the
    // original event shows that ids are kept and not made anew.
    EXPECT_NE(lower(previous).find(lower(GUIDToString(g[1]->GetGUID()).substr(1, 36))), std::string::npos);
}

} // namespace
} // namespace qv
