/*
 * Checks the exact text PDF objects write, from single names and numbers up to dictionaries,
 * colours, numbered references and filtered streams. Most tests build an object, call ToString and
 * compare whole strings, so spacing, line breaks and entry order are part of what is checked.
 * Containers take over the objects put into them, and several tests depend on who deletes what.
 * Streams encode their data when they are first written; their output is compared with known bytes
 * or decoded again by Python.
 */
#include "output/pdfobjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "pycheck.h"

using namespace qvt;

namespace {

// Takes over the object and deletes it after writing, so it must come from new and must not be
// used again by the caller.
std::string Text(TPDFBase* object) {
    std::unique_ptr<TPDFBase> owned(object);
    return owned->ToString();
}

// The elements belong to the array from here on; deleting the outermost array frees nested ones
// too. A null element is passed on to Add and leaves no trace in the text.
TPDFArray* Array(std::initializer_list<TPDFBase*> elements) {
    auto* a = new TPDFArray;
    for (auto* e : elements) a->Add(e);
    return a;
}

}  // namespace

TEST(PdfObjects, ObjectsWriteTheirExactText) {
    using namespace std::string_literals;
    // TPDFFloat takes thousandths: 595276 is written 595.276. Halves round away from zero, so 2.5
    // becomes 0.003, NaN becomes zero, and huge values are held to the 32-bit integer range.
    // 0.49999999999999994 must give zero, though adding 0.5 and cutting off would reach 1. In
    // names, blanks, "#", delimiters, control bytes and bytes from 0x7F up become "#" and two hex
    // digits. The last TPDFRect argument chooses between thousandths and whole numbers.
    const struct {
        TPDFBase* object;
        std::string text;
    } cases[] = {
        {new TPDFName("Type"), "/Type"},
        {new TPDFName("A b#c"), "/A#20b#23c"},
        {new TPDFName("x~y\x80\xff"), "/x~y#80#FF"},
        {new TPDFName("()<>[]{}/%"), "/#28#29#3C#3E#5B#5D#7B#7D#2F#25"},
        {new TPDFName("\t\x7f"), "/#09#7F"},
        {new TPDFName(""), "/"},
        {new TPDFString("a(b)c\\d\ne"), "(a\\(b\\)c\\\\d\\ne)"},
        {new TPDFString("\r\t\b\f"), "(\\r\\t\\b\\f)"},
        {new TPDFString("z\0\xe9"s), "(z\0\xe9)"s},
        {new TPDFLiteral("[1 (2)]"), "[1 \\(2\\)]"},
        {new TPDFNumber(0), "0"},
        {new TPDFNumber(-42), "-42"},
        {new TPDFFloat(0), "0.000"},
        {new TPDFFloat(-5), "-0.005"},
        {new TPDFFloat(595276), "595.276"},
        {new TPDFFloat(500), "0.500"},
        {new TPDFFloat(-1500), "-1.500"},
        {new TPDFFloat(2.5), "0.003"},
        {new TPDFFloat(-2.5), "-0.003"},
        {new TPDFFloat(1234.4999), "1.234"},
        {new TPDFFloat(std::nan("")), "0.000"},
        {new TPDFFloat(1e300), "2147483.647"},
        {new TPDFFloat(-1e300), "-2147483.648"},
        {new TPDFFloat(0.49999999999999994), "0.000"},
        {new TPDFBool(true), "true"},
        {new TPDFBool(false), "false"},
        {new TPDFArray, "[ ]"},
        {Array({new TPDFName("ASCII85Decode"), nullptr, new TPDFName("FlateDecode")}), "[ /ASCII85Decode /FlateDecode ]"},
        {Array({new TPDFNumber(1), Array({new TPDFFloat(1)})}), "[ 1 [ 0.001 ] ]"},
        {new TPDFRect(0, 0, 595276, 841890, true), "[ 0.000 0.000 595.276 841.890 ]"},
        {new TPDFRect(-1, 2, 3, 4, false), "[ -1 2 3 4 ]"},
        {new TPDFDictionary, "<<\n>>"},
        {new TPDFDictionary("Page"), "<< /Type /Page\n>>"},
    };
    // Each object is written and deleted in its own turn, so the table can be walked just once.
    for (const auto& c : cases) EXPECT_EQ(Text(c.object), c.text);
}

// A key's number is built as 31 times the number so far plus the next byte, and its remainder by
// 60 is the bucket: "AB" is 65 * 31 + 66 = 2081, which leaves 41.
TEST(PdfObjects, DictionaryWritesEntriesInTableOrder) {
    // "AB" (2081) and "e" (101) share bucket 41, newest first; "A" (65) is in bucket 5.
    auto* inner = new TPDFDictionary;
    // The order of the calls matters for the shared bucket: "AB" goes in after "e" and is
    // therefore written before it, while "A" comes first because of its lower bucket.
    inner->Put("e", new TPDFNumber(2));
    inner->Put("A", new TPDFNumber(1));
    inner->Put("AB", new TPDFNumber(3));
    // This one lives on the stack and frees the inner dictionary and the array with itself. Nested
    // dictionaries are written without extra indentation.
    TPDFDictionary outer("Page");  // "Type" is 2622298, bucket 58
    outer.Put("Res", inner);       // "Res" is 82048, bucket 28
    outer.Put("K", Array({new TPDFString("x")}));  // 75, bucket 15
    EXPECT_EQ(outer.ToString(),
              "<< /K [ (x) ]\n"
              "   /Res << /A 1\n"
              "   /AB 3\n"
              "   /e 2\n"
              ">>\n"
              "   /Type /Page\n"
              ">>");
}

TEST(PdfObjects, DictionaryOrderAfterGrowth) {
    TPDFDictionary dict;
    // Each value is the character code of its key, so the written text shows directly which byte
    // decided the position.
    for (char c = 'a'; c < 'a' + 20; ++c) dict.Put(std::string(1, c), new TPDFNumber(c));
    for (char c = '0'; c <= '9'; ++c) dict.Put(std::string(1, c), new TPDFNumber(c));
    for (char c = 'A'; c < 'A' + 11; ++c) dict.Put(std::string(1, c), new TPDFNumber(c));
    // 20 + 10 + 11 = 41 entries still fit in 60 buckets. The order checked below depends on this
    // number, hence the assert.
    ASSERT_EQ(dict.entries.BucketCount(), 60u);
    // 41 entries: bytes 97..116 sit in buckets 37..56, 60..75 in 0..15.
    EXPECT_EQ(dict.ToString().substr(0, 22), "<< /A 65\n   /B 66\n   /");
    // The 42nd entry makes the table grow to 2 * 60 + 1 = 121 buckets, and the entries already
    // stored are placed anew.
    dict.Put("z", new TPDFNumber(122));
    ASSERT_EQ(dict.entries.BucketCount(), 121u);
    // 121 buckets: every byte below 121 is its own bucket, so the order is by byte; 'z' wraps to 1.
    const std::string text = dict.ToString();
    EXPECT_EQ(text.substr(0, 20), "<< /z 122\n   /0 48\n ");
    EXPECT_EQ(text.substr(text.size() - 12), "   /t 116\n>>");
}

TEST(PdfObjects, SetEntryReplacesAndTakesOwnership) {
    TPDFDictionary dict;
    dict.Put("Length", new TPDFNumber(1));
    // On success SetEntry takes over both objects, so key must not be touched after the call;
    // value stays usable through the dictionary that now owns it.
    auto* key = new TPDFName("Length");
    auto* value = new TPDFNumber(2);
    EXPECT_TRUE(dict.SetEntry(key, value));  // key object deleted, stored key kept
    EXPECT_EQ(dict.entries.Count(), 1);
    EXPECT_EQ(dict.ToString(), "<< /Length 2\n>>");
    // Setting the very same value again keeps it alive.
    EXPECT_TRUE(dict.SetEntry(new TPDFName("Length"), value));
    // Old and new value are the same pointer here. Deleting the old one without comparing them
    // would leave the dictionary writing a freed object.
    EXPECT_EQ(dict.ToString(), "<< /Length 2\n>>");

    // A refused call leaves the key with its caller. This key is on the stack, so deleting it
    // inside SetEntry would be an error that breaks the test.
    TPDFName stray("x");
    EXPECT_FALSE(dict.SetEntry(&stray, nullptr));
    EXPECT_FALSE(dict.SetEntry(nullptr, nullptr));
    EXPECT_EQ(dict.entries.Count(), 1);
    dict.RemoveEntry("Length");
    EXPECT_EQ(dict.ToString(), "<<\n>>");
}

TEST(PdfObjects, ColourOperatorsAndArrays) {
    // The second argument picks the operator: 0 the lowercase fill form, 1 the uppercase stroke
    // form, and 7 no operator. Components run from 0 to 255 and are cut to three decimals, so 128
    // / 255 = 0.50196 gives 0.501. In the string form "R" is followed by three bytes and "G" by
    // one, which is repeated for red, green and blue; too few bytes give black.
    struct {
        TPDFColor color;
        std::string text;
    } cases[] = {
        {TPDFColor(TPDFColor::Gray, 0, 255), "1.000 g"},
        {TPDFColor(TPDFColor::Gray, 1, 0), "0.000 G"},
        {TPDFColor(TPDFColor::RGB, 0, 128, 1, 0), "0.501 0.003 0.000 rg"},
        {TPDFColor(TPDFColor::RGB, 1, 255, 0, 0), "1.000 0.000 0.000 RG"},
        {TPDFColor(TPDFColor::CMYK, 0, 0, 0, 0, 255), "0.000 0.000 0.000 1.000 k"},
        {TPDFColor(TPDFColor::CMYK, 1, 255, 0, 0, 0), "1.000 0.000 0.000 0.000 K"},
        {TPDFColor(TPDFColor::RGB, 7, 255, 255, 255), "1.000 1.000 1.000"},
        {TPDFColor(5, 0, 1), ""},
        {TPDFColor(std::string("R\x80\x00\xff", 4)), "0.501 0.000 1.000 rg"},
        {TPDFColor(std::string("G\x80")), "0.501 0.501 0.501 rg"},
        {TPDFColor(std::string("R\x80")), "0.000 0.000 0.000 rg"},
    };
    for (auto& c : cases) EXPECT_EQ(c.color.ToString(), c.text);

    // ToArray rounds where ToString cuts off: the same 128 is 0.502 here. An unknown kind gives an
    // empty array.
    EXPECT_EQ(Text(TPDFColor(TPDFColor::RGB, 0, 128, 0, 255).ToArray()), "[ 0.502 0.000 1.000 ]");
    EXPECT_EQ(Text(TPDFColor(TPDFColor::Gray, 0, 51).ToArray()), "[ 0.200 ]");
    EXPECT_EQ(Text(TPDFColor(9, 0, 51).ToArray()), "[ ]");

    const TPDFColor rgb(TPDFColor::RGB, 0, 1, 2, 3);
    EXPECT_TRUE(rgb.Equals(TPDFColor::RGB, 1, 2, 3));
    EXPECT_FALSE(rgb.Equals(TPDFColor::RGB, 1, 2, 4));
    EXPECT_FALSE(rgb.Equals(TPDFColor::Gray, 1, 2, 3));
    // For gray the first component alone is compared, so the two sevens do not matter.
    EXPECT_TRUE(TPDFColor(TPDFColor::Gray, 0, 9).Equals(TPDFColor::Gray, 9, 7, 7));
    // Three components cannot match a CMYK colour, even when its first three are the same.
    EXPECT_FALSE(TPDFColor(TPDFColor::CMYK, 0, 1, 2, 3, 4).Equals(TPDFColor::CMYK, 1, 2, 3));
}

TEST(PdfObjects, ReferencesAreNumberedInCreationOrder) {
    TPDFObjectList doc;
    auto* first = new TPDFRef(&doc, new TPDFNumber(7), true);
    auto* second = new TPDFRef(&doc, new TPDFDictionary("Catalog"), true);
    TPDFArray holder;
    holder.Add(first);
    holder.Add(second);
    // A copy refers to the same object under the same number and does not use up a new one.
    holder.Add(new TPDFRef(*second));
    EXPECT_EQ(first->number, 1);
    EXPECT_EQ(second->number, 2);
    EXPECT_EQ(holder.ToString(), "[ 1 0 R 2 0 R 2 0 R ]");

    std::string out = "%PDF-1.4\n";
    // WriteTo notes the length of the output before it appends. The header is 9 bytes and the
    // first object 17, so the second starts at 26.
    first->WriteTo(&out);
    second->WriteTo(&out);
    // With no output there is nothing to write, and the offset noted by the call before must stay
    // as it was.
    second->WriteTo(nullptr);
    EXPECT_EQ(first->offset, 9);
    EXPECT_EQ(second->offset, 9 + 17);
    EXPECT_EQ(out, "%PDF-1.4\n1 0 obj\n7\nendobj\n2 0 obj\n<< /Type /Catalog\n>>\nendobj\n");

    // Without a list the number stays 0, and without a target the body is empty, the page count is
    // zero and entries are refused.
    TPDFRef loose(nullptr, nullptr, false);
    EXPECT_EQ(loose.number, 0);
    EXPECT_EQ(loose.WriteObject(), "0 0 obj\n\nendobj\n");
    EXPECT_EQ(loose.CountPages(), 0);
    EXPECT_FALSE(loose.SetEntry(nullptr, nullptr));
}

TEST(PdfObjects, ReferenceForwardsToItsTarget) {
    auto* stream = new TPDFStream(TPDFStream::None);
    TPDFRef ref(nullptr, stream, true);
    EXPECT_EQ(ref.Resolve(), stream);
    // Data and entries given to the reference must land in the stream itself, which is read
    // directly below.
    ref.AppendData("q Q");
    EXPECT_TRUE(ref.SetEntry(new TPDFName("Extra"), new TPDFBool(true)));
    EXPECT_EQ(stream->data, "q Q");
    EXPECT_NE(stream->ToString().find("/Extra true"), std::string::npos);
}

TEST(PdfObjects, StreamsWithoutFilters) {
    TPDFStream plain(TPDFStream::None);
    plain.AppendData("BT ET");
    // The length covers the data alone and not the line break written before "endstream".
    EXPECT_EQ(plain.ToString(), "<< /Length 5\n>>\nstream\nBT ET\nendstream");

    // DCT data is expected to be JPEG already: the filter is declared, but the bytes are written
    // unchanged.
    TPDFStream jpeg(TPDFStream::DCT);
    jpeg.AppendData("\xff\xd8");
    EXPECT_EQ(jpeg.ToString(), "<< /Length 2\n   /Filter [ /DCTDecode ]\n>>\nstream\n\xff\xd8\nendstream");

    // An unknown kind still writes a filter entry, with nothing in it.
    TPDFStream odd(9);
    EXPECT_NE(odd.ToString().find("/Filter [ ]"), std::string::npos);

    // No data still deflates: a reader finds a whole zlib stream, not none (checked below).
    TPDFStream empty(TPDFStream::Flate);
    // The first 51 characters are everything before the data. The length of 8 is the zlib form of
    // no data: two bytes of header, two for an empty block and four of checksum.
    EXPECT_EQ(empty.ToString().substr(0, 51), "<< /Length 8\n   /Filter [ /FlateDecode ]\n>>\nstream\n");
}

TEST(PdfObjects, StreamEncodesOnce) {
    TPDFStream stream(TPDFStream::ASCII85);
    stream.AppendData("abcd");
    // The first ToString replaces the data with its encoded form: four bytes become five digits
    // plus "~>", seven in all. Encoding again on the second call would change both length and
    // body.
    const std::string once = stream.ToString();
    EXPECT_EQ(once, "<< /Length 7\n   /Filter [ /ASCII85Decode ]\n>>\nstream\n@:E_W~>\nendstream");
    EXPECT_EQ(stream.ToString(), once);
    stream.AppendData("!");  // appended after encoding: written as it stands
    EXPECT_NE(stream.ToString().find("/Length 8"), std::string::npos);
}

TEST(PdfObjects, Ascii85Shapes) {
    // A final group of n bytes is filled up with zeros and written as n + 1 digits. "A" is
    // 0x41000000, whose first two base-85 digits are 20 and 75; added to "!" they give "5" and
    // "l".
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", "~>"},
        {std::string(4, '\0'), "z~>"},
        {std::string(5, '\0'), "z!!~>"},  // a final partial group is never "z"
        {"A", "5l~>"},
        {"AB", "5sb~>"},
        {"ABC", "5sdp~>"},
    };
    for (const auto& c : cases) {
        std::string data = c.in;
        EXPECT_TRUE(TPDFASCII85Filter().Encode(data));
        EXPECT_EQ(data, c.out);
    }
    // 64 bytes are 16 groups and thus 80 digits, after which the line breaks; with the break and
    // "~>" that makes 83.
    std::string sixtyFour(64, 'x');
    TPDFASCII85Filter().Encode(sixtyFour);
    EXPECT_EQ(sixtyFour.size(), 83u);
    EXPECT_EQ(sixtyFour.substr(80), "\n~>");
    // Zero groups count toward the line break too.
    std::string zeros(68, '\0');
    // 68 zero bytes are 17 groups, so the break falls after 16 even though each group is a single
    // "z" here.
    TPDFASCII85Filter().Encode(zeros);
    EXPECT_EQ(zeros, std::string(16, 'z') + "\nz~>");
}

TEST(PdfObjects, StreamsDecodeWithOutsideTools) {
    // The fixed seed makes each run use the same data. The zeros appended later start at a
    // multiple of four, so plain ASCII85 meets whole zero groups there.
    std::mt19937 rng(42);
    std::string payload;
    for (int i = 0; i < 5000; ++i) payload += static_cast<char>(i % 7 == 0 ? 0 : rng() & 0xFF);
    payload += std::string(64, '\0') + "BT /F1 12 Tf (Hello) Tj ET\n";

    // The stream body is taken out of the written text and decoded by Python's zlib and base64.
    const std::string decoder =
        "import sys, zlib, base64, re\n"
        "text = open(sys.argv[1], 'rb').read()\n"
        "m = re.match(rb'<<(.*?)>>\\nstream\\n(.*)\\nendstream$', text, re.S)\n"
        "head, body = m.group(1), m.group(2)\n"
        "length = int(re.search(rb'/Length (\\d+)', head).group(1))\n"
        "assert length == len(body), (length, len(body))\n"
        "filters = re.search(rb'/Filter \\[([^\\]]*)\\]', head).group(1).split()\n"
        "for f in filters:\n"
        "    if f == b'/ASCII85Decode': body = base64.a85decode(body, adobe=True)\n"
        "    elif f == b'/FlateDecode':\n"
        "        d = zlib.decompressobj(); body = d.decompress(body) + d.flush(); assert d.eof\n"
        "    else: raise SystemExit('unknown filter')\n"
        "sys.stdout.buffer.write(body)\n";

    for (const std::string& data : {payload, std::string()})
        for (int kind : {TPDFStream::ASCII85, TPDFStream::Flate, TPDFStream::FlateASCII85}) {
            // The script undoes the filters in the order listed, so for the combined kind
            // ASCII85Decode has to come first, the reverse of how the data was encoded. It also
            // checks the length and that the zlib stream is complete.
            TPDFStream stream(kind);
            stream.AppendData(data);
            bool ok = false;
            const std::string decoded = qvt::testing::RunPython(decoder, stream.ToString(), ok);
            // For the empty payload a failed script could also yield empty output, so success is
            // asserted before the comparison.
            ASSERT_TRUE(ok) << "kind " << kind << ", " << data.size() << " bytes";
            EXPECT_EQ(decoded, data) << "kind " << kind;
        }
}

TEST(PdfObjects, FlateUsesBestCompression) {
    std::string data(20000, 'a');
    // Breaking the run of "a" at each 13th byte, with five letters in turn, gives the compressor
    // matches to choose between, so the level can affect the result.
    for (size_t i = 0; i < data.size(); i += 13) data[i] = static_cast<char>('b' + i % 5);
    std::string encoded = data;
    ASSERT_TRUE(TPDFFlateFilter().Encode(encoded));
    bool ok = false;
    // Level 9 with zlib's default window and memory level: the very bytes Python's zlib
    // writes at level 9, and they inflate back to the input.
    const std::string check = qvt::testing::RunPython(
        "import sys, zlib\n"
        "b = open(sys.argv[1], 'rb').read()\n"
        "n = int(b[:8])\n"
        "data, enc = b[8:8 + n], b[8 + n:]\n"
        "print(zlib.compress(data, 9) == enc, zlib.decompress(enc) == data)\n",
        "00020000" + data + encoded, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(check, "True True\n");
}

namespace {
// Stands in for a deflate encoder that fails: it leaves the data untouched but goes by the filter
// name the stream has declared.
struct FailingFilter : TPDFFilter {
    bool Encode(std::string&) override { return false; }
    const char* FilterName() const override { return "FlateDecode"; }
};
}  // namespace

TEST(PdfObjects, FailedEncoderIsNotDeclared) {
    TPDFStream flate(TPDFStream::Flate);
    // The swap has to come before ToString, because that is when the encoder runs.
    flate.firstEncoder = std::make_unique<FailingFilter>();
    flate.AppendData("raw");
    // With its sole filter gone the whole entry is left out, not written as an empty array, and
    // the data goes out raw.
    EXPECT_EQ(flate.ToString(), "<< /Length 3\n>>\nstream\nraw\nendstream");

    // The second encoder still runs on the raw data after the first fails. The result equals that
    // of a plain ASCII85 stream, and just FlateDecode is missing from the list.
    TPDFStream both(TPDFStream::FlateASCII85);
    both.firstEncoder = std::make_unique<FailingFilter>();
    both.AppendData("abcd");
    EXPECT_EQ(both.ToString(), "<< /Length 7\n   /Filter [ /ASCII85Decode ]\n>>\nstream\n@:E_W~>\nendstream");

    // A /Filter given as a single name is dropped the same way.
    TPDFStream named(TPDFStream::Flate);
    // Replaces the array with a bare name, so the entry itself must be removed and not an element
    // of it.
    named.Put("Filter", new TPDFName("FlateDecode"));
    named.firstEncoder = std::make_unique<FailingFilter>();
    named.AppendData("raw");
    EXPECT_EQ(named.ToString(), "<< /Length 3\n>>\nstream\nraw\nendstream");
}
