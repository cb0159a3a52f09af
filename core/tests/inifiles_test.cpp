/*
 * Checks the INI classes through real files: a test writes text, works on it through TUTF8IniFile
 * or a chain of TUTF8ConfigFile layers, then compares the values read or the file's exact bytes.
 * The file on disk is the shared state, so several tests open a second object or a second process
 * on the same path and expect it to see finished writes. Refused writes must raise
 * EIniFileException and leave the old text in place. Tests that need another user, a size limit or
 * a rival writer fork a child, which reports back through its exit code.
 */
#include "core/inifiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
namespace fs = std::filesystem;

namespace {

// Gives each test a directory of its own under the system's temporary path and removes it
// afterwards. The process id and test name in its name keep parallel runs apart.
class IniFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("qv_ini_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that crashed may have left a directory with the same name; its files would
        // otherwise leak into this test.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Path(const std::string& name) const { return (dir / name).string(); }
    void Write(const std::string& name, const std::string& text) const
    {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before an ini object opens it. Binary mode passes \r\n through unchanged.
        std::ofstream(Path(name), std::ios::binary) << text;
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    fs::path dir;
};

} // namespace

TEST_F(IniFiles, ReadsTrimmedUnquotedValuesIgnoringCase)
{
    Write("a.ini", "; comment\r\n[Main]\r\nName = \"  Quoted value \" \r\nPlain=  a=b  \r\nSingle='x'\r\n"
                   "Half=\"open\r\nEmpty=\r\n[Other]\r\nName=other\r\n");
    TUTF8IniFile ini(Path("a.ini"));
    // Trimming comes before unquoting: the blanks outside the quotes go, those inside stay. A lone
    // opening quote, as in Half, is not a pair and remains part of the value.
    EXPECT_EQ(ini.ReadString("main", "NAME", "d"), "  Quoted value ");
    // The first equals sign ends the key, so a later one belongs to the value.
    EXPECT_EQ(ini.ReadString("Main", "plain", "d"), "a=b");
    EXPECT_EQ(ini.ReadString("Main", "Single", "d"), "x");
    EXPECT_EQ(ini.ReadString("Main", "Half", "d"), "\"open");
    EXPECT_EQ(ini.ReadString("Main", "Empty", "d"), "");
    EXPECT_EQ(ini.ReadString("Main", "Missing", "d"), "d");
    EXPECT_EQ(ini.ReadString("Nowhere", "Name", "d"), "d");
    // The old entry shows that ReadSections replaces the list's content instead of adding to it.
    std::vector<std::string> list{"stale"};
    ini.ReadSections(list);
    EXPECT_EQ(list, (std::vector<std::string>{"Main", "Other"}));
    ini.ReadSection("MAIN", list);
    EXPECT_EQ(list, (std::vector<std::string>{"Name", "Plain", "Single", "Half", "Empty"}));
}

TEST_F(IniFiles, MissingFileReadsAsEmpty)
{
    TUTF8IniFile ini(Path("none.ini"));
    EXPECT_EQ(ini.ReadString("S", "K", "def"), "def");
    EXPECT_EQ(ini.ReadInteger("S", "K", 7), 7);
    std::vector<std::string> list{"x"};
    ini.ReadSections(list);
    EXPECT_TRUE(list.empty());
}

TEST_F(IniFiles, WritesInPlaceAndKeepsOtherLines)
{
    Write("w.ini", "; keep me\n[A]\nx=1\ny=2\n\n[B]\nz=3\n");
    TUTF8IniFile ini(Path("w.ini"));
    ini.WriteString("a", "X", "10");
    EXPECT_EQ(ini.ReadString(" A ", " x ", ""), "10"); // names are read trimmed, as they are written
    ini.WriteString("A", "new", "n");
    ini.WriteString("C", "k", "v");
    // The replaced line stays where it was but takes the new spelling X. The new key goes after
    // the last key of its section, before the blank line, and a new section goes to the end behind
    // a blank line.
    EXPECT_EQ(Read("w.ini"), "; keep me\n[A]\nX=10\ny=2\nnew=n\n\n[B]\nz=3\n\n[C]\nk=v\n");
}

TEST_F(IniFiles, UmlautsAndLongValuesRoundTripAsUtf8)
{
    TUTF8IniFile ini(Path("u.ini"));
    ini.WriteString("Texts", "City", "Köln Straße");
    std::string longValue(20000, 'v');
    longValue += "end";
    ini.WriteString("Texts", "Long", longValue);
    // The literal is split before the e because a hex escape takes in every hex digit that
    // follows, so \x9Fe would be read as one escape.
    EXPECT_NE(Read("u.ini").find("City=K\xC3\xB6ln Stra\xC3\x9F" "e"), std::string::npos);
    TUTF8IniFile again(Path("u.ini"));
    EXPECT_EQ(again.ReadString("Texts", "City", ""), "Köln Straße");
    EXPECT_EQ(again.ReadString("Texts", "Long", ""), longValue); // no cut at 8047 bytes
}

TEST_F(IniFiles, EveryValueReadsBackAsWritten)
{
    TUTF8IniFile ini(Path("q.ini"));
    // Written plainly, most of these would come back changed, since reading trims blanks and
    // strips a pair of quotes. The writer has to protect such values and leave x as it is.
    const std::string values[] = {"\"quoted\"", "'single'", "  padded\t", "\"half", "a \"b\" c", "\"\"", "x"};
    for (size_t i = 0; i < std::size(values); ++i)
        ini.WriteString("Q", "K" + std::to_string(i), values[i]);
    TUTF8IniFile again(Path("q.ini"));
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(again.ReadString("Q", "K" + std::to_string(i), "?"), values[i]) << values[i];
    EXPECT_NE(Read("q.ini").find("K6=x\n"), std::string::npos); // plain values stay plain
}

TEST_F(IniFiles, SeesChangesMadeThroughAnotherObject)
{
    TUTF8IniFile a(Path("s.ini")), b(Path("s.ini"));
    // This read comes before the file exists, so b could hold on to the empty state; the next read
    // must still find what a has written.
    EXPECT_EQ(b.ReadString("S", "K", "none"), "none");
    a.WriteString("S", "K", "v1");
    EXPECT_EQ(b.ReadString("S", "K", "none"), "v1");
    a.DeleteKey("S", "k");
    EXPECT_EQ(b.ReadString("S", "K", "none"), "none");
    a.WriteString("S", "K", "v2");
    a.EraseSection("s");
    std::vector<std::string> list;
    b.ReadSections(list);
    EXPECT_TRUE(list.empty());
}

// Two programs writing the same file at once keep each other's keys: each write reads,
// changes and replaces the file under a lock, so no write starts from a stale copy.
TEST_F(IniFiles, TwoProcessesWritingAtOnceKeepEveryKey)
{
    const std::string file = Path("shared.ini");
    constexpr int kKeys = 200;
    std::vector<pid_t> children;
    for (const char* who : {"A", "B"}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit and so never reaches TearDown, which would delete the
        // directory while the other writer still uses it. Exceptions are caught for the same
        // reason and become exit code 1.
        if (pid == 0) {
            int failed = 0;
            try {
                TUTF8IniFile ini(file);
                for (int i = 0; i < kKeys; ++i)
                    ini.WriteString(std::string("Writer") + who, "Key" + std::to_string(i), who + std::to_string(i));
            } catch (...) {
                failed = 1;
            }
            ::_exit(failed);
        }
        children.push_back(pid);
    }
    // Both writers must have ended before the file is read, or keys still to come would count as
    // lost.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    TUTF8IniFile ini(file);
    for (const char* who : {"A", "B"}) {
        std::vector<std::string> keys;
        ini.ReadSection(std::string("Writer") + who, keys);
        // The count shows missing or extra keys, the loop below wrong values. A writer that saved
        // from an old copy would drop the keys its rival had added since.
        EXPECT_EQ(keys.size(), size_t(kKeys)) << who;
        for (int i = 0; i < kKeys; ++i)
            EXPECT_EQ(ini.ReadString(std::string("Writer") + who, "Key" + std::to_string(i), "lost"),
                      who + std::to_string(i));
    }
}

TEST_F(IniFiles, RefusedWritesRaiseAndLeaveFileAlone)
{
    // The folders in this path do not exist, and a write does not create them.
    TUTF8IniFile noDir(Path("missing/dir/x.ini"));
    EXPECT_THROW(noDir.WriteString("S", "K", "v"), EIniFileException);
    try {
        noDir.WriteString("S", "K", "v");
    } catch (const EIniFileException& e) {
        EXPECT_NE(std::string(e.what()).find("kann nicht geschrieben werden"), std::string::npos);
    }

    Write("i.ini", "[S]\nK=old\n");
    TUTF8IniFile ini(Path("i.ini"));
    // A line break would inject keys or sections into the file.
    EXPECT_THROW(ini.WriteString("S", "K", "a\n[Evil]\nx=1"), EIniFileException);
    // Since the first equals sign ends the key, this would read back as key K with the value
    // "J=v".
    EXPECT_THROW(ini.WriteString("S", "K=J", "v"), EIniFileException);
    EXPECT_EQ(Read("i.ini"), "[S]\nK=old\n");
}

// A file the user made read-only, and a disk that takes nothing more (a file size
// limit in a child process): the write raises, the file keeps its text and its mode,
// and no temporary file is left.
TEST_F(IniFiles, ReadOnlyFileAndFullDiskKeepTheFile)
{
    // These 17 bytes fit under the 64-byte limit set below, so only the large write can break it.
    // The line of # signs is neither key nor section and has to survive as well.
    const std::string old = "[S]\nK=old\n" + std::string(6, '#') + "\n";
    Write("r.ini", old);
    ASSERT_EQ(::chmod(Path("r.ini").c_str(), 0444), 0);
    {
        TUTF8IniFile ini(Path("r.ini"));
        // The file's mode alone would not stop a replacement by rename, which needs write
        // permission on the directory only, so the refusal must come from the class.
        EXPECT_THROW(ini.WriteString("S", "K", "new"), EIniFileException);
    }
    struct stat st {};
    ASSERT_EQ(::stat(Path("r.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(Read("r.ini"), old);
    // With write permission back, the failure in the child can come only from the size limit.
    ASSERT_EQ(::chmod(Path("r.ini").c_str(), 0644), 0);

    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Going over the limit normally kills the process with SIGXFSZ; with the signal ignored,
        // the write call fails with an error instead, much as on a full disk.
        const rlimit small{64, 64};
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0)
            ::_exit(10);
        TUTF8IniFile ini(Path("r.ini"));
        try {
            ini.WriteString("S", "K", std::string(4096, 'x'));
            ::_exit(11);
        } catch (const EIniFileException&) {
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no size limit, 11: the write passed";
    EXPECT_EQ(Read("r.ini"), old);
    // The lock file may stay behind; any other name would be a leftover of the failed write.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_TRUE(e.path().filename() == "r.ini" || e.path().filename() == "r.ini.lock") << e.path();
}

// A settings file another user owns (mode 600) in a folder anyone may write: the
// reader gets defaults, but no write may replace the file with a copy holding one key.
// Run as root, the check drops to user "nobody" in a child process.
TEST_F(IniFiles, UnreadableFileKeepsItsKeysAndRefusesWrites)
{
    Write("a.ini", "[S]\nK=secret\nL=2\n");
    // For root, mode 0600 shuts out the user the child becomes; for anyone else, mode 0 shuts out
    // even the owner.
    ASSERT_EQ(::chmod(Path("a.ini").c_str(), ::geteuid() == 0 ? 0600 : 0), 0);
    // With the directory open to all, the system would allow replacing the file, so its text
    // depends on the class refusing.
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group has to change first: after setuid the process no longer has the right to call
        // setgid for another group.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(10);
        TUTF8IniFile ini(Path("a.ini"));
        if (ini.ReadString("S", "K", "dflt") != "dflt")
            ::_exit(11);
        // The second attempt shows that a refused write does not leave the object in a state where
        // the next one passes.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                ini.WriteString("S", "M", "new");
                ::_exit(12);
            } catch (const EIniFileException&) {
            }
        }
        // Whether these two raise is left open; the parent checks only that the file's text is
        // unchanged.
        try {
            ini.EraseSection("S");
            ini.DeleteKey("S", "K");
        } catch (const EIniFileException&) {
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: cannot drop to nobody, 11: read gave the file's value, 12: write passed";
    ::chmod(Path("a.ini").c_str(), 0600);
    EXPECT_EQ(Read("a.ini"), "[S]\nK=secret\nL=2\n");
    EXPECT_EQ(fs::directory_iterator(dir)->path().filename(), "a.ini"); // no temporary left behind
}

TEST_F(IniFiles, TypedValues)
{
    Write("t.ini", "[T]\nhex=$1F\nhex2=0x10\nbad=12a\nf=1,5\nb=0\nbig=4294967295\nhuge=-9223372036854775808\n");
    TUTF8IniFile ini(Path("t.ini"));
    // $ and 0x both mark hexadecimal: $1F is 16 + 15 = 31. Text after the digits, as in 12a, makes
    // the whole value invalid and gives the default.
    EXPECT_EQ(ini.ReadInteger("T", "hex", 0), 31);
    EXPECT_EQ(ini.ReadInteger("T", "hex2", 0), 16);
    EXPECT_EQ(ini.ReadInteger("T", "bad", -1), -1);
    EXPECT_EQ(ini.ReadInteger("T", "big", -1), -1); // beyond 32 bits: not wrapped to another number
    // This is -2^63, whose low 32 bits are all zero; cutting it down would give 0 instead of the
    // default 7.
    EXPECT_EQ(ini.ReadInteger("T", "huge", 7), 7);
    // A comma is accepted as the decimal sign when reading, while WriteFloat below writes a point.
    EXPECT_DOUBLE_EQ(ini.ReadFloat("T", "f", 0), 1.5);
    EXPECT_FALSE(ini.ReadBool("T", "b", true));
    ini.WriteFloat("T", "g", 2.25);
    ini.WriteBool("T", "yes", true);
    EXPECT_EQ(ini.ReadString("T", "g", ""), "2.25");
    EXPECT_EQ(ini.ReadString("T", "yes", ""), "1");
    EXPECT_TRUE(ini.ValueExists("t", "HEX"));
    EXPECT_FALSE(ini.SectionExists("U"));
}

TEST_F(IniFiles, LayeredChainReadsUpperFirstAndWritesOwnLayer)
{
    Write("main.ini", "[Sec]\nA=main-a\nB=main-b\nC=main-c\n[OnlyMain]\nk=1\n");
    Write("pro.ini", "[Sec]\nB=pro-b\nC=no_value\nD=pro-d\n[OnlyPro]\nk=2\n");
    Write("partner.ini", "[Sec]\nA=\nD=No_Value\nE=partner-e\n[onlymain]\nj=3\n");
    // Each layer owns the one beneath it: partner lies over pro, and pro over main. A read starts
    // at partner and moves down until a layer gives an answer.
    auto chain = std::make_unique<TUTF8ConfigFile>(
        Path("partner.ini"),
        std::make_unique<TUTF8ConfigFile>(Path("pro.ini"), std::make_unique<TUTF8IniFile>(Path("main.ini"))));

    struct Case {
        const char* key;
        const char* expected;
    } cases[] = {
        {"A", ""},        // an empty value in an upper layer is an answer
        {"B", "pro-b"},
        {"C", "main-c"},  // NO_VALUE in any case falls through
        {"D", "pro-d"},
        {"E", "partner-e"},
        {"F", "default"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chain->ReadString("Sec", c.key, "default"), c.expected) << c.key;

    std::vector<std::string> list;
    chain->ReadSections(list);
    // Names come from the lowest layer upwards without repeats that differ only in case, so
    // partner's [onlymain] adds nothing and main's spelling stays.
    EXPECT_EQ(list, (std::vector<std::string>{"Sec", "OnlyMain", "OnlyPro"}));
    chain->ReadSection("Sec", list);
    EXPECT_EQ(list, (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    chain->ReadSectionValues("Sec", list);
    // Values follow the same rule as ReadString: C skips the marker in pro and shows main's text,
    // D skips the one in partner and shows pro's.
    EXPECT_EQ(list, (std::vector<std::string>{"A=", "B=pro-b", "C=main-c", "D=pro-d", "E=partner-e"}));

    std::string mainBefore = Read("main.ini"), proBefore = Read("pro.ini");
    chain->WriteString("Sec", "B", "partner-b");
    EXPECT_EQ(chain->ReadString("Sec", "B", ""), "partner-b");
    EXPECT_EQ(Read("main.ini"), mainBefore);
    EXPECT_EQ(Read("pro.ini"), proBefore);
    chain->EraseSection("Sec");
    // Erasing touched only partner's file. Its empty A no longer answers, so main's value shows
    // through again.
    EXPECT_EQ(chain->ReadString("Sec", "A", "x"), "main-a");
}

TEST_F(IniFiles, DestroyingOutermostFreesWholeChain)
{
    // Sits innermost and sets the flag in its destructor, so the flag turns true only if each
    // outer layer destroys the one it holds. The flag is declared outside the block below because
    // it must outlive the chain.
    struct Probe : TUTF8IniFile {
        Probe(const std::string& f, bool* flag) : TUTF8IniFile(f), freed(flag) {}
        ~Probe() override { *freed = true; }
        bool* freed;
    };
    bool freed = false;
    {
        TUTF8ConfigFile outer(Path("o.ini"),
                              std::make_unique<TUTF8ConfigFile>(Path("m.ini"), std::make_unique<Probe>(Path("i.ini"), &freed)));
        EXPECT_FALSE(freed);
    }
    EXPECT_TRUE(freed);
}

TEST_F(IniFiles, FileWeWriteIsReadByPythonConfigparser)
{
    TUTF8IniFile ini(Path("py.ini"));
    ini.WriteString("Product Customization", "PartnerId", "acme");
    ini.WriteString("Texts", "Greeting", "Grüße aus Köln");
    // Would come back cut if a reader took the semicolon for the start of a comment.
    ini.WriteString("Texts", "Formula", "a=b;c");
    std::string script = Path("check.py");
    // configparser turns key names into lower case, hence 'partnerid' and 'greeting'; section
    // names keep their case. Without interpolation=None it would treat percent signs in values
    // specially.
    std::ofstream(script) << "import configparser, sys\n"
                             "c = configparser.ConfigParser(interpolation=None)\n"
                             "c.read(sys.argv[1], encoding='utf-8')\n"
                             "assert c['Product Customization']['partnerid'] == 'acme'\n"
                             "assert c['Texts']['greeting'] == 'Grüße aus Köln'\n"
                             "assert c['Texts']['formula'] == 'a=b;c'\n";
    // A failed assert ends Python with a nonzero status, which shows up in rc. The test needs
    // python3 on the search path.
    int rc = std::system(("python3 " + script + " " + Path("py.ini")).c_str());
    EXPECT_EQ(rc, 0);
}
