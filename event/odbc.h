#pragma once
// Outside databases through unixODBC: connection strings as the sources store them
// mapped to ODBC ones, a connection that lists tables and runs one statement at a
// time with text fetched as UTF-16, and identifier quoting for table selects.
// Statements never commit: autocommit is off and every run is rolled back.

#include "core/fields.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv {

class EODBCError : public std::runtime_error {
public:
    EODBCError(const std::string& message, std::string sqlState = {})
        : std::runtime_error(message), FSQLState(std::move(sqlState)) {}
    const std::string& SQLState() const { return FSQLState; }

private:
    std::string FSQLState;
};

// A stored connection string the way this system can connect it.
struct TODBCConnectTarget {
    bool Available = false;
    std::string ODBCString;  // valid when Available
};

// Stored strings stay as written; this maps them when connecting:
// - a string without "Provider=" is an ODBC string and passes;
// - "Provider=MSDASQL..." gives "Data Source" as DSN (user, password and the
//   "Extended Properties" ODBC string carried over);
// - the Jet provider on an ".mdb" or ".adr" file gives mdbDriver with DBQ;
// - anything else (Excel or the address book through Jet, other providers, "udl:")
//   is not available.
TODBCConnectTarget MapConnectString(const std::string& stored, const std::string& mdbDriver = "MDBTools");

// The connection string with every password value replaced by "***".
std::string MaskConnectString(const std::string& connect);

// key=value pairs of a connection string; values may be braced ({a;b}) or quoted.
std::vector<std::pair<std::string, std::string>> SplitConnectString(const std::string& connect);

// A name quoted for a select with the source's quote character, that character
// doubled inside. Control characters are refused; without a quote character only
// letters, digits and "_" pass. Throws EODBCError.
std::string QuoteSQLIdentifier(const std::string& name, const std::string& quoteChar);

// The column type of a result column by its ODBC SQL type.
TFieldType ODBCTypeToFieldType(int16_t sqlType);
// Blob and graphic columns never reach a result set.
bool IsBlobFieldType(TFieldType type);

struct TODBCColumn {
    std::string Name;
    int16_t SQLType = 0;
    TFieldType Type = TFieldType::ftUnknown;
};

class TODBCConnection {
public:
    TODBCConnection();
    ~TODBCConnection();
    TODBCConnection(const TODBCConnection&) = delete;
    TODBCConnection& operator=(const TODBCConnection&) = delete;

    // Connects without prompting; autocommit off. Errors name no password.
    void Open(const std::string& odbcString);
    void Close();
    bool Connected() const;

    // The user tables (system tables and views left out), in the driver's order.
    std::vector<std::string> ListTables();
    // SQL_IDENTIFIER_QUOTE_CHAR; empty when the source has none.
    std::string IdentifierQuoteChar();

    // Runs one statement and rolls it back. onColumns gets the columns before any
    // row; onRow gets each row's values (nullopt for NULL) unless fetchRows is false.
    // Values of blob columns are not read (nullopt).
    using TColumnsHandler = std::function<void(const std::vector<TODBCColumn>&)>;
    using TRowHandler = std::function<void(std::vector<std::optional<std::string>>&)>;
    void Run(const std::string& sql, const TColumnsHandler& onColumns, const TRowHandler& onRow, bool fetchRows = true);

private:
    struct THandles;
    std::unique_ptr<THandles> FH;
    std::string FPasswordMask;  // what to strip from driver messages
    bool FReadOnlySource = false;  // autocommit could not be turned off
};

} // namespace qv
