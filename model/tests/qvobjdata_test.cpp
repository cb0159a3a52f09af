/*
 * Checks the data an object answers with: field values, sort names, database records, service
 * addresses, audit stamps and hint texts. Values come from the object itself, its children or its
 * optional metadata, which is created on request. Audit stamps are read from service JSON or a
 * data set, or are set by the program when no service is online. The model host, the REST module
 * and the environment are program-wide, so a test that sets one clears or restores it before it
 * ends.
 */
#include "model/qvobjs.h"
#include "model/tests/support/fakeobjects.h"

#include "core/restmodule.h"
#include "core/uil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <unistd.h>

using namespace qv;
using namespace qv::Testing;

TEST(ObjectData, FieldValues)
{
    FakeTable table;
    table.TableID = "T7";
    // Seats 1, 4 and 6 are occupied, so the table counts 3 among its children. Field names are
    // matched without regard to case.
    for (int i = 0; i < 8; ++i)
        NewChild<FakeSeat>(&table, TQVRect::Create(60 * i, 0, 60, 60), i == 1 || i == 4 || i == 6);
    table.FDescription = "long table";
    EXPECT_EQ(table.GetFieldValue("occupied_seats"), "3");
    EXPECT_EQ(table.GetFieldValue("TableID"), "T7");
    EXPECT_EQ(table.GetFieldValue("DESCRIPTION"), "long table");

    // A plain object without seats answers "0" for the count, but an empty text for a metadata
    // field it does not have.
    TQV_Object shape(qvShape, {});
    EXPECT_EQ(shape.GetFieldValue("OCCUPIED_SEATS"), "0");
    EXPECT_EQ(shape.GetFieldValue("TABLESORTNAME"), "");
    EXPECT_EQ(shape.FMetaData, nullptr); // asking never creates metadata
    EXPECT_EQ(shape.EvalInfoField("anything"), "none");

    table.GetOrCreateMetaData().SetField("TABLESORTNAME", "B-07");
    EXPECT_EQ(table.GetFieldValue("TABLESORTNAME"), "B-07");
    EXPECT_EQ(TQV_Object::GetMetaDataField(&table, "tablesortname"), "B-07");
    // The static form accepts a null object and answers with an empty text.
    EXPECT_EQ(TQV_Object::GetMetaDataField(nullptr, "TABLESORTNAME"), "");
}

TEST(ObjectData, TableSortIDFallsBackToTableID)
{
    FakeTable t;
    t.TableID = "12";
    EXPECT_EQ(t.GetTableSortID(), "12");
    // Metadata that exists but lacks the sort name must fall back just like no metadata at all.
    t.GetOrCreateMetaData().SetField("OTHER", "x");
    EXPECT_EQ(t.GetTableSortID(), "12");
    t.GetOrCreateMetaData().SetField("TABLESORTNAME", "A12");
    EXPECT_EQ(t.GetTableSortID(), "A12");
}

TEST(ObjectData, DBDataKeepsTheGivenRecord)
{
    FakeHost host;
    host.Event = TGUID::NewGUID();
    SetModelHost(&host);
    TQV_Object o(qvTable, {});
    auto data = std::make_unique<TGenericDataSet>();
    data->SetField("STALE", "1");
    // Remembers the address of the record, to show that GetDBData clears and refills the caller's
    // record and does not swap in a new one. A null pointer, tried below, receives a fresh record.
    TGenericDataSet* same = data.get();
    o.GetDBData(data);
    EXPECT_EQ(data.get(), same);
    EXPECT_FALSE(data->ContainsField("STALE"));
    EXPECT_EQ(data->GetFieldAsGuid("FK_object_ID"), o.GetUniqueID());
    EXPECT_EQ(data->GetFieldAsGuid("FK_event_ID"), host.Event);

    std::unique_ptr<TGenericDataSet> none;
    o.GetDBData(none);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetField("FK_object_ID"), GUIDToRESTString(o.GetUniqueID()));
    // The host lives on this test's stack, so the global pointer must not outlast it.
    SetModelHost(nullptr);
}

TEST(ObjectData, PlainObjectIsNoServiceEntity)
{
    TQV_Object shape(qvShape, {});
    IQV_RESTObject& rest = shape;
    EXPECT_EQ(rest.GetRESTURI(), "");
    EXPECT_EQ(rest.GetRESTEntity(), "");
    EXPECT_EQ(rest.GetRESTCreateURI(), "");
    rest.SetRESTURI("EventObjects(1)");
    EXPECT_EQ(shape.FRESTURI, "EventObjects(1)");
    EXPECT_EQ(rest.GetRESTURI(), ""); // a plain object does not answer an address
    rest.SetModified(true);
    EXPECT_TRUE(rest.IsModified());
    EXPECT_EQ(rest.GetObjectClassName(), "TQV_Object");
    // Seen through the interface, the name is still that of the object's actual class.
    FakeTable t;
    EXPECT_EQ(static_cast<IQV_RESTObject&>(t).GetObjectClassName(), "FakeTable");
}

TEST(ObjectData, BeforeDestroyFreesThroughTheParent)
{
    TQV_Object root(qvGroup, {});
    // The parent owns the child. After BeforeDestroy the child pointer is dangling, so the check
    // goes through the parent's count.
    TQV_Object* child = NewChild<TQV_Object>(&root, qvGraphics, TQVRect{});
    static_cast<IQV_RESTObject*>(child)->BeforeDestroy();
    EXPECT_EQ(root.GetChildCount(), 0);
}

TEST(ObjectData, AuditDataFromServiceJson)
{
    TQV_Object o(qvTable, {});
    // A value other than 0 lets the test tell a field that was left alone from one that was reset.
    o.FAuditData.TsModif = 5;
    o.SetAuditDataJson(nlohmann::ordered_json::parse(
        R"({"Ts_create":"/Date(1700000000123)/","Ts_modif":"garbage","Created_by":"ann"})"));
    TAuditData a;
    o.GetAuditData(a);
    EXPECT_EQ(a.TsCreate, 1700000000123);
    EXPECT_EQ(a.TsModif, 5); // unreadable: left as it was
    EXPECT_EQ(a.CreatedBy, "ann");
    EXPECT_EQ(a.ModifiedBy, "");
    // A service date with an offset resets the stamp to 0, whereas the garbage above left it at 5.
    // The missing Created_by ends empty and does not keep "ann".
    o.SetAuditDataJson(nlohmann::ordered_json::parse(R"({"Ts_modif":"/Date(-5+0100)/","Modified_by":"bo"})"));
    o.GetAuditData(a);
    EXPECT_EQ(a.TsModif, 0); // a date with an offset is not the service's form
    EXPECT_EQ(a.CreatedBy, "");
    EXPECT_EQ(a.ModifiedBy, "bo");
}

namespace {
// Reports itself online and does nothing else, which is enough to switch off the program's own
// stamping.
struct OnlineModule : IQVRESTModule {
    bool GetERESTOnline() const override { return true; }
    void SetERESTOnline(bool) override {}
    int CreateRESTObject(IQV_RESTObject*, bool) override { return 0; }
    int UpdateRESTObject(IQV_RESTObject*) override { return 0; }
    int DeleteRESTObject(IQV_RESTObject*) override { return 0; }
    int DeleteRESTObjectForce(IQV_RESTObject*) override { return 0; }
    void MarkModified(IQV_RESTObject*) override {}
    void UpdateDatasetFromJSON(IQV_RESTObject*, TGenericDataSet&, const nlohmann::ordered_json&) override {}
};
} // namespace

TEST(AuditData, RecordOperations)
{
    TAuditData a;
    a.TsCreate = 7;
    // AssignJson insists on its keys: this record has just one of them and throws, while
    // SetAuditDataJson above accepts incomplete records.
    EXPECT_THROW(a.AssignJson(nlohmann::ordered_json::parse(R"({"Ts_modif":"/Date(1)/"})")), std::exception);
    // Null reads as an empty text. The stamps are milliseconds since 1970, so 1714566600250 is
    // half past twelve on 1 May 2024 plus 250 ms.
    a.AssignJson(nlohmann::ordered_json::parse(
        R"({"Ts_create":"","Ts_modif":"/Date(1714566600250)/","Created_by":null,"Modified_by":"bo"})"));
    EXPECT_EQ(a, (TAuditData{7, 1714566600250, "", "bo"})); // empty text keeps the field
    EXPECT_EQ(DateTimeToISO8601Text(a.ModifDateTime()), "2024-05-01T12:30:00.250");

    // A data set carries ISO times instead of the service's date form, and the missing Modified_by
    // reads as empty without an exception.
    TGenericDataSet ds;
    ds.SetField("Ts_create", "2024-05-01T12:30:00.250Z");
    ds.SetField("Ts_modif", "not a time");
    ds.SetField("Created_by", "ann");
    TAuditData b;
    b.AssignDataset(ds);
    EXPECT_EQ(b, (TAuditData{1714566600250, 0, "ann", ""}));

    // Offline (no module) the program stamps, in whole seconds.
    const int64_t before = int64_t(std::time(nullptr)) * 1000;
    TAuditData c;
    c.SetCreated();
    // The lower bound was cut to whole seconds as well, so a stamp made within the same second is
    // equal to it and still passes.
    EXPECT_GE(c.TsCreate, before);
    EXPECT_EQ(c.TsCreate % 1000, 0);
    EXPECT_EQ(c.TsModif, c.TsCreate);
    // Online the service stamps: nothing changes here.
    OnlineModule online;
    SetRESTModule(&online);
    TAuditData d{1, 2, "x", "y"};
    d.SetCreated();
    d.SetModified();
    // The module is a local object and must be unhooked before it goes. From here on the program
    // stamps again, and SetModified leaves the creation time at 1.
    SetRESTModule(nullptr);
    EXPECT_EQ(d, (TAuditData{1, 2, "x", "y"}));
    d.SetModified();
    EXPECT_EQ(d.TsCreate, 1);
    EXPECT_GE(d.TsModif, before);
}

TEST(ObjectData, HintTextOfUserAndBuiltInObjects)
{
    // Texts no language file holds are recorded for the user: keep that in a scratch folder.
    auto scratch = std::filesystem::temp_directory_path() / ("qvhint_" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    // Copied because the setenv below may invalidate the pointer. Afterwards oldConfig serves just
    // to tell whether the variable was set.
    std::string saved = oldConfig ? oldConfig : "";
    ::setenv("XDG_CONFIG_HOME", scratch.c_str(), 1);
    TQV_Object o(qvTable, {});
    EXPECT_EQ(o.GetHintText(), "");
    // The hint holds a backslash followed by an n, two characters, not a line break. A built-in
    // hint gets it decoded; a user's hint does not.
    o.FHint = "Seats\\nand more";
    o.FUserObject = true;
    EXPECT_EQ(o.GetHintText(), "Seats\\nand more"); // a user's own text is kept as typed
    o.FUserObject = false;
    // A built-in hint is a language key; without a text for it the key itself,
    // with its line breaks decoded.
    EXPECT_EQ(o.GetHintText(), "Seats\nand more");
    // Writes out the recorded texts while the variable still names the scratch folder. Done after
    // the restore, they would land in the user's own settings.
    FlushMissingTexts();
    // An unset variable is not the same as an empty one, so it is removed again if it was not
    // there before.
    if (oldConfig)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(scratch);
}
