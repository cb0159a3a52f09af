/*
 * Builds a throwaway ODBC source around the SQLite driver found under /usr/lib.
 * SetUpODBCTestSource writes the settings and environment variables on its first call; on later
 * calls it just deletes the old database and returns the same path. MakeGuestSQLite then fills
 * that path through a Python script, and needs the deletion before it because its CREATE TABLE
 * fails on a table that exists.
 */
#include "odbcfixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qv::testing {

namespace {

std::string FindOdbcDriver(const std::string& file)
{
    // With an error code, an unreadable /usr/lib ends the loop at once instead of throwing.
    // Architecture folders such as /usr/lib/x86_64-linux-gnu/odbc are tried before plain
    // /usr/lib/odbc.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib", ec)) {
        const fs::path p = entry.path() / "odbc" / file;
        if (fs::exists(p, ec))
            return p.string();
    }
    const fs::path p = fs::path("/usr/lib/odbc") / file;
    return fs::exists(p, ec) ? p.string() : std::string();
}

} // namespace

std::string SQLiteODBCDriverPath() { return FindOdbcDriver("libsqlite3odbc.so"); }
std::string MDBODBCDriverPath() { return FindOdbcDriver("libmdbodbc.so"); }

std::string SetUpODBCTestSource()
{
    const std::string sqlite = SQLiteODBCDriverPath();
    if (sqlite.empty())
        return {};
    // The driver manager caches its settings files by name for the whole process: one
    // folder and one database path per process, the file made anew for each test.
    static const fs::path folder = [] {
        const fs::path f = fs::temp_directory_path() / ("qv_odbc_" + std::to_string(::getpid()));
        fs::create_directories(f);
        return f;
    }();
    const std::string dbFile = (folder / "guests.sqlite").string();
    static bool written = false;
    if (!written) {
        written = true;
        std::ofstream inst(folder / "odbcinst.ini");
        inst << "[QVSQLite]\nDriver=" << sqlite << "\n";
        const std::string mdb = MDBODBCDriverPath();
        if (!mdb.empty())
            inst << "[QVMDB]\nDriver=" << mdb << "\n";
        std::ofstream dsn(folder / "odbc.ini");
        dsn << "[qvtest]\nDriver=QVSQLite\nDatabase=" << dbFile << "\n";
        // Libraries stay mapped after the driver manager lets them go, so that leak
        // reports can name them.
        for (const char* lib : {sqlite.c_str(), "libodbcinst.so.2"})
            ::dlopen(lib, RTLD_LAZY | RTLD_NODELETE);
        ::setenv("ODBCSYSINI", folder.c_str(), 1);
        ::setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
    }
    std::error_code ec;
    // A database that does not exist yet, as on the first call, is no error here.
    fs::remove(dbFile, ec);
    return dbFile;
}

bool RunPython(const std::string& script, const std::string& argument)
{
    const fs::path file = fs::temp_directory_path() / ("qv_odbc_fixture_" + std::to_string(::getpid()) + ".py");
    {
        // The inner block closes the file, so that python3 does not read a script still sitting in
        // the stream's buffer.
        std::ofstream out(file);
        out << script;
    }
    const std::string cmd = "python3 '" + file.string() + "' '" + argument + "'";
    const int rc = std::system(cmd.c_str());
    fs::remove(file);
    // std::system answers a wait status, not an exit code. An uncaught Python exception exits with
    // 1 and so gives false, as does a death by signal.
    return rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

bool MakeGuestSQLite(const std::string& dbFile)
{
    // Row 2 has an empty city but a NULL photo and note, so the two can be told apart. The long
    // note is 10,000 characters but 20,000 bytes in UTF-8.
    return RunPython(R"PY(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute('CREATE TABLE guests (id INTEGER, name TEXT, city TEXT, photo BLOB, note TEXT)')
db.executemany('INSERT INTO guests VALUES (?,?,?,?,?)', [
    (1, 'Anna Müller', 'Köln', b'\x89PNG\r\n', 'says "hi", then leaves'),
    (2, 'Zoë \U0001F600', '', None, None),
    (3, 'Long', 'Graz', None, 'ä' * 10000),
])
db.execute('CREATE TABLE "gu]e""st" (nm TEXT)')
db.executemany('INSERT INTO "gu]e""st" VALUES (?)', [('x',), ('y',)])
db.commit()
)PY",
                     dbFile);
}

} // namespace qv::testing
