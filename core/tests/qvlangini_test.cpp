/*
 * Tests the layered language files: ini layers of four types are added to one object, merged into
 * sections with exact names, and asked for texts by section and key. The fixture writes small
 * layers into a temporary folder; further tests count index visits on large or crafted files and
 * compare random layers with a plain model kept beside. The last part loads the shipped English
 * file and checks it against the program's sources, its configuration and Python's reader. That
 * part finds its input through QV_DATA_DIR and QV_SOURCE_DIR, and a test stops at once when a
 * variable it needs is not set.
 */
#include "core/qvlangini.h"
#include "core/inifiles.h"
#include "core/tests/support/temphome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <utility>

using namespace qv;
namespace fs = std::filesystem;

namespace {

// Runs a shell command; its exit status, with what it printed in `out`.
int runCommand(const std::string& cmd, std::string& out)
{
    out.clear();
    // Only standard output is piped; a caller that wants error text adds 2>&1 to the command.
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    std::array<char, 256> buf{};
    // fgets returns at most 255 characters at a time, so a long line arrives in pieces and is
    // joined here.
    while (fgets(buf.data(), buf.size(), p))
        out += buf.data();
    // pclose gives the wait status, not the bare exit code: 0 means success, but an exit code of 1
    // comes back as 256 on Linux. Compare it with 0 only.
    return ::pclose(p);
}

class LangIniTest : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        dir = qv::testing::MakeTempFolder("qvlangini");
        // The main layer starts with a byte order mark and a comment, puts blanks around one
        // equals sign, leaves one text empty and mixes the case of its keys, all of which the
        // reader has to cope with.
        write("qvlang_DE.ini",
              "\xEF\xBB\xBF; main layer\n"
              "[UI_LABELS]\n"
              "QUORVEL_FILES = Quorvel Daten\n"
              "ONLY_MAIN=main\n"
              "IN_PRO=main\n"
              "IN_USER=main\n"
              "EMPTY=\n"
              "Ok_Button=Ok\n"
              "[BUTTON_CAPTIONS]\n"
              "OK_BUTTON=OK\n"
              "Cancel_BUTTON=Abbrechen\n");
        write("qvlang_pro_DE.ini", "[UI_LABELS]\nIN_PRO=pro\nONLY_PRO=pro\n");
        write("custom.ini", "[ui_labels]\nCUSTOM=lower\n");
        write("user.ini", "[UI_LABELS]\nIN_USER=user\nONLY_USER=user\n[USER_SECTION]\nX=y\n");
    }

    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string& name, const std::string& text) const
    {
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }
};

TEST_F(LangIniTest, LayersMergeWithTheLastAddedWinningExceptTheUserLayer)
{
    TQVLangInifile lang;
    lang.AddInifile(path("qvlang_DE.ini"), TQVLangType::qvlMain);
    lang.AddInifile(path("qvlang_pro_DE.ini"), TQVLangType::qvlPro);
    // The user layer is added after main and still must not replace IN_USER, so being added later
    // is not enough for it to win.
    lang.AddInifile(path("user.ini"), TQVLangType::qvlUser);
    lang.AddInifile(path("custom.ini"), TQVLangType::qvlCustom);

    struct Case {
        const char *section, *key;
        bool found;
        const char* value;
    };
    const Case cases[] = {
        {"UI_LABELS", "QUORVEL_FILES", true, "Quorvel Daten"},
        {"UI_LABELS", "ONLY_MAIN", true, "main"},
        {"UI_LABELS", "IN_PRO", true, "pro"},
        {"UI_LABELS", "ONLY_PRO", true, "pro"},
        {"UI_LABELS", "IN_USER", true, "main"},     // the user layer never overrides
        {"UI_LABELS", "ONLY_USER", true, "user"},   // but fills gaps
        {"USER_SECTION", "X", true, "y"},
        {"UI_LABELS", "EMPTY", true, ""},           // an empty text is an answer
        {"UI_LABELS", "Ok_Button", true, "Ok"},
        {"UI_LABELS", "OK_BUTTON", false, ""},      // keys are exact
        {"ui_labels", "CUSTOM", true, "lower"},     // sections are exact
        {"UI_LABELS", "CUSTOM", false, ""},
        {"ui_labels", "ONLY_MAIN", false, ""},
        {"BUTTON_CAPTIONS", "Cancel_BUTTON", true, "Abbrechen"},
        {"NOWHERE", "OK_BUTTON", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        // A miss must clear the caller's string, not leave it: the expected value is then empty.
        std::string value = "stale";
        EXPECT_EQ(lang.TryGetString(c.section, c.key, value), c.found);
        EXPECT_EQ(value, c.value);
        // GetString returns the default only on a miss; the EMPTY key is found and gives an empty
        // text, not dflt.
        EXPECT_EQ(lang.GetString(c.section, c.key, "dflt"), c.found ? c.value : "dflt");
    }
}

TEST_F(LangIniTest, AMissingLayerFileChangesNoText)
{
    TQVLangInifile lang;
    lang.AddInifile(path("qvlang_DE.ini"), TQVLangType::qvlMain);
    lang.AddInifile(path("no_such_file.ini"), TQVLangType::qvlCustom);
    EXPECT_EQ(lang.GetString("UI_LABELS", "IN_PRO", "d"), "main");
    // Adding a file that does not exist still makes a layer object, while a type that was never
    // added gives null.
    ASSERT_NE(lang.Inifile(TQVLangType::qvlCustom), nullptr);
    EXPECT_EQ(lang.Inifile(TQVLangType::qvlPro), nullptr);
}

TEST_F(LangIniTest, ReloadKeepsTheMergedTexts)
{
    TQVLangInifile lang;
    lang.AddInifile(path("qvlang_DE.ini"), TQVLangType::qvlMain);
    lang.AddInifile(path("qvlang_pro_DE.ini"), TQVLangType::qvlPro);
    write("qvlang_pro_DE.ini", "[UI_LABELS]\nIN_PRO=changed on disk\n");
    lang.Reload();  // layers are read whole when added; reloading merges the same texts
    EXPECT_EQ(lang.GetString("UI_LABELS", "IN_PRO", ""), "pro");
    EXPECT_EQ(lang.GetString("UI_LABELS", "ONLY_MAIN", ""), "main");
}

TEST_F(LangIniTest, SaveWritesEveryTextSortedIntoTheModFile)
{
    TQVLangInifile lang;
    lang.Save();  // no main layer: nothing happens
    EXPECT_FALSE(fs::exists(path("qvlang_DE.mod.ini")));

    lang.AddInifile(path("qvlang_DE.ini"), TQVLangType::qvlMain);
    // The output name comes from the main layer's: qvlang_DE.ini becomes qvlang_DE.mod.ini in the
    // same folder.
    lang.Save();
    ASSERT_TRUE(fs::exists(path("qvlang_DE.mod.ini")));

    // Read back by Python's own ini reader, names kept as written.
    const std::string cmd = "python3 -c \"import configparser,sys\n"
                            "c=configparser.RawConfigParser(strict=False)\n"
                            "c.optionxform=str\n"
                            "c.read(sys.argv[1],encoding='utf-8')\n"
                            "for s in c.sections():\n"
                            "  print('['+s+']')\n"
                            "  for k in c[s]: print(k+'='+c[s][k])\" " +
                            path("qvlang_DE.mod.ini");
    std::string out;
    ASSERT_EQ(runCommand(cmd, out), 0) << out;
    // Sections and keys are sorted without regard to case: Ok_Button stands before ONLY_MAIN,
    // which byte order would reverse because N sorts before k.
    EXPECT_EQ(out,
              "[BUTTON_CAPTIONS]\nCancel_BUTTON=Abbrechen\nOK_BUTTON=OK\n"
              "[UI_LABELS]\nEMPTY=\nIN_PRO=main\nIN_USER=main\nOk_Button=Ok\nONLY_MAIN=main\n"
              "QUORVEL_FILES=Quorvel Daten\n");
}

TEST_F(LangIniTest, ALargeSectionIsReadInOneLookupPerKey)
{
    // 20,000 keys in one section, a key repeated in another case (the first one wins).
    std::string text = "[BIG]\n";
    for (int k = 0; k < 20000; ++k)
        text += "KEY_" + std::to_string(k) + "=v" + std::to_string(k) + "\n";
    // key_7 repeats KEY_7 in another case and must lose, and [big] reopens BIG, so KEY_20000 lands
    // in the first section.
    text += "key_7=late\n[big]\nKEY_20000=reopened\n";
    write("big.ini", text);
    TQVLangInifile lang;
    lang.AddInifile(path("big.ini"), TQVLangType::qvlMain);
    EXPECT_EQ(lang.GetString("BIG", "KEY_7", ""), "v7");
    EXPECT_EQ(lang.GetString("BIG", "KEY_19999", ""), "v19999");
    EXPECT_EQ(lang.GetString("BIG", "KEY_20000", ""), "reopened");
    const TQVLangLayerFile* file = lang.Inifile(TQVLangType::qvlMain);
    ASSERT_NE(file, nullptr);
    // Reading the file and merging its texts: a few lookups per key, not one per pair of keys.
    EXPECT_LT(file->Probes(), 4u * 20002u);
}

// A language file someone else made, its keys chosen to share the first slots of each
// index under a rule anyone can work out (the no-case FNV-1a of the file's reading, the
// library's hash of the merged section, the cache's pair of them): reading and merging
// it still looks at a few slots per key, not at every key before it.
TEST_F(LangIniTest, KeysMadeToShareSlotsDoNotMakeReadingQuadratic)
{
    const size_t n = 2000, mask = 4095; // the indexes' size for n keys
    const std::hash<std::string_view> h;
    // Mixes the upper half of the hash into the lower, because the mask keeps only the low 12
    // bits.
    const auto fold = [](uint64_t v) { return uint32_t(v ^ (v >> 32)); };
    const auto fnvNoCase = [](std::string_view s) {
        uint64_t v = 14695981039346656037ull;
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF.
        for (char c : s)
            v = (v ^ uint8_t(std::tolower(static_cast<unsigned char>(c)))) * 1099511628211ull;
        return v;
    };
    // Each rule is a hash computed from the key text alone; a file crafted for it overloads the
    // first slots of an index that places its keys by the same rule.
    const struct {
        const char* name;
        std::function<uint64_t(std::string_view)> rule;
    } cases[] = {
        {"file", fnvNoCase},
        {"section", [&](std::string_view k) { return uint64_t(h(k)); }},
        {"cache", [&](std::string_view k) { return uint64_t(h("BIG") ^ (31 * h(k))); }},
    };
    for (const auto& c : cases) {
        std::string text = "[BIG]\n";
        size_t made = 0;
        // Tries K0, K1, K2 and so on and keeps those whose slot is below 8, about one in 512, so
        // roughly a million candidates are hashed to get 2,000 keys.
        for (uint64_t t = 0; made < n; ++t) {
            const std::string key = "K" + std::to_string(t);
            if ((fold(c.rule(key)) & mask) < 8) {
                text += key + "=v\n";
                ++made;
            }
        }
        write("crafted.ini", text);
        TQVLangInifile lang;
        lang.AddInifile(path("crafted.ini"), TQVLangType::qvlMain);
        // The made keys differ in their digits, so none is dropped as a duplicate and the section
        // must hold all n.
        ASSERT_EQ(lang.Sections().at("BIG")->Entries().size(), n) << c.name;
        // Adds the visits of the file's index and those of the merged object. The limit is 40 *
        // 2,000 = 80,000, while keys piled up in one run would cost about 2,000 * 2,000 / 2 = 2
        // million.
        const size_t visits = lang.Inifile(TQVLangType::qvlMain)->SlotVisits() + lang.SlotVisits();
        EXPECT_LT(visits, 40 * n) << c.name;
    }
}

// Random layers of names that differ only in case, read the plain way beside: a layer
// keeps the first of a section or key in any case; the merge matches names exactly, a
// later layer's text wins and the user layer only fills gaps.
TEST_F(LangIniTest, RandomLayersMergeAsAPlainReadingDoes)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    using Layer = std::vector<std::pair<std::string, Pairs>>;  // sections in file order
    // Names collide in other cases on purpose, and the long ones exceed the 15 characters that
    // libstdc++ keeps inside a std::string, so both ways of storing text are used.
    const std::vector<std::string> sections = {"UI", "ui", "Ui", "DATA", "data", "A_SECTION_NAME_PAST_SSO"};
    const std::vector<std::string> keys = {"OK",  "ok",  "Ok", "CANCEL", "cancel", "X",
                                           "A_KEY_LONGER_THAN_SSO", "a_key_longer_than_sso"};
    const auto sameNoCase = [](const std::string& a, const std::string& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    };
    // The fixed seed and the plain modulo below give the same draws on every run, so a failing
    // round can be repeated.
    std::mt19937 rng(20261217);
    const auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };

    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        std::map<std::string, std::map<std::string, std::string>> expected;
        std::array<Layer, 4> current;  // by TQVLangType
        std::array<bool, 4> added{};
        // Merges one layer into the model: other layers overwrite, the user layer sets only keys
        // that have no text yet. The lookup of the section creates it even when it has no pairs,
        // and the final comparison counts such empty sections too.
        const auto apply = [&](size_t layer) {
            for (const auto& [section, pairs] : current[layer]) {
                auto& texts = expected[section];
                for (const auto& [key, value] : pairs)
                    if (layer != size_t(TQVLangType::qvlUser) || !texts.count(key))
                        texts[key] = value;
            }
        };

        TQVLangInifile lang;
        for (int step = 0; step < 5; ++step) {
            // The first step always adds a file, so a reload has at least one layer to merge.
            if (step > 0 && rng() % 4 == 0) {
                lang.Reload();
                // The model is not cleared first: the current layers are merged over what is
                // there, in the order of the TQVLangType numbers, so texts of a layer that was
                // replaced stay.
                for (size_t layer : {0, 1, 2, 3})
                    if (added[layer])
                        apply(layer);
                continue;
            }
            // A file with comments, blank lines, lines without '=', pairs before any section
            // and names repeated in other cases.
            std::string text = rng() % 2 ? "\xEF\xBB\xBF" : "";
            Layer layer;
            Layer::value_type* open = nullptr;
            for (int line = int(rng() % 40); line > 0; --line) {
                switch (rng() % 8) {
                case 0: {
                    const std::string name = pick(sections);
                    text += (rng() % 2 ? "[" : " [ ") + name + "]\n";
                    // A section repeated in another case reopens the first one, under the first
                    // spelling.
                    auto it = std::find_if(layer.begin(), layer.end(),
                                           [&](const auto& s) { return sameNoCase(s.first, name); });
                    // Growing the vector may move its elements, but open is set anew at that
                    // moment, so it never points to an old place.
                    open = it != layer.end() ? &*it : &layer.emplace_back(name, Pairs{});
                    break;
                }
                case 1:
                    text += rng() % 2 ? "; a comment\n" : "\n";
                    break;
                case 2:
                    text += "no equals sign\n";
                    break;
                // Five of the eight draws end here. The pair enters the model only inside a
                // section and only if that section has no such key in any case, which is how the
                // reader is expected to treat it.
                default: {
                    const std::string key = pick(keys);
                    const std::string value = rng() % 5 ? "text " + std::to_string(rng() % 1000) : "";
                    text += key + (rng() % 2 ? "=" : " = ") + value + "\n";
                    if (open && std::none_of(open->second.begin(), open->second.end(),
                                             [&](const auto& p) { return sameNoCase(p.first, key); }))
                        open->second.emplace_back(key, value);
                }
                }
            }
            // A type may be drawn again; the new file then takes the place of the old one in
            // current, but texts merged before stay in the model.
            const size_t type = rng() % 4;
            const std::string file = "layer" + std::to_string(step) + ".ini";
            write(file, text);
            lang.AddInifile(path(file), TQVLangType(type));
            current[type] = layer;
            added[type] = true;
            apply(type);
        }

        // All 48 pairs of the listed names are asked for, so misses are checked as well as hits.
        for (const std::string& section : sections)
            for (const std::string& key : keys) {
                SCOPED_TRACE(section + "/" + key);
                const auto s = expected.find(section);
                const bool found = s != expected.end() && s->second.count(key);
                std::string value;
                EXPECT_EQ(lang.TryGetString(section, key, value), found);
                EXPECT_EQ(value, found ? s->second.at(key) : "");
            }
        // Nothing kept twice: the merged sections hold exactly the expected keys.
        std::map<std::string, std::map<std::string, std::string>> merged;
        for (const auto& [name, section] : lang.Sections()) {
            auto& texts = merged[name];
            for (const auto& entry : section->Entries())
                EXPECT_TRUE(texts.emplace(entry->FKey, entry->FValue).second) << name << "/" << entry->FKey;
        }
        EXPECT_EQ(merged, expected);
    }
}

TEST(LangKeyComparer, HashAndEqualityAreExact)
{
    const TLangKeyComparer cmp;
    const TLangKey a{"UI_LABELS", "OK"};
    EXPECT_TRUE(cmp(a, TLangKey{"UI_LABELS", "OK"}));
    EXPECT_FALSE(cmp(a, TLangKey{"ui_labels", "OK"}));
    EXPECT_FALSE(cmp(a, TLangKey{"UI_LABELS", "ok"}));
    // A key that owns its strings and a view of the same texts must hash alike, or a lookup by
    // view would miss the stored key.
    EXPECT_EQ(cmp(a), cmp(TLangKeyView{"UI_LABELS", "OK"}));
}

}  // namespace

namespace {

// The English file the program ships answers every button of the message dialog.
TEST(ShippedLanguageFile, EnglishHoldsTheButtonCaptionsAndFolderName)
{
    const char* dataDir = std::getenv("QV_DATA_DIR");
    ASSERT_NE(dataDir, nullptr);
    TQVLangInifile lang;
    lang.AddInifile(std::string(dataDir) + "/qvlang_en.ini", TQVLangType::qvlMain);
    for (const char* button : {"Yes", "No", "OK", "Cancel", "Abort", "Retry", "Ignore", "All", "NoToAll",
                               "YesToAll", "Help", "DoNotAskAgain", "DoNotShowAgain"}) {
        std::string caption;
        EXPECT_TRUE(lang.TryGetString("BUTTON_CAPTIONS", std::string(button) + "_BUTTON", caption)) << button;
        EXPECT_FALSE(caption.empty()) << button;
    }
    EXPECT_EQ(lang.GetString("UI_LABELS", "QUORVEL_FILES", ""), "Quorvel Data");
    EXPECT_EQ(lang.GetString("ACTION_CAPTIONS", "LANGUAGE_EN", ""), "English");
}

}  // namespace

namespace {

using TextKeys = std::set<std::pair<std::string, std::string>>;

// Every text the program's sources ask for by literal section and key: GetUILText
// calls, log messages by id and prompts by id (text and caption).
TextKeys textKeysUsedBySources(const fs::path& top)
{
    // \s* also matches line breaks, so calls wrapped over lines are found. A key built at run time
    // is not a literal and escapes the scan.
    const std::regex lookup(R"re(GetUILText(?:Multiline|LF)?\(\s*"([^"\\]+)"\s*,\s*"([^"\\]+)")re");
    // The comma is required, so the one-argument form that takes finished text is not counted as
    // an id.
    const std::regex logged(R"re(\b(?:TQVLogger::Log|FormatLogMessage)\(\s*"([A-Z][A-Z0-9_]*)"\s*,)re");
    // Only the first argument is read; alternatives that begin alike, such as PromptYesNo and
    // PromptYesNoAll, are told apart by the opening parenthesis that must follow.
    const std::regex prompt(
        R"re(\b(?:Prompt(?:Info|Error|Warning|OkCancel|YesNoCancel|OkRetry|YesNo|YesNoAll|YesNoDontAsk|InfoDontShow|Text|Caption)|ShowPromptFmt|ShowPrompt)\(\s*"([A-Z][A-Z0-9_]*)")re");
    TextKeys keys;
    // Only folders directly under the top are entered; hidden ones, build folders, data, testdata
    // and bench are left out, and so are tests folders further down.
    for (const auto& folder : fs::directory_iterator(top)) {
        const std::string name = folder.path().filename().string();
        if (!folder.is_directory() || name.starts_with(".") || name.starts_with("build") || name == "data" ||
            name == "testdata" || name == "bench")
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
            const std::string path = entry.path().string();
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h") || path.find("/tests/") != std::string::npos)
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            // Kept in a named string because the regex iterators and their matches point into it.
            const std::string text = ss.str();
            // The plain search spares files without the word the much slower regular expression.
            if (text.find("GetUILText") != std::string::npos)
                for (std::sregex_iterator m(text.begin(), text.end(), lookup), end; m != end; ++m)
                    keys.insert({(*m)[1], (*m)[2]});
            if (text.find("Log") != std::string::npos)
                for (std::sregex_iterator m(text.begin(), text.end(), logged), end; m != end; ++m)
                    keys.insert({"LOG_MESSAGES", (*m)[1]});
            if (text.find("Prompt") == std::string::npos)
                continue;
            for (std::sregex_iterator m(text.begin(), text.end(), prompt), end; m != end; ++m) {
                keys.insert({"PROMPT_TEXTS", (*m)[1]});
                keys.insert({"PROMPT_CAPTIONS", (*m)[1]});
            }
        }
    }
    return keys;
}

TEST(ShippedLanguageFile, EnglishHoldsEveryTextTheSourcesAskFor)
{
    const char* sourceDir = std::getenv("QV_SOURCE_DIR");
    const char* dataDir = std::getenv("QV_DATA_DIR");
    ASSERT_NE(sourceDir, nullptr);
    ASSERT_NE(dataDir, nullptr);
    const TextKeys used = textKeysUsedBySources(sourceDir);
    // The scan itself works: lookups of the core and of the record are among its finds.
    ASSERT_TRUE(used.count({"UI_LABELS", "QUORVEL_FILES"}));
    ASSERT_TRUE(used.count({"LOG_MESSAGES", "XML_INVALID_FIELDNAME"}));

    TQVLangInifile lang;
    lang.AddInifile(std::string(dataDir) + "/qvlang_en.ini", TQVLangType::qvlMain);
    // Texts that stay empty unless a translation fills them; a false Boolean value
    // prints as nothing.
    const TextKeys emptyOnPurpose = {{"DEFAULT_DESCRIPTIONS", "NEW_GUEST_SURNAME"},
                                     {"DEFAULT_DESCRIPTIONS", "NEW_GUEST_FIRSTNAME"},
                                     {"DATA_TEXT", "BOOL_FALSE"}};
    // Collects the gaps as lines, sorted because the set is, so that one run names them all.
    std::string missing;
    for (const auto& [section, key] : used) {
        std::string text;
        const bool found = lang.TryGetString(section, key, text);
        if (!found || (text.empty() && !emptyOnPurpose.count({section, key})))
            missing += "[" + section + "] " + key + "\n";
    }
    EXPECT_EQ(missing, "") << "texts the sources ask for that data/qvlang_en.ini lacks";
}

// A guest or group field the configuration declares is shown by its caption (column
// headings, field choices), never by its key.
TEST(ShippedLanguageFile, EnglishNamesEveryDeclaredGuestAndGroupField)
{
    const char* dataDir = std::getenv("QV_DATA_DIR");
    ASSERT_NE(dataDir, nullptr);
    TUTF8IniFile config(std::string(dataDir) + "/qvconfig.ini");
    TQVLangInifile lang;
    lang.AddInifile(std::string(dataDir) + "/qvlang_en.ini", TQVLangType::qvlMain);
    std::string missing;
    for (const char* section : {"GUESTDATA Datatypes", "GROUPDATA Datatypes"}) {
        std::vector<std::string> fields;
        config.ReadSection(section, fields);
        // Without this a misspelt or empty section would give no fields and the loop below would
        // pass unnoticed.
        EXPECT_GT(fields.size(), 5u) << section;
        for (const std::string& field : fields) {
            std::string caption;
            if (!lang.TryGetString("DATA_TEXT", field, caption) || caption.empty())
                missing += field + " ";
        }
    }
    EXPECT_EQ(missing, "") << "declared fields without a caption in [DATA_TEXT]";
}

TEST(ShippedLanguageFile, PythonReadsItWithoutARepeatedSectionOrKey)
{
    // Our reader quietly keeps the first of two equal keys; Python's strict reader refuses them.
    const char* dataDir = std::getenv("QV_DATA_DIR");
    ASSERT_NE(dataDir, nullptr);
    // Python's parser lower-cases key names by default, so two keys of a section that differ only
    // in case are refused as well.
    const std::string cmd = "python3 -c \"import configparser,sys\n"
                            "c=configparser.RawConfigParser(strict=True)\n"
                            "c.read_file(open(sys.argv[1],encoding='utf-8'))\" " +
                            std::string(dataDir) + "/qvlang_en.ini 2>&1";
    std::string out;
    // With 2>&1 in the command, out holds Python's error text, which names the repeated entry.
    EXPECT_EQ(runCommand(cmd, out), 0) << out;
}

TEST(ShippedLanguageFile, EnglishHoldsTheDisplayTextOfEveryObjectType)
{
    const char* dataDir = std::getenv("QV_DATA_DIR");
    ASSERT_NE(dataDir, nullptr);
    TQVLangInifile lang;
    lang.AddInifile(std::string(dataDir) + "/qvlang_en.ini", TQVLangType::qvlMain);
    for (const char* tag : {"QV_OBJECT", "QV_TABLE", "QV_SEAT", "QV_DANCEFLOOR", "QV_SEGMENT", "QV_SHAPE", "QV_LINE",
                            "QV_RECTANGLE", "QV_ROUNDED_RECTANGLE", "QV_ELLIPSE", "QV_IMAGE", "QV_TEXT", "QV_LABEL",
                            "QV_GROUP", "QV_OBJECT_GROUP"}) {
        std::string text;
        EXPECT_TRUE(lang.TryGetString("DATA_TEXT", tag, text) && !text.empty()) << tag;
    }
    // The placeholders take a number first and then a text, so a changed wording must keep %d
    // before %s.
    EXPECT_EQ(lang.GetString("UI_LABELS", "OBJ_NAME_MASK", ""), "Copy %d of %s");
    EXPECT_EQ(lang.GetString("LOG_MESSAGES", "XML_INVALID_FIELDNAME", ""),
              "Field \"%s\" not written to XML: not a valid element name");
}

}  // namespace
