// What start-up builds beside the window: role picture lists, state pictures, the table
// library, pop-up menus, settings taken over from the configuration, picture dialogs
// and the system configuration command.

#include "quietonlinemodule.h"
#include "app/roleimages.h"
#include "app/roomrender.h"
#include "app/shellimport.h"
#include "app/shellseams.h"
#include "appfixture.h"
#include "core/fonts.h"
#include "core/inifiles.h"
#include "core/widgets/msgdlg.h"
#include "core/paths.h"
#include "core/texts.h"
#include "drawing/graphics.h"
#include "event/eventdata.h"
#include "event/roledata.h"
#include "event/rooms.h"
#include "model/objgroups.h"
#include "roomview/labelfields.h"
#include "roomview/tblibrary.h"
#include "ui/controls/dockform.h"
#include "model/scoretables.h"
#include "model/tables.h"
#include "model/tablelibrary.h"
#include "ui/controls/menus.h"
#include "ui/imagelist.h"

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QMimeData>
#include <QDesktopServices>
#include <QTextBrowser>
#include <QImage>
#include <QMenu>

#include <filesystem>

#include <zlib.h>

namespace fs = std::filesystem;

namespace qv::testing {

namespace {

// Writes a picture of one plain colour, in the format that the file's extension names, and returns
// its path. A failure is reported with EXPECT because ASSERT cannot be used in a function that
// returns a value.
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
    // A set of lists of its own, apart from the window's, so that the indexes start at 0.
    TShellRoleImages lists;
    const std::string red = SavePicture(Home / "red.png", 40, 40, Qt::red);
    const std::string green = SavePicture(Home / "green.png", 20, 20, Qt::green);
    const std::string blue = SavePicture(Home / "blue.png", 10, 10, Qt::blue);
    // Each file has its own colour, so a pixel tells which one was used. A size without a file
    // borrows from another: with only the medium and small files, the large picture is the green
    // medium one, not the blue small one.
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
    // All five lists grow together, so the one returned index is good for each of them. The rows
    // must give 0 to 4 in order.
    int32_t expected = 0;
    for (const Case& c : cases) {
        const int32_t index = lists.AddRoleImageFiles(c.name, c.large, c.medium, c.small);
        EXPECT_EQ(index, expected++) << c.name;
        // Reads the middle pixel, worked out from the picture's own size, because the lists hold
        // different sizes.
        auto centre = [&](TNamedImageList& l) {
            const QImage img = l.GetImage(index);
            return img.pixelColor(img.width() / 2, img.height() / 2);
        };
        EXPECT_EQ(centre(lists.LargeRoleImages()), c.expectLarge) << c.name;
        // The tiny list takes its picture from the large file and not from the small one; the GP
        // list follows the medium file.
        EXPECT_EQ(centre(lists.TinyRoleImages()), c.expectLarge) << c.name;
        EXPECT_EQ(centre(lists.RoleImages()), c.expectMedium) << c.name;
        EXPECT_EQ(centre(lists.GPRoleImages()), c.expectMedium) << c.name;
        EXPECT_EQ(centre(lists.SmallRoleImages()), c.expectSmall) << c.name;
    }
    // The file is 40 by 40 pixels, so both lists have scaled it down, to 32 and to 16.
    EXPECT_EQ(lists.LargeRoleImages().GetImage(0).width(), 32);
    EXPECT_EQ(lists.SmallRoleImages().GetImage(0).width(), 16);

    // A name already there answers its index; missing or unreadable pictures add nothing.
    EXPECT_EQ(lists.AddRoleImageFiles("all", "", "", blue), 0);
    EXPECT_EQ(lists.AddRoleImageFiles("none", "", "", ""), -1);
    WriteAll(Path("broken.png"), "not a picture");
    EXPECT_EQ(lists.AddPictureImage("broken", Path("broken.png")), -1);
    // A compressed drawing is inflated to a bound, whatever its name: past it, no picture.
    for (const char* name : {"face.svgz", "face.png"}) {
        // The drawing is valid and ends in a circle, but carries 65 * 1048576 = 68157440 blanks
        // that compress to very little. Refusing it must therefore come from the inflated size,
        // not from a fault in the drawing. The second name shows that the content is recognised as
        // compressed without the svgz extension.
        gzFile f = gzopen(Path(name).c_str(), "wb9");
        ASSERT_NE(f, nullptr);
        const std::string svg = std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)") +
                                std::string(size_t(65) << 20, ' ') + R"(<circle cx="5" cy="5" r="4"/></svg>)";
        gzwrite(f, svg.data(), unsigned(svg.size()));
        gzclose(f);
    }
    EXPECT_EQ(lists.AddPictureImage("compressed", Path("face.svgz")), -1);
    EXPECT_EQ(lists.AddRoleImageFiles("compressed", Path("face.png"), "", ""), -1);
    // The rows above used 0 to 4. The failed additions took no index, so the next picture gets 5.
    EXPECT_EQ(lists.AddPictureImage("user", green), 5);
    // The digits after the dollar sign stand for blue, green and red in that order, so FF at the
    // end is full red.
    EXPECT_EQ(lists.AddShapeImage("circle", "$0000FF", 1), 6);
    const QImage shape = lists.RoleImages().GetImage(6);
    EXPECT_EQ(shape.pixelColor(12, 12), QColor(Qt::red)) << "colour numbers hold red in the low byte";
    EXPECT_EQ(qAlpha(shape.pixel(0, 0)), 0) << "a circle leaves the corners clear";
    // Five files, one picture and one shape make 7. If a failed addition had left an entry in just
    // one list, the shared index would no longer fit.
    for (TNamedImageList* l : {&lists.RoleImages(), &lists.SmallRoleImages(), &lists.LargeRoleImages(),
                               &lists.TinyRoleImages(), &lists.GPRoleImages()})
        EXPECT_EQ(l->Count(), 7);
}

TEST_F(StartupPartsTest, MainWindowHostsTheRoleConfiguration)
{
    // The window's own lists are what the role code sees as its host, so a picture added there
    // shows up in the window as well.
    ASSERT_EQ(GetRoleHost(), &Form->RoleImageLists());
    EXPECT_EQ(Form->SmallRoleImages(), &Form->RoleImageLists().SmallRoleImages());
    auto* config = dynamic_cast<TRoleConfig*>(Form->GetRoleConfig());
    ASSERT_NE(config, nullptr);
    // The shipped roles come back with their pictures, user roles and images go.
    Form->ResetRoleConfig();
    // Counted after a reset, so that the number holds the shipped roles alone and can be compared
    // after the next reset.
    const int32_t shipped = config->RoleList().count();
    ASSERT_GT(shipped, 0);
    EXPECT_GT(Form->RoleImageLists().RoleImages().Count(), 0) << "shipped role pictures reach the lists";
    // The added role is what the second reset has to remove; the count must then be back at the
    // shipped number.
    ASSERT_NE(config->AddNewRole(nullptr), nullptr);
    Form->ResetRoleConfig();
    EXPECT_EQ(config->RoleList().count(), shipped);
    // The reset refills the object and does not replace it, so a pointer taken earlier stays good.
    EXPECT_EQ(Form->GetRoleConfig(), config) << "one role configuration for the program's life";
    Form.reset();
    EXPECT_EQ(GetRoleHost(), nullptr);
}

TEST_F(StartupPartsTest, StatePicturesInTheirFixedOrder)
{
    // 33 pictures; a missing one is skipped and moves the later ones up.
    EXPECT_EQ(Form->StateImages().Count(), 33);
    // The order is one person, 16 guest states (1 to 16), tick states 0 to 8 (17 to 25), five mail
    // states (26 to 30), the letter state (31) and tick state 9 (32), together 33. Tick state 9
    // does not follow tick state 8, so its index cannot be worked out from its number.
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

    // guest_stat_3.png had index 4. Without it guest_stat_4.png moves from 5 to 4, so the fixed
    // indexes hold only for a complete set of files.
    fs::remove(Home / "shipped/images/system/guest_stat_3.png");
    MakeForm();
    EXPECT_EQ(Form->StateImages().Count(), 32);
    EXPECT_EQ(Form->StateImages().GetIndexByName("guest_stat_4.png"), 4);
}

TEST_F(StartupPartsTest, TableLibraryReadAtStartAndUserObjectsKeptAtClose)
{
    ASSERT_NE(Form->TableLibrary(), nullptr);
    // Taken as the base before anything is added; the counts after each restart are compared with
    // it.
    const int32_t shipped = Form->TableLibrary()->Count();
    EXPECT_GT(shipped, 0) << "objects.xml of the configuration folder";
    const std::string user = GetUserConfigPath("user_objects.xml");
    ASSERT_GT(shipped, 0);
    ASSERT_NE(Form->TableLibrary()->AddObject(std::make_unique<TQV_Table>(TQVRect::Create(0, 0, 120, 80)), "My table",
                                              "mine", "TABLES", true),
              nullptr);
    // The library is marked as changed, and the file exists as soon as the close query has
    // returned. The writing belongs to FormCloseQuery, so no FormClose is needed here.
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
    // This close goes through the same path, but the library was not changed. The damaged file
    // must stay as it is to the last byte, so that the user's objects are not replaced by an empty
    // list.
    ASSERT_TRUE(Form->FormCloseQuery());
    EXPECT_EQ(ReadAll(user), "<objects><broken");
}

TEST_F(StartupPartsTest, PopupMenusFromTheirDefinitions)
{
    std::string menus = ReadAll(Path("shipped/menus.xml"));
    // The shipped room-tab menu names actions of later windows: here two of the shell's.
    const size_t at = menus.find("<ContextMenu id=\"ROOMTAB_CONTEXTMENU\">");
    ASSERT_NE(at, std::string::npos);
    const std::string end = "</ContextMenu>";
    // The end tag is searched from the menu's own start, which finds its own end and not that of
    // an earlier menu. The length includes both tags, so the whole element is exchanged.
    menus.replace(at, menus.find(end, at) + end.size() - at,
                  "<ContextMenu id=\"ROOMTAB_CONTEXTMENU\"><Item action=\"SAVEEVENT\"/><Item type=\"Separator\"/>"
                  "<Item action=\"NEWEVENT\"/></ContextMenu>");
    WriteAll(Path("shipped/menus.xml"), menus);
    MakeForm();
    ASSERT_NE(Form->RoomTabPopupMenu(), nullptr);
    QList<QAction*> items = Form->RoomTabPopupMenu()->actions();
    ASSERT_EQ(items.size(), 3);
    // A menu entry is an object of its own that refers to the form's action, so the action behind
    // it is what gets compared. An entry of another class gives null.
    auto boundTo = [](QAction* item) {
        auto* menuItem = dynamic_cast<QVMenuItem*>(item);
        return menuItem ? menuItem->Action() : nullptr;
    };
    // The entries keep the order of the XML, with the separator counted as an entry, which makes
    // three.
    EXPECT_EQ(boundTo(items[0]), Form->FindAction("SAVEEVENT"));
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(boundTo(items[2]), Form->FindAction("NEWEVENT"));
    // The shipped page menu: its entries bound to whatever actions of those names exist.
    ASSERT_NE(Form->PageControlPopupMenu(), nullptr);
    items = Form->PageControlPopupMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    // If the shell has no action of that name, both sides are null and the check still holds.
    EXPECT_EQ(boundTo(items[0]), Form->FindAction("ADDROOMVIEW"));
    EXPECT_EQ(boundTo(items[1]), Form->FindAction("ADDREPORTVIEW"));
    ASSERT_NE(Form->ReportTabPopupMenu(), nullptr);
    EXPECT_EQ(Form->ReportTabPopupMenu()->actions().size(), 9);
}

TEST_F(StartupPartsTest, RoomSettingsAndScoreLimitsTakenOverOnLoad)
{
    // The score tables and the label settings are shared by the whole program, so the old value is
    // kept and put back at the end for the tests that follow.
    const float oldMin = DistanceScoreTables().Min[7];
    Form->ProgramConfiguration().WriteString("Room Settings", "MaxGuestLabelWidth", "140");
    Form->ProgramConfiguration().WriteString("Room Settings", "GuestLabelFontSize", "14.5");
    // DELTA_MIN_POS_1 is the field behind Min[7]. It takes effect when the settings are loaded,
    // not when it is set.
    Form->SystemData().SetField("DELTA_MIN_POS_1", "33");
    Form->LoadSystemSettings();
    EXPECT_EQ(MaxNameLabelWidth, 140);
    EXPECT_DOUBLE_EQ(NameLabelFontSize, 14.5);
    EXPECT_FLOAT_EQ(DistanceScoreTables().Min[7], 33.0f);

    // Removing the keys and loading again must bring the defaults back, 90 and 11.0. A load that
    // skipped keys without a value would leave 140 and 14.5 in place.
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
    // The test dialog hands out these files once. The next call finds none left and acts as if the
    // user had cancelled.
    Dialogs->Files = {"/pics/a.png"};
    EXPECT_TRUE(Form->SelectImagePath(file, "/pics"));
    EXPECT_EQ(file, "/pics/a.png");
    EXPECT_EQ(Dialogs->LastFolder, "/pics");
    // A cancelled dialog still overwrites the caller's text, here with an empty one, so a caller
    // has to look at the result before using the name.
    EXPECT_FALSE(Form->SelectImagePath(file, ""));
    EXPECT_EQ(file, "") << "the dialog's name also when cancelled";

    // Unlike the single choice, this one adds to what the list already holds, in the order the
    // dialog gives.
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
    EXPECT_TRUE(command->isEnabled()) << "the settings dialog";

    // The starting point is a width of 60cm, which gives a scale of 1.0 and leaves the distance at
    // 150.
    Form->SystemData().SetField("SYS_SEATDISTANCE", "150cm");
    Form->SystemData().SetField("SYS_SEATWIDTH", "60cm");
    Form->LoadSystemSettings();
    // Edited outside the dialog: nothing recomputed.
    Form->SystemData().SetField("SYS_SEATWIDTH", "75cm");
    // 75cm would give 60 / 75 = 0.8. The old 1.0 shows that setting the field does not recompute
    // by itself.
    EXPECT_FLOAT_EQ(Form->GetSeatScaleFactor(), 1.0f);
    SystemConfigurationDialog() = [](TQVMainForm& f) { f.SystemData().SetField("SYS_SEATWIDTH", "75"); };
    Form->UpdateActions();
    EXPECT_TRUE(command->isEnabled());
    command->trigger();
    // The slot belongs to the whole program and would otherwise still hold this function in later
    // tests.
    SystemConfigurationDialog() = nullptr;
    EXPECT_EQ(Form->SystemData().GetField("SYS_SEATWIDTH"), "100cm") << "a width without unit reads as 100";
    EXPECT_FLOAT_EQ(Form->GetSeatScaleFactor(), 0.6f);
    EXPECT_FLOAT_EQ(Form->GetSeatDistance(), 90.0f);
}

TEST_F(StartupPartsTest, ColoursFromTheSkinSetting)
{
    Form->UserSettings().WriteString("Skin Settings", "DefaultBackgroundColor", "$00FF00");
    // The new window reads the settings from disk, so a value that is still in memory would not
    // reach it.
    Form->UserSettings().UpdateFile();
    MakeForm();
    EXPECT_EQ(Form->ColorMapColor(), QColor(0, 255, 0));
    EXPECT_EQ(Form->palette().color(QPalette::Window), QColor(0, 255, 0));
    int followed = 0;
    // The function refers to a local variable, so the list has to be emptied before the test ends.
    // One call of ApplyColors must run it once.
    ColorFollowers().push_back([&] { ++followed; });
    Form->ApplyColors();
    ColorFollowers().clear();
    EXPECT_EQ(followed, 1);
}

} // namespace qv::testing

namespace qv::testing {

namespace {

// Connects or fails as its constructor was told and records what it was asked. The records are
// static because the window owns the module, and the test reads them from outside and after the
// window has been replaced.
class TFakeOnlineModule : public TQuietOnlineModule {
public:
    explicit TFakeOnlineModule(bool reachable) : FReachable(reachable) {}
    bool GoOnline(const std::string& url) override
    {
        // The address is noted before the result is known, so a failed attempt counts as well.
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
    // The window passes this group on as the context when it asks for the store, which the last
    // check of the test below confirms.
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
    // Without an address no module is made, even though one could be reached. With an address the
    // module is made and kept also when it stays offline.
    struct Case {
        const char* url;
        bool reachable;
        bool madeModule, online;
    } cases[] = {{"", true, false, false}, {"https://service.example/api", false, true, false},
                 {"https://service.example/api", true, true, true}};
    for (const Case& c : cases) {
        // The list is static and would otherwise still hold the addresses of earlier rows, while
        // the check below expects one at most.
        TFakeOnlineModule::Urls().clear();
        TFakeOnlineModule::StoreFile() = Path("serverstore.ini");
        // The value 1 is put in the server's file alone, so reading it shows that the server's
        // store is in use. Offline the default 0 comes back.
        WriteAll(TFakeOnlineModule::StoreFile(), "[Settings]\nSYS_AUTOLOADEVENT=1\n");
        std::string config = ReadAll(Path("shipped/qvconfig.ini"));
        const size_t at = config.find("DB_SERVICE_URL=");
        ASSERT_NE(at, std::string::npos);
        // Each row patches the file that the row before it left behind. Replacing up to the line
        // end removes the earlier address.
        config.replace(at, config.find('\n', at) - at, std::string("DB_SERVICE_URL=") + c.url);
        WriteAll(Path("shipped/qvconfig.ini"), config);
        OnlineModuleMaker() = [&] { return std::make_unique<TFakeOnlineModule>(c.reachable); };
        MakeForm();
        // The function refers to the row by reference, so it is taken out as soon as the window
        // has been made.
        OnlineModuleMaker() = nullptr;
        EXPECT_EQ(Form->OnlineModule() != nullptr, c.madeModule) << c.url;
        EXPECT_EQ(Form->IsOnline(), c.online) << c.url;
        EXPECT_EQ(TFakeOnlineModule::Urls().size(), c.madeModule ? 1u : 0u) << c.url;
        // Online, the settings come from the server's store.
        EXPECT_EQ(Form->UserSettings().ReadString("Settings", "SYS_AUTOLOADEVENT", "0"), c.online ? "1" : "0")
            << c.url;
        // Online, closing a modified event asks nothing.
        Form->SetEModified(true);
        // The answer is ready in case the question is asked. Offline it is asked and No lets the
        // window close; online the query must succeed without it.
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
    // The numbers are left, top, width and height. The blanks around them must be ignored, and the
    // fourth is left out to test a short list.
    Form->ProgramConfiguration().WriteString("Product Customization", "BannerHotspot", " 10, 5 ,100");
    Form->ProgramConfiguration().WriteString("Product Customization", "PartnerLink", "https://partner.example/");
    Form->ProgramConfiguration().UpdateFile();
    MakeForm();
    // The browser stands in for the desktop's handler of web links: its source is the
    // link opened last.
    auto catcher = std::make_unique<QTextBrowser>();
    // Qt calls the named slot of this object when the program opens an https address, so no real
    // browser starts.
    QDesktopServices::setUrlHandler("https", catcher.get(), "setSource");
    // Left 10, top 5, width 100, height missing: 0, so nothing is inside.
    Form->Image1MouseMove(QPoint(20, 5));
    EXPECT_EQ(Form->cursor().shape(), Qt::ArrowCursor);
    Form->Image1Click(QPoint(20, 5));
    EXPECT_TRUE(catcher->source().isEmpty());

    // Now with the height of 40 the area runs from 10 to 109 across and from 5 to 44 down.
    Form->ProgramConfiguration().WriteString("Product Customization", "BannerHotspot", "10,5,100,40");
    Form->ProgramConfiguration().UpdateFile();
    MakeForm();
    // The right edge is left plus width, 10 + 100 = 110, and is itself outside, while 109 is the
    // last point inside. The point at 50, 4 lies one above the top.
    struct Case {
        QPoint at;
        bool inside;
    } cases[] = {{{10, 5}, true}, {{109, 44}, true}, {{110, 20}, false}, {{50, 4}, false}};
    for (const Case& c : cases) {
        // A new browser starts with an empty source, so a link opened in an earlier row cannot
        // pass for one opened now.
        catcher = std::make_unique<QTextBrowser>();
        QDesktopServices::setUrlHandler("https", catcher.get(), "setSource");
        Form->Image1MouseMove(c.at);
        EXPECT_EQ(Form->cursor().shape(), c.inside ? Qt::PointingHandCursor : Qt::ArrowCursor) << c.at.x();
        Form->Image1Click(c.at);
        EXPECT_EQ(catcher->source().toString().toStdString(), c.inside ? "https://partner.example/" : "") << c.at.x();
    }
    // The handler is set for the whole application and refers to an object that goes with this
    // test.
    QDesktopServices::unsetUrlHandler("https");
}

} // namespace qv::testing

namespace qv::testing {

TEST_F(StartupPartsTest, FindActionFallsBackToTheTableLibraryWindow)
{
    // The lookup ignores case: the name is written in mixed case here and the action is called
    // SAVEEVENT.
    QAction* own = Form->FindAction("saveEvent");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->objectName(), "SAVEEVENT");
    EXPECT_EQ(Form->FindAction("lib_view_icons"), nullptr);
    {
        // The manager is declared first, so it is destroyed after the library window that uses it.
        // The inner block ends the life of both before the last check.
        TMyDockManager manager;
        TFormLibrary library(TLibraryKind::Tables, *Form->TableLibrary(), &manager);
        QAction* a = Form->FindAction("lib_view_icons");
        ASSERT_NE(a, nullptr);
        // The action found through the main window is the library window's own object, not a copy.
        // The main window's actions are still found beside it.
        EXPECT_EQ(a, library.FindAction("LIB_VIEW_ICONS"));
        EXPECT_EQ(Form->FindAction("SAVEEVENT"), own);
        EXPECT_EQ(Form->FindAction("NO_SUCH_ACTION"), nullptr);
    }
    // Once the window is gone, its actions are no longer found.
    EXPECT_EQ(Form->FindAction("LIB_VIEW_ICONS"), nullptr);
}

TEST_F(StartupPartsTest, LayoutEngineHookServesTheOpenEvent)
{
    // Plays the part of the layout engine: it notes the font entries and picture keys it is given
    // and keeps the three resolvers, so that the test can call them as the engine would.
    class TBinding : public IQVLayoutEngineBinding {
    public:
        void setfontconfig(const std::string& xml) override { FontConfigs.push_back(xml); }
        void setimagedata(const std::string& key, const std::string&, int32_t) override { Images.push_back(key); }
        void setresolver_imagedata(TImageDataResolver r) override { ImageData = std::move(r); }
        void setresolver_font(TFontResolver r) override { Font = std::move(r); }
        void setresolver_image(TImageResolver r) override { Image = std::move(r); }
        std::vector<std::string> FontConfigs, Images;
        TImageDataResolver ImageData;
        TFontResolver Font;
        TImageResolver Image;
    } binding;
    // LayoutEngineInitHook() returns the slot, and the second pair of brackets calls the function
    // in it. The call must set all three resolvers and pass on one font configuration.
    ASSERT_TRUE(LayoutEngineInitHook());
    LayoutEngineInitHook()(binding);
    ASSERT_EQ(binding.FontConfigs.size(), 1u);
    ASSERT_TRUE(binding.ImageData && binding.Font && binding.Image);

    // The event opened after the hook ran is the one drawn.
    const std::string f = WriteEvent("party.qve", {"Anna|Berg"});
    Form->OpenEventFile(f);
    auto* rooms = dynamic_cast<TRoomList*>(Form->Event()->GetRoomList());
    ASSERT_NE(rooms, nullptr);
    TQV_Group* hall = rooms->AddRoom("Hall");
    // The room is filled after the hook has run. The resolver therefore has to look up the open
    // event when it is called, not keep the one it met at first.
    hall->AddChild(std::make_unique<TQV_Table>(TQVRect::Create(0, 0, 200, 100)));
    // The picture does not come back as the result. The resolver passes it to setimagedata under
    // the same key and returns 0.
    EXPECT_EQ(binding.ImageData("ROOM_0", ""), 0);
    EXPECT_EQ(binding.Images, std::vector<std::string>{"ROOM_0"});

    // A family the installed fonts know is handed over as its font configuration entry.
    std::string family, entry;
    // The loop takes the first family that has an entry. Once entry is filled, the test on its
    // left stops further lookups, so family and entry belong together.
    for (const std::string& f : CommaTextToList(Form->FontMap()->EFontNames()))
        if (entry.empty() && !(entry = Form->FontMap()->GetFontConfigEntry(f, 400, false)).empty())
            family = f;
    ASSERT_FALSE(entry.empty());
    // The resolver returns 0 and sends the entry through setfontconfig, where it comes second
    // after the one from the start.
    EXPECT_EQ(binding.Font(family, 400, false), 0);
    ASSERT_EQ(binding.FontConfigs.size(), 2u) << family;
    EXPECT_EQ(binding.FontConfigs[1], entry);

    const std::string picture = binding.Image("system", "", "missing_image.png");
    EXPECT_TRUE(fs::is_regular_file(picture)) << picture;
    // A name that leads out of the picture folder with two dots gets an empty path, where a
    // picture's name gets the path of a file.
    EXPECT_TRUE(binding.Image("system", "", "../qvconfig.ini").empty());

    Form.reset();
    EXPECT_FALSE(LayoutEngineInitHook()) << "a hook must not outlive the window it reads";
}

TEST_F(StartupPartsTest, CardFieldListsAndMailTemplatesOfLaterSubsystems)
{
    int cardInits = 0, mailReloads = 0;
    // Both slots are filled before the window is made, because it calls them while it starts.
    CardFieldListsInit() = [&] { ++cardInits; };
    MailTemplateReload() = [&] { ++mailReloads; };
    MakeForm();
    EXPECT_EQ(cardInits, 1);
    EXPECT_EQ(mailReloads, 1);
    // Each load of the settings re-reads the mail templates; the dialog saves and reloads.
    Form->LoadSystemSettings();
    EXPECT_EQ(mailReloads, 2);
    EXPECT_EQ(cardInits, 1);
    // The functions refer to local counters and must not outlive the test. Emptying the slots also
    // sets up the next check.
    CardFieldListsInit() = nullptr;
    MailTemplateReload() = nullptr;
    MakeForm();  // without them start-up goes on
    // The label field choices are filled from the configuration at start.
    EXPECT_FALSE(LabelFieldDict().Contexts().empty());

    // A guest's default mail template is answered by the mail subsystem's slot.
    EXPECT_EQ(Form->GetDefaultMailTemplateID(nullptr), "");
    // The null guest is passed on to the function and not stopped before it, so the answer changes
    // from empty to "none".
    DefaultMailTemplateID() = [](const TQV_Guest* g) { return std::string(g ? "guest" : "none"); };
    EXPECT_EQ(Form->GetDefaultMailTemplateID(nullptr), "none");
    DefaultMailTemplateID() = nullptr;
}

TEST_F(StartupPartsTest, CardListsScannedAtStartAndCaptionsFollowTheLanguage)
{
    std::string programFolder, userFolder;
    int scans = 0, cardInits = 0;
    // Notes the two folders it is given and counts the calls; the other two arguments play no part
    // here.
    CardSlot().ScanForCards = [&](const std::string& p, const std::string& u, bool, const std::string&) {
        programFolder = p;
        userFolder = u;
        ++scans;
    };
    CardSlot().AvailableCardFormats = [] { return std::string("A4,Tent"); };
    CardSlot().AvailableCardLayouts = [] { return std::string("Name card"); };
    CardFieldListsInit() = [&] { ++cardInits; };
    MakeForm();
    EXPECT_EQ(scans, 1);
    EXPECT_NE(programFolder.find("cards"), std::string::npos);
    EXPECT_FALSE(userFolder.empty());
    // The texts of the two card functions are copied into the local data set at start, unchanged.
    EXPECT_EQ(Form->LocalDataSet().GetField("SYS_AVAILABLE_CARDFORMATS"), "A4,Tent");
    EXPECT_EQ(Form->LocalDataSet().GetField("SYS_AVAILABLE_CARDLAYOUTS"), "Name card");
    Form->ApplyLanguage();
    // One call came from the start and one from ApplyLanguage, since the captions in the field
    // lists depend on the language.
    EXPECT_EQ(cardInits, 2);
    // Without a card slot the container keeps the card text it was read with.
    EXPECT_EQ(ContainerCardText("<read/>"), "<read/>");
    CardSlot().SaveCardConfigStream = [] { return std::string("<written/>"); };
    EXPECT_EQ(ContainerCardText("<read/>"), "<written/>");
    // An empty slot object removes all the functions at once, among them the scan that refers to
    // local variables.
    CardSlot() = {};
    CardFieldListsInit() = nullptr;
}

TEST_F(StartupPartsTest, ImportSettingsFromTheUserSettings)
{
    // Separators are stored as hex so a tab survives; a value that is no hex falls back.
    WriteAll(Path("user.ini"), "[Import Settings]\nFieldSeparator=09\nQuoteChar=22\nSkipHeader=1\nUpdateMatch=EMAIL\n"
                               "ColMapping=SURNAME,FIRSTNAME\n"
                               "[Group Import Settings]\nFieldSeparator=zz\nSkipHeader=0\n");
    // Each section becomes a field named after it, [Gender] for example IMP_IMPORTMAP_GENDER, with
    // its lines joined by commas.
    WriteAll(Path("maps.ini"), "[Gender]\nM=MALE\nF=FEMALE\n[$BOOLEAN]\nja=1\n");
    TUTF8IniFile user(Path("user.ini")), maps(Path("maps.ini"));
    TGenericDataSet data;
    LoadImportSettings(user, maps, data);
    LoadGroupImportSettings(user, maps, data);
    // 09 is read as a tab and 22 as a double quote. For groups zz is no hex number, so the comma
    // is used, and the quote character without a key stays empty.
    const std::pair<const char*, const char*> expected[] = {
        {"IMP_FIELDSEP", "\t"},          {"IMP_QUOTECHAR", "\""},         {"IMP_COLMAPPING", "SURNAME,FIRSTNAME"},
        {"IMP_IGNOREFIRST", "1"},        {"IMP_GENERATEESCORTS", "0"},    {"IMP_GENERATENAMEMASK", ""},
        {"IMP_ADDESCORTTOGROUP", "0"},   {"IMP_UPDATEEXISTING", "0"},     {"IMP_MATCHCOLUMNS", "EMAIL"},
        {"IMP_GROUPFIELDSEP", ","},      {"IMP_GROUPQUOTECHAR", ""},      {"IMP_GROUPCOLMAPPING", ""},
        {"IMP_GROUPIGNOREFIRST", "0"},   {"IMP_IMPORTMAP_GENDER", "M=MALE,F=FEMALE"},
        {"IMP_IMPORTMAP_$BOOLEAN", "ja=1"},
    };
    for (const auto& [field, value] : expected)
        EXPECT_EQ(data.GetField(field), value) << field;

    // Written back and read again, the values are the same; an empty file gives the defaults.
    data.SetField("IMP_GROUPFIELDSEP", " ");
    TUTF8IniFile written(Path("written.ini"));
    SaveImportSettings(written, data);
    SaveGroupImportSettings(written, data);
    // The objects below read the file from disk, so it must be written first. The column maps are
    // passed in again because saving covers the settings and not the maps.
    written.UpdateFile();
    TGenericDataSet again;
    LoadImportSettings(TUTF8IniFile(Path("written.ini")), maps, again);
    LoadGroupImportSettings(TUTF8IniFile(Path("written.ini")), maps, again);
    for (const auto& [field, value] : expected)
        EXPECT_EQ(again.GetField(field), std::string(field) == "IMP_GROUPFIELDSEP" ? " " : value) << field;
    TGenericDataSet defaults;
    // Neither file exists, so every value read here is a default.
    LoadImportSettings(TUTF8IniFile(Path("none.ini")), TUTF8IniFile(Path("none.map")), defaults);
    EXPECT_EQ(defaults.GetField("IMP_FIELDSEP"), ",");
    EXPECT_EQ(defaults.GetField("IMP_MATCHCOLUMNS"), "SURNAME,FIRSTNAME");
    EXPECT_EQ(defaults.GetField("IMP_IGNOREFIRST"), "0");

    // At start-up from the user's settings and the shipped column maps.
    Form->UserSettings().WriteString("Import Settings", "UpdateMatch", "SURNAME");
    Form->UserSettings().UpdateFile();
    MakeForm();
    // The matching columns come from the user's file and the gender map from the shipped one,
    // which shows that both sources are read at start.
    EXPECT_EQ(Form->ImportData()->GetField("IMP_MATCHCOLUMNS"), "SURNAME");
    EXPECT_NE(Form->ImportData()->GetField("IMP_IMPORTMAP_GENDER").find("M=MALE"), std::string::npos);
}

TEST_F(StartupPartsTest, NoToolTipWhileADragIsInProgress)
{
    class TTipTarget : public QWidget {
    public:
        int Tips = 0;

    protected:
        bool event(QEvent* e) override
        {
            // Counts the tips that reach the widget, so one that is held back before it leaves the
            // number unchanged.
            if (e->type() == QEvent::ToolTip)
                ++Tips;
            if (e->type() == QEvent::DragEnter)
                e->accept();
            return QWidget::event(e);
        }
    } target;
    // Qt delivers drag events just to widgets that accept drops; without this the drag below would
    // not begin.
    target.setAcceptDrops(true);
    auto tip = [&] {
        QHelpEvent e(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
        // sendEvent returns after the event has been handled, so the count can be read right after
        // the call.
        QApplication::sendEvent(&target, &e);
    };
    tip();
    EXPECT_EQ(target.Tips, 1);
    QMimeData mime;
    mime.setText("guest");
    // The drag begins with the enter event and ends with the drop. The tip sent between them is
    // held back and the count stays at 1; the tip after the drop gets through and makes it 2.
    QDragEnterEvent enter(QPoint(1, 1), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    tip();
    EXPECT_EQ(target.Tips, 1) << "hidden while dragging";
    QDropEvent drop(QPointF(1, 1), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
    tip();
    EXPECT_EQ(target.Tips, 2);
}

} // namespace qv::testing
