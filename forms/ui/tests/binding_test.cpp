// Showing a record only shows it: whatever a field cannot show (a choice not in its
// list, a number beyond its range, a text that is no date) stays in the record,
// nothing is written back or applied, and no field's event runs.

#include "forms/ui/dynframe.h"

#include "core/uil.h"
#include "fakemainform.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <map>

namespace qv {
namespace {

// Every kind whose control can move while it is given a value runs COUNT after a
// change and writes into the record at once (a field of the form level needs a
// description to be made).
const char* kTemplate = R"xml(<form>
<FIELD description="Kind" width="120" id="KIND" type="COMBO" event="COUNT" apply-immediate="true"><OPTION choice="A" display="Alpha"/><OPTION choice="B" display="Beta"/></FIELD><br/>
<FIELD description="Vol" width="120" id="VOL" type="TRACKBAR" max-value="10" event="COUNT" apply-immediate="true"/><br/>
<FIELD id="FLAG" type="CHECK" description="Flag" event="COUNT" apply-immediate="true"/><br/>
<FIELD description="Tint" width="120" id="TINT" type="COLOR" event="COUNT" apply-immediate="true"/><br/>
<FIELD description="When" width="120" id="WHEN" type="DATE" event="COUNT" apply-immediate="true"/><br/>
<FIELD description="At" width="120" id="AT" type="TIME" event="COUNT" apply-immediate="true"/><br/>
<FIELD description="Counted" width="120" id="COUNTED" type="NUMERIC" event="COUNT" apply-immediate="true"/><br/>
<FIELD description="Cost" width="120" id="COST" type="MONEY" event="COUNT" apply-immediate="true"/><br/>
<FIELD description="Note" width="120" id="NOTE" type="EDITCOMBO" event="COUNT" apply-immediate="true"><OPTION choice="x"/></FIELD><br/>
<FIELD description="Memo" width="120" id="MEMO" type="BLOCK" event="COUNT" apply-immediate="true"/><br/>
<FIELD description="Items" width="120" id="ITEMS" type="LISTBOX" event="COUNT" apply-immediate="true"/><br/>
<FIELD description="Side" width="120" id="SIDE" type="RADIO" value="L" event="COUNT" apply-immediate="true"/><FIELD description="Side" width="120" id="SIDE" type="RADIO" value="R" event="COUNT" apply-immediate="true"/><br/>
<FIELD id="PHONE" description="Phone"/>
</form>)xml";

using Record = std::map<std::string, std::string>;

Record Fields(const TGenericDataSet& d)
{
    Record r;
    for (const std::string& f : d.GetFieldList())
        r[f] = d.GetField(f);
    return r;
}

void Fill(TGenericDataSet& d, const Record& r)
{
    for (const auto& [k, v] : r)
        d.SetField(k, v);
}

class Binding : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "forms_binding_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
        SetUILanguage("en");
        RegisterDynamicForms();
    }
    void SetUp() override
    {
        count = new QAction(&frame);
        count->setObjectName("COUNT");
        QObject::connect(count, &QAction::triggered, count, [this] { ++runs; });
        frame.SetCustomActions({count});
        frame.LoadFormText(kTemplate, "BINDING");
        frame.BuildForm();
        frame.FitSize();
        frame.show();
    }

    test::TFakeMainForm mf;
    TdynamicFrame frame;
    QAction* count = nullptr;
    int runs = 0;
};

TEST_F(Binding, ShowingARecordWritesNothingAndRunsNothing)
{
    // Record A holds values every field shows; B holds ones they cannot.
    const Record a = {{"KIND", "A"},      {"VOL", "5"},         {"FLAG", "1"},       {"TINT", "#FF112233"},
                      {"WHEN", "2024-05-31"}, {"AT", "1899-12-30T08:15:00.000Z"}, {"COUNTED", "3"},
                      {"COST", "12.50"},  {"NOTE", "x"},        {"MEMO", "one\r\n"}, {"ITEMS", "a,b"},
                      {"SIDE", "L"}};
    const Record b = {{"KIND", "D"},     {"VOL", "25"},   {"FLAG", "2"},     {"TINT", "red"},
                      {"WHEN", "31.05.2024"}, {"AT", "later"}, {"COUNTED", "abc"}, {"COST", "twelve"},
                      {"NOTE", "free text"}, {"MEMO", "plain"}, {"ITEMS", "c"},   {"SIDE", "X"}};
    TGenericDataSet recA, recB;
    Fill(recA, a);
    Fill(recB, b);
    frame.SetDataSet(&recA);
    frame.SetDataSet(&recB);
    EXPECT_EQ(Fields(recA), a);
    EXPECT_EQ(Fields(recB), b);
    for (const auto& [id, value] : b)
        EXPECT_EQ(frame.localdata()->GetField(id), value) << id;
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(frame.IsModified());

    // Showing them again writes nothing either.
    frame.SetDataSet(&recA);
    frame.SetDataSet(&recB);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(Fields(recB), b);

    // An unrelated edit applied stores only that edit.
    auto* phone = frame.findChild<QLineEdit*>("PHONE");
    ASSERT_NE(phone, nullptr);
    QTest::keyClicks(phone, "0123");
    ASSERT_TRUE(frame.IsModified());
    frame.ApplyDataAction()->trigger();
    Record expected = b;
    expected["PHONE"] = "0123";
    EXPECT_EQ(Fields(recB), expected);
    EXPECT_EQ(runs, 0);
}

// The user's own change still writes, applies at once and runs the event.
TEST_F(Binding, UserChangesStillWriteAndRunTheEvent)
{
    TGenericDataSet rec;
    rec.SetField("KIND", "D");
    frame.SetDataSet(&rec);
    auto* kind = frame.findChild<QComboBox*>("KIND");
    ASSERT_NE(kind, nullptr);
    kind->setCurrentIndex(1);
    EXPECT_EQ(rec.GetField("KIND"), "B");
    EXPECT_EQ(frame.localdata()->GetField("KIND"), "B");
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace qv
