// 10,000 guests with umlauts and quotes read from an SQLite table through the SQLite
// ODBC driver (ExecQuery), beside python3's sqlite3 fetchall of the same table in the
// same run. Needs python3 and the driver (Debian libsqliteodbc).
#include "event/datasource.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace qv;

namespace {

// Makes the table only if the file does not exist yet, then prints the shortest of five fetchall
// times in seconds. Connecting is outside the timed span. The texts carry commas, double quotes
// and umlauts.
const char* const kMakeAndTime = R"PY(
import sqlite3, sys, time, os
path = sys.argv[1]
if not os.path.exists(path):
    db = sqlite3.connect(path)
    db.execute('CREATE TABLE guests (id INTEGER, firstname TEXT, surname TEXT, city TEXT, note TEXT)')
    rows = [(i, 'Jürgen %d' % i, 'Müller-"Lüdenscheidt" %d' % i, 'Köln, Rhein', 'Grüße, "Zoë" & Œuvre %d' % i)
            for i in range(10000)]
    db.executemany('INSERT INTO guests VALUES (?,?,?,?,?)', rows)
    db.commit()
    db.close()
best = None
for _ in range(5):
    db = sqlite3.connect(path)
    t = time.perf_counter()
    rows = db.execute('SELECT * FROM guests').fetchall()
    t = time.perf_counter() - t
    db.close()
    best = t if best is None or t < best else best
print('%.6f' % best)
)PY";

// Looks one level below /usr/lib, where Debian keeps a directory per architecture, such as
// /usr/lib/x86_64-linux-gnu/odbc. The error code keeps an unreadable directory from throwing; an
// empty answer means no driver was found.
std::string BenchDriver()
{
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/usr/lib", ec))
        if (fs::exists(e.path() / "odbc" / "libsqlite3odbc.so", ec))
            return (e.path() / "odbc" / "libsqlite3odbc.so").string();
    return {};
}

// Makes the file and the driver settings once; answers python's best fetchall time.
double PrepareSource(std::string& error)
{
    // Kept across calls because the library may call a benchmark function several times while it
    // settles the iteration count. A failure is kept too, so it is reported again without another
    // try.
    static double pythonSeconds = -1;
    static std::string failed;
    static bool done = false;
    if (!done) {
        done = true;
        const fs::path dir = fs::temp_directory_path() / ("qv_odbc_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const std::string driver = BenchDriver();
        if (driver.empty()) {
            failed = "SQLite ODBC driver not installed";
        } else {
            // The names chain: DSN=qvbench finds [qvbench] in odbc.ini, whose Driver=QVSQLite
            // finds [QVSQLite] here, which gives the library's path. Both environment variables
            // must be set before the first connection, so that the driver manager reads these
            // files and not the system's.
            std::ofstream(dir / "odbcinst.ini") << "[QVSQLite]\nDriver=" << driver << "\n";
            std::ofstream(dir / "odbc.ini") << "[qvbench]\nDriver=QVSQLite\nDatabase=" << (dir / "guests.sqlite").string()
                                            << "\n";
            ::setenv("ODBCSYSINI", dir.c_str(), 1);
            ::setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
            std::ofstream(dir / "make.py") << kMakeAndTime;
            const std::string cmd = "python3 '" + (dir / "make.py").string() + "' '" + (dir / "guests.sqlite").string() + "'";
            if (FILE* p = ::popen(cmd.c_str(), "r")) {
                // If python3 prints nothing, pythonSeconds keeps its -1 and the check below turns
                // that into the error text.
                char buf[64] = {};
                if (std::fgets(buf, sizeof buf, p))
                    pythonSeconds = std::atof(buf);
                ::pclose(p);
            }
            if (pythonSeconds < 0)
                failed = "python3 could not make the guest table";
        }
    }
    // Assigned on every call, so an empty text tells the caller that the source is ready.
    error = failed;
    return pythonSeconds;
}

void BM_ODBCExecQuery10000Guests(benchmark::State& state)
{
    std::string error;
    const double python = PrepareSource(error);
    // Without a source there is nothing to time, so the function leaves before it connects or
    // enters the loop.
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    // Declared before the query, which holds a pointer to it, and so destroyed after it.
    TQVDatabase source(nullptr, "DSN=qvbench", "Bench");
    TQVDatabaseQuery query(&source, "all");
    query.SQLQuery = "SELECT * FROM guests";
    for (auto _ : state) {
        query.ExecQuery();
        benchmark::DoNotOptimize(query.ResultSet()->Count());
    }
    // The same query object is run again in each iteration, so this also fails if rows pile up
    // from run to run instead of being replaced.
    if (query.ResultSet()->Count() != 10000)
        state.SkipWithError("not every row was read");
    // Seconds to milliseconds, the unit of the benchmark's own time: 0.012 becomes 12.
    state.counters["python_fetchall_ms"] = python * 1000.0;
    state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_ODBCExecQuery10000Guests)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
