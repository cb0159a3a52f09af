// Saving a 10 MB event into its container: the regular save (event and card text in
// one transaction), the automatic save, and the yardstick of one raw SQLite insert
// of the same text. The event text has the size of 5,000 guests, 3,000 seats,
// 10,000 relations and 3,000 seat links.
#include "event/eventcontainer.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::string EventText()
{
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quorvel-event version=\"3.0\">\n";
    while (s.size() < 10 * 1024 * 1024) {
        s += "  <guest guid=\"{0B7C3A4E-1111-4A2B-9C3D-0123456789AB}\" FIRSTNAME=\"Anna\" SURNAME=\"Example\" "
             "CITY=\"Somewhere\" EMAIL=\"anna@example.org\"/>\n";
    }
    return s + "</quorvel-event>\n";
}

std::string BenchFile(const char* name)
{
    return (std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()) + ".qvex"))
        .string();
}

void BM_ContainerSave(benchmark::State& state)
{
    const std::string text = EventText();
    const std::string file = BenchFile("qvbench-save");
    qv::TDBEventFile db;
    db.SetQVEventFileName(file);
    for (auto _ : state) {
        db.SaveEventAndCardData(text, "<cards/>");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    db.Close();
    std::filesystem::remove(file);
}
BENCHMARK(BM_ContainerSave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ContainerAutoSave(benchmark::State& state)
{
    const std::string text = EventText();
    const std::string file = BenchFile("qvbench-auto");
    qv::TDBEventFile db;
    db.SetQVEventFileName(file);
    for (auto _ : state) {
        db.UpdateAutoSaveEventData(text);
    }
    db.Close();
    std::filesystem::remove(file);
}
BENCHMARK(BM_ContainerAutoSave)->Unit(benchmark::kMillisecond)->UseRealTime();

// Yardstick: the same text in one prepared insert-or-replace, nothing else.
void BM_RawSqliteInsert(benchmark::State& state)
{
    const std::string text = EventText();
    const std::string file = BenchFile("qvbench-raw");
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t (id text primary key, data CLOB);", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO t VALUES ('e', ?1);", -1, &st, nullptr);
    for (auto _ : state) {
        sqlite3_bind_text(st, 1, text.data(), int(text.size()), SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    std::filesystem::remove(file);
}
BENCHMARK(BM_RawSqliteInsert)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
