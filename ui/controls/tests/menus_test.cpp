/*
 * Checks how menu definitions in XML become Qt menus and toolbars. The parser tests load text or a
 * file into a TQV_MenuList and look at the resulting tree of items. The MenuBuild tests take a
 * definition from such a list by id and hand it to the code that fills a menu bar, a popup or a
 * toolbar. The popup and toolbar code is not given the fake host, yet finds its actions and roles,
 * so a test has to change the host before it builds. Check marks for seat roles are set in a
 * separate step on a popup that is already built.
 */
#include "ui/controls/menus.h"

#include "controlsfixture.h"
#include "core/logger.h"
#include "core/uil.h"
#include "platform/xmlparser.h"
#include "ui/controls/qvtoolbar.h"

#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <cstdlib>
#include <fstream>

using namespace qv;
using qv::Testing::TFakeControlsHost;
using qv::Testing::TFakeRole;

namespace {

// Keeps logged lines in memory, in order of arrival, so a test can count them and search their
// text.
struct TLogLines : IQVLogConsole {
    std::vector<std::string> Lines;
    void AppendLine(const std::string& line) override { Lines.push_back(line); }
};

// Flattens a menu to one list in which "|" is a separator, so that a single comparison covers
// texts, order and grouping. Hidden entries are listed as well.
QStringList Texts(const QList<QAction*>& actions)
{
    QStringList out;
    for (QAction* a : actions)
        out << (a->isSeparator() ? QStringLiteral("|") : a->text());
    return out;
}

TEST(MenuParser, ReadsDefinitionsAsTheFileSays)
{
    SetUILanguage("EN");
    TLogLines log;
    // Has to be set before the text is loaded, because the dropped entries are logged during the
    // load.
    SetLogConsole(&log);
    TQV_MenuList list;
    list.LoadFromText(R"(<Menus>
      <Item action="STRAY"/>
      <toolbar ID="tb_a" size="2"><Item action="A"/></toolbar>
      <ToolBar id="TB_B" size="02"/>
      <ContextMenu id="Ctx">
        <Menu action="SUB" caption="CAP">
          <item action="X" type="SEPARATOR"/>
          <Item action="Y" type="dynamiclist"/>
          <Item action="Z" type="Something"/>
          <Note><Item action="INSIDE_NOTE"/></Note>
          <Item action="AFTER_NOTE"/>
        </Menu>
        <Item action="LAST"/>
      </ContextMenu>
      <Menu action="OUTSIDE"/>
      <ContextMenu id="ctx"><Item action="SHADOWED"/></ContextMenu>
    </Menus>)");
    // The console was given the address of a local object. It is taken back before the first
    // ASSERT, which could leave the function early and let that address outlive the object.
    SetLogConsole(nullptr);

    // Ids come in file order and in the file's spelling, and the second "ctx" adds none. Lookup,
    // in contrast, ignores case, as do element names and the ID attribute: "TB_A" finds the
    // <toolbar> written as "tb_a".
    EXPECT_EQ(list.Ids(), (std::vector<std::string>{"tb_a", "TB_B", "Ctx"}));
    ASSERT_NE(list.GetItemById("TB_A"), nullptr);
    EXPECT_EQ(list.GetItemById("TB_A")->Size(), 2);
    EXPECT_EQ(list.GetItemById("TB_A")->FType, TQV_MenuType::mnuToolbar);
    // The size is compared as text. Read as a number, "02" would be 2 and would wrongly count as
    // large.
    EXPECT_EQ(list.GetItemById("tb_b")->Size(), 0); // only "2" gives large buttons
    EXPECT_EQ(list.GetItemById("missing"), nullptr);

    // Of equal ids the first wins.
    const TQV_MenuItem* ctx = list.GetItemById("CTX");
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->FType, TQV_MenuType::mnuPopup);
    // Two entries, SUB and LAST: the children of SUB stay below SUB, and SHADOWED from the later
    // "ctx" is not merged in.
    ASSERT_EQ(ctx->FSubItems.size(), 2u);
    const TQV_MenuItem& sub = *ctx->FSubItems[0];
    EXPECT_EQ(sub.FAction, "SUB");
    EXPECT_EQ(sub.FCaption, "CAP");
    EXPECT_EQ(sub.FParent, ctx);
    // LAST comes after the end tag of SUB, so finding it here shows that the parser stepped back
    // up to the definition.
    EXPECT_EQ(ctx->FSubItems[1]->FAction, "LAST");
    // An unknown element is ignored whole: its children are read, its end tag ends nothing.
    std::vector<std::string> actions;
    std::vector<TQV_MenuType> types;
    for (const auto& c : sub.FSubItems) {
        actions.push_back(c->FAction);
        types.push_back(c->FType);
    }
    EXPECT_EQ(actions, (std::vector<std::string>{"X", "Y", "Z", "INSIDE_NOTE", "AFTER_NOTE"}));
    // Type names are matched without regard to case, and an unknown one such as "Something" falls
    // back to an ordinary item.
    EXPECT_EQ(types[0], TQV_MenuType::mnuSeparator);
    EXPECT_EQ(types[1], TQV_MenuType::mnuDynamicList);
    EXPECT_EQ(types[2], TQV_MenuType::mnuItem);

    // Entries outside a definition are dropped and logged.
    ASSERT_EQ(log.Lines.size(), 2u);
    // STRAY comes before the first definition and OUTSIDE between two of them. With exactly two
    // lines logged, the shadowed duplicate "ctx" goes unreported.
    EXPECT_NE(log.Lines[0].find("STRAY"), std::string::npos);
    EXPECT_NE(log.Lines[1].find("OUTSIDE"), std::string::npos);
}

TEST(MenuParser, FileErrorsReachTheCaller)
{
    // The constructor with a path loads at once, so a file that cannot be opened shows up as an
    // exception from the construction itself.
    EXPECT_THROW(TQV_MenuList("/nonexistent/menus.xml"), EXmlFileError);
    TQV_MenuList list;
    // The text is not well formed, since </Menus> arrives while MenuBar is still open. The parse
    // error has to come out as a std::runtime_error instead of leaving a half-filled list
    // unnoticed.
    EXPECT_THROW(list.LoadFromText("<Menus><MenuBar id='A'></Menus>"), std::runtime_error);
}

TEST(MenuParser, ShippedFileIsValidAndHoldsEveryId)
{
    // QV_DATA_DIR must be set in the test's environment: getenv gives null for an unset name, and
    // a std::string cannot be made from that.
    const std::string file = std::string(std::getenv("QV_DATA_DIR")) + "/menus.xml";
    // Needs xmllint on the search path. Without a schema or DTD option it checks that the file is
    // well formed, and the command's status is 0 if so.
    EXPECT_EQ(std::system(("xmllint --noout '" + file + "'").c_str()), 0);
    TQV_MenuList list(file);
    // EXPECT instead of ASSERT lets the loop go on after a missing id, so one run names all that
    // are absent. As lookup ignores case, the spelling here may differ from the file's.
    for (const char* id :
         {"MAINMENUBAR", "TICKETING_MENUBAR", "TABLEEDITOR_MENUBAR", "MAINFORM_TOOLBAR", "ROOM_DESIGNTOOLBAR",
          "ROOM_DESIGNTOOLBAR_LEFT", "ROOM_GUESTTOOLBAR", "ROOM_GUESTTOOLBAR_LEFT", "ROOM_ZOOMTOOLBAR",
          "TABLE_DESIGNTOOLBAR", "TABLE_DESIGNTOOLBAR_LEFT", "TABLE_ZOOMTOOLBAR", "TABLEEDITOR_TOOLBAR",
          "LIBRARY_TOOLBAR", "SEGMENTLIBRARY_TOOLBAR", "CARD_DESIGNERTOOLBAR", "CARD_DESIGNERTOOLBAR_TOP",
          "CARD_DESIGNERTOOLBAR_TEXT", "CARD_DESIGNERTOOLBAR_DESIGN", "CARD_DESIGNERTOOLBAR_FORMAT",
          "RELMATRIX_H_TOOLBAR", "RELMATRIX_V_TOOLBAR", "ROLETREE_TOOLBAR", "TICKETTREE_TOOLBAR",
          "DATABASETREE_TOOLBAR", "UserTREE_TOOLBAR", "IMAGESEL_TOOLBAR", "IMAGESEL_VIEW_TOOLBAR",
          "ROOM_DESIGNERCONTEXTMENU", "ROOM_GUESTCONTEXTMENU", "TABLE_DESIGNCONTEXTMENU", "TABLEEDITOR_CONTEXTMENU",
          "LIBRARY_CONTEXTMENU", "CARD_DESIGNERCONTEXTMENU", "REPORT_CONTEXTMENU", "ROOMTAB_CONTEXTMENU",
          "REPORTTAB_CONTEXTMENU", "PAGE_CONTEXTMENU", "ROLETREE_CONTEXTMENU", "TICKETTREE_CONTEXTMENU",
          "DATABASETREE_CONTEXTMENU", "DATABASERESULTS_CONTEXTMENU", "UserTREE_CONTEXTMENU", "IMAGESEL_CONTEXTMENU",
          "GUESTFORM_CONTEXTMENU", "DBFIELDMAP_CONTEXTMENU", "PLACEHOLDERMAP_CONTEXTMENU"})
        EXPECT_NE(list.GetItemById(id), nullptr) << id;
}

// GoogleTest makes a new fixture object for each test, so a test may disable actions or replace
// the roles without affecting the next one.
class MenuBuild : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* n : {"A", "B", "C", "D"})
            Host.AddAction(n, QString("Action %1").arg(n));
        // The extra argument sets this action apart from A to D: its toolbar button becomes a
        // check button with AllowAllUp off.
        Host.AddAction("MODE_1", "Mode one", 1);
        Host.AddAction("SEATROLESUBMENU", "Seat role");
        Host.AddAction("SEATROLECLEAR", "No role");
        // These references stay in use while further roles are added, and Members stores their
        // addresses. Add must therefore leave earlier roles where they are.
        auto& root = Host.Roles.Add(0, "All", 0);
        auto& vip = Host.Roles.Add(1, "VIP", 0);
        auto& press = Host.Roles.Add(2, "Press", 1);
        auto& group = Host.Roles.Add(3, "Family", 2);
        auto& child = Host.Roles.Add(4, "Children", 3);
        root.Members = {&vip, &press, &group};
        // Family is a member of itself and also of its own member Children, which gives a direct
        // and an indirect loop.
        group.Members = {&child, &group}; // a cycle in a damaged configuration
        child.Members = {&group};
        List.LoadFromText(R"(<Menus>
          <MenuBar id="MAIN">
            <Menu caption="NO_SUCH_CAPTION"><Item action="A"/><Item type="separator"/><Item action="B"/>
              <Item type="DynamicList"/><Item action="NOT_THERE"/></Menu>
            <Item action="C"/>
          </MenuBar>
          <ToolBar id="TB"><Item action="A"/><Item action="B"/><Item type="Separator"/><Item action="C"/>
            <Item action="NOT_THERE"/><Item action="MODE_1"/><Item action="D"><Item action="A"/></Item></ToolBar>
          <ContextMenu id="POP">
            <Item action="A"/><Item caption="RAW_KEY"/><Item type="Separator"/><Item type="DynamicList"/>
            <Item caption="More"><Item action="B"/><Item action="NOT_THERE"/><Item type="DynamicList"/>
              <Item action="C"><Item action="D"/></Item></Item>
            <Item action="seatrolesubmenu"/>
          </ContextMenu>
        </Menus>)");
    }
    TFakeControlsHost Host;
    TQV_MenuList List;
};

TEST_F(MenuBuild, MainMenuTakesCaptionsAndActions)
{
    QMenuBar bar;
    // An entry from before, which has to be gone afterwards: the size of 2 below counts just the
    // menu and C.
    bar.addMenu("old");
    PopulateMainMenu(List.GetItemById("MAIN"), &bar, [&](const std::string& n) { return Host.FindAction(n); });
    ASSERT_EQ(bar.actions().size(), 2);
    EXPECT_EQ(bar.actions()[0]->text(), "NO_SUCH_CAPTION"); // the key without a text
    // The bar holds the host's own action object, not a copy, so the pointers are equal. A popup
    // is different and makes items of its own.
    EXPECT_EQ(bar.actions()[1], Host.FindAction("C"));
    QMenu* file = bar.actions()[0]->menu();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Texts(file->actions()), (QStringList{"Action A", "|", "Action B", "-", ""}));
    // No definition leaves the menu as it was.
    PopulateMainMenu(nullptr, &bar, {});
    EXPECT_EQ(bar.actions().size(), 2);
}

TEST_F(MenuBuild, PopupKeepsRawKeysAndDropsActionlessSubEntries)
{
    QMenu popup;
    // An empty local list: names not found in it are looked up in the host, which is where "Action
    // A" comes from.
    const TActionList local;
    ConfigurePopupMenu(List.GetItemById("pop"), &local, &popup);
    const auto items = popup.actions();
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(items[0]->text(), "Action A");
    EXPECT_EQ(items[1]->text(), "RAW_KEY");
    EXPECT_TRUE(items[2]->isSeparator());
    // Role entries carry their role id in Tag, for example 1 for VIP. With -1 a separator cannot
    // be taken for one of the fixture's roles, 0 to 4.
    EXPECT_EQ(qobject_cast<QVMenuItem*>(items[2])->Tag, -1);
    // The place of the dynamic list is kept as a hidden entry, which is why it counts among the
    // six.
    EXPECT_FALSE(items[3]->isVisible());
    // The sub-level: entries without an action are left out, no third level.
    ASSERT_NE(items[4]->menu(), nullptr);
    EXPECT_EQ(Texts(items[4]->menu()->actions()), (QStringList{"Action B", "<none>", "Action C"}));
    EXPECT_EQ(items[4]->menu()->actions()[2]->menu(), nullptr);
    // A popup item runs its action and follows its state.
    int ran = 0;
    QObject::connect(Host.FindAction("A"), &QAction::triggered, [&] { ++ran; });
    // The popup's item is a separate object, so triggering it must be passed on to the host's
    // action, where the counter is connected.
    items[0]->trigger();
    EXPECT_EQ(ran, 1);
    // Disabled after the popup was built: the existing item has to follow without a rebuild.
    Host.FindAction("A")->setEnabled(false);
    EXPECT_FALSE(items[0]->isEnabled());
    // The local action list comes before the main window's.
    QAction mine("Mine");
    mine.setObjectName("a");
    const TActionList withMine{&mine};
    // This fills the same popup again, and its first entry is now a new one. The pointers in items
    // belong to the first build and are not used from here on.
    ConfigurePopupMenu(List.GetItemById("pop"), &withMine, &popup);
    EXPECT_EQ(popup.actions()[0]->text(), "Mine");
}

TEST_F(MenuBuild, ToolbarKeepsTheFileOrder)
{
    TQVToolbar bar;
    // With null in place of a local action list, names are resolved through the host alone.
    List.GetItemById("TB")->ConfigureToolbar(nullptr, &bar);
    QStringList order;
    std::vector<TQVToolbutton*> buttons;
    for (QAction* a : bar.actions()) {
        // Separators have no tool button and are left out of buttons. Its indices therefore count
        // buttons alone: buttons[3] is MODE_1, although that is the fifth entry of the bar.
        if (a->isSeparator()) {
            order << "|";
            continue;
        }
        auto* b = qobject_cast<TQVToolbutton*>(bar.widgetForAction(a));
        ASSERT_NE(b, nullptr);
        buttons.push_back(b);
        order << b->defaultAction()->objectName();
    }
    EXPECT_EQ(order, (QStringList{"A", "B", "|", "C", "MODE_1", "D"}));
    EXPECT_EQ(buttons[0]->Style, TQVToolbutton::TStyle::tbsButton);
    EXPECT_EQ(buttons[3]->Style, TQVToolbutton::TStyle::tbsCheck);
    EXPECT_FALSE(buttons[3]->AllowAllUp);
    EXPECT_TRUE(buttons[3]->defaultAction()->isCheckable());
    // D has a child item in the definition, which turns its button into a drop-down with a menu of
    // its own.
    EXPECT_EQ(buttons[4]->Style, TQVToolbutton::TStyle::tbsDropDown);
    EXPECT_EQ(buttons[4]->size(), QSize(40, 23));
    ASSERT_NE(buttons[4]->menu(), nullptr);
    EXPECT_EQ(Texts(buttons[4]->menu()->actions()), (QStringList{"Action A"}));
}

// Reports a fixed kind and a fixed list of role ids, where a table gives one id per seat and 0
// stands for no role.
struct TSeatObject : IQVSeatRoleObject {
    TKind K;
    std::vector<int32_t> R;
    TSeatObject(TKind k, std::vector<int32_t> r) : K(k), R(std::move(r)) {}
    TKind Kind() const override { return K; }
    std::vector<int32_t> SeatRoles() const override { return R; }
};

TEST_F(MenuBuild, SeatRoleSubmenuAndItsCheckMarks)
{
    QMenu popup;
    ConfigurePopupMenu(List.GetItemById("POP"), nullptr, &popup);
    // The entry cannot be looked up by comparing pointers with popup.actions(), since a popup
    // wraps the action in an item of its own.
    QVMenuItem* roles = FindMenuItemByAction(&popup, Host.FindAction("SEATROLESUBMENU"));
    ASSERT_NE(roles, nullptr);
    ASSERT_NE(roles->menu(), nullptr);
    const auto top = roles->menu()->actions();
    // Clear, separator, VIP, Press, and Family as a submenu (its members, a separator, itself).
    EXPECT_EQ(Texts(top), (QStringList{"No role", "|", "VIP", "Press", "Family"}));
    QMenu* family = top[4]->menu();
    ASSERT_NE(family, nullptr);
    EXPECT_EQ(Texts(family->actions()), (QStringList{"|", "Family"})) << "members come when it opens";
    // Emitting the signal by hand fills the submenu without showing it. The second emission checks
    // that opening it again does not add the members twice.
    emit family->aboutToShow();
    emit family->aboutToShow();
    const auto fam = family->actions();
    EXPECT_EQ(Texts(fam), (QStringList{"Children", "|", "Family"})); // the cycle ends
    auto* vip = qobject_cast<QVMenuItem*>(top[2]);
    EXPECT_EQ(vip->Tag, 1);
    EXPECT_TRUE(vip->FSeatRole);
    // The host receives the clicked item itself and can read the role from its Tag.
    vip->trigger();
    ASSERT_EQ(Host.Clicked.size(), 1u);
    EXPECT_EQ(Host.Clicked[0], vip);

    using K = IQVSeatRoleObject::TKind;
    struct TCase {
        TSeatObject Object;
        bool Vip, Children, Clear;
    };
    // A role is ticked if the seats agree on it: {4, 4, 4} ticks Children, while {4, 1} ticks
    // nothing. Seats that all have 0 tick the clear entry, but an empty list does not, and an
    // object of another kind is ignored even with role 1.
    const TCase cases[] = {
        {{K::Seat, {1}}, true, false, false},
        {{K::Seat, {0}}, false, false, true},
        {{K::Table, {4, 4, 4}}, false, true, false},
        {{K::Table, {4, 1}}, false, false, false},
        {{K::Table, {0, 0}}, false, false, true},
        {{K::Table, {}}, false, false, false}, // a table without seats
        {{K::Other, {1}}, false, false, false},
    };
    // The popup is not rebuilt between cases, so old marks must be removed too: VIP, ticked by the
    // first case, has to be off in the second.
    for (const auto& c : cases) {
        ConfigureSeatRoleMenu(&popup, &c.Object);
        EXPECT_EQ(vip->isChecked(), c.Vip);
        EXPECT_EQ(fam[0]->isChecked(), c.Children);
        EXPECT_EQ(Host.FindAction("SEATROLECLEAR")->isChecked(), c.Clear);
    }
}

TEST_F(MenuBuild, SharedParentsBuildOneLevelAtATime)
{
    // Two roles a level, each a member of both above: 2^22 paths from the root.
    Host.Roles.Roles.clear();
    auto& root = Host.Roles.Add(0, "All", 0);
    std::vector<std::vector<TFakeRole*>> levels{{&root}};
    // Ids run on through the levels, two to a level: R0a is 100, R0b 101, R1a 102, R1b 103 and R2a
    // 104. The numbers checked further down come from this count.
    int32_t id = 100;
    for (int level = 0; level < 22; ++level) {
        std::vector<TFakeRole*> next;
        for (int k = 0; k < 2; ++k)
            next.push_back(&Host.Roles.Add(id++, "R" + std::to_string(level) + char('a' + k), 0));
        for (TFakeRole* parent : levels.back())
            parent->Members = {next[0], next[1]};
        levels.push_back(next);
    }
    QMenu popup;
    ConfigurePopupMenu(List.GetItemById("POP"), nullptr, &popup);
    QVMenuItem* roles = FindMenuItemByAction(&popup, Host.FindAction("SEATROLESUBMENU"));
    ASSERT_NE(roles, nullptr);
    // findChildren searches the whole tree below, so 2 means that just the submenus of R0a and R0b
    // exist. Building all paths at once would make millions.
    EXPECT_EQ(roles->menu()->findChildren<QMenu*>().size(), 2);
    const TSeatObject seat(IQVSeatRoleObject::TKind::Seat, {104});
    // Marks are set while only the top level exists. Role 104 sits two levels deeper, so the
    // choice has to be remembered for menus made later.
    ConfigureSeatRoleMenu(&popup, &seat);
    // Index 2, because the clear entry and a separator come first.
    QMenu* first = roles->menu()->actions()[2]->menu();
    ASSERT_NE(first, nullptr);
    emit first->aboutToShow();
    // R1a and R1b as submenus, a separator, R0a itself.
    EXPECT_EQ(Texts(first->actions()), (QStringList{"R1a", "R1b", "|", "R0a"}));
    EXPECT_EQ(roles->menu()->findChildren<QMenu*>().size(), 4);
    QMenu* deeper = first->actions()[1]->menu();
    ASSERT_NE(deeper, nullptr);
    // Opening R1b creates the submenu of R2a. That one need not be opened, as a role's own entry
    // is put in when its submenu is made and is the last in it.
    emit deeper->aboutToShow();
    // Made after the check marks were set, and checked all the same.
    auto* r2a = qobject_cast<QVMenuItem*>(deeper->actions()[0]->menu()->actions().last());
    ASSERT_NE(r2a, nullptr);
    EXPECT_EQ(r2a->Tag, 104);
    EXPECT_TRUE(r2a->isChecked());
    // The counter-check: R1b was made late as well, but is not the seat's role and must stay
    // unticked.
    auto* r1b = qobject_cast<QVMenuItem*>(deeper->actions().last());
    ASSERT_NE(r1b, nullptr);
    EXPECT_EQ(r1b->Tag, 103);
    EXPECT_TRUE(r1b->isCheckable());
    EXPECT_FALSE(r1b->isChecked());
}

TEST_F(MenuBuild, WithoutRoleConfigurationOnlyTheEntryRemains)
{
    // Has to come before the popup is built, because the role entries are made during
    // ConfigurePopupMenu.
    Host.HasRoles = false;
    QMenu popup;
    ConfigurePopupMenu(List.GetItemById("POP"), nullptr, &popup);
    QVMenuItem* roles = FindMenuItemByAction(&popup, Host.FindAction("SEATROLESUBMENU"));
    ASSERT_NE(roles, nullptr);
    EXPECT_TRUE(roles->menu()->actions().isEmpty());
}

TEST_F(MenuBuild, ScreenshotOfAMainWindowWithMenusAndToolbars)
{
    QWidget main;
    main.setWindowTitle("Quorvel");
    // The widgets and the layout made with new belong to main, which deletes them when it goes out
    // of scope.
    auto* lay = new QVBoxLayout(&main);
    auto* bar = new QMenuBar(&main);
    PopulateMainMenu(List.GetItemById("MAIN"), bar, [&](const std::string& n) { return Host.FindAction(n); });
    lay->setMenuBar(bar);
    for (const char* n : {"A", "B", "C", "D"}) {
        QPixmap pm(16, 16);
        // Gives the letters the hues 0, 80, 160 and 240, all within the range up to 359 that
        // fromHsv accepts.
        pm.fill(QColor::fromHsv((n[0] - 'A') * 80, 160, 200));
        Host.FindAction(n)->setIcon(QIcon(pm));
    }
    auto* tb1 = new TQVToolbar(&main);
    tb1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    List.GetItemById("TB")->ConfigureToolbar(nullptr, tb1);
    auto* tb2 = new TQVToolbar(&main);
    // The same definition fills a second bar, so the picture shows buttons with text beside the
    // icon above buttons in the default style.
    List.GetItemById("TB")->ConfigureToolbar(nullptr, tb2);
    lay->addWidget(tb1);
    lay->addWidget(tb2);
    auto* popup = new QMenu(&main);
    ConfigurePopupMenu(List.GetItemById("POP"), nullptr, popup);
    lay->addStretch(1);
    main.resize(640, 200);
    main.show();
    // popup() returns at once, where exec() would block the test. The wait below runs the event
    // loop so that the windows can paint.
    popup->popup(main.mapToGlobal(QPoint(200, 120)));
    QTest::qWait(50);
    qv::Testing::SaveScreenshot(&main, "controls_menus_toolbars", true);
    popup->hide();
}

TEST(QVToolbar, FillsItsColourUnlessAHandlerDraws)
{
    TQVToolbar bar;
    QPalette pal = bar.palette();
    pal.setColor(bar.backgroundRole(), QColor(250, 200, 120));
    bar.setPalette(pal);
    bar.resize(120, 30);
    // The bar is empty, so the pixel at (100, 15) shows its background and no button.
    EXPECT_EQ(bar.grab().toImage().pixelColor(100, 15), QColor(250, 200, 120));
    int calls = 0;
    bar.OnCustomDraw = [&](QPainter& p, bool& defaultDraw) {
        ++calls;
        p.fillRect(QRect(0, 0, 120, 30), QColor(10, 20, 30));
        // Clearing the flag keeps the toolbar from filling its own colour over what the handler
        // drew.
        defaultDraw = false;
    };
    EXPECT_EQ(bar.grab().toImage().pixelColor(100, 15), QColor(10, 20, 30));
    // One grab, one paint: the handler must not be called twice for the same picture.
    EXPECT_EQ(calls, 1);
}

} // namespace
