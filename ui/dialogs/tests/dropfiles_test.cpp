/*
 * Checks how a TDropFilesTarget attached to a plain widget reports dropped files, by sending the
 * widget the drag and drop events itself. Each test attaches a target, drops through the shared
 * helper and compares the acceptance of the drop with the calls of OnDropFiles. Enabling,
 * disabling and destroying the control are covered as well.
 */
#include "core/tests/support/temphome.h"
#include "ui/dialogs/dropfiles.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace qv;

namespace {

class DropFilesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Widgets cannot be created before a QApplication exists.
        qv::testing::EnsureApplication<QApplication>();
    }

    // Drags the files onto the widget and drops them there; true when the drop was taken.
    static bool drop(QWidget* w, const QStringList& files, QPoint at = {10, 20})
    {
        // The events only point to this object, so it has to live until both are delivered.
        QMimeData data;
        QList<QUrl> urls;
        // Names starting with "http" become web addresses, all others local file URLs.
        for (const QString& f : files)
            urls << (f.startsWith("http") ? QUrl(f) : QUrl::fromLocalFile(f));
        data.setUrls(urls);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &enter);
        // Sent whatever became of the enter event, so a refusal must show in the drop itself.
        QDropEvent dropEvent(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &dropEvent);
        return dropEvent.isAccepted();
    }
};

TEST_F(DropFilesTest, ADropReportsItsFilesPointAndTime)
{
    QWidget control;
    control.show();
    TDropFilesTarget target;
    target.SetTargetControl(&control);
    EXPECT_TRUE(control.acceptDrops());
    int calls = 0;
    TDropFilesInfo seen;
    target.OnDropFiles = [&](TDropFilesTarget* sender, const TDropFilesInfo& info) {
        ++calls;
        EXPECT_EQ(sender, &target);
        seen.Assign(info);
    };
    // Taken before the drop as a lower bound for its time stamp.
    const auto before = std::chrono::system_clock::now();
    // The blank and the umlaut check that paths survive the way through URLs unescaped.
    EXPECT_TRUE(drop(&control, {"/data/a.qve", "/data/b c.qve", "/data/ü.qve"}, {15, 25}));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen.FFiles, (std::vector<std::string>{"/data/a.qve", "/data/b c.qve", "/data/ü.qve"}));
    EXPECT_EQ(seen.FPoint, QPoint(15, 25));
    EXPECT_EQ(seen.FControl, &control);
    EXPECT_GE(seen.FStamp, before);

    EXPECT_FALSE(drop(&control, {"https://example.org/x.qve"}));  // nothing local: not taken
    // Still 1, so the refused drop did not reach the handler.
    EXPECT_EQ(calls, 1);
}

TEST_F(DropFilesTest, WithoutAHandlerTheDropIsStillTaken)
{
    QWidget control;
    TDropFilesTarget target;
    target.SetTargetControl(&control);
    EXPECT_TRUE(drop(&control, {"/tmp/x.qve"}));
}

TEST_F(DropFilesTest, DisablingDetachesAndARecreatedWindowKeepsAccepting)
{
    QWidget control;
    control.show();
    TDropFilesTarget target;
    int calls = 0;
    target.OnDropFiles = [&](TDropFilesTarget*, const TDropFilesInfo&) { ++calls; };
    target.SetTargetControl(&control);
    target.SetEnabled(false);
    EXPECT_FALSE(control.acceptDrops());
    // Only the handler count matters here, not whether the event was accepted.
    drop(&control, {"/tmp/x.qve"});
    EXPECT_EQ(calls, 0);

    target.SetEnabled(true);
    // Changing the flags hides the widget, hence the second show().
    control.setWindowFlags(control.windowFlags() | Qt::FramelessWindowHint);  // a new native window
    control.show();
    EXPECT_TRUE(drop(&control, {"/tmp/x.qve"}));
    EXPECT_EQ(calls, 1);
}

// The target outlives its control here; switching it afterwards must not touch the destroyed
// widget.
TEST_F(DropFilesTest, ADestroyedControlIsForgotten)
{
    auto control = std::make_unique<QWidget>();
    TDropFilesTarget target;
    target.SetTargetControl(control.get());
    control.reset();
    EXPECT_EQ(target.TargetControl(), nullptr);
    target.SetEnabled(false);  // nothing to detach from
    target.SetEnabled(true);
}

}  // namespace
