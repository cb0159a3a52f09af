/*
 * Checks that condition rows and the one-line text that stores them turn into each other without
 * loss, and that the links between rows can be put right. The round-trip tests feed a text to the
 * reader, compare the rows, and hand those same rows to the writer, so a symbol changed on one
 * side has to change on the other. Texts that can't be read must report an error and leave the
 * caller's rows as they were. The link tests need no text at all and work on the link names alone.
 */
#include "forms/conditiontext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// Three bytes in UTF-8, so code that looks for the separator has to compare a string, not a single
// char.
const std::string kBar = "\xE2\x94\x82";  // U+2502

TEST(ConditionText, ExampleRowsGiveTheirTextAndBack)
{
    const std::vector<TConditionRow> rows{
        {"AND", "A", "EQUALS", "x", ""},
        {"AND(", "B", "CONTAINS", "y", ""},
        {"OR)", "%C", "", "", "1"},
    };
    // The link "AND(" puts its bracket before the field, while "OR)" puts it at the end of its
    // row, after the choice: link OR), field %C and choice 1 become "||%C/1)". A field that starts
    // with "%" carries a choice after "/" instead of an operator and value.
    const std::string text = "&&A==x" + kBar + "&&(B=*y" + kBar + "||%C/1)";
    EXPECT_EQ(ConditionText(rows), text);
    std::vector<TConditionRow> read;
    ASSERT_EQ(ReadConditionText(text, read), TConditionTextError::None);
    EXPECT_EQ(read, rows);
}

TEST(ConditionText, ReadsRowsAndWritesThemBack)
{
    // The written text is kept apart from the input because some inputs come back in another form:
    // "<>" turns into "!=", a colon between rows into the bar, and "&&%PAID" gains a closing "/".
    // An opening "AND(" on the first row is written as a bare "(", but on a later row as "&&(".
    struct Case {
        std::string text;
        std::vector<TConditionRow> rows;  // link, field, operator, value, choice
        std::string written;
    } cases[] = {
        {"", {}, ""},
        {"(A==1" + kBar + "&&(B!=2", {{"AND(", "A", "EQUALS", "1", ""}, {"AND(", "B", "NOT_EQUALS", "2", ""}},
         "(A==1" + kBar + "&&(B!=2"},
        // "<>" is read as not-equal and written the usual way.
        {"&&A<>1", {{"AND", "A", "NOT_EQUALS", "1", ""}}, "&&A!=1"},
        // "*=" has no operator item but keeps its symbol.
        {"&&TAGS*=a|b", {{"AND", "TAGS", "IN", "a|b", ""}}, "&&TAGS*=a|b"},
        {"NAME=%M", {{"", "NAME", "STARTS_WITH", "M", ""}}, "NAME=%M"},
        {"&&N!=*x" + kBar + "&&N<=3" + kBar + "&&N>=4" + kBar + "&&N<5" + kBar + "&&N>6",
         {{"AND", "N", "NOT_CONTAINS", "x", ""},
          {"AND", "N", "LESS_OR_EQUAL", "3", ""},
          {"AND", "N", "GREATER_OR_EQUAL", "4", ""},
          {"AND", "N", "LESS_THAN", "5", ""},
          {"AND", "N", "GREATER_THAN", "6", ""}},
         "&&N!=*x" + kBar + "&&N<=3" + kBar + "&&N>=4" + kBar + "&&N<5" + kBar + "&&N>6"},
        // Test order, not position, picks the operator.
        {"&&A==x!=y", {{"AND", "A==x", "NOT_EQUALS", "y", ""}}, "&&A==x!=y"},
        // A ")" closing an OR row belongs to the link.
        {"||A==(b)", {{"OR)", "A", "EQUALS", "(b", ""}}, "||A==(b)"},
        // Old single-row texts split at colons: the time's minutes become a row.
        {"&&T==12:30", {{"AND", "T", "EQUALS", "12", ""}, {"", "30", "", "", ""}}, "&&T==12" + kBar + "30"},
        // Quoted parts hold separators and doubled quotes.
        {"\"&&T==12:30\"", {{"AND", "T", "EQUALS", "12:30", ""}}, "\"&&T==12:30\""},
        {"\"&&V==a" + kBar + "b\"" + kBar + "\"\"\"Q\"\"==1\"",
         {{"AND", "V", "EQUALS", "a" + kBar + "b", ""}, {"", "\"Q\"", "EQUALS", "1", ""}},
         "\"&&V==a" + kBar + "b\"" + kBar + "\"\"\"Q\"\"==1\""},
        {"&&V==say \"hi\"", {{"AND", "V", "EQUALS", "say \"hi\"", ""}}, "&&V==say \"hi\""},
        {"%/", {{"", "%", "", "", ""}}, "%/"},
        {"||)", {{"OR)", "", "", "", ""}}, "||)"},
        {"&&%PAID/1", {{"AND", "%PAID", "", "", "1"}}, "&&%PAID/1"},
        {"&&%PAID", {{"AND", "%PAID", "", "", ""}}, "&&%PAID/"},
        {"&&" + kBar + "&&", {{"AND", "", "", "", ""}, {"AND", "", "", "", ""}}, "&&" + kBar + "&&"},
        {"A", {{"", "A", "", "", ""}}, "A"},
        {"==1", {{"", "==1", "", "", ""}}, "==1"},
        // A symbol that starts the text is part of the name; a later one is the operator.
        {"&&!=x!=1", {{"AND", "!=x", "NOT_EQUALS", "1", ""}}, "&&!=x!=1"},
        {"&&STADT==Müller", {{"AND", "STADT", "EQUALS", "Müller", ""}}, "&&STADT==Müller"},
    };
    // The writer gets the rows just read, not the expected ones, so a wrong read can show up in
    // both comparisons. A read that fails ends the whole test, and the trace names the text it
    // stopped at.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<TConditionRow> rows;
        ASSERT_EQ(ReadConditionText(c.text, rows), TConditionTextError::None);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(ConditionText(rows), c.written);
    }
}

TEST(ConditionText, UnreadableTextLeavesRowsUnchanged)
{
    // Far more rows than a grid may hold. The same count of bare colons is tried as well, since
    // colons split rows too and empty parts count towards the limit.
    std::string manyBars;
    for (int i = 0; i < 100000; ++i)
        manyBars += "&&A==1" + kBar;
    // The four byte sequences break UTF-8 in different ways: a lead byte with nothing after it, an
    // overlong form of "/", an encoded surrogate, and a byte that can't occur at all.
    struct Case {
        std::string text;
        TConditionTextError error;
    } cases[] = {
        {"&&A==\xC3", TConditionTextError::NotUtf8},
        {"&&A==\xC0\xAF", TConditionTextError::NotUtf8},
        {"&&A==\xED\xA0\x80", TConditionTextError::NotUtf8},
        {"\xFF", TConditionTextError::NotUtf8},
        {manyBars, TConditionTextError::TooManyRows},
        {std::string(100000, ':'), TConditionTextError::TooManyRows},
        {"\"", TConditionTextError::UnclosedQuote},
        {"&&A==1" + kBar + "\"&&B==2", TConditionTextError::UnclosedQuote},
    };
    // Starts with a row in place, because an empty list could not show whether a failed read had
    // cleared it.
    const std::vector<TConditionRow> before{{"AND", "A", "EQUALS", "1", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        auto rows = before;
        EXPECT_EQ(ReadConditionText(c.text, rows), c.error);
        EXPECT_EQ(rows, before);
        // Compares the characters, not the pointers: each error tried here must have a key that
        // isn't empty.
        EXPECT_STRNE(ConditionTextErrorKey(c.error), "");
    }
    // A full grid still reads.
    std::string hundred;
    // The bar goes before every row but the first, so the text holds exactly 100 parts and no
    // empty one at the end.
    for (int i = 0; i < 100; ++i)
        hundred += (i ? kBar : "") + "&&A==" + std::to_string(i);
    std::vector<TConditionRow> rows;
    ASSERT_EQ(ReadConditionText(hundred, rows), TConditionTextError::None);
    EXPECT_EQ(rows.size(), 100u);
    EXPECT_EQ(rows.back().Contents, "99");
}

TEST(ConditionText, RowsThroughTextAreUnchanged)
{
    // These rows are hard to carry as text: values that contain a colon or the bar, names and
    // values with quotes of their own, and a STARTS_WITH without a value, which must stay distinct
    // from the CITY row that has no operator.
    const std::vector<TConditionRow> rows{
        {"AND(", "TIME", "GREATER_OR_EQUAL", "12:30", ""},
        {"OR", "NOTE", "CONTAINS", "a" + kBar + "b", ""},
        {"OR)", "%KIND", "", "", "VIP"},
        {"AND", "\"QUOTED\"", "EQUALS", "\"x\"", ""},
        {"AND", "CITY", "STARTS_WITH", "", ""},
        {"AND", "CITY", "", "", ""},
    };
    std::vector<TConditionRow> back;
    ASSERT_EQ(ReadConditionText(ConditionText(rows), back), TConditionTextError::None);
    EXPECT_EQ(back, rows);
}

TEST(ConditionText, ChoiceRowKeepsItsValue)
{
    // ReadConditionRow fills a row that already exists. A choice text has no value part, so "kept"
    // must survive while the field name and the choice are replaced.
    TConditionRow row{"AND", "A", "EQUALS", "kept", ""};
    ReadConditionRow("&&%C/2", row);
    EXPECT_EQ(row.FieldName, "%C");
    EXPECT_EQ(row.CondChoice, "2");
    EXPECT_EQ(row.Contents, "kept");
}

TEST(ConditionText, LinkRepair)
{
    // The link above tells whether a bracket is open: after "AND(" or "OR" it is, and only "OR" or
    // "OR)" may follow. After "AND" or "OR)" it is closed, so "OR" becomes "AND(" and "OR)"
    // becomes "AND". Inside an open bracket both AND forms become "OR)". An "OR" below an empty
    // link stays as it is.
    struct Case {
        const char* previous;
        const char* link;
        const char* becomes;
    } cases[] = {
        {"AND", "OR", "AND("},   {"AND", "OR)", "AND"},  {"AND(", "AND", "OR)"}, {"AND(", "AND(", "OR)"},
        {"OR", "AND", "OR)"},    {"OR", "AND(", "OR)"},  {"OR)", "OR", "AND"},   {"OR)", "OR)", "AND"},
        {"AND", "AND(", "AND("}, {"AND(", "OR", "OR"},   {"", "OR", "OR"},       {"OR", "OR)", "OR)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RepairedBoolOp(c.previous, c.link), c.becomes) << c.previous << " " << c.link;

    EXPECT_EQ(OfferedBoolOps("AND("), (std::vector<std::string>{"OR", "OR)"}));
    EXPECT_EQ(OfferedBoolOps("OR"), (std::vector<std::string>{"OR", "OR)"}));
    EXPECT_EQ(OfferedBoolOps(""), (std::vector<std::string>{"AND", "AND("}));
    EXPECT_EQ(OfferedBoolOps("OR)"), (std::vector<std::string>{"AND", "AND("}));

    // A chain repaired row by row, each row against the repaired one above; the
    // walk stops at the first row without a link.
    std::vector<TConditionRow> rows(6);
    // Row 2 sits below "AND(", so its "AND" becomes "OR)". Row 3 is then judged against that "OR)"
    // and its "OR" becomes "AND"; judged against the old "AND" it would have become "AND(". The
    // empty link at row 4 ends the walk, so the "OR" at row 5 stays.
    const char* links[] = {"AND", "AND(", "AND", "OR", "", "OR"};
    for (int i = 0; i < 6; ++i)
        rows[i].BoolOp = links[i];
    // The result lists the zero-based indexes of the rows that were changed.
    EXPECT_EQ(RepairBoolOps(rows), (std::vector<std::size_t>{2, 3}));
    std::vector<std::string> got;
    for (const auto& r : rows)
        got.push_back(r.BoolOp);
    EXPECT_EQ(got, (std::vector<std::string>{"AND", "AND(", "OR)", "AND", "", "OR"}));
}

}  // namespace
}  // namespace qv
