/*
 * Tests the Mustache renderer through its public interface. A table of templates is rendered
 * against one shared sample context, and separate tests cover error positions, the nesting limit,
 * copying and context lookup. Changing the names, values or order in the sample context affects
 * both the table and the lookup test, which reads an entry by its index.
 */
#include "platform/mustache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qv;

namespace {

// Holds one value of each kind, plus an empty text, an empty list and a doubled guestid. Only Bob
// has a vip entry, so a section on vip tells the two list items apart.
TMustacheContext GuestContext()
{
    TMustacheContext seat;
    seat.Add("tableid", "T7").Add("seatnumber", "3");
    std::vector<TMustacheContext> people(2);
    people[0].Add("name", "Ann");
    people[1].Add("name", "Bob").Add("vip", "yes");
    TMustacheContext c;
    c.Add("firstname", "Zoë")
        .Add("guestid", "from-field")
        .Add("guestid", "computed")
        .Add("markup", "<b>\"Tom\" & 'Jerry'</b>")
        .Add("empty", "")
        .AddBool("yes", true)
        .AddBool("no", false)
        .AddObject("seat", seat)
        .AddList("people", people)
        .AddList("nobody", {});
    return c;
}

// The name becomes part of the test's name, so it must be unique and use only letters, digits and
// underscores, as GoogleTest requires.
struct Case {
    const char* name;
    const char* source;
    const char* expected;
};

class MustacheRender : public testing::TestWithParam<Case> {};

TEST_P(MustacheRender, GivesExpectedText)
{
    const Case& c = GetParam();
    EXPECT_EQ(TMustacheTemplate(c.source).Render(GuestContext()), c.expected);
}

// In the delimiter case "{{firstname}}" survives as plain text while "<%" is in force, and works
// again once the braces are restored. In the block line case the two section tags and the comment
// each take their whole line along, including the indentation and the "\r\n", which leaves
// "Hello", "in" and "end".
const Case kRenderCases[] = {
    {"names_ignore_ascii_case", "{{firstname}}/{{FirstName}}/{{FIRSTNAME}}", "Zoë/Zoë/Zoë"},
    {"first_of_duplicates_wins", "{{GUESTID}}", "from-field"},
    {"missing_name_is_empty", "[{{seatid}}][{{{nothing}}}]", "[][]"},
    {"double_braces_escape", "{{markup}}", "&lt;b&gt;&quot;Tom&quot; &amp; &#39;Jerry&#39;&lt;/b&gt;"},
    {"triple_braces_and_ampersand_do_not", "{{{markup}}}|{{& markup}}", "<b>\"Tom\" & 'Jerry'</b>|<b>\"Tom\" & 'Jerry'</b>"},
    {"blanks_inside_tags", "{{ firstname }}{{{ firstname }}}", "ZoëZoë"},
    {"section_on_empty_text_is_skipped", "<{{#empty}}x{{/empty}}>", "<>"},
    {"inverted_on_empty_text_renders", "<{{^empty}}x{{/empty}}>", "<x>"},
    {"section_on_missing_name_is_skipped", "<{{#seatid}}x{{/seatid}}{{^seatid}}none{{/seatid}}>", "<none>"},
    {"section_on_text_shows_it_as_dot", "{{#firstname}}Hi {{.}}{{/firstname}}", "Hi Zoë"},
    {"booleans", "{{#yes}}y{{/yes}}{{#no}}n{{/no}}{{^no}}!n{{/no}}{{yes}}", "y!ntrue"},
    {"object_section_and_dotted_names", "{{#seat}}{{tableid}}-{{seatnumber}}{{/seat}} {{seat.TableId}}", "T7-3 T7"},
    {"dotted_name_not_found_further_up", "[{{seat.firstname}}]", "[]"},
    {"list_repeats_and_sees_outer_names", "{{#people}}{{name}}@{{firstname}}{{#vip}}*{{/vip}};{{/people}}", "Ann@Zoë;Bob@Zoë*;"},
    {"empty_list_is_false", "{{#nobody}}x{{/nobody}}{{^nobody}}nobody{{/nobody}}", "nobody"},
    {"closing_tag_ignores_case", "{{#Yes}}ok{{/YES}}", "ok"},
    {"comment_renders_nothing", "a{{! a comment }}b", "ab"},
    {"partials_are_not_supplied", "a{{> footer}}b", "ab"},
    {"delimiter_change", "{{=<% %>=}}<% firstname %>{{firstname}}<%={{ }}=%>{{firstname}}", "Zoë{{firstname}}Zoë"},
    {"standalone_block_lines_leave_no_blank_lines", "Hello\n  {{#yes}}\nin\n  {{/yes}}  \r\n{{! note }}\nend\n",
     "Hello\nin\nend\n"},
    {"inline_block_tags_keep_their_line", "a {{#yes}}b{{/yes}} c\n", "a b c\n"},
    {"variable_alone_on_line_keeps_newline", "  {{firstname}}\n", "  Zoë\n"},
    {"non_ascii_names_compare_exactly", "{{é}}|{{É}}", "|"},
    {"lone_braces_are_text", "{ } }} {", "{ } }} {"},
};

INSTANTIATE_TEST_SUITE_P(Cases, MustacheRender, testing::ValuesIn(kRenderCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// In UTF-8 the two letters differ in their second byte (A9 and 89), which ASCII lowering leaves
// alone, so only the first tag finds the entry.
TEST(Mustache, NonAsciiNameMatchesItself)
{
    TMustacheContext c;
    c.Add("é", "e-acute");
    EXPECT_EQ(TMustacheTemplate("{{é}}{{É}}").Render(c), "e-acute");
}

struct ErrorCase {
    const char* source;
    size_t line;
    size_t column;
};

// The expected position is the start of the tag at fault, counted from 1. In "{{#a}}{{/b}}" the
// first tag fills columns 1 to 6, so the wrong closing tag is at 7; an unclosed section is
// reported where it was opened.
TEST(Mustache, MalformedTemplatesFailWithPosition)
{
    const ErrorCase cases[] = {
        {"ab\n  {{#open}}x", 2, 3},        // section never closed
        {"{{#a}}{{/b}}", 1, 7},            // closing the wrong section
        {"x{{/a}}", 1, 2},                 // closing tag without section
        {"a\nb {{name", 2, 3},             // tag never closed
        {"{{{raw}}", 1, 1},                // triple brace closed by two
        {"{{}}", 1, 1},                    // empty name
        {"{{#}}{{/}}", 1, 1},              // empty section name
        {"{{=<%%>=}}", 1, 1},              // delimiters without a blank between
    };
    for (const ErrorCase& c : cases) {
        try {
            TMustacheTemplate t(c.source);
            // Records a failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no error for " << c.source;
        } catch (const EMustacheError& e) {
            EXPECT_EQ(e.Line(), c.line) << c.source << ": " << e.what();
            EXPECT_EQ(e.Column(), c.column) << c.source << ": " << e.what();
        }
    }
}

TEST(Mustache, NestingIsBounded)
{
    // Builds depth sections inside one another around "deep"; yes is true in the sample context,
    // so the word appears if every level renders.
    auto nested = [](size_t depth) {
        std::string s;
        for (size_t i = 0; i < depth; ++i)
            s += "{{#yes}}";
        s += "deep";
        for (size_t i = 0; i < depth; ++i)
            s += "{{/yes}}";
        return s;
    };
    // Checks both sides of the limit: 64 levels render and 65 are refused.
    EXPECT_EQ(TMustacheTemplate(nested(TMustacheTemplate::MaxDepth)).Render(GuestContext()), "deep");
    EXPECT_THROW(TMustacheTemplate(nested(TMustacheTemplate::MaxDepth + 1)), EMustacheError);
    // Far past the bound: refused early, without exhausting the stack.
    EXPECT_THROW(TMustacheTemplate(nested(100000)), EMustacheError);
}

TEST(Mustache, EmptyAndCopiedTemplates)
{
    TMustacheTemplate none;
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_EQ(none.Render(GuestContext()), "");

    TMustacheTemplate copy;
    {
        TMustacheTemplate original("{{#people}}{{name}}{{/people}}");
        // The original is destroyed at the end of this block, so the checks below pass only if the
        // copy has its own source and nodes.
        copy = original;
    }
    EXPECT_EQ(copy.Render(GuestContext()), "AnnBob");
    EXPECT_EQ(copy.Source(), "{{#people}}{{name}}{{/people}}");
}

TEST(Mustache, ContextLookupAndOrder)
{
    TMustacheContext c = GuestContext();
    EXPECT_EQ(c.Text("GuestId"), "from-field");
    EXPECT_EQ(c.Text("seat"), "");  // not a text
    EXPECT_FALSE(c.Has("seatid"));
    // A fatal check, because the lines below index the third entry.
    ASSERT_GE(c.Count(), 3u);
    // Index 2 is the second guestid: lookups hide it behind "from-field", but Entries still lists
    // it in the order added.
    EXPECT_EQ(c.Entries()[2].Name, "guestid");
    EXPECT_EQ(c.Entries()[2].Text, "computed");
}

}  // namespace
