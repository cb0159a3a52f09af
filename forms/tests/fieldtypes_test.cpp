/*
 * Checks how type names in form templates map to field type codes, and how the choices of a list
 * field are put together. Choices are "value|text" strings that come either one by one through
 * TFormOptions or from a named value set, which may pull in further lists from other fields. Texts
 * come from the language tables, so the option tests fix the language first.
 */
#include "forms/fieldtypes.h"

#include "core/uil.h"
#include "fakemainform.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(FieldTypes, NamesAndCodes)
{
    // Order matters: the name at index i must give code i + 1, so PASSWORD at index 0 is code 1. A
    // new type has to take the same place here as in the enum. The size check allows for one code
    // without a name in this list.
    const char* names[] = {"PASSWORD", "BLOCK", "NUMERIC", "AMOUNT", "MONEY", "DATE", "TIME", "COMBO", "CHECK",
                           "MULTICHECK", "BUTTON", "BITBUTTON", "IMAGELIST", "GUESTLIST", "RELATIONGRID",
                           "IMAGECOMBO", "LABEL", "RADIO", "LISTBOX", "LISTVIEW", "DBLISTVIEW", "IMPORTGRID", "GRID",
                           "GUESTCOMBO", "GROUPCOMBO", "EDITCOMBO", "RENDERAREA", "TRACKBAR", "ROLELIST",
                           "ROLECOMBO", "PROGRESS", "FIELDSEL", "FIELDMAP", "PLACEHOLDERMAP", "TICKETSEL",
                           "FILEPATH", "COLOR", "TRANSFER", "CONDITIONGRID", "HIDDEN"};
    ASSERT_EQ(std::size(names) + 1, size_t(kFormFieldTypeCount));
    for (size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(StrToFieldType(names[i]), TFormFieldType(i + 1)) << names[i];
    EXPECT_EQ(StrToFieldType("password"), fftPassword);
    EXPECT_EQ(StrToFieldType("Password"), fftPassword);
    // Unknown names fall back to a text field, and nothing is trimmed: "PASSWORD " with its
    // trailing space is unknown.
    for (const char* other : {"", "TEXT", "MEMO", "PASSWORD "})
        EXPECT_EQ(StrToFieldType(other), fftText) << other;
    EXPECT_TRUE(FieldTypeMakesNothing(fftBitButton));
    EXPECT_TRUE(FieldTypeMakesNothing(fftProgress));
    EXPECT_FALSE(FieldTypeMakesNothing(fftLabel));
    EXPECT_EQ(FieldLabelWidth(fftLabel, 120), 0);
    EXPECT_EQ(FieldLabelWidth(fftListView, 120), 0);
    EXPECT_EQ(FieldLabelWidth(fftCombo, 120), 120);
}

class FormOptions : public ::testing::Test {
protected:
    void SetUp() override { SetUILanguage("en"); }
};

TEST_F(FormOptions, AddOption)
{
    // "?" is the answer for a missing key. Without the check below, a lost text would compare "?"
    // with "?" and go unnoticed.
    const std::string male = GetUILText("DATA_TEXT", "SALUTATION_MALE", "?");
    ASSERT_EQ(male, "Dear Mr.");
    TFormOptions o;
    o.AddOption("SALUTATION_MALE", "");
    o.AddOption("1|One", "ignored");
    o.AddOption("X", "$SALUTATION_MALE");
    o.AddOption("Y", "Why");
    // The three parts are put together back to front, "G/T?A"; with the last one empty the slash
    // goes too, giving "G?A".
    o.AddOption(OptionChoiceValue("A", "G", "T"), "a");
    o.AddOption(OptionChoiceValue("A", "G", ""), "a");
    // A value without text takes the language text under its own name, a text starting with "$" is
    // looked up, and a value that already holds "|" is kept whole while its text argument is
    // dropped.
    EXPECT_EQ(o.Entries(), (std::vector<std::string>{"SALUTATION_MALE|" + male, "1|One", "X|" + male, "Y|Why",
                                                     "G/T?A|a", "G?A|a"}));
}

TEST_F(FormOptions, ValueSets)
{
    test::TFakeMainForm mf;
    auto& sets = mf.Set("VALUESET");
    sets.SetField("SALUTATION", "SALUTATION_MALE,SALUTATION_FEMALE");
    sets.SetField("NUMBERS", "3|Three,1|One, ,2|Two");
    // L2 is expanded first and adds y and z. L1 then adds only x, because A and y are already
    // there.
    sets.SetField("MIXED", "A,@LOCAL.L1,B,@LOCAL.L2");
    mf.Set("LOCAL").SetField("L1", "x,A,y");
    mf.Set("LOCAL").SetField("L2", "y,z");
    const std::string male = GetUILText("DATA_TEXT", "SALUTATION_MALE", "?");
    const std::string female = GetUILText("DATA_TEXT", "SALUTATION_FEMALE", "?");
    // The leading "$" asks for translated texts; without it each key serves as its own text.
    EXPECT_EQ(ValueSetChoices("$SALUTATION", false),
              (std::vector<std::string>{"SALUTATION_MALE|" + male, "SALUTATION_FEMALE|" + female}));
    EXPECT_EQ(ValueSetChoices("SALUTATION", false),
              (std::vector<std::string>{"SALUTATION_MALE|SALUTATION_MALE", "SALUTATION_FEMALE|SALUTATION_FEMALE"}));
    // Sorting goes by text, not by key: One, Three, Two. The blank entry is dropped.
    EXPECT_EQ(ValueSetChoices("NUMBERS", true), (std::vector<std::string>{"1|One", "3|Three", "2|Two"}));
    // Later "@" entries expand first; entries the set holds are not repeated.
    EXPECT_EQ(ValueSetChoices("MIXED", false), (std::vector<std::string>{"A|A", "B|B", "y|y", "z|z", "x|x"}));
    EXPECT_TRUE(ValueSetChoices("NO_SUCH_SET", false).empty());
}

}  // namespace
}  // namespace qv
