// The PostScript objects write exactly the text the files rely on: names, numbers, arrays,
// dictionaries, sfnts strings, image forms, EPS boxes and gradient patterns.
#include "output/postscript/psobjects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "output/pdfobjects.h"

using namespace qvt;

namespace {

// Takes ownership of the object and deletes it on return, so a test can pass a fresh object but
// must not touch the pointer afterwards.
std::string Text(TPSBase* object) {
    std::unique_ptr<TPSBase> owned(object);
    return owned->ToString();
}

TEST(PSObjects, Scalars) {
    // TPSFloat counts in thousandths: 595276 is written 595.276. Fractions of a thousandth round
    // half away from zero, so 2.5 gives 0.003, -2.5 gives -0.003 and 0.4 gives 0.000. Names
    // holding a blank, a delimiter or a byte outside ASCII go out as a string that cvn turns into
    // a name; # stays in a literal name.
    const struct {
        TPSBase* object;
        const char* text;
    } cases[] = {
        {new TPSNumber(0), "0"},          {new TPSNumber(-42), "-42"},       {new TPSFloat(595276), "595.276"},
        {new TPSFloat(5), "0.005"},       {new TPSFloat(0), "0.000"},        {new TPSFloat(-1500), "-1.500"},
        {new TPSFloat(2.5), "0.003"},     {new TPSFloat(-2.5), "-0.003"},    {new TPSFloat(0.4), "0.000"},
        {new TPSBool(true), "true"},      {new TPSBool(false), "false"},     {new TPSName("Pattern"), "/Pattern"},
        {new TPSName("a b"), "(a b) cvn"}, {new TPSName("50%"), "(50%) cvn"}, {new TPSName("x(y)"), "(x\\(y\\)) cvn"},
        {new TPSName("caf\xe9"), "(caf\xe9) cvn"}, {new TPSName("a/b"), "(a/b) cvn"}, {new TPSName("A#1"), "/A#1"},
        {new TPSBase, ""},                {new TPSStream("raw\n"), "raw\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(c.object), c.text);
}

TEST(PSObjects, Arrays) {
    EXPECT_EQ(Text(new TPSArray), "[ ]");
    EXPECT_EQ(Text(TPSArray::IdentityMatrix()), "[ 1 0 0 1 0 0 ]");
    EXPECT_EQ(Text(new TPSArray(0, -10, 200, 300)), "[ 0 -10 200 300 ]");
    auto* ten = new TPSArray;
    for (int i = 0; i < 10; ++i) ten->Add(new TPSNumber(i));
    EXPECT_EQ(Text(ten), "[ 0 1 2 3 4 5 6 7 8\n 9 ]");
    auto* seventeen = new TPSArray;
    // The null at slot 3 writes nothing but still counts for the line breaks, which follow slots 8
    // and 16, so the first line has eight numbers. Slot 16 is also the last, which puts the
    // closing bracket on its own line.
    for (int i = 0; i < 17; ++i) seventeen->Add(i == 3 ? nullptr : new TPSNumber(i));
    EXPECT_EQ(Text(seventeen), "[ 0 1 2 4 5 6 7 8\n 9 10 11 12 13 14 15 16\n ]");
}

TEST(PSObjects, Dictionaries) {
    // An empty dictionary writes no text at all, not an empty << >> pair.
    EXPECT_EQ(Text(new TPSDictionary), "");
    EXPECT_EQ(Text(new TPSDictionary("Pattern")), "<< /Type /Pattern\n>>");
    auto* two = new TPSDictionary;
    two->Put("A", new TPSNumber(1));
    two->Put("B", new TPSNumber(2));
    EXPECT_EQ(Text(two), "<< /A 1\n   /B 2\n>>");
    // A key set again keeps its place and takes the new value; null halves are ignored.
    auto* replaced = new TPSDictionary;
    replaced->Put("A", new TPSNumber(1));
    replaced->Put("A", new TPSNumber(3));
    auto* key = new TPSName("K");
    replaced->SetEntry(key, nullptr);
    // SetEntry takes no ownership when the value is null, so the key is still the test's to
    // delete.
    delete key;
    replaced->SetEntry(nullptr, nullptr);
    EXPECT_EQ(Text(replaced), "<< /A 3\n>>");
    EXPECT_EQ(Text(new TPSFunction(2)), "<< /Domain [ 0.000 1.000 ]\n   /FunctionType 2\n>>");
}

TEST(PSObjects, Colours) {
    TPSColor grey;
    // Byte 0x80 is 128, and 128 / 255 = 0.502; the one grey level is repeated for all three
    // components.
    grey.SetFromCode(std::string("G\x80", 2));
    EXPECT_EQ(grey.kind, 1);
    EXPECT_EQ(Text(grey.ToArray()), "[ 0.502 0.502 0.502 ]");
    TPSColor shortCode;
    // R needs three component bytes after it; with only two the colour comes out black.
    shortCode.SetFromCode(std::string("R\x10\x20", 3));
    EXPECT_EQ(Text(shortCode.ToArray()), "[ 0.000 0.000 0.000 ]");
    TPSColor red;
    // The length is passed because the code holds zero bytes: read as a plain C string it would
    // end after two characters.
    red.SetFromCode(std::string("R\xff\x00\x00", 4));
    EXPECT_TRUE(red.Equals(TPDFColor(TPDFColor::RGB, TPDFColor::NonStroking, 255, 0, 0)));
    EXPECT_FALSE(red.Equals(TPDFColor(TPDFColor::Gray, TPDFColor::NonStroking, 255)));
    red.kind = 0;
    EXPECT_EQ(Text(red.ToArray()), "[ 1.000 ]");
}

// Writes a single table; breaks are byte offsets into data at which a new hex string starts.
std::string Sfnts(const std::string& data, std::vector<int32_t> breaks = {}) {
    return TPSFontStream({TPSFontTable{"glyf", data, std::move(breaks)}}).ToString();
}

TEST(PSObjects, SfntsStrings) {
    const std::string hex36(72, '0');
    // A line holds 36 bytes, 72 hex digits, and is ended even when nothing follows, hence the lone
    // > in the first case. A break equal to the data's length still opens a string, which stays
    // empty; a table without data also gives one empty string.
    const struct {
        std::string data;
        std::vector<int32_t> breaks;
        std::string text;
    } cases[] = {
        {std::string(36, '\0'), {}, "[<" + hex36 + "\n>\n]\n"},
        {std::string(40, '\0'), {}, "[<" + hex36 + "\n00000000>\n]\n"},
        {"\x01\x02\x03\x04", {2}, "[<0102>\n<0304>\n]\n"},
        {"\x01\x02\x03\x04", {2, 4}, "[<0102>\n<0304>\n<>\n]\n"},
        {"\xAB", {}, "[<AB>\n]\n"},
        {"", {}, "[<>\n]\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Sfnts(c.data, c.breaks), c.text);
    // No string is longer than 30,000 bytes.
    const std::string big = Sfnts(std::string(70000, '\x7f'));
    EXPECT_EQ(big.find("<", big.find("<", 1) + 1) != std::string::npos, true);
    size_t start = big.find('<'), strings = 0;
    while (start != std::string::npos) {
        const size_t end = big.find('>', start);
        std::string hex = big.substr(start + 1, end - start - 1);
        // Line ends inside a string are not data. Without them two digits stand for one byte, so
        // 60,000 digits are the 30,000 bytes allowed, and 70,000 bytes need three strings.
        std::erase(hex, '\n');
        EXPECT_LE(hex.size(), 60000u);
        ++strings;
        start = big.find('<', end);
    }
    EXPECT_EQ(strings, 3u);
    // Two tables, each its own strings.
    EXPECT_EQ(TPSFontStream({{"a", "\x01", {}}, {"b", "\x02", {}}}).ToString(), "[<01>\n<02>\n]\n");
}

// A 120 by 80 raster that supplies no samples: the tests look at the PostScript written around the
// image data.
class TFakeRaster : public TDRV_Image {
public:
    TFakeRaster(int32_t space, bool jpeg, bool invert) : space(space), jpeg(jpeg), invert(invert) {}
    void GetBoundingBox(int32_t& l, int32_t& t, int32_t& r, int32_t& b) const override { l = 0, t = 0, r = 120, b = 80; }
    int32_t GetWidth() const override { return 120; }
    int32_t GetHeight() const override { return 80; }
    int32_t GetBitsPerComponent() const override { return 8; }
    bool IsJpeg() const override { return jpeg; }
    bool NeedsCmykInversion() const override { return invert; }
    // The forms below show the codes: 0 is CMYK, 1 is RGB and 2 is grey.
    int32_t GetColorSpace() const override { return space; }
    int32_t space;
    bool jpeg, invert;
};

TEST(PSObjects, ImageForms) {
    TFakeRaster grey(2, false, false);
    TPSImageStream stream("Im0", &grey);
    // The two texts enclose the image data and depend on each other. The prologue opens BVPRTprocs
    // and starts the data array; the form definition begins with the def that stores the array and
    // finishes with the end that closes the dictionary.
    EXPECT_EQ(stream.dataPrologue,
              "BVPRTprocs begin\n/Im0ImageData currentfile /ASCII85Decode filter CreateDataArray\n");
    // ImageMatrix puts the first row on top: y = 1 gives -80 + 80 = 0 and y = 0 gives 80. Each
    // DataSource call takes element i and raises i, so PaintProc must reset it to 0 for the form
    // to be painted again.
    EXPECT_EQ(stream.formDefinition,
              "def\n/Im0Form  <<\n\t/FormType 1\n\t/BBox [ 0 0 1 1 ]\n\t/Matrix [ 1 0 0 1 0 0 ]\n\t/PaintProc\n\t{\n"
              "\t\tpop\n\t\tuserdict /i 0 put\n\t\t/DeviceGray setcolorspace\n\t\t1 1 scale\n\t\t<<\n"
              "\t\t\t/ImageType 1\n\t\t\t/Width\t120\n\t\t\t/Height 80\n\t\t\t/BitsPerComponent 8\n"
              "\t\t\t/ImageMatrix [ 120 0 0 -80 0 80 ]\n"
              "\t\t\t/DataSource\t{Im0ImageData i get /i i 1 add store } bind\n\t\t\t/Decode [0 1]\n"
              "\t\t>> image\n\t}\n>> def\nend\n");
    // Inversion is expressed in the Decode array: each CMYK pair turns from 0 1 to 1 0.
    const struct {
        int32_t space;
        bool jpeg, invert;
        const char* spaceLine;
        const char* decode;
    } cases[] = {
        {1, true, false, "/DeviceRGB setcolorspace", "/Decode [0 1 0 1 0 1 ]"},
        {0, true, true, "/DeviceCMYK setcolorspace", "/Decode [1 0 1 0 1 0 1 0]"},
        {0, false, false, "/DeviceCMYK setcolorspace", "/Decode [0 1 0 1 0 1 0 1]"},
    };
    for (const auto& c : cases) {
        TFakeRaster image(c.space, c.jpeg, c.invert);
        TPSImageStream s("Im7", &image);
        EXPECT_NE(s.formDefinition.find(std::string("\t\t") + c.spaceLine + "\n"), std::string::npos);
        EXPECT_NE(s.formDefinition.find(std::string("\t\t\t") + c.decode + "\n"), std::string::npos);
        EXPECT_EQ(s.dataPrologue.find("/DCTDecode filter ") != std::string::npos, c.jpeg);
    }
    // An EPS file gets no image form, so both texts stay empty.
    TEPSImage eps(std::make_shared<const std::string>("%!PS\n"));
    TPSImageStream epsStream("Im1", &eps);
    EXPECT_EQ(epsStream.dataPrologue, "");
    EXPECT_EQ(epsStream.formDefinition, "");
}

TEST(PSObjects, EPSBoundingBoxes) {
    // Expected values stand in the file's order: left, bottom, right, top. (atend) defers to a
    // later comment, and where no complete box is found all four are 0.
    const struct {
        std::string file;
        int32_t left, bottom, right, top;
    } cases[] = {
        {"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200 100\n", 0, 0, 200, 100},
        {"%!PS\n%%BoundingBox:\t10 20\t30 40\r\n", 10, 20, 30, 40},
        {"%!PS\n%%BoundingBox: (atend)\nstuff\n%%Trailer\n%%BoundingBox: 1 2 3 4\n", 1, 2, 3, 4},
        {"%!PS\n%%BoundingBox: (atend)\n", 0, 0, 0, 0},
        {"%!PS\n%%BoundingBox: 10 20\n", 0, 0, 0, 0},
        {"%%BoundingBox: 1 2 3 4\n", 0, 0, 0, 0},  // the first line is not looked at
        {"no comment at all", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        TEPSImage eps(std::make_shared<const std::string>(c.file));
        eps.ParseBoundingBox();
        int32_t l, t, r, b;
        eps.GetBoundingBox(l, t, r, b);
        EXPECT_EQ(l, c.left) << c.file;
        EXPECT_EQ(b, c.bottom) << c.file;
        EXPECT_EQ(r, c.right) << c.file;
        EXPECT_EQ(t, c.top) << c.file;
        EXPECT_EQ(eps.GetWidth(), c.right - c.left);
        // Height is bottom minus top, so the box 0 0 200 100 gives -100.
        EXPECT_EQ(eps.GetHeight(), c.bottom - c.top);
    }
}

// Builds a DOS binary EPS: a 30-byte header, the PostScript at byte 30, then filler. The offset
// and length are written as given, low byte first, so a test can make them disagree with where the
// PostScript really lies.
std::string DosEps(const std::string& ps, uint32_t offset, uint32_t length) {
    std::string header = "\xC5\xD0\xD3\xC6";
    for (uint32_t v : {offset, length}) {
        for (int i = 0; i < 4; ++i) header += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    header += std::string(30 - header.size(), '\0');
    return header + ps + std::string(16, '\xFF');  // a preview after the PostScript
}

TEST(PSObjects, DosEPSGivesItsPostScriptSection) {
    const std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 5 6 7 8\n";
    TEPSImage good(std::make_shared<const std::string>(DosEps(ps, 30, static_cast<uint32_t>(ps.size()))));
    good.ParseBoundingBox();
    ASSERT_NE(good.GetData(), nullptr);
    EXPECT_EQ(*good.GetData(), ps);
    EXPECT_TRUE(good.HasUsableBox());
    // A section past the file's end, or one that is not PostScript, gives nothing to place.
    for (const std::string& bad : {DosEps(ps, 30, 100000), DosEps(ps, 31, 10), DosEps(ps, 0xFFFFFFF0u, 20)}) {
        // The three cases are a length far past the end, a start one byte late that skips the % of
        // %!PS, and an offset whose sum with 20 wraps to 4 in 32 bits and would then seem to fit.
        TEPSImage eps(std::make_shared<const std::string>(bad));
        eps.ParseBoundingBox();
        EXPECT_EQ(eps.GetData(), nullptr);
        EXPECT_FALSE(eps.HasUsableBox());
    }
}

TDRV_LinearGradient RedToBlue() {
    TDRV_LinearGradient g;
    g.stops = {{0.0, std::string("R\xff\x00\x00", 4), 1}, {1.0, std::string("R\x00\x00\xff", 4), 1}};
    g.x1 = 0, g.y1 = 0, g.x2 = 1, g.y2 = 0;
    return g;
}

TEST(PSObjects, AxialPatternInBoundingBoxUnits) {
    TDRV_LinearGradient g = RedToBlue();
    g.units = TDRV_Gradient::ObjectBoundingBox;
    TPSPattern pattern(nullptr, "Sh0", g);
    // In bounding box units the matrix carries the box and Coords keep the unit axis. In
    // thousandths, 300000 - 100000 gives 200.000 across, 200000 - 250000 gives -50.000 down, and
    // the origin is 100.000, 250.000.
    pattern.SetMatrix(100000, 250000, 300000, 200000, 841890, TMatrix());
    const std::string text = pattern.ToString();
    EXPECT_NE(text.find("/Matrix [ 200.000 0.000 0.000 -50.000 100.000 250.000 ]"), std::string::npos) << text;
    EXPECT_NE(text.find("/Coords [ 0.000 0.000 1.000 0.000 ]"), std::string::npos);
    EXPECT_NE(text.find("/C0 [ 1.000 0.000 0.000 ]"), std::string::npos);
    EXPECT_NE(text.find("/C1 [ 0.000 0.000 1.000 ]"), std::string::npos);
    EXPECT_NE(text.find("/ShadingType 2"), std::string::npos);
    EXPECT_NE(text.find("/Extend [ true true ]"), std::string::npos);
    EXPECT_NE(text.find("/PatternType 2"), std::string::npos);
    ASSERT_NE(pattern.shading, nullptr);
    EXPECT_FALSE(pattern.shading->UserSpace());
}

TEST(PSObjects, PatternsInUserSpace) {
    TDRV_LinearGradient g = RedToBlue();
    g.x1 = 10, g.y1 = 20, g.x2 = 110, g.y2 = 20;
    TPSPattern linear(nullptr, "Sh0", g);
    // In user space the pattern matrix stays the identity and the points themselves are converted:
    // the given matrix moves x from 10 to 15, and y is turned over on the page height, 841.890 -
    // 20 = 821.890.
    linear.SetMatrix(0, 0, 0, 0, 841890, TMatrix(1, 0, 0, 1, 5, 0));
    EXPECT_NE(linear.ToString().find("/Matrix [ 1 0 0 1 0 0 ]"), std::string::npos);
    EXPECT_NE(linear.ToString().find("/Coords [ 15.000 821.890 115.000 821.890 ]"), std::string::npos);
    TDRV_RadialGradient r;
    r.stops = g.stops;
    r.cx = 50, r.cy = 60, r.r = 30, r.fx = 40, r.fy = 60;
    TPSPattern radial(nullptr, "Sh1", r);
    radial.SetMatrix(0, 0, 0, 0, 100000, TMatrix());
    // The focus comes first with radius 0, then the centre with its own radius; y is 100 - 60 = 40
    // for both.
    EXPECT_NE(radial.ToString().find("/Coords [ 40.000 40.000 0.000 50.000 40.000 30.000 ]"), std::string::npos)
        << radial.ToString();
    EXPECT_NE(radial.ToString().find("/ShadingType 3"), std::string::npos);
}

TEST(PSObjects, StitchedStopsAndTheirBounds) {
    // Bounds hold just the inner stops, so three stops give one bound. Offsets are clamped to 0 to
    // 1, then raised to the one before: after 1.5 has become 1, -0.5 becomes 0 and then 1.
    const struct {
        std::vector<double> offsets;
        const char* bounds;
    } cases[] = {
        {{0, 0.3, 0.6, 1}, "/Bounds [ 0.300 0.600 ]"},
        {{0.2, 0.25, 0.8}, "/Bounds [ 0.250 ]"},
        {{0, 1.5, -0.5, 1}, "/Bounds [ 1.000 1.000 ]"},  // clamped and never falling
        {{0, 0.7, 0.4, 1}, "/Bounds [ 0.700 0.700 ]"},
    };
    for (const auto& c : cases) {
        TDRV_LinearGradient g;
        for (double offset : c.offsets) g.stops.push_back({offset, std::string("G\x80", 2), 1});
        TPSPattern pattern(nullptr, "Sh0", g);
        pattern.SetMatrix(0, 0, 0, 0, 0, TMatrix());
        const std::string text = pattern.ToString();
        EXPECT_NE(text.find(c.bounds), std::string::npos) << text;
        EXPECT_NE(text.find("/FunctionType 3"), std::string::npos);
        // One 0 1 pair for each piece between neighbouring stops: four stops give three pairs.
        std::string encode = "/Encode [";
        for (size_t i = 0; i + 1 < c.offsets.size(); ++i) encode += " 0 1";
        EXPECT_NE(text.find(encode + " ]"), std::string::npos) << text;
    }
    TDRV_LinearGradient single;
    // A single stop leaves nothing to blend, so the pattern gets no shading.
    single.stops = {{0, "G\x10", 1}};
    TPSPattern none(nullptr, "Sh9", single);
    EXPECT_EQ(none.shading, nullptr);
}

}  // namespace

// Names of any bytes (fixed seed): written as a name they come back from Ghostscript as that
// one name, byte for byte, as a value they are looked up, and their DSC copy holds nothing
// that could end a comment line or leave a token.
TEST(PSObjects, NamesOfAnyBytesStayOneName) {
    std::mt19937 random(20261215);
    std::string program = "/out (%stdout) (w) file def\n";
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i) {
        std::string name(static_cast<size_t>(random() % 12), '\0');
        // About one byte in four comes from twelve characters with a special meaning in
        // PostScript; the 12 must match the length of that string.
        for (char& c : name) c = static_cast<char>(random() % 4 == 0 ? "\r\n()%/{}<> \\"[random() % 12] : random() % 256);
        names.push_back(name);
        // Defines the name as 1, checks that it reads back as a name object, prints its length and
        // looks its value up. A good name prints only its length; NOTNAME or NOVALUE would add a
        // line and break the comparison at the end.
        program += PSNameText(name) + " 1 def " + PSNameText(name) + " dup type /nametype ne { (NOTNAME) = } if " +
                   "length =\n" + PSNameValue(name) + " 1 ne { (NOVALUE) = } if\n";
        for (unsigned char c : PSDscText(name)) {
            EXPECT_GT(c, 0x20);
            EXPECT_LT(c, 0x7F);
            EXPECT_EQ(std::string("()%<>[]{}/").find(static_cast<char>(c)), std::string::npos);
        }
    }
    const std::string path = ::testing::TempDir() + "/names.ps";
    {
        // The enclosing block closes the file, so the whole program is on disk before Ghostscript
        // opens it.
        std::ofstream file(path, std::ios::binary);
        file << program;
    }
    // Error output is merged into the pipe, so a PostScript error lands in out and fails the test.
    // The gs program must be on the path.
    FILE* pipe = popen(("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=nullpage '" + path + "' 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << out;
    std::string expected;
    for (const std::string& name : names) expected += std::to_string(name.size()) + "\n";
    EXPECT_EQ(out, expected);
}
