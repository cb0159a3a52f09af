// Reading GVX lines into records: argument kinds, the command table, and errors that
// name their line and keep the records read before.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "reports/gvx/gvxparser.h"
#include "reports/gvx/gvxrenderer.h"

namespace qv {
namespace {

// The records the renderer received for the lines, global list and pages together.
struct Loaded {
    TGvxRenderer renderer;
    // Global records come first, then each page's in page order. The pointers are borrowed from
    // the renderer and must not be used after it is reset or destroyed.
    std::vector<const TGvxRecord*> records() const
    {
        std::vector<const TGvxRecord*> all(renderer.GlobalCommands().begin(), renderer.GlobalCommands().end());
        for (int32_t p = 0; p < renderer.PageCount(); ++p)
            for (const TGvxRecord* r : renderer.Page(p)->fcommands)
                all.push_back(r);
        return all;
    }
};

// Throws instead of using ASSERT_EQ, which works only in functions returning void. The reference
// stays good after the local vector is gone, because the record belongs to the renderer.
const TGvxRecord& Only(const Loaded& l)
{
    const auto all = l.records();
    if (all.size() != 1)
        throw std::runtime_error("expected one record, got " + std::to_string(all.size()));
    return *all[0];
}

// Takes the route of splitting first and parsing the lines after. The parser ends with this call,
// while the records live on through the renderer's own references.
void Parse(Loaded& l, std::string_view text)
{
    TGvxParser parser(l.renderer);
    parser.parse(SplitGvxLines(text));
}

TEST(GvxParser, ArgumentKinds)
{
    struct Case {
        const char* line;
        TGVXOpType op;
        std::vector<std::variant<TByte, TInteger, TDouble, TBoolean, TString>> args;
    };
    // Beyond plain values, the rows pin down the lenient readings: command names match in either
    // case, a decimal comma counts as a point, and a double that is no number or not finite
    // becomes 0. A missing boolean is true, and so is "00", while "0" is false. A closing quote
    // may be absent at the end of the line, and words after the last argument of DL are dropped.
    const Case cases[] = {
        // Only the separating blank is dropped before a rest-of-line text.
        {"T 10 20   two blanks", TGVXOpType::gvxT, {TInteger{10}, TInteger{20}, TString{"  two blanks"}}},
        {"T 10 20", TGVXOpType::gvxT, {TInteger{10}, TInteger{20}, TString{""}}},
        {"TM 1,5 x 0 1 -2.25 1e3", TGVXOpType::gvxTM,
         {TDouble{1.5}, TDouble{0}, TDouble{0}, TDouble{1}, TDouble{-2.25}, TDouble{1000}}},
        {"TM inf nan 1e999 1 1 1", TGVXOpType::gvxTM,
         {TDouble{0}, TDouble{0}, TDouble{0}, TDouble{1}, TDouble{1}, TDouble{1}}},
        {"VC", TGVXOpType::gvxVC, {TBoolean{true}}},
        {"pi 0", TGVXOpType::gvxPI, {TBoolean{false}}},
        {"PI 00", TGVXOpType::gvxPI, {TBoolean{true}}},
        {"F \"Liberation Sans\" 0 400 12 Cp1252", TGVXOpType::gvxF,
         {TString{"Liberation Sans"}, TBoolean{false}, TInteger{400}, TInteger{12}, TString{"Cp1252"}}},
        {"Fx \"A\" 1 700 12 UnicodeBig 11,5", TGVXOpType::gvxFx,
         {TString{"A"}, TBoolean{true}, TInteger{700}, TInteger{12}, TString{"UnicodeBig"}, TDouble{11.5}}},
        {"DP 0 250", TGVXOpType::gvxDP, {TInteger{0}, TInteger{250}}},
        {"FP 2 1 2 3 4", TGVXOpType::gvxFP, {TInteger{2}, TInteger{1}, TInteger{2}, TInteger{3}, TInteger{4}}},
        {"lcr 1 +2 255", TGVXOpType::gvxLCR, {TByte{1}, TByte{2}, TByte{255}}},
        {"MI \"a\\sb\" \"\" \"c d\"", TGVXOpType::gvxMI, {TString{"a\\sb"}, TString{""}, TString{"c d"}}},
        {"DB 1 2 3 4 5 6 \"system\" \"\" \"x y.png", TGVXOpType::gvxDB,
         {TInteger{1}, TInteger{2}, TInteger{3}, TInteger{4}, TInteger{5}, TInteger{6}, TString{"system"},
          TString{""}, TString{"x y.png"}}},
        {"EO 1 2 3 4 object id with blanks", TGVXOpType::gvxEO,
         {TInteger{1}, TInteger{2}, TInteger{3}, TInteger{4}, TString{"object id with blanks"}}},
        {"FGl 0 1 0 0 100 0 2 0 FF000000 100 ff00FF00", TGVXOpType::gvxFGl,
         {TInteger{0}, TInteger{1}, TInteger{0}, TInteger{0}, TInteger{100}, TInteger{0}, TInteger{2},
          TInteger{0}, TString{"FF000000"}, TInteger{100}, TString{"ff00FF00"}}},
        {"V 1.0 extra", TGVXOpType::gvxV, {TString{"1.0 extra"}}},
        {"DL 1 2 3 4 5 trailing words", TGVXOpType::gvxDL,
         {TInteger{1}, TInteger{2}, TInteger{3}, TInteger{4}, TInteger{5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Fresh for every row, since Only refuses more than one record.
        Loaded l;
        Parse(l, c.line);
        const TGvxRecord& r = Only(l);
        EXPECT_EQ(r.cmdtype(), c.op);
        // Must be fatal: the loop runs to the record's own count and would index past c.args if
        // that were larger.
        ASSERT_EQ(r.argCount(), static_cast<int32_t>(c.args.size()));
        for (int32_t i = 0; i < r.argCount(); ++i) {
            // The expected value's type picks the getter, which throws for an argument of another
            // kind, so the kind is tested along with the value.
            std::visit(
                [&](const auto& want) {
                    using T = std::decay_t<decltype(want)>;
                    // if constexpr drops the branches for other types; without it, comparing a
                    // string with an integer would not compile.
                    if constexpr (std::is_same_v<T, TInteger>) EXPECT_EQ(r.getIntArg(i), want.fvalue) << i;
                    if constexpr (std::is_same_v<T, TDouble>) EXPECT_DOUBLE_EQ(r.getDblArg(i), want.fvalue) << i;
                    if constexpr (std::is_same_v<T, TByte>) EXPECT_EQ(r.getByteArg(i), want.fvalue) << i;
                    if constexpr (std::is_same_v<T, TBoolean>) EXPECT_EQ(r.getBoolArg(i), want.fvalue) << i;
                    if constexpr (std::is_same_v<T, TString>) EXPECT_EQ(r.getStringArg(i), want.fvalue) << i;
                },
                c.args[static_cast<size_t>(i)]);
        }
    }
}

TEST(GvxParser, UnknownAndEmptyLinesAreSkipped)
{
    Loaded l;
    // Only two of these lines have an effect: "np" opens the page despite its lower case, and FR
    // files the single record. The T line is skipped because of its leading tab.
    Parse(l, "\n   \nXYZ 1 2\nFs \"Helvetica\" 0 400 12 Cp1252\nPC\nnp\n\tT 1 2 x\nFR 1 2 3 4\n");
    ASSERT_EQ(l.renderer.PageCount(), 1);
    ASSERT_EQ(l.records().size(), 1u);
    EXPECT_EQ(l.records()[0]->cmdtype(), TGVXOpType::gvxFR);
}

TEST(GvxParser, LineEndsAndBadUtf8)
{
    // "\r\n" is one line end, a lone "\r" is one as well, and the doubled "\n" yields an empty
    // line. The bytes ff and c3 each turn into U+FFFD; c3 would need a continuation byte, and "("
    // is not one, so it is kept.
    const auto lines = SplitGvxLines("a\r\nb\rc\n\nd\xff\xc3(");
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "", "d\xEF\xBF\xBD\xEF\xBF\xBD("}));
    // Runs both routes, parseText on the whole text and splitting first, which must agree.
    for (const bool whole : {false, true}) {
        Loaded l;
        // e4 opens a three-byte sequence right before "\r". It must not swallow the line end, or
        // the second T would not become a record of its own.
        const std::string text = "NP\r\nT 1 2 \xe4\rT 3 4 b\r\n\nEP";
        if (whole)
            TGvxParser(l.renderer).parseText(text);
        else
            Parse(l, text);
        ASSERT_EQ(l.records().size(), 2u) << whole;
        EXPECT_EQ(l.records()[0]->getStringArg(2), "\xEF\xBF\xBD");
        EXPECT_EQ(l.records()[1]->getStringArg(2), "b");
    }
}

TEST(GvxParser, TypedGettersRefuseOtherKinds)
{
    Loaded l;
    Parse(l, "FR 1 2 3 4");
    const TGvxRecord& r = Only(l);
    // FR holds integers, and the getter does not convert them to double.
    EXPECT_THROW(r.getDblArg(0), EInvalidCast);
    // Four arguments have indexes 0 to 3. Reading index 4 throws, while hasArg just answers false,
    // for negative indexes too.
    EXPECT_THROW(r.getIntArg(4), std::out_of_range);
    EXPECT_FALSE(r.hasArg(-1));
    EXPECT_FALSE(r.hasArg(4));
}

// Each error names its line; the lines before it stay loaded and nothing after is read.
TEST(GvxParser, ErrorsNameTheLineAndKeepEarlierPages)
{
    struct Case {
        std::string bad;
        const char* reason;
    };
    // Several rows sit right at a limit: 256 is one above a byte, and 14400001 is one above 200 in
    // * 72 pt * 1000. SP counts from 1, and two pages exist when it is read, so both 0 and 3 are
    // refused. A count that is negative or larger than the line can hold is reported as not
    // fitting the line.
    const Case cases[] = {
        {"DL 1 2 3", "integer is missing"},
        {"DL 1 2 x3 4 5", "\"x3\" is not an integer"},
        {"DL 1 2 99999999999 4 5", "out of the integer range"},
        {"FCr 1 256 0", "256 is out of the range"},
        {"SP 3", "page 3 does not exist"},
        {"SP 0", "page 0 does not exist"},
        {"DP 3 1 2 3 4", "does not fit the line"},
        {"DP 1 1 2", "integer is missing"},
        {"DP 2000000000 1 2", "does not fit the line"},
        {"DP -1 5", "does not fit the line"},
        {"FGr 0 0 1 1 1 1 1 99999 0", "does not fit the line"},
        {"FGl 0 0 0 0 1 1 1 50 red", "not hexadecimal"},
        {"PF 0 841890", "outside 1 pt to 200 in"},
        {"PF 595276 14400001", "outside 1 pt to 200 in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad);
        Loaded l;
        try {
            Parse(l, "NP\nFR 1 1 1 1\nEP\nNP\nT 1 1 a\n" + c.bad + "\nT 2 2 after\nNP\n");
            ADD_FAILURE() << "no error";
        } catch (const EGvxError& e) {
            EXPECT_EQ(e.line(), 6);
            EXPECT_NE(e.reason().find(c.reason), std::string::npos) << e.reason();
            EXPECT_NE(std::string(e.what()).find("line 6"), std::string::npos) << e.what();
        }
        ASSERT_EQ(l.renderer.PageCount(), 2);
        EXPECT_EQ(l.records().size(), 2u);
    }
}

TEST(GvxParser, TooManyPagesIsAnError)
{
    std::string text;
    // The <= writes one NP more than allowed, so the error falls on line kMaxGvxPages + 1 and the
    // full number of pages stays loaded.
    for (int32_t i = 0; i <= kMaxGvxPages; ++i)
        text += "NP\n";
    Loaded l;
    try {
        Parse(l, text);
        ADD_FAILURE() << "no error";
    } catch (const EGvxError& e) {
        EXPECT_EQ(e.line(), kMaxGvxPages + 1);
    }
    EXPECT_EQ(l.renderer.PageCount(), kMaxGvxPages);
}

TEST(GvxParser, OverlongLineIsAnError)
{
    // "T 1 2 " puts the second line six bytes over the limit. SplitGvxLines itself throws, before
    // a parser is involved.
    std::string text = "NP\nT 1 2 " + std::string(kMaxGvxLineBytes, 'x');
    try {
        SplitGvxLines(text);
        ADD_FAILURE() << "no error";
    } catch (const EGvxError& e) {
        EXPECT_EQ(e.line(), 2);
    }
}

} // namespace
} // namespace qv
