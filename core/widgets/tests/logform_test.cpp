/*
 * Exercises the log console through the logger: lines are collected by a form that is created on
 * demand under an installed main window, and they reach its text on the next event-loop turn or
 * when it is shown. Each test that needs a console makes its own main window, which owns the form
 * and takes it along when freed. The shared console pointer therefore starts out null in each
 * test.
 */
#include "core/logger.h"
#include "core/tests/support/temphome.h"
#include "core/widgets/logform.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

using namespace qv;

namespace {

class LogFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qv::testing::EnsureApplication<QApplication>();
    }
    // Runs after a failed assertion too, so no test leaves the sink installed for the next one.
    void TearDown() override { InstallLogConsole(nullptr); }
};

TEST_F(LogFormTest, BeforeTheMainWindowExistsNothingIsKept)
{
    TQVLogger::Log("too early");
    EXPECT_EQ(LogConsoleForm(), nullptr);
    ShowLogConsole();  // no main window: nothing to show
    EXPECT_EQ(LogConsoleForm(), nullptr);
}

TEST_F(LogFormTest, TheConsoleCollectsLinesWhileHiddenAndShowsThemAll)
{
    auto main = std::make_unique<QWidget>();
    InstallLogConsole(main.get());
    TQVLogger::Log("first");
    TQVLogger::Log("second");
    // The join ends the worker before the checks. Its line is absent from the expected text, since
    // the console takes lines on the user-interface thread only.
    std::thread([] { TQVLogger::Log("from a worker"); }).join();

    TLogConsoleForm* form = LogConsoleForm();
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->objectName(), "LogConsoleForm");
    EXPECT_EQ(form->windowTitle(), "Log");
    EXPECT_EQ(form->parent(), main.get());
    // Lines wait in the form until its zero-interval timer fires; without this turn the text would
    // still be empty.
    QApplication::processEvents();
    EXPECT_EQ(form->Memo1->toPlainText(), "first\nsecond");
    form->Log("ROOM_COUNT", {2, "Hall"});  // no language file holds it: the id itself
    QApplication::processEvents();
    EXPECT_EQ(form->Memo1->toPlainText(), "first\nsecond\nROOM_COUNT");

    ShowLogConsole();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(LogConsoleForm(), form);  // one console

    main.reset();  // freed with its owner
    // Both guarded pointers clear when the window is freed, so the next logged line finds no owner
    // to create a form under.
    EXPECT_EQ(LogConsoleForm(), nullptr);
    TQVLogger::Log("after the main window");  // no crash, no console
    EXPECT_EQ(LogConsoleForm(), nullptr);
}

TEST_F(LogFormTest, TheConsoleKeepsOnlyTheNewestLines)
{
    auto main = std::make_unique<QWidget>();
    InstallLogConsole(main.get());
    for (int i = 0; i < TLogConsoleForm::kMaxLines * 3; ++i)
        TQVLogger::Log("line " + std::to_string(i));
    TLogConsoleForm* form = LogConsoleForm();
    ASSERT_NE(form, nullptr);
    QApplication::processEvents();
    EXPECT_EQ(form->Memo1->document()->blockCount(), TLogConsoleForm::kMaxLines);
    EXPECT_TRUE(form->Memo1->toPlainText().endsWith("line " + QString::number(TLogConsoleForm::kMaxLines * 3 - 1)));
}

// An import logs a line per guest: the lines of one command reach the text together,
// laid out once instead of once a line; shown, the console holds them at once.
TEST_F(LogFormTest, ABurstOfLinesChangesTheTextOnce)
{
    auto main = std::make_unique<QWidget>();
    InstallLogConsole(main.get());
    TQVLogger::Log("first");
    TLogConsoleForm* form = LogConsoleForm();
    ASSERT_NE(form, nullptr);
    // Puts "first" into the text before counting starts, so its change is not counted.
    QApplication::processEvents();
    int changes = 0;
    QObject::connect(form->Memo1->document(), &QTextDocument::contentsChange, form, [&](int, int, int) { ++changes; });
    for (int i = 0; i < 1000; ++i)
        TQVLogger::Log("guest " + std::to_string(i));
    // Showing the form flushes the waiting lines, so no event-loop turn is needed before the text
    // is read.
    ShowLogConsole();
    EXPECT_LE(changes, 2);
    const QStringList lines = form->Memo1->toPlainText().split('\n');
    // The line "first" and 1000 guests make 1001.
    ASSERT_EQ(lines.size(), 1001);
    EXPECT_EQ(lines.front(), "first");
    EXPECT_EQ(lines.back(), "guest 999");
    // The flush on show stopped the timer; this line has to start it again.
    TQVLogger::Log("after");
    QApplication::processEvents();
    EXPECT_TRUE(form->Memo1->toPlainText().endsWith("guest 999\nafter"));
}

}  // namespace
