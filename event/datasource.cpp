/*
 * Keeps the list of ODBC data sources in an ini file and runs their tables and queries. A manager
 * reads one section that maps source names to connect strings, and builds a source from each
 * entry; each source then reads its own section for stored queries, field maps and column choices.
 * Tables are not stored: they are listed from the database on the first request and kept until the
 * connect string changes. Data sets reach the database through their source, which opens its one
 * connection on demand. Sources reach the ini file through their owning manager, so without an
 * owner, loading and saving do nothing.
 */
#include "event/datasource.h"

#include "core/format.h"
#include "core/inifiles.h"
#include "core/texts.h"
#include "core/textservices.h"
#include "core/uil.h"
#include "event/odbc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <map>

namespace qv {

namespace {

const char* const kDataSourcesSection = "Data Sources";

// The map does not own its sources. Each source enters itself when constructed and leaves in its
// destructor, so an entry found here points to a live object.
std::map<uint32_t, TQVDatabase*>& DatabaseHandles()
{
    static std::map<uint32_t, TQVDatabase*> handles;
    return handles;
}

std::string RegisterDatabaseHandle(TQVDatabase* db)
{
    // Numbers start at 1 and wrap from FFFFFFFF back to 1, so 0 is not handed out. The loop skips
    // numbers still held by living sources; the first source gets "00000001".
    static uint32_t next = 0;
    auto& handles = DatabaseHandles();
    do
        next = next == 0xFFFFFFFFu ? 1 : next + 1;
    while (handles.count(next));
    handles[next] = db;
    // Eight hex digits and the closing zero.
    char text[9];
    std::snprintf(text, sizeof text, "%08X", next);
    return text;
}

// The single slot behind GetDBManager and SetDBManager; it is empty until a manager is set.
std::unique_ptr<TDBManager>& ProcessDBManager()
{
    static std::unique_ptr<TDBManager> manager;
    return manager;
}

// The settings file holds one line per value: line breaks and other control
// characters of a value are stored as blanks.
std::string DatasourceOneLine(std::string value)
{
    // Works byte by byte and keeps the length, so a CR LF pair becomes two blanks. The cast
    // matters: where char is signed, UTF-8 bytes from 0x80 up would be negative, compare below
    // 0x20 and be blanked.
    for (char& c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return value;
}

// A query's SQL keeps its line breaks: comments end at them. Its "Query." key holds it on
// one line as before, so that older versions still read it; a companion key holds it with
// escapes. The companion counts only while it matches the one-line key: an older version
// that changed the query left it behind.
const char* const kQueryLinesPrefix = "QueryLines.";

// For SQL "SELECT 1", line break, "FROM t", the one-line key holds "SELECT 1 FROM t". The
// unescaped companion flattens to that same text, so the version with the break is returned. If
// the one-line key now reads "SELECT 2 FROM t", the two differ and the one-line text wins.
std::string StoredQuerySQL(TCustomIniFile& cfg, const std::string& section, const std::string& name,
                           const std::string& oneLine)
{
    const std::string escaped = cfg.ReadString(section, kQueryLinesPrefix + name, "");
    if (escaped.empty())
        return oneLine;
    std::string sql = UnescapeControlChars(escaped, ' ');
    return DatasourceOneLine(sql) == oneLine ? sql : oneLine;
}

void WriteQuerySQL(TCustomIniFile& cfg, const std::string& section, const std::string& name, const std::string& sql)
{
    const std::string oneLine = DatasourceOneLine(sql);
    cfg.WriteString(section, "Query." + name, oneLine);
    // The companion must go when the SQL has no control characters. If "a", break, "b" were
    // replaced by "a b", a companion left behind would still match the new one-line key and bring
    // the old break back.
    if (oneLine == sql)
        cfg.DeleteKey(section, kQueryLinesPrefix + name);
    else
        cfg.WriteString(section, kQueryLinesPrefix + name, DatasourceOneLine(EscapeControlChars(sql)));
}

// A names list entry in double quotes, a quote inside doubled.
std::string DatasourceQuotedName(const std::string& name)
{
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

} // namespace

// ---- names --------------------------------------------------------------------------

std::string NameNotStorableReason(const std::string& name, bool sourceName)
{
    // An empty result means the name can be stored. This test comes first because name.front()
    // below needs at least one character.
    if (TrimView(name).empty())
        return GetUILText("PROMPT_TEXTS", "DB_NAME_EMPTY", "Please enter a name.");
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return GetUILText("PROMPT_TEXTS", "DB_NAME_CONTROL", "A name cannot hold line breaks or control characters.");
    if (TrimView(name) != name)
        return GetUILText("PROMPT_TEXTS", "DB_NAME_BLANKS", "A name cannot begin or end with a blank.");
    // Ini lines are split at their first "=", so a name holding one would be read back cut short,
    // with its rest moved into the value.
    if (name.find('=') != std::string::npos)
        return GetUILText("PROMPT_TEXTS", "DB_NAME_EQUALS", "A name cannot hold \"=\".");
    // A source name is also a section header, hence the stricter rules. The section that lists the
    // sources is reserved too, since a source of that name would mix its queries with the list.
    // Table and query names only appear in keys after a prefix such as "Query.", so they skip this
    // test.
    if (sourceName && (name.find(']') != std::string::npos || name.front() == '[' || name.front() == ';' ||
                       SameAsciiNoCase(name, kDataSourcesSection)))
        return FormatArgs(GetUILText("PROMPT_TEXTS", "DB_NAME_RESERVED",
                                     "\"%s\" cannot be the name of a data source (no \"]\", no \"[\" or \";\" "
                                     "at its start)."),
                          {name});
    return {};
}

// ---- result sets --------------------------------------------------------------------

std::string TDBResultSet::GetFieldNames() const
{
    std::vector<std::string> names;
    for (const auto& f : FFields)
        names.push_back(f.Name);
    return ListToCommaText(names);
}

void TDBResultSet::Clear()
{
    FFields.clear();
    FRecords.clear();
}

// ---- data sets ----------------------------------------------------------------------

void TQVDatabaseDataset::ExecQuery()
{
    const std::string sql(TrimView(SQLQuery));
    if (sql.empty())
        throw EODBCError(GetUILText("PROMPT_TEXTS", "DB_EMPTY_SQL", "This table or query has no SQL to run."));
    TODBCConnection& conn = FDatabase->Connection();
    auto result = std::make_unique<TDBResultSet>(this);
    // Indexes of the columns that are kept, filled by the column handler before rows arrive. With
    // columns ID, PHOTO (a blob) and NAME it holds 0 and 2, so field 1 of the result reads row[2].
    std::vector<size_t> kept;
    conn.Run(
        sql,
        [&](const std::vector<TODBCColumn>& cols) {
            for (size_t i = 0; i < cols.size(); ++i) {
                if (IsBlobFieldType(cols[i].Type))
                    continue;
                kept.push_back(i);
                result->FFields.push_back({cols[i].Name, cols[i].Type});
            }
        },
        [&](std::vector<std::optional<std::string>>& row) {
            auto rec = std::make_unique<TDBRecord>();
            for (size_t k = 0; k < kept.size(); ++k) {
                const auto& v = row[kept[k]];
                // NULL and the empty string are treated alike: the field is not set in the record.
                if (v && !v->empty())
                    rec->FDBData.SetFieldInternal(result->FFields[k].Name, *v);
            }
            result->FRecords.push_back(std::move(rec));
        });
    // A failed run keeps the rows of the last one.
    FResultSet = std::move(result);
}

// Runs the SQL with no row handler and takes the names from the column handler, leaving out blobs
// as ExecQuery does. Errors, including a failed connect, are not reported: the caller gets a
// shorter or empty list.
std::vector<std::string> TQVDatabaseDataset::GetFieldNames()
{
    std::vector<std::string> names;
    try {
        const std::string sql(TrimView(SQLQuery));
        if (sql.empty())
            return names;
        FDatabase->Connection().Run(
            sql,
            [&](const std::vector<TODBCColumn>& cols) {
                for (const auto& c : cols)
                    if (!IsBlobFieldType(c.Type))
                        names.push_back(c.Name);
            },
            nullptr, false);
    } catch (const std::exception&) {
        // The names found so far are all there is.
    }
    return names;
}

void TQVDatabaseDataset::LoadMapping()
{
    if (TCustomIniFile* cfg = FDatabase->Config())
        ColumnMapping = cfg->ReadString(FDatabase->Name(), "FieldMap." + Name, "");
}

// Throws when the name cannot serve as an ini key, while SaveColumns silently skips such a name.
// With no settings file both return without doing anything.
void TQVDatabaseDataset::SaveMapping()
{
    TCustomIniFile* cfg = FDatabase->Config();
    if (!cfg)
        return;
    const std::string reason = NameNotStorableReason(Name, false);
    if (!reason.empty())
        throw std::runtime_error(reason);
    cfg->WriteString(FDatabase->Name(), "FieldMap." + Name, DatasourceOneLine(ColumnMapping));
}

void TQVDatabaseDataset::LoadColumns()
{
    if (TCustomIniFile* cfg = FDatabase->Config())
        ColumnSelection = cfg->ReadString(FDatabase->Name(), "Columns." + Name, "");
}

void TQVDatabaseDataset::SaveColumns()
{
    TCustomIniFile* cfg = FDatabase->Config();
    if (!cfg || !NameNotStorableReason(Name, false).empty())
        return;
    cfg->WriteString(FDatabase->Name(), "Columns." + Name, DatasourceOneLine(ColumnSelection));
}

// Stores the SQL only; the field map and the column choice have their own save methods.
void TQVDatabaseQuery::SaveQuery()
{
    TCustomIniFile* cfg = FDatabase->Config();
    if (!cfg)
        return;
    const std::string reason = NameNotStorableReason(Name, false);
    if (!reason.empty())
        throw std::runtime_error(reason);
    WriteQuerySQL(*cfg, FDatabase->Name(), Name, SQLQuery);
}

// ---- sources ------------------------------------------------------------------------

TQVDatabase::TQVDatabase(TDBManager* owner, const std::string& value, const std::string& name)
    : FOwner(owner), FName(name), FConnection(std::make_unique<TODBCConnection>())
{
    // The connection object exists from here on, but it is opened only by the first call to
    // Connection().
    FHandle = RegisterDatabaseHandle(this);
    SetConnectString(value);
    // A source built without an owner has no settings file to read, and its query list starts
    // empty. AddDataSource does not read the queries later.
    if (FOwner)
        ReadQueries();
}

TQVDatabase::~TQVDatabase()
{
    DatabaseHandles().erase(uint32_t(std::stoul(FHandle, nullptr, 16)));
}

// The part after "udl:" is kept as a data link file name and leaves no connect string; any other
// value is the connect string itself. FStoredValue keeps the full text in both cases, prefix
// included, so saving writes back what was given. The open connection and the table list belong to
// the old value and are dropped.
void TQVDatabase::SetConnectString(const std::string& value)
{
    if (StartsWithText(value, "udl:")) {
        FDataLinkFile = value.substr(4);
        FConnectString.clear();
        FStoredValue = value;
    } else {
        FDataLinkFile.clear();
        FConnectString = value;
        FStoredValue = value;
    }
    CloseConnection();
    // Tables come from the database the string names: list them again when asked.
    FTables.clear();
    FTablesListed = false;
}

std::string TQVDatabase::StoredValue() const { return FStoredValue; }

bool TQVDatabase::Available() const { return MapConnectString(FConnectString).Available; }

TCustomIniFile* TQVDatabase::Config() const { return FOwner ? FOwner->Config() : nullptr; }

// Opens on first use and again after a close. The reference stays owned by the source, and
// CloseConnection, SetConnectString or the first GetTables call will close the connection behind
// it. Throws EODBCError when the string maps to nothing usable on this system.
TODBCConnection& TQVDatabase::Connection()
{
    if (!FConnection->Connected()) {
        const TODBCConnectTarget target = MapConnectString(FConnectString);
        if (!target.Available)
            throw EODBCError(GetUILText("PROMPT_TEXTS", "DB_NOT_AVAILABLE",
                                        "This data source is not available on this system."));
        FConnection->Open(target.ODBCString);
    }
    return *FConnection;
}

void TQVDatabase::CloseConnection()
{
    if (FConnection)
        FConnection->Close();
}

// Replaces the whole query list, so pointers from GetQueryByName or AddQuery are invalid
// afterwards, and queries not yet saved are lost.
void TQVDatabase::ReadQueries()
{
    FQueries.clear();
    TCustomIniFile* cfg = Config();
    if (!cfg)
        return;
    std::vector<std::string> lines;
    cfg->ReadSectionValues(FName, lines);
    for (const auto& line : lines) {
        const size_t eq = line.find('=');
        const std::string key = line.substr(0, eq);
        // Keys ignore ASCII case, and a bare "Query." with no name is skipped. Companion keys do
        // not match: "QueryLines." has an "L" where the dot would be.
        if (key.size() <= 6 || !SameAsciiNoCase(std::string_view(key).substr(0, 6), "Query."))
            continue;
        auto q = std::make_unique<TQVDatabaseQuery>(this, key.substr(6));
        q->SQLQuery = StoredQuerySQL(*cfg, FName, q->Name, eq == std::string::npos ? std::string() : line.substr(eq + 1));
        q->LoadMapping();
        q->LoadColumns();
        FQueries.push_back(std::move(q));
    }
}

const std::vector<std::unique_ptr<TQVDatabaseTable>>& TQVDatabase::GetTables()
{
    if (FTablesListed)
        return FTables;
    // Set before connecting, so a failed attempt also counts as listed and is not repeated on each
    // call. SetConnectString resets it.
    FTablesListed = true;
    std::vector<std::string> names;
    std::string quote;
    try {
        // Any connection already open is closed, and the listing runs on a new one, which is
        // closed again below.
        CloseConnection();
        Connection();
        quote = FConnection->IdentifierQuoteChar();
        names = FConnection->ListTables();
    } catch (const std::exception&) {
        names.clear();  // an unreachable source shows no tables
    }
    CloseConnection();
    for (const auto& name : names) {
        auto t = std::make_unique<TQVDatabaseTable>(this, name);
        try {
            t->SQLQuery = "SELECT * FROM " + QuoteSQLIdentifier(name, quote);
        } catch (const EODBCError&) {
            // A name the source cannot quote is listed but cannot be selected.
        }
        t->LoadMapping();
        t->LoadColumns();
        FTables.push_back(std::move(t));
    }
    return FTables;
}

// Lists the tables first if needed, which may connect to the database. Only ASCII letters are
// compared without case.
TQVDatabaseTable* TQVDatabase::GetTableByName(const std::string& name)
{
    for (const auto& t : GetTables())
        if (SameAsciiNoCase(t->Name, name))
            return t.get();
    return nullptr;
}

TQVDatabaseQuery* TQVDatabase::GetQueryByName(const std::string& name) const
{
    for (const auto& q : FQueries)
        if (SameAsciiNoCase(q->Name, name))
            return q.get();
    return nullptr;
}

// Tables come first, so a query sharing a table's name is not reached here.
TQVDatabaseDataset* TQVDatabase::GetDataset(const std::string& name)
{
    if (TQVDatabaseTable* t = GetTableByName(name))
        return t;
    return GetQueryByName(name);
}

// Returns null if a query of that name exists; table names are not checked. The new query lives in
// memory until SaveQuery writes it.
TQVDatabaseQuery* TQVDatabase::AddQuery(const std::string& name, const std::string& sql)
{
    if (GetQueryByName(name))
        return nullptr;
    auto q = std::make_unique<TQVDatabaseQuery>(this, name);
    q->SQLQuery = sql;
    FQueries.push_back(std::move(q));
    return FQueries.back().get();
}

// Does not connect: until the tables have been listed it returns an empty string, even when there
// are queries. A table named a"b and a query Q give "a""b","Q".
std::string TQVDatabase::GetDatasetsString() const
{
    if (!FTablesListed)
        return {};
    std::string out;
    auto add = [&out](const std::string& name) {
        if (!out.empty())
            out += ',';
        out += DatasourceQuotedName(name);
    };
    for (const auto& t : FTables)
        add(t->Name);
    for (const auto& q : FQueries)
        add(q->Name);
    return out;
}

// Tables count only once they have been listed.
bool TQVDatabase::HasMappedDatasets() const
{
    for (const auto& t : FTables)
        if (t->HasFieldMapping())
            return true;
    for (const auto& q : FQueries)
        if (q->HasFieldMapping())
            return true;
    return false;
}

void TQVDatabase::SaveDatasource()
{
    TCustomIniFile* cfg = Config();
    if (!cfg)
        return;
    const std::string reason = NameNotStorableReason(FName, true);
    if (!reason.empty())
        throw std::runtime_error(reason);
    cfg->WriteString(kDataSourcesSection, FName, DatasourceOneLine(StoredValue()));
    for (const auto& t : FTables)
        if (t->HasFieldMapping())
            t->SaveMapping();
    // Only queries with a field map are written here; others need their own SaveQuery call.
    for (const auto& q : FQueries)
        if (q->HasFieldMapping()) {
            q->SaveQuery();
            q->SaveMapping();
        }
}

// Removes the source from the file only; the object and its place in the manager's list remain.
// Call it before RemoveDatasource, which clears the owner and with it the access to the file.
void TQVDatabase::Delete()
{
    TCustomIniFile* cfg = Config();
    if (!cfg)
        return;
    cfg->EraseSection(FName);
    cfg->DeleteKey(kDataSourcesSection, FName);
    cfg->UpdateFile();
}

TQVDatabase* FindDatabaseByHandle(const std::string& handle)
{
    // The length and digit tests come before std::stoul because it throws on text without digits
    // and accepts blanks, signs and "0x". Lower-case digits are accepted.
    if (handle.size() != 8)
        return nullptr;
    for (char c : handle)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return nullptr;
    const auto& handles = DatabaseHandles();
    const auto it = handles.find(uint32_t(std::stoul(handle, nullptr, 16)));
    return it == handles.end() ? nullptr : it->second;
}

// ---- manager ------------------------------------------------------------------------

TDBManager::TDBManager(const std::string& path)
{
    // Connection strings may hold passwords: the file is the user's alone.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // The mode given to open applies only to a file it creates, so fchmod also tightens one that
    // exists. Opening without truncation leaves the contents alone. This runs before the ini
    // object uses the path.
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    FDBConfig = std::make_unique<TUTF8IniFile>(path);
    readconfig();
}

TDBManager::~TDBManager()
{
    // An exception leaving a destructor would end the program.
    try {
        UpdateConfig();
    } catch (const std::exception&) {
        // Every change already reached the disk when it was made.
    }
    Fdatasources.clear();
}

void TDBManager::readconfig()
{
    Fdatasources.clear();
    std::vector<std::string> lines;
    FDBConfig->ReadSectionValues(kDataSourcesSection, lines);
    for (const auto& line : lines) {
        // The first "=" ends the name, since connect strings hold more of them:
        // "Sales=DSN=x;UID=y" gives "Sales" and "DSN=x;UID=y". Entries without a value are
        // skipped.
        const size_t eq = line.find('=');
        if (eq == std::string::npos || eq + 1 >= line.size())
            continue;
        Fdatasources.push_back(std::make_unique<TQVDatabase>(this, line.substr(eq + 1), line.substr(0, eq)));
    }
}

// Takes ownership and returns a pointer that stays valid until the source is removed or the
// manager goes. Nothing is written until SaveDatasource or ModifyDatasource is called.
TQVDatabase* TDBManager::AddDataSource(std::unique_ptr<TQVDatabase> source)
{
    source->FOwner = this;
    Fdatasources.push_back(std::move(source));
    return Fdatasources.back().get();
}

std::unique_ptr<TQVDatabase> TDBManager::RemoveDatasource(TQVDatabase* source)
{
    for (auto it = Fdatasources.begin(); it != Fdatasources.end(); ++it)
        if (it->get() == source) {
            // Moved out before the erase, which would otherwise destroy the source. The caller now
            // owns it; its entries in the file stay.
            std::unique_ptr<TQVDatabase> out = std::move(*it);
            Fdatasources.erase(it);
            out->FOwner = nullptr;
            return out;
        }
    return nullptr;
}

TQVDatabase* TDBManager::GetDatasource(int i) const
{
    return i >= 0 && i < Count() ? Fdatasources[size_t(i)].get() : nullptr;
}

// Appends to the caller's list without clearing it.
void TDBManager::GetDatasources(std::vector<std::string>& names) const
{
    for (const auto& s : Fdatasources)
        names.push_back(s->Name());
}

TQVDatabase* TDBManager::FindByName(const std::string& name) const
{
    for (const auto& s : Fdatasources)
        if (SameAsciiNoCase(s->Name(), name))
            return s.get();
    return nullptr;
}

void TDBManager::UpdateConfig() { FDBConfig->UpdateFile(); }

// Both checks come before any change, so a rejected name leaves the file and the source as they
// were. Finding the source itself is allowed, which permits a rename that only changes case.
void TDBManager::ModifyDatasource(TQVDatabase* source, const std::string& name, const std::string& value)
{
    const std::string reason = NameNotStorableReason(name, true);
    if (!reason.empty())
        throw std::runtime_error(reason);
    if (TQVDatabase* other = FindByName(name); other && other != source)
        throw std::runtime_error(FormatArgs(
            GetUILText("PROMPT_TEXTS", "DATASOURCENAME_ALREADY_EXISTS", "A data source named \"%s\" already exists."),
            {name}));
    if (name != source->Name()) {
        std::vector<std::string> lines;
        // The old section is read before it is erased, then copied line by line under the new
        // name. Erasing before writing keeps a case-only rename from wiping its own copy where
        // section names ignore case.
        FDBConfig->ReadSectionValues(source->Name(), lines);
        FDBConfig->EraseSection(source->Name());
        FDBConfig->DeleteKey(kDataSourcesSection, source->Name());
        for (const auto& line : lines) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos)
                FDBConfig->WriteString(name, line.substr(0, eq), line.substr(eq + 1));
        }
        source->SetName(name);
    }
    // An unchanged value keeps the open connection and the table list; a new one drops both.
    if (value != source->StoredValue())
        source->SetConnectString(value);
    FDBConfig->WriteString(kDataSourcesSection, name, DatasourceOneLine(value));
    FDBConfig->UpdateFile();
}

TDBManager* GetDBManager() { return ProcessDBManager().get(); }

// Destroys the previous manager and all its sources, so pointers to them must not be used
// afterwards.
void SetDBManager(std::unique_ptr<TDBManager> manager) { ProcessDBManager() = std::move(manager); }

} // namespace qv
