// Placement of the main window and the tip-of-the-day dialog.

#include "app/startup.h"
#include "app/tipoftheday.h"
#include "app/windowplace.h"
#include "appfixture.h"
#include "core/inifiles.h"
#include "model/objxml.h"
#include "ui/dialogs/dynamicframe.h"

#include <QApplication>
#include <QScreen>

#include <climits>

namespace qv::testing {

TEST(Placement, FromSavedValuesAndWorkAreas)
{
    const QRect wa(0, 0, 1600, 1200);
    const QRect right(1600, 0, 1280, 1024);
    // A saved window is pushed back inside the work area: left 1200 with width 700 ends at 1900,
    // so left becomes 1600 - 700 = 900, and top 900 becomes 1200 - 500 = 700. One that lies on no
    // monitor goes to 50, 50, and a width of 2000 is cut to 1580. The rows with INT_MIN and
    // INT_MAX would overflow if left and width were simply added.
    struct Case {
        const char* what;
        TSavedWindowPos saved;
        std::vector<QRect> monitors;
        QRect expected;
    } cases[] = {
        {"first start", {}, {wa}, QRect(0, 0, 1024, 768)},
        {"small work area", {}, {QRect(0, 0, 800, 600)}, QRect(0, 0, 800, 600)},
        {"saved", {100, 50, 700, 500}, {wa}, QRect(100, 50, 700, 500)},
        {"beyond the right edge", {1200, 900, 700, 500}, {wa}, QRect(900, 700, 700, 500)},
        {"monitor gone", {-3000, -2000, 700, 500}, {wa}, QRect(50, 50, 700, 500)},
        {"gone and too large", {-5000, 0, 2000, 500}, {wa}, QRect(50, 50, 1580, 500)},
        {"on the second monitor", {1700, 100, 700, 500}, {wa, right}, QRect(900, 100, 700, 500)},
        // Damaged placements open the window at the first start's size.
        {"extremes", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {wa}, QRect(0, 0, 1024, 768)},
        {"left at the end", {INT_MIN, 0, 700, 500}, {wa}, QRect(0, 0, 1024, 768)},
        {"huge width", {100, 50, INT_MAX, 500}, {wa}, QRect(0, 0, 1024, 768)},
        {"no height", {100, 50, 700, 0}, {wa}, QRect(0, 0, 1024, 768)},
        {"negative width", {100, 50, -700, 500}, {wa}, QRect(0, 0, 1024, 768)},
    };
    for (Case& c : cases) {
        // One row uses its own small monitor as work area and the others use wa. The window saved
        // on the second monitor is therefore moved to 900, inside the first. Making a std::string
        // compares the text, not the pointers.
        const QRect area = c.what == std::string("small work area") ? c.monitors[0] : wa;
        EXPECT_EQ(PlaceMainWindow(c.saved, area, c.monitors, area), c.expected) << c.what;
    }
}

TEST(Tips, WrapAroundBothWays)
{
    const std::vector<std::string> tips{"one", "two", "three"};
    // -1 stands before the first tip, so the next one is 0. Going back from 7 gives the last tip,
    // 2, and not 6 modulo 3, which would be 0. With no tips, whatever index comes out, the text is
    // the message about the file.
    EXPECT_EQ(NextTipIndex(-1, 3), 0);
    EXPECT_EQ(NextTipIndex(2, 3), 0);
    EXPECT_EQ(PreviousTipIndex(0, 3), 2);
    EXPECT_EQ(PreviousTipIndex(7, 3), 2);
    EXPECT_EQ(TipText(tips, 1), "two");
    EXPECT_EQ(TipText({}, NextTipIndex(-1, 0)), "TIP OF THE DAY Textfile is missing");
    EXPECT_EQ(TipText({}, PreviousTipIndex(-1, 0)), "TIP OF THE DAY Textfile is missing");
}

class TipDialogTest : public TAppTest {};

TEST_F(TipDialogTest, ShowsTheNextTipAndRemembersTheChoice)
{
    // The stored number is the tip shown last time, so the dialog opens with the one after it,
    // number 1.
    Form->UserSettings().WriteString("Settings", "LastTip", "0");
    TTipOfTheDayForm dlg(Form->UserSettings(), Form->SystemData(), Form.get());
    ASSERT_FALSE(dlg.FTips.empty()) << "the shipped tips";
    dlg.show();
    EXPECT_EQ(dlg.FCurrentTip, 1);
    EXPECT_EQ(dlg.FFormData->GetField("TIPTEXT"), dlg.FTips[1]);
    dlg.grab().save(QString::fromStdString(std::string(std::getenv("QV_BINARY_DIR")) + "/app_tipoftheday.png"));
    // Two steps back from tip 1 pass 0 and wrap round to the last tip.
    dlg.FindAction("PREVIOUS_TIP")->trigger();
    dlg.FindAction("PREVIOUS_TIP")->trigger();
    EXPECT_EQ(dlg.FCurrentTip, int32_t(dlg.FTips.size()) - 1);
    // The check box value is kept in the frame's local data when there is a frame, and in the
    // dialog's own data otherwise. The test writes to whichever one is in use.
    if (dlg.fdynform && dlg.fdynform->localdata())
        dlg.fdynform->localdata()->SetField("SHOWNEXTTIME", "0");
    else
        dlg.FFormData->SetField("SHOWNEXTTIME", "0");
    dlg.FindAction("CLOSE_FORM")->trigger();
    // Closing stores the choice twice, in the user's settings and in the system data, along with
    // the tip shown last. The default of -5 is no tip number, so a key that was not written cannot
    // pass.
    EXPECT_EQ(Form->UserSettings().ReadString("Settings", "ShowTipOfTheDay", ""), "0");
    EXPECT_EQ(Form->UserSettings().ReadInteger("Settings", "LastTip", -5), int32_t(dlg.FTips.size()) - 1);
    EXPECT_EQ(Form->SystemData().GetField("SYS_SHOWTIPOFTHEDAY"), "0");
}

TEST_F(TipDialogTest, AStoredTipNumberAtTheEndsShowsTheFirstTip)
{
    // Adding one to the largest stored number would overflow, so a value outside the list has to
    // be caught before it is used. All three start over at tip 0, and one step back from there
    // reaches the last tip.
    for (const char* stored : {"2147483647", "-2147483648", "99"}) {
        Form->UserSettings().WriteString("Settings", "LastTip", stored);
        TTipOfTheDayForm dlg(Form->UserSettings(), Form->SystemData(), Form.get());
        dlg.show();
        EXPECT_EQ(dlg.FCurrentTip, 0) << stored;
        dlg.FindAction("PREVIOUS_TIP")->trigger();
        EXPECT_EQ(dlg.FCurrentTip, int32_t(dlg.FTips.size()) - 1) << stored;
    }
}

TEST_F(TipDialogTest, MainWindowOnAFirstStart)
{
    Form->show();
    Form->FormShow();
    // Without a saved place the window is 1024 by 768, or less where the screen's available area
    // is smaller.
    EXPECT_EQ(Form->geometry().size(), QSize(std::min(1024, QGuiApplication::primaryScreen()->availableGeometry().width()), std::min(768, QGuiApplication::primaryScreen()->availableGeometry().height())));
    Form->grab().save(QString::fromStdString(std::string(std::getenv("QV_BINARY_DIR")) + "/app_mainform.png"));
    // The query comes first and the close after it, as when a user closes the window. The width is
    // read back from the user's settings after FormClose.
    ASSERT_TRUE(Form->FormCloseQuery());
    Form->FormClose();
    EXPECT_EQ(Form->UserSettings().ReadInteger("WindowPos", "Width", 0), Form->geometry().width());
}

// The program reads rooms with every kind of object the model knows.
TEST(Startup, ProgramServicesRegisterTheRoomElements)
{
    // Elements are looked up by the name they have in the XML, so a kind without registration
    // would not be found when a room is read.
    RegisterProgramServices();
    for (const char* name : {"group", "table", "seat", "dancefloor", "object-group", "picture", "shape", "label"})
        EXPECT_NE(FindObjectElement(name), nullptr) << name;
}

} // namespace qv::testing
