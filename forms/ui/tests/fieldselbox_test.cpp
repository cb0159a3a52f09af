// The field selection box and its field, the transfer buttons and the list actions.

#include "forms/ui/fieldselbox.h"
#include "forms/ui/gridcontrols.h"
#include "forms/ui/listactions.h"
#include "forms/ui/listfields.h"
#include "forms/ui/dynframe.h"

#include "core/texts.h"
#include "core/uil.h"
#include "fakemainform.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace qv {
namespace {

// Pictures go to the folder named by QV_BINARY_DIR, or to the current one when it is unset; a path
// cannot be built from the null that getenv then returns.
std::string Png(const char* name)
{
    const char* dir = std::getenv("QV_BINARY_DIR");
    return (std::filesystem::path(dir ? dir : ".") / name).string();
}

// Widgets need a QApplication before the first one is made, and a process may have just one. Both
// suites call this, so the second call finds the first one's object, which lives until the process
// ends.
void EnsureApp()
{
    // QApplication keeps a reference to argc and uses the strings of argv for as long as it lives,
    // so all three must outlast this call.
    static int argc = 1;
    static char name[] = "forms_fieldselbox_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
    SetUILanguage("en");
}

// A key missing from the table comes back unchanged, while ZIP is found with an empty caption. The
// two cases differ: an unknown id still gets a line in the list, ZIP gets none.
std::string Caption(const std::string& key)
{
    static const std::map<std::string, std::string> texts = {
        {"NAME", "Name"}, {"CITY", "City"}, {"ZIP", ""}, {"PHONE", "Phone"}, {"GUEST_NAME", "Guest\nname"}};
    const auto it = texts.find(key);
    return it == texts.end() ? key : it->second;
}

class FieldSelBox : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApp(); }
    void SetUp() override
    {
        // Both callbacks are set before SetFields, so the list is made with these captions and a
        // notification sent while loading would be counted. In the text each entry reads id, check
        // mark, width and, for CITY, a last 0 that locks its place.
        box.CaptionText = Caption;
        box.OnChange = [this] { ++changes; };
        // ZIP has an empty caption; CITY may not be moved.
        box.SetFields("NAME:1:120,ZIP:0:60,CITY:1:80:0,PHONE:0:300");
    }
    // Collects the listed lines from top to bottom. A row number is not a position in the value:
    // CITY is row 1 here but the third entry of the field text, because ZIP has no line.
    QStringList Lines() const
    {
        QStringList out;
        for (int i = 0; i < box.CheckList()->count(); ++i)
            out << box.CheckList()->item(i)->text();
        return out;
    }
    void Select(int line) { box.CheckList()->setCurrentRow(line); }

    TFieldSelListBox box;
    // Starts at 0 in each test, since gtest makes a new fixture object for every one.
    int changes = 0;
};

TEST_F(FieldSelBox, ListsCaptionedFieldsAndKeepsTheOthersInTheValue)
{
    EXPECT_EQ(Lines(), (QStringList{"Name", "City", "Phone"}));
    EXPECT_EQ(box.CheckList()->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(box.CheckList()->item(2)->checkState(), Qt::Unchecked);
    // ZIP has no line but must survive in the value, in its place and with its width; otherwise
    // editing the list would lose fields the user cannot see.
    EXPECT_EQ(box.GetFields(), "NAME:1:120,ZIP:0:60,CITY:1:80:0,PHONE:0:300");
    EXPECT_EQ(changes, 0);
}

TEST_F(FieldSelBox, MovesFollowTheGreyedLines)
{
    // Expected state of the two move actions for each row of the starting order Name, City, Phone.
    struct Case {
        int line;
        bool up, down;
    };
    // Up is refused below the greyed CITY and on it; down is allowed onto it.
    for (const Case& c : {Case{0, false, true}, Case{1, false, false}, Case{2, false, false}}) {
        Select(c.line);
        EXPECT_EQ(box.MoveUpAction()->isEnabled(), c.up) << c.line;
        EXPECT_EQ(box.MoveDownAction()->isEnabled(), c.down) << c.line;
    }
    Select(0);
    // The move swaps NAME with the next listed line, CITY, and not with its neighbour in the text,
    // the unlisted ZIP.
    box.MoveDownAction()->trigger();
    // NAME and CITY change places; ZIP, not listed, keeps its place between them.
    EXPECT_EQ(box.GetFields(), "CITY:1:80:0,ZIP:0:60,NAME:1:120,PHONE:0:300");
    EXPECT_EQ(Lines(), (QStringList{"City", "Name", "Phone"}));
    // The selection goes with the moved field from row 0 to row 1, so a repeated move would act on
    // the same field.
    EXPECT_EQ(box.CheckList()->currentRow(), 1);
    EXPECT_EQ(changes, 1);
    // A refused move changes nothing.
    Select(2);
    box.MoveUpAction()->trigger();
    // Row 2 held PHONE with NAME above it, and CITY had gone to the top, so this move goes
    // through: PHONE and NAME change places and the counter rises to 2.
    EXPECT_EQ(box.GetFields(), "CITY:1:80:0,ZIP:0:60,PHONE:0:300,NAME:1:120");
    EXPECT_EQ(changes, 2);
    Select(1);
    // PHONE is now row 1, directly below the locked CITY, so it can go no higher.
    EXPECT_FALSE(box.MoveUpAction()->isEnabled());
}

TEST_F(FieldSelBox, ShowHideAndCheckMarks)
{
    Select(2);
    // PHONE starts unchecked, so it can be shown but not hidden; the two actions mirror the mark
    // of the current line.
    EXPECT_TRUE(box.ShowFieldAction()->isEnabled());
    EXPECT_FALSE(box.HideFieldAction()->isEnabled());
    box.ShowFieldAction()->trigger();
    EXPECT_EQ(box.GetFields(), "NAME:1:120,ZIP:0:60,CITY:1:80:0,PHONE:1:300");
    EXPECT_EQ(box.CheckList()->item(2)->checkState(), Qt::Checked);
    // The actions must follow the new mark at once, without the line being selected again.
    EXPECT_TRUE(box.HideFieldAction()->isEnabled());
    // Row 2 is still the current line here, so the change has to be taken from the item that was
    // ticked and not from the selection.
    box.CheckList()->item(0)->setCheckState(Qt::Unchecked);  // as a click on the box
    EXPECT_EQ(box.GetFields(), "NAME:0:120,ZIP:0:60,CITY:1:80:0,PHONE:1:300");
    // One notification for the action and one for the tick; an action that also reported its own
    // item change would make it three.
    EXPECT_EQ(changes, 2);
}

TEST_F(FieldSelBox, WidthOfTheSelectedField)
{
    box.WidthEdit()->setValue(200);  // nothing selected: ignored
    EXPECT_EQ(changes, 0);
    Select(0);
    // Selecting the line loads its stored width into the editor, and this must not count as an
    // edit.
    EXPECT_EQ(box.WidthEdit()->value(), 120);
    box.WidthEdit()->setValue(900);  // clamped to the range
    EXPECT_EQ(box.GetFields(), "NAME:1:500,ZIP:0:60,CITY:1:80:0,PHONE:0:300");
    box.WidthEdit()->setValue(4);
    // The limits are 10 and 500: 900 was stored as 500, and 4 is stored as 10.
    EXPECT_EQ(box.GetFields(), "NAME:1:10,ZIP:0:60,CITY:1:80:0,PHONE:0:300");
    EXPECT_EQ(changes, 2);
    // Selecting a line only shows its width.
    Select(2);
    EXPECT_EQ(box.WidthEdit()->value(), 300);
    EXPECT_EQ(changes, 2);
}

TEST_F(FieldSelBox, TheReportedTextInAnyCaseKeepsTheList)
{
    Select(2);
    box.ShowFieldAction()->trigger();
    Select(1);
    // This is the value the box already holds, with PHONE now shown, in lower case. It counts as
    // the same list, so neither the selected row nor the spelling of the ids changes.
    box.SetFields("name:1:120,zip:0:60,city:1:80:0,phone:1:300");
    EXPECT_EQ(box.CheckList()->currentRow(), 1);
    EXPECT_EQ(box.GetFields(), "NAME:1:120,ZIP:0:60,CITY:1:80:0,PHONE:1:300");
    // A text that really differs replaces the list, and the selection goes with the old lines.
    box.SetFields("PHONE:1:40");
    EXPECT_EQ(Lines(), QStringList{"Phone"});
    EXPECT_EQ(box.CheckList()->currentRow(), -1);
}

TEST_F(FieldSelBox, MappedCaptionsAreBlue)
{
    // The left side of a pair is the QV id and the right side the field in the list. NAME takes
    // the caption of GUEST_NAME; the second pair points at a field the list does not have and
    // leaves no trace.
    box.SetfieldMapping("GUEST_NAME=NAME,PHONE_NO=NOWHERE");
    // While this map is set, the fields it does not cover show their bare ids instead of captions.
    EXPECT_EQ(Lines(), (QStringList{"Guest\nname", "CITY", "PHONE"}));
    EXPECT_EQ(box.CheckList()->item(0)->foreground().color(), QColor(Qt::blue));
    EXPECT_EQ(box.Fields().GetByName("NAME")->QVFieldID(), "GUEST_NAME");
    // A new mapping replaces the old one as a whole, so the captions and the empty QV id come
    // back.
    box.SetfieldMapping("");
    EXPECT_EQ(Lines(), (QStringList{"Name", "City", "Phone"}));
    EXPECT_EQ(box.Fields().GetByName("NAME")->QVFieldID(), "");
}

// ---- The fields in a form -------------------------------------------------------------

// A list-view stand-in: rows are the texts added, shown in a tree widget.
class TFakeListView : public TFormField, public IQVListViewField {
public:
    // Passes 0 as the label width, whatever the template asks for.
    explicit TFakeListView(const TFieldCreateParams& p) : TFormField(*p.frame, p.id, p.type, p.width, 0, p.desc, p.attribs) {}
    // The parent widget owns the tree, so this class does not delete it. The returned size is what
    // the layout reserves; the height is a fixed 110, whatever the template says.
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        View = new QTreeWidget(parent);
        View->setObjectName(QString::fromStdString(fid));
        View->setGeometry(pos.x, pos.y, fwidth, 110);
        return {fwidth, 110};
    }
    QWidget* Control() const override { return View; }
    // Rows live in the tree alone: binding a data set neither fills nor clears them, and nothing
    // is written back.
    void SetData(const std::string&) override {}
    std::string GetData() const override { return {}; }
    bool CanMoveUp() const override { return false; }
    bool CanMoveDown() const override { return false; }
    // View is null until Instantiate has run, so it is tested before the current item is asked
    // for.
    bool CanRemoveSelected() const override { return View && View->currentItem(); }
    bool CanEditDetails() const override { return View && View->currentItem(); }
    void MoveSelectedUp() override {}
    void MoveSelectedDown() override {}
    // Deleting a tree item also takes it out of its tree. View must exist by now; with no current
    // item this deletes null, which does nothing.
    void RemoveSelectedFromField() override { delete View->currentItem(); }
    void DoEditDetails() override { ++Details; }
    // Each added row becomes the current one, so after adding Ann and Cy the current row is Cy.
    // That is what makes CanRemoveSelected true without a click.
    void AddData(const std::vector<std::string>& seldata) override
    {
        for (const std::string& s : seldata)
            View->setCurrentItem(new QTreeWidgetItem(View, QStringList{QString::fromStdString(s)}));
    }
    QTreeWidget* View = nullptr;
    int Details = 0;
};

// COLS reads its map from the hidden COLMAP, and MOVE joins LEFT to RIGHT. NOWHERE names a left
// field that the form does not have, while its right field exists. TABLE has two columns, each fed
// by the data field of the same id.
const char* kForm = R"xml(<form left-margin="8" top-margin="8" right-margin="8" bottom-margin="8">
<FIELD id="COLS" type="FIELDSEL" fieldmap="COLMAP" description="Columns" width="400" height="220"/><br/>
<FIELD id="COLMAP" type="HIDDEN" description="-"/>
<FIELD id="LEFT" type="LISTBOX" description="-" width="120" height="110" multiselect="true" operations="remove,reorder,popupmenu"/>
<FIELD id="MOVE" type="TRANSFER" description="-" left-field="LEFT" right-field="RIGHT" width="51"/>
<FIELD id="RIGHT" type="LISTVIEW" description="-" width="150"/>
<FIELD id="NOWHERE" type="TRANSFER" description="-" left-field="MISSING" right-field="RIGHT" width="51"/><br/>
<FIELD id="TABLE" type="GRID" description="-" width="300" height="90" detail-prompt="ROWDETAILS">
<COLUMN id="NAME" description="DESC_KEY" width="120"/><COLUMN id="CITY" description="City"/></FIELD>
</form>)xml";

class FieldSelForm : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        EnsureApp();
        RegisterDynamicForms();
        RegisterFormFieldKind(fftListView, [](const TFieldCreateParams& p) { return std::make_unique<TFakeListView>(p); });
    }
    void SetUp() override
    {
        data.SetField("COLS", "NAME:1:120,CITY:0:80");
        data.SetField("COLMAP", "GUEST_NAME=NAME");
        data.SetField("LEFT", "Ann,Bob,Cy");
        // A grid column is a comma list with one value per row. NAME has two values and CITY one,
        // so the second row starts without a city.
        data.SetField("NAME", "Ann,Bob");
        data.SetField("CITY", "Rome");
        frame.LoadFormText(kForm, "FIELDSEL_TEST");
        frame.BuildForm();
        frame.FitSize();
        // Binding comes last, when the fields that receive the values exist.
        frame.SetDataSet(&data);
    }
    // A build error is reported here but does not stop the test, so the caller still has to check
    // the result for null.
    TFieldSelListBox* Box()
    {
        EXPECT_EQ(frame.BuildError(), "");
        return frame.findChild<TFieldSelListBox*>("COLS");
    }
    TTransferButtonFrame* Buttons(const char* id) { return frame.findChild<TTransferButtonFrame*>(id); }
    QListWidget* Left() { return frame.findChild<QListWidget*>("LEFT"); }
    TFakeListView* Right() { return dynamic_cast<TFakeListView*>(frame.GetField("RIGHT")); }

    // Members are destroyed in reverse order, so the frame goes first, while the data set it was
    // given and the main form still exist.
    test::TFakeMainForm mf;
    TGenericDataSet data;
    TdynamicFrame frame;
};

TEST_F(FieldSelForm, TheBoxEditsTheFieldListAndFollowsTheMap)
{
    ASSERT_NE(Box(), nullptr);
    ASSERT_EQ(Box()->CheckList()->count(), 2);
    EXPECT_EQ(Box()->Fields().GetByName("NAME")->QVFieldID(), "GUEST_NAME");
    Box()->CheckList()->setCurrentRow(1);
    Box()->ShowFieldAction()->trigger();
    // An edit reaches the frame's local data at once; the bound data set gets it only when the
    // apply action runs.
    EXPECT_EQ(frame.localdata()->GetField("COLS"), "NAME:1:120,CITY:1:80");
    EXPECT_TRUE(frame.IsModified());
    EXPECT_EQ(Box()->CheckList()->currentRow(), 1);  // the frame's refresh kept the line
    frame.ApplyDataAction()->trigger();
    EXPECT_EQ(data.GetField("COLS"), "NAME:1:120,CITY:1:80");

    frame.SetFormEnabled(false);
    EXPECT_FALSE(Box()->CheckList()->isEnabled());
}

TEST_F(FieldSelForm, TransferButtonsMoveTheSelection)
{
    TTransferButtonFrame* b = Buttons("MOVE");
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->TransferRightAction()->isEnabled());
    EXPECT_FALSE(b->TransferLeftAction()->isEnabled());
    Left()->item(0)->setSelected(true);
    // Rows 0 and 2 are chosen with a gap between them, so the transfer has to collect the selected
    // rows and not a range.
    Left()->item(2)->setSelected(true);
    EXPECT_TRUE(b->TransferRightAction()->isEnabled());
    b->findChild<QPushButton*>("Button1")->click();
    ASSERT_EQ(Right()->View->topLevelItemCount(), 2);
    // The rows arrive in list order, Ann and then Cy.
    EXPECT_EQ(Right()->View->topLevelItem(1)->text(0), "Cy");
    // Enabled without a click on the right side, because the transfer left its last row current.
    EXPECT_TRUE(b->TransferLeftAction()->isEnabled());
    b->findChild<QPushButton*>("Button2")->click();
    // Moving left takes away just the current row, Cy; Ann remains.
    EXPECT_EQ(Right()->View->topLevelItemCount(), 1);

    // A selection that yields no data adds nothing.
    Left()->clearSelection();
    // Triggering a disabled action does nothing, so it is enabled by hand to let the transfer
    // itself run without a selection.
    b->TransferRightAction()->setEnabled(true);
    b->TransferRightAction()->trigger();
    EXPECT_EQ(Right()->View->topLevelItemCount(), 1);

    // A missing left field leaves "->" disabled for good.
    Left()->item(1)->setSelected(true);
    EXPECT_FALSE(Buttons("NOWHERE")->TransferRightAction()->isEnabled());

    frame.show();
    QApplication::processEvents();
    EXPECT_TRUE(frame.grab().save(QString::fromStdString(Png("forms_fieldsel_transfer.png"))));
}

TEST_F(FieldSelForm, ListActionsServeTheirField)
{
    // The module hangs on the list widget as a child object and is found by its name.
    auto* module = dynamic_cast<TListBoxActionModule*>(Left()->findChild<QObject*>("ActionModule"));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->ITEM_REMOVE->objectName(), "LEFT_ITEM_REMOVE");
    EXPECT_FALSE(module->ITEM_PROPERTIES->isVisible());
    // Selection changes are followed by an explicit UpdateActions here, so the states checked next
    // are fresh.
    module->UpdateActions();
    EXPECT_FALSE(module->ITEM_REMOVE->isEnabled());
    Left()->setCurrentRow(1);
    module->UpdateActions();
    EXPECT_TRUE(module->ITEM_REMOVE->isEnabled());
    EXPECT_TRUE(module->ITEM_MOVEUP->isEnabled());
    module->ITEM_MOVEDOWN->trigger();
    EXPECT_EQ(frame.localdata()->GetField("LEFT"), "Ann,Cy,Bob");
    // The move took Bob to the last row and the selection with him, so this removes Bob and leaves
    // Ann and Cy.
    module->ITEM_REMOVE->trigger();
    EXPECT_EQ(frame.localdata()->GetField("LEFT"), "Ann,Cy");

    // On a list view the properties open the details; on any other field the
    // actions stay disabled and there are no properties.
    TListBoxActionModule viewModule(nullptr, Right());
    EXPECT_TRUE(viewModule.ITEM_PROPERTIES->isVisible());
    // The added row becomes current, which makes CanEditDetails true at the next update.
    Right()->AddData({"Dee"});
    viewModule.UpdateActions();
    EXPECT_TRUE(viewModule.ITEM_PROPERTIES->isEnabled());
    viewModule.ITEM_PROPERTIES->trigger();
    EXPECT_EQ(Right()->Details, 1);
    TListBoxActionModule other(nullptr, frame.GetField("COLMAP"));
    other.UpdateActions();
    EXPECT_FALSE(other.ITEM_REMOVE->isEnabled());
    EXPECT_FALSE(other.ITEM_PROPERTIES->isVisible());
    EXPECT_EQ(other.ITEM_MOVEUP->objectName(), "COLMAP_ITEM_MOVEUP");
}

TEST_F(FieldSelForm, TheShippedFieldSelectionForm)
{
    TdynamicFrame shipped;
    // This form is loaded by its name instead of from a text in the test, so it must be found at
    // run time.
    shipped.LoadForm2("FIELDSEL");
    shipped.BuildForm();
    TGenericDataSet values;
    values.SetField("FSEL_FIELDS", "NAME:1:120,CITY:0:80");
    values.SetField("FSEL_FIELDMAP", "GUEST_NAME=NAME");
    shipped.SetDataSet(&values);
    auto* box = shipped.findChild<TFieldSelListBox*>("FSEL_FIELDS");
    ASSERT_NE(box, nullptr) << shipped.BuildError();
    EXPECT_EQ(box->CheckList()->count(), 2);
    // The test sets two values and no link between them, so this holds only if the form itself
    // ties the map field to the box.
    EXPECT_EQ(box->Fields().GetByName("NAME")->QVFieldID(), "GUEST_NAME");
}

TEST_F(FieldSelForm, GridColumnsAndRowDetails)
{
    auto* grid = frame.findChild<TGridFrame*>("TABLE");
    ASSERT_NE(grid, nullptr);
    // The row count comes from the longer column: NAME has two values, CITY one.
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), "DESC_KEY");  // as written
    EXPECT_EQ(grid->item(0, 1)->text(), "Rome");
    // A cell without a value may have no item at all or an empty one; both are accepted.
    EXPECT_TRUE(!grid->item(1, 1) || grid->item(1, 1)->text().isEmpty());
    // Takes the place of the details form. It gets the grid's detail-prompt and one row as a data
    // set, and returning true accepts the edited row.
    grid->ShowDetails = [](const std::string& id, TGenericDataSet& row) {
        EXPECT_EQ(id, "ROWDETAILS");
        EXPECT_EQ(row.GetField("NAME"), "Bob");
        row.SetField("CITY", "Oslo");
        return true;
    };
    // Rows count from 0, so this is Bob's row, the one without a city.
    grid->OnDetails(1);
    // The column is written back as a whole list, so Oslo becomes the second value after Rome.
    EXPECT_EQ(frame.localdata()->GetField("CITY"), "Rome,Oslo");
    EXPECT_EQ(grid->item(1, 1)->text(), "Oslo");
    EXPECT_EQ(frame.localdata()->GetField("NAME"), "Ann,Bob");
    EXPECT_TRUE(frame.IsModified());
}

}  // namespace
}  // namespace qv
