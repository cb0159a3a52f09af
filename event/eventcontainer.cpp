/*
 * Stores an event in a single SQLite database: metadata as key and value pairs, texts as named
 * sections, pictures as blobs. Each access goes through Open, which connects on demand, inspects a
 * leftover journal, restricts the connection, checks the schema and, when writing, creates the
 * tables. Text sections are written in a transaction and read back before the commit. The lock
 * that tells program runs apart is a group of metadata values changed in one transaction. Failures
 * are thrown as EDBEventFile with the file name and, where there is one, the SQLite code.
 */
#include "event/eventcontainer.h"

#include "core/texts.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace qv {

namespace {

// Waiting for another program run's write before giving up.
constexpr int kBusyTimeoutMs = 5000;
constexpr int kBusyPauseMs = 10;
// The work one statement may take, waits for another run's write not counted: our own
// statements need milliseconds, a damaged container is not to keep the program busy.
constexpr auto kStatementTimeLimit = std::chrono::seconds(2);
// The largest text or picture one value may hold: far above any event's, and a damaged
// schema's expression (zeroblob) cannot make gigabytes in one step the clock never sees.
constexpr int kMaxValueBytes = 256 * 1024 * 1024;

// The columns of the program's own tables, in order; a stored or computed column of
// its own, or one more, is never the program's.
struct TOwnTable {
    const char* Name;
    std::vector<std::string> Columns;
};
const std::vector<TOwnTable>& OwnTables()
{
    // CheckColumns compares these by position with the tables found. A column added to a CREATE
    // statement in Open must be added here at the same place, or the program refuses the
    // containers it makes.
    static const std::vector<TOwnTable> tables = {
        {"metadata", {"_key", "_value"}},
        {"chrfiles", {"id", "chardata", "timestamp", "hostname", "uid"}},
        {"binfiles", {"id", "bindata", "timestamp", "hostname", "uid"}},
    };
    return tables;
}

// A crash in a write transaction leaves the journal beside the container: it holds the
// old pages and must be played back before anyone reads.
bool HasJournal(const std::string& fileName)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(fileName + "-journal", ec);
    // A missing journal sets ec instead of throwing, and an empty one holds nothing to play back;
    // both count as none.
    return !ec && size > 0;
}

// What in a journal beside the container the program's own writes never leave: the
// name of a second journal, as a transaction over several databases ends with, which
// SQLite reads and deletes when it plays the journal back; or a container larger
// before the write than it is now (the program never shrinks one), to which the
// playback would grow it. Empty when the journal holds neither; else why it is refused.
std::string ForeignJournal(const std::string& fileName)
{
    std::ifstream in(fileName + "-journal", std::ios::binary);
    if (!in || !in.seekg(0, std::ios::end))
        return {};
    const std::streamoff size = in.tellg();
    static const unsigned char kMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
    const auto be32 = [](const unsigned char* p) {
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    };
    unsigned char tail[16];
    // A journal that names a second one ends with the name's length, a checksum and the magic
    // bytes, so the length is in the first four of these 16 bytes. A zero length means no name.
    if (size >= std::streamoff(sizeof tail) && in.seekg(size - std::streamoff(sizeof tail)) &&
        in.read(reinterpret_cast<char*>(tail), sizeof tail) && std::memcmp(tail + 8, kMagic, sizeof kMagic) == 0 &&
        be32(tail) != 0)
        return "its journal names another file, which an event container's journal never does";
    // A failed seek or read of the tail would otherwise make the reads of the head fail too.
    in.clear();
    unsigned char head[28];
    if (!in.seekg(0) || !in.read(reinterpret_cast<char*>(head), sizeof head) ||
        std::memcmp(head, kMagic, sizeof kMagic) != 0)
        return {};
    std::error_code ec;
    const auto now = std::filesystem::file_size(fileName, ec);
    // Pages before the write times page size, computed in 64 bits because the product can exceed
    // 32. For example, 10 pages of 4096 bytes make 40960; a container of 36864 bytes now is
    // refused. If the container's size cannot be read, the test is skipped.
    if (!ec && uint64_t(be32(head + 16)) * be32(head + 24) > now)
        return "its journal claims a larger container than there is, which an event container's journal never does";
    return {};
}

// The end of the running statement's time; statements run one at a time per thread.
thread_local std::chrono::steady_clock::time_point tStatementDeadline;

// Must run before each prepare, step or exec, since the progress handler measures against whatever
// deadline was set last on this thread.
void StartStatementClock() { tStatementDeadline = std::chrono::steady_clock::now() + kStatementTimeLimit; }

// SQLite's progress handler: a result other than 0 aborts the statement with SQLITE_INTERRUPT,
// which Fail words as a container that took too long.
int StatementOverdue(void*) { return std::chrono::steady_clock::now() > tStatementDeadline ? 1 : 0; }

// SQLite's busy handler; count is how often it was called before for the same lock. With pauses of
// 10 ms, count 499 still waits and count 500 gives up, after 5000 ms, and the statement then fails
// as busy.
int WaitWhileBusy(void*, int count)
{
    if (count * kBusyPauseMs >= kBusyTimeoutMs) {
        return 0;
    }
    ::usleep(kBusyPauseMs * 1000);
    // The pause is given back to the statement, or waiting for another run would use up its two
    // seconds of work.
    tStatementDeadline += std::chrono::milliseconds(kBusyPauseMs);
    return 1;
}

// What a schema entry's statement creates, by its first words as the database reads
// them ("table", "index", "view", "trigger", "virtual"); empty when there is none.
std::string SchemaKind(std::string_view sql)
{
    // SQL's own white space and letters, never the user's locale's.
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    std::vector<std::string> words;
    size_t i = 0;
    while (i < sql.size() && words.size() < 4) {
        const char c = sql[i];
        if (space(c)) {
            ++i;
        } else if (sql.compare(i, 2, "--") == 0) {
            const size_t end = sql.find('\n', i);
            i = end == std::string_view::npos ? sql.size() : end + 1;
        } else if (sql.compare(i, 2, "/*") == 0) {
            const size_t end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? sql.size() : end + 2;
        } else if (letter(c)) {
            std::string word;
            while (i < sql.size() && letter(sql[i])) {
                word += LowerAsciiChar(sql[i++]);
            }
            // These words may stand between "create" and the kind, and dropping them keeps the
            // kind in second place.
            if (word != "temp" && word != "temporary" && word != "unique") {
                words.push_back(word);
            }
        } else {
            break;
        }
    }
    return words.size() >= 2 && words[0] == "create" ? words[1] : std::string();
}

// Owns one prepared statement and finalizes it when it goes out of scope. The constructor does not
// throw on bad SQL: check Ok before binding or stepping, and call Fail at once while the
// connection still holds the error.
class TStatement {
public:
    TStatement(sqlite3* db, const char* sql)
    {
        // Preparing can already read the schema from the file, so it is timed as well.
        StartStatementClock();
        if (sqlite3_prepare_v2(db, sql, -1, &FStmt, nullptr) != SQLITE_OK) {
            FStmt = nullptr;
        }
    }
    ~TStatement() { sqlite3_finalize(FStmt); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    bool Ok() const { return FStmt != nullptr; }
    void Bind(int index, std::string_view text)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes. Callers pass temporaries, such as the
        // result of GetUserNameString, which are gone before Step runs.
        sqlite3_bind_text(FStmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void BindBlob(int index, std::string_view bytes)
    {
        sqlite3_bind_blob(FStmt, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step()
    {
        // The limit holds for each step, not for the whole listing, so many rows do not add up to
        // a timeout.
        StartStatementClock();
        return sqlite3_step(FStmt);
    }
    std::string Text(int column)
    {
        // The text must be fetched before its byte count, because fetching may convert the value's
        // encoding and change its length. NULL reads as empty text.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, column));
        if (!p) {
            return {};
        }
        return std::string(p, static_cast<size_t>(sqlite3_column_bytes(FStmt, column)));
    }
    std::string Blob(int column)
    {
        // SQLite gives a null pointer both for NULL and for a blob of zero length, so both read as
        // empty.
        const auto* p = static_cast<const char*>(sqlite3_column_blob(FStmt, column));
        if (!p) {
            return {};
        }
        return std::string(p, static_cast<size_t>(sqlite3_column_bytes(FStmt, column)));
    }

private:
    sqlite3_stmt* FStmt = nullptr;
};

// Removes a UTF-8 byte order mark from the start, so that callers get the bare text of a section.
std::string DropBOM(std::string text)
{
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text.erase(0, 3);
    }
    return text;
}

// Reads exactly count digits and accepts no sign or blank. ok is only ever cleared, so a caller
// can chain several calls and test it once at the end.
int ParseDigits(std::string_view text, size_t pos, size_t count, bool& ok)
{
    int value = 0;
    if (pos + count > text.size()) {
        ok = false;
        return 0;
    }
    for (size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            ok = false;
            return 0;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

std::string GetComputerNameString()
{
    char buf[HOST_NAME_MAX + 1] = {};
    // One byte less than the zeroed buffer is offered, so the name stays terminated even if it
    // fills the space.
    if (gethostname(buf, sizeof buf - 1) != 0) {
        throw std::system_error(errno, std::generic_category(), "gethostname");
    }
    return buf;
}

std::string GetUserNameString()
{
    passwd pw{};
    passwd* result = nullptr;
    std::string buf(16384, '\0');
    const int rc = getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result);
    // getpwuid_r returns its error number instead of setting errno. A user without an entry is no
    // error: result is null, and the number serves as the name.
    if (rc != 0) {
        throw std::system_error(rc, std::generic_category(), "getpwuid_r");
    }
    if (!result) {
        return std::to_string(geteuid());
    }
    // pw_name points into buf, so the returned string must be built while buf still exists.
    return pw.pw_name;
}

// Process numbers are unique on one machine only, so the host must match as well. Another run on
// this host is told apart by its number.
bool TEventLockInfo::IsOwn() const
{
    return ProcessId == static_cast<int64_t>(getpid()) && Host == GetComputerNameString();
}

TDateTime NowLocal()
{
    // Split by hand because tm has no milliseconds: 1700000000123 gives the second 1700000000 and
    // 123 ms.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    const time_t seconds = static_cast<time_t>(ms / 1000);
    tm local{};
    localtime_r(&seconds, &local);
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec, static_cast<int>(ms % 1000));
}

TDateTime UTCToLocalTime(TDateTime utc)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    DecodeDateTime(utc, y, mo, d, h, mi, s, ms);
    tm t = CalendarTm(y, mo, d, h, mi, s);
    // timegm reads the fields as UTC, where mktime would take them as local time. The milliseconds
    // bypass the conversion and are put back below.
    const time_t seconds = timegm(&t);
    tm local{};
    if (!localtime_r(&seconds, &local)) {
        return utc;
    }
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec, ms);
}

bool EDBEventFile::Unwritable() const
{
    // Extended codes carry the primary code in their low byte: SQLITE_IOERR_WRITE is 778, and 778
    // & 0xFF is 10, SQLITE_IOERR.
    switch (FCode & 0xFF) {
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_IOERR: return true;
    default: return false;
    }
}

// Gives 23 characters of fixed width, such as "2024-03-09 07:05:02.045". ContainerStampValue reads
// them by position and LocalStamp compares them as text, so the format must not change.
std::string ContainerStampText(TDateTime value)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    DecodeDateTime(value, y, mo, d, h, mi, s, ms);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
    return buf;
}

// Answers 0 for a text that is not a full date and time, which callers treat as no stamp. "T" may
// stand for the blank, and the milliseconds may be absent.
TDateTime ContainerStampValue(std::string_view text)
{
    bool ok = true;
    const int y = ParseDigits(text, 0, 4, ok);
    const int mo = ParseDigits(text, 5, 2, ok);
    const int d = ParseDigits(text, 8, 2, ok);
    const int h = ParseDigits(text, 11, 2, ok);
    const int mi = ParseDigits(text, 14, 2, ok);
    const int s = ParseDigits(text, 17, 2, ok);
    int ms = 0;
    if (text.size() >= 23 && text[19] == '.') {
        ms = ParseDigits(text, 20, 3, ok);
    }
    // ok must be tested first: when it holds, the text has at least 19 characters and the
    // separators can be indexed.
    if (!ok || text[4] != '-' || text[7] != '-' || (text[10] != ' ' && text[10] != 'T') || mo < 1 || mo > 12 ||
        d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) {
        return 0;
    }
    return EncodeDateTime(y, mo, d, h, mi, s, ms);
}

TDBEventFile::~TDBEventFile() { Close(); }

// Resets FDB, which Open takes as the sign to connect again, so the next access after a Close
// reopens the same file. Closing twice does nothing.
void TDBEventFile::Close()
{
    if (FDB) {
        sqlite3_close_v2(FDB);
        FDB = nullptr;
    }
}

// Does not return. It reads the error from the connection, so it must be called before another
// SQLite call replaces it. The code travels in the exception, where Unwritable can judge it.
void TDBEventFile::Fail(const std::string& what)
{
    std::string msg = FQVEventFileName + ": " + what;
    int code = 0;
    if (FDB) {
        code = sqlite3_extended_errcode(FDB);
        msg += ": ";
        msg += code == SQLITE_INTERRUPT ? "the container took too long to answer; it may be damaged"
                                        : sqlite3_errmsg(FDB);
    }
    throw EDBEventFile(msg, code);
}

void TDBEventFile::Exec(const char* sql)
{
    StartStatementClock();
    char* err = nullptr;
    if (sqlite3_exec(FDB, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        // Copied before the free, as err belongs to SQLite and must be released before the throw
        // leaves.
        std::string msg = err ? err : "error";
        sqlite3_free(err);
        throw EDBEventFile(FQVEventFileName + ": " + msg, sqlite3_extended_errcode(FDB));
    }
}

// Opens for writing and creates the container if there is none. The extension is replaced, not
// appended: "party.db" becomes "party.qvex", while "PARTY.QVEX" stays.
void TDBEventFile::SetQVEventFileName(const std::string& name)
{
    Close();
    std::filesystem::path p(name);
    if (!SameAsciiNoCase(p.extension().string(), ".qvex")) {
        p.replace_extension(".qvex");
    }
    FQVEventFileName = p.string();
    FVersion = 0;
    FReadOnly = false;
    Open();
}

// Takes the name as it is, without forcing the extension, and does not create a missing container.
void TDBEventFile::OpenForReading(const std::string& name)
{
    Close();
    FQVEventFileName = name;
    FVersion = 0;
    FReadOnly = true;
    Open();
}

// Does nothing on an open connection, so every access can call it first, even inside a transaction
// or from the set-up steps below.
void TDBEventFile::Open()
{
    if (FDB) {
        return;
    }
    if (FQVEventFileName.empty()) {
        throw EDBEventFile("no event container chosen");
    }
    // Must come before any connection: SQLite plays a journal back by itself on the first read,
    // and by then it would be too late to refuse it.
    if (const std::string why = ForeignJournal(FQVEventFileName); !why.empty()) {
        throw EDBEventFile(FQVEventFileName + ": the event container is damaged: " + why, SQLITE_CORRUPT);
    }
    if (FReadOnly && HasJournal(FQVEventFileName)) {
        RollBackCutTransaction();
    }
    const int flags = FReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // SQLite usually hands out a connection even when opening fails; it holds the error text and
    // still has to be closed.
    if (sqlite3_open_v2(FQVEventFileName.c_str(), &FDB, flags, nullptr) != SQLITE_OK) {
        std::string msg = FDB ? sqlite3_errmsg(FDB) : "cannot open";
        const int code = FDB ? sqlite3_extended_errcode(FDB) : SQLITE_CANTOPEN;
        Close();
        throw EDBEventFile(FQVEventFileName + ": " + msg, code);
    }
    // Comes before the first statement of our own. On failure the connection is closed, or the
    // next Open would take the refused container for an opened one.
    try {
        RunNoSQLOfItsOwn();
    } catch (...) {
        Close();
        throw;
    }
    if (FReadOnly) {
        try {
            // Nothing is created when reading, so the table may be absent; the version then stays
            // 0.
            if (TableExists("metadata")) {
                FVersion = GetMetadataAsInteger("VERSION");
            }
        } catch (...) {
            Close();
            throw;
        }
        return;
    }
    try {
        // Only takes effect on a new file; an existing UTF-16 database keeps its
        // encoding and SQLite converts for us.
        Exec("PRAGMA encoding = 'UTF-8';");
        Exec("CREATE TABLE IF NOT EXISTS metadata (_key char(32) primary key, _value char(255));");
        Exec("CREATE TABLE IF NOT EXISTS chrfiles (id char(255) primary key, chardata CLOB, timestamp datetime, "
             "hostname char(255), uid char(255));");
        Exec("CREATE TABLE IF NOT EXISTS binfiles (id char(255) primary key, bindata BLOB, timestamp datetime, "
             "hostname char(255), uid char(255));");
        // Written only when it differs, so that opening a current container does not change its
        // metadata.
        if (GetMetadata("VERSION") != "1") {
            PutMetadata("VERSION", "1");
        }
        FVersion = GetMetadataAsInteger("VERSION");
    } catch (...) {
        Close();
        throw;
    }
}

void TDBEventFile::RollBackCutTransaction()
{
    // A read-only connection may not play the journal back, so the first reader after a
    // crash opens the container for writing once; SQLite restores the old pages on the
    // first read. On media that cannot be written the read-only open below tells why.
    if (sqlite3_open_v2(FQVEventFileName.c_str(), &FDB, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        // The schema listing in this check is the read that starts the playback, so no further
        // statement is needed.
        try {
            RunNoSQLOfItsOwn();
        } catch (...) {
            Close();
            throw;
        }
    }
    // Closed in either case, since Open goes on to make the read-only connection and overwrites
    // FDB.
    Close();
}

void TDBEventFile::CheckColumns()
{
    std::vector<std::string> tables;
    {
        // The names are gathered first, so that this statement is finished before the columns of
        // each table are listed.
        TStatement st(FDB, "select name from sqlite_master where type = 'table';");
        if (!st.Ok()) {
            Fail("listing tables");
        }
        int rc = SQLITE_ROW;
        while ((rc = st.Step()) == SQLITE_ROW) {
            tables.push_back(st.Text(0));
        }
        if (rc != SQLITE_DONE) {
            Fail("listing tables");
        }
    }
    const auto damaged = [this](const std::string& table, const std::string& why) {
        throw EDBEventFile(FQVEventFileName + ": the event container is damaged: the table \"" + table + "\" " + why,
                           SQLITE_CORRUPT);
    };
    // No table may hold a computed column. The program's own tables must also match OwnTables in
    // number, names and order of columns and give no defaults; other plain tables are left alone.
    for (const std::string& table : tables) {
        const TOwnTable* own = nullptr;
        for (const TOwnTable& t : OwnTables()) {
            if (SameAsciiNoCase(t.Name, table)) {
                own = &t;
            }
        }
        // Hidden (computed) columns are listed too, with their kind in "hidden".
        TStatement st(FDB, "select name, hidden, dflt_value from pragma_table_xinfo(?1);");
        if (!st.Ok()) {
            Fail("listing the columns of " + table);
        }
        st.Bind(1, table);
        size_t n = 0;
        int rc = SQLITE_ROW;
        while ((rc = st.Step()) == SQLITE_ROW) {
            const std::string name = st.Text(0);
            if (st.Text(1) != "0") {
                damaged(table, "holds the computed column \"" + name + "\", which an event container never holds");
            }
            // The count is tested before the name is indexed. A third column in metadata arrives
            // with n = 2 and is refused here; a table with one column ends with n = 1 and is
            // refused after the loop.
            if (own && (n >= own->Columns.size() || !SameAsciiNoCase(own->Columns[n], name))) {
                damaged(table, "holds the column \"" + name + "\", which an event container never holds");
            }
            if (own && !st.Text(2).empty()) {
                damaged(table, "gives the column \"" + name + "\" a default, which an event container never does");
            }
            ++n;
        }
        if (rc != SQLITE_DONE) {
            Fail("listing the columns of " + table);
        }
        if (own && n != own->Columns.size()) {
            damaged(table, "lacks columns of an event container");
        }
    }
}

// Restricts a fresh connection, then checks its schema. It must run before any other statement,
// because the switches and handlers cover only what follows them.
void TDBEventFile::RunNoSQLOfItsOwn()
{
    sqlite3_limit(FDB, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    // Views and triggers are never run, the schema may call no function with side
    // effects, and the schema itself cannot be written through statements.
    sqlite3_db_config(FDB, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(FDB, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(FDB, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(FDB, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // Set before the listing below, which may already have to wait for another run's write.
    sqlite3_busy_handler(FDB, WaitWhileBusy, nullptr);
    // Checked often: one step of a damaged schema may compute much.
    sqlite3_progress_handler(FDB, 16, StatementOverdue, nullptr);
    // What the program never creates makes the container damaged, whatever the entry's
    // type column claims: its statement decides what the database makes of it.
    TStatement st(FDB, "select type, name, sql from sqlite_master;");
    if (!st.Ok()) {
        Fail("listing tables");
    }
    int rc = SQLITE_ROW;
    while ((rc = st.Step()) == SQLITE_ROW) {
        const std::string type = st.Text(0);
        const std::string kind = SchemaKind(st.Text(2));
        // An index without a statement is one SQLite makes itself, as for the primary keys here. A
        // table needs a statement that creates a plain one, so an entry of type "table" with
        // "create virtual table" is refused.
        const bool ours = (type == "table" && kind == "table") || (type == "index" && (kind == "index" || kind.empty()));
        if (!ours) {
            // The message names what the statement would create where that differs from the
            // claimed type: a "table" entry with a "create trigger" statement is reported as a
            // trigger.
            const std::string what = kind == "virtual"                                        ? "virtual table"
                                     : kind == "table" || kind == "index" || kind.empty() ? type
                                                                                          : kind;
            throw EDBEventFile(FQVEventFileName + ": the event container is damaged: it holds the " + what + " \"" +
                                   st.Text(1) + "\", which an event container never holds",
                               SQLITE_CORRUPT);
        }
    }
    if (rc != SQLITE_DONE) {
        Fail("listing tables");
    }
    CheckColumns();
}

// Runs inside the writer's transaction, so it sees the row before the commit, and its throw makes
// the caller roll back. The stored text is compared as it is, with any byte order mark.
void TDBEventFile::VerifyCharData(const std::string& section, std::string_view text)
{
    TStatement st(FDB, "select chardata from chrfiles where id = ?1;");
    if (!st.Ok()) {
        Fail("reading " + section);
    }
    st.Bind(1, section);
    const int rc = st.Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        Fail("reading " + section);
    }
    if (rc != SQLITE_ROW || st.Text(0) != text) {
        throw EDBEventFile(FQVEventFileName + ": the event container is damaged: " + section +
                               " does not read back as it was written",
                           SQLITE_CORRUPT);
    }
}

void TDBEventFile::PutMetadata(const std::string& key, const std::string& value)
{
    Open();
    // The primary key on _key makes this replace an earlier value. Inside a transaction it takes
    // part in it, otherwise it commits by itself.
    TStatement st(FDB, "insert or replace into metadata (_key, _value) values (?1, ?2);");
    if (!st.Ok()) {
        Fail("metadata");
    }
    st.Bind(1, key);
    st.Bind(2, value);
    if (st.Step() != SQLITE_DONE) {
        Fail("writing metadata " + key);
    }
}

void TDBEventFile::PutMetadataDateTime(const std::string& key, TDateTime value)
{
    PutMetadata(key, ContainerStampText(value));
}

// A missing key and an empty value both read as empty text.
std::string TDBEventFile::GetMetadata(const std::string& key)
{
    Open();
    TStatement st(FDB, "select _value from metadata where _key = ?1;");
    if (!st.Ok()) {
        Fail("metadata");
    }
    st.Bind(1, key);
    const int rc = st.Step();
    if (rc == SQLITE_ROW) {
        return st.Text(0);
    }
    if (rc != SQLITE_DONE) {
        Fail("reading metadata " + key);
    }
    return {};
}

int32_t TDBEventFile::GetMetadataAsInteger(const std::string& key)
{
    const std::string text = GetMetadata(key);
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // Answers 0 for anything but a whole number in range: "12abc" leaves text behind end, and
    // "3000000000" does not fit 32 bits.
    if (text.empty() || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) {
        return 0;
    }
    return static_cast<int32_t>(v);
}

// The result tells whether the section exists, so an empty section answers true. A missing one
// clears text.
bool TDBEventFile::ReadSection(const std::string& section, std::string& text)
{
    Open();
    TStatement st(FDB, "select chardata from chrfiles where id = ?1;");
    if (!st.Ok()) {
        Fail("reading " + section);
    }
    st.Bind(1, section);
    const int rc = st.Step();
    if (rc == SQLITE_ROW) {
        text = DropBOM(st.Text(0));
        return true;
    }
    if (rc != SQLITE_DONE) {
        Fail("reading " + section);
    }
    text.clear();
    return false;
}

bool TDBEventFile::ReadStampText(const std::string& section, std::string& stamp)
{
    Open();
    TStatement st(FDB, "select timestamp from chrfiles where id = ?1;");
    if (!st.Ok()) {
        Fail("reading " + section);
    }
    st.Bind(1, section);
    const int rc = st.Step();
    if (rc == SQLITE_ROW) {
        stamp = st.Text(0);
        return true;
    }
    if (rc != SQLITE_DONE) {
        Fail("reading " + section);
    }
    return false;
}

// Gives the stamp as stored, without the conversion from UTC that LocalStamp makes.
TDateTime TDBEventFile::ReadCharDataTimeStamp(const std::string& section)
{
    std::string stamp;
    return ReadStampText(section, stamp) ? ContainerStampValue(stamp) : 0;
}

TDateTime TDBEventFile::LocalStamp(const std::string& name, const std::string& stamp)
{
    const TDateTime value = ContainerStampValue(stamp);
    // The "LOCALTIME:" entry marks a stamp as local time as long as it holds the same text. If a
    // writer changed the stamp but not the mark, they differ and the stamp is read as UTC: at two
    // hours ahead, 10:00 becomes 12:00. A container opened for reading may lack the metadata
    // table.
    if (value == 0 || (TableExists("metadata") && GetMetadata("LOCALTIME:" + name) == stamp)) {
        return value;
    }
    return UTCToLocalTime(value);
}

void TDBEventFile::PutLocalStamp(const std::string& key, TDateTime now)
{
    // One text for both entries, because LocalStamp recognizes local time by their equality.
    const std::string stamp = ContainerStampText(now);
    PutMetadata(key, stamp);
    PutMetadata("LOCALTIME:" + key, stamp);
}

bool TDBEventFile::ReadEventData(std::string& text, bool* fromAuto)
{
    const auto stampOf = [this](const std::string& section) -> TDateTime {
        std::string stamp;
        return ReadStampText(section, stamp) ? LocalStamp(section, stamp) : 0;
    };
    // Both are brought to local time first, as one may be marked local and the other stored in
    // UTC. A missing section counts as 0.
    const TDateTime saved = stampOf("eventdata");
    const TDateTime automatic = stampOf("eventdata-auto");
    // The automatic copy must be strictly newer; with equal stamps, or if it cannot be found, the
    // saved data is read.
    if (automatic > saved && ReadSection("eventdata-auto", text)) {
        if (fromAuto) {
            *fromAuto = true;
        }
        return true;
    }
    if (fromAuto) {
        *fromAuto = false;
    }
    return ReadSection("eventdata", text);
}

// Writes the section and its local time mark as two statements, so the caller must hold a
// transaction, or a failure between them could leave a stamp without its mark.
void TDBEventFile::WriteCharDataNoTx(const std::string& section, std::string_view text)
{
    // The writer of the first version keeps its uid; later writes update stamp and host.
    TStatement st(FDB,
                  "INSERT INTO chrfiles (id, chardata, timestamp, hostname, uid) VALUES (?1, ?2, ?3, ?4, ?5) "
                  "ON CONFLICT(id) DO UPDATE SET chardata = excluded.chardata, timestamp = excluded.timestamp, "
                  "hostname = excluded.hostname;");
    if (!st.Ok()) {
        Fail("writing " + section);
    }
    const std::string stamp = ContainerStampText(NowLocal());
    st.Bind(1, section);
    st.Bind(2, text);
    st.Bind(3, stamp);
    st.Bind(4, GetComputerNameString());
    st.Bind(5, GetUserNameString());
    if (st.Step() != SQLITE_DONE) {
        Fail("writing " + section);
    }
    PutMetadata("LOCALTIME:" + section, stamp);
}

void TDBEventFile::WriteCharData(const std::string& section, std::string_view text)
{
    Open();
    // Takes the write lock at once, so any wait for another run happens here and not halfway
    // through the writes.
    Exec("BEGIN IMMEDIATE;");
    try {
        WriteCharDataNoTx(section, text);
        VerifyCharData(section, text);
        Exec("COMMIT;");
    } catch (...) {
        // Called directly because Exec would throw on a failing rollback and hide the error being
        // passed on.
        sqlite3_exec(FDB, "ROLLBACK;", nullptr, nullptr, nullptr);
        throw;
    }
}

void TDBEventFile::SaveEventAndCardData(std::string_view eventText, std::string_view cardText)
{
    Open();
    Exec("BEGIN IMMEDIATE;");
    try {
        WriteCharDataNoTx("eventdata", eventText);
        WriteCharDataNoTx("carddata", cardText);
        // Dropped in the same transaction, so the automatic copy disappears exactly when the save
        // that replaces it is committed.
        Exec("DELETE FROM chrfiles WHERE id = 'eventdata-auto';");
        // A save commits what the user has, or nothing.
        VerifyCharData("eventdata", eventText);
        VerifyCharData("carddata", cardText);
        Exec("COMMIT;");
    } catch (...) {
        sqlite3_exec(FDB, "ROLLBACK;", nullptr, nullptr, nullptr);
        throw;
    }
}

bool TDBEventFile::ReadBinaryData(std::string& bytes, const std::string& id)
{
    Open();
    TStatement st(FDB, "select bindata from binfiles where id = ?1;");
    if (!st.Ok()) {
        Fail("reading picture " + id);
    }
    st.Bind(1, id);
    const int rc = st.Step();
    if (rc == SQLITE_ROW) {
        // Appends to bytes, unlike ReadSection, which replaces; a caller wanting just the picture
        // passes an empty string.
        bytes += st.Blob(0);
        return true;
    }
    if (rc != SQLITE_DONE) {
        Fail("reading picture " + id);
    }
    return false;
}

// A single statement, which SQLite commits or undoes as a whole, so no transaction is opened here.
// Host and user are not recorded.
void TDBEventFile::SaveBinaryData(const std::string& id, std::string_view bytes)
{
    Open();
    TStatement st(FDB,
                  "INSERT INTO binfiles (id, bindata, timestamp) VALUES (?1, ?2, ?3) "
                  "ON CONFLICT(id) DO UPDATE SET bindata = excluded.bindata, timestamp = excluded.timestamp;");
    if (!st.Ok()) {
        Fail("writing picture " + id);
    }
    st.Bind(1, id);
    st.BindBlob(2, bytes);
    st.Bind(3, ContainerStampText(NowLocal()));
    if (st.Step() != SQLITE_DONE) {
        Fail("writing picture " + id);
    }
}

bool TDBEventFile::FileExists(const std::string& table, const std::string& id)
{
    // Pictures are the one kind looked up; another table name answers false without opening the
    // container.
    if (table != "binfiles") {
        return false;
    }
    Open();
    TStatement st(FDB, "select 1 from binfiles where id = ?1;");
    if (!st.Ok()) {
        Fail("reading picture " + id);
    }
    st.Bind(1, id);
    return st.Step() == SQLITE_ROW;
}

bool TDBEventFile::TableExists(const std::string& name)
{
    Open();
    // Both sides are lowered because SQLite's table names do not depend on case.
    TStatement st(FDB, "select 1 from sqlite_master where type = 'table' and lower(name) = lower(?1);");
    if (!st.Ok()) {
        Fail("listing tables");
    }
    st.Bind(1, name);
    return st.Step() == SQLITE_ROW;
}

// Makes several separate writes, so it belongs inside a transaction, as in AcquireLock; otherwise
// another run could read a new host with an old process number.
void TDBEventFile::UpdateLock(bool locked, const std::string& host, const std::string& user)
{
    PutMetadata("LOCK", locked ? "1" : "0");
    PutMetadata("HOSTNAME", host);
    PutMetadata("USERNAME", user);
    PutLocalStamp("LOCKTIME", NowLocal());
    PutMetadata("PID", std::to_string(getpid()));
}

bool TDBEventFile::GetFileLock(TEventLockInfo& info)
{
    if (GetMetadata("LOCK") != "1") {
        return false;
    }
    info.User = GetMetadata("USERNAME");
    info.Host = GetMetadata("HOSTNAME");
    info.Time = GetMetadata("LOCKTIME");
    // The stored text has to be in info.Time first, since it is what gets converted. A stamp that
    // cannot be parsed stays as it was stored.
    if (const TDateTime local = LocalStamp("LOCKTIME", info.Time); local != 0) {
        info.Time = DateTimeToText(local);
    }
    info.ProcessId = GetMetadataAsInteger("PID");
    return true;
}

// Answers false with the holder filled in when another run has the lock. A lock of this same
// process is taken again with a fresh time.
bool TDBEventFile::AcquireLock(TEventLockInfo& holder)
{
    Open();
    // The check and the write share one write lock, so two runs cannot both find the container
    // free and take it.
    Exec("BEGIN IMMEDIATE;");
    try {
        if (GetFileLock(holder) && !holder.IsOwn()) {
            Exec("ROLLBACK;");
            return false;
        }
        UpdateLock(true, GetComputerNameString(), GetUserNameString());
        Exec("COMMIT;");
    } catch (...) {
        sqlite3_exec(FDB, "ROLLBACK;", nullptr, nullptr, nullptr);
        throw;
    }
    return true;
}

// Answers true also when there was no lock; force skips the question of whose it is.
bool TDBEventFile::RemoveFileLock(bool force)
{
    Open();
    Exec("BEGIN IMMEDIATE;");
    try {
        TEventLockInfo holder;
        if (!force && GetFileLock(holder) && !holder.IsOwn()) {
            Exec("ROLLBACK;");
            return false;
        }
        // LOCK alone decides in GetFileLock, so the former holder's host, user and process number
        // may stay behind.
        PutMetadata("LOCK", "0");
        PutMetadata("LOCKTIME", "");
        Exec("COMMIT;");
    } catch (...) {
        sqlite3_exec(FDB, "ROLLBACK;", nullptr, nullptr, nullptr);
        throw;
    }
    return true;
}

} // namespace qv
