/*
 * Drives message forms with clicks and key presses and checks their results, captions, sizes,
 * prompt texts and clipboard copy. The suite set-up writes an English language file under a
 * temporary home and selects that language; the tests share this state and the folder in root. A
 * modal form blocks its caller, so those tests go through runDialog, which queues the interaction
 * first and then opens the form. The caption and layout tests build forms without showing them and
 * inspect the widgets directly.
 */
#include "core/paths.h"
#include "core/tests/support/temphome.h"
#include "core/uil.h"
#include "core/widgets/msgdlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using namespace qv;
namespace fs = std::filesystem;

namespace {

class MsgDlgTest : public ::testing::Test {
protected:
    static inline fs::path root;

    static void SetUpTestSuite()
    {
        qv::testing::EnsureApplication<QApplication>();
        root = qv::testing::MakeTempHome("qvmsg");
        // Retry, NoToAll and DoNotShowAgain have no entry here, so their captions come from the
        // fallback. The doubled backslash puts a backslash and an n into the file, and the prompt
        // test expects them back as a real line break.
        qv::testing::WriteTextFile(root / "inst/qvlang_en.ini",
                                   "[BUTTON_CAPTIONS]\nYes_BUTTON=&Yes\nNo_BUTTON=&No\nOK_BUTTON=OK\n"
                                   "Cancel_BUTTON=Cancel\nDoNotAskAgain_BUTTON=Do not ask again\n"
                                   "[PROMPT_TEXTS]\nTWO_LINES=First line\\nsecond line\nCOUNT=%d guests in %s\n"
                                   "[PROMPT_CAPTIONS]\nTWO_LINES=Two lines\nCOUNT=Count\n");
        SetUILanguage("en");
    }

    static void TearDownTestSuite()
    {
        FreeLanguageFiles();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Runs `act` on the message form once its modal loop runs, then returns the dialog's result.
    static int runDialog(const std::function<int()>& show, const std::function<void(TMessageForm*)>& act)
    {
        // Queued before show() blocks: a zero timer fires once the modal loop handles events, when
        // the form is the active modal widget. act is captured by value and so does not depend on
        // the caller's reference.
        QTimer::singleShot(0, [act] {
            auto* form = qobject_cast<TMessageForm*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            act(form);
        });
        return show();
    }

    static void key(QWidget* w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, k, mods);
        QApplication::sendEvent(w, &press);
    }

    static QPushButton* button(TMessageForm* f, const char* name)
    {
        // Looks up by object name, not by caption, so tests do not depend on the language; an
        // unknown name gives nullptr.
        return f->findChild<QPushButton*>(QString::fromLatin1(name));
    }
};

TEST_F(MsgDlgTest, ResultMapping)
{
    struct Case {
        const char* what;
        TMsgDlgButtons buttons;
        bool tick;
        std::function<void(TMessageForm*)> press;
        int want;
    };
    auto click = [](const char* name) { return [name](TMessageForm* f) { button(f, name)->click(); }; };
    auto escape = [](TMessageForm* f) { key(f, Qt::Key_Escape); };
    // A set check box turns Yes into mrYesToAll, No into mrNoToAll and OK into mrDontShowAgain,
    // while Cancel stays mrCancel. Escape picks Cancel, else No, else OK, whereas closing from the
    // title bar gives mrCancel even without a Cancel button.
    const Case cases[] = {
        {"ask box, No", {mbYes, mbNo, mbDoNotAskAgain}, true, click("No"), mrNoToAll},
        {"ask box, Yes", {mbYes, mbNo, mbDoNotAskAgain}, true, click("Yes"), mrYesToAll},
        {"ask box unticked", {mbYes, mbNo, mbDoNotAskAgain}, false, click("Yes"), mrYes},
        {"show box, OK", {mbOK, mbDoNotShowAgain}, true, click("OK"), mrDontShowAgain},
        {"show box, Cancel", {mbOK, mbCancel, mbDoNotShowAgain}, true, click("Cancel"), mrCancel},
        {"Escape with Cancel", {mbYes, mbNo, mbCancel}, false, escape, mrCancel},
        {"Escape with No", {mbYes, mbNo}, false, escape, mrNo},
        {"Escape with OK", {mbOK}, false, escape, mrOk},
        {"title bar close", {mbYes, mbNo}, false, [](TMessageForm* f) { f->close(); }, mrCancel},
        {"Enter presses the default", {mbYes, mbNo}, false, [](TMessageForm* f) { key(f, Qt::Key_Return); }, mrNo},
        {"Retry", {mbOK, mbRetry}, false, click("Retry"), mrRetry},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int result = runDialog(
            [&] { return QVMessageDlg("Proceed?", "Confirm", mtConfirmation, c.buttons, mbNo, 0); },
            [&](TMessageForm* f) {
                if (c.tick) {
                    ASSERT_NE(f->Checkbox, nullptr);
                    f->Checkbox->setChecked(true);
                }
                c.press(f);
            });
        EXPECT_EQ(result, c.want);
    }
}

TEST_F(MsgDlgTest, CheckBoxAndCaptionsComeFromTheLanguageFiles)
{
    auto form = CreateQVMessageDialog("Go on?", mtConfirmation, {mbYes, mbNoToAll, mbDoNotAskAgain}, mbYes);
    EXPECT_EQ(button(form.get(), "Yes")->text(), "&Yes");
    EXPECT_EQ(button(form.get(), "NoToAll")->text(), "NoToAll");  // missing key: the name
    ASSERT_NE(form->Checkbox, nullptr);
    EXPECT_EQ(form->Checkbox->text(), "Do not ask again");
    // Captions of different length, equal widths: the buttons of a row share one width.
    EXPECT_EQ(button(form.get(), "Yes")->width(), button(form.get(), "NoToAll")->width());

    // The caption lookups above must come first: they record the missing NoToAll entry, which is
    // written out here with the name as its value.
    ASSERT_TRUE(FlushMissingTexts());
    std::ifstream in(root / "home/.config/Quorvel/qvlang_EN.ini");
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_NE(ss.str().find("NoToAll_BUTTON=NoToAll"), std::string::npos) << ss.str();

    auto show = CreateQVMessageDialog("Info", mtInformation, {mbOK, mbDoNotShowAgain}, mbOK);
    ASSERT_NE(show->Checkbox, nullptr);
    EXPECT_EQ(show->Checkbox->text(), "Do not show again");
}

TEST_F(MsgDlgTest, LongMessagesWrapAtHalfTheScreenAndShortOnesTakeTheButtonRow)
{
    const int half = QGuiApplication::primaryScreen()->availableGeometry().width() / 2;
    std::string longText;
    // Gives 410 characters (10 words of 6 and 50 of 7, spaces included), enough to need several
    // lines.
    for (int i = 0; i < 60; ++i)
        longText += "word" + std::to_string(i) + " ";
    auto wide = CreateQVMessageDialog(longText, mtCustom, {mbOK}, mbOK);
    EXPECT_LE(wide->Message->width(), half);
    // More than two line heights shows that the text was wrapped and not just cut at the width
    // limit.
    EXPECT_GT(wide->Message->height(), 2 * wide->Message->fontMetrics().height());

    auto narrow = CreateQVMessageDialog("Hi", mtCustom, {mbYes, mbNo, mbCancel}, mbYes);
    // Yes and Cancel are the outermost buttons, so their edges span the whole row: with first at x
    // = 12, last must end 12 pixels before the right edge.
    const QPushButton* first = button(narrow.get(), "Yes");
    const QPushButton* last = button(narrow.get(), "Cancel");
    // Centred button row with equal margins: the row decides the width.
    EXPECT_EQ(first->x(), narrow->width() - (last->x() + last->width()));
    EXPECT_LT(narrow->Message->width(), last->x() + last->width() - first->x());
}

TEST_F(MsgDlgTest, PromptsUseTheirTextsOrTheIdItself)
{
    QString text, caption;
    // Runs inside the modal loop and must end it: the OK click lets the prompt return, after which
    // text and caption hold this run's values.
    auto capture = [&](TMessageForm* f) {
        text = f->Message->text();
        caption = f->windowTitle();
        button(f, "OK")->click();
    };
    runDialog([] { ShowPrompt("NO_SUCH_PROMPT"); return 0; }, capture);
    EXPECT_EQ(text, "NO_SUCH_PROMPT");
    EXPECT_EQ(caption, "NO_SUCH_PROMPT");

    runDialog([] { ShowPrompt("TWO_LINES"); return 0; }, capture);
    EXPECT_EQ(text, "First line\nsecond line");
    EXPECT_EQ(caption, "Two lines");

    runDialog([] { ShowPromptFmt("COUNT", mtInformation, {12, "Hall A"}); return 0; }, capture);
    EXPECT_EQ(text, "12 guests in Hall A");
    runDialog([] { ShowPromptFmt("COUNT", mtInformation, {"twelve"}); return 0; }, capture);
    EXPECT_EQ(text, "%d guests in %s");  // arguments that do not fit: the raw text
}

TEST_F(MsgDlgTest, CtrlCCopiesCaptionMessageAndButtons)
{
    QString copied;
    runDialog([] { return QVMessageDlg("Delete the room?", "Confirm", mtConfirmation, {mbYes, mbNo}, mbYes, 0); },
              [&](TMessageForm* f) {
                  key(f, Qt::Key_C, Qt::ControlModifier);
                  copied = QGuiApplication::clipboard()->text();
                  button(f, "No")->click();
              });
    const QString dashes(27, QLatin1Char('-'));
    // Sections are parted by 27 dashes and lines end in CR LF. Button captions lose the ampersand
    // (&Yes gives Yes) and each is followed by three spaces, the last one included.
    EXPECT_EQ(copied, dashes + "\r\nConfirm\r\n" + dashes + "\r\nDelete the room?\r\n" + dashes +
                          "\r\nYes   No   \r\n" + dashes + "\r\n");
}

}  // namespace
