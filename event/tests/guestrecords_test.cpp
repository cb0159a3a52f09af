/*
 * Exercises guest and guest group datasets: computed address, gender, relation and member fields,
 * filling from delimited lines, copying with change notices, XML output and configured field
 * types. The plain tests build datasets directly, while the fixture tests take them from guests
 * and groups of a live event, where relations and membership decide what a computed field returns.
 * Registration and the name analysis service are shared global state, so a test that sets either
 * one up also takes it down again.
 */
#include "event/guestrecords.h"

#include "eventfakes.h"
#include "xmlcheck.h"
#include "core/inifiles.h"
#include "event/eventdata.h"
#include "event/nameanalysis.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace qv;
using namespace qv::testing;

namespace {

class GuestRecordTest : public ::testing::Test {
protected:
    // Declared first because members are built in declaration order and destroyed in reverse:
    // registration is in place before the event is created and is withdrawn only after the event
    // is gone.
    struct Registration {
        Registration() { RegisterGuestRecords(); }
        ~Registration() { UnregisterGuestRecords(); }
    } registration;
    RecordingRESTModule rest;
    FakeEventHost host;
    std::unique_ptr<TQV_Event> ev = std::make_unique<TQV_Event>();

    void SetUp() override { host.FEvent = ev.get(); }
    void TearDown() override
    {
        ev.reset();
        host.FEvent = nullptr;
    }
};

} // namespace

TEST(GuestDataset, FullAddressBothForms)
{
    TGuestDataset ds;
    ds.SetField("STREET", "Main St 1");
    ds.SetField("ZIPCODE", "12345");
    ds.SetField("CITY", "Springfield");
    ds.SetField("COUNTRY", "Freedonia");
    EXPECT_EQ(ds.GetField("FULL_ADDRESS"), "Main St 1 12345 Springfield Freedonia");
    // The second argument selects the form with a comma before the country; its own text, here
    // "-", does not appear in the result.
    EXPECT_EQ(ds.GetField("FULL_ADDRESS", std::string("-")), "Main St 1 12345 Springfield, Freedonia");

    TGuestDataset country;
    country.SetField("COUNTRY", "Freedonia");
    EXPECT_EQ(country.GetField("full_address"), "Freedonia");
    // The comma is written even when nothing precedes the country.
    EXPECT_EQ(country.GetField("FULL_ADDRESS", std::string()), ", Freedonia");
    TGuestDataset city;
    city.SetField("CITY", "Berlin");
    EXPECT_EQ(city.GetField("FULL_ADDRESS"), "Berlin");
    // The found-flag form reads it as a stored field.
    bool found = true;
    EXPECT_EQ(city.GetField("FULL_ADDRESS", found), "");
    EXPECT_FALSE(found);
}

TEST(GuestDataset, LinesAndImport)
{
    // Values are assigned by position, so the fourth one lands in CITY. Fields beyond the end of
    // the line are absent, not stored as empty.
    TGuestDataset line("Anna,Schmidt,AS,Berlin");
    EXPECT_EQ(line.GetField("SURNAME"), "Schmidt");
    EXPECT_EQ(line.GetField("CITY"), "Berlin");
    EXPECT_FALSE(line.ContainsField("PHONE"));
    EXPECT_EQ(TGuestDataset("").FieldCount(), 0);

    RegisterNameAnalysis();
    // NAME is split at the bar into FIRSTNAME "Doe" and SURNAME "John", and "x" is dropped because
    // its column name is empty. With CITY that leaves three fields, so NAME itself is not stored.
    auto imp = TGuestDataset::CreateImport("\"Doe|John\";x;Berlin", ';', {"NAME", "", "CITY"});
    CoreServices().NameAnalysis = nullptr;
    EXPECT_EQ(imp->GetField("FIRSTNAME"), "Doe");
    EXPECT_EQ(imp->GetField("SURNAME"), "John");
    EXPECT_EQ(imp->GetField("CITY"), "Berlin");
    EXPECT_EQ(imp->FieldCount(), 3);

    // The line has two values for three column names; the surplus name creates no field.
    auto grp = TGuestGroupDataset::CreateImport("G1;Family", ';', {"GROUPID", "GROUPNAME", "EXTRA"});
    EXPECT_EQ(grp->GetField("GROUPNAME"), "Family");
    EXPECT_FALSE(grp->ContainsField("EXTRA"));
}

TEST(GuestDataset, ImageColumnAndGender)
{
    TGuestDataset ds;
    // The image column is the one with a different name in the dataset; both directions ignore
    // case, and other names such as CITY pass through unchanged.
    EXPECT_EQ(ds.FieldNameToDsetName("image"), "FK_image_ID");
    EXPECT_EQ(ds.DsetNameToFieldName("fk_IMAGE_id"), "IMAGE");
    EXPECT_EQ(ds.FieldNameToDsetName("CITY"), "CITY");
    ds.SetField("FIRSTNAME", "Maria");
    EXPECT_EQ(ds.GetField("GENDER_BY_FIRSTNAME"), "FEMALE");
    // The gender follows the current first name at each read, and an unknown name gives an empty
    // string.
    ds.SetField("FIRSTNAME", "Nobodyknows");
    EXPECT_EQ(ds.GetField("GENDER_BY_FIRSTNAME"), "");
}

TEST_F(GuestRecordTest, RelationFieldsAndFieldList)
{
    TQV_Guest* a = ev->AddNewGuest();
    TQV_Guest* b = ev->AddNewGuest();
    auto* ds = dynamic_cast<TGuestDataset*>(a->GetDataset());
    ASSERT_NE(ds, nullptr);
    // Without an escort the part before the colon is empty, but the suffix is still there.
    EXPECT_EQ(ds->GetField("ESCORTLINK"), ":L5");
    EXPECT_EQ(ds->GetField("ESCORT"), "");
    // The relation is set on the event, not the dataset, yet the next read shows it.
    ev->SetRelation(a->GetGUID(), b->GetGUID(), TPreference(5), "ESCORT0");
    EXPECT_EQ(ds->GetField("ESCORT"), b->EKey());
    EXPECT_EQ(ds->GetField("ESCORTLINK"), b->EKey() + ":L5");
    bool found = false;
    ds->GetField("ESCORT", found);
    EXPECT_FALSE(found); // left as it was

    std::vector<std::string> names = ds->GetFieldList();
    // Must be an ASSERT: stepping back four from the end is only valid with at least four names.
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(names.end() - 4, names.end()),
              (std::vector<std::string>{"ESCORT", "ESCORTLINK", "GUESTLINKS", "ESCORTLINKS"}));
}

TEST_F(GuestRecordTest, AssignTellsTheOwnerWhatWentMissing)
{
    TGuestDataset target;
    target.SetField("GROUPID", "G1");
    target.SetField("MENUE", "fish");
    std::vector<std::string> heard;
    target.SetOnDataChange([&](const std::string& f, const std::string& o, const std::string& n) {
        heard.push_back(f + ":" + o + ">" + n);
    });
    TGuestDataset source;
    source.SetField("MENUE", "beef");
    source.SetField("CITY", "Rome");
    heard.clear();
    target.Assign(&source);
    EXPECT_EQ(target.GetField("MENUE"), "beef");
    EXPECT_FALSE(target.ContainsField("GROUPID"));
    // The copy's own changes first, then the missing fields in their fixed order.
    std::vector<std::string> tail(heard.end() - 5, heard.end());
    // Both values are empty in these notices, so GROUPID arrives as "GROUPID:>" although it held
    // "G1". MENUE is not among them because the source supplies it.
    EXPECT_EQ(tail, (std::vector<std::string>{"DRINK:>", "ESCORTLINK:>", "ESCORTLINKS:>", "GUESTLINKS:>",
                                              "GROUPID:>"}));
    // Computed names of a guest source are not copied as data.
    EXPECT_FALSE(target.ContainsField("ESCORTLINK"));
}

TEST_F(GuestRecordTest, GroupMembersAndXml)
{
    TQV_GuestGroup* grp = ev->GetGuestGroupList().GroupByIDOrNew("G1");
    auto* gds = dynamic_cast<TGuestGroupDataset*>(grp->GetDataset());
    ASSERT_NE(gds, nullptr);
    gds->SetFieldAsGuid("guestgroup_ID", grp->GetGUID());
    EXPECT_EQ(gds->GetField("MEMBERS"), "");
    TQV_Guest* a = ev->AddNewGuestInGroup(grp);
    TQV_Guest* b = ev->AddNewGuestInGroup(grp);
    // Keys are joined with a bar in the order the guests were added, and the list is worked out on
    // reading, since it was empty before.
    EXPECT_EQ(gds->GetField("MEMBERS"), a->EKey() + "|" + b->EKey());

    std::ostringstream out;
    // Each dataset writes its own element, so a common root is needed for the text to parse as one
    // document.
    out << "<r>";
    a->GetDataset()->SetField("CITY", "R&D <city>");
    a->GetDataset()->writexml(out);
    gds->writexml(out);
    out << "</r>";
    std::string xml = out.str();
    EXPECT_NE(xml.find("<guest-data>\n"), std::string::npos);
    EXPECT_NE(xml.find("</guestgroup-data>\n"), std::string::npos);
    EXPECT_EQ(xml.find("ESCORTLINK"), std::string::npos);
    EXPECT_TRUE(XmlLintOK(xml, "records")) << xml;
    EXPECT_EQ(XmlLintXPath(xml, "records", "string(/r/guest-data/CITY)"), "R&D <city>\n");
}

TEST(DatasetFields, TypesFromTheConfiguration)
{
    TGuestDatasetFields guests;
    guests.Initialize();
    // Stops the test on null, since the next line dereferences the result.
    ASSERT_NE(guests.GetField("INVITED"), nullptr);
    EXPECT_EQ(guests.GetField("INVITED")->Datatype(), TQVDatatype::qvBoolean);
    EXPECT_EQ(guests.GetField("eventrole")->Datatype(), TQVDatatype::qvRole);
    EXPECT_EQ(guests.GetField("NOT_DECLARED"), nullptr);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(guests.GetFieldNames().rfind("FIRSTNAME,SURNAME", 0), 0u);
    TGroupDatasetFields groups;
    groups.Initialize();
    EXPECT_EQ(groups.GetField("GROUPFEE")->Datatype(), TQVDatatype::qvAmount);

    // No fixture here, so the test registers by itself; the lookup by table name yields a type
    // only until the records are unregistered.
    RegisterGuestRecords();
    EXPECT_EQ(GetFieldDataType("GUESTDATA", "BIRTHDATE"), TQVDatatype::qvDate);
    UnregisterGuestRecords();
    EXPECT_EQ(GetFieldDataType("GUESTDATA", "BIRTHDATE"), TQVDatatype::qvUndefined);
}
