/*
 * Drives the guest editor, docked and modal, over a real main window and checks when edits in a
 * form reach the guest's record. Edits live in the form's own data set until Apply copies them
 * into the record and reports the change to the recording host; the tests compare these three
 * places. Where an edit would be lost, the editor puts a question through a callback, which the
 * fixture answers from a preset value and logs. So a test sets the answer first, then acts, then
 * reads the log, the record and the form. The group id test at the end builds its own editor,
 * because it changes the form definition beforehand.
 */
#include "guesteditorfixture.h"

#include "core/dates.h"
#include "core/widgets/msgdlg.h"
#include "event/guestrelations.h"
#include "event/roledata.h"
#include "forms/ui/dynframe.h"
#include "model/qvobjs.h"

#include <QAbstractButton>
#include <QDate>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <functional>
#include <map>

namespace qv::testing {
namespace {

// Gives each test two guests and a shown docked editor that holds no guest yet. The question about
// unsaved edits never opens a dialog here: it is logged in Asked and answered with Answer.
class GuestEditorTest : public TGuestWindowsTest {
protected:
    void SetUp() override
    {
        // Has to come first: the base class opens the main window whose event AddGuest writes to,
        // and installs the host and forms context for the guest windows.
        TGuestWindowsTest::SetUp();
        Ann = AddGuest("Ann", "Archer");
        Bob = AddGuest("Bob", "Baker");
        Editor = CreateGuestEditor(&Docks);
        Editor->AskApply = [this](const std::string& id) {
            Asked.push_back(id);
            return Answer;
        };
        Editor->resize(720, 600);
        Editor->show();
    }
    // The form's working copy, not the guest's record. The two differ from the first edit until
    // Apply, so tests read this for what the form holds and GetDataset() for what is stored.
    TGenericDataSet& Local() { return *Editor->Frame()->localdata(); }
    // Types into a field of the form as the user would.
    void Type(const char* field, const QString& text)
    {
        // The form's controls carry the field id as their object name, so a field missing from the
        // form definition gives null here.
        auto* edit = Editor->Frame()->findChild<QLineEdit*>(field);
        // A failed ASSERT leaves only this helper; the calling test runs on with the field
        // untouched.
        ASSERT_NE(edit, nullptr) << field;
        edit->setFocus();
        // With everything selected, the first key replaces the old text. An empty text sends no
        // key at all, so Type cannot clear a field.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        // Leaving the field ends the entry; the tests read the typed value from the working copy
        // straight after this.
        QTest::keyClick(edit, Qt::Key_Tab);
    }

    // Members outlive TearDown, so the dock manager still exists when FreeGuestWindows runs there.
    TMyDockManager Docks;
    // Plain pointers to guests of the main window's event. They dangle once the guest is deleted
    // or the event is replaced.
    TQV_Guest* Ann = nullptr;
    TQV_Guest* Bob = nullptr;
    TGuestForm1* Editor = nullptr;
    // Cancel by default, so a question a test did not expect refuses the switch and shows up as a
    // failure.
    int Answer = mrCancel;
    // Ids of the questions asked, in order. It only grows, so a test that loops over cases clears
    // it for each one.
    std::vector<std::string> Asked;
};

TEST_F(GuestEditorTest, StartsEmptyAndReadOnly)
{
    EXPECT_EQ(GuestEditor(), Editor);
    EXPECT_EQ(Editor->Guest(), nullptr);
    EXPECT_FALSE(Editor->InEditMode());
    // Setting no guest succeeds even though editing was requested; the request is simply not
    // honoured.
    ASSERT_TRUE(Editor->SetGuest(nullptr, true));
    EXPECT_FALSE(Editor->InEditMode());  // no guest, no editing
    EXPECT_FALSE(Editor->Action("MODIFYBUTTON")->isEnabled());
}

TEST_F(GuestEditorTest, SwitchingGuestsAsksAboutUnsavedEdits)
{
    struct Case {
        int answer;
        bool result;
        const char* annFirstName;  // after the switch
        bool showsBob;
        size_t dataChanges;
    };
    const Case cases[] = {
        {mrYes, true, "Anna", true, 1},
        {mrNo, true, "Ann", true, 0},
        {mrCancel, false, "Ann", false, 0},
    };
    // With mrYes, "Anna" is written to Ann's record, one data change is reported and Bob is shown.
    // With mrNo the record keeps "Ann" and nothing is reported. With mrCancel SetGuest returns
    // false and Ann stays in the editor.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // The mrYes case leaves "Anna" in the record, so the starting name is put back before each
        // case.
        Ann->GetDataset()->SetField("FIRSTNAME", "Ann");
        Editor->Frame()->SetModified(false);
        Host.DataChanges.clear();
        Asked.clear();
        ASSERT_TRUE(Editor->SetGuest(Ann, true));
        Type("FIRSTNAME", "Anna");
        ASSERT_TRUE(Editor->IsModified());
        Answer = c.answer;
        EXPECT_EQ(Editor->SetGuest(Bob, false), c.result);
        EXPECT_EQ(Asked, std::vector<std::string>{"GUESTDATA_MODIFIED_APPLY"});
        EXPECT_EQ(Ann->GetDataset()->GetField("FIRSTNAME"), c.annFirstName);
        EXPECT_EQ(Editor->Guest(), c.showsBob ? Bob : Ann);
        ASSERT_EQ(Host.DataChanges.size(), c.dataChanges);
        if (c.dataChanges) {
            EXPECT_EQ(Host.DataChanges[0], Ann->EKey());  // the old guest, not the new one
        }
        if (!c.result) {
            // Cancel keeps guest, edits and editing state.
            EXPECT_TRUE(Editor->InEditMode());
            EXPECT_EQ(Local().GetField("FIRSTNAME"), "Anna");
            // Answer is still mrCancel here. Without clearing the flag, the SetGuest(nullptr)
            // below would ask again and be refused, and Ann would stay bound for the next case.
            Editor->Frame()->SetModified(false);
        }
        Editor->SetGuest(nullptr, false);
    }
}

TEST_F(GuestEditorTest, NewAndOpenAskAboutUnappliedEdits)
{
    // The file holds a guest of its own, so an open that went through in spite of Cancel would
    // show in GuestNames().
    const std::string other = WriteEvent("other.qve", {"Olga|Other"});
    struct Case {
        const char* what;
        std::function<void()> run;
        int answer;
        bool replaced;
    };
    // The case that replaces the event must stay last: it removes the guests Ann and Bob point to,
    // and the cases before it rely on both still being there.
    const Case cases[] = {
        {"new, cancelled", [&] { Form->FindAction("NEWEVENT")->trigger(); }, mrCancel, false},
        {"open, cancelled", [&] { Form->OpenEventFile(other); }, mrCancel, false},
        {"new, not applied", [&] { Form->FindAction("NEWEVENT")->trigger(); }, mrNo, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Asked.clear();
        // After a cancelled case the editor still holds Ann with unsaved edits. Setting the same
        // guest again asks nothing, so the log stays empty until the command runs.
        ASSERT_TRUE(Editor->SetGuest(Ann, true));
        Type("FIRSTNAME", "Anna");
        // Marks the event itself as saved, so that the guest's unapplied edit is the only unsaved
        // thing when the command runs.
        Form->SetEModified(false);
        Answer = c.answer;
        c.run();
        EXPECT_EQ(Asked, std::vector<std::string>{"GUESTDATA_MODIFIED_APPLY"});
        if (c.replaced) {
            EXPECT_TRUE(GuestNames().empty());
            EXPECT_EQ(Editor->Guest(), nullptr);
        } else {
            EXPECT_EQ(GuestNames(), (std::vector<std::string>{"Ann|Archer", "Bob|Baker"}));
            EXPECT_EQ(Editor->Guest(), Ann);
            EXPECT_EQ(Local().GetField("FIRSTNAME"), "Anna");  // the edits stay
        }
    }
}

TEST_F(GuestEditorTest, SameGuestOnlyChangesTheEditingState)
{
    Editor->SetGuest(Ann, true);
    Type("FIRSTNAME", "Anne");
    // Answer is mrCancel, so this could not return true if a question were asked. Leaving editing
    // mode neither applies nor drops the edit.
    ASSERT_TRUE(Editor->SetGuest(Ann, false));
    EXPECT_TRUE(Asked.empty());
    EXPECT_FALSE(Editor->InEditMode());
    EXPECT_EQ(Local().GetField("FIRSTNAME"), "Anne");
}

TEST_F(GuestEditorTest, GuestListNoticeRebindsOrLetsGo)
{
    Editor->SetGuest(Ann, false);
    Ann->GetDataset()->SetField("CITY", "Leeds");
    Form->NotifyGuestListChange(true);
    EXPECT_EQ(Local().GetField("CITY"), "Leeds");  // changed elsewhere, shown

    Editor->SetGuest(Ann, true);
    Type("FIRSTNAME", "Anita");
    Ann->GetDataset()->SetField("CITY", "York");
    Form->NotifyGuestListChange(true);
    EXPECT_EQ(Local().GetField("FIRSTNAME"), "Anita");  // unsaved edits stay
    // With unsaved edits the working copy is kept as a whole: even the untouched CITY stays at
    // "Leeds" while the record already says "York".
    EXPECT_EQ(Local().GetField("CITY"), "Leeds");

    // The guest goes while its edits are unsaved: let go without a question about a
    // record that no longer exists (ASan would see a read of the freed record).
    Ann->Delete();
    Form->NotifyGuestListChange(true);
    EXPECT_TRUE(Asked.empty());
    EXPECT_EQ(Editor->Guest(), nullptr);
    EXPECT_FALSE(Editor->InEditMode());
    // With Answer at mrCancel this succeeds only if no unsaved edits were left behind by the
    // deleted guest.
    EXPECT_TRUE(Editor->SetGuest(Bob, false));
    EXPECT_TRUE(Asked.empty());
}

TEST_F(GuestEditorTest, BuildNameFromItsParts)
{
    struct Case {
        bool withTitle;
        const char *title2, *first, *second, *surname, *name;
    };
    // Each part is trimmed before joining. An empty second name adds no extra space, and neither
    // does an empty first name after a title: "Prof." and "Archer" give "Prof. Archer". Without a
    // title the space before the surname remains, so an empty first name gives " Archer".
    const Case cases[] = {
        {true, "Dr.", "Ann", "", "Archer", "Dr. Ann Archer"},
        {false, "Dr.", "Ann", "", "Archer", "Ann Archer"},
        {true, " Dr. ", "  Ann ", " Lee ", " Archer ", "Dr. Ann Lee Archer"},
        {false, "", "", "", "Archer", " Archer"},
        {true, "Prof.", "", "", "Archer", "Prof. Archer"},
    };
    Editor->SetGuest(Ann, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Form->SystemData().SetField("SYS_INCLUDETITLE2INNAME", c.withTitle ? "1" : "0");
        Local().SetFieldInternal("TITLE2", c.title2);
        Local().SetFieldInternal("FIRSTNAME", c.first);
        Local().SetFieldInternal("SECONDNAME", c.second);
        Local().SetFieldInternal("SURNAME", c.surname);
        Editor->Action("BUILD_NAME")->trigger();
        EXPECT_EQ(Local().GetField("NAME"), c.name);
    }
}

TEST_F(GuestEditorTest, TypingANamePartRebuildsTheName)
{
    // No action is triggered by hand here: leaving the SURNAME field has to rebuild NAME, both in
    // the working copy and in the visible control.
    Editor->SetGuest(Ann, true);
    Type("SURNAME", "Carter");
    EXPECT_EQ(Local().GetField("NAME"), "Ann Carter");
    EXPECT_EQ(Editor->Frame()->findChild<QLineEdit*>("NAME")->text(), "Ann Carter");
}

TEST_F(GuestEditorTest, CalcAgeAroundTheBirthday)
{
    const QDate today = QDate::currentDate();
    auto iso = [](QDate d) { return d.toString(Qt::ISODate).toStdString(); };
    struct Case {
        std::string birth;
        std::string age;
    };
    // The order matters. The empty date follows the row that gave 30, so its "0" shows that AGE is
    // reset and not merely left alone. The future date leaves AGE untouched, so its "0" comes from
    // the row before; placed after the 30 it would read "30".
    const Case cases[] = {
        {iso(today.addYears(-30).addDays(1)), "29"},  // the day before the 30th birthday
        {iso(today.addYears(-30)), "30"},
        {"", "0"},
        {"no date", "0"},
        {iso(today.addYears(1)), "0"},  // in the future: the last value stays
    };
    Editor->SetGuest(Ann, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.birth);
        Local().SetFieldInternal("BTHDAT", c.birth);
        Editor->Action("CALC_AGE")->trigger();
        EXPECT_EQ(Local().GetField("AGE"), c.age);
    }
}

TEST_F(GuestEditorTest, EscortAndItsLinkStayInStep)
{
    Editor->SetGuest(Ann, true);
    Local().SetFieldInternal("ESCORT", "  abc  ");
    Editor->Action("ESCORT_UPDATE")->trigger();
    // The escort text goes into the link untrimmed, in front of the suffix.
    EXPECT_EQ(Local().GetField("ESCORTLINK"), "  abc  :L5");
    Local().SetFieldInternal("ESCORT", "");
    // The link still holds "  abc  :L5" although ESCORT was just emptied: SetFieldInternal does
    // not run the field's update action. The text before the colon comes back trimmed, as "abc".
    Editor->Action("ESCORTLINK_UPDATE")->trigger();
    EXPECT_EQ(Local().GetField("ESCORT"), "abc");
    Local().SetFieldInternal("ESCORT", "   ");
    Editor->Action("ESCORT_UPDATE")->trigger();
    // An escort of blanks counts as none, so the link is emptied and gets no suffix.
    EXPECT_EQ(Local().GetField("ESCORTLINK"), "");
    Local().SetFieldInternal("ESCORTLINK", "no colon");
    Editor->Action("ESCORTLINK_UPDATE")->trigger();
    // Without a colon the link yields no escort, and the blanks left in ESCORT are overwritten
    // with an empty text.
    EXPECT_EQ(Local().GetField("ESCORT"), "");
}

TEST_F(GuestEditorTest, RoleUpdateTakesTheRolesPicture)
{
    // The cast is unchecked: it relies on the main form's role configuration being a TRoleConfig.
    auto* roles = static_cast<TRoleConfig*>(Form->GetRoleConfig());
    const TGUID picture = TGUID::NewGUID();
    roles->AddRole(1500, "Speaker", false, picture);
    roles->AddRole(1501, "Without picture", false, TGUID{});
    struct Case {
        const char* role;
        const char* ownImage;
        std::string image;
    };
    const std::string kept = "kept";
    // Only a known role that has a picture, with OWN_IMAGE at "0", replaces the image. An unknown
    // number, a text that is no number and a hand-picked image all leave it.
    const Case cases[] = {
        {"1500", "0", GUIDToRESTString(picture)},
        {"1501", "0", kept},  // a role without picture leaves it
        {"0", "0", kept},
        {"1999", "0", kept},  // no such role
        {"x", "0", kept},
        {"1500", "1", kept},  // chosen by hand
    };
    Editor->SetGuest(Ann, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        // Put back for each case, because the first one overwrites it with the role's picture.
        Local().SetFieldInternal("IMAGE", kept);
        Local().SetFieldInternal("OWN_IMAGE", c.ownImage);
        Local().SetFieldInternal("EVENTROLE", c.role);
        Editor->Action("ROLE_UPDATE")->trigger();
        EXPECT_EQ(Local().GetField("IMAGE"), c.image);
    }
    // 32 hex digits and 4 hyphens make 36 characters, so the stored form has no braces.
    EXPECT_EQ(GUIDToRESTString(picture).size(), 36u);

    // Picking an image sets the flag that makes ROLE_UPDATE keep the image in the last case above.
    Local().SetFieldInternal("OWN_IMAGE", "");
    Editor->Action("IMAGESEL_UPDATE")->trigger();
    EXPECT_EQ(Local().GetField("OWN_IMAGE"), "1");
}

TEST_F(GuestEditorTest, ModifyButtonSwitchesEditingOn)
{
    QAction* modify = Editor->Action("MODIFYBUTTON");
    Editor->SetGuest(Ann, false);
    EXPECT_TRUE(modify->isEnabled());
    modify->trigger();
    EXPECT_TRUE(Editor->InEditMode());
    EXPECT_FALSE(Editor->MODIFYBUTTONUpdate());  // already editing

    // The right is asked for through the host, so changing the flag is enough; setting the next
    // guest brings the action up to date.
    Host.Authorized = false;
    Editor->SetGuest(Bob, false);
    EXPECT_FALSE(modify->isEnabled());
}

TEST_F(GuestEditorTest, ModifyButtonFollowsRightsWhileIdle)
{
    QAction* modify = Editor->Action("MODIFYBUTTON");
    Editor->SetGuest(Ann, false);
    ASSERT_TRUE(modify->isEnabled());
    Host.Authorized = false;  // the right is withdrawn with nothing else happening
    // The macro runs the event loop while it waits, up to two seconds. No editor method is called,
    // so the editor has to notice the change by itself.
    QTRY_VERIFY_WITH_TIMEOUT(!modify->isEnabled(), 2000);
    Host.Authorized = true;
    QTRY_VERIFY_WITH_TIMEOUT(modify->isEnabled(), 2000);
}

TEST_F(GuestEditorTest, ApplyRunsTheGuestDataCommand)
{
    Editor->SetGuest(Ann, true);
    Type("CITY", "Bath");
    Editor->Frame()->ApplyDataAction()->trigger();
    EXPECT_EQ(Ann->GetDataset()->GetField("CITY"), "Bath");
    EXPECT_EQ(Host.DataChanges, std::vector<std::string>{Ann->EKey()});
    EXPECT_EQ(Editor->Guest(), Ann);  // the docked editor keeps its guest
    EXPECT_FALSE(Editor->IsModified());
}

TEST_F(GuestEditorTest, LanguageSwitchKeepsEditsAndState)
{
    Editor->SetGuest(Ann, true);
    Type("CITY", "Hull");
    Editor->UpdateFormUIL();
    EXPECT_TRUE(Editor->InEditMode());
    EXPECT_TRUE(Editor->IsModified());
    EXPECT_EQ(Local().GetField("CITY"), "Hull");
    // The control is looked up after the switch, so no pointer to a control is held across
    // UpdateFormUIL.
    EXPECT_EQ(Editor->Frame()->findChild<QLineEdit*>("CITY")->text(), "Hull");

    Answer = mrNo;
    Editor->SetGuest(Bob, false);
    EXPECT_EQ(Asked.size(), 1u);  // the edits were still there to ask about
    Editor->UpdateFormUIL();
    EXPECT_FALSE(Editor->InEditMode());  // a read-only form stays read-only
}

TEST_F(GuestEditorTest, ModelCallsReleaseAndShow)
{
    Editor->SetGuest(Ann, true);
    EXPECT_EQ(GuestEditorGuest(), Ann);
    EXPECT_TRUE(GuestEditorEnabled());
    Type("CITY", "Ely");
    Answer = mrCancel;
    // Not forced, so the question is put and Cancel refuses the release; the edit to CITY is still
    // pending for the forced call.
    EXPECT_FALSE(GuestEditorRelease(false));
    EXPECT_TRUE(GuestEditorRelease(true));  // forced: edits dropped unasked
    EXPECT_EQ(Ann->GetDataset()->GetField("CITY"), "");
    GuestEditorShow(Bob);
    EXPECT_EQ(GuestEditorGuest(), Bob);
    // Showing a guest this way is read-only, although the editor was in editing mode for Ann
    // before.
    EXPECT_FALSE(GuestEditorEnabled());
}

TEST_F(GuestEditorTest, ContextMenuFromItsDefinition)
{
    ASSERT_NE(Editor->PopupMenu(), nullptr);
    // QMenu::actions() counts separators as well as commands.
    EXPECT_EQ(Editor->PopupMenu()->actions().size(), 4);
}

TEST_F(GuestEditorTest, ScreenshotWhileEditing)
{
    Ann->GetDataset()->SetField("GENDER", "FEMALE");
    Ann->GetDataset()->SetField("CITY", "Leeds");
    Editor->SetGuest(Ann, true);
    Type("STREET", "1 Park Row");
    Shot(Editor, "guesteditor_editing.png");
    // The form covers the window; without it the window's own colour shows.
    Editor->Frame()->hide();
    const QImage pic = Editor->grab().toImage();
    Editor->Frame()->show();
    const QWidget* client = Editor->ClientArea();
    // Three pixels in from the lower right corner of the client area, converted to the editor's
    // coordinates because the picture was taken of the whole editor.
    const QPoint corner = client->mapTo(Editor, QPoint(client->width() - 3, client->height() - 3));
    EXPECT_EQ(pic.pixelColor(corner), QColor(226, 226, 240));
}

TEST_F(GuestEditorTest, ModalEditorEndsWithOkOrCancel)
{
    TModalGuestForm1& modal = ModalGuestEditor();
    struct Case {
        bool apply;
        bool result;
        const char* city;
    };
    // Revert has to run before Apply: it expects an empty CITY, and the applied case leaves
    // "Wells" in Bob's record.
    for (const Case& c : {Case{false, false, ""}, Case{true, true, "Wells"}}) {
        SCOPED_TRACE(c.apply);
        Host.DataChanges.clear();
        // Execute blocks until the dialog ends, so the user's part is queued beforehand and runs
        // inside the dialog's own event loop.
        QTimer::singleShot(0, [&] {
            modal.Frame()->localdata()->SetField("CITY", "Wells");
            // Writing to the data set directly takes the place of typing, so the form is marked as
            // modified by hand.
            modal.Frame()->SetModified(true);
            (c.apply ? modal.Frame()->ApplyDataAction() : modal.Frame()->RevertDataAction())->trigger();
        });
        EXPECT_EQ(modal.Execute(Bob), c.result);
        EXPECT_EQ(Bob->GetDataset()->GetField("CITY"), c.city);
        EXPECT_EQ(Host.DataChanges.size(), c.apply ? 1u : 0u);
        EXPECT_EQ(modal.Guest(), nullptr);  // the dialog lets go either way
    }
}

TEST_F(GuestEditorTest, ModalEditorLeftByEscapeOrCloseBoxKeepsNothing)
{
    TModalGuestForm1& modal = ModalGuestEditor();
    const std::function<void()> ways[] = {
        [&] { QTest::keyClick(modal.Dialog(), Qt::Key_Escape); },
        [&] { modal.Dialog()->close(); },
    };
    for (const auto& leave : ways) {
        QTimer::singleShot(0, [&] {
            modal.Frame()->localdata()->SetField("CITY", "Wells");
            modal.Frame()->SetModified(true);
            leave();
        });
        EXPECT_FALSE(modal.Execute(Bob));
        EXPECT_EQ(Bob->GetDataset()->GetField("CITY"), "");
        EXPECT_EQ(modal.Guest(), nullptr);
        // Opened again, the editor shows the guest as stored, with nothing to apply.
        bool modified = true;
        // This value and the true above are ones the checks reject, so the test also fails if the
        // queued call never ran.
        std::string shown = "?";
        QTimer::singleShot(0, [&] {
            modified = modal.IsModified();
            shown = modal.Frame()->localdata()->GetField("CITY");
            // Ends the second Execute; without it the dialog would wait for input.
            modal.Dialog()->reject();
        });
        EXPECT_FALSE(modal.Execute(Bob));
        EXPECT_FALSE(modified);
        EXPECT_EQ(shown, "");
        EXPECT_EQ(Bob->GetDataset()->GetField("CITY"), "");
    }
}

TEST_F(GuestEditorTest, ApplyKeepsAnotherWindowsChange)
{
    Editor->SetGuest(Ann, true);
    Type("FIRSTNAME", "Anita");
    // Quick entry writes the same guest meanwhile.
    Ann->GetDataset()->SetField("CITY", "York");
    // The working copy was loaded before CITY became "York". Apply therefore must write only the
    // field edited here, since writing the whole copy would put the old city back.
    Editor->Frame()->ApplyDataAction()->trigger();
    EXPECT_EQ(Ann->GetDataset()->GetField("FIRSTNAME"), "Anita");
    EXPECT_EQ(Ann->GetDataset()->GetField("CITY"), "York");
    EXPECT_EQ(Local().GetField("CITY"), "York") << "the form shows the record as it now is";
    EXPECT_FALSE(Editor->IsModified());
}

// Browsing to a guest whose gender is none of the choices keeps it: the gender's
// defaulting does not run and nothing is written; an edit applied stores only itself.
TEST_F(GuestEditorTest, ShowingAGuestKeepsAGenderThatIsNoChoice)
{
    Ann->GetDataset()->SetField("GENDER", "FEMALE");
    Bob->GetDataset()->SetField("GENDER", "NOTDEF");
    int defaulted = 0;
    // Counts the runs of the defaulting action, whoever triggers it.
    QObject::connect(Editor->Action("DEFAULTING"), &QAction::triggered, Editor, [&defaulted] { ++defaulted; });
    auto fields = [](const TGenericDataSet& d) {  // empty and absent fields read alike
        std::map<std::string, std::string> r;
        for (const std::string& f : d.GetFieldList())
            if (!d.GetField(f).empty())
                r[f] = d.GetField(f);
        return r;
    };
    // Taken before the editor touches Bob, so it serves both as the expected form content and,
    // with CITY added, as the expected record after Apply.
    auto bob = fields(*Bob->GetDataset());
    // Ann's valid gender is shown first, so moving on to Bob takes the form from a real choice to
    // none.
    ASSERT_TRUE(Editor->SetGuest(Ann, true));
    ASSERT_TRUE(Editor->SetGuest(Bob, true));
    EXPECT_EQ(defaulted, 0);
    EXPECT_EQ(fields(Local()), bob);
    EXPECT_FALSE(Editor->IsModified());

    Type("CITY", "Bath");
    Editor->Frame()->ApplyDataAction()->trigger();
    bob["CITY"] = "Bath";
    EXPECT_EQ(fields(*Bob->GetDataset()), bob);
    EXPECT_EQ(defaulted, 0);
}

TEST_F(GuestEditorTest, StateBoxesAppliedReachTheStatusBarCounts)
{
    // Ann and Bob: both invited, neither confirmed nor cancelled.
    EXPECT_EQ(ShownCounts(), (std::array<int, 6>{2, 2, 0, 2, 0, 0}));
    // The steps build on each other, as a click toggles the box in Ann's record. In each row
    // unconfirmed equals invited minus cancelled minus confirmed: after CANCELLED 2 - 1 - 0 = 1,
    // and after INVITED is switched off 1 - 1 - 0 = 0, although Bob is still invited and
    // unconfirmed.
    struct Step {
        const char* box;
        std::array<int, 6> shown;  // persons, invited, cancelled, unconfirmed, confirmed, seated
    } steps[] = {{"CONFIRMED", {2, 2, 0, 1, 1, 0}}, {"CONFIRMED", {2, 2, 0, 2, 0, 0}},
                 {"CANCELLED", {2, 2, 1, 1, 0, 0}}, {"INVITED", {2, 1, 1, 0, 0, 0}}};
    for (const Step& s : steps) {
        // Run for each step, so that editing is on before the box is clicked.
        Editor->SetGuest(Ann, true);
        auto* box = Editor->Frame()->findChild<QAbstractButton*>(s.box);
        ASSERT_NE(box, nullptr) << s.box;
        box->click();
        Editor->Frame()->ApplyDataAction()->trigger();
        // ShownCounts waits for the delayed recount, so the numbers compared are those after this
        // Apply.
        EXPECT_EQ(ShownCounts(), s.shown) << s.box;
    }
}

} // namespace
} // namespace qv::testing

namespace qv::testing {

// An Apply writes back what the form changed: the guest's escort links are left as
// the relation matrix or the other guest's editor set them.
TEST_F(GuestEditorTest, AnUnrelatedEditKeepsEscortLinksAndTheirStrength)
{
    TQV_Event& ev = *Form->Event();
    // Relations are directed, so the pair needs one entry each way and both are checked
    // separately.
    ev.SetRelation(Ann->GetGUID(), Bob->GetGUID(), 3, "ESCORT0");
    ev.SetRelation(Bob->GetGUID(), Ann->GetGUID(), 3, "ESCORT0");
    auto strength = [&](TQV_Guest* from, TQV_Guest* to) {
        TGuestRelation* r = ev.GetGuestRelationList().Find(from->GetGUID(), to->GetGUID());
        // -99 stands for no relation, which keeps a removed link apart from one whose strength has
        // changed.
        return r ? int(r->relpref()) : -99;
    };
    for (TQV_Guest* edited : {Ann, Bob}) {
        SCOPED_TRACE(edited->GetDataset()->GetField("FIRSTNAME"));
        Editor->SetGuest(edited, true);
        Type("CITY", "York");
        Editor->Frame()->ApplyDataAction()->trigger();
        EXPECT_EQ(edited->GetDataset()->GetField("CITY"), "York");
        EXPECT_EQ(strength(Ann, Bob), 3);
        EXPECT_EQ(strength(Bob, Ann), 3);
    }

    // Ann's escort removed in her editor stays removed when Bob's record is applied.
    Editor->SetGuest(Ann, true);
    Local().SetFieldInternal("ESCORT", "");
    // Setting the field alone leaves the link as it was; this action empties ESCORTLINK to match.
    Editor->Action("ESCORT_UPDATE")->trigger();
    // Nothing was typed, so the form has to be told that there is something to apply.
    Editor->Frame()->SetModified(true);
    Editor->Frame()->ApplyDataAction()->trigger();
    ASSERT_EQ(strength(Ann, Bob), -99);
    ASSERT_EQ(Ann->GetDataset()->GetField("ESCORT"), "");
    // Bob's editor opens after Ann's link is gone. Applying only his city must not write the
    // pair's old state back.
    Editor->SetGuest(Bob, true);
    Type("CITY", "Leeds");
    Editor->Frame()->ApplyDataAction()->trigger();
    EXPECT_EQ(Bob->GetDataset()->GetField("CITY"), "Leeds");
    EXPECT_EQ(strength(Ann, Bob), -99) << "the removed escort does not come back";
    EXPECT_EQ(Ann->GetDataset()->GetField("ESCORT"), "");
}

} // namespace qv::testing

namespace qv::testing {

// A form of the planner's own with the group id: what is typed there moves the guest,
// a blank id takes him out of his group, and the membership survives save and reopen.
TEST_F(TGuestWindowsTest, ATypedGroupIdMovesTheGuest)
{
    // The definition is changed before an editor exists, which is why this test uses the base
    // fixture: GuestEditorTest creates its editor in SetUp.
    const std::string form = Path("shipped/forms/GUESTDATA_EN.xml");
    std::string text = ReadAll(form);
    const size_t city = text.find("<FIELD id=\"CITY\"");
    // Without the CITY field there is no place to insert at, and insert() would throw on npos.
    ASSERT_NE(city, std::string::npos);
    text.insert(city, "<FIELD id=\"GROUPID\" description=\"Group\" width=\"120\"/>\n    ");
    WriteAll(form, text);

    TQV_Event& ev = *Form->Event();
    TQV_Guest* ann = AddGuest("Ann", "Archer");
    TQV_GuestGroup* family = ev.GetGuestGroupList().GroupByIDOrNew("family");
    TQV_GuestGroup* work = ev.GetGuestGroupList().GroupByIDOrNew("work");
    ann->SetGroupByGroupID("family");
    ASSERT_EQ(ann->GetGroup(), family);

    TMyDockManager docks;
    TGuestForm1* editor = CreateGuestEditor(&docks);
    editor->show();
    // The ASSERTs inside leave only the lambda, so a failure here does not stop the loop below.
    auto type = [&](const QString& value) {
        ASSERT_TRUE(editor->SetGuest(ann, true));
        auto* edit = editor->Frame()->findChild<QLineEdit*>("GROUPID");
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, value);
        // keyClicks with an empty text sends nothing, so the selected id has to be removed with
        // Delete.
        if (value.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClick(edit, Qt::Key_Tab);
        editor->Frame()->ApplyDataAction()->trigger();
    };
    // Each blank follows a real group, so each row changes the membership. The last one leaves Ann
    // without a group, which is the state the file has to bring back.
    struct Case {
        QString typed;
        TQV_GuestGroup* group;
    } cases[] = {{"work", work}, {"", nullptr}, {"family", family}, {"", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        type(c.typed);
        EXPECT_EQ(ann->GetGroup(), c.group);
        EXPECT_EQ(ann->GetDataset()->GetField("GROUPID"), c.group ? c.group->GetEGroupID() : "");
        // The key to the group is filled exactly when there is a group, so the typed id and the
        // stored reference cannot drift apart.
        EXPECT_EQ(ann->GetDataset()->GetField("FK_guestgroup_ID").empty(), c.group == nullptr);
    }
    // Opening the file replaces the event, so the old pointer is of no use afterwards; the GUID
    // finds the same guest in the new one.
    const TGUID annGuid = ann->GetGUID();
    const std::string file = Path("grouped.qve");
    Dialogs->Files = {file};
    Form->SaveEventAs();
    ASSERT_EQ(Form->GetELoadedEventFileName(), file);
    Form->OpenEventFile(file);
    ASSERT_TRUE(Dialogs->Errors.empty()) << Dialogs->Errors.front();
    TQV_Guest* again = Form->Event()->GetGuestList().GuestFromGUID(annGuid);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetGroup(), nullptr);
}

} // namespace qv::testing
