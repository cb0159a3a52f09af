// XML escaping of texts and multi-line texts.
#include "core/xmlescape.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace qv;

TEST(XmlEscape, XmlEscaping)
{
    EXPECT_EQ(XMLEscape("a&b<c>'d\"&amp;"), "a&amp;b&lt;c&gt;&apos;d&quot;&amp;amp;");
    EXPECT_EQ(XMLEscapeMultiline("a<b\nc"), "a&lt;b<BR/>c");
    std::ostringstream out;
    WriteXMLTextLines(out, "  first <line>  \r\nsecond\n\n last ");
    EXPECT_EQ(out.str(), "first &lt;line&gt;<br/>second<br/><br/>last");
}
