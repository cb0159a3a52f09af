/*
 * Drives the text dialog the way a user would and checks what it hands back. Most tests pass a
 * fake text object to SetETextObj, show the dialog, change its controls and click OK or Cancel,
 * then look at the object's values and its recorded calls. The fake host has to be registered
 * before a dialog is created, which the fixture sees to. Other tests cover typed sizes, missing
 * fonts, a missing object and where aligned text appears on screen.
 */
#include "ui/controls/textinput.h"

#include "controlsfixture.h"
#include "core/uil.h"
#include "ui/controls/colorpicker.h"
#include "ui/controls/panels.h"

#include <QAction>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextCursor>
#include <QTextEdit>

#include <algorithm>

using namespace qv;

namespace {

// Records the setter calls in their order.
struct TFakeTextObject : IQVTextObject {
    std::string Text = "Welcome", Font = "Liberation Serif";
    // Alignment is 0 for left, 1 for right and 2 for centre, as the tests below show. The starting
    // values differ from the dialog's own defaults, for example size 24 against 18, so a value
    // that was not loaded is noticed.
    int32_t Size = 24, Style = fsItalic, Alignment = 2;
    uint32_t Color = 0xFF804020;
    std::vector<std::string> Calls;
    std::string EText() const override { return Text; }
    std::string EFontName() const override { return Font; }
    int32_t EFontSize() const override { return Size; }
    int32_t EFontStyle() const override { return Style; }
    uint32_t EFontColor() const override { return Color; }
    int32_t EAlignment() const override { return Alignment; }
    void SetText(const std::string& v) override { Calls.push_back("Text"), Text = v; }
    void SetFontName(const std::string& v) override { Calls.push_back("FontName"), Font = v; }
    void SetFontSize(int32_t v) override { Calls.push_back("FontSize"), Size = v; }
    void SetFontStyle(int32_t v) override { Calls.push_back("FontStyle"), Style = v; }
    void SetFontColor(uint32_t v) override { Calls.push_back("FontColor"), Color = v; }
    void SetAlignment(int32_t v) override { Calls.push_back("Alignment"), Alignment = v; }
    void UpdateObject() override { Calls.push_back("Update"); }
};

class TextInput : public ::testing::Test {
protected:
    // The tests compare captions such as "Edit Text" and "Bold", so the language is fixed first.
    void SetUp() override { SetUILanguage("EN"); }
    // A member of the fixture, so it is registered before the test body creates a dialog and goes
    // after the dialog is destroyed.
    qv::Testing::TFakeControlsHost Host;
};

TEST_F(TextInput, StartsWithDefaultsAndSizeTextsFallBackTo12)
{
    TFormTextInput dlg;
    EXPECT_EQ(dlg.windowTitle(), "Edit Text");
    EXPECT_EQ(dlg.EFontSize, 18);
    EXPECT_EQ(dlg.FlatComboBox2()->currentText(), "18");
    // Arial's stand-in (fonts-liberation is installed with the program).
    EXPECT_EQ(dlg.EFontName, "Liberation Sans");
    EXPECT_EQ(dlg.FlatComboBox1()->currentText(), "Liberation Sans");
    EXPECT_EQ(dlg.Action("TEXT_BOLD")->text(), "Bold");
    EXPECT_EQ(dlg.palette().color(QPalette::Window), Host.ColorMapColor());
    // Surrounding spaces are ignored, and anything that is not a number from 1 to 500 gives 12.
    // The last two entries are numbers far beyond the limit, the final one just past the largest
    // 32-bit signed integer; they must fall back and not wrap round.
    for (auto [text, size] : {std::pair{"14", 14}, {"abc", 12}, {"", 12}, {"-3", 12}, {" 20 ", 20}, {"0", 12},
                              {"500", 500}, {"501", 12}, {"1610612735", 12}, {"2147483648", 12}}) {
        dlg.FlatComboBox2()->setCurrentText(text);
        EXPECT_EQ(dlg.EFontSize, size) << text;
    }
}

// A size typed in the user's own digits is the size typed.
TEST_F(TextInput, ASizeTypedInTheLocalesDigitsIsKept)
{
    TFormTextInput dlg;
    for (const char* name : {"de_DE", "ar_EG", "fa_IR", "bn_BD"}) {
        // QLocale() below follows this default, so 24 is written with the digits of the locale
        // under test.
        QLocale::setDefault(QLocale(name));
        const QString typed = QLocale().toString(24);
        dlg.FlatComboBox2()->setCurrentText(typed);
        EXPECT_EQ(dlg.EFontSize, 24) << name << " " << typed.toStdString();
    }
    // The default locale belongs to the whole process, so it is set to C for the tests that
    // follow.
    QLocale::setDefault(QLocale::c());
}

TEST_F(TextInput, OkWritesBackInOrderAndCancelChangesNothing)
{
    TFakeTextObject obj;
    {
        TFormTextInput dlg;
        dlg.SetETextObj(&obj);
        EXPECT_EQ(dlg.ColorPickCombo1()->ActiveGPColor(), 0xFF804020u);
        dlg.show();
        EXPECT_EQ(dlg.RichEdit1()->toPlainText(), "Welcome");
        EXPECT_TRUE(dlg.Action("TEXT_ITALIC")->isChecked());
        EXPECT_TRUE(dlg.Action("ALIGN_CENTER")->isChecked());
        EXPECT_EQ(dlg.FlatComboBox2()->currentText(), "24");
        // The whole text is selected when the dialog opens, which is why typing "Hello" below
        // replaces "Welcome" and is not added to it.
        EXPECT_EQ(dlg.RichEdit1()->textCursor().selectedText(), "Welcome");
        qv::Testing::SaveScreenshot(&dlg, "controls_text_dialog");

        QTest::keyClicks(dlg.RichEdit1(), "Hello");
        dlg.Action("TEXT_BOLD")->trigger();
        dlg.Action("ALIGN_RIGHT")->trigger();
        EXPECT_FALSE(dlg.Action("ALIGN_CENTER")->isChecked()); // one of three
        dlg.ColorPickCombo1()->SetActiveColor(ColorFromRGB(0, 0, 255));
        QTest::mouseClick(dlg.OKButton(), Qt::LeftButton);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    // OK runs every setter, even for values nobody touched such as the size, and calls
    // UpdateObject once at the end, when all of them are in place.
    EXPECT_EQ(obj.Calls,
              (std::vector<std::string>{"Text", "FontName", "FontSize", "FontStyle", "FontColor", "Alignment", "Update"}));
    EXPECT_EQ(obj.Text, "Hello");
    // Italic came from the object and bold from the action: the button adds its style and leaves
    // the other alone.
    EXPECT_EQ(obj.Style, fsBold | fsItalic);
    EXPECT_EQ(obj.Alignment, 1);
    EXPECT_EQ(obj.Color, 0xFF0000FFu);
    EXPECT_EQ(obj.Size, 24);

    // Starts an empty record, so any call found after Cancel comes from the second dialog.
    obj.Calls.clear();
    TFormTextInput dlg;
    dlg.SetETextObj(&obj);
    dlg.show();
    QTest::keyClicks(dlg.RichEdit1(), "Ignored");
    QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(obj.Calls.empty());
    EXPECT_EQ(obj.Text, "Hello");
}

TEST_F(TextInput, EveryLineShowsTheAlignment)
{
    TFakeTextObject obj;
    obj.Text = "First line\nSecond line\nThird";
    obj.Alignment = 1;
    TFormTextInput dlg;
    dlg.SetETextObj(&obj);
    dlg.show();
    // Alignment belongs to a text block and each line break starts a new one, so setting it at the
    // cursor alone would leave other lines behind. AlignAbsolute makes right mean the right side
    // whatever the text direction.
    for (QTextBlock b = dlg.RichEdit1()->document()->begin(); b.isValid(); b = b.next())
        EXPECT_EQ(b.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight | Qt::AlignAbsolute)
            << b.text().toStdString();
    EXPECT_TRUE(dlg.Action("ALIGN_RIGHT")->isChecked());
}

TEST_F(TextInput, WithoutAnObjectAndWithoutAColour)
{
    TFormTextInput dlg;
    dlg.SetETextObj(nullptr);
    // Set before show, which carries the fields into the controls. With 0 the picker reports no
    // colour and the text is drawn black, yet OK must leave 0 and not store that black.
    dlg.EFontColor = 0; // no colour chosen
    dlg.show();
    EXPECT_EQ(dlg.RichEdit1()->toPlainText(), "Text");
    EXPECT_TRUE(dlg.ColorPickCombo1()->NoColor());
    EXPECT_EQ(dlg.RichEdit1()->palette().color(QPalette::Text), QColor(Qt::black));
    QTest::mouseClick(dlg.OKButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.EText, "Text");
    EXPECT_EQ(dlg.EFontColor, 0u);
}

TEST_F(TextInput, MinimizeAndRestoreKeepWhatWasTyped)
{
    TFakeTextObject obj;
    TFormTextInput dlg;
    dlg.SetETextObj(&obj);
    dlg.show();
    // The object still holds "Welcome" in plain italic, so loading it again on restore would lose
    // both this text and the bold style.
    dlg.RichEdit1()->setPlainText("Welcome to the Smith wedding");
    dlg.Action("TEXT_BOLD")->trigger();
    dlg.setWindowState(Qt::WindowMinimized);
    dlg.setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg.RichEdit1()->toPlainText(), "Welcome to the Smith wedding");
    EXPECT_TRUE(dlg.Action("TEXT_BOLD")->isChecked());
    QTest::mouseClick(dlg.OKButton(), Qt::LeftButton);
    EXPECT_EQ(obj.Text, "Welcome to the Smith wedding");
    EXPECT_EQ(obj.Style, fsBold | fsItalic);
}

TEST_F(TextInput, AFontThatIsNotInstalledCanBeChangedToAnyFamily)
{
    for (const char* font : {"Calibri", ""}) {
        TFakeTextObject obj;
        obj.Font = font;
        {
            TFormTextInput dlg;
            dlg.SetETextObj(&obj);
            dlg.show();
            // The list has no entry for such a name, so nothing is selected. OK must then keep the
            // object's own name and not store an empty or first entry.
            EXPECT_EQ(dlg.FlatComboBox1()->currentIndex(), -1) << font;
            QTest::mouseClick(dlg.OKButton(), Qt::LeftButton);
            EXPECT_EQ(obj.Font, font) << "untouched, the name stays";
        }
        // A second dialog on the same object, whose font is still the missing one; this time a
        // family is picked, and that choice must win over the kept name.
        TFormTextInput dlg;
        dlg.SetETextObj(&obj);
        dlg.show();
        const int sans = dlg.FlatComboBox1()->findText("Liberation Sans");
        ASSERT_GE(sans, 0);
        dlg.FlatComboBox1()->setCurrentIndex(sans);
        QTest::mouseClick(dlg.OKButton(), Qt::LeftButton);
        EXPECT_EQ(obj.Font, "Liberation Sans") << font;
    }
}

// Plain text taken from a QTextDocument has U+00A0 turned into a space and U+2028 into a line
// break, so storing that directly would change text nobody edited. The other samples guard empty
// lines, tabs and outer spaces.
TEST_F(TextInput, OkOnUntouchedTextStoresItUnchanged)
{
    for (const char* text : {"10\u00A0000 guests", "one\u2028two", "a\nb\n\nc", "tab\there", " lead and trail "}) {
        TFakeTextObject obj;
        obj.Text = text;
        TFormTextInput dlg;
        dlg.SetETextObj(&obj);
        dlg.show();
        QTest::mouseClick(dlg.OKButton(), Qt::LeftButton);
        EXPECT_EQ(obj.Text, text);
    }
}

// Where the ink of the text box's first line lies: the room puts left-aligned text at
// the left and right-aligned at the right, whatever the script's direction.
TEST_F(TextInput, RightToLeftTextIsAlignedAsTheRoomDrawsIt)
{
    // Two right-to-left words and one left-to-right word, each short enough to fit in half the
    // box.
    for (const char* text : {"\u05E9\u05DC\u05D5\u05DD", "\u0645\u0631\u062D\u0628\u0627", "Hello"}) {
        for (int alignment : {0, 1}) {
            TFakeTextObject obj;
            obj.Text = text;
            obj.Font = "DejaVu Sans";
            obj.Style = 0;
            obj.Color = 0xFF000000;
            obj.Alignment = alignment;
            TFormTextInput dlg;
            dlg.SetETextObj(&obj);
            dlg.resize(513, 291);
            dlg.show();
            dlg.RichEdit1()->moveCursor(QTextCursor::End); // no selection highlight
            QCoreApplication::processEvents();
            const QImage img = dlg.RichEdit1()->viewport()->grab().toImage();
            // Start values outside the picture: the first dark pixel pulls both inwards, and last
            // stays -1 if none is found.
            int first = img.width(), last = -1;
            // The top 60 pixel rows are enough to find the single line of text.
            for (int y = 0; y < std::min(img.height(), 60); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (qGray(img.pixel(x, y)) < 128) {
                        first = std::min(first, x);
                        last = std::max(last, x);
                    }
            ASSERT_GE(last, 0) << text;
            // Left-aligned ink must end before the middle and right-aligned ink begin after it, so
            // text on the wrong side fails either way.
            if (alignment == 0)
                EXPECT_LT(last, img.width() / 2) << text << " left";
            else
                EXPECT_GT(first, img.width() / 2) << text << " right";
            // Both right-to-left words save under the same name, so the picture that remains is
            // that of the second.
            if (alignment == 1 && QString::fromUtf8(text).isRightToLeft())
                qv::Testing::SaveScreenshot(&dlg, "controls_text_dialog_rtl_right");
        }
    }
}

} // namespace
