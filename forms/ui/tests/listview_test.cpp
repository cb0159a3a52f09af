// List-view fields: rows from column lists, moves, drops, transfers and the
// read-only database list view.

#include "forms/ui/dynframe.h"
#include "forms/ui/gridcontrols.h"
#include "forms/ui/listactions.h"
#include "forms/ui/listfields.h"
#include "forms/ui/listview.h"

#include "core/texts.h"
#include "core/uil.h"
#include "fakemainform.h"

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace qv {
namespace {

// Builds a form from XML text and checks its list views by the values they write back. A test
// binds comma-separated column texts, then moves, drops, transfers or edits rows and compares the
// form's local data with the expected texts. Entry i of the column lists makes row i, so an action
// on a row has to change the lists in step. Drops are sent as Qt events whose MIME data carries a
// payload and its drag token. The read-only view instead takes its rows from a JSON array and
// writes the id of the current row to another field.
const char* kViews = R"xml(<form left-margin="8" top-margin="8" right-margin="8" bottom-margin="8">
<FIELD id="PICK" type="LISTBOX" description="-" width="120" height="120" multiselect="true" operations="drag"/>
<FIELD id="MOVE" type="TRANSFER" description="-" left-field="PICK" right-field="NAME,WIDTH" width="51"/>
<FIELD id="NAME,WIDTH" type="LISTVIEW" description="-" width="220" height="120" multiselect="true"
       operations="reorder,remove,popupmenu" column-width="120,abc" column-align="left,right" detail-prompt="COLDETAILS" drop-event="FILLROW"/><br/>
<FIELD id="RECORDS" type="DBLISTVIEW" description="-" width="220" height="80" columns="ID,NAME" id_selected="PICKED" id_column="ID"/>
<FIELD id="PICKED" type="HIDDEN" description="-"/>
</form>)xml";

class ListViews : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps references to argc and argv, so both must live as long as the
        // application does.
        static int argc = 1;
        static char name[] = "forms_listview_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
        SetUILanguage("en");
        RegisterDynamicForms();
    }
    void SetUp() override
    {
        fill = new QAction(&frame);
        fill->setObjectName("FILLROW");
        // Plays the drop event named in the form text. The null check covers a run with no row to
        // fill, and the run is counted either way.
        QObject::connect(fill, &QAction::triggered, fill, [this] {
            if (frame.CurrentDropRow)
                frame.CurrentDropRow->SetField("WIDTH", "77");
            ++drops;
        });
        frame.SetCustomActions({fill});
        frame.LoadFormText(kViews, "VIEWS");
        frame.BuildForm();
        frame.FitSize();
    }
    void Bind(const std::string& names, const std::string& widths)
    {
        data.SetField("NAME", names);
        data.SetField("WIDTH", widths);
        data.SetField("PICK", "Ann,Bob,Cy");
        frame.SetDataSet(&data);
    }
    QTreeWidget* View() { return frame.findChild<QTreeWidget*>("NAME,WIDTH"); }
    IQVListViewField* Field() { return dynamic_cast<IQVListViewField*>(frame.GetField("NAME,WIDTH")); }
    QStringList Column(int c)
    {
        QStringList out;
        for (int i = 0; i < View()->topLevelItemCount(); ++i)
            out << View()->topLevelItem(i)->text(c);
        return out;
    }
    std::string Local(const char* id) { return frame.localdata()->GetField(id); }
    // Replaces the selection and makes the first listed row current. The list must not be empty,
    // as its first entry is read, and its indexes must name existing rows.
    void SelectRows(std::initializer_list<int> rows)
    {
        View()->clearSelection();
        for (int r : rows)
            View()->topLevelItem(r)->setSelected(true);
        // NoUpdate moves the current row without touching the selection just built; the plain
        // overload could reduce several selected rows to one.
        View()->setCurrentItem(View()->topLevelItem(*rows.begin()), 0, QItemSelectionModel::NoUpdate);
    }
    // Sends the enter and the drop of a drag, with at in the coordinates of target. Item views
    // take these events on their viewport, so callers pass that and not the view.
    void DropOn(QWidget* target, const std::shared_ptr<TFormFieldDragObject>& payload, QPoint at)
    {
        // The token ties the MIME text to the payload registered here, so it has to exist before
        // the encoding and is given back after the drop.
        const uint64_t token = StartDrag(payload);
        QMimeData mime;
        mime.setData(kQuorvelDragMimeType, QByteArray::fromStdString(EncodeDragMime(*payload, token)));
        QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &drop);
        EndDrag(token);
    }

    // Members are destroyed from the last to the first, so the main form and the dataset, whose
    // address the frame is given, outlive the frame.
    test::TFakeMainForm mf;
    TGenericDataSet data;
    TdynamicFrame frame;
    QAction* fill = nullptr;
    int drops = 0;
};

TEST_F(ListViews, RowsFollowTheLongestColumn)
{
    Bind("Ann,Bob", "Rome,Oslo");
    EXPECT_EQ(Column(0), (QStringList{"Ann", "Bob"}));
    SelectRows({0});
    Field()->RemoveSelectedFromField();
    EXPECT_EQ(Local("NAME"), "Bob");
    EXPECT_EQ(Local("WIDTH"), "Oslo");
    EXPECT_TRUE(frame.IsModified());

    // A short column leaves cells empty and cuts nothing when written back.
    Bind("A,B,C", "x");
    EXPECT_EQ(Column(0), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(Column(1), (QStringList{"x", "", ""}));
    SelectRows({2});
    Field()->MoveSelectedUp();
    // Row 2 changes places with row 1. Empty cells are written too: three rows give WIDTH two
    // commas, so its entries still line up with NAME.
    EXPECT_EQ(Local("NAME"), "A,C,B");
    EXPECT_EQ(Local("WIDTH"), "x,,");
}

TEST_F(ListViews, CellsRoundTrip)
{
    const std::vector<std::string> cells = {"a b", "c,d", "e\"f", "", " lead"};
    const std::string text = ListToCommaText(cells);
    Bind(text, text);
    ASSERT_EQ(View()->topLevelItemCount(), 5);
    EXPECT_EQ(View()->topLevelItem(1)->text(1), "c,d");
    // Row 0 goes down and comes back, which keeps the order but makes the view write both columns
    // anew, so the checks below read its output and not the bound text.
    SelectRows({0});
    Field()->MoveSelectedDown();
    SelectRows({1});
    Field()->MoveSelectedUp();
    EXPECT_EQ(CommaTextToList(Local("NAME")), cells);
    EXPECT_EQ(CommaTextToList(Local("WIDTH")), cells);
}

TEST_F(ListViews, DroppedRowsMoveInTheirOrder)
{
    Bind("A,B,C,D,E,F", "1,2,3,4,5,6");
    SelectRows({1, 3});
    auto payload = std::make_shared<TFormFieldDragObject>(frame.GetField("NAME,WIDTH"));
    payload->AddDragIndex(1);
    payload->AddDragIndex(3);
    DropOn(View()->viewport(), payload, View()->visualItemRect(View()->topLevelItem(5)).center());
    // Without B and D the rest is A,C,E,F; the pair lands after F, the row under the pointer, with
    // B still before D.
    EXPECT_EQ(Local("NAME"), "A,C,E,F,B,D");
    EXPECT_EQ(Local("WIDTH"), "1,3,5,6,2,4");
    EXPECT_EQ(drops, 0);  // moving rows is no arrival
}

TEST_F(ListViews, ItemsFromAListBoxBecomeNewRows)
{
    Bind("A,B,C", "1,2,3");
    auto payload = std::make_shared<TFormFieldDragObject>(frame.GetField("PICK"));
    payload->AddDragData("Ann");
    payload->AddDragData("Cy");
    DropOn(View()->viewport(), payload, View()->visualItemRect(View()->topLevelItem(1)).center());
    // Defaults of NEW_COLUMN, then the drop event fills the row.
    EXPECT_EQ(Local("NAME"), "A,Ann,Cy,B,C");
    EXPECT_EQ(Local("WIDTH"), "1,77,77,2,3");
    // The event runs once per new row, not once per drop.
    EXPECT_EQ(drops, 2);

    // The transfer buttons append the list box's selection.
    auto* left = frame.findChild<QListWidget*>("PICK");
    left->item(1)->setSelected(true);
    auto* buttons = frame.findChild<TTransferButtonFrame*>("MOVE");
    ASSERT_TRUE(buttons->TransferRightAction()->isEnabled());
    // Bob is appended as row 5 and becomes current, which gives the left transfer a row to take
    // out again.
    buttons->TransferRightAction()->trigger();
    EXPECT_EQ(Local("NAME"), "A,Ann,Cy,B,C,Bob");
    EXPECT_EQ(View()->currentItem(), View()->topLevelItem(5));
    EXPECT_TRUE(buttons->TransferLeftAction()->isEnabled());
    buttons->TransferLeftAction()->trigger();
    EXPECT_EQ(Local("NAME"), "A,Ann,Cy,B,C");
}

TEST_F(ListViews, DetailsAndMenu)
{
    Bind("A,B", "1,2");
    auto* view = frame.findChild<TDataListView*>("NAME,WIDTH");
    // Replaces the details dialog: it gets the id from detail-prompt and the values of the row,
    // and answering true accepts the changes.
    view->ShowDetails = [](const std::string& id, TGenericDataSet& row) {
        EXPECT_EQ(id, "COLDETAILS");
        row.SetField("WIDTH", "250");
        return true;
    };
    auto* module = dynamic_cast<TListBoxActionModule*>(View()->findChild<QObject*>("ActionModule"));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->ITEM_PROPERTIES->objectName(), "NAME_ITEM_PROPERTIES");
    SelectRows({1});
    module->UpdateActions();
    EXPECT_TRUE(module->ITEM_PROPERTIES->isEnabled());
    EXPECT_FALSE(module->ITEM_MOVEDOWN->isEnabled());
    module->ITEM_PROPERTIES->trigger();
    EXPECT_EQ(Local("WIDTH"), "1,250");
    EXPECT_EQ(View()->columnWidth(0), 120);
    EXPECT_EQ(View()->columnWidth(1), 100);  // "abc" is no number
    EXPECT_EQ(View()->topLevelItem(0)->textAlignment(1) & Qt::AlignHorizontal_Mask, Qt::AlignRight);
}

std::string ClassName(const TFormField& f)
{
    int status = 0;
    // __cxa_demangle returns malloc memory that the caller frees. On failure it returns null,
    // which free accepts, and the raw type name is used.
    char* name = abi::__cxa_demangle(typeid(f).name(), nullptr, nullptr, &status);
    std::string out = status == 0 ? name : typeid(f).name();
    std::free(name);
    return out.substr(out.rfind("::") + 2);
}

// Each view makes its own kind of column: no control, named by its column id.
TEST_F(ListViews, ColumnsAreTheViewsOwnKind)
{
    const struct {
        const char* field;
        std::vector<std::string> columns;
        const char* kind;
    } cases[] = {
        {"NAME,WIDTH", {"NAME", "WIDTH"}, "TFormField_LVColumn"},
        {"RECORDS", {"ID", "NAME"}, "TFormField_DBLVColumn"},
    };
    for (const auto& c : cases) {
        TFormFieldBase* field = frame.GetField(c.field);
        ASSERT_NE(field, nullptr) << c.field;
        for (const std::string& id : c.columns) {
            TFormField* col = ListViewColumn(field, id);
            ASSERT_NE(col, nullptr) << c.field << " " << id;
            EXPECT_EQ(ClassName(*col), c.kind) << c.field << " " << id;
            EXPECT_EQ(col->Id(), id);
            EXPECT_EQ(col->Control(), nullptr);
        }
        // PICKED is a field of the form but a column of neither view. A list box has no columns,
        // so below even its own id finds nothing.
        EXPECT_EQ(ListViewColumn(field, "PICKED"), nullptr) << c.field;
    }
    EXPECT_EQ(ListViewColumn(frame.GetField("PICK"), "PICK"), nullptr);
}

TEST_F(ListViews, DatabaseRowsFromJson)
{
    data.SetField("RECORDS", R"([{"ID":"6b1e3c8a-0d1f-4c5e-9a77-1f2e3d4c5b6a","NAME":"Ann"},{"ID":"0a0b0c0d-1111-2222-3333-444455556666","NAME":"Bob"}])");
    frame.SetDataSet(&data);
    auto* db = frame.findChild<QTreeWidget*>("RECORDS");
    ASSERT_EQ(db->topLevelItemCount(), 2);
    EXPECT_EQ(db->topLevelItem(1)->text(1), "Bob");
    // Making a row current writes its ID value to the field named by id_selected, put in braces
    // and in capitals.
    db->setCurrentItem(db->topLevelItem(1));
    EXPECT_EQ(Local("PICKED"), "{0A0B0C0D-1111-2222-3333-444455556666}");
    // Text that is no JSON array changes no row.
    for (const char* hostile : {"[1,2", "{\"ID\":1}", "\"text\"", ""}) {
        // The text goes straight to the field. An unclosed array, an object, a string and an empty
        // text must all leave the two rows from above.
        frame.GetField("RECORDS")->SetData(hostile);
        EXPECT_EQ(db->topLevelItemCount(), 2) << hostile;
    }
    EXPECT_FALSE(db->acceptDrops());

    frame.show();
    QApplication::processEvents();
    const char* dir = std::getenv("QV_BINARY_DIR");
    const auto png = std::filesystem::path(dir ? dir : ".") / "forms_listviews.png";
    EXPECT_TRUE(frame.grab().save(QString::fromStdString(png.string())));
}

}  // namespace
}  // namespace qv
