// The label editor: the field menu by the label's object, fields inserted by their
// display names and stored by their internal names, font settings, moving a label to
// another object, and reloads after a language change.

#include "shippedconfig.h"
#include "viewfixture.h"

#include "core/uil.h"
#include "model/infolabels.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "roomview/labeleditor.h"
#include "roomview/labelfields.h"
#include "ui/controls/panels.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <functional>

using namespace qv;
using namespace qv::testing;

namespace {

// Drives the real label dialog against a room with two tables. Each test puts a label on a table
// or seat, passes Edit a callback that works the open dialog, and then checks the label. Values
// seen inside the dialog are carried out through captured variables, because the dialog is done by
// the time Edit returns.
class LabelEditorTest : public RoomViewTest {
protected:
    void SetUp() override
    {
        // The order matters: the language is chosen before the field dictionary is filled, so its
        // names are English, and the editor applies the language last, when the dictionary it
        // builds its menus from is complete.
        RoomViewTest::SetUp();
        SetUILanguage("en");
        InitLabelFieldDict();  // the shipped choices and their English names
        ASSERT_FALSE(LabelFieldDict().Contexts().empty());
        LabelEditor().ApplyLanguage();
        W.room->FRect = TQVRect::Create(0, 0, 2000, 1200);
        Table = AddRoundTable(6, 200, 200);
        Other = AddRoundTable(4, 900, 300);
    }
    // The editor on a label: act while it shows, then OK or Cancel.
    bool Edit(TQV_LabelObject& label, const std::function<void(TFormLabelInput&)>& act, bool ok)
    {
        // The timer is queued before the modal call and fires inside the dialog's own event loop,
        // as EditObjectLabel does not return until the dialog closes. The callback is therefore
        // run first, then the button is clicked, and only then does the result come back: true
        // after OK, false after Cancel.
        QTimer::singleShot(0, [act, ok] {
            auto* dlg = qobject_cast<TFormLabelInput*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            act(*dlg);
            QTest::mouseClick(ok ? dlg->OKButton() : dlg->CancelButton(), Qt::LeftButton);
        });
        return EditObjectLabel(label);
    }
    // The contexts the field menu shows for the label.
    static std::vector<std::string> ShownContexts(TFormLabelInput& dlg)
    {
        // Sends the signal by hand so that the items' visibility is worked out as for a real
        // opening, without a popup on screen.
        emit dlg.PopupMenu1()->aboutToShow();
        std::vector<std::string> out;
        for (TQVFieldMenuItem* item : dlg.ContextItems())
            if (item->isVisible())
                out.push_back(item->FFieldName);
        return out;
    }
    // Finds a field by its internal names, context first. Actions that are not field items are
    // passed over by the cast, and null means the pair does not exist; the callers use the result
    // without a check, so they must name shipped fields.
    static TQVFieldMenuItem* FieldItem(TFormLabelInput& dlg, const std::string& ctxt, const std::string& field)
    {
        for (TQVFieldMenuItem* item : dlg.ContextItems())
            if (item->FFieldName == ctxt)
                for (QAction* a : item->menu()->actions())
                    if (auto* f = qobject_cast<TQVFieldMenuItem*>(a); f && f->FFieldName == field)
                        return f;
        return nullptr;
    }

    // Declared before Config, which is constructed from it; members are built in the order of
    // their declaration.
    TGenericDataSet Local;
    TShippedConfigMainForm Config{Local};
    TQV_Table* Table = nullptr;
    TQV_Table* Other = nullptr;
};

// A seat's label gets singular contexts for its guest and itself, a table's label the plural ones.
// The lists are compared as vectors, so the order of the menu counts as well. Both dialogs are
// cancelled, as only the menu is of interest.
TEST_F(LabelEditorTest, TheFieldMenuOffersTheContextsOfTheLabelsObject)
{
    TQV_LabelObject* onSeat = TQV_LabelObject::AddObjectLabel(Seat(Table, 0));
    TQV_LabelObject* onTable = TQV_LabelObject::AddObjectLabel(Table);
    std::vector<std::string> seatContexts, tableContexts;
    Edit(*onSeat, [&](TFormLabelInput& dlg) { seatContexts = ShownContexts(dlg); }, false);
    Edit(*onTable, [&](TFormLabelInput& dlg) { tableContexts = ShownContexts(dlg); }, false);
    EXPECT_EQ(seatContexts, (std::vector<std::string>{"GUEST.", "SEAT.", "TABLE.", "GROUP."}));
    EXPECT_EQ(tableContexts, (std::vector<std::string>{"GUESTS.", "SEATS.", "TABLE.", "TABLES.", "GROUP.", "GROUPS."}));
}

TEST_F(LabelEditorTest, FieldsGoInByDisplayNameAndAreStoredByInternalName)
{
    TQV_LabelObject* label = TQV_LabelObject::AddObjectLabel(Seat(Table, 0));
    label->SetText("Table ");
    std::string shown, after;
    ASSERT_TRUE(Edit(
        *label,
        [&](TFormLabelInput& dlg) {
            // The dialog opens with its text selected, so without moving the cursor to the end the
            // first field would replace "Table ".
            QTextCursor c = dlg.RichEdit1()->textCursor();
            c.movePosition(QTextCursor::End);
            dlg.RichEdit1()->setTextCursor(c);
            // Triggering the action inserts the field at the cursor, which ends up behind it; that
            // is why the space and the second field follow in order.
            FieldItem(dlg, "TABLE.", "TABLEID")->trigger();
            dlg.RichEdit1()->insertPlainText(" ");
            FieldItem(dlg, "GUEST.", "FIRSTNAME")->trigger();
            shown = dlg.RichEdit1()->toPlainText().toStdString();
        },
        true));
    EXPECT_EQ(shown, "Table [Table.'Table number'] [Guest.'First name']");
    EXPECT_EQ(label->GetText(), "Table [TABLE.TABLEID] [GUEST.FIRSTNAME]");
}

// Covers a lone apostrophe, double quotes, unknown names, a stray bracket, a quoted field name and
// a line break. Each text is opened and confirmed with OK unchanged, so what differs afterwards
// comes from the translation to display names and back.
TEST_F(LabelEditorTest, TextsRoundTripUnchanged)
{
    TQV_LabelObject* label = TQV_LabelObject::AddObjectLabel(Table);
    for (const std::string text :
         {"It's [TABLE.TABLEID]", "\"[GUEST.FIRSTNAME]\" stays", "[TABLE.NOSUCHFIELD] and [UNKNOWN]",
          "a ] stray [GUEST.LASTNAME]", "[TABLES.'OCCUPIED_SEATS']x", "two\r\nlines"}) {
        label->SetText(text);
        std::string shown;
        ASSERT_TRUE(Edit(*label, [&](TFormLabelInput& dlg) { shown = dlg.RichEdit1()->toPlainText().toStdString(); },
                         true));
        if (text.find("TABLE.TABLEID") != std::string::npos) {
            EXPECT_NE(shown.find("[Table.'Table number']"), std::string::npos) << shown;
        }
        if (text.find('"') != std::string::npos) {
            EXPECT_EQ(shown, text) << "double-quoted text is not translated";
        }
        // The one text that does not come back as it was: the quotes around the internal name are
        // dropped, giving [TABLES.OCCUPIED_SEATS]x.
        const std::string expected =
            text == "[TABLES.'OCCUPIED_SEATS']x" ? "[TABLES.OCCUPIED_SEATS]x" : text;
        EXPECT_EQ(label->GetText(), expected) << text;
    }
}

TEST_F(LabelEditorTest, FontSettingsAndATypedSize)
{
    TQV_LabelObject* label = TQV_LabelObject::AddObjectLabel(Table);
    ASSERT_TRUE(Edit(
        *label,
        [&](TFormLabelInput& dlg) {
            EXPECT_EQ(dlg.FlatComboBox2()->currentText(), "10") << "the label's size";
            EXPECT_TRUE(dlg.RichEdit1()->textCursor().hasSelection()) << "the text is selected";
            dlg.Action("TEXT_BOLD")->trigger();
            dlg.Action("ALIGN_CENTER")->trigger();
            // Typed text that is no number gives 12 and not the label's earlier size of 10.
            dlg.FlatComboBox2()->setCurrentText("x");
        },
        true));
    EXPECT_EQ(label->GetFontSize(), 12) << "a size that is no number";
    EXPECT_EQ(label->GetFontStyle(), 1);
    EXPECT_EQ(label->GetAlignment(), 2);
    EXPECT_EQ(label->GetFontColor(), 0xFFFF0000u) << "the colour kept";

    ASSERT_TRUE(Edit(*label, [](TFormLabelInput& dlg) { dlg.FlatComboBox2()->setCurrentText("501"); }, true));
    EXPECT_EQ(label->GetFontSize(), 12);
    // The leading space is accepted, so " 24" is read as 24.
    ASSERT_TRUE(Edit(*label, [](TFormLabelInput& dlg) { dlg.FlatComboBox2()->setCurrentText(" 24"); }, true));
    EXPECT_EQ(label->GetFontSize(), 24);

    // The dialog's text is changed but Cancel is clicked, so Edit returns false and the label must
    // keep what it had.
    const std::string before = label->GetText();
    EXPECT_FALSE(Edit(*label, [](TFormLabelInput& dlg) { dlg.RichEdit1()->setPlainText("changed"); }, false));
    EXPECT_EQ(label->GetText(), before) << "Cancel changes nothing";
}

TEST_F(LabelEditorTest, ChoosingAnotherObjectMovesTheLabel)
{
    TQV_LabelObject* label = TQV_LabelObject::AddObjectLabel(Table);
    std::vector<std::string> listed;
    std::string selected;
    ASSERT_TRUE(Edit(
        *label,
        [&](TFormLabelInput& dlg) {
            QComboBox* box = dlg.ObjectCombobox();
            for (int i = 0; i < box->count(); ++i)
                listed.push_back(box->itemText(i).toStdString());
            selected = box->currentText().toStdString();
            // Picks the entry by display name, which works because the two tables have different
            // names. The label moves when OK is clicked.
            box->setCurrentIndex(box->findText(QString::fromStdString(Other->GetDisplayName())));
        },
        true));
    // That makes 13 entries: one room, two tables, and the 6 and 4 seats set up by the fixture.
    EXPECT_EQ(listed.size(), 1u + 2 + 6 + 4) << "the room, its tables and their seats";
    EXPECT_EQ(selected, Table->GetDisplayName());
    EXPECT_EQ(label->GetLinkedObject(), Other);
    EXPECT_EQ(Table->GetLabelCount(), 0);
    ASSERT_EQ(Other->GetLabelCount(), 1);
    // Compares pointers, so the same label object has to move over rather than be replaced by a
    // new one.
    EXPECT_EQ(Other->GetLabel(0), label);
}

// Applying the language again must rebuild the menu and not append to it: after two more calls the
// number of contexts is still that of the dictionary, and the first submenu has one action per
// field.
TEST_F(LabelEditorTest, LanguageReloadKeepsOneEntryEachAndScreenshot)
{
    TFormLabelInput& dlg = LabelEditor();
    const size_t contexts = dlg.ContextItems().size();
    ASSERT_EQ(contexts, LabelFieldDict().Contexts().size());
    dlg.ApplyLanguage();
    dlg.ApplyLanguage();
    EXPECT_EQ(dlg.ContextItems().size(), contexts);
    EXPECT_EQ(dlg.PopupMenu1()->actions().size(), qsizetype(contexts));
    EXPECT_EQ(dlg.windowTitle().toStdString(), GetUILText("FORM_CAPTIONS", "EDIT_LABEL", "EDIT_LABEL"));
    EXPECT_EQ(dlg.windowTitle(), "Edit Label");
    const TQVFieldMenuItem* guest = dlg.ContextItems().front();
    EXPECT_EQ(guest->menu()->actions().size(), qsizetype(LabelFieldDict().GetFields(guest->FFieldName).size()));

    // The editor on a seat's label with the field menu and the guest fields open.
    TQV_LabelObject* label = TQV_LabelObject::AddObjectLabel(Seat(Table, 1));
    label->SetText("[GUEST.FIRSTNAME] [GUEST.LASTNAME]\r\nSeat [SEAT.SEATNUMBER]");
    std::string shot;
    Edit(
        *label,
        [&](TFormLabelInput& d) {
            QMenu* menu = d.PopupMenu1();
            // popup returns at once, whereas exec would block here and the submenu could not be
            // opened.
            menu->popup(d.FieldButton()->mapToGlobal(QPoint(0, d.FieldButton()->height())));
            QMenu* sub = d.ContextItems().front()->menu();
            menu->setActiveAction(d.ContextItems().front());
            sub->popup(menu->mapToGlobal(QPoint(menu->width() - 4, 0)));
            // Lets the two menus be laid out and painted before they are grabbed.
            QApplication::processEvents();
            // Grabbing the dialog does not include its menus, as they are windows of their own.
            // They are grabbed separately and drawn at their offset from the dialog's corner;
            // parts beyond the dialog's area are cut off.
            QImage img = d.grab().toImage();
            QPainter p(&img);
            const QPoint origin = d.mapToGlobal(QPoint(0, 0));
            p.drawPixmap(menu->mapToGlobal(QPoint(0, 0)) - origin, menu->grab());
            p.drawPixmap(sub->mapToGlobal(QPoint(0, 0)) - origin, sub->grab());
            // The painter has to let go of the image before it is saved.
            p.end();
            shot = std::string(std::getenv("QV_BINARY_DIR")) + "/labeleditor_fieldmenu.png";
            EXPECT_TRUE(img.save(QString::fromStdString(shot)));
            // Both popups are closed, inner one first, before Edit clicks Cancel.
            sub->hide();
            menu->hide();
        },
        false);
    // The path is filled in only by the callback, so an empty one means the dialog was never
    // worked.
    EXPECT_FALSE(shot.empty());
}

} // namespace
