// The font configuration language and its reader.
#include "fonts/fontxml.h"

#include <gtest/gtest.h>

#include "api/errorstate.h"
#include "fonts/fontinfo.h"
#include "fonts/ttffont.h"
#include "fonttestutil.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

class FontConfig : public ::testing::Test {
protected:
    void SetUp() override { ResetFontRegistry(); }
    void TearDown() override { ResetFontRegistry(); }

    static bool Parse(const std::string& xml) {
        TFontXmlParser parser;
        return parser.Parse(uwstring::fromUTF8(xml));
    }
    static TPRT_BaseFont* Key(const char16_t* key) { return FontRegistry().GetByKey(key); }

    const std::string bold = "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf";
    const std::string italic = "/usr/share/fonts/truetype/liberation/LiberationSerif-Italic.ttf";
};

}  // namespace

TEST_F(FontConfig, FontKeyedByConfigurationOrFile) {
    ASSERT_TRUE(Parse("<fonts><font name=\"Body\" filename=\"" + bold + "\" weight=\"bold\"/></fonts>"));
    TPRT_BaseFont* body = Key(u"BODY_NORMAL_700");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->familyName, "Liberation Sans");
    // Without weight and italic the file decides; upper-case names work as well.
    ASSERT_TRUE(Parse("<FONTS><FONT NAME=\"Quote\" FILENAME=\"" + italic + "\"/></FONTS>"));
    EXPECT_NE(Key(u"QUOTE_ITALIC_400"), nullptr);
    // Without a name the file's family.
    ASSERT_TRUE(Parse("<fonts><font filename=\"" + italic + "\"/></fonts>"));
    EXPECT_NE(Key(u"LIBERATION-SERIF_ITALIC_400"), nullptr);
}

TEST_F(FontConfig, FontAttributes) {
    ASSERT_TRUE(Parse("<fonts><font name=\"A\" filename=\"" + bold +
                      "\" lineheight=\"1,5\" underline-offset=\"$10\" underline-thickness=\"thick\" "
                      "postscriptname=\"Renamed\" id=\"a-id\" encoding=\"identity-h\" embedded=\"TRUE\"/>"
                      "<font name=\"B\" filename=\"" + bold + "\" lineheight=\"1.5cm\"/></fonts>"));
    TPRT_BaseFont* a = Key(u"A_NORMAL_700");
    ASSERT_NE(a, nullptr);
    EXPECT_DOUBLE_EQ(a->lineHeightFactor, 1.5);
    EXPECT_EQ(a->underlineOffset, 16);
    EXPECT_EQ(a->underlineThickness, 50);  // not a number: kept
    EXPECT_EQ(a->resourceName, "Renamed");
    EXPECT_EQ(a->fontKind, 3);
    EXPECT_TRUE(a->embed);
    EXPECT_EQ(FontRegistry().GetById(u"a-id"), a);
    EXPECT_DOUBLE_EQ(Key(u"B_NORMAL_700")->lineHeightFactor, 1.2);  // "1.5cm" is no number
}

TEST_F(FontConfig, NestingAndAliases) {
    // A FONT inside a FONT registers nothing, and its end tag ends the outer one: the ALIAS
    // after it does nothing.
    ASSERT_TRUE(Parse("<fonts><font name=\"Outer\" filename=\"" + bold + "\"><font name=\"Inner\" filename=\"" +
                      italic + "\"/><alias name=\"Late\"/></font></fonts>"));
    EXPECT_NE(Key(u"OUTER_NORMAL_700"), nullptr);
    EXPECT_EQ(Key(u"INNER_ITALIC_400"), nullptr);
    EXPECT_EQ(Key(u"LATE_NORMAL_700"), nullptr);

    // An ALIAS without weight and italic takes the font's own (not "_ITALIC_-1").
    ASSERT_TRUE(Parse("<fonts><font name=\"Heading\" filename=\"" + bold +
                      "\"><alias name=\"Title\"/><alias name=\"Title\" weight=\"900\" italic=\"true\"/>"
                      "<override postscriptname=\"Over\" lineheight=\"2\"/></font></fonts>"));
    TPRT_BaseFont* heading = Key(u"HEADING_NORMAL_700");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(Key(u"TITLE_NORMAL_700"), heading);
    EXPECT_EQ(Key(u"TITLE_ITALIC_900"), heading);
    EXPECT_EQ(Key(u"TITLE_ITALIC_-1"), nullptr);
    EXPECT_EQ(heading->resourceName, "Over");
    EXPECT_DOUBLE_EQ(heading->lineHeightFactor, 2.0);
}

TEST_F(FontConfig, FontSetsAndFallbacks) {
    ASSERT_TRUE(Parse("<fonts><font name=\"Latin\" filename=\"" + bold + "\" weight=\"400\" id=\"latin\"/>"
                      "<font name=\"Extra\" filename=\"" + italic + "\" weight=\"700\" italic=\"false\"/>"
                      "<fallback name=\"Latin\"/>"  // outside a font set: nothing
                      "<fontset name=\"Helvetica\">"
                      "<fallback id=\"latin\"/><fallback name=\"Extra\"/><fallback name=\"Extra\" weight=\"700\"/>"
                      "</fontset></fonts>"));
    TPRT_BaseFont* helvetica = Key(u"HELVETICA_NORMAL_400");
    ASSERT_NE(helvetica, nullptr);
    // The font itself, the font of the ID, and Extra only under the weight it has.
    ASSERT_EQ(helvetica->fallbackFonts.size(), 3u);
    EXPECT_EQ(helvetica->fallbackFonts[1], FontRegistry().GetById(u"latin"));
    EXPECT_EQ(helvetica->fallbackFonts[2], Key(u"EXTRA_NORMAL_700"));
}

TEST_F(FontConfig, GvxProperties) {
    ASSERT_TRUE(Parse("<fonts><property name=\"Outside\" value=\"1\"/><gvxinfo>"
                      "<property name=\"Copies\" value=\"2\"/><property name=\"Empty\" value=\"\"/>"
                      "</gvxinfo></fonts>"));
    bool copies = false, outside = false, empty = false;
    for (const auto& [n, v] : FontRegistry().GvxProperties()) {
        copies |= n == uwstring(u"Copies") && v == uwstring(u"2");
        outside |= n == uwstring(u"Outside");
        empty |= n == uwstring(u"Empty");
    }
    EXPECT_TRUE(copies);
    EXPECT_FALSE(outside);
    EXPECT_FALSE(empty);
}

TEST_F(FontConfig, FaultsAndEncodings) {
    // Read as UTF-8 whatever the declaration says.
    EXPECT_TRUE(Parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><fonts><font name=\"Caf\u00e9\" filename=\"" +
                      bold + "\"/></fonts>"));
    EXPECT_NE(Key(u"CAF\u00c9_NORMAL_700"), nullptr);

    // A fault after the second font: both stay registered.
    EXPECT_FALSE(Parse("<fonts><font name=\"One\" filename=\"" + bold + "\"/><font name=\"Two\" filename=\"" + italic +
                       "\"/><broken></fonts>"));
    EXPECT_NE(Key(u"ONE_NORMAL_700"), nullptr);
    EXPECT_NE(Key(u"TWO_ITALIC_400"), nullptr);

    // No document type declaration, so no entity can read a file.
    TFontXmlParser parser;
    EXPECT_FALSE(parser.Parse(uwstring::fromUTF8(
        "<!DOCTYPE fonts [<!ENTITY f SYSTEM \"file:///etc/passwd\">]><fonts><font name=\"&f;\" filename=\"" + bold +
        "\"/></fonts>")));
    EXPECT_EQ(FontRegistry().Fonts().size(), 14u + 3u);
    EXPECT_FALSE(parser.ErrorMessage().isEmpty());
}

TEST_F(FontConfig, DamagedFontIsReportedByTheExport) {
    TTempFolder folder;
    std::string bytes = ReadFileBytes(bold);
    // unitsPerEm of the head table set to 0.
    const uint16_t numTables = static_cast<uint16_t>((static_cast<uint8_t>(bytes[4]) << 8) | static_cast<uint8_t>(bytes[5]));
    for (uint16_t i = 0; i < numTables; ++i) {
        const size_t rec = 12 + i * 16u;
        if (bytes.compare(rec, 4, "head") != 0) continue;
        const size_t off = (static_cast<uint8_t>(bytes[rec + 8]) << 24) | (static_cast<uint8_t>(bytes[rec + 9]) << 16) |
                           (static_cast<uint8_t>(bytes[rec + 10]) << 8) | static_cast<uint8_t>(bytes[rec + 11]);
        bytes[off + 18] = bytes[off + 19] = 0;
    }
    const std::string damaged = folder.Write("damaged.ttf", bytes);
    ClearErrorState();
    EXPECT_EQ(LoadFontConfiguration(uwstring::fromUTF8("<fonts><font name=\"D\" filename=\"" + damaged + "\"/></fonts>")), 1);
    const std::string message = GetErrorMessage().ToUTF8();
    EXPECT_NE(message.find("error loading font configuration"), std::string::npos);
    EXPECT_NE(message.find("damaged.ttf"), std::string::npos) << message;
    EXPECT_NE(message.find("unitsPerEm"), std::string::npos) << message;
    EXPECT_EQ(Key(u"D_NORMAL_400"), nullptr);

    ClearErrorState();
    EXPECT_EQ(LoadFontConfiguration(u"not xml"), 1);
    EXPECT_EQ(GetErrorMessage().ToUTF8(), "error loading font configuration");
    ClearErrorState();
    EXPECT_EQ(LoadFontConfiguration(u"<fonts/>"), 0);
}
