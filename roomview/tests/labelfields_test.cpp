// Field choices of info labels and the translation of label texts between internal
// and display names.

#include "roomview/labelfields.h"

#include "core/inifiles.h"

#include <QLocale>

#include <cstdlib>

#include <gtest/gtest.h>

using namespace qv;

namespace {

const std::map<std::string, std::string> kShown = {
    {"GUEST.", "Guest."},        {"FIRSTNAME", "First name"}, {"LASTNAME", "Surname"},
    {"TABLES.", "Tables."},      {"TABLENAME", "Table"},      {"SEAT.", "Seat."},
    {"SEATNO", "Number"},
};

class LabelFields : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitLabelFieldDict("FIRSTNAME,GUEST.,FIRSTNAME,LASTNAME,TABLES.,TABLENAME,SEAT.,SEATNO",
                           [](const std::string& e) {
                               auto it = kShown.find(e);
                               return it != kShown.end() ? it->second : e;
                           });
    }
};

TEST_F(LabelFields, ContextsTakeTheFieldsThatFollowThem)
{
    TLabelFieldDict& d = LabelFieldDict();
    EXPECT_EQ(d.Contexts(), (std::vector<std::string>{"GUEST.", "TABLES.", "SEAT."}));
    EXPECT_EQ(d.GetFields("GUEST."), (std::vector<std::string>{"FIRSTNAME", "LASTNAME"}));
    EXPECT_EQ(d.GetFields("SEAT."), (std::vector<std::string>{"SEATNO"}));
    EXPECT_EQ(LabelFieldToDisplay().at("FIRSTNAME"), "First name");
    EXPECT_EQ(LabelFieldFromDisplay().at("Surname"), "LASTNAME");

    // Unknown contexts take no fields; asking for one makes it empty; an existing
    // context added again keeps its fields.
    d.AddField("GROUP.", "X");
    EXPECT_TRUE(d.GetFields("GROUP.").empty());
    d.AddContext("GUEST.");
    EXPECT_EQ(d.GetFields("GUEST.").size(), 2u);
}

TEST_F(LabelFields, ReloadingStartsFromEmpty)
{
    InitLabelFieldDict("GUEST.,FIRSTNAME", nullptr);
    InitLabelFieldDict("GUEST.,FIRSTNAME", nullptr);
    EXPECT_EQ(LabelFieldDict().Contexts(), (std::vector<std::string>{"GUEST."}));
    EXPECT_EQ(LabelFieldDict().GetFields("GUEST.").size(), 1u);
    EXPECT_EQ(LabelFieldToDisplay().size(), 2u);
}

TEST_F(LabelFields, TranslatesNamesInBracketsOnly)
{
    struct Case {
        const char* internal;
        const char* shown;
    };
    const Case cases[] = {
        {"[GUEST.LASTNAME]", "[Guest.Surname]"},
        // A display name with a blank is quoted, and the quotes go on the way back.
        {"Dear [GUEST.FIRSTNAME] [GUEST.LASTNAME]", "Dear [Guest.'First name'] [Guest.Surname]"},
        // Text outside brackets, an apostrophe in it included, is kept.
        {"Guest's FIRSTNAME: [GUEST.FIRSTNAME]", "Guest's FIRSTNAME: [Guest.'First name']"},
        // Double-quoted text inside brackets is not translated.
        {"[TABLES.TABLENAME \"TABLENAME, \"]", "[Tables.Table \"TABLENAME, \"]"},
        // Unknown names stay as typed.
        {"[GUEST.NICKNAME] [FOO]", "[Guest.NICKNAME] [FOO]"},
        {"{[SEAT.SEATNO]}", "{[Seat.Number]}"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.internal);
        EXPECT_EQ(TranslateLabelText(c.internal, LabelFieldToDisplay()), c.shown);
        EXPECT_EQ(TranslateLabelText(c.shown, LabelFieldFromDisplay()), c.internal);
    }
}

TEST_F(LabelFields, StrayClosingBracketIsPlainText)
{
    // Before the mend a "]" at depth 0 drove the depth negative, so the next bracket
    // never ended and the plain text after it was translated as names.
    EXPECT_EQ(TranslateLabelText("a] [GUEST.LASTNAME] LASTNAME", LabelFieldToDisplay()),
              "a] [Guest.Surname] LASTNAME");
    EXPECT_EQ(TranslateLabelText("]] LASTNAME", LabelFieldToDisplay()), "]] LASTNAME");
    // An unclosed bracket translates what follows it.
    EXPECT_EQ(TranslateLabelText("[GUEST.LASTNAME", LabelFieldToDisplay()), "[Guest.Surname");
}

TEST_F(LabelFields, InsertedFieldTranslatesBack)
{
    const std::string plain = LabelFieldInsertText("Guest.", "Surname");
    const std::string blank = LabelFieldInsertText("Guest.", "First name");
    EXPECT_EQ(plain, "[Guest.Surname]");
    EXPECT_EQ(blank, "[Guest.'First name']");
    EXPECT_EQ(TranslateLabelText(blank, LabelFieldFromDisplay()), "[GUEST.FIRSTNAME]");
}

TEST(LabelFieldChoices, ShippedChoicesHaveDisplayTexts)
{
    const char* dir = std::getenv("QV_DATA_DIR");
    ASSERT_NE(dir, nullptr);
    TUTF8IniFile config(std::string(dir) + "/qvconfig.ini");
    TUTF8IniFile texts(std::string(dir) + "/qvlang_en.ini");
    std::vector<std::string> untranslated;
    InitLabelFieldDict(config.ReadString("Value Sets", "LABELFIELDS_CHOICE", ""), [&](const std::string& e) {
        if (!texts.ValueExists("DATA_TEXT", e))
            untranslated.push_back(e);
        return texts.ReadString("DATA_TEXT", e, e);
    });
    EXPECT_TRUE(untranslated.empty()) << untranslated.front();
    for (const char* ctxt : {"GUEST.", "GUESTS.", "SEAT.", "SEATS.", "TABLE.", "TABLES.", "GROUP.", "GROUPS."})
        EXPECT_FALSE(LabelFieldDict().GetFields(ctxt).empty()) << ctxt;
    // Every display name leads back to one internal name.
    for (const auto& [internal, shown] : LabelFieldToDisplay())
        EXPECT_EQ(LabelFieldFromDisplay().at(shown), internal);
}

TEST(LabelFieldMenu, ContextsOfferedBySeatOrOtherObject)
{
    struct Case {
        TObjectType owner;
        const char* ctxt;
        bool offered;
    };
    const Case cases[] = {
        {qvChair, "GUEST.", true},   {qvChair, "SEAT.", true},    {qvChair, "TABLE.", true},
        {qvChair, "GUESTS.", false}, {qvChair, "TABLES.", false}, {qvChair, "GROUPS.", false},
        {qvChair, "SEATS.", false},  {qvTable, "GUEST.", false},  {qvTable, "SEAT.", false},
        {qvTable, "GUESTS.", true},  {qvGroup, "SEATS.", true},   {qvTable, "EVENT.", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LabelContextOffered(c.owner, c.ctxt), c.offered) << int(c.owner) << " " << c.ctxt;
}

TEST(LabelFontSize, OutOfRangeOrNoNumberGivesTwelve)
{
    const std::pair<const char*, int> cases[] = {{"18", 18}, {" 6 ", 6}, {"500", 500}, {"x", 12},
                                                 {"", 12},   {"0", 12},  {"501", 12},  {"-4", 12}};
    for (const auto& [text, size] : cases)
        EXPECT_EQ(LabelFontSizeFromText(text), size) << text;
}

// A size typed in the user's own digits is the size typed.
TEST(LabelFontSize, TypedInTheLocalesDigits)
{
    for (const char* name : {"de_DE", "ar_EG", "fa_IR", "bn_BD"}) {
        QLocale::setDefault(QLocale(name));
        const QString typed = QLocale().toString(18);
        EXPECT_EQ(LabelFontSizeFromText(typed.toStdString()), 18) << name << " " << typed.toStdString();
    }
    QLocale::setDefault(QLocale::c());
}

} // namespace
