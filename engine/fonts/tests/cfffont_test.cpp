// The CFF reader against fontTools' cffLib over the URW fonts and Unifont, its DICT
// operands and strings on a small hand-made table, the CID-keyed rewrite read back by
// cffLib, and damaged tables that give no font.
#include "fonts/cfffont.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "fonts/ttffont.h"
#include "fonttestutil.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

const char* const kUrw = "/usr/share/fonts/opentype/urw-base35";
const char* const kUnifont = "/usr/share/fonts/opentype/unifont/unifont.otf";

std::string Reference() { return "/usr/bin/python3 '" + SourcePath("engine/fonts/tests/cff_reference.py") + "' "; }

// The "CFF " table of an OpenType file.
struct TCFFTable {
    uint32_t offset = 0, length = 0;
};

TCFFTable FindCFF(const std::string& path) {
    TPRT_TTFFont font(path, "Cp1252", false, false);
    return TCFFTable{font.cffOffset, font.cffLength};
}

std::string Index(const std::vector<std::string>& objects) {
    std::string out;
    out += static_cast<char>(objects.size() >> 8);
    out += static_cast<char>(objects.size() & 0xFF);
    if (objects.empty()) return out;
    out += '\x02';
    uint32_t at = 1;
    std::string data;
    auto put = [&](uint32_t v) {
        out += static_cast<char>(v >> 8);
        out += static_cast<char>(v & 0xFF);
    };
    put(at);
    for (const std::string& o : objects) {
        at += static_cast<uint32_t>(o.size());
        data += o;
        put(at);
    }
    return out + data;
}

// A table of one font "T" whose Top DICT is the given bytes.
std::string SmallTable(const std::string& topDict, const std::vector<std::string>& strings) {
    return std::string("\x01\x00\x04\x01", 4) + Index({"T"}) + Index({topDict}) + Index(strings) + Index({});
}

std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

// A font "T" whose Private DICT (after the table's INDEXes) puts its Subrs `subrs` bytes
// away: near INT_MAX the sum with the Private DICT's offset leaves 32 bits.
std::string FarSubrs(uint32_t subrs) {
    const std::string privateDict = Bytes({0x1d, static_cast<int>(subrs >> 24), static_cast<int>((subrs >> 16) & 0xFF),
                                           static_cast<int>((subrs >> 8) & 0xFF), static_cast<int>(subrs & 0xFF), 0x13});
    auto table = [&](uint32_t at) {
        return SmallTable(Bytes({0x8b + 6, 0x1d, static_cast<int>(at >> 24), static_cast<int>((at >> 16) & 0xFF),
                                 static_cast<int>((at >> 8) & 0xFF), static_cast<int>(at & 0xFF), 0x12}),
                          {});
    };
    return table(static_cast<uint32_t>(table(0).size())) + privateDict;
}

}  // namespace

// Every URW font and Unifont read as cffLib reads them.
TEST(CFFReader, AgreesWithCffLib) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(kUrw))
        if (entry.path().extension() == ".otf") files.push_back(entry.path());
    files.push_back(kUnifont);
    ASSERT_GT(files.size(), 30u) << "fonts-urw-base35 is needed";
    TTempFolder folder;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string json = folder.Path() + "/ref.json";
        std::string out;
        ASSERT_EQ(RunCommand(Reference() + "read '" + file + "' '" + json + "'", out), 0) << out;
        const auto ref = nlohmann::json::parse(ReadFileBytes(json));
        const TCFFTable t = FindCFF(file);
        std::ifstream in(file, std::ios::binary);
        TCFFFont cff(in, t.offset, t.length);
        ASSERT_FALSE(cff.failed);
        ASSERT_EQ(cff.fonts.size(), ref["fonts"].size());
        const auto& strings = ref["strings"];
        for (size_t i = 0; i < strings.size(); i += 37) EXPECT_EQ(cff.GetString(391 + static_cast<int32_t>(i)), strings[i]);
        EXPECT_EQ(cff.GetString(391 + static_cast<int32_t>(strings.size())), "");
        for (size_t i = 0; i < cff.fonts.size(); ++i) {
            const auto& r = ref["fonts"][i];
            const TCFFFont::TFontRecord& f = *cff.fonts[i];
            EXPECT_EQ(f.name, r["name"]);
            EXPECT_EQ(f.fullName, r["fullName"]);
            EXPECT_EQ(f.familyName, r["familyName"]);
            EXPECT_EQ(f.cidKeyed, r["cidKeyed"].get<bool>());
            if (r["private"].is_null()) {
                EXPECT_EQ(f.privateOffset, -1);
            } else {
                EXPECT_EQ(f.privateSize, r["private"][0]);
                EXPECT_EQ(f.privateOffset, r["private"][1]);
            }
            EXPECT_EQ(f.subrs, r["subrs"]);
            EXPECT_EQ(f.charStrings, r["charStrings"]);
            EXPECT_EQ(f.charset, r["charset"]);
            EXPECT_EQ(f.encoding, r["encoding"]);
            EXPECT_EQ(f.fdArray, r["fdArray"]);
            EXPECT_EQ(f.fdSelect, r["fdSelect"]);
            ASSERT_EQ(f.fdPrivateSizes.size(), r["fdPrivates"].size());
            for (size_t k = 0; k < f.fdPrivateSizes.size(); ++k) {
                EXPECT_EQ(f.fdPrivateSizes[k], r["fdPrivates"][k][0]);
                EXPECT_EQ(f.fdPrivateOffsets[k], r["fdPrivates"][k][1]);
            }
        }
    }
}

// DICT operands, operator names and string ids on a hand-made table.
TEST(CFFReader, OperandsAndStrings) {
    struct Case {
        std::string entry;
        std::vector<std::string> operands;  // integers in decimal, reals as text
        std::string op;
    };
    const std::vector<Case> cases = {
        {Bytes({0x8b, 0xf7, 0x00, 0xfb, 0x00, 0x20, 0x05}), {"0", "108", "-108", "-107"}, "FontBBox"},
        {Bytes({0x1e, 0xe2, 0xa2, 0x5f, 0x1e, 0x1f, 0x0c, 0x07}), {"-2.25", "1"}, "FontMatrix"},
        {Bytes({0x1c, 0xff, 0x38, 0x1d, 0x00, 0x01, 0x00, 0x00, 0x16, 0xff, 0x0d}), {"-200", "65536"}, "UniqueID"},
        {Bytes({0x8c, 0x0c, 0x2d}), {"1"}, "UNKNOWN_12_45"},
        {Bytes({0x0c, 0x0f}), {}, "UNKNOWN_12_15"},
        // Cut off by the end of its range: the entry ends there, without an operator.
        {Bytes({0x8b, 0x1c, 0xff}), {"0"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        std::istringstream in(SmallTable(c.entry, {"Custom"}));
        TCFFFont cff(in, 0, static_cast<uint32_t>(in.str().size()));
        ASSERT_FALSE(cff.failed);
        cff.readPosition = cff.topDictOffsets[0];
        cff.ReadDictEntry(cff.topDictOffsets[1]);
        EXPECT_EQ(cff.currentOperator, c.op);
        std::vector<std::string> got;
        for (const auto& a : cff.currentOperands)
            got.push_back(a->Text().empty() ? std::to_string(a->Value()) : a->Text());
        EXPECT_EQ(got, c.operands);
        EXPECT_EQ(cff.readPosition, cff.topDictOffsets[1]);
    }
    std::istringstream in(SmallTable(Bytes({0x8b, 0x05}), {"Custom"}));
    TCFFFont cff(in, 0, static_cast<uint32_t>(in.str().size()));
    EXPECT_EQ(cff.GetString(0), ".notdef");
    EXPECT_EQ(cff.GetString(390), "Semibold");
    EXPECT_EQ(cff.GetString(391), "Custom");
    EXPECT_EQ(cff.GetString(392), "");

    // No custom strings: the Global Subr INDEX follows two bytes after the String INDEX.
    std::istringstream bare(SmallTable(Bytes({0x8b, 0x05}), {}));
    TCFFFont noStrings(bare, 0, static_cast<uint32_t>(bare.str().size()));
    EXPECT_EQ(noStrings.globalSubrIndexStart, noStrings.stringIndexStart + 2);

    // "ROS" followed by "CIDCount" marks the font CID-keyed.
    std::istringstream ros(SmallTable(Bytes({0xf8, 0x1b, 0xf8, 0x1c, 0x8b, 0x0c, 0x1e, 0x8c, 0x0c, 0x22}), {}));
    TCFFFont cid(ros, 0, static_cast<uint32_t>(ros.str().size()));
    ASSERT_EQ(cid.fonts.size(), 1u);
    EXPECT_TRUE(cid.fonts[0]->cidKeyed);
}

// A name-keyed font rewritten CID-keyed reads back in cffLib with the source's Private
// DICT, subroutines and charstrings; the name matches ignoring case; an unknown name or a
// CID-keyed font gives nothing.
TEST(CFFWriter, CIDKeyedRewriteReadsBack) {
    TTempFolder folder;
    for (const char* name : {"NimbusSans-Regular", "NimbusRoman-BoldItalic", "C059-Roman", "StandardSymbolsPS",
                             "Z003-MediumItalic"}) {
        SCOPED_TRACE(name);
        const std::string file = std::string(kUrw) + "/" + name + ".otf";
        const TCFFTable t = FindCFF(file);
        std::ifstream in(file, std::ios::binary);
        TCFFFont cff(in, t.offset, t.length);
        ASSERT_FALSE(cff.failed);
        std::string lower = name;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const std::string rewritten = cff.WriteCIDFont(lower);
        ASSERT_FALSE(rewritten.empty());
        EXPECT_GT(cff.glyphCount, 0);
        const std::string path = folder.Write("cid.cff", rewritten);
        std::string out;
        EXPECT_EQ(RunCommand(Reference() + "cid '" + file + "' '" + path + "'", out), 0) << out;
        EXPECT_TRUE(cff.WriteCIDFont("NoSuchFont").empty());
    }
    const TCFFTable t = FindCFF(kUnifont);
    std::ifstream in(kUnifont, std::ios::binary);
    TCFFFont unifont(in, t.offset, t.length);
    ASSERT_FALSE(unifont.failed);
    ASSERT_TRUE(unifont.fonts[0]->cidKeyed);
}

// Tables that do not hold together: each is marked failed and writes nothing.
TEST(CFFReader, DamagedTables) {
    const std::string file = std::string(kUrw) + "/NimbusSans-Regular.otf";
    const TCFFTable t = FindCFF(file);
    const std::string whole = ReadFileBytes(file);
    struct Case {
        const char* label;
        std::string data;
        uint32_t offset, length;
    };
    std::string badCount = whole;
    badCount[t.offset + 4] = '\x7f';  // the Name INDEX's count runs past the table
    std::string badOffSize = whole;
    badOffSize[t.offset + 6] = '\x09';  // no INDEX has 9-byte offsets
    const std::vector<Case> cases = {
        {"cut in half", whole, t.offset, t.length / 2},  // CharStrings and Private past the end
        {"longer than the file", whole, t.offset, static_cast<uint32_t>(whole.size())},
        {"bad count", badCount, t.offset, t.length},
        {"bad offset size", badOffSize, t.offset, t.length},
        {"header only", whole, t.offset, 3},
        {"private past the table", SmallTable(Bytes({0xf7, 0x00, 0xfa, 0x7c, 0x12}), {}), 0, 0},
        {"subrs past INT_MAX", FarSubrs(0x7FFFFFF0u), 0, 0},
        {"subrs at INT_MAX", FarSubrs(0x7FFFFFFFu), 0, 0},
        {"subrs past the table", FarSubrs(64), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::istringstream in(c.data);
        const uint32_t length = c.length ? c.length : static_cast<uint32_t>(c.data.size());
        TCFFFont cff(in, c.offset, length);
        EXPECT_TRUE(cff.failed);
        EXPECT_TRUE(cff.WriteCIDFont("NimbusSans-Regular").empty());
    }
}
