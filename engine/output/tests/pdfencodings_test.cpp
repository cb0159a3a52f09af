/*
 * Checks the conversions between Unicode text and the byte strings of PDF encodings, along with
 * Base64, against ICU, iconv, Python and fixed byte strings. The agreement tests walk a whole code
 * page or nearly the whole BMP, while the table-driven tests pin single cases such as missing
 * characters, cut-off input and name spelling. Checked conversions stop at the first unit they
 * cannot encode and report it through two output arguments, which the tests reuse from call to
 * call, so a stale value would show up as a failure. Small helpers build byte strings and wrap an
 * ICU converter for the length of one test.
 */
#include "output/pdfencodings.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <unicode/ucnv.h>

#include <memory>
#include <string>

#include "api/exceptions.h"
#include "pycheck.h"

using namespace qvt;

namespace {

// Taking ints lets a test write 0x00 and values above 0x7F directly; as a plain C string literal
// the bytes would end at the first zero.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// Owns one open ICU converter and closes it at the end of the test, so it is kept as a single
// local and not copied. When the name cannot be opened conv is null, which is why the tests assert
// on it before they decode or encode.
struct Converter {
    explicit Converter(const char* name) {
        UErrorCode status = U_ZERO_ERROR;
        conv = ucnv_open(name, &status);
        if (U_FAILURE(status)) conv = nullptr;
    }
    ~Converter() {
        if (conv) ucnv_close(conv);
    }
    // The one character ICU decodes from a byte.
    char16_t Decode(unsigned char b) const {
        // There is room for more than one unit so that a byte decoding to several shows up as n !=
        // 1. Failure gives 0xFFFF, which differs from the U+FFFD the tables hold for undefined
        // bytes, so the two cannot be mistaken for each other.
        UChar out[4];
        UErrorCode status = U_ZERO_ERROR;
        const char c = static_cast<char>(b);
        const int32_t n = ucnv_toUChars(conv, out, 4, &c, 1, &status);
        return U_SUCCESS(status) && n == 1 ? out[0] : 0xFFFF;
    }
    // The single byte ICU encodes a unit to, or -1 when it has no round-trip byte.
    int Encode(char16_t u) const {
        UErrorCode status = U_ZERO_ERROR;
        ucnv_reset(conv);
        // By default ICU writes a substitution character for what it cannot map, and that would
        // look like a real byte. The stop callback turns it into an error, so the result is -1.
        ucnv_setFromUCallBack(conv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        char out[8];
        const int32_t n = ucnv_fromUChars(conv, out, 8, &u, 1, &status);
        // Going through unsigned char keeps bytes from 0x80 up positive; with a signed char, byte
        // 0xFF would come out as -1 and read as "no byte".
        return U_SUCCESS(status) && n == 1 ? static_cast<unsigned char>(out[0]) : -1;
    }
    UConverter* conv;
};

// Puts the name before the outputs and builds the uwstring from a literal; bad and count are
// passed on by reference and hold the results of the latest call.
std::string Checked(const uwstring& text, const char16_t* name, int32_t& bad, int32_t& count) {
    return EncodeTextChecked(text, bad, count, uwstring(name));
}

}  // namespace

TEST(PdfEncodings, Windows1252AgreesWithIcu) {
    Converter icu("windows-1252");
    ASSERT_NE(icu.conv, nullptr);
    for (int b = 0; b < 256; ++b) {
        // These five bytes have no character in our table, which marks them U+FFFD, while ICU
        // pairs them with control characters. They are therefore compared with U+FFFD and not with
        // ICU.
        const bool undefined = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
        EXPECT_EQ(kWindows1252Table[b], undefined ? 0xFFFD : icu.Decode(static_cast<unsigned char>(b))) << b;
    }
    // Every BMP unit: our byte where ICU has a round trip, none where it has none.
    for (int u = 1; u < 0x10000; ++u) {
        // A lone surrogate is not a character, so there is no ICU answer to compare with.
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        const int expected = icu.Encode(static_cast<char16_t>(u));
        const std::string ours = EncodeText(uwstring(static_cast<char16_t>(u)), u"Cp1252");
        // ICU encodes control characters to the five undefined bytes, but our table has no entry
        // for them. Such a unit is expected to give the byte 0, as any other unit without a place
        // in the code page does.
        const bool icuUndefinedByte = expected == 0x81 || expected == 0x8D || expected == 0x8F || expected == 0x90 || expected == 0x9D;
        if (expected >= 0 && !icuUndefinedByte)
            ASSERT_EQ(ours, std::string(1, static_cast<char>(expected))) << std::hex << u;
        else
            ASSERT_EQ(ours, std::string(1, '\0')) << std::hex << u;
    }
}

TEST(PdfEncodings, Cp437AgreesWithIcu) {
    Converter icu("ibm-437");
    ASSERT_NE(icu.conv, nullptr);
    // IBM's table has 0xE6 as U+03BC; the PC code page as published (and glibc) has U+00B5.
    for (int b = 0x80; b < 0x100; ++b)
        EXPECT_EQ(kCp437UpperTable[b - 0x80], b == 0xE6 ? 0x00B5 : icu.Decode(static_cast<unsigned char>(b))) << b;
    // Starts at 0x20 because control characters are dropped by this conversion and would not match
    // ICU's bytes for them.
    for (int u = 0x20; u < 0x10000; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        // Mirrors the exception in the decoding table above: U+00B5 takes 0xE6, and U+03BC, which
        // ICU would put there, has no byte.
        int expected = u == 0x00B5 ? 0xE6 : u == 0x03BC ? -1 : icu.Encode(static_cast<char16_t>(u));
        // ICU's IBM table moves U+007F to 0x1C; the conversion keeps the ASCII range as it is.
        if (u == 0x7F) expected = 0x7F;
        // The conversion has no output below 0x20, so an ICU answer in that range counts as "no
        // byte".
        if (expected >= 0 && expected < 0x20) expected = -1;
        // A character without a byte vanishes here and leaves an empty string, unlike Cp1252,
        // where it leaves a zero byte.
        const std::string ours = EncodeText(uwstring(static_cast<char16_t>(u)), u"Cp437");
        if (expected >= 0)
            ASSERT_EQ(ours, std::string(1, static_cast<char>(expected))) << std::hex << u;
        else
            ASSERT_EQ(ours, "") << std::hex << u;
    }
    // 0x82 is U+00E9 from the upper table, the line feed is dropped and 0x41 stays "A", so three
    // bytes give two characters.
    EXPECT_EQ(DecodeText(Bytes({0x82, 0x0A, 0x41}), u"Cp437"), uwstring(u"\u00E9A"));
}

TEST(PdfEncodings, Cp437AgreesWithGlibc) {
    // The target comes first in iconv_open. UTF-16BE names its byte order, so no byte order mark
    // is written and the two output bytes are the unit itself.
    iconv_t cd = iconv_open("UTF-16BE", "CP437");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int b = 0x80; b < 0x100; ++b) {
        char in = static_cast<char>(b);
        unsigned char out[4] = {};
        // iconv moves both pointers and lowers both counts, so they are set up afresh for each
        // byte.
        char* inp = &in;
        char* outp = reinterpret_cast<char*>(out);
        size_t inLeft = 1, outLeft = sizeof out;
        ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<size_t>(-1));
        // The high byte comes first: 0x82 gives 00 E9, which joins to 0x00E9.
        EXPECT_EQ(kCp437UpperTable[b - 0x80], (out[0] << 8) | out[1]) << b;
    }
    iconv_close(cd);
}

TEST(PdfEncodings, EightBitEncodings) {
    // PDF and CP1252 differ in where they put the same character: the euro is 0xA0 in PDF, which
    // leaves U+00A0 without a byte there, and the fi ligature has a place in PDF alone. An
    // unencodable character becomes a zero byte and the rest goes on. With an empty name the low
    // byte is taken, so U+0142 gives 0x42.
    const struct {
        const char16_t* text;
        const char16_t* name;
        std::string bytes;
    } cases[] = {
        {u"\u20AC", u"CP1252", Bytes({0x80})},
        {u"\u20AC", u"PDF", Bytes({0xA0})},
        {u"\u00A0", u"CP1252", Bytes({0xA0})},
        {u"\u00A0", u"PDF", Bytes({0x00})},
        {u"\uFB01", u"PDF", Bytes({0x93})},
        {u"\uFB01", u"CP1252", Bytes({0x00})},
        {u"a\u0100b", u"CP1252", Bytes({0x61, 0x00, 0x62})},
        {u"\u00E9\u0152", u"pdf", Bytes({0xE9, 0x96})},
        {u"A\u0142", u"", Bytes({0x41, 0x42})},  // empty name: low bytes
    };
    for (const auto& c : cases) EXPECT_EQ(EncodeText(c.text, c.name), c.bytes) << uwstring(c.text).ToUTF8();

    // The explicit length makes U+0000 part of the text and not its end.
    const uwstring withNul(u"a\u0000b", 3);
    EXPECT_EQ(EncodeText(withNul, u"cp1252"), "ab");  // U+0000 is left out

    int32_t bad = 0, count = 0;
    // The checked form stops where the plain form writes a zero byte: U+0100 at index 1 gives "a",
    // bad 1 and count 1.
    EXPECT_EQ(Checked(u"a\u0100b", u"CP1252", bad, count), "a");
    EXPECT_EQ(bad, 1);
    EXPECT_EQ(count, 1);
    // U+0000 also stops the checked form, at index 2, although the plain form skips it and
    // continues.
    EXPECT_EQ(EncodeTextChecked(uwstring(u"ab\u0000c", 4), bad, count, u"PDF"), "ab");
    EXPECT_EQ(bad, 2);
    EXPECT_EQ(Checked(u"\u20ACx", u"Cp1252", bad, count), Bytes({0x80, 'x'}));
    EXPECT_EQ(bad, -1);
    EXPECT_EQ(count, 2);
    // Taking low bytes cannot fail, so bad is -1 and U+0100 gives 0x00. For this name count is set
    // to 0, not to the number of units converted.
    EXPECT_EQ(Checked(u"\u0100", u"", bad, count), Bytes({0}));
    EXPECT_EQ(bad, -1);
    EXPECT_EQ(count, 0);

    EXPECT_EQ(UnicodeToWinAnsiTable(0x20AC), 0x80);
    EXPECT_EQ(UnicodeToWinAnsiTable(0x0100), 0);
}

TEST(PdfEncodings, TwoByteEncodings) {
    EXPECT_EQ(EncodeText(u"A", u"UnicodeBig"), Bytes({0xFE, 0xFF, 0x00, 0x41}));
    EXPECT_EQ(EncodeText(u"A\u4E2D", u"Identity-H"), Bytes({0x00, 0x41, 0x4E, 0x2D}));
    for (const char16_t* name : {u"identity-v", u"UCS-2BE", u"utf-16be"})
        EXPECT_EQ(EncodeText(u"A", name), Bytes({0x00, 0x41}));
    int32_t bad = 0, count = 0;
    EXPECT_EQ(Checked(u"AB", u"UnicodeBig", bad, count), Bytes({0xFE, 0xFF, 0, 0x41, 0, 0x42}));
    // count is in UTF-16 units: six bytes are written, two of them the byte order mark, for two
    // units.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(bad, -1);

    // Decoding UnicodeBig needs the mark FE FF first; other or too few bytes throw. Empty input is
    // the exception and gives empty text, as the next test shows.
    EXPECT_THROW(DecodeText(Bytes({0x00, 0x41}), u"UnicodeBig"), encoding_error);
    EXPECT_THROW(DecodeText(Bytes({0xFE}), u"UnicodeBig"), encoding_error);
    EXPECT_EQ(DecodeText(Bytes({0xFE, 0xFF, 0x00, 0x41}), u"UnicodeBig"), uwstring(u"A"));
    // A last byte without its partner is ignored, here 0x42 and below 0x00.
    EXPECT_EQ(DecodeText(Bytes({0xFE, 0xFF, 0x00, 0x41, 0x42}), u"UnicodeBig"), uwstring(u"A"));
    EXPECT_EQ(DecodeText(Bytes({0x4E, 0x2D, 0x00}), u"Identity-V"), uwstring(u"\u4E2D"));
}

TEST(PdfEncodings, Decoding) {
    EXPECT_EQ(DecodeText("", u"UnicodeBig"), uwstring());
    EXPECT_EQ(DecodeText(Bytes({0xE9}), u""), uwstring(u"\u00E9"));
    EXPECT_EQ(DecodeText(Bytes({0x80, 0x81, 0x41}), u"Cp1252"), uwstring(u"\u20AC\uFFFDA"));
    EXPECT_EQ(DecodeText(Bytes({0x80, 0x9F, 0xA0}), u"PDF"), uwstring(u"\u2022\uFFFD\u20AC"));
    EXPECT_EQ(DecodeText(Bytes({0xA5}), u"macintosh"), uwstring(u"\u2022"));
    // An unknown charset gives empty text and does not throw; the symbol encodings below, which
    // can encode, also decode to nothing.
    EXPECT_EQ(DecodeText("abc", u"no-such-charset"), uwstring());
    for (const char16_t* name : {u"Wingdings", u"Symbol", u"ZapfDingbats", u"SymbolTT"})
        EXPECT_EQ(DecodeText("abc", name), uwstring()) << uwstring(name).ToUTF8();
}

TEST(PdfEncodings, SymbolConversions) {
    // SymbolTT accepts both U+F041 and U+0041 for byte 0x41, but not U+0391. Symbol and
    // ZapfDingbats give 0xFF for U+0000, which the 8-bit encodings leave out.
    const struct {
        const char16_t* name;
        char16_t unit;
        int byte;  // -1: cannot be encoded
    } cases[] = {
        {u"Wingdings", 0x2702, 0x22}, {u"Wingdings", 0x2703, -1}, {u"Wingdings", 0x0020, 0x20},
        {u"Wingdings", 0x27B3, 0xDC}, {u"Wingdings", 0x27BF, -1},  {u"wingdings", 0x2794, 0xE8},
        {u"SymbolTT", 0xF041, 0x41},  {u"symboltt", 0x0041, 0x41}, {u"SymbolTT", 0x0391, -1},
        {u"Symbol", 0x03B1, 0x61},    {u"Symbol", 0x2022, 0xD7},   {u"Symbol", 0x0000, 0xFF},
        {u"Symbol", 0x0041, -1},      {u"ZapfDingbats", 0x2701, 0x21}, {u"ZapfDingbats", 0x2192, 0xD5},
        {u"ZapfDingbats", 0x0000, 0xFF}, {u"Cp437", 0x0041, 0x41}, {u"Cp437", 0x000A, -1},
        {u"Cp437", 0x00E9, 0x82},
    };
    for (const auto& c : cases) {
        // Blanks on both sides show whether a dropped character disturbs its neighbours and
        // whether conversion goes on after it.
        const uwstring text = uwstring(u"\u0020") + uwstring(c.unit) + uwstring(u"\u0020");
        const std::string plain = EncodeText(text, c.name);
        int32_t bad = 0, count = 0;
        const std::string checked = EncodeTextChecked(text, bad, count, c.name);
        const std::string label = uwstring(c.name).ToUTF8() + " " + std::to_string(c.unit);
        // Blanks encode in all of them; the middle character is encoded or dropped.
        const std::string blank = EncodeText(u" ", c.name);
        if (c.byte >= 0) {
            EXPECT_EQ(plain, blank + std::string(1, static_cast<char>(c.byte)) + blank) << label;
            EXPECT_EQ(bad, -1) << label;
            EXPECT_EQ(count, 3) << label;
        } else {
            // The plain form passes over the character and still writes the second blank; the
            // checked form ends at index 1 with one blank done.
            EXPECT_EQ(plain, blank + blank) << label;
            EXPECT_EQ(checked, blank) << label;
            EXPECT_EQ(bad, 1) << label;
            EXPECT_EQ(count, 1) << label;
        }
    }
}

TEST(PdfEncodings, OtherNamesGoThroughIcu) {
    EXPECT_EQ(EncodeText(u"\u00E9", u"UTF-8"), "\xC3\xA9");
    EXPECT_EQ(EncodeText(u"\u2022", u"macintosh"), Bytes({0xA5}));
    EXPECT_EQ(EncodeText(u"abc", u"no-such-charset"), "");

    // The checked conversion stops where the charset ends, so measuring code learns it.
    int32_t bad = 0, count = 0;
    EXPECT_EQ(Checked(u"a\u2022\u4E2Db", u"macintosh", bad, count), Bytes({'a', 0xA5}));
    EXPECT_EQ(bad, 2);
    EXPECT_EQ(count, 2);
    // The emoji is a surrogate pair, so the text is four units but six bytes; count follows the
    // units.
    EXPECT_EQ(Checked(u"x\U0001F600y", u"UTF-8", bad, count), "x\xF0\x9F\x98\x80y");
    EXPECT_EQ(bad, -1);
    EXPECT_EQ(count, 4);
    // An unknown charset reports the first unit as the one that failed, so a caller does not take
    // the empty result for success.
    EXPECT_EQ(Checked(u"ab", u"no-such-charset", bad, count), "");
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(count, 0);
}

TEST(PdfEncodings, FontNamesAreEightBit) {
    EXPECT_EQ(EncodeForFont(u"\u20AC", "Cp1252"), Bytes({0x80}));
    EXPECT_EQ(EncodeForFont(u"\u2702", "WINGDINGS"), Bytes({0x22}));
    int32_t bad = 0, count = 0;
    EXPECT_EQ(EncodeForFontChecked(u"\u03B1\u4E2D", bad, count, "Symbol"), Bytes({0x61}));
    EXPECT_EQ(bad, 1);
    EXPECT_EQ(DecodeFromFont(Bytes({0x80}), "cp1252"), uwstring(u"\u20AC"));
}

// A font's encoding name is read the same way however it is spelled: the 8-bit tables found
// by their ASCII names agree with the lookup by folded Unicode name.
TEST(PdfEncodings, FontEncodingNamesFoundAsByUnicodeName) {
    const uwstring text(u"a(\u20AC)\u0000\u00FF\u2022\u4E2D\u0141\u20AC");
    // Besides spellings that should match, the list has near misses such as a trailing blank, a
    // missing digit and an extra letter, which a prefix comparison would wrongly accept.
    for (const char* name : {"CP1252", "cp1252", "Cp1252", "PDF", "pdf", "Pdf", "CP1252 ", "CP125", "PDFX", "Symbol",
                             "Cp437", "UTF-16BE", "ISO-8859-2", ""}) {
        uwstring unicodeName;
        unicodeName.FromWindows1252(name);
        EXPECT_EQ(EncodeForFont(text, name), EncodeText(text, unicodeName)) << name;
    }
    // The loop proves agreement alone and would pass if both lookups failed alike, so two results
    // are fixed here.
    EXPECT_EQ(EncodeForFont(u"\u20AC", "cp1252"), Bytes({0x80}));
    EXPECT_EQ(EncodeForFont(u"\u20AC", "pdf"), Bytes({0xA0}));
}

TEST(PdfEncodings, Base64) {
    const struct {
        std::string bytes;
        std::string text;
    } round[] = {{"ABC", "QUJD"}, {"AB", "QUI="}, {"A", "QQ=="}, {"", ""}, {Bytes({0xFB, 0xFF, 0x00}), "+/8A"}};
    for (const auto& c : round) {
        EXPECT_EQ(Base64Encode(c.bytes), c.text);
        EXPECT_EQ(Base64Decode(uwstring::fromUTF8(c.text)), c.bytes);
    }
    // Decoding ends at the padding, and characters outside the alphabet are skipped. Characters
    // left over in an unfinished group discard everything, so "QUJDQQ" gives nothing although
    // "QUJD" alone is "ABC".
    const struct {
        const char16_t* text;
        std::string bytes;
    } decode[] = {
        {u"QUI", ""},       // no padding: incomplete group
        {u"QU JD", "ABC"},  // the blank is skipped
        {u"QUJDQQ", ""},
        {u"QUJDQ===", ""},  // one pending character empties the whole result
        {u"QUJD\u0100", "ABC"},
        {u"QUI=garbage", "AB"},
    };
    for (const auto& c : decode) EXPECT_EQ(Base64Decode(c.text), c.bytes) << uwstring(c.text).ToUTF8();
}

TEST(PdfEncodings, Base64AgreesWithPython) {
    std::string bytes;
    // 7919 is odd, so the first 256 steps already produce all 256 byte values.
    for (int i = 0; i < 1000; ++i) bytes += static_cast<char>((i * 7919) & 0xFF);
    // Lengths 1000, 999 and 998 end in each of the three group shapes.
    for (size_t cut : {0, 1, 2}) {
        // 1000 leaves one byte over and ends in "==", 999 divides evenly, and 998 leaves two bytes
        // and ends in "=".
        const std::string in = bytes.substr(0, bytes.size() - cut);
        const std::string text = Base64Encode(in);
        bool ok = false;
        EXPECT_EQ(qvt::testing::RunPython("import sys, base64\n"
                                          "sys.stdout.write(base64.b64encode(open(sys.argv[1], 'rb').read()).decode())\n",
                                          in, ok),
                  text);
        EXPECT_TRUE(ok);
        EXPECT_EQ(Base64Decode(uwstring::fromUTF8(text)), in);
    }
}

TEST(PdfEncodings, NamesIgnoreTheLibraryLocale) {
    // Runs before the locale changes; the scope object below then keeps the Turkish locale until
    // the test ends. The names tried all contain an "i".
    InitPDFEncodings();
    // Upper-casing "i" in a Turkish locale gives a dotted capital; names must still match.
    TLibraryLocaleScope turkish("tr_TR");
    EXPECT_EQ(EncodeText(u"\u2701", u"ZapfDingbats"), Bytes({0x21}));
    EXPECT_EQ(EncodeText(u"\u2702", u"wingdings"), Bytes({0x22}));
    EXPECT_EQ(EncodeText(u"\u0142", u"UnicodeBig"), Bytes({0xFE, 0xFF, 0x01, 0x42}));
    EXPECT_EQ(EncodeText(u"A", u"identity-h"), Bytes({0x00, 0x41}));
}
