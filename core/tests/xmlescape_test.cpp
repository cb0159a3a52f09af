// XML escaping of texts and multi-line texts.
#include "core/xmlescape.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

using namespace qv;

TEST(XmlEscape, XmlEscaping)
{
    EXPECT_EQ(XMLEscape("a&b<c>'d\"&amp;"), "a&amp;b&lt;c&gt;&apos;d&quot;&amp;amp;");
    EXPECT_EQ(XMLEscapeMultiline("a<b\nc"), "a&lt;b<BR/>c");
    std::ostringstream out;
    WriteXMLTextLines(out, "  first <line>  \r\nsecond\n\n last ");
    EXPECT_EQ(out.str(), "first &lt;line&gt;<br/>second<br/><br/>last");
}

// Texts from outside may hold anything: what any escaper writes is always a text XML
// 1.0 carries, so one stray byte never makes a whole file unreadable.
TEST(XmlEscape, BrokenUtf8AndNonCharactersNeverReachTheFile)
{
    struct Case {
        std::string in, out;
    } const cases[] = {
        {"Caf\xE9", "Caf\xEF\xBF\xBD"},                       // Latin-1 byte
        {"a\xEF\xBF\xBF" "b", "ab"},                               // U+FFFF
        {"a\xEF\xBF\xBE" "b", "ab"},                               // U+FFFE
        {"\xED\xA0\x80x", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx"}, // encoded surrogate: one per byte
        {"x\x01y", "xy"},                                        // control character
        {"\xC3\xA4 & \xF0\x9F\x98\x80", "\xC3\xA4 &amp; \xF0\x9F\x98\x80"}, // good UTF-8 kept
        {"a\r\n\tb", "a\r\n\tb"},                               // line breaks and tabs as they were
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const std::string e = XMLEscape(c.in);
        EXPECT_EQ(e, c.out);
        EXPECT_EQ(e, XMLValidText(e)) << "nothing left to clean";
    }
    EXPECT_EQ(XMLEscapeMultiline("Caf\xE9\nx"), "Caf\xEF\xBF\xBD<BR/>x");
    std::ostringstream lines;
    WriteXMLTextLines(lines, "Caf\xE9\n\xEF\xBF\xBF");
    EXPECT_EQ(lines.str(), "Caf\xEF\xBF\xBD<br/>");

    // xmllint reads what the plain escaper wrote, in content and in attributes.
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r";
    std::string body;
    for (const auto& c : cases) {
        doc += " a" + std::to_string(body.size()) + "=\"" + XMLEscape(c.in) + "\"";
        body += "<t>" + XMLEscape(c.in) + "</t>";
    }
    doc += ">" + body + "</r>\n";
    FILE* lint = ::popen("xmllint --noout - 2>&1", "w");
    ASSERT_NE(lint, nullptr);
    std::fwrite(doc.data(), 1, doc.size(), lint);
    EXPECT_EQ(::pclose(lint), 0) << doc;
}
