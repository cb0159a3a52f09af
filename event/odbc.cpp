/*
 * Reads tables from outside data sources through the ODBC driver manager. MapConnectString turns a
 * stored connection string into one that Open can pass on; ListTables and Run then work on the
 * open connection, each with a statement of its own that is freed and followed by a rollback when
 * the call ends. Column values arrive as UTF-16 and leave as UTF-8 text. Failed calls become
 * EODBCError carrying the driver's messages, with the password values of the connection string
 * blanked out. ScanConnectString is the one parser behind mapping, masking and this blanking.
 */
#include "event/odbc.h"

#include "core/textdetail.h"
#include "core/texts.h"
#include "core/uil.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>

namespace qv {

namespace {

// Joins surrogate pairs and writes U+FFFD for a surrogate without its partner. D834 DD1E becomes
// 0x10000 + (0x34 << 10) + 0x11E = U+1D11E. The text must be whole: a pair split over two calls
// would give two replacement characters.
void OdbcAppendWide(std::string& out, const SQLWCHAR* w, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        uint32_t cp = w[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00u);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        text_detail::AppendUtf8(out, cp);
    }
}

// Statement texts, names and messages pass the driver manager as UTF-8 bytes: its
// own conversion for drivers without UTF-16 calls falls back to Latin-1, which loses
// every other character; the drivers here take UTF-8. Values come as UTF-16.
SQLCHAR* OdbcNarrow(std::string& s) { return reinterpret_cast<SQLCHAR*>(s.data()); }

// ValueBegin and ValueEnd are byte offsets into the scanned string, the end exclusive, and include
// braces or quotes. MaskConnectString needs them to replace a value without rewriting the rest.
struct TConnectPair {
    std::string Key;    // trimmed, as written
    std::string Value;  // braces or quotes removed
    size_t ValueBegin = 0, ValueEnd = 0;  // the value as written in the string
};

// Splits key=value pairs separated by ";". A value in braces runs to the brace that
// closes it ("}}" inside is one "}"); a value in double quotes to the closing quote
// ("" inside is one quote). A part without "=" is a key without a value.
std::vector<TConnectPair> ScanConnectString(const std::string& s)
{
    // One pass of the outer loop reads one part up to its ";". Order and repeated keys are kept.
    std::vector<TConnectPair> pairs;
    size_t i = 0;
    while (i < s.size()) {
        const size_t keyStart = i;
        while (i < s.size() && s[i] != '=' && s[i] != ';')
            ++i;
        TConnectPair p;
        p.Key = std::string(TrimView(std::string_view(s).substr(keyStart, i - keyStart)));
        if (i < s.size() && s[i] == '=') {
            ++i;
            while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
                ++i;
            p.ValueBegin = i;
            // Inside braces or quotes a ";" is ordinary text: {a;b}}c} gives the value a;b}c.
            // Without a closing mark the value runs to the end of the string.
            if (i < s.size() && (s[i] == '{' || s[i] == '"')) {
                const char close = s[i] == '{' ? '}' : '"';
                ++i;
                while (i < s.size()) {
                    if (s[i] == close) {
                        if (i + 1 < s.size() && s[i + 1] == close) {
                            p.Value += close;
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    p.Value += s[i++];
                }
                p.ValueEnd = i;
                // Passes over whatever follows the closing mark, so that the next key starts after
                // the ";".
                while (i < s.size() && s[i] != ';')
                    ++i;
            } else {
                while (i < s.size() && s[i] != ';')
                    ++i;
                p.ValueEnd = i;
                // Only Value is trimmed; the offsets still cover blanks in front of the ";".
                p.Value = std::string(TrimView(std::string_view(s).substr(p.ValueBegin, i - p.ValueBegin)));
            }
        } else {
            p.ValueBegin = p.ValueEnd = i;
        }
        // Drops the empty parts that ";;" or blanks between separators leave behind.
        if (!p.Key.empty())
            pairs.push_back(std::move(p));
        if (i < s.size())
            ++i;  // the ";"
    }
    return pairs;
}

// Decides for both MaskConnectString and OdbcThrow which values are hidden, so a further password
// keyword has to be added here to be covered in either.
bool IsPasswordKey(const std::string& key)
{
    const std::string k = UpperAscii(key);
    return k == "PWD" || k == "PASSWORD" || k == "JET OLEDB:DATABASE PASSWORD";
}

// The first of several equal keys wins. The result points into pairs and is valid only as long as
// that vector lives unchanged.
const TConnectPair* FindConnectPair(const std::vector<TConnectPair>& pairs, std::string_view key)
{
    for (const auto& p : pairs)
        if (SameAsciiNoCase(p.Key, key))
            return &p;
    return nullptr;
}

// A value written so an ODBC driver reads it back whole.
std::string OdbcValue(const std::string& v)
{
    // An empty value is not plain and becomes {}; blanks at either end also force braces, since a
    // reader would trim them.
    const bool plain = !v.empty() && v.find_first_of(";{}=") == std::string::npos && v.front() != ' ' &&
                       v.back() != ' ';
    if (plain)
        return v;
    // Only the closing brace is doubled: a}b;c becomes {a}}b;c}, which ScanConnectString reads
    // back as a}b;c.
    std::string out = "{";
    for (char c : v) {
        out += c;
        if (c == '}')
            out += '}';
    }
    return out + "}";
}

std::string NotAvailableText()
{
    return GetUILText("PROMPT_TEXTS", "DB_NOT_AVAILABLE", "This data source is not available on this system.");
}

} // namespace

std::vector<std::pair<std::string, std::string>> SplitConnectString(const std::string& connect)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& p : ScanConnectString(connect))
        out.emplace_back(std::move(p.Key), std::move(p.Value));
    return out;
}

// Copies the string as written and swaps only the password ranges: UID=a;PWD=x;DSN=d becomes
// UID=a;PWD=***;DSN=d. An empty password is left as it is, so the result shows that none was set.
std::string MaskConnectString(const std::string& connect)
{
    std::string out;
    size_t at = 0;
    for (const auto& p : ScanConnectString(connect)) {
        if (!IsPasswordKey(p.Key) || p.ValueEnd == p.ValueBegin)
            continue;
        out.append(connect, at, p.ValueBegin - at);
        out += "***";
        at = p.ValueEnd;
    }
    // The tail after the last masked value, or the whole string when nothing was masked.
    out.append(connect, at, std::string::npos);
    return out;
}

// Each return of t before Available is set means that the source cannot be opened here. The
// pointers taken below refer into pairs, which therefore has to stay alive and unchanged to the
// end.
TODBCConnectTarget MapConnectString(const std::string& stored, const std::string& mdbDriver)
{
    TODBCConnectTarget t;
    const std::string s(TrimView(stored));
    if (s.empty() || StartsWithText(s, "udl:"))
        return t;
    const auto pairs = ScanConnectString(s);
    const TConnectPair* provider = FindConnectPair(pairs, "Provider");
    // A string without a provider is taken to be an ODBC string already and passes through, only
    // trimmed.
    if (!provider) {
        t.Available = true;
        t.ODBCString = s;
        return t;
    }
    const std::string prov = UpperAscii(provider->Value);
    const TConnectPair* source = FindConnectPair(pairs, "Data Source");
    const TConnectPair* extended = FindConnectPair(pairs, "Extended Properties");
    // The comparison covers the start only, so a version suffix as in MSDASQL.1 is accepted.
    if (prov.rfind("MSDASQL", 0) == 0) {
        std::string odbc;
        auto add = [&odbc](const std::string& key, const std::string& value) {
            // The extended properties may already end in ";", so a separator is added only when it
            // is missing.
            if (!odbc.empty() && odbc.back() != ';')
                odbc += ';';
            odbc += key + "=" + OdbcValue(value);
        };
        bool hasDsn = false;
        if (extended && !extended->Value.empty()) {
            odbc = extended->Value;
            // When the inner string already names a DSN or a driver, the outer Data Source is not
            // added as a second one.
            for (const auto& p : ScanConnectString(extended->Value))
                hasDsn = hasDsn || SameAsciiNoCase(p.Key, "DSN") || SameAsciiNoCase(p.Key, "DRIVER");
        }
        // Provider=MSDASQL.1;Data Source=Shop;User ID=a therefore becomes DSN=Shop;UID=a.
        if (source && !source->Value.empty() && !hasDsn)
            add("DSN", source->Value);
        if (const TConnectPair* p = FindConnectPair(pairs, "Initial Catalog"); p && !p->Value.empty())
            add("DATABASE", p->Value);
        if (const TConnectPair* p = FindConnectPair(pairs, "User ID"); p && !p->Value.empty())
            add("UID", p->Value);
        if (const TConnectPair* p = FindConnectPair(pairs, "Password"); p && !p->Value.empty())
            add("PWD", p->Value);
        if (odbc.empty())
            return t;
        t.Available = true;
        t.ODBCString = odbc;
        return t;
    }
    if (prov.rfind("MICROSOFT.JET.OLEDB", 0) == 0 || prov.rfind("MICROSOFT.ACE.OLEDB", 0) == 0) {
        // Excel workbooks and the address book go through Jet as well: neither can be
        // reached here.
        if (extended && UpperAscii(extended->Value).find("EXCEL") != std::string::npos)
            return t;
        if (FindConnectPair(pairs, "Exchange 4.0") || FindConnectPair(pairs, "MAPILEVEL"))
            return t;
        // Only these two file endings are passed to the driver; another Jet source stays
        // unavailable.
        if (!source || !(EndsWithText(source->Value, ".mdb") || EndsWithText(source->Value, ".adr")))
            return t;
        t.Available = true;
        // A driver name or path holding ";" or braces is wrapped by OdbcValue, so it cannot break
        // the string apart.
        t.ODBCString = "Driver=" + OdbcValue(mdbDriver) + ";DBQ=" + OdbcValue(source->Value);
        return t;
    }
    return t;
}

// Quotes a name for use in a statement. quoteChar is what IdentifierQuoteChar returned; empty
// means that the source has no quoting. Throws EODBCError for names that cannot be written.
std::string QuoteSQLIdentifier(const std::string& name, const std::string& quoteChar)
{
    if (name.empty())
        throw EODBCError(GetUILText("PROMPT_TEXTS", "DB_INVALID_TABLENAME", "The table name is empty."));
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            throw EODBCError(GetUILText("PROMPT_TEXTS", "DB_TABLENAME_CONTROL",
                                        "A table name holding control characters cannot be selected."));
    // Without quoting, any other character could end the name and change the statement, so such
    // names are refused and the rest go out bare.
    if (quoteChar.empty()) {
        for (char c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
                throw EODBCError(GetUILText("PROMPT_TEXTS", "DB_TABLENAME_UNQUOTABLE",
                                            "This source cannot quote names: only letters, digits and \"_\" "
                                            "can be selected."));
        return name;
    }
    std::string out = quoteChar;
    size_t at = 0;
    for (;;) {
        // Copies up to the next quote and doubles it: a"b with quote " becomes "a""b". The step by
        // quoteChar.size() also suits a quote of several bytes.
        const size_t next = name.find(quoteChar, at);
        out.append(name, at, next == std::string::npos ? std::string::npos : next - at);
        if (next == std::string::npos)
            break;
        out += quoteChar + quoteChar;
        at = next + quoteChar.size();
    }
    return out + quoteChar;
}

// Maps driver type codes to field types. The date, time and timestamp groups list both the older
// and the ODBC 3 codes, since a driver may report either.
TFieldType ODBCTypeToFieldType(int16_t sqlType)
{
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
        return TFieldType::ftString;
    case SQL_LONGVARCHAR:
        return TFieldType::ftMemo;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
        return TFieldType::ftWideString;
    case SQL_WLONGVARCHAR:
        return TFieldType::ftWideMemo;
    case SQL_TINYINT:
    case SQL_SMALLINT:
        return TFieldType::ftSmallint;
    case SQL_INTEGER:
        return TFieldType::ftInteger;
    case SQL_BIGINT:
        return TFieldType::ftLargeint;
    case SQL_BIT:
        return TFieldType::ftBoolean;
    case SQL_REAL:
    // Exact decimals share the floating type, but Run fetches values as text, so their digits do
    // not pass through a double there.
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return TFieldType::ftFloat;
    case SQL_DATE:
    case SQL_TYPE_DATE:
        return TFieldType::ftDate;
    case SQL_TIME:
    case SQL_TYPE_TIME:
        return TFieldType::ftTime;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        return TFieldType::ftDateTime;
    case SQL_BINARY:
        return TFieldType::ftBytes;
    case SQL_VARBINARY:
        return TFieldType::ftVarBytes;
    case SQL_LONGVARBINARY:
        return TFieldType::ftBlob;
    case SQL_GUID:
        return TFieldType::ftGuid;
    default:
        // Such columns are still fetched as text, because only the types in IsBlobFieldType are
        // left out.
        return TFieldType::ftUnknown;
    }
}

// Run leaves columns of these types without a value instead of fetching binary data as text.
bool IsBlobFieldType(TFieldType type)
{
    return type == TFieldType::ftBlob || type == TFieldType::ftBytes || type == TFieldType::ftVarBytes;
}

// ---- connection ---------------------------------------------------------------------

struct TODBCConnection::THandles {
    SQLHENV Env = SQL_NULL_HENV;
    SQLHDBC Dbc = SQL_NULL_HDBC;
    // Kept apart from Dbc, which exists before the connection is made and also after a failed
    // attempt.
    bool Connected = false;
};

namespace {

// Gathers up to eight diagnostic records, one per line. It has to run before the next call on the
// same handle, which would replace the records.
std::string OdbcDiagnostics(SQLSMALLINT type, SQLHANDLE handle, std::string* state)
{
    std::string text;
    for (SQLSMALLINT rec = 1; rec <= 8; ++rec) {
        // An SQLSTATE has five characters, plus the terminator.
        SQLCHAR st[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR msg[2048] = {};
        SQLSMALLINT len = 0;
        const SQLRETURN r = SQLGetDiagRec(type, handle, rec, st, &native, msg, SQLSMALLINT(sizeof msg), &len);
        if (!SQL_SUCCEEDED(r))
            break;
        // The first record describes the main error, so later ones do not overwrite its state.
        if (state && state->empty())
            *state = reinterpret_cast<const char*>(st);
        if (!text.empty())
            text += '\n';
        text += reinterpret_cast<const char*>(msg);
    }
    return text;
}

std::string OdbcStripSecrets(std::string text, const std::vector<std::string>& secrets)
{
    for (const auto& s : secrets) {
        // An empty string would be found at every position, so it is passed over.
        if (s.empty())
            continue;
        // Searching goes on after the three asterisks just written, so the replacement is not
        // searched again and the loop ends.
        for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 3))
            text.replace(at, s.size(), "***");
    }
    return text;
}

// Throws the driver's messages with their SQLSTATE. mask is the connection string in use, read
// only for its password values; fallback, usually the name of the failed call, is used when there
// is no message. The handle must still be allocated.
[[noreturn]] void OdbcThrow(SQLSMALLINT type, SQLHANDLE handle, const std::string& mask, const std::string& fallback)
{
    std::string state;
    std::string text = handle ? OdbcDiagnostics(type, handle, &state) : std::string();
    std::vector<std::string> secrets;
    for (const auto& p : ScanConnectString(mask))
        if (IsPasswordKey(p.Key))
            secrets.push_back(p.Value);
    text = OdbcStripSecrets(text, secrets);
    throw EODBCError(text.empty() ? fallback : text, state);
}

// Frees a statement and rolls the connection back, whatever happened in between.
class TOdbcStatementScope {
public:
    TOdbcStatementScope(SQLHDBC dbc) : FDbc(dbc) {}
    ~TOdbcStatementScope()
    {
        // The statement goes first, so that its cursor is closed before the transaction ends.
        if (Stmt != SQL_NULL_HSTMT)
            SQLFreeHandle(SQL_HANDLE_STMT, Stmt);
        SQLEndTran(SQL_HANDLE_DBC, FDbc, SQL_ROLLBACK);
    }
    // A copy would free the same statement a second time.
    TOdbcStatementScope(const TOdbcStatementScope&) = delete;
    TOdbcStatementScope& operator=(const TOdbcStatementScope&) = delete;
    SQLHSTMT Stmt = SQL_NULL_HSTMT;

private:
    SQLHDBC FDbc;
};

// One column's value as text; false for NULL.
bool OdbcReadText(SQLHSTMT stmt, SQLUSMALLINT col, std::string& out, std::vector<SQLWCHAR>& buf,
                  const std::string& mask)
{
    out.clear();
    // The parts are joined as UTF-16 before they are converted: a part may end inside a
    // surrogate pair, and the driver goes on after the unit it delivered last.
    std::vector<SQLWCHAR> wide;
    for (;;) {
        SQLLEN ind = 0;
        // Repeated calls for one column deliver its successive parts, so a value may be longer
        // than the buffer.
        const SQLRETURN r = SQLGetData(stmt, col, SQL_C_WCHAR, buf.data(), SQLLEN(buf.size() * sizeof(SQLWCHAR)), &ind);
        if (r == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(r))
            OdbcThrow(SQL_HANDLE_STMT, stmt, mask, "SQLGetData");
        if (ind == SQL_NULL_DATA)
            return false;
        // One unit of the buffer is taken by the terminator that the driver writes after each
        // part.
        const size_t room = buf.size() - 1;
        // ind tells what was left before this call, or SQL_NO_TOTAL when the driver does not know.
        // With 4096 units of buffer, a value of 10000 units arrives as 4095, 4095 and 1810.
        size_t got = ind == SQL_NO_TOTAL || size_t(ind) / sizeof(SQLWCHAR) > room ? room : size_t(ind) / sizeof(SQLWCHAR);
        wide.insert(wide.end(), buf.begin(), buf.begin() + std::ptrdiff_t(got));
        // Plain success marks the last part; success with information means that the text was cut
        // and more follows.
        if (r == SQL_SUCCESS)
            break;
    }
    OdbcAppendWide(out, wide.data(), wide.size());
    return true;
}

} // namespace

// FH exists for the whole life of the object, so Connected and Close may use it before Open.
TODBCConnection::TODBCConnection() : FH(std::make_unique<THandles>()) {}

TODBCConnection::~TODBCConnection() { Close(); }

bool TODBCConnection::Connected() const { return FH->Connected; }

// Takes down whatever Open has built, in reverse order, and resets each handle. It therefore also
// works on a half-open connection and may be called repeatedly.
void TODBCConnection::Close()
{
    if (FH->Connected) {
        // A driver may refuse to disconnect while a transaction is open, and manual commit leaves
        // one open.
        SQLEndTran(SQL_HANDLE_DBC, FH->Dbc, SQL_ROLLBACK);
        SQLDisconnect(FH->Dbc);
        FH->Connected = false;
    }
    if (FH->Dbc != SQL_NULL_HDBC) {
        SQLFreeHandle(SQL_HANDLE_DBC, FH->Dbc);
        FH->Dbc = SQL_NULL_HDBC;
    }
    if (FH->Env != SQL_NULL_HENV) {
        SQLFreeHandle(SQL_HANDLE_ENV, FH->Env);
        FH->Env = SQL_NULL_HENV;
    }
}

void TODBCConnection::Open(const std::string& odbcString)
{
    Close();
    // Kept for later errors too: OdbcThrow takes the password values to hide from it.
    FPasswordMask = odbcString;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &FH->Env)))
        throw EODBCError("SQLAllocHandle");
    // The version has to be set before a connection handle can be allocated from this environment.
    SQLSetEnvAttr(FH->Env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, FH->Env, &FH->Dbc))) {
        Close();
        throw EODBCError("SQLAllocHandle");
    }
    // Seconds to wait for the login; it only takes effect when set before connecting.
    SQLSetConnectAttr(FH->Dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(15), 0);
    // OdbcNarrow needs a writable string, and its pointer is valid only while that string lives.
    std::string in = odbcString;
    SQLCHAR out[2048];
    SQLSMALLINT outLen = 0;
    // SQL_DRIVER_NOPROMPT makes an incomplete string fail instead of opening a login dialog.
    const SQLRETURN r = SQLDriverConnect(FH->Dbc, nullptr, OdbcNarrow(in), SQL_NTS, out, SQLSMALLINT(sizeof out),
                                         &outLen, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(r)) {
        // The messages are read from the connection handle, so the error is built first and the
        // handles are freed afterwards.
        try {
            OdbcThrow(SQL_HANDLE_DBC, FH->Dbc, FPasswordMask, "SQLDriverConnect");
        } catch (...) {
            Close();
            throw;
        }
    }
    FH->Connected = true;
    // With autocommit on, each statement would be final at once and the rollback in
    // TOdbcStatementScope would undo nothing.
    if (!SQL_SUCCEEDED(SQLSetConnectAttr(FH->Dbc, SQL_ATTR_AUTOCOMMIT,
                                         reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER))) {
        // A source that cannot hold its changes back only gets statements that read.
        FReadOnlySource = true;
    }
}

std::string TODBCConnection::IdentifierQuoteChar()
{
    if (!FH->Connected)
        return {};
    char buf[16] = {};
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(FH->Dbc, SQL_IDENTIFIER_QUOTE_CHAR, buf, SQLSMALLINT(sizeof buf), &len)))
        return {};
    std::string q = buf;
    // ODBC reports a blank when a source does not support quoted names; the empty result tells
    // QuoteSQLIdentifier the same.
    return TrimView(q).empty() ? std::string() : q;
}

std::vector<std::string> TODBCConnection::ListTables()
{
    std::vector<std::string> names;
    // A closed connection gives an empty list here, whereas Run throws.
    if (!FH->Connected)
        return names;
    TOdbcStatementScope scope(FH->Dbc);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, FH->Dbc, &scope.Stmt)))
        OdbcThrow(SQL_HANDLE_DBC, FH->Dbc, FPasswordMask, "SQLAllocHandle");
    // Restricts the catalogue to ordinary tables, leaving out views and system tables.
    std::string type = "TABLE";
    if (!SQL_SUCCEEDED(SQLTables(scope.Stmt, nullptr, 0, nullptr, 0, nullptr, 0, OdbcNarrow(type), SQL_NTS)))
        OdbcThrow(SQL_HANDLE_STMT, scope.Stmt, FPasswordMask, "SQLTables");
    std::vector<SQLWCHAR> buf(1024);
    std::string name;
    for (;;) {
        const SQLRETURN r = SQLFetch(scope.Stmt);
        if (r == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(r))
            OdbcThrow(SQL_HANDLE_STMT, scope.Stmt, FPasswordMask, "SQLFetch");
        // Column 3 of the SQLTables result is the table name; NULL and empty names are skipped.
        if (OdbcReadText(scope.Stmt, 3, name, buf, FPasswordMask) && !name.empty())
            names.push_back(name);
    }
    return names;
}

// Executes one statement, reports its columns and then its rows. onColumns is called before the
// first row, even with an empty list; fetchRows false stops after it. An exception from either
// handler still frees the statement and rolls back.
void TODBCConnection::Run(const std::string& sql, const TColumnsHandler& onColumns, const TRowHandler& onRow,
                          bool fetchRows)
{
    if (!FH->Connected)
        throw EODBCError(NotAvailableText());
    if (FReadOnlySource) {
        // Without transactions only a select may run: nothing could undo anything else.
        const std::string_view body = TrimView(sql);
        // A ";" is allowed only with nothing but blanks after it: "SELECT 1;" passes, "SELECT 1;
        // SELECT 2" does not. One inside a text literal counts too.
        const size_t semi = body.find(';');
        const bool single = semi == std::string_view::npos || TrimView(body.substr(semi + 1)).empty();
        if (!single || UpperAscii(body.substr(0, 6)) != "SELECT")
            throw EODBCError(GetUILText("PROMPT_TEXTS", "DB_SELECT_ONLY",
                                        "This source only runs statements that begin with SELECT."));
    }
    TOdbcStatementScope scope(FH->Dbc);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, FH->Dbc, &scope.Stmt)))
        OdbcThrow(SQL_HANDLE_DBC, FH->Dbc, FPasswordMask, "SQLAllocHandle");
    std::string text = sql;
    const SQLRETURN r = SQLExecDirect(scope.Stmt, OdbcNarrow(text), SQL_NTS);
    // SQL_NO_DATA is no failure here: an update or delete that touched no row may answer with it.
    if (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA)
        OdbcThrow(SQL_HANDLE_STMT, scope.Stmt, FPasswordMask, "SQLExecDirect");
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(scope.Stmt, &count)))
        OdbcThrow(SQL_HANDLE_STMT, scope.Stmt, FPasswordMask, "SQLNumResultCols");
    std::vector<TODBCColumn> cols(size_t(std::max<SQLSMALLINT>(count, 0)));
    for (SQLSMALLINT i = 0; i < count; ++i) {
        std::vector<SQLCHAR> name(512);
        SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLRETURN d = SQLDescribeCol(scope.Stmt, SQLUSMALLINT(i + 1), name.data(), SQLSMALLINT(name.size()), &nameLen,
                                      &type, &size, &digits, &nullable);
        // nameLen is the full length without the terminator, so a name of 512 bytes or more was
        // cut and is fetched again with enough room.
        if (SQL_SUCCEEDED(d) && size_t(nameLen) >= name.size()) {
            name.resize(size_t(nameLen) + 1);
            d = SQLDescribeCol(scope.Stmt, SQLUSMALLINT(i + 1), name.data(), SQLSMALLINT(name.size()), &nameLen,
                                &type, &size, &digits, &nullable);
        }
        if (!SQL_SUCCEEDED(d))
            OdbcThrow(SQL_HANDLE_STMT, scope.Stmt, FPasswordMask, "SQLDescribeCol");
        cols[size_t(i)].Name = reinterpret_cast<const char*>(name.data());
        cols[size_t(i)].SQLType = type;
        cols[size_t(i)].Type = ODBCTypeToFieldType(type);
    }
    if (onColumns)
        onColumns(cols);
    // A statement without a result set has no columns, and fetching from it would be an error.
    if (!fetchRows || cols.empty())
        return;
    std::vector<SQLWCHAR> buf(4096);
    // The same vector serves every row, so a handler has to copy what it wants to keep.
    std::vector<std::optional<std::string>> row(cols.size());
    std::string value;
    for (;;) {
        const SQLRETURN f = SQLFetch(scope.Stmt);
        if (f == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(f))
            OdbcThrow(SQL_HANDLE_STMT, scope.Stmt, FPasswordMask, "SQLFetch");
        // Columns are read from left to right, because many drivers cannot go back to an earlier
        // one.
        for (size_t c = 0; c < cols.size(); ++c) {
            // Clears the previous row's value first; binary and NULL columns then stay without
            // one, which keeps NULL distinct from an empty text.
            row[c].reset();
            if (IsBlobFieldType(cols[c].Type))
                continue;
            if (OdbcReadText(scope.Stmt, SQLUSMALLINT(c + 1), value, buf, FPasswordMask))
                row[c] = value;
        }
        if (onRow)
            onRow(row);
    }
}

} // namespace qv
