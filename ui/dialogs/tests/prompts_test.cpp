/*
 * Runs the prompts for real and plays the user from inside their modal loops. A test first queues
 * a callback with onModal, then calls the blocking prompt; the callback inspects the open dialog,
 * edits and presses a button, and the checks after the call look at the result. Message boxes are
 * real forms, while data dialogs get a fake frame whose local data and actions the tests reach
 * directly.
 */
#include "core/dataset.h"
#include "core/tests/support/temphome.h"
#include "core/uil.h"
#include "fakedynamicframe.h"
#include "ui/dialogs/prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

using namespace qv;
using qv::testing::FakeDynamicFrame;
namespace fs = std::filesystem;

namespace {

class PromptsTest : public ::testing::Test {
protected:
    static inline fs::path root;

    static void SetUpTestSuite()
    {
        qv::testing::EnsureApplication<QApplication>();
        root = qv::testing::MakeTempHome("qvprompts");
        // The double backslash puts a literal \n into the file, which the prompt lookup has to
        // turn into a line break. The %s is filled from the prompt arguments.
        qv::testing::WriteTextFile(root / "inst/qvlang_en.ini",
                                   "[PROMPT_TEXTS]\nDELETE_ROOM=Delete room %s?\\nThis cannot be undone.\n"
                                   "[PROMPT_CAPTIONS]\nDELETE_ROOM=Delete\n");
        SetUILanguage("en");
        // Without registered frames buildFrame would throw.
        qv::testing::InstallFakeDynamicFrames();
    }

    static void TearDownTestSuite()
    {
        FreeLanguageFiles();
        fs::remove_all(root);
    }

    // Must be called before the prompt, since that call blocks. It serves one dialog only, and
    // `act` has to close it or the prompt does not return.
    template <class W>
    static void onModal(const std::function<void(W*)>& act)
    {
        // A zero timer waits for the next event loop, which is the one started by exec() of the
        // prompt.
        QTimer::singleShot(0, [act] {
            auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
            ASSERT_NE(w, nullptr);
            act(w);
        });
    }

    // Meant for use inside onModal: the frame is destroyed together with its dialog when the
    // prompt returns.
    static FakeDynamicFrame* frame() { return qv::testing::LastFakeDynamicFrame(); }
};

// Values copied out of an open message box, so that they can be compared after it has closed.
struct SeenBox {
    QStringList buttons;
    QString defaultButton, text, caption;
    bool checkBox = false;
};

// The check box is reported apart from the buttons, which is why "don't ask again" does not show
// up in the button list.
SeenBox seenBox(TMessageForm* f)
{
    SeenBox s;
    for (QPushButton* b : f->Buttons) {
        s.buttons << b->objectName();
        if (b->isDefault())
            s.defaultButton = b->objectName();
    }
    s.text = f->Message->text();
    s.caption = f->windowTitle();
    s.checkBox = f->Checkbox != nullptr;
    return s;
}

// Each row names the buttons and default expected, the button to press, whether to tick the box
// first and the result wanted. Prompts that return nothing yield -1 so that they fit the same
// table.
TEST_F(PromptsTest, MessagePromptsHaveTheirButtonsAndDefaults)
{
    struct Case {
        const char* what;
        std::function<int()> show;
        QStringList buttons;
        QString defaultButton;
        bool checkBox;
        const char* press;
        bool tick;
        int want;
    };
    const Case cases[] = {
        {"info", [] { PromptInfo("X"); return -1; }, {"OK"}, "OK", false, "OK", false, -1},
        {"error", [] { PromptError("X"); return -1; }, {"OK"}, "OK", false, "OK", false, -1},
        {"warning", [] { PromptWarning("X"); return -1; }, {"OK"}, "OK", false, "OK", false, -1},
        {"ok cancel", [] { return PromptOkCancel("X"); }, {"OK", "Cancel"}, "OK", false, "Cancel", false, mrCancel},
        {"yes no cancel", [] { return PromptYesNoCancel("X"); }, {"Yes", "No", "Cancel"}, "Yes", false, "No", false,
         mrNo},
        {"ok retry", [] { return PromptOkRetry("X"); }, {"OK", "Retry"}, "Retry", false, "Retry", false, mrRetry},
        {"yes no", [] { return PromptYesNo("X", mbNo); }, {"Yes", "No"}, "No", false, "Yes", false, mrYes},
        {"yes no all", [] { return PromptYesNoAll("X", mbYes); }, {"Yes", "No", "Cancel", "NoToAll", "YesToAll"},
         "Yes", false, "YesToAll", false, mrYesToAll},
        {"don't ask, Yes", [] { return PromptYesNoDontAsk("X", mbYes); }, {"Yes", "No"}, "Yes", true, "Yes", true,
         mrYesToAll},
        {"don't ask, No", [] { return PromptYesNoDontAsk("X", mbYes); }, {"Yes", "No"}, "Yes", true, "No", true,
         mrNoToAll},
        {"don't show", [] { return PromptInfoDontShow("X"); }, {"OK"}, "OK", true, "OK", true, mrDontShowAgain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SeenBox seen;
        onModal<TMessageForm>([&](TMessageForm* f) {
            // Read before the click, which ends the box.
            seen = seenBox(f);
            // Ticked before the button is pressed, as the result depends on it: Yes with the tick
            // gives mrYesToAll instead of mrYes.
            if (c.tick)
                f->Checkbox->setChecked(true);
            // Buttons are found by object name, not by caption, so the test does not depend on the
            // language.
            f->findChild<QPushButton*>(QString::fromLatin1(c.press))->click();
        });
        EXPECT_EQ(c.show(), c.want);
        EXPECT_EQ(seen.buttons, c.buttons);
        EXPECT_EQ(seen.defaultButton, c.defaultButton);
        EXPECT_EQ(seen.checkBox, c.checkBox);
    }
}

TEST_F(PromptsTest, TextsAreLookedUpDecodedAndFormatted)
{
    SeenBox seen;
    auto close = [&](TMessageForm* f) {
        seen = seenBox(f);
        f->Buttons.front()->click();
    };
    onModal<TMessageForm>(close);
    PromptYesNo("DELETE_ROOM", mbNo, {"Hall A"});
    EXPECT_EQ(seen.text, "Delete room Hall A?\nThis cannot be undone.");
    EXPECT_EQ(seen.caption, "Delete");

    // The first callback is used up, so the second box needs its own.
    onModal<TMessageForm>(close);
    // An id without an entry is shown as it stands, as text and as caption.
    PromptWarning("UNKNOWN_PROMPT");
    EXPECT_EQ(seen.text, "UNKNOWN_PROMPT");
    EXPECT_EQ(seen.caption, "UNKNOWN_PROMPT");
}

// Both rounds make the same edit and differ only in the button, so the final name shows whether
// the copy was taken over: "edited" after OK, "original" after Cancel.
TEST_F(PromptsTest, DynamicPromptCopiesBackOnlyOnOk)
{
    struct Case {
        const char* button;
        bool want;
        const char* name;
    };
    for (const Case& c : {Case{"OK_BUTTON", true, "edited"}, Case{"CANCEL_BUTTON", false, "original"}}) {
        SCOPED_TRACE(c.button);
        TGenericDataSet data;
        data.SetField("NAME", "original");
        TQVValidateAction validate(nullptr);
        onModal<TDynamicPromptForm>([&](TDynamicPromptForm* dialog) {
            EXPECT_EQ(ActiveDynamicPrompt(), dialog);
            EXPECT_EQ(validate.Tag, &frame()->Local);
            EXPECT_TRUE(frame()->Activated);
            EXPECT_TRUE(frame()->TabsAsButtons);
            EXPECT_EQ(frame()->Local.GetField("NAME"), "original");
            EXPECT_EQ(dialog->windowTitle(), "Caption of EDIT_GUEST");
            dialog->SetFieldValue("NAME", "edited");
            EXPECT_EQ(frame()->UpdatedFields, std::vector<std::string>{"NAME"});
            EXPECT_EQ(data.GetField("NAME"), "original");  // edits go to the copy
            // Goes through the action list given to the frame, as a button on the form would.
            frame()->CustomAction(c.button)->trigger();
        });
        EXPECT_EQ(ShowDynamicPrompt("EDIT_GUEST", data, &validate), c.want);
        EXPECT_EQ(data.GetField("NAME"), c.name);
        // Both references are cleared when the prompt returns, whichever button ended it.
        EXPECT_EQ(validate.Tag, nullptr);
        EXPECT_EQ(ActiveDynamicPrompt(), nullptr);
    }
}

// The guarded pointer must be null right after the call, which shows that the dialog is deleted
// immediately and not left to a later event loop.
TEST_F(PromptsTest, DynamicPromptMakesADataSetWhenNoneIsGivenAndReleasesTheDialog)
{
    std::unique_ptr<TGenericDataSet> data;
    QPointer<TDynamicPromptForm> shown;
    QAction external(nullptr);
    onModal<TDynamicPromptForm>([&](TDynamicPromptForm* dialog) {
        shown = dialog;
        EXPECT_EQ(frame()->ExternalActions, QList<QAction*>{&external});
        frame()->Local.SetField("CITY", "Bonn");
        frame()->CustomAction("OK_BUTTON")->trigger();
    });
    EXPECT_TRUE(ShowDynamicPrompt("NEW_ENTRY", data, nullptr, {&external}));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetField("CITY"), "Bonn");
    EXPECT_TRUE(shown.isNull());
}

TEST_F(PromptsTest, AValidatingActionThatDisablesItselfKeepsTheDialogOpen)
{
    TGenericDataSet data;
    TQVValidateAction validate(nullptr);
    int checks = 0;
    // Reads the input through Tag, as a real handler would, and refuses an empty value by
    // disabling the action.
    validate.OnExecute = [&](TQVValidateAction* a) {
        ++checks;
        if (a->Tag->GetField("QUERYRESULT").empty())
            a->setEnabled(false);
    };
    bool stayedOpen = false;
    std::string value;
    onModal<TDynamicPromptForm>([&](TDynamicPromptForm* dialog) {
        dialog->SetFieldValue("QUERYRESULT", "");
        // trigger() runs synchronously, so the visibility read next is already the outcome of the
        // check. The second OK passes because the action is enabled again before its handler runs,
        // which makes two checks in all.
        frame()->CustomAction("OK_BUTTON")->trigger();
        stayedOpen = dialog->isVisible();
        dialog->SetFieldValue("QUERYRESULT", "Hall B");
        frame()->CustomAction("OK_BUTTON")->trigger();
    });
    EXPECT_TRUE(PromptQuery("RENAME_ROOM", value, &validate));
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(value, "Hall B");
    EXPECT_EQ(validate.Tag, nullptr);
}

TEST_F(PromptsTest, OkGreysOutWhileTheValidateActionReportsItselfDisabled)
{
    TQVValidateAction validate(nullptr);
    bool allow = false;
    validate.OnUpdate = [&](TQVValidateAction* a) { a->setEnabled(allow); };
    // Both start with the opposite of the expected value, so the test fails if the callback does
    // not run.
    bool enabledFirst = true, enabledLater = false;
    std::string value = "Room 1";
    onModal<TDynamicPromptForm>([&](TDynamicPromptForm* dialog) {
        // Called directly so that the test need not wait for the timer.
        dialog->OK_BUTTONUpdate();
        enabledFirst = dialog->OkAction->isEnabled();
        allow = true;
        dialog->OK_BUTTONUpdate();
        enabledLater = dialog->OkAction->isEnabled();
        dialog->CancelAction->trigger();
    });
    EXPECT_FALSE(PromptQuery("RENAME_ROOM", value, &validate));
    EXPECT_FALSE(enabledFirst);
    EXPECT_TRUE(enabledLater);
}

// Every query variant runs once with Cancel and once with OK. The callback notes the initial
// values and then overwrites all fields, so a value that stays the same after Cancel proves that
// the edit was dropped.
TEST_F(PromptsTest, QueryDialogsLeaveTheValuesOnCancelAndTakeThemOnOk)
{
    struct Case {
        const char* what;
        // One signature for all variants; the shorter ones ignore the strings they do not need.
        std::function<bool(std::string&, std::string&, std::string&)> run;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"one", [](std::string& a, std::string&, std::string&) { return PromptQuery("RENAME_ROOM", a); },
         {"QUERYRESULT"}},
        {"two",
         [](std::string& a, std::string& b, std::string&) { return PromptQuery2("SAVE_CARDLAYOUT", a, b); },
         {"QUERYRESULT1", "QUERYRESULT2"}},
        {"three",
         [](std::string& a, std::string& b, std::string& c) { return PromptQuery3("AUTHENTICATE", a, b, c); },
         {"QUERYRESULT1", "QUERYRESULT2", "QUERYRESULT3"}},
    };
    for (const auto& c : cases) {
        for (bool confirm : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (confirm ? " OK" : " Cancel"));
            std::string v[3] = {"a", "b", "c"};
            std::vector<std::string> seen;
            onModal<TDynamicPromptForm>([&](TDynamicPromptForm* dialog) {
                for (const auto& f : c.fields) {
                    seen.push_back(frame()->Local.GetField(f));
                    dialog->SetFieldValue(f, "new " + f);
                }
                (confirm ? dialog->OkAction : dialog->CancelAction)->trigger();
            });
            EXPECT_EQ(c.run(v[0], v[1], v[2]), confirm);
            for (size_t i = 0; i < c.fields.size(); ++i) {
                // For i = 1 the dialog must have opened with "b"; afterwards the string is still
                // "b" on Cancel and "new QUERYRESULT2" on OK.
                EXPECT_EQ(seen[i], std::string(1, char('a' + i)));
                EXPECT_EQ(v[i], confirm ? "new " + c.fields[i] : std::string(1, char('a' + i)));
            }
        }
    }
}

// Adds a third button by overriding GetActionList. Extra is a member that also has the dialog as
// its parent; it is destroyed before the QObject base deletes its children and removes itself from
// them, so it is not freed twice.
class CardFormatDialog : public TDynamicPromptForm {
public:
    using TDynamicPromptForm::TDynamicPromptForm;
    QAction Extra{this};
    QList<QAction*> GetActionList() override { return {OkAction, CancelAction, &Extra}; }
};

// Three actions prove that the override was asked and not ActionList1, which holds two. The data
// pointer starts empty, so the dialog also has to supply the data set.
TEST_F(PromptsTest, DerivedDialogsBringTheirOwnActions)
{
    std::unique_ptr<TGenericDataSet> data;
    onModal<TDynamicPromptForm>([&](TDynamicPromptForm* dialog) {
        EXPECT_NE(dynamic_cast<CardFormatDialog*>(dialog), nullptr);
        EXPECT_EQ(frame()->CustomActions.size(), 3);
        EXPECT_TRUE(frame()->AnchorsApplied);
        frame()->Local.SetField("WIDTH", "85mm");
        dialog->OkAction->trigger();
    });
    EXPECT_TRUE(ShowDynamicDialog([](QWidget* owner) { return new CardFormatDialog(owner); }, "CARD_FORMAT", data));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetField("WIDTH"), "85mm");
}

}  // namespace
