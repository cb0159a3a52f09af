// The application context: the modified flag, list notices, actions, table grouping,
// the recent-files list and the large action pictures.

#include "appfixture.h"
#include "ui/controls/menus.h"
#include "core/inifiles.h"
#include "core/widgets/msgdlg.h"
#include "event/eventdata.h"
#include "ui/namedimagelist.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace qv::testing {

// Each test gets a fresh fixture, calls the form's own methods and reads the outcome from the
// event, the settings and the recorded dialogs. Answers are put into Dialogs before the call that
// asks for them. Tests that need other shipped files write them first and then call MakeForm
// again, so that the new form finds them.
class ContextTest : public TAppTest {};

TEST_F(ContextTest, SetEModifiedAndItsHoldBack)
{
    TQV_Event* ev = Form->Event();
    // Both flags are cleared on the event itself, so the next SetEModified(false) finds nothing to
    // change.
    ev->SetModified(false);
    ev->SetAutoSaveModified(false);
    Form->SetEModified(false);  // equal: only the auto-save flag follows
    EXPECT_FALSE(ev->GetAutoSaveModified());
    EXPECT_FALSE(Form->GetEModified());

    // While FLoading is set, a request to mark the event is dropped. The same call takes effect
    // once the flag is cleared below.
    Form->FLoading = true;
    Form->SetEModified(true);
    EXPECT_FALSE(Form->GetEModified());
    Form->FLoading = false;

    Form->SetEModified(true);
    EXPECT_TRUE(Form->GetEModified());
    EXPECT_TRUE(Form->windowTitle().endsWith(" *"));
    const QString title = Form->windowTitle();
    // Cleared by hand so that only the repeated call can set it again. The counter read next must
    // grow strictly, even though the modified state stays the same.
    ev->SetAutoSaveModified(false);
    const uint64_t before = ev->GetLastModified();
    Form->SetEModified(true);  // already modified: marks the next copy, caption unchanged
    EXPECT_TRUE(ev->GetAutoSaveModified());
    EXPECT_GT(ev->GetLastModified(), before);
    EXPECT_EQ(Form->windowTitle(), title);
}

struct Counter : IQVListListener {
    std::vector<TListNotice> Got;
    void ListNotice(TListNotice n) override { Got.push_back(n); }
};

TEST_F(ContextTest, ListenersAreToldOnceInOrder)
{
    Counter a, b;
    std::vector<int> order;
    // Both listeners write their Id into one shared vector, so its contents show the number of
    // calls as well as their order.
    struct Ordered : IQVListListener {
        Ordered(std::vector<int>* o, int id) : Order(o), Id(id) {}
        std::vector<int>* Order;
        int Id;
        void ListNotice(TListNotice) override { Order->push_back(Id); }
    } first(&order, 1), second(&order, 2);
    Form->Listeners().Add(TListenerKind::SeatList, &first);
    Form->Listeners().Add(TListenerKind::SeatList, &second);
    // A second Add of the same listener neither adds a call nor moves it: the result is 1, 2 and
    // not 1, 2, 1 or 2, 1.
    Form->Listeners().Add(TListenerKind::SeatList, &first);
    Form->NotifySeatListChange(false);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    Form->Listeners().Add(TListenerKind::GuestList, &a);
    // During loading a notice sent with false is held back, while true forces it through. The
    // count of 1 shows that the dropped notice is not delivered along with the forced one.
    Form->FLoading = true;
    Form->NotifyGuestListChange(false);
    EXPECT_TRUE(a.Got.empty());
    Form->NotifyGuestListChange(true);
    EXPECT_EQ(a.Got.size(), 1u);
    Form->FLoading = false;
    Form->Listeners().Remove(TListenerKind::GuestList, &b);  // never registered: nothing
    // The listeners live on this function's stack and the form outlives it, so each registered one
    // is taken out before the test returns.
    Form->Listeners().Remove(TListenerKind::GuestList, &a);
    Form->Listeners().Remove(TListenerKind::SeatList, &first);
    Form->Listeners().Remove(TListenerKind::SeatList, &second);
}

TEST_F(ContextTest, ShippedFiltersAndDefaults)
{
    EXPECT_NE(Form->GetFilter("FLT_SEATED"), nullptr);
    EXPECT_EQ(Form->GetFilter("NO_SUCH_FILTER"), nullptr);
    TGenericDataSet guest;
    ASSERT_NE(Form->GetDefaulter(), nullptr);
    Form->GetDefaulter()->DefaultGuestData(guest, "NEW_GUEST");
    EXPECT_EQ(guest.GetField("INVITED"), "1");
}

TEST_F(ContextTest, FindActionIgnoresCase)
{
    ASSERT_NE(Form->FindAction("SAVEEVENTAS"), nullptr);
    EXPECT_EQ(Form->FindAction("saveEventAs"), Form->FindAction("SAVEEVENTAS"));
    EXPECT_EQ(Form->FindAction("NO_SUCH_ACTION"), nullptr);
    // This changes the event behind the form's back, so UpdateActions has to be called by hand.
    // SetEModified further down refreshes the action by itself.
    Form->Event()->SetModified(false);
    Form->UpdateActions();
    EXPECT_FALSE(Form->FindAction("SAVEEVENT")->isEnabled());
    Form->SetEModified(true);
    EXPECT_TRUE(Form->FindAction("SAVEEVENT")->isEnabled());
}

TEST_F(ContextTest, AutoGroupTables)
{
    // Settings 1 and 2 decide without a question. With 0 the user is asked: plain Yes or No counts
    // once and leaves 0, while the "to all" answers store 1 or 2. An unknown value such as 7 asks
    // too, and Cancel gives false and leaves it as it was.
    struct Case {
        const char* setting;
        int answer;
        bool result;
        const char* stored;
        bool asked;
    } cases[] = {
        {"1", 0, true, "1", false},          {"2", 0, false, "2", false},
        {"0", mrYes, true, "0", true},       {"0", mrNo, false, "0", true},
        {"0", mrYesToAll, true, "1", true},  {"0", mrNoToAll, false, "2", true},
        {"7", mrCancel, false, "7", true},
    };
    for (const Case& c : cases) {
        Form->SystemData().SetField("SYS_CREATETABLEGROUPS", c.setting);
        // The record of questions outlasts a round, so it is emptied before each case.
        Dialogs->Asked.clear();
        Dialogs->Answers = {c.answer};
        EXPECT_EQ(Form->AutoGroupTables(), c.result) << c.setting << " " << c.answer;
        EXPECT_EQ(Form->SystemData().GetField("SYS_CREATETABLEGROUPS"), c.stored) << c.setting << " " << c.answer;
        EXPECT_EQ(!Dialogs->Asked.empty(), c.asked);
        if (c.asked) {
            EXPECT_EQ(Dialogs->Asked[0].Id, "GROUPASTABLE");
        }
    }
}

TEST(RecentList, MovesOrInsertsAtTheFront)
{
    using V = std::vector<std::string>;
    // The last argument limits the length of the result, whatever the input holds. C moves from
    // third place to the front, and the fifth, empty entry is cut.
    EXPECT_EQ(AddToRecentList({"A", "B", "C", "D", ""}, "C", 4), (V{"C", "A", "B", "D"}));
    // E is new, so everything moves back by one and D falls off the end.
    EXPECT_EQ(AddToRecentList({"A", "B", "C", "D", ""}, "E", 4), (V{"E", "A", "B", "C"}));
    EXPECT_EQ(AddToRecentList({"A", "B", "C", "D", "E"}, "e", 4), (V{"e", "A", "B", "C"}));
    // Unused places are empty strings, and the result still has four entries.
    EXPECT_EQ(AddToRecentList({"", "", "", "", ""}, "X", 4), (V{"X", "", "", ""}));
}

TEST_F(ContextTest, RecentFilesLiveInTheUserSettings)
{
    Form->AddToRecentFiles("/a.qve");
    Form->AddToRecentFiles("/b.qve");
    // Differs from the first entry only in case, so it replaces that entry with the new spelling
    // and moves to the front.
    Form->AddToRecentFiles("/A.QVE");
    EXPECT_EQ(Form->RecentFiles(), (std::vector<std::string>{"/A.QVE", "/b.qve", "", ""}));
    // The keys count from 0, so Recent1 holds the second entry.
    EXPECT_EQ(Form->UserSettings().ReadString("Recent Files", "Recent1", ""), "/b.qve");
}

TEST_F(ContextTest, LargeActionPicturesFallBackToTheNormalOne)
{
    // Two pictures, one with a large version, made in the private data copy.
    const std::string folder = Path("shipped/images/actions");
    std::filesystem::create_directories(folder);
    QImage small(16, 16, QImage::Format_ARGB32);
    small.fill(Qt::red);
    QImage big(32, 32, QImage::Format_ARGB32);
    big.fill(Qt::blue);
    small.save(QString::fromStdString(folder + "/one.png"));
    big.save(QString::fromStdString(folder + "/one_L.png"));
    small.save(QString::fromStdString(folder + "/two.png"));
    WriteAll(Path("shipped/qvlang_pro_en.ini"), "[ACTION_IMAGES]\nNEWEVENT=one.png\nLOADEVENT=two.png\n");
    // The pictures and the ini file must be in place before the form is built.
    MakeForm();
    const auto smallIndex = [&](const char* n) { return Form->FindAction(n)->property("ImageIndex").toInt(); };
    EXPECT_GE(smallIndex("NEWEVENT"), 0);
    EXPECT_GE(smallIndex("LOADEVENT"), 0);
    auto* large = dynamic_cast<TNamedImageList*>(Form->LargeActionImages());
    ASSERT_NE(large, nullptr);
    // One ImageIndex serves both lists, so the large list must keep the order of the normal one.
    // LOADEVENT has no large file, yet its place is filled under the name two_L.png.
    EXPECT_EQ(large->GetIndexByName("one_L.png"), smallIndex("NEWEVENT"));
    EXPECT_EQ(large->GetIndexByName("two_L.png"), smallIndex("LOADEVENT"));
    EXPECT_EQ(large->Count(), Form->ActionImages()->Count());
}

} // namespace qv::testing

namespace qv::testing {

TEST_F(ContextTest, LanguageMenuOffersTheConfiguredLanguagesThatShip)
{
    // German ships its texts here, French (configured too) does not.
    WriteAll(Path("shipped/qvlang_de.ini"), "[ACTION_CAPTIONS]\nLANGUAGE_DE=Deutsch\n");
    MakeForm();
    QMenu* languages = nullptr;
    for (QMenu* m : Form->menuBar()->findChildren<QMenu*>())
        if (m->menuAction()->objectName() == "LANGUAGE")
            languages = m;
    ASSERT_NE(languages, nullptr);
    // Sends the signal a real opening would send, without showing a menu on the screen.
    emit languages->aboutToShow();
    // An action alone is not enough: it must also have an entry in this menu.
    const auto offered = [&](const char* code) {
        QAction* a = Form->FindAction(code);
        return a && FindMenuItemByAction(languages, a);
    };
    EXPECT_TRUE(offered("LANGUAGE_EN"));
    EXPECT_TRUE(offered("LANGUAGE_DE"));
    EXPECT_FALSE(offered("LANGUAGE_FR"));
    Form->FindAction("LANGUAGE_EN")->trigger();
    EXPECT_EQ(Form->SystemData().GetField("LANGUAGE"), "EN");
    EXPECT_EQ(Form->FindAction("NEWEVENT")->text(), "&New Event");
}

} // namespace qv::testing
