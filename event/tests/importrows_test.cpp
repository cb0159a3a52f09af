/*
 * Feeds raw bytes to ReadImportRows and checks the decoded UTF-8 fields, the detected encoding,
 * the line a row starts on and the error given on refusal. Three tables drive the parameterized
 * tests: accepted input, refused input, and the encoding note shown to the user. Single tests
 * cover line numbers, the field limit and the clipboard wording. The last test has python3 write
 * one table in five encodings to a temporary directory and reads each file back, so python3 must
 * be on the path.
 */
#include "event/importrows.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <string>
#include <vector>

using namespace qv;
using Rows = std::vector<std::vector<std::string>>;

namespace {

struct ReadCase {
    // Becomes the suffix of the test's name, so it must be unique within its table and hold only
    // letters, digits and underscores.
    const char* name;
    std::string bytes;
    std::string separator;
    TImportEncoding encoding;
    Rows rows;
};

// Builds UTF-16 bytes with a leading byte order mark from code units, not characters, so a lone
// surrogate passes through unchanged and can be used to test refusal.
std::string Utf16(const std::u16string& s, bool le)
{
    std::string out = le ? std::string("\xFF\xFE") : std::string("\xFE\xFF");
    for (char16_t c : s) {
        // Splits the unit into low and high byte: 0x20AC gives a = 0xAC and b = 0x20, written AC
        // 20 for little endian and 20 AC for big endian.
        const char a = static_cast<char>(c & 0xFF), b = static_cast<char>(c >> 8);
        out += le ? a : b;
        out += le ? b : a;
    }
    return out;
}

// Drops the line numbers so that a whole result can be compared with a literal table in one
// EXPECT_EQ.
Rows Fields(const TImportRows& r)
{
    Rows out;
    for (const auto& row : r.Rows)
        out.push_back(row.Fields);
    return out;
}

class ImportRowsRead : public testing::TestWithParam<ReadCase> {};

TEST_P(ImportRowsRead, DecodesAndSplits)
{
    const ReadCase& c = GetParam();
    TImportRowsOptions options;
    options.Separator = c.separator;
    TImportRows rows;
    TImportRowsError error;
    // A refused read ends the test here, with the reader's own message as the explanation.
    ASSERT_TRUE(ReadImportRows(c.bytes, options, rows, error)) << error.Message();
    EXPECT_EQ(rows.Encoding, c.encoding);
    EXPECT_EQ(Fields(rows), c.rows);
}

// Expected fields are UTF-8 whatever the input encoding was. In the Windows-1252 case byte 0x80
// becomes the euro sign and 0x81, which has no character there, becomes U+0081. Literals such as
// "\xB6" "e" are split because a hex escape would otherwise swallow the following e as another
// digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportRowsRead,
    testing::Values(
        ReadCase{"plain", "Doe,John\nRoe,Jane\n", ",", TImportEncoding::UTF8, {{"Doe", "John"}, {"Roe", "Jane"}}},
        ReadCase{"crlf_cr_no_final_break", "a;b\r\nc;d\re;f", ";", TImportEncoding::UTF8,
                 {{"a", "b"}, {"c", "d"}, {"e", "f"}}},
        ReadCase{"empty_lines_left_out", "\n\na\n\r\n\nb", ",", TImportEncoding::UTF8, {{"a"}, {"b"}}},
        ReadCase{"empty_fields_kept", ",x,\n", ",", TImportEncoding::UTF8, {{"", "x", ""}}},
        ReadCase{"tab_separator", "M\xC3\xBCller\tJ\xC3\xBCrgen\n", "\t", TImportEncoding::UTF8,
                 {{"M\xC3\xBCller", "J\xC3\xBCrgen"}}},
        ReadCase{"multi_char_separator", "a::b::c", "::", TImportEncoding::UTF8, {{"a", "b", "c"}}},
        ReadCase{"quoted_separator_and_doubled_quote", "\"Doe, Jr.\",\"say \"\"hi\"\"\"\n", ",",
                 TImportEncoding::UTF8, {{"Doe, Jr.", "say \"hi\""}}},
        ReadCase{"quoted_line_breaks", "\"line1\r\nline2\",x\n\"a\nb\"\n", ",", TImportEncoding::UTF8,
                 {{"line1\r\nline2", "x"}, {"a\nb"}}},
        ReadCase{"quote_inside_unquoted_field_is_text", "O\"Neil,5\"\n", ",", TImportEncoding::UTF8,
                 {{"O\"Neil", "5\""}}},
        ReadCase{"utf8_bom_dropped", "\xEF\xBB\xBFName,\xE2\x82\xAC\n", ",", TImportEncoding::UTF8BOM,
                 {{"Name", "\xE2\x82\xAC"}}},
        ReadCase{"windows1252_when_not_utf8", "M\xFCller,\x80\x93\x81\n", ",", TImportEncoding::Windows1252,
                 {{"M\xC3\xBCller", "\xE2\x82\xAC\xE2\x80\x9C\xC2\x81"}}},
        ReadCase{"utf16le_with_surrogate_pair", Utf16(u"D\u00F6e,\U0001F600\r\nx,y", true), ",",
                 TImportEncoding::UTF16LE, {{"D\xC3\xB6" "e", "\xF0\x9F\x98\x80"}, {"x", "y"}}},
        ReadCase{"utf16be", Utf16(u"\"a,b\";c\n", false), ";", TImportEncoding::UTF16BE, {{"a,b", "c"}}},
        ReadCase{"no_separator_one_field_per_line", "a,b\nc", "", TImportEncoding::UTF8, {{"a,b"}, {"c"}}}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

struct FaultCase {
    const char* name;
    std::string bytes;
    TImportRowsFault fault;
    // Line on which the faulty row starts, counted from 1 with empty lines included.
    int row;
};

class ImportRowsFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(ImportRowsFaults, RefusedWithPlaceAndReason)
{
    const FaultCase& c = GetParam();
    TImportRowsOptions options;
    options.File = "guests.csv";
    // Small enough that the 100-byte rows in the table exceed it while the other cases stay below.
    options.MaxRowBytes = 64;
    TImportRows rows;
    TImportRowsError error;
    EXPECT_FALSE(ReadImportRows(c.bytes, options, rows, error));
    EXPECT_EQ(error.Fault, c.fault);
    EXPECT_EQ(error.Row, c.row);
    // A refusal leaves no partial result, even when good rows came before the fault.
    EXPECT_TRUE(rows.Rows.empty());
    // rfind with position 0 can match only at the start, so this is a prefix test: the message
    // must open with the file and row, and the wording after that is left free.
    EXPECT_EQ(error.Message().rfind("guests.csv, row " + std::to_string(c.row) + ": ", 0), 0u)
        << error.Message();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportRowsFaults,
    testing::Values(
        FaultCase{"nul_in_utf8", std::string("a,b\nc,\0d\n", 9), TImportRowsFault::NulCharacter, 2},
        FaultCase{"nul_in_windows1252", std::string("\xFC\n\n\0", 4), TImportRowsFault::NulCharacter, 3},
        FaultCase{"nul_in_utf16", Utf16(std::u16string(u"a\nb\0", 4), true), TImportRowsFault::NulCharacter, 2},
        FaultCase{"invalid_utf8_after_bom", "\xEF\xBB\xBF" "a\nb\nM\xFCller\n", TImportRowsFault::InvalidBytes, 3},
        FaultCase{"overlong_utf8_after_bom", "\xEF\xBB\xBF\xC0\xAF", TImportRowsFault::InvalidBytes, 1},
        FaultCase{"lone_low_surrogate", Utf16(u"a\n\xDC00", true), TImportRowsFault::InvalidBytes, 2},
        FaultCase{"high_surrogate_at_end", Utf16(u"\xD83D", false), TImportRowsFault::InvalidBytes, 1},
        FaultCase{"odd_utf16_length", Utf16(u"ab", true) + "x", TImportRowsFault::InvalidBytes, 1},
        FaultCase{"open_final_quote", "a,b\nc,\"d\ne\n", TImportRowsFault::UnclosedQuote, 2},
        FaultCase{"oversized_row", "ok\n" + std::string(100, 'x') + "\n", TImportRowsFault::RowTooLong, 2},
        FaultCase{"oversized_quoted_row", "\"" + std::string(100, '\n') + "\"", TImportRowsFault::RowTooLong, 1}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(ImportRows, RowsKeepTheLineTheyStartOn)
{
    TImportRows rows;
    TImportRowsError error;
    ASSERT_TRUE(ReadImportRows("h1,h2\n\n\"a\nb\",c\nd\n", {}, rows, error));
    ASSERT_EQ(rows.Rows.size(), 3u);
    EXPECT_EQ(rows.Rows[0].Line, 1);
    EXPECT_EQ(rows.Rows[1].Line, 3);
    EXPECT_EQ(rows.Rows[2].Line, 5);
}

struct EncodingNoteCase {
    const char* name;
    std::string bytes;
    TImportEncoding encoding;
    int faultLine;            // 0: not mostly UTF-8
    const char* description;  // what the preview shows
};

class ImportRowsEncodingNote : public testing::TestWithParam<EncodingNoteCase> {};

// One stray byte in a UTF-8 file turns the whole file into Windows-1252 text; the
// user must learn which encoding was taken and where the file stopped being UTF-8.
TEST_P(ImportRowsEncodingNote, ThePreviewTellsTheEncodingAndTheFaultyLine)
{
    const EncodingNoteCase& c = GetParam();
    TImportRows rows;
    TImportRowsError error;
    ASSERT_TRUE(ReadImportRows(c.bytes, {}, rows, error)) << error.Message();
    EXPECT_EQ(rows.Encoding, c.encoding);
    EXPECT_EQ(rows.Utf8FaultLine, c.faultLine);
    EXPECT_EQ(DescribeImportEncoding(rows), c.description);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportRowsEncodingNote,
    testing::Values(
        EncodingNoteCase{"utf8", "M\xC3\xBCller\n", TImportEncoding::UTF8, 0, "Encoding: UTF-8"},
        EncodingNoteCase{"windows1252", "M\xFCller\nJ\xFCrgen\n", TImportEncoding::Windows1252, 0,
                         "Encoding: Windows-1252"},
        EncodingNoteCase{"utf8_but_one_byte", "Name\nM\xC3\xBCller\nK\xC3\xB6nig\nBad\xFF\nM\xC3\xBCller\n",
                         TImportEncoding::Windows1252, 4,
                         "Encoding: Windows-1252 (the text is UTF-8 except in line 4: check its accented letters)"},
        EncodingNoteCase{"utf16", Utf16(u"a\n", true), TImportEncoding::UTF16LE, 0, "Encoding: UTF-16 LE"}),
    [](const testing::TestParamInfo<EncodingNoteCase>& info) { return std::string(info.param.name); });

// A row of a million empty fields: only the columns asked for are kept.
TEST(ImportRows, FieldsBeyondTheMappedColumnsAreNotKept)
{
    TImportRowsOptions options;
    options.MaxFields = 2;
    // The first row splits into 1,000,002 fields. "Bob" has fewer fields than the limit and must
    // not be padded up to it.
    const std::string wide = "Ann,Oslo" + std::string(1000000, ',') + "\nBob\n";
    TImportRows rows;
    TImportRowsError error;
    ASSERT_TRUE(ReadImportRows(wide, options, rows, error)) << error.Message();
    EXPECT_EQ(Fields(rows), (Rows{{"Ann", "Oslo"}, {"Bob"}}));
    // Checks capacity, not just size: collecting all fields and cutting the vector down afterwards
    // would leave the large allocation in place.
    EXPECT_LE(rows.Rows[0].Fields.capacity(), 2u);
    options.MaxFields = 0;
    ASSERT_TRUE(ReadImportRows(wide, options, rows, error));
    // The same object is read into a second time, so a count of 2 also shows that the earlier rows
    // were replaced, not appended to.
    ASSERT_EQ(rows.Rows.size(), 2u) << "rows stay, with no field kept";
    EXPECT_TRUE(rows.Rows[0].Fields.empty());
}

TEST(ImportRows, ClipboardErrorNamesTheClipboard)
{
    TImportRows rows;
    TImportRowsError error;
    // With default options no file name is set, and the message then names the clipboard as the
    // source.
    ASSERT_FALSE(ReadImportRows("\"open", {}, rows, error));
    EXPECT_EQ(error.Message(), "clipboard, row 1: a quoted field is not closed");
}

} // namespace

namespace {

// Returns the bytes untranslated, so byte order marks and line breaks reach the reader as written.
// A file that cannot be opened gives an empty string.
std::string ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// python3's csv module writes the fixture in each encoding; the reader must give back
// exactly the values python wrote.
TEST(ImportRows, ReadsWhatPythonsCsvWrites)
{
    // The process id keeps test runs going on at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("qv_importrows_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The newline='' arguments stop python from changing line breaks, including the one inside a
    // quoted value. The utf-16-be codec writes no byte order mark, so the script adds it itself.
    // The expected values are joined with 0x1E between rows and 0x1F between fields, which occur
    // in none of the values, so that file needs no quoting.
    const std::string script =
        "import csv,sys,os\n"
        "d=sys.argv[1]\n"
        "rows=[['SURNAME','FIRSTNAME','NOTE'],['M\\u00fcller','J\\u00fcrgen','says \"hi\", twice'],"
        "['O\"Neil','','line1\\r\\nline2'],['\\u00c5sa','\\u20ac','semi;colon']]\n"
        "for enc in ['utf-8','utf-8-sig','utf-16','utf-16-be','cp1252']:\n"
        "  with open(os.path.join(d,enc+'.csv'),'w',newline='',encoding=enc) as f:\n"
        "    if enc=='utf-16-be': f.write('\\ufeff')\n"
        "    csv.writer(f).writerows(rows)\n"
        "with open(os.path.join(d,'expected.txt'),'w',newline='',encoding='utf-8') as f:\n"
        "  f.write('\\x1e'.join('\\x1f'.join(r) for r in rows))\n";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before python3 starts.
    std::ofstream(dir / "make.py") << script;
    ASSERT_EQ(std::system(("python3 " + (dir / "make.py").string() + " " + dir.string()).c_str()), 0);

    Rows expected;
    std::stringstream all(ReadAll(dir / "expected.txt"));
    for (std::string row; std::getline(all, row, '\x1e');) {
        std::stringstream fields(row);
        expected.emplace_back();
        for (std::string f; std::getline(fields, f, '\x1f');)
            expected.back().push_back(f);
        // getline gives no piece after a final separator: "a\x1f" yields only "a", so the empty
        // last field is added by hand.
        if (!row.empty() && row.back() == '\x1f')
            expected.back().push_back("");
    }

    // Python's utf-16 codec writes a byte order mark and uses the machine's own byte order, so
    // UTF16LE is the right expectation on a little-endian host.
    const std::pair<const char*, TImportEncoding> files[] = {
        {"utf-8", TImportEncoding::UTF8},       {"utf-8-sig", TImportEncoding::UTF8BOM},
        {"utf-16", TImportEncoding::UTF16LE},   {"utf-16-be", TImportEncoding::UTF16BE},
        {"cp1252", TImportEncoding::Windows1252}};
    for (const auto& [name, encoding] : files) {
        TImportRows rows;
        TImportRowsError error;
        // Default options must split on commas here, since that is what csv.writer puts between
        // fields.
        ASSERT_TRUE(ReadImportRows(ReadAll(dir / (std::string(name) + ".csv")), {}, rows, error)) << error.Message();
        EXPECT_EQ(rows.Encoding, encoding) << name;
        EXPECT_EQ(Fields(rows), expected) << name;
    }
    std::filesystem::remove_all(dir);
}

} // namespace
