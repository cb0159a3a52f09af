/*
 * Checks how field lists and source-to-target field maps are read from text, looked up and written
 * back. The fixture writes a small ini file with a datatype per field name, loads it into a fake
 * main form and opens a service scope on that form; the lists reach datatypes, local fields and
 * named datasets that way, as nothing is passed to them. The last test joins the two halves: a
 * list takes its field IDs from a map, and the same map copies values from one dataset into
 * another.
 */
#include "core/fields.h"

#include "core/dataset.h"
#include "core/inifiles.h"
#include "core_fakes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace qv;
using namespace qv::testing;
namespace fs = std::filesystem;

namespace {

class FieldLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process ID keeps test processes that run at the same time out of each other's
        // folder.
        dir = fs::temp_directory_path() / ("qv_fields_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the next line reads it.
        std::ofstream(dir / "config.ini") << "[GUESTDATA Datatypes]\nSURNAME=String\nSEATS=Integer\nNOTE=String$\n";
        mf.Config = std::make_unique<TUTF8IniFile>((dir / "config.ini").string());
        scope = std::make_unique<TServiceScope>(&mf);
    }
    void TearDown() override
    {
        scope.reset();
        fs::remove_all(dir);
    }

    fs::path dir;
    TFakeMainForm mf;
    // Holds a pointer to mf and is declared after it, so it would be destroyed first even without
    // the reset in TearDown.
    std::unique_ptr<TServiceScope> scope;
};

} // namespace

TEST_F(FieldLists, AddFieldDefaultsAndPartialUpdates)
{
    TFieldItems items;
    TFieldItem* s = items.addField("SURNAME");
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->Visible());
    EXPECT_EQ(s->Width(), 100u);
    EXPECT_TRUE(s->Enabled());
    EXPECT_EQ(s->Datatype(), TQVDatatype::qvString);
    // The parts are name, visible, width and enabled. "x" is no number, so the width falls back to
    // 100, while the 0 after it still disables the field.
    EXPECT_EQ(items.addField("SEATS:1:x:0")->Datatype(), TQVDatatype::qvInteger);
    EXPECT_EQ(items.GetByName("seats")->Width(), 100u); // width not a number
    EXPECT_FALSE(items.GetByName("SEATS")->Enabled());
    EXPECT_EQ(items.addField("OTHER")->Datatype(), TQVDatatype::qvUndefined);

    s->SetWidth(200);
    // A known name updates the existing item in place, so the pointer s stays valid and only the
    // parts given in the text change.
    EXPECT_EQ(items.addField("surname:1"), s); // the index ignores case
    EXPECT_TRUE(s->Visible());
    EXPECT_EQ(s->Width(), 200u); // width not given: kept
    EXPECT_EQ(items.addField(":1:50"), nullptr);
    EXPECT_EQ(items.addField("  :1"), nullptr);
    // SURNAME, SEATS and OTHER; the two texts without a name added nothing.
    EXPECT_EQ(items.Count(), 3);
}

TEST_F(FieldLists, TextRoundTripAndVisibleFields)
{
    TFieldItems items;
    items.AddFields("A:1:80,B:0:100:0,C:1:120");
    // The enabled part is written only when it is 0, so A and C end after the width.
    EXPECT_EQ(items.toString(), "A:1:80,B:0:100:0,C:1:120");
    EXPECT_EQ(items.FieldNames(), "A,B,C");
    // The index counts visible fields only: A is 0, C is 1 and the hidden B is passed over.
    EXPECT_EQ(FieldName(items.GetVisibleField(1)), "C");
    EXPECT_EQ(items.GetVisibleField(2), nullptr);
    EXPECT_EQ(FieldName(nullptr), "");
    EXPECT_EQ(items.GetField(1)->toString(), "B:0:100:0");
    items.ClearFields();
    EXPECT_EQ(items.Count(), 0);
    EXPECT_EQ(items.GetByName("A"), nullptr);
}

TEST_F(FieldLists, IndirectListsAndCyclesTerminate)
{
    mf.Local.SetField("COLUMNS", "A:1,B,@MORE");
    mf.Local.SetField("MORE", "C:1:60,@COLUMNS"); // names the list that named it
    mf.Local.SetField("SELF", "D,@SELF");
    // The form stores only the address, so this dataset must live until AddFields has resolved
    // @VIEW.COLS.
    TGenericDataSet other;
    other.SetField("COLS", "E:1");
    mf.DataSets["VIEW"] = &other;

    TFieldItems items;
    // @COLUMNS gives A and B, then C through @MORE, where the way back to @COLUMNS ends. @SELF
    // gives D once, @VIEW.COLS reads field COLS of dataset VIEW, and the unknown @MISSING adds
    // nothing.
    items.AddFields("@COLUMNS,@SELF,@VIEW.COLS,@MISSING,X");
    EXPECT_EQ(items.toString(), "A:1:100,B:0:100,C:1:60,D:0:100,E:1:100,X:0:100");
}

TEST_F(FieldLists, TypeNames)
{
    struct Case {
        const char* name;
        TQVDatatype type;
    } cases[] = {
        {"String", TQVDatatype::qvString},   {"string$", TQVDatatype::qvStringTranslate},
        {"BOOLEAN", TQVDatatype::qvBoolean}, {"Integer", TQVDatatype::qvInteger},
        {"Date", TQVDatatype::qvDate},       {"DateTime", TQVDatatype::qvDateTime},
        {"Time", TQVDatatype::qvTime},       {"Amount", TQVDatatype::qvAmount},
        {"Role", TQVDatatype::qvRole},       {"Float", TQVDatatype::qvUndefined},
        {"", TQVDatatype::qvUndefined},
    };
    // One item serves all cases, so an unknown name must also reset the type: "Float" comes right
    // after "Role" and has to give qvUndefined.
    TFieldItem item;
    for (const auto& c : cases) {
        item.SetTypeInfo(c.name);
        EXPECT_EQ(item.Datatype(), c.type) << c.name;
    }
}

TEST_F(FieldLists, FieldMapSortsIndexesAndCopies)
{
    TFieldMap map;
    map.SetFieldMapping("Z=1,a=2,NOTE=,M=Memo");
    EXPECT_EQ(map.Count(), 4);
    // Sorting by source ignores case, giving a, M, NOTE, Z; by plain byte order "a" would come
    // last.
    EXPECT_EQ(map.Item(0)->SourceField(), "a");
    EXPECT_EQ(map.toString(), "a=2,M=Memo,Z=1"); // items without a target are left out
    EXPECT_EQ(map.Item(2)->toString(), "NOTE=");
    EXPECT_EQ(map.GetTargetBySource("z")->TargetField(), "1");
    EXPECT_EQ(map.GetSourceByTarget("MEMO")->SourceField(), "M");

    TFieldMapItem* later = map.AddFieldMapping("Y", "1");
    EXPECT_EQ(map.GetSourceByTarget("1"), later); // the later item wins in the index
    map.removeFieldMapping(later);
    // Z=1 is still in the map, but the target index does not fall back to it once the later item
    // is removed.
    EXPECT_EQ(map.GetSourceByTarget("1"), nullptr);
    EXPECT_EQ(map.GetTargetBySource("Y"), nullptr);
    // Removal takes the item out of both lookups, yet the count stays at 5.
    EXPECT_EQ(map.Count(), 5);

    TFieldItems items;
    items.AddFields("Memo,2,OTHER");
    // Each field looks itself up as a target and keeps the source as its ID, so Memo gets "M" from
    // M=Memo.
    items.SetFieldMapping(map);
    EXPECT_EQ(items.GetByName("Memo")->QVFieldID(), "M");
    EXPECT_EQ(items.GetByName("2")->QVFieldID(), "a");
    EXPECT_EQ(items.GetByName("OTHER")->QVFieldID(), "");

    TGenericDataSet db;
    db.SetField("Memo", "hello");
    db.SetField("2", "two");
    std::unique_ptr<TGenericDataSet> qv;
    // The empty pointer is filled with a new dataset. The 4 are a, M, Z and Y: the removed item
    // still counts, and so do the two whose target "1" is not in db.
    EXPECT_EQ(map.SetQVData(qv, db), 4); // NOTE has no target: skipped, not counted
    ASSERT_NE(qv, nullptr);
    EXPECT_EQ(qv->GetField("M"), "hello");
    EXPECT_EQ(qv->GetField("a"), "two");
    EXPECT_FALSE(qv->ContainsField("NOTE"));

    TFieldDragObject drag(items.GetByName("Memo"));
    EXPECT_EQ(FieldName(drag.field()), "Memo");
    map.ClearMap();
    EXPECT_EQ(map.Count(), 0);
    EXPECT_EQ(map.GetTargetBySource("a"), nullptr);
}
