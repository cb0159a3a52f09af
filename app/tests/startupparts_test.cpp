// What start-up builds beside the window: role picture lists, state pictures, the table
// library, pop-up menus, settings taken over from the configuration, picture dialogs
// and the system configuration command.

#include "app/roleimages.h"
#include "appfixture.h"
#include "core/inifiles.h"
#include "core/widgets/msgdlg.h"
#include "core/paths.h"
#include "drawing/graphics.h"
#include "event/roledata.h"
#include "model/scoretables.h"
#include "model/tables.h"
#include "model/tablelibrary.h"
#include "ui/controls/menus.h"
#include "ui/imagelist.h"

#include <QAction>
#include <QDesktopServices>
#include <QTextBrowser>
#include <QImage>
#include <QMenu>

#include <filesystem>

namespace fs = std::filesystem;

namespace qv::testing {

namespace {

std::string SavePicture(const fs::path& file, int w, int h, QColor colour)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(colour);
    EXPECT_TRUE(img.save(QString::fromStdString(file.string())));
    return file.string();
}

} // namespace

using StartupPartsTest = TAppTest;

TEST_F(StartupPartsTest, RolePicturesFillMissingSizesAndShareOneIndex)
{
    TShellRoleImages lists;
    const std::string red = SavePicture(Home / "red.png", 40, 40, Qt::red);
    const std::string green = SavePicture(Home / "green.png", 20, 20, Qt::green);
    const std::string blue = SavePicture(Home / "blue.png", 10, 10, Qt::blue);
    struct Case {
        const char* name;
        std::string large, medium, small;
        QColor expectLarge, expectMedium, expectSmall;
    } cases[] = {
        {"all", red, green, blue, Qt::red, Qt::green, Qt::blue},
        {"large only", red, "", "", Qt::red, Qt::red, Qt::red},
        {"medium only", "", green, "", Qt::green, Qt::green, Qt::green},
        {"small only", "", "", blue, Qt::blue, Qt::blue, Qt::blue},
        {"medium and small", "", green, blue, Qt::green, Qt::green, Qt::blue},
    };
    int32_t expected = 0;
    for (const Case& c : cases) {
        const int32_t index = lists.AddRoleImageFiles(c.name, c.large, c.medium, c.small);
        EXPECT_EQ(index, expected++) << c.name;
        auto centre = [&](TNamedImageList& l) {
            const QImage img = l.GetImage(index);
            return img.pixelColor(img.width() / 2, img.height() / 2);
        };
        EXPECT_EQ(centre(lists.LargeRoleImages()), c.expectLarge) << c.name;
        EXPECT_EQ(centre(lists.TinyRoleImages()), c.expectLarge) << c.name;
        EXPECT_EQ(centre(lists.RoleImages()), c.expectMedium) << c.name;
        EXPECT_EQ(centre(lists.GPRoleImages()), c.expectMedium) << c.name;
        EXPECT_EQ(centre(lists.SmallRoleImages()), c.expectSmall) << c.name;
    }
    EXPECT_EQ(lists.LargeRoleImages().GetImage(0).width(), 32);
    EXPECT_EQ(lists.SmallRoleImages().GetImage(0).width(), 16);

    // A name already there answers its index; missing or unreadable pictures add nothing.
    EXPECT_EQ(lists.AddRoleImageFiles("all", "", "", blue), 0);
    EXPECT_EQ(lists.AddRoleImageFiles("none", "", "", ""), -1);
    WriteAll(Path("broken.png"), "not a picture");
    EXPECT_EQ(lists.AddPictureImage("broken", Path("broken.png")), -1);
    EXPECT_EQ(lists.AddPictureImage("user", green), 5);
    EXPECT_EQ(lists.AddShapeImage("circle", "$0000FF", 1), 6);
    const QImage shape = lists.RoleImages().GetImage(6);
    EXPECT_EQ(shape.pixelColor(12, 12), QColor(Qt::red)) << "colour numbers hold red in the low byte";
    EXPECT_EQ(qAlpha(shape.pixel(0, 0)), 0) << "a circle leaves the corners clear";
    for (TNamedImageList* l : {&lists.RoleImages(), &lists.SmallRoleImages(), &lists.LargeRoleImages(),
                               &lists.TinyRoleImages(), &lists.GPRoleImages()})
        EXPECT_EQ(l->Count(), 7);
}

TEST_F(StartupPartsTest, MainWindowHostsTheRoleConfiguration)
{
    ASSERT_EQ(GetRoleHost(), &Form->RoleImageLists());
    EXPECT_EQ(Form->SmallRoleImages(), &Form->RoleImageLists().SmallRoleImages());
    auto* config = dynamic_cast<TRoleConfig*>(Form->GetRoleConfig());
    ASSERT_NE(config, nullptr);
    // The shipped roles come back with their pictures, user roles and images go.
    Form->ResetRoleConfig();
    const int32_t shipped = config->RoleList().count();
    ASSERT_GT(shipped, 0);
    EXPECT_GT(Form->RoleImageLists().RoleImages().Count(), 0) << "shipped role pictures reach the lists";
    ASSERT_NE(config->AddNewRole(nullptr), nullptr);
    Form->ResetRoleConfig();
    EXPECT_EQ(config->RoleList().count(), shipped);
    EXPECT_EQ(Form->GetRoleConfig(), config) << "one role configuration for the program's life";
    Form.reset();
    EXPECT_EQ(GetRoleHost(), nullptr);
}

TEST_F(StartupPartsTest, StatePicturesInTheirFixedOrder)
{
    // 33 pictures; a missing one is skipped and moves the later ones up.
    EXPECT_EQ(Form->StateImages().Count(), 33);
    struct Case {
        const char* name;
        int32_t index;
    } cases[] = {{"personB.png", 0}, {"guest_stat_0.png", 1}, {"guest_stat_15.png", 16}, {"tick_stat_0.png", 17},
                 {"tick_stat_8.png", 25}, {"mail_stat_1.png", 26}, {"mail_stat_5.png", 30},
                 {"letter_stat_3.png", 31}, {"tick_stat_9.png", 32}};
    for (const Case& c : cases)
        EXPECT_EQ(Form->StateImages().GetIndexByName(c.name), c.index) << c.name;
    EXPECT_EQ(Form->StatusBarImages().Count(), 9);
    EXPECT_EQ(Form->DBDragImages().GetIndexByName("dbdrag1.png"), 1);
    ASSERT_NE(Form->RelMatrixImages(), nullptr);
    EXPECT_TRUE(Form->RelMatrixImages()->Loaded());
    EXPECT_TRUE(Form->DBExplorerImages()->Loaded());
    EXPECT_TRUE(GlobalImageMap.HasImage(GetImagePath("missing_image.png", "system")));
    EXPECT_TRUE(GlobalImageMap.HasImage(GetImagePath("printarea.png", "system")));

    fs::remove(Home / "shipped/images/system/guest_stat_3.png");
    MakeForm();
    EXPECT_EQ(Form->StateImages().Count(), 32);
    EXPECT_EQ(Form->StateImages().GetIndexByName("guest_stat_4.png"), 4);
}

TEST_F(StartupPartsTest, TableLibraryReadAtStartAndUserObjectsKeptAtClose)
{
    ASSERT_NE(Form->TableLibrary(), nullptr);
    const int32_t shipped = Form->TableLibrary()->Count();
    EXPECT_GT(shipped, 0) << "objects.xml of the configuration folder";
    const std::string user = GetUserConfigPath("user_objects.xml");
    ASSERT_GT(shipped, 0);
    ASSERT_NE(Form->TableLibrary()->AddObject(std::make_unique<TQV_Table>(TQVRect::Create(0, 0, 120, 80)), "My table",
                                              "mine", "TABLES", true),
              nullptr);
    Form->TableLibrary()->SetUserObjectsModified();
    ASSERT_TRUE(Form->FormCloseQuery());
    ASSERT_TRUE(fs::exists(user));
    MakeForm();
    EXPECT_EQ(Form->TableLibrary()->Count(), shipped + 1) << "the user's object read back";

    // A user file that does not read is logged, never written over, and the shipped
    // objects still come.
    WriteAll(user, "<objects><broken");
    MakeForm();
    EXPECT_EQ(Form->TableLibrary()->Count(), shipped);
    ASSERT_TRUE(Form->FormCloseQuery());
    EXPECT_EQ(ReadAll(user), "<objects><broken");
}

TEST_F(StartupPartsTest, PopupMenusFromTheirDefinitions)
{
    std::string menus = ReadAll(Path("shipped/menus.xml"));
    const std::string empty = "<ContextMenu id=\"ROOMTAB_CONTEXTMENU\"/>";
    const size_t at = menus.find(empty);
    ASSERT_NE(at, std::string::npos);
    menus.replace(at, empty.size(),
                  "<ContextMenu id=\"ROOMTAB_CONTEXTMENU\"><Item action=\"SAVEEVENT\"/><Item type=\"Separator\"/>"
                  "<Item action=\"NEWEVENT\"/></ContextMenu>");
    WriteAll(Path("shipped/menus.xml"), menus);
    MakeForm();
    ASSERT_NE(Form->RoomTabPopupMenu(), nullptr);
    QList<QAction*> items = Form->RoomTabPopupMenu()->actions();
    ASSERT_EQ(items.size(), 3);
    auto boundTo = [](QAction* item) {
        auto* menuItem = dynamic_cast<QVMenuItem*>(item);
        return menuItem ? menuItem->Action() : nullptr;
    };
    EXPECT_EQ(boundTo(items[0]), Form->FindAction("SAVEEVENT"));
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(boundTo(items[2]), Form->FindAction("NEWEVENT"));
    ASSERT_NE(Form->PageControlPopupMenu(), nullptr);
    EXPECT_TRUE(Form->PageControlPopupMenu()->actions().isEmpty());
}

TEST_F(StartupPartsTest, RoomSettingsAndScoreLimitsTakenOverOnLoad)
{
    const float oldMin = DistanceScoreTables().Min[7];
    Form->ProgramConfiguration().WriteString("Room Settings", "MaxGuestLabelWidth", "140");
    Form->ProgramConfiguration().WriteString("Room Settings", "GuestLabelFontSize", "14.5");
    Form->SystemData().SetField("DELTA_MIN_POS_1", "33");
    Form->LoadSystemSettings();
    EXPECT_EQ(MaxNameLabelWidth, 140);
    EXPECT_DOUBLE_EQ(NameLabelFontSize, 14.5);
    EXPECT_FLOAT_EQ(DistanceScoreTables().Min[7], 33.0f);

    Form->ProgramConfiguration().DeleteKey("Room Settings", "MaxGuestLabelWidth");
    Form->ProgramConfiguration().DeleteKey("Room Settings", "GuestLabelFontSize");
    Form->SystemData().SetField("DELTA_MIN_POS_1", std::to_string(oldMin));
    Form->LoadSystemSettings();
    EXPECT_EQ(MaxNameLabelWidth, 90) << "the default without the key";
    EXPECT_DOUBLE_EQ(NameLabelFontSize, 11.0);
    EXPECT_FLOAT_EQ(DistanceScoreTables().Min[7], oldMin);
}

TEST_F(StartupPartsTest, PictureDialogs)
{
    std::string file = "old";
    Dialogs->Files = {"/pics/a.png"};
    EXPECT_TRUE(Form->SelectImagePath(file, "/pics"));
    EXPECT_EQ(file, "/pics/a.png");
    EXPECT_EQ(Dialogs->LastFolder, "/pics");
    EXPECT_FALSE(Form->SelectImagePath(file, ""));
    EXPECT_EQ(file, "") << "the dialog's name also when cancelled";

    std::vector<std::string> list = {"kept.png"};
    Dialogs->Files = {"/pics/b.png", "/pics/c.png"};
    EXPECT_TRUE(Form->SelectImagePathMulti("/pics", list));
    EXPECT_EQ(list, (std::vector<std::string>{"kept.png", "/pics/b.png", "/pics/c.png"}));
    EXPECT_FALSE(Form->SelectImagePathMulti("/pics", list));
    EXPECT_EQ(list.size(), 3u) << "a cancelled dialog adds nothing";
}

TEST_F(StartupPartsTest, SystemConfigurationReactsToWhatTheDialogChanged)
{
    QAction* command = Form->FindAction("SYSCONFIG");
    ASSERT_NE(command, nullptr);
    Form->UpdateActions();
    EXPECT_FALSE(command->isEnabled()) << "no configuration dialog in this program yet";

    Form->SystemData().SetField("SYS_SEATDISTANCE", "150cm");
    Form->SystemData().SetField("SYS_SEATWIDTH", "60cm");
    Form->LoadSystemSettings();
    // Edited outside the dialog: nothing recomputed.
    Form->SystemData().SetField("SYS_SEATWIDTH", "75cm");
    EXPECT_FLOAT_EQ(Form->GetSeatScaleFactor(), 1.0f);
    SystemConfigurationDialog() = [](TQVMainForm& f) { f.SystemData().SetField("SYS_SEATWIDTH", "75"); };
    Form->UpdateActions();
    EXPECT_TRUE(command->isEnabled());
    command->trigger();
    SystemConfigurationDialog() = nullptr;
    EXPECT_EQ(Form->SystemData().GetField("SYS_SEATWIDTH"), "100cm") << "a width without unit reads as 100";
    EXPECT_FLOAT_EQ(Form->GetSeatScaleFactor(), 0.6f);
    EXPECT_FLOAT_EQ(Form->GetSeatDistance(), 90.0f);
}

TEST_F(StartupPartsTest, ColoursFromTheSkinSetting)
{
    Form->UserSettings().WriteString("Skin Settings", "DefaultBackgroundColor", "$00FF00");
    Form->UserSettings().UpdateFile();
    MakeForm();
    EXPECT_EQ(Form->ColorMapColor(), QColor(0, 255, 0));
    EXPECT_EQ(Form->palette().color(QPalette::Window), QColor(0, 255, 0));
    int followed = 0;
    ColorFollowers().push_back([&] { ++followed; });
    Form->ApplyColors();
    ColorFollowers().clear();
    EXPECT_EQ(followed, 1);
}

} // namespace qv::testing

namespace qv::testing {

namespace {

class TFakeOnlineModule : public IQVOnlineModule {
public:
    explicit TFakeOnlineModule(bool reachable) : FReachable(reachable) {}
    bool GoOnline(const std::string& url) override
    {
        Urls().push_back(url);
        FOnline = FReachable;
        return FOnline;
    }
    bool IsOnline() const override { return FOnline; }
    std::unique_ptr<TCustomIniFile> SettingsStore(TCustomIniFile& fallback, const std::string& context) override
    {
        Contexts().push_back(context);
        // The server's store: a file of its own, reading the local one's keys as fallback.
        return std::make_unique<TUTF8ConfigFile>(StoreFile(), std::make_unique<TUTF8IniFile>(fallback.FileName()));
    }
    std::string UserGroup() const override { return "planners"; }
    static std::vector<std::string>& Urls()
    {
        static std::vector<std::string> v;
        return v;
    }
    static std::vector<std::string>& Contexts()
    {
        static std::vector<std::string> v;
        return v;
    }
    static std::string& StoreFile()
    {
        static std::string f;
        return f;
    }

private:
    bool FReachable;
    bool FOnline = false;
};

} // namespace

TEST_F(StartupPartsTest, OnlineModuleAtStartUp)
{
    struct Case {
        const char* url;
        bool reachable;
        bool madeModule, online;
    } cases[] = {{"", true, false, false}, {"https://service.example/api", false, true, false},
                 {"https://service.example/api", true, true, true}};
    for (const Case& c : cases) {
        TFakeOnlineModule::Urls().clear();
        TFakeOnlineModule::StoreFile() = Path("serverstore.ini");
        WriteAll(TFakeOnlineModule::StoreFile(), "[Settings]\nSYS_AUTOLOADEVENT=1\n");
        std::string config = ReadAll(Path("shipped/qvconfig.ini"));
        const size_t at = config.find("DB_SERVICE_URL=");
        ASSERT_NE(at, std::string::npos);
        config.replace(at, config.find('\n', at) - at, std::string("DB_SERVICE_URL=") + c.url);
        WriteAll(Path("shipped/qvconfig.ini"), config);
        OnlineModuleMaker() = [&] { return std::make_unique<TFakeOnlineModule>(c.reachable); };
        MakeForm();
        OnlineModuleMaker() = nullptr;
        EXPECT_EQ(Form->OnlineModule() != nullptr, c.madeModule) << c.url;
        EXPECT_EQ(Form->IsOnline(), c.online) << c.url;
        EXPECT_EQ(TFakeOnlineModule::Urls().size(), c.madeModule ? 1u : 0u) << c.url;
        // Online, the settings come from the server's store.
        EXPECT_EQ(Form->UserSettings().ReadString("Settings", "SYS_AUTOLOADEVENT", "0"), c.online ? "1" : "0")
            << c.url;
        // Online, closing a modified event asks nothing.
        Form->SetEModified(true);
        Dialogs->Answers = {mrNo};
        EXPECT_TRUE(Form->FormCloseQuery()) << c.url;
        EXPECT_EQ(Dialogs->Asked.empty(), c.online) << c.url;
        Form->SetEModified(false);
    }
    EXPECT_EQ(TFakeOnlineModule::Contexts().back(), "planners");
}

} // namespace qv::testing

namespace qv::testing {

TEST_F(StartupPartsTest, BannerHotSpotOpensThePartnersLink)
{
    Form->ProgramConfiguration().WriteString("Product Customization", "BannerHotspot", " 10, 5 ,100");
    Form->ProgramConfiguration().WriteString("Product Customization", "PartnerLink", "https://partner.example/");
    Form->ProgramConfiguration().UpdateFile();
    MakeForm();
    // The browser stands in for the desktop's handler of web links: its source is the
    // link opened last.
    auto catcher = std::make_unique<QTextBrowser>();
    QDesktopServices::setUrlHandler("https", catcher.get(), "setSource");
    // Left 10, top 5, width 100, height missing: 0, so nothing is inside.
    Form->Image1MouseMove(QPoint(20, 5));
    EXPECT_EQ(Form->cursor().shape(), Qt::ArrowCursor);
    Form->Image1Click(QPoint(20, 5));
    EXPECT_TRUE(catcher->source().isEmpty());

    Form->ProgramConfiguration().WriteString("Product Customization", "BannerHotspot", "10,5,100,40");
    Form->ProgramConfiguration().UpdateFile();
    MakeForm();
    struct Case {
        QPoint at;
        bool inside;
    } cases[] = {{{10, 5}, true}, {{109, 44}, true}, {{110, 20}, false}, {{50, 4}, false}};
    for (const Case& c : cases) {
        catcher = std::make_unique<QTextBrowser>();
        QDesktopServices::setUrlHandler("https", catcher.get(), "setSource");
        Form->Image1MouseMove(c.at);
        EXPECT_EQ(Form->cursor().shape(), c.inside ? Qt::PointingHandCursor : Qt::ArrowCursor) << c.at.x();
        Form->Image1Click(c.at);
        EXPECT_EQ(catcher->source().toString().toStdString(), c.inside ? "https://partner.example/" : "") << c.at.x();
    }
    QDesktopServices::unsetUrlHandler("https");
}

} // namespace qv::testing
