/*
 * Operates the real picker from inside its own modal loop: each test queues a zero-delay callback,
 * then calls BrowseForFolder, whose exec runs the callback. The callback records the dialog's
 * state and accepts or rejects it. Both tests share one temporary folder with an "events"
 * subfolder.
 */
#include "core/tests/support/temphome.h"
#include "core/widgets/browsefolder.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace qv;
namespace fs = std::filesystem;

namespace {

class BrowseTest : public ::testing::Test {
protected:
    static inline fs::path root;
    static void SetUpTestSuite()
    {
        qv::testing::EnsureApplication<QApplication>();
        root = qv::testing::MakeTempFolder("qvbrowse");
        fs::create_directories(root / "events");
    }
    static void TearDownTestSuite() { fs::remove_all(root); }

    static void onDialog(const std::function<void(QFileDialog*)>& act)
    {
        // Has to be queued before the blocking call. The action is captured by copy, because the
        // parameter may be gone when the timer fires.
        QTimer::singleShot(0, [act] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            act(d);
        });
    }
};

TEST_F(BrowseTest, ChosenFolderIsReturned)
{
    // Starts at the opposite of the expected value, so a callback that never ran fails the test.
    bool readOnly = true;
    onDialog([&](QFileDialog* d) {
        readOnly = d->testOption(QFileDialog::ReadOnly);
        d->selectFile(QString::fromStdString((root / "events").string()));
        // Called by name because accept is protected in QFileDialog.
        QMetaObject::invokeMethod(d, "accept");
    });
    EXPECT_EQ(BrowseForFolder("Pick", root.string(), true), (root / "events").string());
    EXPECT_FALSE(readOnly);
}

TEST_F(BrowseTest, CancelGivesEmptyAndNoNewFolderWhenNotAllowed)
{
    bool readOnly = false;
    QString title;
    onDialog([&](QFileDialog* d) {
        readOnly = d->testOption(QFileDialog::ReadOnly);
        title = d->windowTitle();
        d->reject();
    });
    EXPECT_EQ(BrowseForFolder("Pick a folder", root.string(), false), "");
    EXPECT_TRUE(readOnly);
    EXPECT_EQ(title, "Pick a folder");
}

}  // namespace
