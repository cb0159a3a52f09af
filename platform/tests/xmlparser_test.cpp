/*
 * Checks the XML parser by feeding it small documents and comparing the events it reports, written
 * as one string, with an expected string. A recording subclass turns each event it overrides into
 * a short token, and a table of named documents drives one parameterised test over well-formed and
 * rejected input. The separate tests cover what the table cannot express: name look-up, assigned
 * handler functions, a default encoding, exceptions and stops raised by a handler, error lines and
 * loading from disk.
 */
#include "platform/xmlparser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

using namespace qv;

namespace {

// Writes every event into one line so a document's whole event flow can be compared.
class TraceParser : public TXmlParser {
public:
    std::string trace;
    bool withCData = true;
    // While throwAt and stopAt are empty they match no element, since an XML element name has at
    // least one character.
    std::string throwAt;
    std::string stopAt;

protected:
    void Attribute(const std::string& n, const std::string& v) override { trace += "@" + n + "=" + v + ";"; }
    void StartElement(const std::string& n, const TXmlAttributes& a) override
    {
        if (n == throwAt)
            throw std::runtime_error("handler failed");
        // Stop only sets a flag and tells expat to halt, so control returns here and the start
        // token of this element is still written; later events are dropped by the parser.
        if (n == stopAt)
            Stop();
        // The token carries attribute count and depth: <a x="1"> directly inside the root gives
        // "<a#1d2;", preceded by "@x=1;" from Attribute.
        trace += "<" + n + "#" + std::to_string(a.Count()) + "d" + std::to_string(Depth()) + ";";
    }
    void EndElement(const std::string& n) override { trace += "</" + n + ";"; }
    void CharData(const std::string& t) override { trace += "T[" + t + "];"; }
    void CData(const std::string& t) override
    {
        // The base version is called on purpose, so that its fallback to the virtual CharData can
        // be seen as a T[...] token.
        if (withCData)
            trace += "C[" + t + "];";
        else
            TXmlParser::CData(t);
    }
    void Comment(const std::string& t) override { trace += "!" + t + ";"; }
};

struct DocCase {
    const char* name;
    std::string doc;
    bool ok;
    std::string trace; // expected events when ok
};

// Nine levels of ten references each: ten thousand million characters if expanded.
std::string entityBomb()
{
    std::string d = "<!DOCTYPE r [<!ENTITY e0 \"aaaaaaaaaa\">";
    // Level i names level i-1 ten times, so e1 stands for 100 characters, e2 for 1000 and e9 for
    // 10^10, while the document itself stays below a kilobyte.
    for (int i = 1; i <= 9; ++i) {
        d += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            d += "&e" + std::to_string(i - 1) + ";";
        d += "\">";
    }
    return d + "]><r>&e9;</r>";
}

class XmlDocs : public ::testing::TestWithParam<DocCase> {};

TEST_P(XmlDocs, EventsOrError)
{
    const DocCase& c = GetParam();
    TraceParser p;
    bool ok = p.Parse(c.doc);
    EXPECT_EQ(ok, c.ok) << p.LastError();
    if (c.ok) {
        EXPECT_EQ(p.trace, c.trace);
        EXPECT_TRUE(p.LastError().empty());
    } else {
        // Syntax errors begin with "line L, column C", whereas the message for a stopped parse has
        // no "line ", so this also shows that the failure came from expat.
        EXPECT_NE(p.LastError().find("line "), std::string::npos) << p.LastError();
    }
}

// Inputs holding zero bytes are built with an explicit length, because a plain literal would end
// at the first zero. The UTF-16 little-endian case has 20 bytes: a two-byte mark, eight characters
// of two bytes and a two-byte terminator. The big-endian case has 11, ending in a single odd zero.
// Expected text is UTF-8 whatever the input encoding, so the windows-1252 byte 80 appears as E2 82
// AC.
INSTANTIATE_TEST_SUITE_P(
    Documents, XmlDocs,
    ::testing::Values(
        DocCase{"AttributesBeforeStart", "<r a=\"1\" B='2'><c/></r>", true,
                "@a=1;@B=2;<r#2d1;<c#0d2;</c;</r;"},
        DocCase{"PredefinedAndCharRefs", "<r x=\"&quot;&amp;&apos;\">a&lt;b&gt;&#65;&#x42;&#xE9;</r>", true,
                "@x=\"&';<r#1d1;T[a<b>AB\xC3\xA9];</r;"},
        DocCase{"InternalEntity", "<!DOCTYPE r [<!ENTITY e \"hi there\">]><r>&e;!</r>", true,
                "<r#0d1;T[hi there!];</r;"},
        DocCase{"CDataKeptRaw", "<r>x<![CDATA[<a>&amp;]]>y</r>", true, "<r#0d1;T[x];C[<a>&amp;];T[y];</r;"},
        DocCase{"CommentAndDeclaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r><!-- hi --></r>", true,
                "<r#0d1;! hi ;</r;"},
        DocCase{"WhitespaceKept", "<r>\n  <a> t </a>\n</r>", true,
                "<r#0d1;T[\n  ];<a#0d2;T[ t ];</a;T[\n];</r;"},
        DocCase{"Utf8Bom", "\xEF\xBB\xBF<r>\xC3\xBC</r>", true, "<r#0d1;T[\xC3\xBC];</r;"},
        DocCase{"TerminatingZero", std::string("<r/>\0", 5), true, "<r#0d1;</r;"},
        DocCase{"Utf16LeWithTerminatingZeros", std::string("\xFF\xFE<\0r\0>\0\xFC\0<\0/\0r\0>\0\0\0", 20), true,
                "<r#0d1;T[\xC3\xBC];</r;"},
        DocCase{"Utf16BeWithOneZero", std::string("\xFE\xFF\0<\0r\0/\0>\0", 11), true, "<r#0d1;</r;"},
        DocCase{"AnsiDeclared", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\x80\xE9</r>", true,
                "<r#0d1;T[\xE2\x82\xAC\xC3\xA9];</r;"},
        DocCase{"Truncated", "<r><a x=\"1\">text", false, ""},
        DocCase{"TruncatedInTag", "<r><a x=\"1", false, ""},
        DocCase{"Mismatched", "<r><a></b></r>", false, ""},
        DocCase{"UndefinedEntity", "<r>&nope;</r>", false, ""},
        DocCase{"Empty", "", false, ""},
        DocCase{"TwoRoots", "<r/><s/>", false, ""},
        DocCase{"BadUtf8", "<r>\xC3\x28</r>", false, ""},
        DocCase{"ExternalEntityNotFetched",
                "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><r>&x;</r>", false, ""},
        DocCase{"EntityExpansionRefused", entityBomb(), false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XmlParser, NamesCompareIgnoringCase)
{
    EXPECT_TRUE(XmlSameName("Object-Group", "OBJECT-GROUP"));
    EXPECT_FALSE(XmlSameName("group", "groups"));
    TXmlAttributes a;
    a.Add("Name", "x");
    a.Add("name", "second");
    // Both "Name" and "name" match, and the one added first wins.
    EXPECT_EQ(a.Value("NAME"), "x");
    EXPECT_EQ(a.Value("missing", "def"), "def");
    EXPECT_FALSE(a.Has("nam"));
}

TEST(XmlParser, CDataWithoutOwnHandlerIsCharacterData)
{
    TraceParser p;
    p.withCData = false;
    // With OnCData unassigned the base handler passes the section on as text, and "<" inside it
    // stays a plain character.
    ASSERT_TRUE(p.Parse("<r><![CDATA[a<b]]></r>"));
    EXPECT_EQ(p.trace, "<r#0d1;T[a<b];</r;");
}

TEST(XmlParser, AssignedHandlersReceiveEvents)
{
    // A plain TXmlParser is used here, because an override that does not call its base would keep
    // the assigned functions from running.
    TXmlParser p;
    std::string seen;
    p.OnAttribute = [&](const std::string& n, const std::string& v) { seen += n + "=" + v + ","; };
    p.OnStartElement = [&](const std::string& n, const TXmlAttributes&) { seen += "<" + n; };
    p.OnCharData = [&](const std::string& t) { seen += "[" + t + "]"; };
    p.OnCData = [&](const std::string& t) { seen += "{" + t + "}"; };
    p.OnEndElement = [&](const std::string& n) { seen += "/" + n; };
    ASSERT_TRUE(p.Parse("<A k=\"v\">x<![CDATA[y]]></A>"));
    EXPECT_EQ(seen, "k=v,<A[x]{y}/A");
}

TEST(XmlParser, DefaultEncodingForUndeclaredAnsiText)
{
    TraceParser p;
    p.SetDefaultEncoding("windows-1252");
    // Bytes 93 and 94 are curly quotes in windows-1252 but malformed as UTF-8, so the parse
    // succeeds only if the default encoding is applied.
    ASSERT_TRUE(p.Parse("<r>\x93q\x94</r>")) << p.LastError();
    EXPECT_EQ(p.trace, "<r#0d1;T[\xE2\x80\x9Cq\xE2\x80\x9D];</r;");
}

TEST(XmlParser, HandlerExceptionReachesCallerAndParserIsReusable)
{
    TraceParser p;
    p.throwAt = "b";
    EXPECT_THROW(p.Parse("<a><b/></a>"), std::runtime_error);
    // Only the test's own fields need clearing; Execute resets the parser's depth, pending text
    // and stored exception itself.
    p.throwAt.clear();
    p.trace.clear();
    EXPECT_TRUE(p.Parse("<a><b/></a>"));
    EXPECT_EQ(p.trace, "<a#0d1;<b#0d2;</b;</a;");
}

TEST(XmlParser, StopEndsParseWithFailure)
{
    TraceParser p;
    p.stopAt = "b";
    EXPECT_FALSE(p.Parse("<a><b/><c/></a>"));
    EXPECT_TRUE(p.Stopped());
    // Only the absence of <c> is checked, because the start token of <b> is written after Stop
    // returns.
    EXPECT_EQ(p.trace.find("<c"), std::string::npos);
}

TEST(XmlParser, ErrorTellsLine)
{
    TraceParser p;
    EXPECT_FALSE(p.Parse("<r>\n<a>\n</r>"));
    EXPECT_EQ(p.ErrorLine(), 3);
}

TEST(XmlParser, LoadsWholeFile)
{
    // The process number keeps test runs going on at the same time out of each other's folder.
    auto dir = std::filesystem::temp_directory_path() / ("qvxml_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto file = dir / "doc.xml";
    {
        // The inner block closes the stream, so the text is on disk before the parser reads it.
        std::ofstream out(file, std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qv-objects><seat guid=\"x\"/></qv-objects>\n";
    }
    TraceParser p;
    p.LoadFromFile(file);
    EXPECT_TRUE(p.Execute()) << p.LastError();
    // The line breaks outside the root element produce no text token.
    EXPECT_EQ(p.trace, "<qv-objects#0d1;@guid=x;<seat#1d2;</seat;</qv-objects;");
    EXPECT_THROW(p.LoadFromFile(dir / "missing.xml"), EXmlFileError);
    EXPECT_THROW(p.LoadFromFile(dir), EXmlFileError); // a folder is no file
    std::filesystem::remove_all(dir);
}

} // namespace
