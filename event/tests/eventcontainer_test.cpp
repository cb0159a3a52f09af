#include "event/eventcontainer.h"

#include "sqlitecheck.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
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
    EXPECT_FALSE(db.ReadEventData(text));
    EXPECT_EQ(text, "");
}

TEST(EventContainer, NewerAutomaticCopyWinsAndRegularSaveDropsIt)
{
    TTestFolder dir;
    const std::string file = dir.File("e.qvex");
    TDBEventFile db;
    db.SetQVEventFileName(file);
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

    db.SaveEventAndCardData("<second/>", "<cards/>");
    ASSERT_TRUE(db.ReadEventData(text, &fromAuto));
    EXPECT_EQ(text, "<second/>");
    ASSERT_TRUE(db.ReadCardData(text));
    EXPECT_EQ(text, "<cards/>");
    db.Close();
    EXPECT_EQ(Sqlite3(file, "select id from chrfiles order by id;"), "carddata\neventdata");
    // UTC with milliseconds.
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
    EXPECT_EQ(Sqlite3(file, "update chrfiles set uid='first', hostname='old', timestamp='2000-01-01 00:00:00.000';"),
              "");
    db.UpdateEventData("two");
    EXPECT_EQ(Sqlite3(file, "select chardata || '|' || uid || '|' || (hostname <> 'old') || '|' || "
                            "(timestamp > '2000-01-01 00:00:00.000') from chrfiles;"),
              "two|first|1|1");
}

TEST(EventContainer, Utf16DatabaseWithoutMetadataAndBOMTextReads)
{
    TTestFolder dir;
    const std::string file = dir.File("old.qvex");
    ASSERT_EQ(Sqlite3(file, "PRAGMA encoding='UTF-16le';"
                            "CREATE TABLE chrfiles (id char(255) primary key, chardata CLOB, timestamp datetime, "
                            "hostname char(255), uid char(255));"
                            "INSERT INTO chrfiles VALUES ('eventdata', char(65279) || '<e name=\"Grüße\"/>', "
                            "'2020-05-06 07:08:09', 'h', 'u');"),
              "");
    TDBEventFile db;
    db.SetQVEventFileName(file);
    EXPECT_EQ(db.Version(), 1);
    std::string text;
    ASSERT_TRUE(db.ReadEventData(text));
    EXPECT_EQ(text, "<e name=\"Grüße\"/>");
    EXPECT_EQ(db.ReadCharDataTimeStamp("eventdata"), EncodeDateTime(2020, 5, 6, 7, 8, 9));
    db.UpdateCardData("<c>ä</c>");
    db.Close();
    EXPECT_EQ(Sqlite3(file, "PRAGMA encoding;"), "UTF-16le");
    EXPECT_EQ(Sqlite3(file, "select chardata from chrfiles where id='carddata';"), "<c>ä</c>");
    EXPECT_EQ(Sqlite3(file, "select _value from metadata where _key='VERSION';"), "1");
}

TEST(EventContainer, PicturesByIdOnlyInBinfiles)
{
    TTestFolder dir;
    TDBEventFile db;
    db.SetQVEventFileName(dir.File("p.qvex"));
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0rest", 16);
    db.SaveBinaryData("images/a.png", png);
    EXPECT_TRUE(db.FileExists("binfiles", "images/a.png"));
    EXPECT_FALSE(db.FileExists("binfiles", "images/b.png"));
    EXPECT_FALSE(db.FileExists("chrfiles", "images/a.png"));
    std::string bytes = "x";
    ASSERT_TRUE(db.ReadBinaryData(bytes, "images/a.png"));
    EXPECT_EQ(bytes, "x" + png);
    db.SaveBinaryData("images/a.png", "new");
    bytes.clear();
    ASSERT_TRUE(db.ReadBinaryData(bytes, "images/a.png"));
    EXPECT_EQ(bytes, "new");
    EXPECT_TRUE(db.TableExists("BinFiles"));
    EXPECT_FALSE(db.TableExists("pictures"));
}

TEST(EventContainer, BadFilesRaiseNamingTheFile)
{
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
                 TDBEventFile db;
                 db.SetQVEventFileName(f);
                 db.UpdateEventData(std::string(200000, 'e'));
             }
             std::string bytes = ReadWholeFile(f);
             // Page 2 onwards (the event text's pages and the table's b-tree) scrambled.
             for (size_t i = 4096; i < bytes.size(); ++i) {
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
    EXPECT_FALSE(db.GetFileLock(info));
    ASSERT_TRUE(db.AcquireLock(info));
    ASSERT_TRUE(db.GetFileLock(info));
    EXPECT_TRUE(info.IsOwn());
    EXPECT_EQ(info.User, GetUserNameString());
    EXPECT_TRUE(db.AcquireLock(info));  // ours again

    const std::string pid = std::to_string(::getpid());
    struct Case {
        const char* name;
        std::string host, pid;
    };
    const Case foreign[] = {
        {"other process here", GetComputerNameString(), "1"},
        {"our pid elsewhere", "elsewhere", pid},
    };
    for (const Case& c : foreign) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Sqlite3(file, "update metadata set _value='1' where _key='LOCK';"
                                "update metadata set _value='" + c.host + "' where _key='HOSTNAME';"
                                "update metadata set _value='" + c.pid + "' where _key='PID';"),
                  "");
        const std::string before = Sqlite3(file, "select * from metadata order by _key;");
        TEventLockInfo holder;
        EXPECT_FALSE(db.AcquireLock(holder));
        EXPECT_EQ(holder.Host, c.host);
        EXPECT_FALSE(db.RemoveFileLock());
        EXPECT_EQ(Sqlite3(file, "select * from metadata order by _key;"), before);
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
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t kids[4];
    for (pid_t& kid : kids) {
        kid = ::fork();
        if (kid == 0) {
            ::close(go[1]);
            char c;
            (void)::read(go[0], &c, 1);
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

} // namespace
} // namespace qv
