/*
 * Checks how event files are recognised, locked, read and saved, for plain documents with a lock
 * file beside them and for SQLite containers that hold their lock in a metadata table. Most tests
 * work on real files in a folder of their own and compare the bytes or rows left on disk. Races,
 * failed writes, kills and blocking reads run in forked children, so their limits and signals do
 * not touch the test process. The common rule is that a lock counts as ours only when computer and
 * process id both match, and that a save leaves a whole old or a whole new document.
 */
#include "event/eventfiles.h"

#include "sqlitecheck.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

using testing::ReadWholeFile;
using testing::Sqlite3;
using testing::TTestFolder;
using testing::WriteWholeFile;

// Builds a lock file as another program instance would leave it. The process id is text so that a
// test can also write one that is no number.
std::string LockText(const std::string& host, const std::string& pid)
{
    return "[Lock]\nUser=someone\nSystemName=" + host + "\nProcessId=" + pid + "\n";
}

// The second argument of IsOnlineEventName asks for an exact match of case. The extension test
// ignores case and looks only at the end of the path, so a folder named "a.qvex" does not count.
// The backup name replaces the extension, while the lock name is added to the full name.
TEST(EventFiles, NameKinds)
{
    EXPECT_TRUE(IsOnlineEventName("QVDB://0b7c", true));
    EXPECT_FALSE(IsOnlineEventName("qvdb://0b7c", true));
    EXPECT_TRUE(IsOnlineEventName("qvdb://0b7c", false));
    EXPECT_FALSE(IsOnlineEventName("QVDB:/", false));
    EXPECT_TRUE(IsExtendedEventFile("/a/b.QvEx"));
    EXPECT_FALSE(IsExtendedEventFile("/a/b.qve"));
    EXPECT_FALSE(IsExtendedEventFile("/a.qvex/b"));
    EXPECT_EQ(EventBackupName("/d/party.qve"), "/d/party.qve.bak");
    EXPECT_EQ(EventBackupName("/d/party.xml"), "/d/party.qve.bak");
    EXPECT_EQ(EventLockFileName("/d/party.qve"), "/d/party.qve.lock");

    TTestFolder dir;
    struct Case {
        const char* name;
        std::string bytes;
        bool event;
    };
    // The tag must be followed by a blank and lie within the first 255 bytes, before a zero byte.
    // In the third case the explicit length 25 keeps the text behind the embedded zero. In the
    // last one the tag starts after 250 blanks, so its 15 characters run past the limit.
    const Case cases[] = {
        {"event", "<?xml version=\"1.0\"?>\n<quorvel-event version=\"3.0\">", true},
        {"no blank after the name", "<quorvel-event>", false},
        {"behind a zero byte", std::string("<?xml?>\0<quorvel-event x", 25), false},
        {"beyond 255 bytes", std::string(250, ' ') + "<quorvel-event ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWholeFile(dir.File("f.qve"), c.bytes);
        EXPECT_EQ(IsEventFile(dir.File("f.qve")), c.event);
    }
    EXPECT_FALSE(IsEventFile(dir.File("missing.qve")));
    // An online name counts as an event although there is no file to look into.
    EXPECT_TRUE(IsEventFile("QVDB://x"));
}

// A lock file of this very process is no obstacle: asking for the holder answers false and removes
// the file. Removing is repeatable, and it also succeeds for names that can have no lock file.
TEST(EventFiles, OwnLockFileIsStaleAndGoesSilently)
{
    TTestFolder dir;
    const std::string file = dir.File("party.qve");
    EXPECT_TRUE(CreateEventFileLock(file));  // no file, nothing to guard
    EXPECT_FALSE(std::filesystem::exists(file + ".lock"));
    WriteWholeFile(file, "<quorvel-event />");
    ASSERT_TRUE(CreateEventFileLock(file));
    const std::string lock = ReadWholeFile(file + ".lock");
    EXPECT_NE(lock.find("[Lock]"), std::string::npos);
    // The line break belongs to the search, or process id 12 would also match a lock of process
    // 123.
    EXPECT_NE(lock.find("ProcessId=" + std::to_string(::getpid()) + "\n"), std::string::npos);
    EXPECT_NE(lock.find("SystemName=" + GetComputerNameString() + "\n"), std::string::npos);
    EXPECT_TRUE(CreateEventFileLock(file));  // already ours

    TEventLockInfo info;
    EXPECT_FALSE(GetEventFileLock(file, info));
    EXPECT_FALSE(std::filesystem::exists(file + ".lock"));

    ASSERT_TRUE(CreateEventFileLock(file));
    EXPECT_TRUE(RemoveEventFileLock(file));
    EXPECT_FALSE(std::filesystem::exists(file + ".lock"));
    EXPECT_TRUE(RemoveEventFileLock(file));
    EXPECT_TRUE(RemoveEventFileLock(""));
    EXPECT_TRUE(RemoveEventFileLock("QVDB://x"));
}

// Each case breaks one part of the match between the lock and this process. A process id that
// cannot be read counts as foreign, because taking it for ours would remove someone else's lock.
TEST(EventFiles, ForeignLockFileIsReportedAndKept)
{
    TTestFolder dir;
    const std::string file = dir.File("party.qve");
    WriteWholeFile(file, "<quorvel-event />");
    struct Case {
        const char* name;
        std::string host, pid;
    };
    const Case cases[] = {
        {"other process", GetComputerNameString(), "1"},
        {"our process id on another computer", "elsewhere", std::to_string(::getpid())},
        {"unreadable process id", GetComputerNameString(), "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = LockText(c.host, c.pid);
        WriteWholeFile(file + ".lock", text);
        TEventLockInfo info;
        ASSERT_TRUE(GetEventFileLock(file, info));
        EXPECT_EQ(info.User, "someone");
        EXPECT_EQ(info.Host, c.host);
        EXPECT_FALSE(info.Time.empty());
        EXPECT_FALSE(CreateEventFileLock(file));
        EXPECT_FALSE(RemoveEventFileLock(file));
        // The refused calls must leave the lock as it was, byte for byte. Only the second argument
        // true removes a foreign lock.
        EXPECT_EQ(ReadWholeFile(file + ".lock"), text);
        EXPECT_TRUE(RemoveEventFileLock(file, true));
        EXPECT_FALSE(std::filesystem::exists(file + ".lock"));
    }
}

// The same shell calls work on a container, but the lock is a row there. Releasing sets LOCK to 0
// and leaves the container in place.
TEST(EventFiles, ContainerLockThroughTheShellCalls)
{
    TTestFolder dir;
    const std::string file = dir.File("c.qvex");
    {
        TDBEventFile db;
        db.SetQVEventFileName(file);
        TEventLockInfo holder;
        ASSERT_TRUE(db.AcquireLock(holder));
    }
    TEventLockInfo info;
    EXPECT_FALSE(GetEventFileLock(file, info));  // ours: released
    EXPECT_EQ(Sqlite3(file, "select _value from metadata where _key='LOCK';"), "0");

    // LOCK was released just before, so it has to be set again together with the foreign process
    // id. An update prints nothing, hence the empty result.
    ASSERT_EQ(Sqlite3(file, "update metadata set _value='1' where _key='LOCK';"
                            "update metadata set _value='7' where _key='PID';"),
              "");
    ASSERT_TRUE(GetEventFileLock(file, info));
    EXPECT_EQ(info.ProcessId, 7);
    EXPECT_FALSE(RemoveEventFileLock(file));
    EXPECT_EQ(Sqlite3(file, "select _value from metadata where _key='LOCK';"), "1");
    EXPECT_TRUE(RemoveEventFileLock(file, true));
    EXPECT_EQ(Sqlite3(file, "select _value from metadata where _key='LOCK';"), "0");
}

// Exactly one of four children may create the lock. The winner exits without removing it, so a
// child that comes late has to lose as well.
TEST(EventFiles, TwoProcessesRacingForALockFileOneWins)
{
    TTestFolder dir;
    const std::string file = dir.File("race.qve");
    WriteWholeFile(file, "<quorvel-event />");
    // The pipe is the starting gate. Each child closes its own write end and blocks in read until
    // the parent closes the last one, which releases them all together. A child that kept its
    // write end open would wait for itself forever.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t kids[4];
    for (pid_t& kid : kids) {
        kid = ::fork();
        if (kid == 0) {
            ::close(go[1]);
            char c;
            (void)::read(go[0], &c, 1);
            ::_exit(CreateEventFileLock(file) ? 0 : 1);
        }
    }
    ::close(go[0]);
    ::close(go[1]);
    int winners = 0;
    for (pid_t kid : kids) {
        int status = 0;
        ::waitpid(kid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        winners += WEXITSTATUS(status) == 0;
    }
    EXPECT_EQ(winners, 1);
}

// The first save has nothing to back up. The second moves the old content to the backup and must
// carry over the file mode, which is set to 0600 in between to differ from a usual default.
TEST(EventFiles, TwoSavesLeaveOneBackupHoldingTheFirst)
{
    TTestFolder dir;
    const std::string file = dir.File("party.qve");
    ASSERT_EQ(SaveEventData(file, "first\n"), "");
    EXPECT_FALSE(std::filesystem::exists(dir.File("party.qve.bak")));
    ::chmod(file.c_str(), 0600);
    ASSERT_EQ(SaveEventData(file, "second\n"), "");
    EXPECT_EQ(ReadWholeFile(file), "second\n");
    EXPECT_EQ(ReadWholeFile(dir.File("party.qve.bak")), "first\n");
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) {
        ++files;
    }
    // Exactly the document and its backup.
    EXPECT_EQ(files, 2u);  // no temporary left behind
}

// Two good saves come first, so that both the document and the backup have content that a failed
// save could damage.
TEST(EventFiles, FailedSaveChangesNeitherFileNorBackup)
{
    TTestFolder dir;
    const std::string file = dir.File("party.qve");
    ASSERT_EQ(SaveEventData(file, "one"), "");
    ASSERT_EQ(SaveEventData(file, "two"), "");
    const pid_t kid = ::fork();
    if (kid == 0) {
        // A full disk, as far as this process can tell.
        ::signal(SIGXFSZ, SIG_IGN);
        // No file may grow beyond 1000 bytes in this child, and the save writes 100000. With
        // SIGXFSZ ignored the write returns an error instead of ending the process, so the save
        // gets the chance to report it and clean up.
        rlimit lim{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        ::_exit(SaveEventData(file, std::string(100000, 'x')).empty() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(kid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit code 1 means that the save returned an error text.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadWholeFile(file), "two");
    EXPECT_EQ(ReadWholeFile(dir.File("party.qve.bak")), "one");
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) {
        ++files;
    }
    EXPECT_EQ(files, 2u);
}

// The child saves two documents in turn without end and is killed after about 20, 35 and 50
// milliseconds. The documents differ in length and letters, so a cut or mixed file equals neither
// of them.
TEST(EventFiles, KilledSaveLeavesAWholeDocument)
{
    TTestFolder dir;
    const std::string file = dir.File("party.qve");
    const std::string a = "<quorvel-event a>" + std::string(3000000, 'a') + "</quorvel-event>\n";
    const std::string b = "<quorvel-event b>" + std::string(2000000, 'b') + "</quorvel-event>\n";
    ASSERT_EQ(SaveEventData(file, a), "");
    for (int round = 0; round < 3; ++round) {
        const pid_t kid = ::fork();
        if (kid == 0) {
            for (int i = 0;; ++i) {
                SaveEventData(file, i % 2 ? a : b);
            }
        }
        ::usleep(20000 + 15000 * round);
        ::kill(kid, SIGKILL);
        ::waitpid(kid, nullptr, 0);
        const std::string now = ReadWholeFile(file);
        EXPECT_TRUE(now == a || now == b) << "size " << now.size();
        const std::string bak = ReadWholeFile(dir.File("party.qve.bak"));
        // The kill may come before the first backup was made, so an empty result is accepted. A
        // backup that does exist must be whole.
        if (!bak.empty()) {
            EXPECT_TRUE(bak == a || bak == b) << "backup size " << bak.size();
        }
    }
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// A missing file and an online name give false, but a container without an event throws, so a
// caller can tell "nothing there" from "damaged".
TEST(EventFiles, ReadingDocumentsOfEveryKind)
{
    TTestFolder dir;
    const std::string file = dir.File("party.qve");
    WriteWholeFile(file, "<quorvel-event />\n");
    TEventDocument doc;
    ASSERT_TRUE(ReadEventFile(file, doc));
    EXPECT_EQ(doc.Text, "<quorvel-event />\n");
    EXPECT_FALSE(doc.FromContainer);
    EXPECT_FALSE(ReadEventFile(dir.File("missing.qve"), doc));
    EXPECT_FALSE(ReadEventFile("QVDB://x", doc));

    // A container: the newer automatic copy first, the saved one on request; the
    // card text read at open survives the next save.
    const std::string box = dir.File("box.qvex");
    SaveEventDatabase(box, "<saved/>", "<cards/>");
    {
        TDBEventFile db;
        db.SetQVEventFileName(box);
        ::usleep(5000);
        // The short pause before this call gives the automatic copy a later time than the saved
        // one. The text is cut off on purpose: reading hands it over unparsed, and judging it is
        // left to the caller.
        db.UpdateAutoSaveEventData("<auto");
    }
    // Kept to show that reading leaves every byte of the container alone.
    const std::string unread = ReadWholeFile(box);
    ASSERT_TRUE(ReadEventFile(box, doc));
    EXPECT_TRUE(doc.FromContainer);
    EXPECT_TRUE(doc.FromAutoCopy);
    EXPECT_EQ(doc.Text, "<auto");
    EXPECT_EQ(doc.CardText, "<cards/>");
    // Reading writes nothing; the lock comes once the event is accepted.
    EXPECT_TRUE(ReadWholeFile(box) == unread);
    TEventLockInfo holder;
    EXPECT_EQ(LockEventContainer(box, holder), TContainerLock::Locked);
    EXPECT_EQ(Sqlite3(box, "select _value from metadata where _key='PID';"), std::to_string(::getpid()));
    ASSERT_TRUE(ReadSavedEventCopy(box, doc));
    EXPECT_EQ(doc.Text, "<saved/>");
    SaveEventDatabase(box, "<again/>", "<cards/>");
    // A save leaves only the event and card rows, so the older automatic copy is gone and cannot
    // be preferred at the next open.
    EXPECT_EQ(Sqlite3(box, "select id || '=' || chardata from chrfiles order by id;"),
              "carddata=<cards/>\neventdata=<again/>");

    // A foreign lock keeps the container from being taken; no event is an error, not
    // an empty event.
    ASSERT_EQ(Sqlite3(box, "update metadata set _value='1' where _key='PID';"), "");
    // LOCK is still set from our own locking above, so changing the process id alone makes the
    // lock foreign. The refused call must not write our id over it.
    EXPECT_EQ(LockEventContainer(box, holder), TContainerLock::InUse);
    EXPECT_EQ(holder.ProcessId, 1);
    EXPECT_EQ(Sqlite3(box, "select _value from metadata where _key='PID';"), "1");
    {
        TDBEventFile db;
        db.SetQVEventFileName(dir.File("empty.qvex"));
    }
    EXPECT_THROW(ReadEventFile(dir.File("empty.qvex"), doc), EDBEventFile);
}

// Saving, reading and locking must all use the name exactly as given. Where file names are
// case-sensitive, a step that changed the extension to lower case would work on a second file,
// which the count at the end would show.
TEST(EventFiles, ContainersNamedInUpperCaseOpenAndSaveAsNamed)
{
    for (const char* name : {"PARTY.QVEX", "Party.Qvex"}) {
        SCOPED_TRACE(name);
        TTestFolder dir;
        const std::string box = dir.File(name);
        ASSERT_TRUE(IsExtendedEventFile(box));
        SaveEventDatabase(box, "<quorvel-event version=\"3.0\"/>", "<cards/>");
        EXPECT_EQ(Sqlite3(box, "select chardata from chrfiles where id='eventdata';"), "<quorvel-event version=\"3.0\"/>");
        TEventDocument doc;
        ASSERT_TRUE(ReadEventFile(box, doc));
        EXPECT_EQ(doc.Text, "<quorvel-event version=\"3.0\"/>");
        TEventLockInfo holder;
        EXPECT_EQ(LockEventContainer(box, holder), TContainerLock::Locked);
        EXPECT_FALSE(GetEventFileLock(box, holder));
        // Nothing was made beside it under another name.
        size_t files = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.File("")))
            ++files;
        EXPECT_EQ(files, 1u);
    }
}

// A leftover is the document's name with ".tmp" and exactly six letters or digits, or its
// ".bak.new". The files to keep miss that by one point each: three characters, seven characters,
// another document, and a character that is neither letter nor digit.
TEST(EventFiles, SaveRemovesWhatASaveCutShortLeft)
{
    TTestFolder dir;
    const std::string file = dir.File("party.qve");
    WriteWholeFile(file, "<quorvel-event version=\"3.0\"/>\n");
    // Leftovers of earlier saves cut short, and files that only look alike.
    const std::vector<std::string> stale = {"party.qve.tmpAb12Cd", "party.qve.tmpZZZZZZ", "party.qve.bak.new"};
    const std::vector<std::string> kept = {"party.qve.tmpAb1", "party.qve.tmpAb12Cd7", "other.qve.tmpAb12Cd",
                                           "party.qve.tmp-b12Cd"};
    for (const auto& n : stale)
        WriteWholeFile(dir.File(n), std::string(1000, 'x'));
    for (const auto& n : kept)
        WriteWholeFile(dir.File(n), "k");
    ASSERT_EQ(SaveEventData(file, "<quorvel-event version=\"3.0\">new</quorvel-event>\n"), "");
    for (const auto& n : stale)
        EXPECT_FALSE(std::filesystem::exists(dir.File(n))) << n;
    for (const auto& n : kept)
        EXPECT_EQ(ReadWholeFile(dir.File(n)), "k") << n;
    // The backup holds the document from before this save, not the bytes of the leftover
    // ".bak.new".
    EXPECT_EQ(ReadWholeFile(EventBackupName(file)), "<quorvel-event version=\"3.0\"/>\n");
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// Runs body in a child that is killed after a few seconds; true when it ended by itself
// with exit code 0.
template <class F>
bool EndsInTime(F body)
{
    // A child is used because a blocked open or read cannot be ended from inside the test, while
    // the default action of SIGALRM ends the whole process. The body's changes to variables stay
    // in the child, so only its exit code tells the result.
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(5);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A lock file in a shared folder that is no file (a pipe nobody writes, a link to an
// endless device) is a lock held by someone unknown: it is neither waited on nor read
// without end, and not taken for our own.
TEST(EventFiles, ALockThatIsNoFileIsForeignAndReadInTime)
{
    TTestFolder dir;
    const std::string file = dir.File("party.qve");
    WriteWholeFile(file, "<quorvel-event />");
    const std::string lock = file + ".lock";
    // Each case makes its lock only when its turn comes, because both use the same path.
    struct Case {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"pipe", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0); }},
        {"link to an endless device", [&] { std::filesystem::create_symlink("/dev/zero", lock); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the link itself and not the device it points to. On the first round there is
        // nothing to remove, which is no error.
        std::filesystem::remove(lock);
        c.make();
        EXPECT_TRUE(EndsInTime([&] { return !CreateEventFileLock(file); }));
        // The answer of GetEventFileLock is left open. What counts is that it returns in time and
        // does not report this process as the holder. The id is compared inside the child, which
        // has its own.
        EXPECT_TRUE(EndsInTime([&] {
            TEventLockInfo info;
            GetEventFileLock(file, info);
            return info.ProcessId != ::getpid();
        }));
    }
    std::filesystem::remove(lock);
}

} // namespace
} // namespace qv
