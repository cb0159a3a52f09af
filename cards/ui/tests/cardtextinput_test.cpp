// The card text editor on a real dialog: new texts, sizes, fonts that are not
// installed, field placeholders, OK and Cancel.

#include "cards/ui/cardtextinput.h"

#include "ui/controls/colorpicker.h"
#include "ui/controls/panels.h"
#include "ui/controls/textformatbar.h"
#include "ui/tests/qtapp.h"

#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::Testing;

namespace {

// Drives one dialog through its own controls: a test hands Open an object or null, edits, presses
// a button, then compares the dialog's values with the object's. Dlg and Obj are built anew for
// each test, so edits do not carry over.
class CardText : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The drawing objects are shared by the whole process, so they are set up only while
        // GridPen is still null.
        if (!GridPen)
            InitDrawingObjects();
        // Must come before BuildFieldMenu, which takes its entries from CardFieldNames(). The
        // order counts too: LASTNAME is entry 1 of the menu.
        InitCardFieldListsFrom("FIRSTNAME,LASTNAME");
        Dlg = std::make_unique<TFormCardTextInput>();
        Dlg->BuildFieldMenu(CardFieldNames());
        Obj.FText = "Dear [FIRSTNAME]";
        Obj.FFontName = "NoSuchFontFamily";
        Obj.FFontSize = 20;
        Obj.FFontColor = 0xFF102030;
    }
    void Open(TQV_CardTextObject* obj)
    {
        // The object goes in before the dialog shows. open() returns at once, where exec() would
        // block before the test could press anything.
        Dlg->SetETextObj(obj);
        Dlg->open();
    }
    std::unique_ptr<TFormCardTextInput> Dlg;
    TQV_CardTextObject Obj{qvCardText, nullptr, {5, 5, 40, 10}};
};

TEST_F(CardText, ANewTextStartsAsTextAllSelected)
{
    Open(nullptr);
    EXPECT_EQ(Dlg->Edit()->toPlainText(), "Text");
    EXPECT_EQ(Dlg->Edit()->textCursor().selectedText(), "Text");
    Dlg->Edit()->setPlainText("Table 4");
    Dlg->OKButton()->click();
    EXPECT_EQ(Dlg->result(), QDialog::Accepted);
    EXPECT_EQ(Dlg->EText(), "Table 4");
}

TEST_F(CardText, TypedSizes)
{
    Open(nullptr);
    const struct {
        const char* typed;
        // Refused text gives 12, not the last good size: the empty text after "13" yields 12. 500
        // is still taken and 501 is not; 2147483648 is one more than an int32_t holds.
        int32_t size;
    } cases[] = {{"x", 12}, {"13", 13}, {"", 12}, {"32", 32}, {"0", 12}, {"500", 500}, {"501", 12}, {"2147483648", 12}};
    for (const auto& c : cases) {
        Dlg->Bar()->Sizes()->setCurrentText(c.typed);
        EXPECT_EQ(Dlg->EFontSize(), c.size) << c.typed;
    }
    Dlg->reject();
}

TEST_F(CardText, AFontThatIsNotInstalledKeepsItsName)
{
    Open(&Obj);
    // With no entry chosen, OK has no family to read from the list and has to leave the object's
    // name as it was.
    EXPECT_EQ(Dlg->Bar()->Families()->currentIndex(), -1);
    EXPECT_EQ(Dlg->Edit()->toPlainText(), "Dear [FIRSTNAME]") << "captions are the names without a language";
    Dlg->OKButton()->click();
    EXPECT_EQ(Obj.FFontName, "NoSuchFontFamily");
    EXPECT_EQ(Obj.FFontSize, 20);
}

TEST_F(CardText, AFontThatIsNotInstalledCanBeChangedToTheFamilyPicked)
{
    Open(&Obj);
    const int sans = Dlg->Bar()->Families()->findText("Liberation Sans");
    ASSERT_GE(sans, 0);
    Dlg->Bar()->Families()->setCurrentIndex(sans);
    Dlg->OKButton()->click();
    EXPECT_EQ(Obj.FFontName, "Liberation Sans");
}

TEST_F(CardText, MinimizeAndRestoreKeepWhatWasTyped)
{
    Open(&Obj);
    Dlg->Edit()->setPlainText("Dear [FIRSTNAME], welcome");
    // Obj still holds the shorter text, so reloading it on restore would show up here as lost
    // typing.
    Dlg->setWindowState(Qt::WindowMinimized);
    Dlg->setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
    EXPECT_EQ(Dlg->Edit()->toPlainText(), "Dear [FIRSTNAME], welcome");
    Dlg->OKButton()->click();
    EXPECT_EQ(Dlg->EText(), "Dear [FIRSTNAME], welcome");
}

TEST_F(CardText, AFieldReplacesTheSelectionAndCancelLeavesTheObject)
{
    Open(&Obj);
    QTextCursor c = Dlg->Edit()->textCursor();
    // "Dear " is 5 characters and "[FIRSTNAME]" 11, so 5 to 16 selects exactly the placeholder.
    // textCursor() returns a copy, which takes effect only through setTextCursor.
    c.setPosition(5);
    c.setPosition(16, QTextCursor::KeepAnchor);
    Dlg->Edit()->setTextCursor(c);
    ASSERT_EQ(Dlg->FieldMenu()->actions().size(), 2);
    Dlg->FieldMenu()->actions()[1]->trigger();
    EXPECT_EQ(Dlg->Edit()->toPlainText(), "Dear [LASTNAME]");
    Dlg->Bar()->Sizes()->setCurrentText("40");
    Dlg->CancelButton()->click();
    EXPECT_EQ(Obj.FText, "Dear [FIRSTNAME]");
    EXPECT_EQ(Obj.FFontSize, 20);
    EXPECT_EQ(Dlg->EFontSize(), 40) << "the dialog keeps its edits until the next object";

    // Opening again reloads the object: the cancelled LASTNAME and size 40 must not reach it
    // through this OK.
    Open(&Obj);
    Dlg->Bar()->Color()->SetActiveGPColor(0xFFFF0000);
    // The test calls the handler itself after setting the colour, so that the dialog hears of the
    // change before OK.
    if (Dlg->Bar()->Color()->OnChanged)
        Dlg->Bar()->Color()->OnChanged();
    Dlg->OKButton()->click();
    EXPECT_EQ(Obj.FFontColor, 0xFFFF0000u);
    EXPECT_EQ(Obj.FText, "Dear [FIRSTNAME]");
}

TEST_F(CardText, ScreenshotWithTheFieldMenuOpen)
{
    Open(&Obj);
    Dlg->resize(760, 300);
    QApplication::processEvents();
    const QPoint below = Dlg->FieldButton()->mapTo(Dlg.get(), QPoint(0, Dlg->FieldButton()->height()));
    // The menu is a window of its own and is missing from the dialog's grab, so it is grabbed
    // separately and painted in at the same point.
    Dlg->FieldMenu()->popup(Dlg->mapToGlobal(below));
    QApplication::processEvents();
    QImage shot = Dlg->grab().toImage();
    QPainter p(&shot);
    p.drawPixmap(below, Dlg->FieldMenu()->grab());
    p.end();
    const std::string file = std::string(std::getenv("QV_BINARY_DIR")) + "/cards_ui_texteditor.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(file)));
    Dlg->FieldMenu()->hide();
    Dlg->reject();
}

} // namespace
