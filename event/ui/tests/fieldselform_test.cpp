/*
 * Tests the field selection dialog with a fake form in place of the real dynamic one. Run queues
 * the user's part, then opens the dialog, which blocks until one of its close actions is
 * triggered; the caller's list may change on OK and must not on cancel. The fake form factory is
 * installed for each test and removed after it.
 */
#include "event/ui/fieldselform.h"

#include "controlsfixture.h"
#include "fakedynamicframe.h"
#include "core/dataset.h"
#include "core/texts.h"
#include "ui/dialogs/dynamicframe.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace qv;
using namespace qv::testing;

namespace {

QApplication& App() { return qv::Testing::ControlsApplication(); }

class FieldSelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        InstallFakeDynamicFrames();
    }
    void TearDown() override { SetDynamicFrameFactory(nullptr); }

    // Runs the dialog; while it is shown, the form's copy gets FSEL_FIELDS = edit
    // and then action closes it.
    int Run(std::string& fields, const std::string& edit, const char* action, std::string* screenshot = nullptr)
    {
        // Capturing by reference works because Run is still waiting in the dialog when this code
        // runs.
        QTimer::singleShot(0, [&] {
            TFormFieldSel* dlg = ActiveFieldSelectionDialog();
            ASSERT_NE(dlg, nullptr);
            FakeDynamicFrame* frame = LastFakeDynamicFrame();
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(frame->Template, "FIELDSEL");
            EXPECT_EQ(frame->Local.GetField("FSEL_FIELDMAP"), "NAME=Name");
            // Changes the form's own copy; the caller's string is to be touched only when the
            // dialog is accepted.
            frame->Local.SetField("FSEL_FIELDS", edit);
            if (screenshot) {
                // The stand-in form shows the list it holds, so the picture has content.
                auto* list = new QListWidget(frame);
                for (const std::string& f : CommaTextToList(frame->Local.GetField("FSEL_FIELDS")))
                    list->addItem(QString::fromStdString(f));
                list->setGeometry(10, 10, frame->width() - 20, frame->height() - 20);
                list->show();
                *screenshot = qv::Testing::SaveScreenshot(dlg, "event_fieldsel_dialog");
            }
            frame->CustomAction(action)->trigger();
        });
        return ShowFieldSelectionDialog(fields, "NAME=Name");
    }
};

} // namespace

TEST_F(FieldSelTest, OkTakesTheChosenList)
{
    std::string fields = "NAME,CITY";
    std::string shot;
    // ZIP CODE contains a blank and is therefore quoted. The list must come back with its quotes
    // and order unchanged.
    EXPECT_EQ(Run(fields, "NAME,\"ZIP CODE\",CITY", "CLOSE_OK", &shot), QDialog::Accepted);
    EXPECT_EQ(fields, "NAME,\"ZIP CODE\",CITY");
    EXPECT_TRUE(std::filesystem::exists(shot)) << shot;
    EXPECT_EQ(ActiveFieldSelectionDialog(), nullptr);
}

TEST_F(FieldSelTest, CancelKeepsTheList)
{
    std::string fields = "NAME,CITY";
    EXPECT_EQ(Run(fields, "SURNAME", "CLOSE_CANCEL"), QDialog::Rejected);
    EXPECT_EQ(fields, "NAME,CITY");
}

TEST_F(FieldSelTest, LayoutAndActions)
{
    TFormFieldSel dlg(nullptr);
    FakeDynamicFrame* frame = LastFakeDynamicFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->Built);
    EXPECT_EQ(frame->pos(), QPoint(-2, -4));
    // With the frame at (-2, -4), a frame of 300 x 200 gives a dialog of 296 x 194. That cuts off
    // 2 pixels at the left, right and bottom and 4 at the top.
    EXPECT_EQ(dlg.size(), frame->size() - QSize(4, 6));
    ASSERT_EQ(frame->CustomActions.size(), 2);
    EXPECT_EQ(frame->CustomAction("CLOSE_OK"), dlg.CloseOkAction());
    EXPECT_EQ(frame->CustomAction("CLOSE_CANCEL"), dlg.CloseCancelAction());
}

TEST_F(FieldSelTest, WithoutDynamicFormsNothingChanges)
{
    // Without a factory the call must return by itself as rejected; no timer is queued, so nothing
    // would close a dialog.
    SetDynamicFrameFactory(nullptr);
    std::string fields = "NAME";
    EXPECT_EQ(ShowFieldSelectionDialog(fields, ""), QDialog::Rejected);
    EXPECT_EQ(fields, "NAME");
}
