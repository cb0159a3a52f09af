/*
 * Checks how file names are turned into full paths in the install tree, the per-user XDG folders
 * and the shared configuration folder. The suite builds one temporary home with an install tree
 * whose small files decide which override a getter finds, and the results are compared with paths
 * built by inst and home. The partner and pro folder names and the debug output are global, so
 * each test starts from acme and pro, and the test that collects debug lines detaches its
 * collector. Some getters create the folder they serve, which is checked on disk too.
 */
#include "core/logger.h"
#include "core/paths.h"
#include "core/uil.h"
#include "core/tests/support/temphome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace qv;
namespace fs = std::filesystem;

namespace {

// A temporary HOME with its XDG folders and an install tree holding partner ("acme")
// and "pro" overrides.
class PathsTest : public ::testing::Test {
protected:
    static inline fs::path root;

    static void SetUpTestSuite()
    {
        root = qv::testing::MakeTempHome("qvpaths");
        ::setenv("XDG_CONFIG_DIRS", (root / "etc/xdg").string().append(":/etc/xdg").c_str(), 1);
        // b.png lies in both override folders, c.png only under pro and a.png in neither, which
        // separates the three steps of the search.
        for (const char* f : {"images/system/a.png", "images/system/pro/b.png", "images/system/acme/b.png",
                              "images/system/pro/c.png", "forms/pro/f.xml", "forms/acme/g.xml",
                              "qvconfig.ini", "qvconfig_abc.ini"})
            qv::testing::WriteTextFile(root / "inst" / f, "x");
        // Names Docs as the documents folder, so a result under Docs shows that this file was read
        // and $HOME expanded.
        qv::testing::WriteTextFile(root / "home/.config/user-dirs.dirs",
                                   "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    }

    static void TearDownTestSuite()
    {
        FlushMissingTexts();  // the translated folder name was missed; write it before the folder goes
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    void SetUp() override
    {
        // Set again before each test because WithoutPartnerBothStepsUsePro changes both.
        SetPartnerFolderName("acme");
        SetProFolderName("pro");
    }

    static std::string inst(const std::string& rel) { return (root / "inst").string() + "/" + rel; }
    static std::string home(const std::string& rel) { return (root / "home").string() + "/" + rel; }
};

TEST_F(PathsTest, IsFullPath)
{
    // Only a leading slash makes a full path here; drive and server names do not count.
    const std::pair<const char*, bool> cases[] = {
        {"/usr/share/x", true}, {"C:\\x", false}, {"\\\\server\\share", false}, {"C:", false},
        {"a:b.png", false}, {"images\\a.png", false}, {"a.png", false}, {"\\\\", false}, {"", false},
    };
    for (auto [name, want] : cases)
        EXPECT_EQ(IsFullPath(name), want) << name;
}

TEST_F(PathsTest, JoinPathAddsOneSeparator)
{
    EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
    EXPECT_EQ(JoinPath("/a/", "b"), "/a/b");
    EXPECT_EQ(JoinPath("/a\\", "b"), "/a\\/b"); // a backslash is part of a Linux name
}

// Drive and server names from old room and template files are looked up by their file
// name in the folder the getter serves, and logged; a Linux name with a colon is a
// relative name like any other.
TEST_F(PathsTest, WindowsNamesFromFilesAreLookedUpByFileName)
{
    std::vector<std::string> logged;
    // The collector refers to a local vector and must be in place before the table is built, since
    // the getters run, and log, while its entries are initialised.
    SetDebugOutput([&](const std::string& line) { logged.push_back(line); });
    struct Case {
        std::string got, want;
        bool logged;
    } cases[] = {
        {GetImagePath("C:\\Program Files\\Old\\b.png", "system"), inst("images/system/acme/b.png"), true},
        {GetImagePath("d:/pics/a.png", "system"), inst("images/system/a.png"), true},
        {GetImagePath("\\\\server\\share\\a.png", "system"), inst("images/system/a.png"), true},
        {GetImagePath("a:b.png", "system"), inst("images/system/a:b.png"), false},
        {GetTablePath("C:\\Tables\\round.qvt"), inst("tables/round.qvt"), true},
        {GetTablePath("x:round.qvt"), inst("tables/x:round.qvt"), false},
        {GetTemplatePath("\\\\srv\\tpl\\mail.html"), inst("templates/mail.html"), true},
        {GetFontFilePath("C:\\WINDOWS\\Fonts\\DejaVuSans.ttf"), "/usr/share/fonts/DejaVuSans.ttf", true},
    };
    SetDebugOutput(nullptr);
    // Walks the log lines in step with the table: list initialisers run from left to right, so the
    // n-th case marked as logged matches the n-th line. Six of the eight cases log.
    size_t line = 0;
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
    for (const auto& c : cases)
        if (c.logged) {
            ASSERT_LT(line, logged.size());
            // The line must hold the file name, the part after the last slash; for the first case
            // that is b.png.
            EXPECT_NE(logged[line++].find(c.want.substr(c.want.rfind('/') + 1)), std::string::npos);
        }
    // No lines are left over, so the names with a plain colon logged nothing.
    EXPECT_EQ(line, logged.size());
}

TEST_F(PathsTest, InstallFolderRules)
{
    // The search goes partner, pro, plain folder: b.png is found under acme, c.png under pro,
    // a.png in neither. A name found nowhere still gets the plain path, as missing.png shows, but
    // a plan template gets the pro folder even though budget.xml does not exist there. Leading ..
    // parts are dropped, so the result stays under the folder served.
    const std::pair<std::string, std::string> cases[] = {
        {GetImagePath("b.png", "system"), inst("images/system/acme/b.png")},
        {GetImagePath("c.png", "system"), inst("images/system/pro/c.png")},
        {GetImagePath("a.png", "system"), inst("images/system/a.png")},
        {GetImagePath("missing.png", "system"), inst("images/system/missing.png")},
        {GetImagePath("system\\b.png"), inst("images/system/acme/b.png")},
        {GetImagePath("a.png"), inst("images/a.png")},
        {GetImagePath("/elsewhere/x.png", "system"), "/elsewhere/x.png"},
        {GetImagePath("../../../etc/passwd", "clipart"), inst("images/clipart/etc/passwd")},
        {GetFormTemplatePath("g.xml"), inst("forms/acme/g.xml")},
        {GetFormTemplatePath("f.xml"), inst("forms/pro/f.xml")},
        {GetFormTemplatePath("h.xml"), inst("forms/h.xml")},
        {GetInstallConfigPath("qvconfig.ini", "abc"), inst("qvconfig_abc.ini")},
        {GetInstallConfigPath("qvconfig.ini", "xyz"), inst("qvconfig.ini")},
        {GetInstallConfigPath("qvconfig.ini"), inst("qvconfig.ini")},
        {GetTablePath("round.qvt"), inst("tables/round.qvt")},
        {GetTablePath("/t/round.qvt"), "/t/round.qvt"},
        {GetRoomPath("hall.qvr"), inst("rooms/hall.qvr")},
        {GetPlanTemplatePath("budget.xml"), inst("plans/pro/budget.xml")},
        {GetCardConfigPath("card.xml"), inst("cards/card.xml")},
        {GetTemplatePath("mail.html"), inst("templates/mail.html")},
        // The language's help where it has one, else the English help.
        {GetHelpPath("index.html"), inst("help/EN/index.html")},
        {GetInstallPath("objects.xml"), inst("objects.xml")},
        {GetFontFilePath("DejaVuSans.ttf"), "/usr/share/fonts/DejaVuSans.ttf"},
        {GetFontFilePath("/opt/f.ttf"), "/opt/f.ttf"},
    };
    for (const auto& [got, want] : cases)
        EXPECT_EQ(got, want);
}

TEST_F(PathsTest, WithoutPartnerBothStepsUsePro)
{
    // With the partner set to pro, g.xml, which exists only under acme, falls through to the plain
    // folder.
    SetPartnerFolderName("pro");
    EXPECT_EQ(GetImagePath("b.png", "system"), inst("images/system/pro/b.png"));
    EXPECT_EQ(GetFormTemplatePath("g.xml"), inst("forms/g.xml"));
    // Empty names switch both override steps off, so the plain path comes back although no such
    // file exists there.
    SetPartnerFolderName("");
    SetProFolderName("");
    EXPECT_EQ(GetImagePath("b.png", "system"), inst("images/system/b.png"));
    EXPECT_EQ(GetFormTemplatePath("f.xml"), inst("forms/f.xml"));
}

TEST_F(PathsTest, PerUserAndAllUsersFolders)
{
    const std::string cfg = home(".config/Quorvel/");
    const std::string data = home(".local/share/Quorvel/");
    // Building this table calls the getters, which is what creates the folders checked afterwards.
    const std::pair<std::string, std::string> cases[] = {
        {GetUserConfigPath("qvuser.ini"), cfg + "qvuser.ini"},
        {GetUserCardConfigPath("my.card"), cfg + "cards/my.card"},
        {GetUserLogPath("TICKETING_Gala.log"), data + "logs/TICKETING_Gala.log"},
        {GetUserImagePath("me.png"), data + "images/me.png"},
        {GetTempImagePath("t.png"), data + "temp/images/t.png"},
        {GetCommonConfigPath("shared.ini"), (root / "etc/xdg/Quorvel/shared.ini").string()},
        {GetUserConfigPath("../../escape.ini"), cfg + "escape.ini"},
    };
    for (const auto& [got, want] : cases)
        EXPECT_EQ(got, want);
    for (const char* created : {".config/Quorvel/cards", ".local/share/Quorvel/logs", ".local/share/Quorvel/images"})
        EXPECT_TRUE(fs::is_directory(home(created))) << created;
    EXPECT_FALSE(fs::exists(data + "temp/images"));  // the temporary-image folder is not made
}

TEST_F(PathsTest, UserDataFolderIsTheTranslatedFolderInDocuments)
{
    // An empty setting selects the default folder under Docs, and the call creates it.
    const std::string folder = GetUserDataFolder("");
    EXPECT_EQ(folder, home("Docs/Quorvel Data"));
    EXPECT_TRUE(fs::is_directory(folder));
    // A full path is taken as it is, while a relative or Windows one falls back to the default
    // folder.
    EXPECT_EQ(GetUserDataFolder("/srv/events"), "/srv/events");
    EXPECT_EQ(GetUserDataFolder("relative/events"), home("Docs/Quorvel Data"));
    EXPECT_EQ(GetUserDataFolder("C:\\Users\\me\\Events"), home("Docs/Quorvel Data"));
}

TEST_F(PathsTest, IsInImagesFolderLeavesThePartBelowTheFolder)
{
    // The name is passed by reference: on success the part up to and including clipart is cut off,
    // on failure it stays as it was.
    std::string name = inst("images/clipart/flowers/rose.png");
    EXPECT_TRUE(IsInImagesFolder(name, "clipart"));
    EXPECT_EQ(name, "flowers/rose.png");

    std::string outside = "/home/someone/rose.png";
    EXPECT_FALSE(IsInImagesFolder(outside, "clipart"));
    EXPECT_EQ(outside, "/home/someone/rose.png");

    std::string relative = "rose.png";  // resolves into the folder itself
    EXPECT_TRUE(IsInImagesFolder(relative, "clipart"));
    EXPECT_EQ(relative, "rose.png");
}

TEST_F(PathsTest, ObjectAndTableImagePathsIgnoreCase)
{
    // Case is ignored but the path must be full: the relative images/objects/chair.png is refused.
    EXPECT_TRUE(IsObjectImagePath(inst("images/objects/chair.png")));
    EXPECT_TRUE(IsObjectImagePath(inst("IMAGES/Objects/chair.png")));
    EXPECT_FALSE(IsObjectImagePath("images/objects/chair.png"));
    EXPECT_TRUE(IsTableImagePath(inst("images/tables/round.png")));
    EXPECT_FALSE(IsTableImagePath(inst("images/objects/round.png")));
}

}  // namespace
