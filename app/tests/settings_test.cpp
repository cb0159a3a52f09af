// System settings: seat sizes, field access by qualified name, the password store and
// the partner layer of the program configuration.

#include "app/shellsettings.h"
#include "appfixture.h"
#include "core/inifiles.h"
#include "event/eventdata.h"

#include <sys/stat.h>

namespace qv::testing {

TEST(SeatSizes, WidthAndDistanceTexts)
{
    // A number with a unit is held between 50 and 150, so 45cm gives 50 and 200cm gives 150. Text
    // without the unit, or empty text, is not read as a width at all: the fallback comes back, 60
    // or 100 for the same "75".
    struct Case {
        const char* text;
        int32_t fallback;
        int32_t width;
    } cases[] = {
        {"45cm", 60, 50}, {"200cm", 60, 150}, {"75", 60, 60}, {"75", 100, 100}, {"80cm", 60, 80}, {"", 60, 60},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SeatWidthFromText(c.text, c.fallback), c.width) << c.text;
    // Distances follow other rules than widths: unreadable text gives 150, and 500cm is returned
    // as it stands, with no upper limit at 150.
    EXPECT_EQ(SeatDistanceFromText("150cm"), 150);
    EXPECT_EQ(SeatDistanceFromText("x"), 150);
    EXPECT_EQ(SeatDistanceFromText("500cm"), 500);
}

TEST(QualifiedNames, SplitAtTheFirstDot)
{
    auto q = SplitQualifiedName("A.B.C");
    EXPECT_TRUE(q.HasDataSet);
    EXPECT_EQ(q.DataSet, "A");
    EXPECT_EQ(q.Field, "B.C");
    // A leading dot does not split the name. The dot stays part of the field, which is how a data
    // set can hold a field called ".X" beside one called "X".
    q = SplitQualifiedName(".X");
    EXPECT_FALSE(q.HasDataSet);
    EXPECT_EQ(q.Field, ".X");
    q = SplitQualifiedName("PLAIN");
    EXPECT_FALSE(q.HasDataSet);
}

class SettingsTest : public TAppTest {};

TEST_F(SettingsTest, FieldAccessByQualifiedName)
{
    // X gets a different value in each source, so the text that comes back tells which source
    // answered.
    Form->SystemData().SetField("X", "sys");
    Form->ProgramConfiguration().WriteString("Value Sets", "X", "from value set");
    TGenericDataSet own;
    own.SetField(".X", "dot field");
    own.SetField("X", "own");
    struct Case {
        const char* name;
        const char* value;
        bool found;
    } cases[] = {
        {"SYSTEM.X", "sys", true},        {"systemdata.X", "sys", true},       {"VALUESET.X", "from value set", false},
        {"valueset.X", "", false},        {".X", "dot field", true},           {"X", "own", true},
        {"GUESTDATA.X", "", false},       {"SYSTEM.SYS_SMTP_PASSWORD", "", false},
    };
    // found is set to true before each call, so a false result must have been written by the call
    // itself. VALUESET.X gives its text and still reports not found, and the lower-case valueset
    // prefix gives nothing although systemdata works in lower case. The password field reads as
    // empty and not found.
    for (const Case& c : cases) {
        bool found = true;
        EXPECT_EQ(Form->GetFieldValue(c.name, &own, found), c.value) << c.name;
        EXPECT_EQ(found, c.found) << c.name;
    }
}

TEST_F(SettingsTest, PlanAndBudgetAreOneDataSet)
{
    // The value is written under one data set name and read under the other, which works because
    // both names reach the same data.
    EXPECT_TRUE(Form->SetFieldValueChecked("EVENTBUDGET.F", nullptr, "42"));
    bool found = false;
    EXPECT_EQ(Form->GetFieldValue("EVENTPLAN.F", nullptr, found), "42");
    EXPECT_TRUE(found);
    // An unknown data set refuses the write by returning false. A password field is refused in the
    // same way, and must not have been created in the system data either.
    EXPECT_FALSE(Form->SetFieldValueChecked("NOSUCHSET.F", nullptr, "1"));
    EXPECT_FALSE(Form->SetFieldValueChecked("SYSTEM.SYS_MAILAPI_PASSWORD", nullptr, "secret"));
    EXPECT_FALSE(Form->SystemData().ContainsField("SYS_MAILAPI_PASSWORD"));
}

TEST_F(SettingsTest, SeatScaleAndDistanceFromTheUserSettings)
{
    // The scale is 60 divided by the stored width, and the distance is multiplied by it. For 45cm
    // the width becomes 50, the scale 60 / 50 = 1.2 and the distance 150 * 1.2 = 180. "75" without
    // a unit loads as 60cm, scale 1.0.
    struct Case {
        const char* width;
        const char* distance;
        const char* storedWidth;
        float scale;
        float seatDistance;
    } cases[] = {
        {"45cm", "150cm", "50cm", 1.2f, 180.0f},
        {"200cm", "150cm", "150cm", 0.4f, 60.0f},
        {"75", "150cm", "60cm", 1.0f, 150.0f},
        {"75cm", "150cm", "75cm", 0.8f, 120.0f},
    };
    for (const Case& c : cases) {
        // A save map is a list of FIELD=key pairs. With nothing after the equals sign the field's
        // own name is the key, here SYS_SEATWIDTH in the user's Settings section.
        Form->ProgramConfiguration().WriteString("Save Maps", "Settings", "SYS_SEATWIDTH=,SYS_SEATDISTANCE=");
        Form->UserSettings().WriteString("Settings", "SYS_SEATWIDTH", c.width);
        Form->UserSettings().WriteString("Settings", "SYS_SEATDISTANCE", c.distance);
        Form->LoadSystemSettings();
        EXPECT_EQ(Form->SystemData().GetField("SYS_SEATWIDTH"), c.storedWidth) << c.width;
        EXPECT_FLOAT_EQ(Form->GetSeatScaleFactor(), c.scale) << c.width;
        EXPECT_FLOAT_EQ(Form->GetSeatDistance(), c.seatDistance) << c.width;
    }
}

TEST_F(SettingsTest, ChangedSeatWidthRecomputesTheDistance)
{
    Form->SystemData().SetField("SYS_SEATDISTANCE", "150cm");
    // The fallback differs from the one at loading: there "75" gives 60cm, after a change it gives
    // 100cm. That makes the scale 60 / 100 = 0.6 and the distance 150 * 0.6 = 90.
    Form->SystemData().SetField("SYS_SEATWIDTH", "75");  // not a number: 100 here
    Form->SystemSettingChanged("SYS_SEATWIDTH");
    EXPECT_EQ(Form->SystemData().GetField("SYS_SEATWIDTH"), "100cm");
    EXPECT_FLOAT_EQ(Form->GetSeatScaleFactor(), 0.6f);
    EXPECT_FLOAT_EQ(Form->GetSeatDistance(), 90.0f);
}

TEST_F(SettingsTest, SettingsSurviveARestartButPasswordsStayOutOfTheFiles)
{
    // The map names the password on purpose: saving must leave it out even when it is mapped.
    // SYS_AUTOSAVE is given another key, so it appears in the file as AutoSave=1.
    Form->ProgramConfiguration().WriteString("Save Maps", "Settings", "SYS_AUTOSAVE=AutoSave,SYS_SMTP_PASSWORD=");
    Form->SystemData().SetField("SYS_AUTOSAVE", "1");
    // The quote, the blank and the non-ASCII letter must all come back unchanged from the store.
    Form->Secrets().Set("SYS_SMTP_PASSWORD", "p\"w ü");
    Form->SaveSystemSettings();
    const std::string user = ReadAll(Path("config/Quorvel/qvuser.ini"));
    EXPECT_NE(user.find("AutoSave=1"), std::string::npos);
    EXPECT_EQ(user.find("PASSWORD"), std::string::npos);
    EXPECT_EQ(user.find("p\"w"), std::string::npos);

    // Masking with 0777 leaves the permission bits; 0600 means that the owner may read and write
    // and nobody else may do either.
    struct stat st {};
    ASSERT_EQ(::stat(Form->Secrets().FileName().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    MakeForm();
    EXPECT_EQ(Form->SystemData().GetField("SYS_AUTOSAVE"), "1");
    EXPECT_EQ(Form->Secrets().Get("SYS_SMTP_PASSWORD"), "p\"w ü");
    // A value with a line break is refused with an exception instead of being stored.
    EXPECT_THROW(Form->Secrets().Set("SYS_SMTP_PASSWORD", "a\nb"), std::runtime_error);
}

TEST_F(SettingsTest, PartnerLayerWinsOverTheOtherConfigurations)
{
    const std::string data = Path("shipped");
    std::string config = ReadAll(data + "/qvconfig.ini");
    // ASSERT_NE needs a function that returns void, which this lambda does. The line end in the
    // search text of the first call makes it match an entry without a value.
    auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = config.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        config.replace(at, from.size(), to);
    };
    replace("PartnerId=\n", "PartnerId=ACME\n");
    // A is set in one layer, B in two and C in all three, so each key shows which layer wins:
    // qvproconfig.ini over qvconfig.ini, and the partner's file over both.
    replace("[Value Sets]\n", "[Value Sets]\nA=config\nB=config\nC=config\n");
    WriteAll(data + "/qvconfig.ini", config);
    WriteAll(data + "/qvproconfig.ini", "[Value Sets]\nB=pro\nC=pro\n");
    WriteAll(data + "/qvconfig_ACME.ini", "[Value Sets]\nC=acme\n");
    WriteAll(data + "/defaulting_ACME.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QV_DEFAULTS><GUESTDATA>"
                                            "<CITY>Acme City</CITY></GUESTDATA></QV_DEFAULTS>\n");
    // The files must be in place before this call, because the new window reads its configuration
    // while it starts.
    MakeForm();
    TGenericDataSet guest;
    Form->GetDefaulter()->DefaultGuestData(guest, "NEW_GUEST");
    EXPECT_EQ(guest.GetField("CITY"), "Acme City") << "the partner's defaulting script";
    bool found = false;
    EXPECT_EQ(Form->GetFieldValue("VALUESET.A", nullptr, found), "config");
    EXPECT_EQ(Form->GetFieldValue("VALUESET.B", nullptr, found), "pro");
    EXPECT_EQ(Form->GetFieldValue("VALUESET.C", nullptr, found), "acme");
    EXPECT_EQ(Form->PartnerId(), "ACME");
    EXPECT_EQ(Form->SystemData().GetField("CUST_PARTNER_ID"), "ACME");
}

} // namespace qv::testing

namespace qv::testing {

TEST_F(SettingsTest, ShippedSaveMapsKeepEverySettingTheUserCanChange)
{
    // Every SYS_ default except the passwords and the read-only switches is kept.
    std::vector<std::string> defaults;
    TUTF8IniFile shipped(Path("shipped/qvdefaults.ini"));
    shipped.ReadSection("SYSTEMDATA", defaults);
    std::string maps;
    // Commas are put around each entry so that its first field is also preceded by one and can be
    // found by the search below.
    for (const char* s : {"Settings", "Settings1", "Settings2", "Settings3", "MailConfig", "DocxConfig", "RoomPrinting"})
        maps += "," + Form->ProgramConfiguration().ReadString("Save Maps", s, "") + ",";
    for (const std::string& f : defaults) {
        if (f.rfind("SYS_", 0) != 0 || f == "SYS_MULTIROOMVIEW" || f == "SYS_MULTIREPORTVIEW")
            continue;
        // The comma before and the equals sign after the name make this a match of the whole name,
        // not of the end of a longer one.
        const bool mapped = maps.find("," + f + "=") != std::string::npos;
        // The check works both ways: an ordinary setting must be in a map, and a secret one must
        // not be.
        EXPECT_EQ(mapped, !IsSecretField(f)) << f;
    }
}

} // namespace qv::testing
