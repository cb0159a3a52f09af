/*
 * Exercises the event container, an SQLite file, in temporary folders, and uses a separate SQLite
 * helper to inspect or alter its rows behind the container's back. Event, automatic-save and card
 * texts live in chrfiles, pictures in binfiles, and the version, the lock and the marks for local
 * timestamps in metadata. Naming a file opens it, creating it if needed; then come reads, writes
 * and locking. Timestamps decide which event copy is read, so several tests rewrite stamps to
 * imitate other writers or clocks. Where separate processes, dropped rights or resource limits
 * matter, the work runs in forked children that report through their exit codes.
 */
#include "event/eventcontainer.h"

#include "sqlitecheck.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv {
namespace {

using testing::ReadWholeFile;
using testing::Sqlite3;
using testing::TTestFolder;
using testing::WriteWholeFile;

TEST(EventContainer, NewContainerHasTablesAndVersionOnly)
{
    TTestFolder dir;
    TDBEventFile db;
    db.SetQVEventFileName(dir.File("party.qve"));
    // The older extension is replaced, so a caller has to ask for the name of the file that is
    // really in use.
    EXPECT_EQ(db.GetQVEventFileName(), dir.File("party.qvex"));
    EXPECT_EQ(db.Version(), 1);
    db.Close();
    const std::string file = dir.File("party.qvex");
    EXPECT_EQ(Sqlite3(file, "PRAGMA integrity_check;"), "ok");
    EXPECT_EQ(Sqlite3(file, "select name from sqlite_master where type='table' order by name;"),
              "binfiles\nchrfiles\nmetadata");
    EXPECT_EQ(Sqlite3(file, "select _key || '=' || _value from metadata;"), "VERSION=1");
    EXPECT_EQ(Sqlite3(file, "select count(*) from chrfiles;"), "0");
    EXPECT_EQ(Sqlite3(file, "PRAGMA encoding;"), "UTF-8");
    std::string text = "untouched";
    // A failed read empties the caller's string instead of leaving the old text in it.
    EXPECT_FALSE(db.ReadEventData(text));
    EXPECT_EQ(text, "");
}

TEST(EventContainer, NewerAutomaticCopyWinsAndRegularSaveDropsIt)
{
    TTestFolder dir;
    const std::string file = dir.File("e.qvex");
    TDBEventFile db;
    db.SetQVEventFileName(file);
    // Stamps have millisecond resolution and a tie goes to the saved copy, so the short sleep
    // after this save makes the automatic copy strictly later.
    db.UpdateEventData("<saved/>");
    ::usleep(5000);
    db.UpdateAutoSaveEventData("<auto/>");
    std::string text;
    bool fromAuto = false;
    ASSERT_TRUE(db.ReadEventData(text, &fromAuto));
    EXPECT_EQ(text, "<auto/>");
    EXPECT_TRUE(fromAuto);

    // Equal stamps: the saved copy.
    EXPECT_EQ(Sqlite3(file, "update chrfiles set timestamp='2026-01-02 03:04:05.006';"), "");
    ASSERT_TRUE(db.ReadEventData(text, &fromAuto));
    EXPECT_EQ(text, "<saved/>");
    EXPECT_FALSE(fromAuto);
    EXPECT_EQ(db.ReadCharDataTimeStamp("eventdata"), EncodeDateTime(2026, 1, 2, 3, 4, 5, 6));

    // Stores both texts and drops the automatic copy, so the id list further down holds just
    // carddata and eventdata.
    db.SaveEventAndCardData("<second/>", "<cards/>");
    ASSERT_TRUE(db.ReadEventData(text, &fromAuto));
    EXPECT_EQ(text, "<second/>");
    ASSERT_TRUE(db.ReadCardData(text));
    EXPECT_EQ(text, "<cards/>");
    db.Close();
    EXPECT_EQ(Sqlite3(file, "select id from chrfiles order by id;"), "carddata\neventdata");
    // Local time with milliseconds.
    EXPECT_EQ(Sqlite3(file, "select length(timestamp) from chrfiles where id='eventdata';"), "23");
    EXPECT_EQ(Sqlite3(file, "PRAGMA integrity_check;"), "ok");
}

TEST(EventContainer, RewriteKeepsFirstWritersUid)
{
    TTestFolder dir;
    const std::string file = dir.File("e.qvex");
    TDBEventFile db;
    db.SetQVEventFileName(file);
    db.UpdateEventData("one");
    // Plants recognisable old values, so the rewrite shows which columns it replaces and which it
    // keeps.
    EXPECT_EQ(Sqlite3(file, "update chrfiles set uid='first', hostname='old', timestamp='2000-01-01 00:00:00.000';"),
              "");
    db.UpdateEventData("two");
    // SQLite yields 1 for a true comparison. The row therefore has the new text, the first uid, a
    // new host name and a later stamp.
    EXPECT_EQ(Sqlite3(file, "select chardata || '|' || uid || '|' || (hostname <> 'old') || '|' || "
                            "(timestamp > '2000-01-01 00:00:00.000') from chrfiles;"),
              "two|first|1|1");
}

TEST(EventContainer, Utf16DatabaseWithoutMetadataAndBOMTextReads)
{
    TTestFolder dir;
    const std::string file = dir.File("old.qvex");
    // The encoding has to be set before the first table is created, because SQLite fixes it at
    // that point. char(65279) is U+FEFF, the byte order mark, placed in front of the text.
    ASSERT_EQ(Sqlite3(file, "PRAGMA encoding='UTF-16le';"
                            "CREATE TABLE chrfiles (id char(255) primary key, chardata CLOB, timestamp datetime, "
                            "hostname char(255), uid char(255));"
                            "INSERT INTO chrfiles VALUES ('eventdata', char(65279) || '<e name=\"Grüße\"/>', "
                            "'2020-05-06 07:08:09', 'h', 'u');"),
              "");
    TDBEventFile db;
    db.SetQVEventFileName(file);
    // Without a metadata table the version counts as 1; the last check finds that value stored in
    // the file.
    EXPECT_EQ(db.Version(), 1);
    std::string text;
    ASSERT_TRUE(db.ReadEventData(text));
    // The byte order mark is gone and the text arrives as UTF-8, although the database holds
    // UTF-16.
    EXPECT_EQ(text, "<e name=\"Grüße\"/>");
    // A stamp without milliseconds is valid too and reads as zero milliseconds.
    EXPECT_EQ(db.ReadCharDataTimeStamp("eventdata"), EncodeDateTime(2020, 5, 6, 7, 8, 9));
    db.UpdateCardData("<c>ä</c>");
    db.Close();
    // Writing does not convert the database; SQLite translates between its encoding and the UTF-8
    // of the callers.
    EXPECT_EQ(Sqlite3(file, "PRAGMA encoding;"), "UTF-16le");
    EXPECT_EQ(Sqlite3(file, "select chardata from chrfiles where id='carddata';"), "<c>ä</c>");
    EXPECT_EQ(Sqlite3(file, "select _value from metadata where _key='VERSION';"), "1");
}

TEST(EventContainer, PicturesByIdOnlyInBinfiles)
{
    TTestFolder dir;
    TDBEventFile db;
    db.SetQVEventFileName(dir.File("p.qvex"));
    // The explicit length keeps the zero bytes, at which a plain C string would end: 8 bytes of
    // signature, 3 zeros, 4 letters and the literal's own closing zero make 16.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0rest", 16);
    db.SaveBinaryData("images/a.png", png);
    EXPECT_TRUE(db.FileExists("binfiles", "images/a.png"));
    EXPECT_FALSE(db.FileExists("binfiles", "images/b.png"));
    EXPECT_FALSE(db.FileExists("chrfiles", "images/a.png"));
    std::string bytes = "x";
    ASSERT_TRUE(db.ReadBinaryData(bytes, "images/a.png"));
    // Reading appends to the string, so the "x" stays in front; a caller who wants just the
    // picture has to clear the string first, as done below.
    EXPECT_EQ(bytes, "x" + png);
    db.SaveBinaryData("images/a.png", "new");
    bytes.clear();
    ASSERT_TRUE(db.ReadBinaryData(bytes, "images/a.png"));
    EXPECT_EQ(bytes, "new");
    // Table names are matched without regard to case.
    EXPECT_TRUE(db.TableExists("BinFiles"));
    EXPECT_FALSE(db.TableExists("pictures"));
}

TEST(EventContainer, BadFilesRaiseNamingTheFile)
{
    // Lambdas without captures convert to this plain function pointer, so each case gets all it
    // needs from the file name.
    struct Case {
        const char* name;
        void (*make)(const std::string& file);
    };
    const Case cases[] = {
        {"text file", [](const std::string& f) { WriteWholeFile(f, std::string(4096, 'x')); }},
        {"truncated header", [](const std::string& f) { WriteWholeFile(f, "SQLite format 3"); }},
        {"corrupted page",
         [](const std::string& f) {
             {
                 // The inner scope closes the container, so its content is complete on disk before
                 // the bytes are read back.
                 TDBEventFile db;
                 db.SetQVEventFileName(f);
                 // Long enough to spread over many pages, so the damage hits the stored text and
                 // not just unused space.
                 db.UpdateEventData(std::string(200000, 'e'));
             }
             std::string bytes = ReadWholeFile(f);
             // Page 2 onwards (the event text's pages and the table's b-tree) scrambled.
             for (size_t i = 4096; i < bytes.size(); ++i) {
                 // The first 4096 bytes stay intact, so the file still begins as an SQLite
                 // database, unlike in the two cases above.
                 bytes[i] = static_cast<char>(i * 7);
             }
             WriteWholeFile(f, bytes);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTestFolder dir;
        const std::string file = dir.File("bad.qvex");
        c.make(file);
        // The error may come from opening or from reading, depending on the damage; either way it
        // must be an EDBEventFile whose message holds the path.
        try {
            TDBEventFile db;
            db.SetQVEventFileName(file);
            std::string text;
            db.ReadEventData(text);
            ADD_FAILURE() << "no error";
        } catch (const EDBEventFile& e) {
            EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
        }
    }
}

TEST(EventContainer, LockIsOursOnlyWithThisHostAndProcess)
{
    TTestFolder dir;
    const std::string file = dir.File("l.qvex");
    TDBEventFile db;
    db.SetQVEventFileName(file);
    TEventLockInfo info;
    // A new container has no lock to report.
    EXPECT_FALSE(db.GetFileLock(info));
    ASSERT_TRUE(db.AcquireLock(info));
    ASSERT_TRUE(db.GetFileLock(info));
    EXPECT_TRUE(info.IsOwn());
    EXPECT_EQ(info.User, GetUserNameString());
    // Taking a lock that this process already holds succeeds again.
    EXPECT_TRUE(db.AcquireLock(info));  // ours again

    const std::string pid = std::to_string(::getpid());
    struct Case {
        const char* name;
        std::string host, pid;
    };
    // Each case matches this process in one half only, host or process id. Both have to match for
    // a lock to be ours.
    const Case foreign[] = {
        {"other process here", GetComputerNameString(), "1"},
        {"our pid elsewhere", "elsewhere", pid},
    };
    for (const Case& c : foreign) {
        SCOPED_TRACE(c.name);
        // Forges another holder by updating the rows that the first AcquireLock wrote. The second
        // case relies on those rows outlasting a removal, since an update of missing rows would
        // change nothing.
        ASSERT_EQ(Sqlite3(file, "update metadata set _value='1' where _key='LOCK';"
                                "update metadata set _value='" + c.host + "' where _key='HOSTNAME';"
                                "update metadata set _value='" + c.pid + "' where _key='PID';"),
                  "");
        // A refused lock and an unforced removal must both leave metadata exactly as it was.
        const std::string before = Sqlite3(file, "select * from metadata order by _key;");
        TEventLockInfo holder;
        EXPECT_FALSE(db.AcquireLock(holder));
        EXPECT_EQ(holder.Host, c.host);
        EXPECT_FALSE(db.RemoveFileLock());
        EXPECT_EQ(Sqlite3(file, "select * from metadata order by _key;"), before);
        // Passing true removes a lock even when somebody else holds it.
        EXPECT_TRUE(db.RemoveFileLock(true));
        EXPECT_FALSE(db.GetFileLock(holder));
        EXPECT_EQ(Sqlite3(file, "select _value from metadata where _key='LOCKTIME';"), "");
    }
}

TEST(EventContainer, TwoProcessesRacingForTheLockOneWins)
{
    TTestFolder dir;
    const std::string file = dir.File("race.qvex");
    { TDBEventFile db; db.SetQVEventFileName(file); }
    // Serves as a starting gate: nobody writes to it, and each child blocks in read until the last
    // write end is closed. For that a child must close its own copy of go[1] first, or it would
    // keep the gate shut for itself and the others. The container already exists by now, so the
    // race is for the lock alone.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t kids[4];
    for (pid_t& kid : kids) {
        kid = ::fork();
        if (kid == 0) {
            ::close(go[1]);
            char c;
            (void)::read(go[0], &c, 1);
            // The exit code is 0 for the lock taken, 1 for refused and 2 for an exception. Leaving
            // through _exit keeps the child from running the rest of the tests or the parent's
            // cleanup.
            int rc = 2;
            try {
                TDBEventFile db;
                db.SetQVEventFileName(file);
                TEventLockInfo holder;
                rc = db.AcquireLock(holder) ? 0 : 1;
            } catch (...) {
            }
            ::_exit(rc);
        }
    }
    ::close(go[0]);
    ::close(go[1]);  // every child wakes at once
    // A child that failed with 2 counts in neither total, so the sums below expose it. They must
    // hold for any timing, even if the winner has already exited when another child tries.
    int winners = 0, losers = 0;
    for (pid_t kid : kids) {
        int status = 0;
        ::waitpid(kid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        winners += WEXITSTATUS(status) == 0;
        losers += WEXITSTATUS(status) == 1;
    }
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(losers, 3);
}

TEST(EventContainer, ContainerNamesInAnyCaseAreKept)
{
    struct Case {
        const char* given;
        const char* opened;
    };
    // A .qvex extension is kept in whatever case it was given. A .qve one becomes lower-case .qvex
    // while the rest of the name stays: "PARTY.QVE" opens "PARTY.qvex".
    const Case cases[] = {
        {"PARTY.QVEX", "PARTY.QVEX"},
        {"Party.Qvex", "Party.Qvex"},
        {"party.qvex", "party.qvex"},
        {"party.qve", "party.qvex"},
        {"PARTY.QVE", "PARTY.qvex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        TTestFolder dir;
        TDBEventFile db;
        db.SetQVEventFileName(dir.File(c.given));
        db.UpdateEventData("<e/>");
        EXPECT_EQ(db.GetQVEventFileName(), dir.File(c.opened));
        db.Close();
        EXPECT_EQ(Sqlite3(dir.File(c.opened), "select chardata from chrfiles;"), "<e/>");
    }
}

// The zone is set for the scope of a test and put back afterwards.
class TScopedTimeZone {
public:
    explicit TScopedTimeZone(const char* zone)
    {
        // The value is copied, because the pointer from getenv may become invalid once setenv
        // changes the variable.
        if (const char* old = std::getenv("TZ")) {
            FOld = old;
            FHadOld = true;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // An unset variable is not the same as an empty one, so it is removed again instead of being
    // set to "". tzset makes the C library take up the change.
    ~TScopedTimeZone()
    {
        if (FHadOld)
            ::setenv("TZ", FOld.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string FOld;
    bool FHadOld = false;
};

// Gives the container's text form of one moment, on the UTC or the local clock. The tm structure
// counts years from 1900 and months from 0, hence the two additions.
std::string StampAt(time_t when, bool utc)
{
    tm t{};
    if (utc)
        gmtime_r(&when, &t);
    else
        localtime_r(&when, &t);
    return ContainerStampText(EncodeDateTime(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec));
}

TEST(EventContainer, StampsAreLocalTimeAndMixedClocksFindTheNewerCopy)
{
    // East of UTC in winter and summer: local stamps lie ahead of UTC ones.
    TScopedTimeZone zone("Europe/Berlin");
    // Taken once, so the ages in all cases count back from the same moment.
    const time_t now = ::time(nullptr);
    {
        TTestFolder dir;
        const std::string file = dir.File("e.qvex");
        TDBEventFile db;
        db.SetQVEventFileName(file);
        db.UpdateEventData("<saved/>");
        TEventLockInfo info;
        ASSERT_TRUE(db.AcquireLock(info));
        db.Close();
        // Written now in local time, so within a few seconds of the local clock.
        const std::string stamp = Sqlite3(file, "select timestamp from chrfiles;");
        // Date values count in days, so 60.0 / 86400 is one minute. In this zone a stamp written
        // in UTC would be off by at least an hour, far beyond that.
        const double off = ContainerStampValue(stamp) - ContainerStampValue(StampAt(now, false));
        EXPECT_LT(std::abs(off), 60.0 / 86400) << stamp;
        // The first 13 characters are the date and the hour, as in "2026-01-02 03".
        EXPECT_EQ(Sqlite3(file, "select _value from metadata where _key='LOCKTIME';").substr(0, 13),
                  StampAt(::time(nullptr), false).substr(0, 13));
    }

    // Earlier versions wrote UTC; another writer, or this version, local time. Each
    // case: which copy is newer in truth, how each was stamped.
    struct Case {
        const char* name;
        int savedAge, autoAge;  // seconds before now
        bool savedUTC, autoUTC;
        const char* expected;
    };
    // In the first case, with local time one hour ahead, the saved stamp reads 3600 - 300 = 3300
    // seconds after UTC now and the automatic one 120 before it. Compared as plain text the saved
    // copy would win by 57 minutes, although it is 3 minutes older.
    const Case cases[] = {
        {"local save, newer UTC automatic copy", 300, 120, false, true, "<auto/>"},
        {"UTC save, newer local automatic copy", 300, 120, true, false, "<auto/>"},
        {"local save newer than a UTC automatic copy", 120, 300, false, true, "<saved/>"},
        {"UTC save newer than a local automatic copy", 120, 300, true, false, "<saved/>"},
        {"both UTC", 300, 120, true, true, "<auto/>"},
        {"both local, automatic copy older", 120, 300, false, false, "<saved/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTestFolder dir;
        const std::string file = dir.File("mixed.qvex");
        {
            TDBEventFile db;
            db.SetQVEventFileName(file);
            // These two writes also create the LOCALTIME records that the stamping below updates
            // or deletes.
            db.UpdateEventData("<saved/>");
            db.UpdateAutoSaveEventData("<auto/>");
        }
        const auto stamp = [&](const char* section, int age, bool utc) {
            const std::string text = StampAt(now - age, utc);
            // A stamp counts as local time when metadata holds the same text under LOCALTIME: and
            // the section's id. Without that record it is taken as UTC.
            std::string sql = "update chrfiles set timestamp='" + text + "' where id='" + section + "';";
            // A stamp of this version carries its record; one of an earlier version none.
            sql += utc ? "delete from metadata where _key='LOCALTIME:" + std::string(section) + "';"
                       : "update metadata set _value='" + text + "' where _key='LOCALTIME:" + section + "';";
            ASSERT_EQ(Sqlite3(file, sql), "");
        };
        stamp("eventdata", c.savedAge, c.savedUTC);
        stamp("eventdata-auto", c.autoAge, c.autoUTC);
        TDBEventFile db;
        db.OpenForReading(file);
        std::string text;
        ASSERT_TRUE(db.ReadEventData(text));
        EXPECT_EQ(text, c.expected);
    }
}

TEST(EventContainer, LockTimeShowsLocalTimeForEitherClock)
{
    TScopedTimeZone zone("Europe/Berlin");
    const time_t when = ::time(nullptr) - 3600;
    // Both rounds expect this one text: a local lock time is shown as it is, and a UTC one has to
    // be converted first.
    const std::string shown = DateTimeToText(ContainerStampValue(StampAt(when, false)));
    for (bool utc : {false, true}) {
        SCOPED_TRACE(utc ? "UTC lock time" : "local lock time");
        TTestFolder dir;
        const std::string file = dir.File("l.qvex");
        TDBEventFile db;
        db.SetQVEventFileName(file);
        TEventLockInfo info;
        ASSERT_TRUE(db.AcquireLock(info));
        const std::string text = StampAt(when, utc);
        std::string sql = "update metadata set _value='" + text + "' where _key='LOCKTIME';";
        if (utc)
            sql += "delete from metadata where _key='LOCALTIME:LOCKTIME';";
        else
            sql += "update metadata set _value='" + text + "' where _key='LOCALTIME:LOCKTIME';";
        ASSERT_EQ(Sqlite3(file, sql), "");
        // Reads the lock without taking it again, which could replace the planted time.
        ASSERT_TRUE(db.GetFileLock(info));
        EXPECT_EQ(info.Time, shown);
    }
}

// The container cannot be written: read-only media (a folder and file the user may
// not write), or a disk that takes nothing more. Root writes through permissions, so
// the check runs in a child process that drops to user "nobody" when started as root;
// the full disk is a file size limit of 0 bytes.
TEST(EventContainer, UnwritableContainerReadsButRefusesTheLock)
{
    TTestFolder dir;
    const std::string folder = dir.File("media");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string file = folder + "/ro.qvex";
    {
        TDBEventFile db;
        db.SetQVEventFileName(file);
        db.UpdateEventData("<event/>");
    }
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    // A folder without write permission also keeps its files from being deleted, so the mode is
    // put back at the end to let the temporary folder be removed.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    // The surrounding folder must let other users through, or the child running as "nobody" could
    // not reach the file.
    ASSERT_EQ(::chmod(dir.File("").c_str(), 0755), 0);
    const std::string before = ReadWholeFile(file);
    enum Medium { ReadOnly, Full };
    for (Medium medium : {ReadOnly, Full}) {
        SCOPED_TRACE(medium == ReadOnly ? "read-only media" : "full disk");
        // A child is needed because a process that has given up root, or lowered its hard limit as
        // an ordinary user, cannot go back, and later tests would suffer.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The group has to go first: after setuid the process would no longer have the right
            // to change it. A distinct exit code for each step shows where a child failed.
            if (medium == ReadOnly && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(10);
            // Permissions are opened here so that the size limit, not the file mode, is what stops
            // the write. SIGXFSZ is ignored because by default it would kill the process; ignored,
            // the write returns an error.
            if (medium == Full) {
                ::signal(SIGXFSZ, SIG_IGN);
                ::chmod(folder.c_str(), 0755);
                ::chmod(file.c_str(), 0644);
                const rlimit none{0, 0};
                if (::setrlimit(RLIMIT_FSIZE, &none) != 0)
                    ::_exit(11);
            }
            try {
                // Reading has to work first. After that, opening for writing or taking the lock
                // must throw an error whose Unwritable() is true; passing AcquireLock without one
                // ends in exit code 13.
                TDBEventFile db;
                db.OpenForReading(file);
                std::string text;
                if (!db.ReadEventData(text) || text != "<event/>")
                    ::_exit(12);
                db.SetQVEventFileName(file);
                TEventLockInfo holder;
                db.AcquireLock(holder);
                ::_exit(13);
            } catch (const EDBEventFile& e) {
                ::_exit(e.Unwritable() ? 0 : 14);
            } catch (...) {
                ::_exit(15);
            }
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        ::chmod(folder.c_str(), 0555);
        ::chmod(file.c_str(), 0444);
        // The modes a child changed are on disk and shared with the parent, so they are reset
        // before the next medium. The bytes must equal the copy taken at the start, as a refused
        // lock may leave no trace.
        EXPECT_EQ(ReadWholeFile(file), before);
    }
    ::chmod(folder.c_str(), 0755);
}

} // namespace
} // namespace qv
