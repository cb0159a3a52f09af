/*
 * Checks the lookup of user interface texts: the layers of language files, the fallback to English
 * and the choice of language. The UILTest cases share one temporary home with small language
 * files, and SetUp returns them to English. A text found in no layer comes back as its default and
 * is noted; a flush, a language switch, an idle event loop or the program's end writes it to the
 * per-user file, which the cases read back. That file lasts from case to case, so they use keys of
 * their own. The last test reads the shipped data files instead.
 */
#include "core/inifiles.h"
#include "core/paths.h"
#include "core/qvlangini.h"
#include "core/texts.h"
#include "core/uil.h"
#include "core/tests/support/temphome.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

using namespace qv;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are, which the encoding checks need. A file that cannot be
// opened gives an empty text, not an error.
std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Holds the language setting in a plain string that a test can set and read. SetLanguageFieldHost
// gets the address of a local object, so each test that attaches one detaches it with nullptr
// before it ends.
class FakeLanguageField : public IQVLanguageField {
public:
    std::string field;
    std::string ReadLanguageField() const override { return field; }
    void WriteLanguageField(const std::string& code) override { field = code; }
};

class UILTest : public ::testing::Test {
protected:
    // Shared by the whole suite: set before the first test and removed after the last, so a file
    // that one test writes is there for the next.
    static inline fs::path root;

    static void write(const std::string& rel, const std::string& text) { qv::testing::WriteTextFile(root / rel, text); }

    static void SetUpTestSuite()
    {
        root = qv::testing::MakeTempHome("qvuil");
        // Each value names the layer it comes from. IN_PARTNER is in all three English files,
        // IN_PRO in two and MAIN in one, so an answer shows which layer won. The German file has
        // MAIN alone, which leaves the other keys to the fallback.
        write("inst/qvlang_en.ini",
              "[UI_LABELS]\nMAIN=main\nIN_PRO=main\nIN_PARTNER=main\nEMPTY=\nMULTI=a\\nb\n"
              "[DATA_TEXT]\nRED=Red\nBLUE=Blue, dark\n[FORM_DESCRIPTIONS]\nGUEST_NAME=Guest's name\n"
              "[INPUT_FORMS]\nMAPPED=other.xml\n");
        write("inst/qvlang_pro_en.ini", "[UI_LABELS]\nIN_PRO=pro\nIN_PARTNER=pro\n");
        write("inst/qvlang_acme_en.ini", "[UI_LABELS]\nIN_PARTNER=acme\n");
        write("inst/qvlang_DE.ini", "[UI_LABELS]\nMAIN=Haupt\n");
        write("inst/forms/GUESTDATA_EN.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><f>\xC3\xA4</f>");
        // The byte E4 is ä in Windows-1252, but before "<" it is not valid UTF-8, and no XML
        // declaration names an encoding.
        write("inst/forms/pro/other.xml", "<f>\xE4</f>");
    }

    static void TearDownTestSuite()
    {
        FreeLanguageFiles();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    void SetUp() override
    {
        SetPartnerFolderName("acme");
        SetProFolderName("pro");
        SetUILanguage("en");
    }

    // Takes the code in upper case, as the per-user file has it in its name, whatever the case in
    // the install folder: qvlang_en.ini there, qvlang_EN.ini here.
    static fs::path userFile(const std::string& code)
    {
        return root / "home/.config/Quorvel" / ("qvlang_" + code + ".ini");
    }
};

TEST_F(UILTest, LayersPartnerOverProOverMain)
{
    EXPECT_EQ(GetCurrentUILanguageCode(), "EN");
    EXPECT_EQ(GetUILText("UI_LABELS", "MAIN", "d"), "main");
    EXPECT_EQ(GetUILText("UI_LABELS", "IN_PRO", "d"), "pro");
    EXPECT_EQ(GetUILText("UI_LABELS", "IN_PARTNER", "d"), "acme");
    // A key with an empty value counts as found, so the default "d" is not used.
    EXPECT_EQ(GetUILText("UI_LABELS", "EMPTY", "d"), "");
    EXPECT_EQ(GetUILText("UI_LABELS", "", "x"), "");
}

TEST_F(UILTest, LineBreakVariants)
{
    // The file holds a backslash and an n. This call turns them into CR LF, the next one into LF
    // alone.
    EXPECT_EQ(GetUILTextMultiline("UI_LABELS", "MULTI", ""), "a\r\nb");
    EXPECT_EQ(GetUILTextLF("UI_LABELS", "MULTI", ""), "a\nb");
    // A default goes through the same decoding as a text from a file.
    EXPECT_EQ(GetUILTextLF("UI_LABELS", "MISSING_MULTI", "x\\ny"), "x\ny");
}

TEST_F(UILTest, MissesAreRecordedInThePerUserFileWithTheLatestDefault)
{
    EXPECT_EQ(GetUILText("UI_LABELS", "NEW_TEXT", "first"), "first");
    EXPECT_EQ(GetUILText("UI_LABELS", "", "never recorded"), "");
    ASSERT_TRUE(FlushMissingTexts());
    std::string text = readFile(userFile("EN"));
    EXPECT_NE(text.find("[UI_LABELS]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("NEW_TEXT=first\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("never recorded"), std::string::npos);

    // The same key missed with another default replaces the earlier record, so a single NEW_TEXT
    // line with the newest default remains.
    EXPECT_EQ(GetUILText("UI_LABELS", "NEW_TEXT", "second"), "second");
    // A real line feed would break the line of an ini file, so it is recorded as a backslash and
    // an n, while the caller gets the default unchanged.
    EXPECT_EQ(GetUILText("OTHER", "K", "line1\nline2"), "line1\nline2");
    ASSERT_TRUE(FlushMissingTexts());
    text = readFile(userFile("EN"));
    EXPECT_NE(text.find("NEW_TEXT=second\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("NEW_TEXT=first"), std::string::npos) << text;
    EXPECT_NE(text.find("[OTHER]\nK=line1\\nline2\n"), std::string::npos) << text;
    // The per-user file is no layer: its texts are never read back.
    EXPECT_EQ(GetUILText("UI_LABELS", "NEW_TEXT", "third"), "third");
}

TEST_F(UILTest, ATextMissedAgainWithTheSameDefaultIsNotWrittenAgain)
{
    EXPECT_EQ(GetUILText("UI_LABELS", "ON_EVERY_PAINT", "p"), "p");
    ASSERT_TRUE(FlushMissingTexts());
    // With the file gone, any new write would bring it back. That it stays away below shows that
    // the repeated miss was not written.
    ASSERT_TRUE(fs::remove(userFile("EN")));
    // Asked again on the next paint: the file holds it already, so nothing is written.
    EXPECT_EQ(GetUILText("UI_LABELS", "ON_EVERY_PAINT", "p"), "p");
    ASSERT_TRUE(FlushMissingTexts());
    EXPECT_FALSE(fs::exists(userFile("EN")));
    // A new default is news.
    EXPECT_EQ(GetUILText("UI_LABELS", "ON_EVERY_PAINT", "q"), "q");
    ASSERT_TRUE(FlushMissingTexts());
    EXPECT_NE(readFile(userFile("EN")).find("ON_EVERY_PAINT=q"), std::string::npos);
    // Another language's file does not hold it yet.
    SetUILanguage("de");
    EXPECT_EQ(GetUILText("UI_LABELS", "ON_EVERY_PAINT", "q"), "q");
    ASSERT_TRUE(FlushMissingTexts());
    EXPECT_NE(readFile(userFile("DE")).find("ON_EVERY_PAINT=q"), std::string::npos);
}

TEST_F(UILTest, SwitchingLanguageReadsItsFilesAndRecordsInItsOwnUserFile)
{
    SetUILanguage("de");
    EXPECT_EQ(GetCurrentUILanguageCode(), "DE");
    EXPECT_EQ(GetUILText("UI_LABELS", "MAIN", "d"), "Haupt");
    // Left pending on purpose: no flush is called while German is current, so the switch has to
    // write it.
    EXPECT_EQ(GetUILText("UI_LABELS", "ONLY_ASKED_IN_DE", "de default"), "de default");
    SetUILanguage("en");  // flushes the German misses first
    EXPECT_EQ(GetUILText("UI_LABELS", "MAIN", "d"), "main");
    EXPECT_EQ(GetUILText("UI_LABELS", "ONLY_ASKED_IN_EN", "en default"), "en default");
    ASSERT_TRUE(FlushMissingTexts());
    // The first explicit flush came after the return to English, yet the German miss must be in
    // the German file, and the English one must not.
    const std::string de = readFile(userFile("DE"));
    const std::string en = readFile(userFile("EN"));
    EXPECT_NE(de.find("ONLY_ASKED_IN_DE=de default"), std::string::npos);
    EXPECT_EQ(de.find("ONLY_ASKED_IN_EN"), std::string::npos);
    EXPECT_NE(en.find("ONLY_ASKED_IN_EN=en default"), std::string::npos);
}

TEST_F(UILTest, AFailedRecordNeverReachesTheLookupAndIsRetried)
{
    // A folder where the file should be makes every write fail, for root too.
    fs::remove(userFile("EN"));
    // This also makes the folders above, so the write fails because of the file's name and not for
    // want of a folder.
    fs::create_directories(userFile("EN"));
    EXPECT_EQ(GetUILText("UI_LABELS", "UNWRITABLE", "kept"), "kept");
    // A failed flush keeps the miss pending: the next one writes UNWRITABLE without another
    // lookup.
    EXPECT_FALSE(FlushMissingTexts());
    // fs::remove deletes a folder only when it is empty, which holds as long as the failed write
    // left nothing in it.
    fs::remove(userFile("EN"));
    EXPECT_TRUE(FlushMissingTexts());
    EXPECT_NE(readFile(userFile("EN")).find("UNWRITABLE=kept"), std::string::npos);
}

TEST_F(UILTest, MissesAreWrittenWhenTheEventLoopIsNextIdle)
{
    qv::testing::EnsureApplication<QCoreApplication>();
    // Writes what earlier tests left pending, so that the lookup below is the only thing left to
    // record.
    ASSERT_TRUE(FlushMissingTexts());
    EXPECT_EQ(GetUILText("UI_LABELS", "ASKED_WHILE_BUSY", "busy"), "busy");
    EXPECT_EQ(readFile(userFile("EN")).find("ASKED_WHILE_BUSY"), std::string::npos);  // not in the lookup
    // One turn of the loop, with no flush called, has to bring the text into the file.
    QCoreApplication::processEvents();
    EXPECT_NE(readFile(userFile("EN")).find("ASKED_WHILE_BUSY=busy"), std::string::npos);
}

TEST_F(UILTest, MissesAreWrittenWhenTheProgramEnds)
{
    // Flushed before the child starts, so that the child's own miss is the one to look for.
    // std::exit still runs exit handlers and static destructors, which is the child's last chance
    // to write.
    ASSERT_TRUE(FlushMissingTexts());
    // A child that asks for a text and ends at once, before any event loop runs.
    EXPECT_EXIT(
        {
            GetUILText("UI_LABELS", "ASKED_BEFORE_EXIT", "bye");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // Parent and child use the same home folder, so the parent can read what the child wrote.
    EXPECT_NE(readFile(userFile("EN")).find("ASKED_BEFORE_EXIT=bye"), std::string::npos);
}

TEST_F(UILTest, TranslateFormDescription)
{
    // "$" marks a key. It is first looked up together with the form's name, here as GUEST_NAME in
    // FORM_DESCRIPTIONS, then alone in DATA_TEXT; if both miss, the key itself is shown, without
    // its "$".
    EXPECT_EQ(TranslateFormDescription("GUEST", "$NAME"), "Guest's name");
    EXPECT_EQ(TranslateFormDescription("EVENT", "$RED"), "Red");  // falls back to the data text
    EXPECT_EQ(TranslateFormDescription("EVENT", "$UNKNOWN"), "UNKNOWN");
    // A "$" with no key after it is plain text and comes back unchanged.
    EXPECT_EQ(TranslateFormDescription("EVENT", "$"), "$");
    EXPECT_EQ(TranslateFormDescription("EVENT", "plain"), "plain");
    ASSERT_TRUE(FlushMissingTexts());
    const std::string text = readFile(userFile("EN"));
    EXPECT_NE(text.find("UNKNOWN=UNKNOWN"), std::string::npos);
    // The combined key is recorded too, with the bare key as its default.
    EXPECT_NE(text.find("EVENT_UNKNOWN=UNKNOWN"), std::string::npos);
}

TEST_F(UILTest, TranslateDataTextList)
{
    // Items may be separated by a comma or a blank; each is translated alone and the list is then
    // put together again. "Blue, dark" needs quotes there because of its own comma, and GREEN,
    // which has no text, stays as its key.
    const std::pair<const char*, const char*> cases[] = {
        {"RED", "Red"},
        {"RED,BLUE", "Red,\"Blue, dark\""},
        {"\"RED\" GREEN", "Red,GREEN"},
        {"BLUE", "Blue, dark"},  // one item alone, unquoted
    };
    for (auto [in, want] : cases)
        EXPECT_EQ(TranslateDataTextList(in), want) << in;
}

TEST_F(UILTest, InputFormsFollowTheFormFolderRulesAndTheirEncoding)
{
    EXPECT_EQ(GetInputFormPath("GUESTDATA"), (root / "inst/forms/GUESTDATA_EN.xml").string());
    // The INPUT_FORMS section maps MAPPED to other.xml, and the file is found in the folder of the
    // pro name.
    EXPECT_EQ(GetInputFormPath("MAPPED"), (root / "inst/forms/pro/other.xml").string());
    EXPECT_EQ(LoadInputFormText("GUESTDATA"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><f>\xC3\xA4</f>");
    EXPECT_EQ(LoadInputFormText("MAPPED"), "<f>\xC3\xA4</f>");  // Windows-1252 read as such
    EXPECT_EQ(LoadInputFormText("NO_SUCH_FORM"), "");
}

TEST_F(UILTest, LanguageFieldOfTheSystemData)
{
    FakeLanguageField host;
    SetLanguageFieldHost(&host);
    EXPECT_EQ(GetUILanguage(), "DE");  // the field's default
    host.field = "fr";
    // No French file exists, yet the answer is FR: GetUILanguage reports the field in upper case,
    // while SetUILanguage is the one that falls back to English.
    EXPECT_EQ(GetUILanguage(), "FR");
    SetUILanguage("en");
    EXPECT_EQ(host.field, "EN");
    SetLanguageFieldHost(nullptr);
}

TEST_F(UILTest, DefaultLanguageOfTheSystemLocale)
{
    // ICU's default locale belongs to the whole process, so it is saved here and put back at the
    // end for the tests that follow.
    const icu::Locale saved = icu::Locale::getDefault();
    // Only languages whose text file ships count: here German, not French.
    const std::pair<const char*, const char*> cases[] = {{"de_DE", "de"}, {"de_AT", "de"}, {"fr_CA", "en"},
                                                         {"en_GB", "en"}, {"es_ES", "en"}, {"ja_JP", "en"}};
    // The region plays no part: de_AT gives "de" just as de_DE does.
    for (auto [locale, want] : cases) {
        // ICU functions do nothing when the code passed in already holds an error, so each call
        // starts from U_ZERO_ERROR.
        UErrorCode err = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), err);
        EXPECT_EQ(GetDefaultUILanguage(), want) << locale;
    }
    UErrorCode err = U_ZERO_ERROR;
    icu::Locale::setDefault(saved, err);
}

TEST_F(UILTest, EnglishLiesUnderEveryLanguage)
{
    SetUILanguage("de");
    // Pending misses go out before the German file is deleted, so that the records read below come
    // from this test.
    ASSERT_TRUE(FlushMissingTexts());
    fs::remove(userFile("DE"));
    const struct {
        const char* key;
        const char* want;
    } cases[] = {
        {"MAIN", "Haupt"},       // the German file's own text
        {"IN_PRO", "pro"},       // only in the English "pro" layer
        {"IN_PARTNER", "acme"},  // only in the English partner layer
        {"EMPTY", ""},           // an empty English text is a text
        {"NOWHERE", "d"},        // in no file at all: the default
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetUILText("UI_LABELS", c.key, "d"), c.want) << c.key;
    // Both texts exist only in English, and lists reach them through the same fallback as single
    // lookups.
    EXPECT_EQ(TranslateDataTextList("RED,BLUE"), "Red,\"Blue, dark\"");
    ASSERT_TRUE(FlushMissingTexts());
    // Only the text no file holds is news for the translators.
    const std::string recorded = readFile(userFile("DE"));
    EXPECT_NE(recorded.find("NOWHERE=d"), std::string::npos) << recorded;
    // A text found in the English layer is not a miss, even though the German file lacks it.
    EXPECT_EQ(recorded.find("IN_PRO"), std::string::npos) << recorded;
    // Back in English nothing of German is left.
    SetUILanguage("en");
    EXPECT_EQ(GetUILText("UI_LABELS", "MAIN", "d"), "main");
}

TEST_F(UILTest, ALanguageWithoutItsFileIsEnglish)
{
    FakeLanguageField host;
    SetLanguageFieldHost(&host);
    for (const char* stored : {"FR", "fr", "XX", "../DE", ""}) {
        // The field starts with the code that has no file, so "EN" afterwards shows that
        // SetUILanguage stored the language really in use and not the one asked for.
        host.field = stored;
        SetUILanguage(stored);
        EXPECT_EQ(GetCurrentUILanguageCode(), "EN") << stored;
        EXPECT_EQ(host.field, "EN") << stored;  // the setting no longer asks for it
        // The default differs from the file's text in case, so "main" shows that the English file
        // was read.
        EXPECT_EQ(GetUILText("UI_LABELS", "MAIN", "MAIN"), "main") << stored;
        EXPECT_FALSE(IsUILanguageShipped(stored)) << stored;
    }
    EXPECT_TRUE(IsUILanguageShipped("de"));
    EXPECT_TRUE(IsUILanguageShipped("EN"));
    // The answer is in upper case whatever the case of the question, and a language without a file
    // gives EN.
    EXPECT_EQ(ShippedUILanguage("de"), "DE");
    EXPECT_EQ(ShippedUILanguage("fr"), "EN");
    SetLanguageFieldHost(nullptr);
}

TEST_F(UILTest, PerLanguageFilesFallBackToEnglish)
{
    write("inst/help/EN/index.html", "en");
    write("inst/tips_EN.txt", "en");
    write("inst/tips_DE.txt", "de");
    // LanguageFilePath gets a function from code to path and tries it with the current language
    // and with English, so the caller alone decides how its files are named. The lambdas need no
    // capture because root is static.
    const auto tips = [](const std::string& code) { return (root / ("inst/tips_" + code + ".txt")).string(); };
    const auto other = [](const std::string& code) { return (root / ("inst/other_" + code + ".txt")).string(); };
    SetUILanguage("de");
    EXPECT_EQ(LanguageFilePath(tips), tips("DE"));
    EXPECT_EQ(LanguageFilePath(other), other("EN"));  // neither exists: the English name
    // The help folder has no DE part, so the English page is given although German is current.
    EXPECT_EQ(GetHelpPath("index.html"), (root / "inst/help/EN/index.html").string());
    EXPECT_EQ(GetInputFormPath("GUESTDATA"), (root / "inst/forms/GUESTDATA_EN.xml").string());
    EXPECT_EQ(LoadInputFormText("GUESTDATA"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><f>\xC3\xA4</f>");
    // Added while German is already in use: the next load finds it, so the choice between the
    // files is made anew and not kept from the load above.
    write("inst/forms/GUESTDATA_DE.xml", "<de/>");
    EXPECT_EQ(LoadInputFormText("GUESTDATA"), "<de/>");
    // Removed again because the install folder is shared with the other tests.
    fs::remove(root / "inst/forms/GUESTDATA_DE.xml");
}

TEST_F(UILTest, TextComparisonsIgnoreCase)
{
    EXPECT_TRUE(StartsWithText("qvdb://1234", "QVDB://"));
    // A prefix longer than the text is no match, even where the text agrees as far as it goes.
    EXPECT_FALSE(StartsWithText("qv", "qvdb"));
    EXPECT_TRUE(EndsWithText("Gala.QVE", ".qve"));
    EXPECT_FALSE(EndsWithText("Gala.qve", ".qvr"));
}

TEST_F(UILTest, LookupsFromOtherThreadsDuringASwitch)
{
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    // t is captured by value, since the loop changes it while the threads start. The rest is
    // captured by reference, which works because all threads are joined before those variables go.
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            while (!stop) {
                const std::string v = GetUILText("UI_LABELS", "MAIN", "d");
                // Either language is right, as a lookup may fall before or after a switch. The
                // default "d" would mean that a reader met the texts half loaded.
                if (v != "main" && v != "Haupt")
                    ++wrong;
                // Each reader also adds misses under a key of its own, so that recording runs
                // against the flush that a switch makes.
                GetUILText("THREAD", "MISS_" + std::to_string(t), "x");
            }
        });
    // The last round, i = 19, is odd, so the loop ends in English.
    for (int i = 0; i < 20; ++i)
        SetUILanguage(i % 2 ? "en" : "de");
    // Must come before the joins, since the readers run until they see it.
    stop = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(wrong, 0);
}

// Every key the shipped definition files name is answered by the shipped English file:
// a missing one would show the user its key.
TEST(ShippedTexts, EveryKeyOfTheShippedDefinitionsHasAnEnglishText)
{
    // The source tree is found through the environment; without the variable the test fails here
    // instead of checking nothing.
    const char* source = std::getenv("QV_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const fs::path data = fs::path(source) / "data";
    TQVLangInifile english;
    // The main file alone is loaded, so a text that only a pro or partner file has would count as
    // missing.
    english.AddInifile((data / "qvlang_en.ini").string(), TQVLangType::qvlMain);
    TUTF8IniFile config((data / "qvconfig.ini").string());

    // A set, so a key that many files name is checked and reported once.
    std::set<std::pair<std::string, std::string>> wanted;  // section, key
    // Calls f with the first group of every match. The regex has a name of its own because the
    // iterator keeps a pointer to it, and a text passed as a temporary lives until the whole call
    // is over.
    const auto each = [](const std::string& text, const char* pattern, const std::function<void(const std::string&)>& f) {
        const std::regex re(pattern);
        for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
            f((*it)[1].str());
    };
    // Reduces a comma list to its keys: "NAME:120" gives NAME. Items that end in a dot or contain
    // %, @ or | are left out. Without a colon, find gives npos and substr keeps the whole item.
    const auto items = [](const std::string& list) {
        std::vector<std::string> out;
        for (std::string& item : CommaTextToList(list))
            if (!item.empty() && item.back() != '.' && item.find_first_of("%@|") == std::string::npos)
                out.push_back(item.substr(0, item.find(':')));
        return out;
    };
    const std::string menus = readFile(data / "menus.xml");
    // The blank before the attribute's name keeps out longer names that merely end in "action".
    each(menus, R"re( action="([^"]+)")re", [&](const std::string& k) { wanted.insert({"ACTION_CAPTIONS", k}); });
    each(menus, R"re( caption="([^"]+)")re", [&](const std::string& k) { wanted.insert({"MENU_CAPTIONS", k}); });
    // (?:...) groups without capturing, so the id is still the first group.
    each(readFile(data / "filters.xml"), R"re(<(?:FILTER|SORTER) id="([^"]+)")re",
         [&](const std::string& k) { wanted.insert({"ACTION_CAPTIONS", k}); });
    for (const auto& entry : fs::directory_iterator(data / "forms")) {
        if (!EndsWithText(entry.path().filename().string(), "_EN.xml"))
            continue;
        const std::string form = readFile(entry.path());
        // Only values that start with "$" are keys; other descriptions are shown as they stand and
        // need no text.
        each(form, R"re(description="\$([^"]+)")re", [&](const std::string& k) { wanted.insert({"DATA_TEXT", k}); });
        // A choice set is one step further away: its name leads to an entry under "Value Sets" in
        // the configuration, and the items of that entry are the keys.
        each(form, R"re(choice-set="\$([^"]+)")re", [&](const std::string& set) {
            for (const std::string& k : items(config.ReadString("Value Sets", set, "")))
                wanted.insert({"DATA_TEXT", k});
        });
    }
    std::vector<std::string> sets;
    config.ReadSection("Value Sets", sets);
    // Takes the _CHOICE sets even when no form names them; keys already found through a form fall
    // together in the set.
    for (const std::string& set : sets)
        if (EndsWithText(set, "_CHOICE"))
            for (const std::string& k : items(config.ReadString("Value Sets", set, "")))
                wanted.insert({"DATA_TEXT", k});
    std::vector<std::string> sections;
    config.ReadSections(sections);
    // Every section is asked for ColumnFields; one without it gives the empty default and so no
    // keys.
    for (const std::string& section : sections)
        for (const std::string& k : items(config.ReadString(section, "ColumnFields", "")))
            wanted.insert({"DATA_TEXT", k});
    std::vector<std::string> categories;
    config.ReadSectionValues("Table Categories", categories);
    // The lines read "name=value" and the value is the key. A line without "=" is taken whole,
    // since npos + 1 wraps to 0.
    for (const std::string& line : categories)
        wanted.insert({"CATEGORY_TEXT", line.substr(line.find('=') + 1)});

    // Without this, a missing file or a pattern that no longer fits would leave the set nearly
    // empty, and the loop below would pass with little checked.
    ASSERT_GT(wanted.size(), 400u);  // the files were read
    std::string text;
    for (const auto& [section, key] : wanted) {
        const bool has = english.TryGetString(section, key, text);
        // Three ways to fail: no entry, an empty text, or a text equal to its key. The message
        // shows section, key and text, and EXPECT goes on, so one run lists every gap.
        EXPECT_TRUE(has && !text.empty() && text != key) << section << " " << key << " shows \"" << text << "\"";
    }
}

}  // namespace
