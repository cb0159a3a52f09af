// List boxes, radio groups and multi-checks.

#include "forms/ui/dynframe.h"
#include "forms/ui/listfields.h"

#include "core/paths.h"
#include "core/texts.h"
#include "core/uil.h"
#include "fakemainform.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QMimeData>
#include <QTest>

#include <fstream>
#include <iterator>
#include <map>

namespace qv {
namespace {

// Checks list boxes, radio groups and multi-checks that share one form built from this template,
// then the text look-up for list items on its own. The form tests put values into a record, hand
// it to the frame with SetDataSet, act through mouse, key or drag events, and compare the widgets
// with the frame's local data. The operations attribute decides which drags, moves and removals a
// list allows, so the four lists differ mainly there. The fixture replaces the process-wide item
// text look-up and resets it after each test.
const char* kTemplate = R"xml(<form left-margin="8" top-margin="8" right-margin="8" bottom-margin="8">
<page id="P" description="Lists">
<FIELD id="LEFT" type="LISTBOX" width="120" height="110" operations="drag,drop"/>
<FIELD id="RIGHT" type="LISTBOX" width="120" height="110" operations="drop,reorder,remove" multiselect="true"/>
<FIELD id="SORTED" type="LISTBOX" width="120" height="110" sorted="true"/>
<FIELD id="FIXED" type="LISTBOX" width="120" height="110" choice-set="COURSES"/><br/>
<FIELD id="SIZE" type="RADIO" description="S" width="50" value="S"/>
<FIELD id="SIZE" type="RADIO" description="M" width="50" value="M"/>
<FIELD id="SIZE" type="RADIO" description="L" width="50" value="L"/><br/>
<FIELD id="SIDE" type="RADIO" description="Left" width="60" value="LEFT"/>
<FIELD id="SIDE" type="RADIO" description="Right" width="60" value="RIGHT"/><br/>
<FIELD id="A,B,C" type="MULTICHECK" description="All three" width="120"/>
</page></form>)xml";

class ListFields : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "forms_listfields_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
        SetUILanguage("en");
        RegisterDynamicForms();
    }
    void SetUp() override
    {
        // A key without a text returns false and leaves the output untouched. FISH is absent on
        // purpose, so that one course has no text.
        SetListItemTextLookup([](const std::string& key, std::string& text) {
            static const std::map<std::string, std::string> texts = {{"SOUP", "Soup"}, {"MAIN", "Main course"}};
            const auto it = texts.find(key);
            if (it == texts.end())
                return false;
            text = it->second;
            return true;
        });
        // The FIXED list names COURSES as its choice set and takes its values from here, not from
        // the record.
        mf.Set("VALUESET").SetField("COURSES", "SOUP,FISH,MAIN");
        frame.LoadFormText(kTemplate, "LISTS");
        frame.BuildForm();
        frame.FitSize();
    }
    // The look-up outlives the fixture, so it is reset for the tests that follow.
    void TearDown() override { SetListItemTextLookup(nullptr); }
    QListWidget* L(const char* id) { return frame.findChild<QListWidget*>(id); }
    // The cast gives null for a field that is no list box, so callers pass list box ids only.
    IQVListBoxField* F(const char* id) { return dynamic_cast<IQVListBoxField*>(frame.GetField(id)); }
    QStringList Shown(const char* id)
    {
        QStringList out;
        for (int i = 0; i < L(id)->count(); ++i)
            out << L(id)->item(i)->text();
        return out;
    }
    std::string Local(const char* id) { return frame.localdata()->GetField(id); }
    // Drops what the source list has selected on the row of the target (-1: below the last).
    void DropSelected(const char* from, const char* to, int row)
    {
        // The payload is tied to its source field, which lets a target tell its own items from
        // those of another list.
        auto payload = std::make_shared<TFormFieldDragObject>(frame.GetField(from));
        for (int i = 0; i < L(from)->count(); ++i)
            if (L(from)->item(i)->isSelected()) {
                // Both the row and the stored value travel. The value comes from UserRole because
                // the shown text can differ, as with SOUP, which is shown as "Soup".
                payload->AddDragIndex(i);
                payload->AddDragData(L(from)->item(i)->data(Qt::UserRole).toString().toStdString());
            }
        const uint64_t token = StartDrag(payload);
        Drop(to, row, QByteArray::fromStdString(EncodeDragMime(*payload, token)));
        EndDrag(token);
    }
    // Takes the raw MIME text so that a test can also pass a token that was never given out. False
    // means the target refused the enter event, in which case no drop is sent.
    bool Drop(const char* to, int row, const QByteArray& data)
    {
        QListWidget* target = L(to);
        QMimeData mime;
        mime.setData(kQuorvelDragMimeType, data);
        // A negative row aims two pixels above the bottom edge, which is below the last item as
        // long as the items do not fill the list.
        const QPoint at = row < 0 ? QPoint(5, target->viewport()->height() - 2) : target->visualItemRect(target->item(row)).center();
        QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, {});
        // Item views receive drag events on their viewport, so the events are sent there and not
        // to the list itself.
        QApplication::sendEvent(target->viewport(), &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(target->viewport(), &drop);
        return true;
    }

    // The frame is declared last and so is destroyed before the record and the main form it works
    // with.
    test::TFakeMainForm mf;
    TGenericDataSet data;
    TdynamicFrame frame;
};

TEST_F(ListFields, DropsFromAnotherListInsertAtTheItem)
{
    // ListToCommaText quotes "b c", so the item with a space stays one item.
    data.SetField("RIGHT", ListToCommaText({"a", "b c", "d"}));
    data.SetField("LEFT", "x,y");
    frame.SetDataSet(&data);
    frame.show();
    QApplication::processEvents();
    EXPECT_EQ(Shown("RIGHT"), (QStringList{"a", "b c", "d"}));
    L("LEFT")->item(0)->setSelected(true);
    // Dropping on row 1 inserts "x" before "b c", and the new item becomes the current one.
    DropSelected("LEFT", "RIGHT", 1);
    EXPECT_EQ(Local("RIGHT"), "a,x,\"b c\",d");
    EXPECT_EQ(L("RIGHT")->currentRow(), 1);

    // LEFT takes drops but not its own items back; SORTED takes no drops at all.
    L("LEFT")->item(0)->setSelected(true);
    auto own = std::make_shared<TFormFieldDragObject>(frame.GetField("LEFT"));
    // The token is live for both drops below, so neither refusal comes from an unknown token.
    const uint64_t token = StartDrag(own);
    EXPECT_FALSE(Drop("LEFT", 0, QByteArray::fromStdString(EncodeDragMime(*own, token))));
    EXPECT_FALSE(Drop("SORTED", 0, QByteArray::fromStdString(EncodeDragMime(*own, token))));
    EndDrag(token);
    // Another process's drag carries a token this process never gave out.
    EXPECT_FALSE(Drop("RIGHT", 0, "form-items;1;42"));
}

TEST_F(ListFields, ReorderMoveAndRemoveAreStored)
{
    // Items dragged up land before the target and items dragged down land after it. Rows 3 and 4
    // (D, E) dropped on B give A,D,E,B,C,F; rows 1 and 3 (B, D) dropped on F give A,C,E,F,B,D. The
    // moved items keep their order, and the last of them becomes current: E at row 2, D at row 5.
    struct Case {
        std::vector<int> selected;
        int onto;
        std::string result;
        int current;
    } cases[] = {{{3, 4}, 1, "A,D,E,B,C,F", 2}, {{1, 3}, 5, "A,C,E,F,B,D", 5}, {{0}, -1, "B,C,D,E,F,A", 5}};
    frame.show();
    for (const Case& c : cases) {
        // Reloading the record restores the order that the previous case changed.
        data.SetField("RIGHT", "A,B,C,D,E,F");
        frame.SetDataSet(&data);
        // The drop point is taken from item rectangles, so the reloaded list must be laid out
        // first.
        QApplication::processEvents();
        for (int i : c.selected)
            L("RIGHT")->item(i)->setSelected(true);
        DropSelected("RIGHT", "RIGHT", c.onto);
        EXPECT_EQ(Local("RIGHT"), c.result);
        EXPECT_EQ(L("RIGHT")->currentRow(), c.current);
    }
    data.SetField("RIGHT", "A,B,C");
    frame.SetDataSet(&data);
    // The last row can move up but not down; moving C up turns A,B,C into A,C,B.
    L("RIGHT")->setCurrentRow(2);
    EXPECT_TRUE(F("RIGHT")->CanMoveUp());
    EXPECT_FALSE(F("RIGHT")->CanMoveDown());
    F("RIGHT")->MoveSelectedUp();
    EXPECT_EQ(Local("RIGHT"), "A,C,B");
    EXPECT_TRUE(frame.IsModified());
    // This list allows several selected items and setSelected adds to the selection, so without
    // clearing it Delete would take the moved item as well.
    L("RIGHT")->clearSelection();
    L("RIGHT")->item(0)->setSelected(true);
    QTest::keyClick(L("RIGHT"), Qt::Key_Delete);
    EXPECT_EQ(Local("RIGHT"), "C,B");

    // A single-selection list reports its selected item.
    data.SetField("LEFT", "x,y");
    frame.SetDataSet(&data);
    // Loading a record selects nothing by itself.
    EXPECT_FALSE(F("LEFT")->HasSelection());
    L("LEFT")->setCurrentRow(1);
    EXPECT_TRUE(F("LEFT")->HasSelection());
    EXPECT_FALSE(F("LEFT")->CanRemoveSelected());  // no "remove" operation
}

TEST_F(ListFields, SortedFixedAndTypeAhead)
{
    // Sorting ignores case: by character code "alpha" would come after "Zeta".
    data.SetField("SORTED", "Zeta,alpha,Beta");
    data.SetField("FIXED", "ignored");
    frame.SetDataSet(&data);
    EXPECT_EQ(Shown("SORTED"), (QStringList{"alpha", "Beta", "Zeta"}));
    EXPECT_EQ(Shown("FIXED"), (QStringList{"Soup", "Main course"}));  // FISH has no text of its own
    // A fixed list with nothing selected yields an empty value, neither its choices nor the
    // record's "ignored".
    EXPECT_EQ(frame.GetField("FIXED")->GetData(), "");

    L("SORTED")->setCurrentRow(2);
    L("SORTED")->keyboardSearch("b");
    EXPECT_EQ(L("SORTED")->currentRow(), 1);
    // This follows "b" at once and still counts as a new search; joined to "bz" it would match no
    // item.
    L("SORTED")->keyboardSearch("z");
    EXPECT_EQ(L("SORTED")->currentRow(), 2);
}

TEST_F(ListFields, RadioGroupsFollowTheirIdOnly)
{
    // The buttons of a group share their field id, so each object name adds the button's value, as
    // in "SIZE=M".
    auto radio = [&](const char* name) { return frame.findChild<TQVRadioButton*>(name); };
    data.SetField("SIZE", "M");
    data.SetField("SIDE", "LEFT");
    frame.SetDataSet(&data);
    EXPECT_FALSE(radio("SIZE=S")->isChecked());
    EXPECT_TRUE(radio("SIZE=M")->isChecked());
    EXPECT_TRUE(radio("SIDE=LEFT")->isChecked());  // the other group on the page stays apart
    QTest::mouseClick(radio("SIZE=L"), Qt::LeftButton);
    EXPECT_EQ(Local("SIZE"), "L");
    EXPECT_FALSE(radio("SIZE=M")->isChecked());
    EXPECT_TRUE(radio("SIDE=LEFT")->isChecked());

    // Values are compared with case, so "m" matches no button. L, checked by the click above, must
    // then go off too instead of staying as the group's last choice.
    data.SetField("SIZE", "m");
    frame.SetDataSet(&data);
    for (const char* n : {"SIZE=S", "SIZE=M", "SIZE=L"})
        EXPECT_FALSE(radio(n)->isChecked()) << n;
}

TEST_F(ListFields, MultiCheckSwitchesItsFields)
{
    // "1" and "true" both count as set while C is empty, so two of three give the partial state.
    data.SetField("A", "1");
    data.SetField("B", "true");
    frame.SetDataSet(&data);
    auto* box = frame.findChild<QCheckBox*>("A,B,C");
    EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
    // A click on a partial box sets all its fields and does not clear them. It also rewrites the
    // "true" in B as "1".
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(box->checkState(), Qt::Checked);
    EXPECT_EQ(Local("A") + Local("B") + Local("C"), "111");
    // Switching off stores "0" in each field, not an empty value.
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
    EXPECT_EQ(Local("A") + Local("B") + Local("C"), "000");
    // Another id's refresh leaves it alone; one of its own recomputes it.
    frame.localdata()->SetField("B", "1");
    // Writing to the local data alone does not redraw the box. It recomputes when the update names
    // one of its ids, and B alone being set gives the partial state.
    frame.updatefield("OTHER", false);
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
    frame.updatefield("B", false);
    EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Items are data: their look-up finds the shipped texts and records no missing key.
TEST(ListItemTexts, ShippedTextsWithoutRecordingMisses)
{
    // Null brings back the default look-up, which is the one under test here.
    SetListItemTextLookup(nullptr);
    // A language that ships no texts shows the English ones.
    for (const char* language : {"fr", "en"}) {
        SetUILanguage(language);
        EXPECT_EQ(ListItemDisplayText("MR"), "Mr.") << language;
        // Text that is no key is shown unchanged.
        EXPECT_EQ(ListItemDisplayText("Jane Q. Guest"), "Jane Q. Guest") << language;
    }
    // Any recorded misses must be written out before the file is read, or the check would prove
    // nothing.
    FlushMissingTexts();
    std::ifstream user(GetUserConfigPath("qvlang_en.ini"));
    // The extra parentheses keep this from being parsed as a function declaration. If the file
    // does not exist the string is empty and the check still holds.
    const std::string written((std::istreambuf_iterator<char>(user)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written.find("Jane Q. Guest"), std::string::npos);
}

TEST(ListItemTexts, CopyDragCursorShips)
{
    static int argc = 1;
    static char name[] = "forms_listfields_test";
    static char* argv[] = {name, nullptr};
    // This test has no fixture, so it creates the application itself when it runs alone.
    if (!QApplication::instance())
        new QApplication(argc, argv);
    // A picture that failed to load would have an empty size.
    EXPECT_EQ(CopyDragCursor().size(), QSize(32, 32));
}

}  // namespace
}  // namespace qv
