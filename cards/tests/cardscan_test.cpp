/*
 * Checks how TCardConfig gathers card formats and layouts from a program folder, a user folder and
 * the text of an event container, and how it saves them again. Small helpers build the XML, and
 * Folders gives each test its own directory tree. The scans check merging and the user-defined
 * flag; the saves check the backup, a write that fails halfway, and a round trip through a real
 * event file.
 */
#include "cards/cardconfig.h"
#include "core/tests/support/temphome.h"
#include "event/eventcontainer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace qv;
namespace fs = std::filesystem;

namespace {

std::string Config(const std::string& formats, const std::string& layouts)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<card-config>\n<card-formats>\n" + formats +
           "</card-formats>\n<card-layouts>\n" + layouts + "</card-layouts>\n</card-config>\n";
}

// The name goes in without escaping, so it must hold no XML special characters; the test that
// needs them uses SetName.
std::string Format(const std::string& name, const std::string& guid)
{
    return "<card-format name=\"" + name + "\" guid=\"" + guid + "\">\n<CARD_WIDTH>90mm</CARD_WIDTH>\n</card-format>\n";
}

// The format is referred to by name, so it may come from another source than the layout.
std::string Layout(const std::string& name, const std::string& format)
{
    return "<card-layout name=\"" + name + "\" format=\"" + format + "\">\n<card/>\n</card-layout>\n";
}

void Put(const fs::path& p, const std::string& text)
{
    // Folders only names its paths, so the parent directory may not exist yet.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string Slurp(const fs::path& p)
{
    // Binary, so that comparisons are byte for byte. A file that cannot be opened reads as empty
    // text.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Folders {
    // Must stay the first member: the two paths below are built from it, in order of declaration.
    fs::path root = qv::testing::MakeTempFolder("cardscan");
    fs::path program = root / "program";
    fs::path user = root / "user";
    ~Folders() { fs::remove_all(root); }
};

} // namespace

TEST(CardScan, BuiltInThenUserThenContainerFlagged)
{
    Folders f;
    Put(f.program / "builtin.qvc", Config(Format("Sheet", "11111111-0000-0000-0000-000000000001"), Layout("Name card", "Sheet")));
    // The .qvcx extension is not picked up by the scan, so "Extra" must be absent at the end.
    Put(f.program / "extra.qvcx", Config(Format("Extra", "11111111-0000-0000-0000-000000000009"), ""));
    Put(f.user / "usercards.qvc", Config(Format("Mine", "11111111-0000-0000-0000-000000000002"), Layout("Tent", "Mine")));
    TCardConfig cards;
    const std::string container = Config("", Layout("Event card", "Sheet"));
    cards.ScanForCards(f.program.string(), f.user.string(), false, &container);

    // Names come back sorted, not in the order read: the built-in "Sheet" is scanned before "Mine"
    // but listed after it.
    EXPECT_EQ(cards.AvailableCardFormats(), "Mine,Sheet");
    EXPECT_EQ(cards.AvailableCardLayouts(), "Event card,Name card,Tent");
    EXPECT_FALSE(cards.FCardFormats->FindItemByName("Sheet")->EUserDef());
    EXPECT_TRUE(cards.FCardFormats->FindItemByName("Mine")->EUserDef());
    EXPECT_FALSE(cards.FCardLayouts->FindItemByName("Name card")->IsUserDef());
    EXPECT_TRUE(cards.FCardLayouts->FindItemByName("Event card")->IsUserDef());
    // The container text has no format of its own; its layout finds the one from the program
    // folder.
    EXPECT_EQ(cards.FCardLayouts->FindItemByName("Event card")->CardFormat()->Name(), "Sheet");
    EXPECT_EQ(cards.FCardFormats->FindItemByName("Extra"), nullptr);

    // The container keeps the user-defined cards only.
    const std::string stored = cards.SaveCardConfigStream(true);
    EXPECT_NE(stored.find("name=\"Event card\""), std::string::npos);
    EXPECT_EQ(stored.find("name=\"Name card\""), std::string::npos);
}

TEST(CardScan, ServiceConfiguredSkipsTheUserFolder)
{
    Folders f;
    Put(f.user / "usercards.qvc", Config(Format("Mine", "11111111-0000-0000-0000-000000000002"), ""));
    TCardConfig cards;
    cards.ScanForCards(f.program.string(), f.user.string(), true, nullptr);
    EXPECT_EQ(cards.AvailableCardFormats(), "");

    // A save keeps what the unread file held, so nothing in it is lost.
    auto fmt = cards.FCardFormats->Add();
    fmt->SetName("New");
    // The save below is asked for user-defined cards, so without this flag "New" would not be
    // written.
    fmt->FUserDef = true;
    cards.FCardFormats->Add(std::move(fmt));
    ASSERT_TRUE(cards.SaveCardConfig((f.user / "usercards.qvc").string(), true));
    const std::string saved = Slurp(f.user / "usercards.qvc");
    EXPECT_NE(saved.find("name=\"Mine\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("name=\"New\""), std::string::npos) << saved;
}

TEST(CardScan, TwoSavesLeaveOneBackupAndAFailureKeepsTheOldFile)
{
    Folders f;
    TCardConfig cards;
    cards.ScanForCards(f.program.string(), f.user.string(), false, nullptr);
    auto fmt = cards.FCardFormats->Add();
    fmt->SetName("First");
    fmt->FUserDef = true;
    // The list owns the format from here on; the pointer is kept to rename it between saves.
    TQV_CardFormat* first = cards.FCardFormats->Add(std::move(fmt));
    const fs::path file = f.user / "usercards.qvc";
    fs::create_directories(f.user);
    ASSERT_TRUE(cards.SaveCardConfig(file.string(), true));
    const std::string v1 = Slurp(file);
    first->SetName("Second");
    ASSERT_TRUE(cards.SaveCardConfig(file.string(), true));
    // The backup is the file as it was just before the latest save, here the first version.
    EXPECT_EQ(Slurp(f.user / "usercards.qvc.bak"), v1);
    EXPECT_NE(Slurp(file).find("name=\"Second\""), std::string::npos);
    size_t backups = 0;
    for (const auto& e : fs::directory_iterator(f.user))
        backups += e.path().string().ends_with(".bak") ? 1 : 0;
    EXPECT_EQ(backups, 1u);

    // A disk that takes no more than a few bytes (holds for root as well as a
    // read-only folder would not).
    const std::string v2 = Slurp(file);
    std::string shown;
    cards.OnError = [&](const std::string& m) { shown = m; };
    first->SetName("Third");
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Writing past the size limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // lets the write fail with an error that the save can report.
    auto prev = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = old;
    // Lowers only the soft limit, so it can be raised again without privileges. 16 bytes do not
    // even hold the XML declaration.
    tiny.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    const bool saved = cards.SaveCardConfig(file.string(), true);
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Limit and signal handling are back before the checks, as test output sent to a file would
    // hit the limit too.
    std::signal(SIGXFSZ, prev);
    EXPECT_FALSE(saved);
    EXPECT_EQ(Slurp(file), v2);
    // The failed save did not touch the backup either: it still holds the first version, not the
    // second.
    EXPECT_EQ(Slurp(f.user / "usercards.qvc.bak"), v1);
    EXPECT_NE(shown.find("usercards.qvc"), std::string::npos);
}

TEST(CardScan, ContainerCardDataIsUtf8AndReadsBack)
{
    Folders f;
    TCardConfig cards;
    cards.ScanForCards(f.program.string(), "", true, nullptr);
    auto fmt = cards.FCardFormats->Add();
    // Holds a two-byte UTF-8 letter as well as quotes and an ampersand, so encoding and escaping
    // are both put to the test.
    fmt->SetName("Caf\xc3\xa9 \"&\" cards");
    fmt->FUserDef = true;
    fmt->FFormatDataset->SetField("CARD_WIDTH", "80mm");
    cards.FCardFormats->Add(std::move(fmt));
    const std::string text = cards.SaveCardConfigStream(true);
    const std::string file = (f.root / "party.qvex").string();
    {
        // The inner scope ends the use of the file before sqlite3 opens it from another process.
        TDBEventFile db;
        db.SetQVEventFileName(file);
        db.UpdateCardData(text);
        db.Close();
    }
    // What the container holds, read by the outside tool: UTF-8 under its declaration.
    const std::string dump = (f.root / "cards.xml").string();
    // writefile puts the column's bytes into the dump unchanged, whereas printed output could be
    // altered on its way through the console.
    ASSERT_EQ(std::system(("sqlite3 " + file + " \"select writefile('" + dump +
                           "', chardata) from chrfiles where id='carddata';\" > /dev/null")
                              .c_str()),
              0);
    const std::string stored = Slurp(dump);
    EXPECT_EQ(stored, text);
    EXPECT_EQ(stored.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
    EXPECT_NE(stored.find("Caf\xc3\xa9 &quot;&amp;&quot; cards"), std::string::npos);

    TCardConfig again;
    // Both folder names are empty, so whatever is found can only come from the stored text.
    again.ScanForCards("", "", true, &stored);
    ASSERT_NE(again.FCardFormats->FindItemByName("Caf\xc3\xa9 \"&\" cards"), nullptr);
    EXPECT_TRUE(again.FCardFormats->FindItemByName("Caf\xc3\xa9 \"&\" cards")->EUserDef());
}
