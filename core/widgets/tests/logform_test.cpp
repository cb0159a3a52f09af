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
    std::thread([] { TQVLogger::Log("from a worker"); }).join();

    TLogConsoleForm* form = LogConsoleForm();
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->objectName(), "LogConsoleForm");
    EXPECT_EQ(form->windowTitle(), "Log");
    EXPECT_EQ(form->parent(), main.get());
    EXPECT_EQ(form->Memo1->toPlainText(), "first\nsecond");
    form->Log("ROOM_COUNT", {2, "Hall"});  // no language file holds it: the id itself
    EXPECT_EQ(form->Memo1->toPlainText(), "first\nsecond\nROOM_COUNT");

    ShowLogConsole();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(LogConsoleForm(), form);  // one console

    main.reset();  // freed with its owner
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
    EXPECT_EQ(form->Memo1->document()->blockCount(), TLogConsoleForm::kMaxLines);
    EXPECT_TRUE(form->Memo1->toPlainText().endsWith("line " + QString::number(TLogConsoleForm::kMaxLines * 3 - 1)));
}

}  // namespace
