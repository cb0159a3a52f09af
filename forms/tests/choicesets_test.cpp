/*
 * Checks where the entries of a choice set come from: registered template lists, a field of
 * VALUESET or a values file. The test registers its own lists, compares each source with the
 * expected entries, then removes the lists and asks again.
 */
#include "forms/choicesets.h"

#include "fakemainform.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

struct Lists : IQVTemplateLists {
    // Listed in reverse, so the expected order proves a sort by caption that ignores case; by byte
    // value "Zebra" would come before "apple".
    std::vector<std::string> MailTemplateOptions() override { return {"2.mail=Zebra", "1.mail=apple"}; }
    std::vector<std::string> DocxTemplateOptions() override { return {"5.docx=Letter"}; }
};

TEST(ChoiceSets, SourcesOfARefill)
{
    test::TFakeMainForm mf;
    mf.Set("VALUESET").SetField("LETTERS", "A|Alpha,B");
    mf.Set("VALUESET").SetField("FROM_FILE", "%DEMO_MENUS");
    Lists lists;
    SetTemplateLists(&lists);
    struct Case {
        const char* set;
        bool editCombo;
        std::vector<std::string> entries;
    } cases[] = {
        {"@API:MAIL_TEMPLATES", false, {"1.mail|apple", "2.mail|Zebra"}},
        {"@API:DOCX_TEMPLATES", false, {"5.docx|Letter"}},
        {"@API:OTHER", false, {}},
        {"LETTERS", false, {"A|Alpha", "B|B"}},
        {"LETTERS", true, {"A|Alpha", "B|B"}},
        {"%DEMO_MENUS", false, {"BUFFET|Buffet", "SEATED|Seated dinner", "FINGER|Finger food"}},
        {"FROM_FILE", true, {"BUFFET|Buffet", "SEATED|Seated dinner", "FINGER|Finger food"}},  // a file inside a value set
        {"%DEMO_MENUS", true, {}},            // the edit combo reads no file names itself
        {"%../qvconfig.ini", false, {}},      // only the values folder
        {"%/etc/passwd", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChoiceSetEntries(c.set, c.editCombo), c.entries) << c.set << " " << c.editCombo;
    // lists is a local object, so its registration must end before the test returns. The set that
    // gave two entries above is now empty.
    SetTemplateLists(nullptr);
    EXPECT_TRUE(ChoiceSetEntries("@API:MAIL_TEMPLATES", false).empty());
}

}  // namespace
}  // namespace qv
