/*
 * Checks font lookup against a small folder of real font files: which families and styles are
 * found, which file a request resolves to and what XML entry is built for it. The folder is made
 * once for the suite and shared, while each test builds its own TTruetypeFontMap. Entries are read
 * back with the external xmllint tool, so an independent parser judges the escaping. The last test
 * leaves the folder aside and looks at the fonts installed on the machine.
 */
#include "core/fonts.h"
#include "core/tests/support/temphome.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace qv;
namespace fs = std::filesystem;

namespace {

// A fixture folder made from the fonts the build installs (fonts-liberation,
// fonts-dejavu-core), with a file name that needs escaping and a file that is no font.
class FontsTest : public ::testing::Test {
protected:
    // Static because the suite-level setup and teardown are static and run once, not per test.
    static inline fs::path dir;

    static void SetUpTestSuite()
    {
        dir = qv::testing::MakeTempFolder("qvfonts");
        const fs::path lib = "/usr/share/fonts/truetype/liberation";
        const fs::path dejavu = "/usr/share/fonts/truetype/dejavu";
        const std::pair<fs::path, const char*> files[] = {
            {lib / "LiberationSans-Regular.ttf", "LiberationSans-Regular.ttf"},
            {lib / "LiberationSans-Bold.ttf", "LiberationSans-Bold.ttf"},
            {lib / "LiberationSans-Italic.ttf", "LiberationSans-Italic.ttf"},
            {lib / "LiberationMono-Regular.ttf", "Mono & <Co> 'x'.ttf"},
            {dejavu / "DejaVuSans.ttf", "DejaVuSans.ttf"},
        };
        for (const auto& [from, to] : files)
            fs::copy_file(from, dir / to);
        // Must be skipped by the scan; the count of 5 fonts in the first test would show it
        // otherwise.
        std::ofstream(dir / "readme.txt") << "not a font";
    }

    static void TearDownTestSuite() { fs::remove_all(dir); }

    // Runs a shell command and returns what it prints to standard output. The status is the one
    // from pclose, 0 when the command succeeded, or -1 when the pipe could not be opened.
    static std::string run(const std::string& cmd, int* status)
    {
        FILE* p = ::popen(cmd.c_str(), "r");
        std::string out;
        std::array<char, 512> buf{};
        while (p && fgets(buf.data(), buf.size(), p))
            out += buf.data();
        *status = p ? ::pclose(p) : -1;
        return out;
    }

    // Checks the entry with xmllint and returns the font element's attributes as it reads them.
    static std::string checkedByXmllint(const std::string& entry)
    {
        const fs::path file = dir / "entry.xml";
        // The stream closes with this statement, so xmllint sees the complete entry.
        std::ofstream(file, std::ios::binary) << entry;
        int status = 0;
        // The first call only checks that the XML is well formed and sends its errors into the
        // output; the second runs only if that passed and joins the attributes with "|". There is
        // no "|" between embedded and subset, so two true values read "truetrue".
        const std::string out =
            run("xmllint --noout " + file.string() + " 2>&1 && xmllint --xpath "
                "'concat(/fonts/font/@name,\"|\",/fonts/font/@filename,\"|\",/fonts/font/@italic,\"|\","
                "/fonts/font/@weight,\"|\",/fonts/font/@embedded,/fonts/font/@subset,\"|\",/fonts/font/@encoding)' " +
                    file.string(),
                &status);
        EXPECT_EQ(status, 0) << out;
        // Drops the line end that xmllint prints after the result, so callers can compare whole
        // strings.
        return out.ends_with("\n") ? out.substr(0, out.size() - 1) : out;
    }
};

TEST_F(FontsTest, ListsEachFamilyOnceSorted)
{
    TTruetypeFontMap map({dir.string()});
    EXPECT_EQ(map.Fonts().size(), 5u);
    // Five files make three families, as the regular, bold and italic Liberation Sans files share
    // one name. Each name is quoted and the list is separated by commas.
    EXPECT_EQ(map.EFontNames(), "\"DejaVu Sans\",\"Liberation Mono\",\"Liberation Sans\"");
    ASSERT_EQ(map.EFontFamilies().size(), 3u);
    for (size_t i = 1; i < map.Fonts().size(); ++i)
        EXPECT_LE(map.Fonts()[i - 1].first, map.Fonts()[i].first);
}

TEST_F(FontsTest, FindsTheStyleOrFallsBackToTheFirstOfTheFamily)
{
    TTruetypeFontMap map({dir.string()});
    struct Case {
        const char* name;
        int32_t weight;
        bool italic;
        const char* wantFile;  // empty: none
    };
    // An exact style wins; otherwise any weight or slant gets the family's first style, so Mono at
    // 900 still gives its only file. A family that is not found has no substitute.
    const Case cases[] = {
        {"Liberation Sans", 400, false, "LiberationSans-Regular.ttf"},
        {"Liberation Sans", 700, false, "LiberationSans-Bold.ttf"},
        {"Liberation Sans", 400, true, "LiberationSans-Italic.ttf"},
        {"Liberation Sans", 700, true, "LiberationSans-Regular.ttf"},  // no bold italic: the first style
        {"Liberation Mono", 900, false, "Mono & <Co> 'x'.ttf"},
        {"liberation sans", 400, false, ""},                           // names are exact
        {"Arial Unknown", 400, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.weight) + (c.italic ? " italic" : ""));
        const TTruetypeFontDef* def = map.FindFontDef(c.name, c.weight, c.italic);
        if (!*c.wantFile) {
            EXPECT_EQ(def, nullptr);
            EXPECT_EQ(map.GetFontConfigEntry(c.name, c.weight, c.italic), "");
            continue;
        }
        // Stops the test here, because the next line dereferences def.
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(fs::path(def->FFontFileName).filename(), c.wantFile);
    }
}

TEST_F(FontsTest, EntryIsWellFormedAndCarriesTheRequest)
{
    TTruetypeFontMap map({dir.string()});
    const std::string entry = map.GetFontConfigEntry("Liberation Sans", 700, false);
    // rfind with start position 0 can match only at the beginning, so this is a prefix check.
    EXPECT_EQ(entry.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fonts><font name=\"Liberation Sans\" ", 0), 0u)
        << entry;
    // The filename attribute is the full path of the file that was picked, here the bold one for
    // weight 700.
    EXPECT_EQ(checkedByXmllint(entry), "Liberation Sans|" + (dir / "LiberationSans-Bold.ttf").string() +
                                           "|false|bold|truetrue|Identity-H");
    // 499 is normal, 500 bold; italic is what was asked for.
    EXPECT_NE(map.GetFontConfigEntry("Liberation Sans", 499, true).find("italic=\"true\" weight=\"normal\""),
              std::string::npos);
    EXPECT_NE(map.GetFontConfigEntry("Liberation Sans", 500, false).find("weight=\"bold\""), std::string::npos);
}

TEST_F(FontsTest, NamesAndFilesAreEscaped)
{
    TTruetypeFontMap map({dir.string()});
    const std::string entry = map.GetFontConfigEntry("Liberation Mono", 400, false);
    // An "&" or "<" left raw would fail the xmllint check, and one escaped twice would come back
    // changed; only the exact file name passes.
    EXPECT_EQ(checkedByXmllint(entry),
              "Liberation Mono|" + (dir / "Mono & <Co> 'x'.ttf").string() + "|false|normal|truetrue|Identity-H");
}

TEST_F(FontsTest, AFileNameThatIsNoUtf8GivesNoEntry)
{
    // XML cannot carry the name, and a broken entry would fail in the layout engine.
    const fs::path own = dir / "latin1";
    fs::create_directories(own);
    // The byte E9 opens a multi-byte sequence in UTF-8, but the "j" after it cannot continue one,
    // so the name is invalid.
    fs::copy_file(dir / "DejaVuSans.ttf", own / "D\xe9jaVu.ttf");
    TTruetypeFontMap map({own.string()});
    // Shows that the font itself is found, so the empty entry below comes from the file name
    // alone.
    ASSERT_NE(map.FindFontDef("DejaVu Sans", 400, false), nullptr);
    EXPECT_EQ(map.GetFontConfigEntry("DejaVu Sans", 400, false), "");
}

TEST_F(FontsTest, StyleAvailabilityFromTheFamily)
{
    TTruetypeFontMap map({dir.string()});
    // The map owns the holders, so these pointers are good only while it lives.
    const TFontFamilyHolder* sans = nullptr;
    const TFontFamilyHolder* dejavu = nullptr;
    for (const auto& [name, holder] : map.EFontFamilies()) {
        if (name == "Liberation Sans")
            sans = holder.get();
        if (name == "DejaVu Sans")
            dejavu = holder.get();
    }
    ASSERT_TRUE(sans && dejavu);
    EXPECT_TRUE(FontStyleAvailable(sans, FontStyle::Bold));
    EXPECT_TRUE(FontStyleAvailable(sans, FontStyle::Italic));
    EXPECT_FALSE(FontStyleAvailable(dejavu, FontStyle::Bold));
    // Underline does not depend on a font file, unlike bold, which needs one in the family.
    EXPECT_TRUE(FontStyleAvailable(dejavu, FontStyle::Underline));
    // Without a family even the regular style is unavailable.
    EXPECT_FALSE(FontStyleAvailable(nullptr, FontStyle::Regular));
}

TEST(FontsInstalled, TheMachineFontsIncludeTheSubstitutesOfTheCommonFonts)
{
    // Without a folder list the map uses the machine's own fonts, so this test fails where one of
    // these families is not installed.
    TTruetypeFontMap map;
    for (const char* family : {"Liberation Sans", "Liberation Serif", "Liberation Mono", "DejaVu Sans"})
        EXPECT_NE(map.GetFontConfigEntry(family, 400, false), "") << family;
}

}  // namespace
