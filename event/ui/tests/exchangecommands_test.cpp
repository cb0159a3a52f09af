/*
 * Checks the file filters of the event exchange and that an import which cannot be used answers
 * false and tells the user why. The message box is modal, so CatchMessage has to be called before
 * the import; it closes the box from inside and keeps its text and caption for the checks.
 */
#include "event/ui/exchangecommands.h"

#include "core/tests/support/temphome.h"
#include "core/uil.h"
#include "core/widgets/msgdlg.h"
#include "event/eventdata.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace qv;
namespace fs = std::filesystem;

namespace {

// The shipped language texts and field map; files in a folder of the build.
class ExchangeCommandTest : public ::testing::Test {
protected:
    // QV_BINARY_DIR must be set in the environment before the fixture is built.
    fs::path dir = fs::path(std::getenv("QV_BINARY_DIR")) / "exchangecommands_test";
    std::unique_ptr<TQV_Event> ev = std::make_unique<TQV_Event>();
    QString seenText, seenCaption;

    void SetUp() override
    {
        qv::testing::EnsureApplication<QApplication>();
        SetUILanguage("en");
        // Removes what an earlier run left, so a file found later was written by this one.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    // Closes the message box that the next call shows, keeping its text and a picture.
    void CatchMessage(const std::string& png)
    {
        // The name is captured by value because the timer fires after CatchMessage has returned.
        QTimer::singleShot(0, [this, png] {
            auto* box = qobject_cast<TMessageForm*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seenText = box->Message->text();
            seenCaption = box->windowTitle();
            box->grab().save(QString::fromStdString((fs::path(std::getenv("QV_BINARY_DIR")) / png).string()));
            box->reject();
        });
    }
};

} // namespace

TEST_F(ExchangeCommandTest, FiltersComeFromTheLanguageFile)
{
    EXPECT_EQ(EventImportFileFilter(), "Event File (xml) (*.xml)|*.xml");
    EXPECT_EQ(EventExportFileFilter(), "EVENT Exchange File (*.xml)|*.xml");
}

TEST_F(ExchangeCommandTest, OwnExportIsRefusedWithItsMessage)
{
    const std::string file = (dir / "own.xml").string();
    ASSERT_TRUE(ExportGuestListEvent(*ev, file));
    ASSERT_TRUE(fs::exists(file));

    // Must stay false: the import has to stop before it hands any entries to the callback.
    bool called = false;
    CatchMessage("exchange_wrong_format.png");
    EXPECT_FALSE(ImportGuestListEvent(
        *ev, file, [&](TQV_Event&, std::vector<std::unique_ptr<TGenericDataSet>>&) { return called = true; },
        nullptr));
    EXPECT_FALSE(called);
    EXPECT_TRUE(seenText.contains(QString::fromStdString(file))) << seenText.toStdString();
    EXPECT_TRUE(seenText.contains("direction tag")) << seenText.toStdString();
    EXPECT_EQ(seenCaption, "Import from EVENT");
}

TEST_F(ExchangeCommandTest, UnreadableFileShowsWhereItBroke)
{
    const std::string file = (dir / "cut.xml").string();
    std::ofstream(file) << "<Austauschdaten><Metadaten><EXCHANGE_DIR>EVENT_nach_Quorvel";
    CatchMessage("exchange_unreadable.png");
    EXPECT_FALSE(ImportGuestListEvent(
        *ev, file, [](TQV_Event&, std::vector<std::unique_ptr<TGenericDataSet>>&) { return true; }, nullptr));
    EXPECT_TRUE(seenText.contains("line 1")) << seenText.toStdString();
}
