// Damaged event containers read the way every opening path reads them (the event file
// reader, then the event reader; the program shows what they raise): each is refused
// with the container's or the document's own error, or reads; none crashes or throws
// anything else, and none is changed on disk.
#include "event/eventcontainer.h"
#include "event/eventfiles.h"
#include "event/eventxml.h"

#include "eventxmlfixture.h"
#include "sqlitecheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qv {
namespace {

using namespace qv::testing;

enum class TOutcome { Read, Refused };

TOutcome Open(const std::string& file, std::string& why)
{
    try {
        TEventDocument doc;
        if (!ReadEventFile(file, doc)) {
            why = "not read";
            return TOutcome::Refused;
        }
        LoadEventFromMemory(doc.Text, file);
        return TOutcome::Read;
    } catch (const EDBEventFile& e) {
        why = e.what();
    } catch (const EEventXmlError& e) {
        why = e.what();
    }
    return TOutcome::Refused;
}

// A real container: an event with enough guests to fill several database pages.
std::string HealthyContainer(const TTestFolder& dir)
{
    std::string guests;
    for (int i = 0; i < 150; ++i)
        guests += "<guest><guest-data><SURNAME>Guest " + std::to_string(i) +
                  "</SURNAME><NOTE>" + std::string(40, char('a' + i % 26)) + "</NOTE></guest-data></guest>\n";
    const std::string file = dir.File("healthy.qvex");
    SaveEventDatabase(file,
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quorvel-event version=\"3.0\">\n<guests>\n" + guests +
                          "</guests>\n</quorvel-event>\n",
                      "");
    return ReadWholeFile(file);
}

TEST(DamagedContainers, AreRefusedWithTheirOwnErrorAndNeverCrash)
{
    EventXmlEnvironment env;
    TTestFolder dir;
    const std::string healthy = HealthyContainer(dir);
    ASSERT_GT(healthy.size(), 4u * 4096);
    const auto cut = [](size_t size) { return [size](std::string& b, const std::string&) { b.resize(size); }; };
    const auto overwrite = [](size_t at, size_t count) {
        return [at, count](std::string& b, const std::string&) {
            for (size_t i = at; i < at + count && i < b.size(); ++i)
                b[i] = char((i * 131 + 7) & 0xFF);
        };
    };
    const auto sql = [](std::string statements) {
        return [statements](std::string&, const std::string& file) { ASSERT_EQ(Sqlite3(file, statements), ""); };
    };
    struct Case {
        const char* name;
        std::function<void(std::string& bytes, const std::string& file)> damage;
        TOutcome expected;
        const char* says = nullptr;
    };
    // A search that would take a minute: every row computes a megabyte for its id. The
    // table is filled first and its column turned into a computed one afterwards.
    const char* slowSearch =
        "DROP TABLE chrfiles; CREATE TABLE chrfiles (x, chardata CLOB, timestamp datetime, hostname, uid);"
        "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 5000) "
        "INSERT INTO chrfiles (x, chardata) SELECT n, 'x' FROM c; PRAGMA writable_schema = ON;"
        "UPDATE sqlite_master SET sql = 'CREATE TABLE chrfiles (x, id AS (x || length(replace(hex(zeroblob(1000000 + "
        "x)), ''0'', ''1''))), chardata CLOB, timestamp datetime, hostname, uid)' WHERE name = 'chrfiles';";
    // The program's text table as the schema names it, its chardata column replaced.
    const auto ownTable = [](const std::string& chardata) {
        return "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'CREATE TABLE chrfiles (id char(255) "
               "primary key, " +
               chardata + ", timestamp datetime, hostname char(255), uid char(255))' WHERE name = 'chrfiles';";
    };
    const char* planted = "CREATE TRIGGER planted AFTER UPDATE ON chrfiles BEGIN UPDATE chrfiles SET chardata = "
                          "'planted'; END;";
    const Case cases[] = {
        {"healthy", [](std::string&, const std::string&) {}, TOutcome::Read},
        {"empty file", cut(0), TOutcome::Refused},
        {"cut inside the header", cut(50), TOutcome::Refused},
        {"cut after the first page", cut(4096), TOutcome::Refused},
        {"cut in the middle", cut(healthy.size() / 2 + 17), TOutcome::Refused},
        // The database reads a short last page as zeros: here its last byte was unused.
        {"last byte missing", cut(healthy.size() - 1), TOutcome::Read},
        {"header overwritten", overwrite(16, 84), TOutcome::Refused},
        {"schema page overwritten", overwrite(100, 3996), TOutcome::Refused},
        {"second page overwritten", overwrite(4096, 4096), TOutcome::Refused},
        {"last page overwritten", overwrite(healthy.size() - 4096, 4096), TOutcome::Refused},
        {"event text missing", sql("DELETE FROM chrfiles;"), TOutcome::Refused},
        {"text table missing", sql("DROP TABLE chrfiles;"), TOutcome::Refused},
        {"every table missing", sql("DROP TABLE chrfiles; DROP TABLE binfiles; DROP TABLE metadata;"),
         TOutcome::Refused},
        {"text table of another shape",
         sql("DROP TABLE chrfiles; CREATE TABLE chrfiles (id INTEGER, chardata INTEGER);"
             "INSERT INTO chrfiles VALUES (1, 2);"),
         TOutcome::Refused},
        {"metadata of another shape",
         sql("DROP TABLE metadata; CREATE TABLE metadata (x INTEGER); INSERT INTO metadata VALUES (1);"),
         TOutcome::Refused},
        {"event text as bytes", sql("UPDATE chrfiles SET chardata = x'003cff00';"), TOutcome::Refused},
        {"event text as a number", sql("UPDATE chrfiles SET chardata = 12;"), TOutcome::Refused},
        {"event text cut", sql("UPDATE chrfiles SET chardata = substr(chardata, 1, 500);"), TOutcome::Refused},
        {"stamps of another kind", sql("UPDATE chrfiles SET timestamp = x'ff'; UPDATE metadata SET _value = -1;"),
         TOutcome::Read},
        // The container's own SQL never runs.
        {"never-ending view",
         sql("DROP TABLE chrfiles; CREATE VIEW chrfiles AS WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 "
             "FROM c) SELECT 'eventdata' AS id, 'x' AS chardata, '2026-01-02 03:04:05.006' AS timestamp, 'h' AS "
             "hostname, 'u' AS uid FROM c;"),
         TOutcome::Refused, "damaged: it holds the view \"chrfiles\""},
        {"view standing in for a table",
         sql("ALTER TABLE chrfiles RENAME TO saved; CREATE VIEW chrfiles AS SELECT * FROM saved;"), TOutcome::Refused,
         "damaged: it holds the view"},
        {"trigger", sql(planted), TOutcome::Refused, "damaged: it holds the trigger \"planted\""},
        {"virtual table", sql("CREATE VIRTUAL TABLE notes USING fts5(x);"), TOutcome::Refused,
         "damaged: it holds the virtual table \"notes\""},
        {"search taking a minute", sql(slowSearch), TOutcome::Refused, "holds the column \"x\""},
        // Columns computed from the container's own expressions are never the program's:
        // one zeroblob() would make a gigabyte in a single step.
        {"computed column making a gigabyte", sql(ownTable("chardata CLOB AS (zeroblob(999000000))")),
         TOutcome::Refused, "the table \"chrfiles\" holds the computed column \"chardata\""},
        {"stored computed column", sql(ownTable("chardata CLOB AS (zeroblob(999000000)) STORED")), TOutcome::Refused,
         "computed column \"chardata\""},
        {"hidden computed column added", sql(ownTable("chardata CLOB, x AS (zeroblob(999000000))")), TOutcome::Refused,
         "computed column \"x\""},
        {"default making a gigabyte", sql(ownTable("chardata CLOB DEFAULT (zeroblob(999000000))")),
         TOutcome::Refused, "gives the column \"chardata\" a default"},
        {"computed column in a table of its own", sql("CREATE TABLE notes (a, b AS (zeroblob(999000000)));"),
         TOutcome::Refused, "the table \"notes\" holds the computed column \"b\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.File(std::string(c.name) + ".qvex");
        WriteWholeFile(file, healthy);
        std::string bytes = healthy;
        c.damage(bytes, file);
        if (bytes != healthy)
            WriteWholeFile(file, bytes);
        const std::string given = ReadWholeFile(file);
        std::string why;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(Open(file, why), c.expected) << why;
        // A guard against a container that keeps the program busy for minutes, not a
        // speed target: each is refused in milliseconds.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        if (c.expected == TOutcome::Refused) {
            EXPECT_FALSE(why.empty());
        }
        if (c.says) {
            EXPECT_NE(why.find(c.says), std::string::npos) << why;
        }
        // Reading, and above all refusing, leaves the file byte for byte as it was.
        EXPECT_TRUE(ReadWholeFile(file) == given);
        env.host.FEvent = nullptr;
    }
}

// A save into a container whose schema would change what is written: the user's event
// is written exactly, or the save fails and the file stays as it was.
TEST(DamagedContainers, ASaveWritesWhatTheUserHasOrNothing)
{
    TTestFolder dir;
    struct Case {
        const char* name;
        const char* sql;
    };
    const Case cases[] = {
        {"trigger rewriting the event",
         "CREATE TRIGGER planted AFTER UPDATE ON chrfiles BEGIN UPDATE chrfiles SET chardata = 'planted' WHERE id = "
         "'eventdata'; END;"},
        // Writing the cards would silently delete the event: both rows carry this host.
        {"constraint replacing rows",
         "DROP TABLE chrfiles; CREATE TABLE chrfiles (id char(255) primary key, chardata CLOB, timestamp datetime, "
         "hostname char(255) UNIQUE ON CONFLICT REPLACE, uid char(255));"},
    };
    const std::string event = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quorvel-event version=\"3.0\"/>\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.File(std::string(c.name) + ".qvex");
        SaveEventDatabase(file, "<quorvel-event version=\"3.0\"/>", "");
        ASSERT_EQ(Sqlite3(file, c.sql), "");
        const std::string given = ReadWholeFile(file);
        try {
            SaveEventDatabase(file, event, "<cards/>");
            ADD_FAILURE() << "saved: " << Sqlite3(file, "SELECT id, chardata FROM chrfiles;");
        } catch (const EDBEventFile& e) {
            EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(ReadWholeFile(file) == given);
    }
    // A container of the program's own shape reads back what was saved.
    const std::string file = dir.File("healthy.qvex");
    SaveEventDatabase(file, "<quorvel-event version=\"3.0\"/>", "");
    SaveEventDatabase(file, event, "<cards/>");
    TDBEventFile db;
    db.OpenForReading(file);
    std::string text, cards;
    ASSERT_TRUE(db.ReadEventData(text));
    ASSERT_TRUE(db.ReadCardData(cards));
    EXPECT_EQ(text, event);
    EXPECT_EQ(cards, "<cards/>");
}

// An expression of the container's schema that would make a value of a gigabyte (an
// index computed from zeroblob) fails at once when the program writes, and the save
// leaves the file as it was.
TEST(DamagedContainers, AValueBeyondTheBoundFailsAtOnce)
{
    TTestFolder dir;
    const std::string file = dir.File("index.qvex");
    { TDBEventFile db; db.SetQVEventFileName(file); }
    // Made while the table is empty: only a write computes it.
    ASSERT_EQ(Sqlite3(file, "CREATE INDEX big ON chrfiles (zeroblob(999000000) || chardata);"), "");
    const std::string given = ReadWholeFile(file);
    const auto started = std::chrono::steady_clock::now();
    try {
        SaveEventDatabase(file, "<quorvel-event version=\"3.0\" saved=\"1\"/>", "<cards/>");
        ADD_FAILURE() << "saved";
    } catch (const EDBEventFile& e) {
        EXPECT_NE(std::string(e.what()).find("too big"), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(ReadWholeFile(file) == given);
}

// A journal planted beside a container: one naming a second journal, as a transaction
// over several databases leaves, would have SQLite read that file and delete it when it
// plays the first one back; one claiming a larger container before the write would grow
// the container to that size. The program's own writes leave neither.
TEST(DamagedContainers, APlantedJournalIsRefusedAndReachesNothing)
{
    EventXmlEnvironment env;
    TTestFolder dir;
    const std::string file = dir.File("party.qvex");
    WriteWholeFile(file, HealthyContainer(dir));
    const std::string victim = dir.File("thesis.txt");
    WriteWholeFile(victim, "my thesis\n");
    const int pageSize = std::stoi(Sqlite3(file, "PRAGMA page_size;"));
    const int pages = std::stoi(Sqlite3(file, "PRAGMA page_count;"));
    const auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    const std::string magic("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
    const auto header = [&](uint32_t originalPages) {
        std::string h = magic + be32(0) + be32(0) + be32(originalPages) + be32(512) + be32(uint32_t(pageSize));
        h.resize(512, '\0');
        return h;
    };
    uint32_t sum = 0;
    for (unsigned char c : victim)
        sum += c;
    const std::vector<std::pair<const char*, std::string>> journals = {
        {"names another file", header(uint32_t(pages)) + be32(uint32_t(0x40000000 / pageSize + 1)) + victim +
                                   be32(uint32_t(victim.size())) + be32(sum) + magic},
        {"claims a larger container", header(1000000)},
    };
    const std::string container = ReadWholeFile(file);

    const std::vector<std::pair<const char*, std::function<void()>>> roads = {
        {"lock check", [&] { TEventLockInfo info; GetEventFileLock(file, info); }},
        {"reader", [&] { TEventDocument doc; ReadEventFile(file, doc); }},
        {"lock", [&] { TEventLockInfo holder; LockEventContainer(file, holder); }},
    };
    for (const auto& [kind, journal] : journals) {
        for (const auto& [road, open] : roads) {
            SCOPED_TRACE(std::string(kind) + ", " + road);
            WriteWholeFile(file + "-journal", journal);
            try {
                open();
                ADD_FAILURE() << "opened";
            } catch (const EDBEventFile& e) {
                EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
            }
            ASSERT_TRUE(std::filesystem::exists(victim));
            EXPECT_EQ(ReadWholeFile(victim), "my thesis\n");
            ASSERT_EQ(std::filesystem::file_size(file), container.size());
            EXPECT_TRUE(ReadWholeFile(file) == container);
        }
    }
}

} // namespace
} // namespace qv
