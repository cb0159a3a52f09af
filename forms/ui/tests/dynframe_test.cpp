/*
 * Builds real forms from their definitions and drives their controls as a user would, checking
 * both what the widgets show and what ends up stored. The fixture loads a form, builds it, binds a
 * data set and shows it, in that order. An edit first lands in the frame's own copy, and the bound
 * data set changes only when the edits are applied. Callbacks on the frame stand in for the
 * questions it would ask the user, while the prompt dialogs at the end are answered by a timer.
 * Screenshots are saved along the way.
 */
#include "forms/ui/dynframe.h"

#include "core/inifiles.h"
#include "core/uil.h"
#include "fakemainform.h"
#include "ui/controls/panels.h"
#include "ui/dialogs/prompts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>

namespace qv {
namespace {

class FormFrame : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so all
        // three must outlast this function; hence the statics.
        static int argc = 1;
        static char name[] = "forms_ui_test";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object per process, so an existing one is reused.
        if (!QApplication::instance())
            new QApplication(argc, argv);
        SetUILanguage("en");
        RegisterDynamicForms();
    }
    void SetUp() override
    {
        // The values are set before binding because the frame works on a copy, which it takes in
        // SetDataSet.
        data.SetField("DEMO_NAME", "Summer gala");
        data.SetField("DEMO_KIND", "A");
        data.SetField("DEMO_PUBLIC", "true");
        frame.LoadForm2("FORM_DEMO");
        frame.BuildForm();
        frame.FitSize();
        frame.SetDataSet(&data);
        frame.show();
    }
    template <class W>
    W* Control(const char* id)
    {
        // Finds a control by object name, which is the field id. The result is null when the id is
        // absent or its widget is not a W, so a wrong type looks the same as a missing field.
        return frame.findChild<W*>(id);
    }
    void Shot(const std::string& name)
    {
        // Without QV_BINARY_DIR the picture goes to the current directory.
        const char* dir = std::getenv("QV_BINARY_DIR");
        const std::filesystem::path file = std::filesystem::path(dir ? dir : ".") / name;
        // Pending layout and paint events run first, so the picture shows the page as it now
        // stands.
        QApplication::processEvents();
        // A failed assertion leaves only this helper; the calling test is marked failed but runs
        // on.
        ASSERT_TRUE(frame.grab().save(QString::fromStdString(file.string())));
    }

    test::TFakeMainForm mf;
    TGenericDataSet data;
    TdynamicFrame frame;
};

TEST_F(FormFrame, BuildsPagesFieldsAndBottomPanel)
{
    EXPECT_TRUE(frame.BuildError().empty());
    EXPECT_EQ(frame.FFormCaption(), "Form demonstration");
    // Fatal on purpose, since the next checks reach into pages by index.
    ASSERT_EQ(frame.PageControl()->count(), 4);
    EXPECT_EQ(frame.PageControl()->tabText(1), "Access");
    EXPECT_NE(qobject_cast<QScrollArea*>(frame.PageControl()->widget(0)), nullptr);
    ASSERT_NE(Control<QLineEdit>("DEMO_NAME"), nullptr);
    EXPECT_EQ(Control<QLineEdit>("DEMO_NAME")->text(), "Summer gala");
    EXPECT_EQ(Control<QLineEdit>("DEMO_SECRET_PASSWORD")->echoMode(), QLineEdit::Password);
    // The check field reads "true" as ticked; showing it stores nothing.
    EXPECT_TRUE(Control<QCheckBox>("DEMO_PUBLIC")->isChecked());
    EXPECT_EQ(frame.localdata()->GetField("DEMO_PUBLIC"), "true");
    EXPECT_EQ(frame.minimumSize(), QSize(480, 300));  // the form's minimum size
    EXPECT_GE(frame.width(), 480);
    Shot("forms_demo_general.png");
    frame.ShowPage("ACCESS");
    Shot("forms_demo_access.png");
}

TEST_F(FormFrame, EditsStayInTheCopyUntilApplied)
{
    QLineEdit* name = Control<QLineEdit>("DEMO_NAME");
    // setText emits the change signal just as typing does, so the edit takes the normal path into
    // the copy.
    name->setText("Winter ball");
    EXPECT_EQ(frame.localdata()->GetField("DEMO_NAME"), "Winter ball");
    EXPECT_EQ(data.GetField("DEMO_NAME"), "Summer gala");
    EXPECT_TRUE(frame.IsModified());
    EXPECT_TRUE(frame.ApplyDataAction()->isEnabled());
    // trigger does nothing on a disabled action, so the enabled check above also guards this step.
    frame.ApplyDataAction()->trigger();
    EXPECT_EQ(data.GetField("DEMO_NAME"), "Winter ball");
    EXPECT_FALSE(frame.IsModified());

    name->setText("Spring fair");
    // Revert goes back to the last applied value, "Winter ball", and not to the "Summer gala" the
    // fixture started with.
    frame.RevertDataAction()->trigger();
    EXPECT_EQ(name->text(), "Winter ball");

    // Answers the confirmation for clearing with yes, so that no one has to.
    frame.ConfirmClear = [] { return true; };
    frame.ClearDataAction()->trigger();
    EXPECT_EQ(name->text(), "");
    EXPECT_EQ(frame.localdata()->GetField("DEMO_NAME"), "");
    // Clearing emptied the copy only: the bound data still holds "Winter ball", and reverting
    // brings it back.
    frame.RevertDataAction()->trigger();
    EXPECT_EQ(name->text(), "Winter ball");
}

TEST_F(FormFrame, LeaveFormCheckAnswers)
{
    // Yes applies the edit and leaves, No leaves with the stored value untouched, and Cancel stays
    // on the form, also storing nothing.
    struct Case {
        int answer;
        bool leaves;
        const char* stored;
    } cases[] = {{mrYes, true, "X"}, {mrNo, true, "Summer gala"}, {mrCancel, false, "Summer gala"}};
    for (const Case& c : cases) {
        frame.SetDataSet(&data);
        data.SetField("DEMO_NAME", "Summer gala");
        // Binding again brings the reset value into the frame. After the Yes case the edit shows
        // "X"; without a reload, setting "X" once more would change nothing, emit no signal and
        // leave the next case without a modification to ask about.
        frame.SetDataSet(&data);
        EXPECT_TRUE(frame.LeaveFormCheck("ASK"));  // not modified: no question
        Control<QLineEdit>("DEMO_NAME")->setText("X");
        frame.AskLeave = [&](const std::string&) { return c.answer; };
        EXPECT_EQ(frame.LeaveFormCheck("ASK"), c.leaves);
        EXPECT_EQ(data.GetField("DEMO_NAME"), c.stored);
    }
}

TEST_F(FormFrame, HostActionComesBeforeBuiltIn)
{
    QAction host("host apply");
    host.setObjectName("APPLYBUTTON");
    // The host action carries the name of a built-in one, so the lookup has two candidates and
    // must pick the host's. CANCELBUTTON has no host action and falls back to the revert action.
    frame.SetCustomActions({&host});
    EXPECT_EQ(frame.FindAction("APPLYBUTTON"), &host);
    EXPECT_EQ(frame.FindAction("CANCELBUTTON"), frame.RevertDataAction());
    EXPECT_EQ(frame.FindAction("NO_SUCH_ACTION"), nullptr);
}

TEST_F(FormFrame, KindHidesNotesAndDisablesAccessTab)
{
    QPlainTextEdit* notes = Control<QPlainTextEdit>("DEMO_NOTES");
    ASSERT_NE(notes, nullptr);
    // isHidden reports whether the widget itself was hidden. isVisible would also be false when
    // the widget merely sits on a page that is not in front.
    EXPECT_FALSE(notes->isHidden());
    EXPECT_TRUE(frame.PageControl()->isTabEnabled(1));
    Control<QLineEdit>("DEMO_KIND")->setText("B");
    EXPECT_TRUE(notes->isHidden());
    EXPECT_FALSE(frame.PageControl()->isTabEnabled(1));
    Shot("forms_demo_kind_b.png");
    // Lower case "a" undoes what "B" did, so notes and tab end up as they were with the fixture's
    // "A".
    Control<QLineEdit>("DEMO_KIND")->setText("a");
    EXPECT_FALSE(notes->isHidden());
    EXPECT_TRUE(frame.PageControl()->isTabEnabled(1));
}

TEST_F(FormFrame, EnableConditionAndEmailCheckOnLeaving)
{
    // The condition reads the stored text: "1" enables the address.
    data.SetField("DEMO_PUBLIC", "1");
    // The frame took its copy in SetUp, so the new "1" counts only after binding again.
    frame.SetDataSet(&data);
    QLineEdit* mail = Control<QLineEdit>("DEMO_MAIL");
    EXPECT_TRUE(mail->isEnabled());
    Control<QCheckBox>("DEMO_PUBLIC")->setChecked(false);
    EXPECT_FALSE(mail->isEnabled());
    // Ticked again because a disabled widget cannot take the focus needed below.
    Control<QCheckBox>("DEMO_PUBLIC")->setChecked(true);
    std::string warned;
    frame.Warn = [&](const std::string& id, const std::string&) { warned = id; };
    frame.activateWindow();
    // Focus changes reach the widgets only while their window is active, and the address check
    // hangs on the field losing focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    mail->setFocus();
    mail->setText("not an address");
    EXPECT_TRUE(mail->styleSheet().isEmpty());  // no check while typing
    // Moving the focus away is what starts the check: the field gets marked and the warning is
    // raised.
    Control<QLineEdit>("DEMO_NAME")->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(mail->styleSheet().isEmpty());
    EXPECT_EQ(warned, "INVALID_EMAILADDRESS");
    // Correcting the text clears the mark at once, although the focus is elsewhere and the field
    // is not left again.
    mail->setText("team@example.org");
    EXPECT_TRUE(mail->styleSheet().isEmpty());
}

TEST_F(FormFrame, ExcludeLinksPruneTheOtherField)
{
    QLineEdit* night = Control<QLineEdit>("DEMO_NIGHT_TABLES");
    night->setText("T2|T3");
    // T2 is now in both lists, so the field edited last keeps it and the other loses it: "T2|T3"
    // becomes "T3", in the control and in the copy.
    Control<QLineEdit>("DEMO_DAY_TABLES")->setText("T1|T2");
    EXPECT_EQ(night->text(), "T3");
    EXPECT_EQ(frame.localdata()->GetField("DEMO_NIGHT_TABLES"), "T3");
}

TEST_F(FormFrame, RebuildFromAnEventWaitsForTheHandler)
{
    // DEMO_KIND's event rebuilds the form while its own edit is still reporting the change.
    QAction rebuild;
    // The frame finds the action to run by this name, the field id followed by _CHANGED.
    rebuild.setObjectName("DEMO_KIND_CHANGED");
    std::string eventField;
    QObject::connect(&rebuild, &QAction::triggered, [&] {
        eventField = frame.CurrentEventField();
        frame.BuildForm();
    });
    frame.SetCustomActions({&rebuild});
    // QPointer turns null when the widget is destroyed, which lets the test see when the old edit
    // goes away.
    QPointer<QLineEdit> kind = Control<QLineEdit>("DEMO_KIND");
    kind->setText("C");
    EXPECT_EQ(eventField, "DEMO_KIND");
    EXPECT_FALSE(kind.isNull());  // still there while the handler runs
    // The postponed rebuild needs the event loop to run. Deleting the edit inside its own signal
    // would leave it returning into a destroyed object.
    QTest::qWait(50);
    EXPECT_TRUE(kind.isNull());  // rebuilt afterwards
    ASSERT_NE(Control<QLineEdit>("DEMO_KIND"), nullptr);
    EXPECT_EQ(Control<QLineEdit>("DEMO_KIND")->text(), "A");  // bound again to the unapplied data
}

// Every field kind the forms know so far, on the demonstration form's own pages.
TEST_F(FormFrame, EveryFieldKindOnTheDemoPages)
{
    // The shipped program configuration's value sets, as the main window hands them out.
    const char* dataDir = std::getenv("QV_DATA_DIR");
    // Must stop here, as building a std::string from a null pointer is undefined.
    ASSERT_NE(dataDir, nullptr);
    TUTF8IniFile config(std::string(dataDir) + "/qvconfig.ini");
    std::vector<std::string> keys;
    config.ReadSection("Value Sets", keys);
    for (const std::string& k : keys)
        mf.Set("VALUESET").SetField(k, config.ReadString("Value Sets", k, ""));
    // The fixture built the form before these value sets were filled, so it is built once more.
    frame.BuildForm();
    data.SetField("DEMO_GUESTS", "120");
    data.SetField("DEMO_PRICE", "45.5EUR");
    data.SetField("DEMO_DATE", "2025-06-21");
    data.SetField("DEMO_START", "1899-12-30T18:30:00.000Z");
    data.SetField("DEMO_SALUTATION", "MS");
    data.SetField("DEMO_MENU", "SEATED");
    data.SetField("COST_ROOM", "800");
    data.SetField("COST_FOOD", "1450.5");
    data.SetField("DEMO_COLOR", "#FF336699");
    data.SetField("DEMO_POOL", "Band,Photographer,Florist");
    data.SetField("DEMO_CHOSEN", "Caterer");
    data.SetField("DEMO_SIZE", "M");
    data.SetField("DEMO_SEATING", "ASSIGNED");
    data.SetField("DEMO_WINE", "1");
    frame.SetDataSet(&data);
    frame.resize(frame.width(), 560);
    auto* menu = Control<QComboBox>("DEMO_MENU");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->count(), 3);  // from the value file, sorted
    EXPECT_EQ(menu->itemText(0), "Buffet");
    EXPECT_EQ(menu->currentText(), "Seated dinner");
    auto* courses = Control<QListWidget>("DEMO_COURSES");
    ASSERT_NE(courses, nullptr);
    ASSERT_EQ(courses->count(), 3);
    EXPECT_EQ(courses->item(1)->text(), "Main course");
    // One check box stands for three values, its id listing all of them. Only DEMO_WINE is set, so
    // it is neither fully ticked nor empty.
    EXPECT_EQ(Control<QCheckBox>("DEMO_WINE,DEMO_BEER,DEMO_JUICE")->checkState(), Qt::PartiallyChecked);
    frame.ShowPage("VALUES");
    Shot("forms_demo_values.png");
    frame.ShowPage("LISTS");
    Shot("forms_demo_lists.png");
}

TEST_F(FormFrame, QueryTemplatesBuild)
{
    for (const char* id : {"RENAME_ROOM", "RENAME_REPORT", "RENAME_OBJECT", "NAME_PRINTAREA", "TICKET_COMMENT",
                           "SAVE_CARDFORMAT", "SAVE_CARDLAYOUT", "NEW_CARDLAYOUT", "SAVE_OBJECT", "AUTHENTICATE"}) {
        TdynamicFrame f;
        f.LoadForm2(id);
        f.BuildForm();
        f.FitSize();
        // Prompts with a single input name it QUERYRESULT; those with several number them from 1.
        // Either will do here.
        const bool one = f.findChild<QLineEdit*>("QUERYRESULT") != nullptr;
        const bool many = f.findChild<QLineEdit*>("QUERYRESULT1") != nullptr;
        EXPECT_TRUE(one || many) << id;
        EXPECT_NE(f.findChild<QWidget*>("OK_BUTTON"), nullptr) << id;
    }
}

// The prompt dialogs open real forms: the user types into the query fields and confirms.
TEST_F(FormFrame, PromptQueriesOpenRealForms)
{
    struct Case {
        const char* id;
        std::vector<const char*> fields;
    } cases[] = {{"RENAME_ROOM", {"QUERYRESULT"}},
                 {"SAVE_CARDLAYOUT", {"QUERYRESULT1", "QUERYRESULT2"}},
                 {"SAVE_OBJECT", {"QUERYRESULT1", "QUERYRESULT2", "QUERYRESULT3"}}};
    for (const Case& c : cases) {
        bool shot = false;
        // The prompt below blocks until its dialog closes, so the answer is scheduled first and
        // runs inside the dialog's own event loop. The captured locals are still alive then.
        QTimer::singleShot(50, [&] {
            QWidget* dlg = QApplication::activeModalWidget();
            ASSERT_NE(dlg, nullptr);
            for (const char* f : c.fields)
                if (auto* e = dlg->findChild<QLineEdit*>(f))
                    e->setText(QString("new ") + f);
            const char* dir = std::getenv("QV_BINARY_DIR");
            shot = dlg->grab().save(QString::fromStdString(
                (std::filesystem::path(dir ? dir : ".") / (std::string("forms_query_") + c.id + ".png")).string()));
            // Without an OK button the dialog is closed instead, so the prompt returns and the
            // test fails rather than hanging.
            if (auto* ok = dlg->findChild<QPushButton*>("OK_BUTTON"))
                ok->click();
            else
                dlg->close();
        });
        // Starting from "old" shows that the typed text really came back, for example "new
        // QUERYRESULT" in v1 for RENAME_ROOM.
        std::string v1 = "old", v2 = "old", v3 = "old";
        bool ok = false;
        if (c.fields.size() == 1)
            ok = PromptQuery(c.id, v1);
        else if (c.fields.size() == 2)
            ok = PromptQuery2(c.id, v1, v2);
        else
            ok = PromptQuery3(c.id, v1, v2, v3);
        EXPECT_TRUE(ok) << c.id;
        EXPECT_TRUE(shot) << c.id;
        EXPECT_EQ(v1, std::string("new ") + c.fields[0]) << c.id;
        if (c.fields.size() == 3) {
            EXPECT_EQ(v3, "new QUERYRESULT3");
        }
    }
}

}  // namespace
}  // namespace qv
