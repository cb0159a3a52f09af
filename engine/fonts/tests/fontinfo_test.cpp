// The font registry: standard fonts, lookups with the host's resolver and weight fallback,
// registration and replacement, and collecting a document's fonts.
#include "fonts/fontinfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "api/qvtypeset.h"
#include "fakedocs.h"
#include "fonts/builtinfont.h"
#include "fonts/ttffont.h"
#include "fonttestutil.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

int g_resolverCalls = 0;
std::vector<std::string> g_resolved;

uwstring Config(const std::string& name, const std::string& file, const std::string& extra = "") {
    return uwstring::fromUTF8("<fonts><font name=\"" + name + "\" filename=\"" + file + "\" " + extra +
                              "/></fonts>");
}

// The host's resolver as the desktop program has it: Arial, Times New Roman and Courier New
// are the metric-compatible Liberation fonts.
void LiberationResolver(const char16_t* family, int32_t weight, int32_t italic) {
    ++g_resolverCalls;
    const std::string name = uwstring(family).ToUTF8();
    g_resolved.push_back(name);
    static const std::map<std::string, std::string> files = {{"Arial", LiberationSans()},
                                                             {"Times New Roman", LiberationSerif()},
                                                             {"Courier New", LiberationMono()}};
    auto it = files.find(name);
    if (it == files.end()) return;
    const std::string extra = std::string("weight=\"") + (weight >= 600 ? "bold" : "normal") + "\" italic=\"" +
                              (italic ? "true" : "false") + "\" encoding=\"Identity-H\" embedded=\"true\"";
    lyt_setfontconfig(Config(name, it->second, extra).getTerminatedBuffer());
}

class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        ResetFontRegistry();
        FontRegistry().SetResolver(nullptr);
        g_resolverCalls = 0;
        g_resolved.clear();
    }
    void TearDown() override {
        FontRegistry().SetResolver(nullptr);
        ResetFontRegistry();
    }
    static std::string Ps(TPRT_BaseFont* f) { return f ? f->postScriptName : "<none>"; }
};

}  // namespace

TEST_F(Registry, StandardFontsAndWeightFallback) {
    FontRegistry().SetResolver(LiberationResolver);
    const struct {
        const char16_t* family;
        int16_t weight;
        bool italic;
        const char* expected;
    } cases[] = {
        {u"Helvetica", 400, false, "Helvetica"},
        {u"helvetica", 700, false, "Helvetica-Bold"},
        {u"Helvetica", 500, false, "Helvetica"},       // 400 is tried first
        {u"Helvetica", 600, false, "Helvetica-Bold"},  // above 500 heavier comes first
        {u"Helvetica", 900, true, "Helvetica-BoldOblique"},
        {u"Times", 300, true, "Times-Italic"},
        {u"Symbol", 700, true, "Helvetica"},  // italic is never relaxed: the default font
        {u"ZapfDingbats", 400, false, "ZapfDingbats"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ps(FindFont(c.family, c.weight, c.italic)), c.expected) << uwstring(c.family).ToUTF8();
    const int calls = g_resolverCalls;
    EXPECT_EQ(Ps(FindFont(u"Symbol", 700, true)), "Helvetica");
    EXPECT_EQ(g_resolverCalls, calls);  // the answer was remembered
    EXPECT_TRUE(IsFontRegistered(u"Courier"));
}

TEST_F(Registry, ResolverRegistersTheFontOnce) {
    FontRegistry().SetResolver(LiberationResolver);
    TPRT_BaseFont* arial = FindFont(u"Arial", 400, false);
    ASSERT_NE(dynamic_cast<TPRT_TTFFontUnicode*>(arial), nullptr);
    EXPECT_EQ(arial->familyName, "Liberation Sans");
    EXPECT_EQ(g_resolverCalls, 1);
    EXPECT_EQ(FindFont(u"ARIAL", 400, false), arial);
    EXPECT_EQ(g_resolverCalls, 1);

    // A family the host does not know: asked once, then the default font is remembered.
    EXPECT_EQ(Ps(FindFont(u"Nowhere Sans", 400, false)), "Helvetica");
    EXPECT_EQ(Ps(FindFont(u"Nowhere Sans", 400, false)), "Helvetica");
    EXPECT_EQ(g_resolverCalls, 2);

}

TEST_F(Registry, RegistrationByFileKind) {
    TTempFolder folder;
    const std::string otf = folder.Copy("copy.otf", DejaVuSans());
    const struct {
        std::string file;
        const char16_t* encoding;
        bool made;
        int16_t kind;
    } cases[] = {
        {DejaVuSans(), u"identity-h", true, 3},
        {LiberationMono(), u"WinAnsiEncoding", true, 1},
        {otf, u"", true, 1},
        {folder.Path() + "/x.afm", u"", false, 0},
        {folder.Path() + "/x.pfb", u"", false, 0},
        {folder.Path() + "/missing.ttf", u"", false, 0},
    };
    for (const auto& c : cases) {
        TPRT_BaseFont* f = RegisterFont(uwstring::fromUTF8(c.file), c.encoding, true, true, u"", u"", u"", -1, -1, u"");
        EXPECT_EQ(f != nullptr, c.made) << c.file;
        if (f) {
            EXPECT_EQ(f->fontKind, c.kind) << c.file;
        }
    }
    // ".otf" fonts are never embedded or subset.
    TPRT_BaseFont* fromOtf = RegisterFont(uwstring::fromUTF8(otf), u"", true, true, u"", u"", u"Otf", -1, -1, u"");
    ASSERT_NE(fromOtf, nullptr);
    EXPECT_FALSE(fromOtf->embed || fromOtf->subset);
    EXPECT_EQ(fromOtf->GetFontKey(), "OTF_NORMAL_400");
}

// Type 1 and CJK files go to the makers their kinds register.
TEST_F(Registry, OtherKindsThroughTheirMakers) {
    EXPECT_EQ(RegisterFont(u"times.afm", u"", false, false, u"", u"", u"", -1, -1, u""), nullptr);
    static std::vector<std::string> made;
    made.clear();
    SetType1FontMaker([](const std::string& spec, const std::string& encoding, bool) -> std::unique_ptr<TPRT_BaseFont> {
        made.push_back(spec + "|" + encoding);
        return std::make_unique<TPRT_BuiltInFont>(4, "Times-Roman", "Type1Times", "WinAnsiEncoding", false, 400);
    });
    SetCJKFontMaker([](const std::string& spec, const std::string&, bool) -> std::unique_ptr<TPRT_BaseFont> {
        made.push_back(spec);
        auto font = std::make_unique<TPRT_BuiltInFont>(0, "Cjk", "Cjk", "", false, 400);
        font->failed = 1;  // a file that cannot be read registers nothing
        return font;
    });
    TPRT_BaseFont* type1 = RegisterFont(u"times.AFM", u"Cp1252", false, false, u"", u"", u"", -1, -1, u"");
    ASSERT_NE(type1, nullptr);
    EXPECT_EQ(FindFont(u"Type1Times", 400, false), type1);
    EXPECT_EQ(RegisterFont(u"song.properties", u"UniGB-UCS2-H", false, false, u"", u"", u"", -1, -1, u""), nullptr);
    EXPECT_EQ(RegisterFont(u"../up.afm", u"", false, false, u"", u"", u"", -1, -1, u""), nullptr);
    EXPECT_EQ(made, (std::vector<std::string>{"times.AFM|Cp1252", "song.properties"}));
    SetType1FontMaker(nullptr);
    SetCJKFontMaker(nullptr);
}

TEST_F(Registry, FamilyKeysIgnoreCaseAndLocale) {
    TLibraryLocaleScope turkish("tr_TR");
    TPRT_BaseFont* f = RegisterFont(uwstring::fromUTF8(LiberationSans()), u"", false, false, u"", u"", u"Arial Narrow",
                                    400, 0, u"");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetFontKey(), "ARIAL-NARROW_NORMAL_400");
    EXPECT_EQ(FindFont(u"arial narrow", 400, false), f);
}

// Registering over a key in use keeps the first font alive (documents and drivers may hold
// it) and moves its ID, aliases and remembered answers to the new one.
TEST_F(Registry, ReplacingAFontInUse) {
    const uwstring file = uwstring::fromUTF8(LiberationSans());
    TPRT_BaseFont* first = RegisterFont(file, u"", false, false, u"", u"", u"Body", 400, 0, u"body-id");
    ASSERT_NE(first, nullptr);
    FontRegistry().PutKey(u"ALIAS_NORMAL_400", first);
    EXPECT_EQ(FindFont(u"Body", 500, false), first);  // remembered under BODY_NORMAL_500
    TTestPdfDocument pdf;
    first->EncodeTextForFont(&pdf, u"Hello");

    TPRT_BaseFont* second =
        RegisterFont(uwstring::fromUTF8(DejaVuSans()), u"", false, false, u"", u"", u"Body", 400, 0, u"body-id");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(FindFont(u"Body", 400, false), second);
    EXPECT_EQ(FindFont(u"Body", 500, false), second);
    EXPECT_EQ(FontRegistry().GetByKey(u"ALIAS_NORMAL_400"), second);
    EXPECT_EQ(FontRegistry().GetById(u"body-id"), second);
    // The first font still measures and its resource is still collected (ASan guards this).
    EXPECT_GT(first->GetStringWidth(u"Hello"), 0);
    CollectDocumentFonts(&pdf);
    EXPECT_EQ(pdf.order, (std::vector<std::string>{"LiberationSans"}));
}

// Answers are remembered by the family as written; a new key or a reset is seen at once.
TEST_F(Registry, RememberedAnswersFollowTheKeys) {
    EXPECT_EQ(Ps(FindFont(u"Later", 400, false)), "Helvetica");
    EXPECT_EQ(Ps(FindFont(u"Later", 400, false)), "Helvetica");
    FontRegistry().PutKey(u"LATER_NORMAL_400", FindFont(u"Times", 400, false));
    EXPECT_EQ(Ps(FindFont(u"Later", 400, false)), "Times-Roman");
    EXPECT_EQ(Ps(FindFont(u"LATER", 400, false)), "Times-Roman");
    EXPECT_EQ(Ps(FindFont(u"Later", 400, true)), "Helvetica");
    ResetFontRegistry();
    EXPECT_EQ(Ps(FindFont(u"Later", 400, false)), "Helvetica");
}

TEST_F(Registry, ResetLeavesTheStandardFonts) {
    RegisterFont(uwstring::fromUTF8(LiberationSans()), u"", false, false, u"", u"", u"Body", 400, 0, u"id");
    FindFont(u"Elsewhere", 400, false);
    SetGvxProperty(u"KEEP", u"1");
    ResetFontRegistry();
    EXPECT_EQ(FontRegistry().Fonts().size(), 14u);
    EXPECT_EQ(FontRegistry().GetByKey(u"BODY_NORMAL_400"), nullptr);
    EXPECT_EQ(FontRegistry().GetById(u"id"), nullptr);
    EXPECT_EQ(FontRegistry().GetByKey(u"ELSEWHERE_NORMAL_400"), nullptr);
    EXPECT_EQ(FontRegistry().GvxProperties().size(), 1u);  // kept over a reset
    EXPECT_EQ(Ps(FontRegistry().DefaultFont()), "Helvetica");
}

TEST_F(Registry, CollectingADocumentsFonts) {
    TPRT_BaseFont* times = FindFont(u"Times", 400, false);
    TPRT_BaseFont* helvetica = FindFont(u"Helvetica", 400, false);
    TPRT_BaseFont* unused = FindFont(u"Courier", 400, false);
    TTestPdfDocument pdf;
    times->EncodeTextForFont(&pdf, u"a");
    helvetica->EncodeTextForFont(&pdf, u"b");
    CollectDocumentFonts(&pdf);
    // Registration order, whatever the order of use; unused fonts write nothing.
    EXPECT_EQ(pdf.order, (std::vector<std::string>{"Helvetica", "Times-Roman"}));
    ASSERT_EQ(pdf.objects.size(), 2u);
    auto* dict = dynamic_cast<TPDFFont*>(helvetica->FindResource(&pdf));
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(dict->GetEntry("BaseFont")->ToString(), "/Helvetica");
    EXPECT_EQ(unused->FindUse(&pdf), std::nullopt);

    TTestPdfDocument empty;
    CollectDocumentFonts(&empty);
    EXPECT_TRUE(empty.objects.empty());

    TTestPsDocument ps;
    helvetica->EncodeTextForFont(&ps, u"x");
    FontRegistry().Fonts()[12]->MarkUse(&ps, TFontUse::PSWithoutResource);  // Symbol
    CollectDocumentFonts(&ps);
    EXPECT_EQ(ps.calls, (std::vector<std::string>{"encoding Cp1252", "reencode _Helvetica_Cp1252 Helvetica Cp1252"}));

    TTestGvxDocument gvx;
    helvetica->EncodeTextForFont(&gvx, u"x");
    CollectDocumentFonts(&gvx);
    EXPECT_EQ(gvx.fontInstances.Count(), 0);
}

TEST_F(Registry, GvxProperties) {
    SetGvxProperty(u"Resolution", u"300");
    SetGvxProperty(u"Mode", u"");
    SetGvxProperty(u"RESOLUTION", u"600");  // the same name in another case replaces
    std::vector<std::string> applied;
    ApplyGvxProperties([&](const uwstring& n, const uwstring& v) { applied.push_back(n.ToUTF8() + "=" + v.ToUTF8()); });
    // (Pairs of other tests stay: a reset keeps them.)
    EXPECT_EQ(std::count(applied.begin(), applied.end(), "Resolution=600"), 1);
    EXPECT_EQ(std::count_if(applied.begin(), applied.end(), [](const std::string& a) { return a.rfind("Mode", 0) == 0; }), 0);
    EXPECT_EQ(MakeInstanceKey(FindFont(u"Helvetica", 400, false), 10.5).ToUTF8(), "HELVETICA_NORMAL_400_10500");
}
