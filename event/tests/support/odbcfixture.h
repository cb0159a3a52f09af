#pragma once
// A real ODBC source for tests: an SQLite file made by python3, reached through the
// SQLite ODBC driver with driver and DSN files of the test's own (ODBCSYSINI, ODBCINI).

#include <string>

namespace qv::testing {

// The SQLite ODBC driver's library; empty when it is not installed.
std::string SQLiteODBCDriverPath();
// mdbtools' ODBC driver library; empty when it is not installed.
std::string MDBODBCDriverPath();

// Writes odbcinst.ini (drivers "QVSQLite", "QVMDB") and odbc.ini (DSN "qvtest") once
// per process and points unixODBC at them; answers the DSN's database file, removed
// so that the test makes it anew. Empty without the SQLite driver.
std::string SetUpODBCTestSource();

// Runs python3 with the script; sys.argv[1] is the argument. False when it fails.
bool RunPython(const std::string& script, const std::string& argument);

// The guest fixture: table "guests" (id, name, city, photo blob, note) with umlauts,
// a non-BMP character, NULLs, a 10,000-character note and quotes; table `gu]e"st`.
bool MakeGuestSQLite(const std::string& dbFile);

} // namespace qv::testing
