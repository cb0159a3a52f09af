/*
 * Checks the colour picker from its plain functions up to its shared window: conversions between
 * the two integer colour layouts, where the palette opens beside its combo box, the combo box's
 * own state and events, then the palette itself. The fixture puts two combo boxes on a form, and
 * both use the one palette that ColorPickerForm() returns. Because that palette outlives a single
 * test, the fixture hides it after use, and the configuration test frees it first so that a new
 * one has to read the file written there.
 */
#include "ui/controls/colorpicker.h"

#include "controlsfixture.h"
#include "core/paths.h"
#include "core/uil.h"

#include <QColorDialog>
#include <QFormLayout>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace qv;

namespace {

TEST(ColorPicker, ColourConversions)
{
    // TColor holds red in its lowest byte, so red 0x12, green 0x34, blue 0x56 gives 0x563412,
    // while the ARGB form puts alpha on top and blue lowest.
    const TColor c = ColorFromRGB(0x12, 0x34, 0x56);
    EXPECT_EQ(c, 0x563412u);
    EXPECT_EQ(ColorToARGB(c), 0xFF123456u);
    // The alpha of 0x80 is dropped: TColor has no place for it.
    EXPECT_EQ(ARGBToColor(0x80123456u), c);
    EXPECT_EQ(PaletteRGB()[10], 0x800000u); // row 2, column 3
    EXPECT_EQ(PaletteRGB()[49], 0xFFFFFFu);
}

TEST(ColorPicker, PalettePlacementAtScreenEdges)
{
    const QRect screen(0, 0, 1024, 768);
    const QRect second(1024, 0, 800, 600);
    struct TCase {
        QRect Combo;
        int Height;
        QRect Monitor;
        QPoint Expected;
    };
    // The palette opens under the combo box, aligned left, and moves only where it would leave the
    // monitor. At x = 950 its right edge would be 1120, beyond 1024, so it starts at 854. At y =
    // 700 its bottom would be 700 + 20 + 197 = 917, beyond 768, so it goes above, to 503. The last
    // case does both against the second monitor's own edges, 1824 and 600.
    const TCase cases[] = {
        {{100, 100, 120, 20}, 197, screen, {100, 120}},
        {{950, 100, 120, 20}, 197, screen, {1024 - 170, 120}},    // pulled in at the right edge
        {{100, 700, 120, 20}, 197, screen, {100, 700 - 197}},     // above the combo box
        {{100, 700, 120, 20}, 177, screen, {100, 700 - 177}},     // without the no-colour button
        {{100, 560, 120, 20}, 177, screen, {100, 580}},           // 580 + 177 still fits
        {{1700, 560, 120, 20}, 197, second, {1824 - 170, 560 - 197}}, // bottom right of a second monitor
    };
    for (const auto& c : cases)
        EXPECT_EQ(PalettePosition(c.Combo, QSize(170, c.Height), c.Monitor), c.Expected)
            << c.Combo.x() << "," << c.Combo.y();
}

TEST(ColorPicker, ComboPropertiesAndEvents)
{
    TColorPickCombo combo;
    int changed = 0;
    combo.OnChanged = [&] { ++changed; };
    combo.SetActiveColor(ColorFromRGB(255, 0, 0));
    // Setting the colour it already has raises no event, so the count stays at 1.
    combo.SetActiveColor(ColorFromRGB(255, 0, 0));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(combo.ActiveGPColor(), 0xFFFF0000u);
    // Alpha 0: no colour, the RGB kept, and no change event.
    combo.SetActiveGPColor(0x0000FF00u);
    EXPECT_TRUE(combo.NoColor());
    EXPECT_EQ(combo.ActiveColor(), ColorFromRGB(0, 255, 0));
    // The kept green shows only through ActiveColor(); the ARGB getter answers 0 while no colour
    // is set.
    EXPECT_EQ(combo.ActiveGPColor(), 0u);
    EXPECT_EQ(changed, 1);
    combo.SetActiveGPColor(0xFF0000FFu);
    EXPECT_FALSE(combo.NoColor());
    combo.SetNoColor(true);
    // The opaque blue and the switch back to no colour together add one event, not two.
    EXPECT_EQ(changed, 2);
}

class PaletteFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Form.setWindowTitle("Group colours");
        auto* lay = new QFormLayout(&Form);
        First = new TColorPickCombo(&Form);
        Second = new TColorPickCombo(&Form);
        lay->addRow("Table colour", First);
        lay->addRow("Text colour", Second);
        Form.setGeometry(200, 200, 260, 120);
        Form.show();
        QCoreApplication::processEvents();
        // Asked for after the combo boxes exist: once the palette has been freed,
        // ColorPickerForm() returns null until a combo box is constructed again.
        Palette = ColorPickerForm();
        ASSERT_NE(Palette, nullptr);
    }
    // The palette is shared between tests, so one left open would still be visible when the next
    // test starts.
    void TearDown() override { Palette->hide(); }
    QWidget Form;
    TColorPickCombo* First = nullptr;
    TColorPickCombo* Second = nullptr;
    TColorPickerForm* Palette = nullptr;
};

TEST_F(PaletteFixture, OnePaletteServesEveryComboAndMarksTheColour)
{
    First->SetActiveColor(ColorFromRGB(0xFF, 0x80, 0x80));
    First->showPopup();
    ASSERT_TRUE(Palette->isVisible());
    EXPECT_EQ(Palette->AssignedColorPickCombo(), First);
    // 197 includes the no-colour button; without it the height is 177, as for Second below.
    EXPECT_EQ(Palette->height(), 197);
    EXPECT_TRUE(Palette->NoneBtn()->isVisibleTo(Palette));
    EXPECT_EQ(Palette->pos(), First->mapToGlobal(QPoint(0, First->height())));
    EXPECT_TRUE(Palette->ColBtn(42)->isChecked()); // row 6, column 3
    EXPECT_FALSE(Palette->OtherColBtn()->isChecked());
    // Eight buttons to a row, each 20 pixels square inside a margin of 5: index 9 is row 2, column
    // 2, one step right and one step down.
    EXPECT_EQ(Palette->ColBtn(9)->geometry(), QRect(5 + 20, 5 + 20, 20, 20));
    qv::Testing::SaveScreenshot(&Form, "controls_colour_palette", true);

    QTest::mouseClick(Palette->ColBtn(12), Qt::LeftButton); // 008000
    EXPECT_FALSE(Palette->isVisible());
    EXPECT_EQ(First->ActiveColor(), ColorFromRGB(0, 0x80, 0));

    // A colour outside the palette shows on the custom button, pressed.
    Second->AllowNoColor = false;
    Second->SetActiveColor(ColorFromRGB(1, 2, 3));
    Second->showPopup();
    EXPECT_EQ(Palette->AssignedColorPickCombo(), Second);
    EXPECT_EQ(Palette->height(), 177);
    EXPECT_FALSE(Palette->NoneBtn()->isVisibleTo(Palette));
    EXPECT_TRUE(Palette->OtherColBtn()->isChecked());
    EXPECT_EQ(Palette->OtherColBtn()->SquareColor(), ColorFromRGB(1, 2, 3));
    // Button 42 was pressed for First's colour, so this also shows that the mark is cleared when
    // the palette changes hands.
    for (int i = 0; i < 56; ++i)
        EXPECT_FALSE(Palette->ColBtn(i)->isChecked());
    QTest::keyClick(Palette, Qt::Key_Escape);
    EXPECT_FALSE(Palette->isVisible());
    EXPECT_EQ(Second->ActiveColor(), ColorFromRGB(1, 2, 3));

    First->showPopup();
    QTest::mouseClick(Palette->NoneBtn(), Qt::LeftButton);
    EXPECT_TRUE(First->NoColor());
}

TEST_F(PaletteFixture, ColourDialogChoosesOrCancels)
{
    First->showPopup();
    // ChooseOther() blocks in the modal dialog, so the steps that operate it must be queued
    // beforehand; the timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        QColorDialog::setCustomColor(2, QColor(10, 20, 30));
        dlg->setCurrentColor(QColor(1, 99, 200));
        dlg->accept();
    });
    Palette->ChooseOther();
    EXPECT_EQ(First->ActiveColor(), ColorFromRGB(1, 99, 200));
    // The custom colours are kept as hex text with blue first: 30, 20, 10 becomes 1E, 14, 0A.
    EXPECT_EQ(Palette->CustomColors()[2], "1E140A");

    First->showPopup();
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->setCurrentColor(QColor(5, 5, 5));
        dlg->reject();
    });
    Palette->ChooseOther();
    // Cancelling keeps the colour chosen before, and the palette stays open for another choice.
    EXPECT_EQ(First->ActiveColor(), ColorFromRGB(1, 99, 200));
    EXPECT_TRUE(Palette->isVisible());
}

TEST(ColorPickerConfig, CustomColoursRoundTripThroughTheUserFile)
{
    FreeColorPickerForm(); // the palette of earlier tests, if any
    // A folder of its own: other test programs save their palettes at exit too.
    const auto home = std::filesystem::temp_directory_path() / ("qv_colours_" + std::to_string(::getpid()));
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    // Asked for after XDG_CONFIG_HOME is set, so that the path follows the test's own folder.
    const std::string ini = GetUserConfigPath("qvuser.ini");
    std::filesystem::create_directories(std::filesystem::path(ini).parent_path());
    {
        // The block closes the stream, so the text is on disk before the palette reads it. Keep
        // stands in another section to show that saving leaves foreign entries alone.
        std::ofstream out(ini);
        out << "[General]\nKeep=1\n[CustomColors]\nColorA=0000FF\nColorC=123456\n";
    }
    {
        TColorPickCombo combo;
        ASSERT_NE(ColorPickerForm(), nullptr);
        // 0000FF is red here, again because blue comes first in the text.
        EXPECT_EQ(QColorDialog::customColor(0), QColor(255, 0, 0));
        EXPECT_EQ(ColorPickerForm()->CustomColors()[2], "123456");
        EXPECT_EQ(ColorPickerForm()->CustomColors()[1], "");
    }
    // Freed at the main window's teardown, after the colours are saved.
    FreeColorPickerForm();
    EXPECT_EQ(ColorPickerForm(), nullptr);
    // A separate INI parser reads the result, so a mistake shared by the program's reader and
    // writer would still show. Setting optionxform to str keeps the case of the keys, which
    // configparser otherwise lowers.
    const std::string cmd = "/usr/bin/python3 -c \"import configparser,sys\nc=configparser.ConfigParser()\n"
                            "c.optionxform=str\nc.read(sys.argv[1])\ns=c['CustomColors']\n"
                            "print(len(s), s['ColorA'], s['ColorC'], repr(s['ColorP']), c['General']['Keep'])\" '" +
                            ini + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[256] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, p);
    ::pclose(p);
    // All 16 slots are written, ColorA to ColorP, the unset ones as empty values.
    EXPECT_EQ(std::string(buf, n), "16 0000FF 123456 '' 1\n");
    std::filesystem::remove_all(home);
}

} // namespace
