// A program killed in the middle of writing its event container: the container opens
// afterwards on every road a planner takes (the lock check, the event reader), with
// the content before the write or after it, never with a part of either.
//
// The child process writes through a file layer that kills it (SIGKILL) at the k-th
// disk step (write, sync, truncate, delete), for every k up to the step count of the
// whole write, so every moment at which the journal exists is met once.
#include "event/eventcontainer.h"
#include "event/eventfiles.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <csignal>
#include <stdexcept>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv {
namespace {


// --- A file layer that dies at a chosen step -----------------------------------------

sqlite3_vfs* gReal = nullptr;
int gStepsLeft = 0;  // 0: never dies

void Step()
{
    if (gStepsLeft > 0 && --gStepsLeft == 0)
        ::raise(SIGKILL);
}

struct TDyingFile {
    sqlite3_file Base;
    sqlite3_file* Real;
};

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<TDyingFile*>(f)->Real; }

int DClose(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int DRead(sqlite3_file* f, void* p, int n, sqlite3_int64 at) { return Real(f)->pMethods->xRead(Real(f), p, n, at); }
int DWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 at)
{
    Step();
    return Real(f)->pMethods->xWrite(Real(f), p, n, at);
}
int DTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    Step();
    return Real(f)->pMethods->xTruncate(Real(f), size);
}
int DSync(sqlite3_file* f, int flags)
{
    Step();
    return Real(f)->pMethods->xSync(Real(f), flags);
}
int DFileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
int DLock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
int DUnlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int DCheckReserved(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
int DFileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
int DSectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DDevice(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }

const sqlite3_io_methods kDyingMethods = {1,     DClose,       DRead,        DWrite,         DTruncate,
                                          DSync, DFileSize,    DLock,        DUnlock,        DCheckReserved,
                                          DFileControl, DSectorSize, DDevice, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr};

int DOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
{
    auto* d = reinterpret_cast<TDyingFile*>(f);
    d->Real = reinterpret_cast<sqlite3_file*>(d + 1);
    d->Real->pMethods = nullptr;
    const int rc = gReal->xOpen(gReal, name, d->Real, flags, outFlags);
    f->pMethods = d->Real->pMethods ? &kDyingMethods : nullptr;
    return rc;
}

int DDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    Step();
    return gReal->xDelete(gReal, name, syncDir);
}

// Made the default in the child only.
void InstallDyingFiles()
{
    static sqlite3_vfs vfs;
    gReal = sqlite3_vfs_find(nullptr);
    vfs = *gReal;
    vfs.iVersion = 1;
    vfs.szOsFile = int(sizeof(TDyingFile)) + gReal->szOsFile;
    vfs.zName = "dying";
    vfs.xOpen = DOpen;
    vfs.xDelete = DDelete;
    sqlite3_vfs_register(&vfs, 1);
}

// --- The trials ------------------------------------------------------------------------

// A folder in memory where there is one: each trial syncs a dozen times, and a loaded
// disk would make the test take minutes. Removed with its contents at the end.
class TTrialFolder {
public:
    TTrialFolder()
    {
        std::error_code ec;
        const bool shm = std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0;
        std::string tmpl = ((shm ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path()) /
                            "qvcrashXXXXXX")
                               .string();
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        FPath = tmpl;
    }
    ~TTrialFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    std::string File(const std::string& name) const { return (FPath / name).string(); }

private:
    std::filesystem::path FPath;
};

// An event of many database pages, different in each version.
std::string EventText(const std::string& version, int guests)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quorvel-event version=\"3.0\" v=\"" + version +
                       "\">\n<guests>\n";
    for (int i = 0; i < guests; ++i)
        text += "<guest><SURNAME>" + version + " guest " + std::to_string(i) + "</SURNAME></guest>\n";
    return text + "</guests>\n</quorvel-event>\n";
}

// SQLite's own check of the whole file, read-only (the program rolled any journal back).
std::string IntegrityCheck(const std::string& file)
{
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check;", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        else
            result = sqlite3_errmsg(db);
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(db);
    return result;
}

struct TFigures {
    int Trials = 0;
    int KilledWithJournal = 0;
    int OpenedWhole = 0;
};

// Kills the write at every step in turn until one runs to its end. prepare makes the
// container as it was before; write is the write cut short; accept says whether an
// opened document is the old or the new content, whole.
TFigures KillAtEveryStep(const std::string& file, const std::function<void()>& prepare,
                         const std::function<void(TDBEventFile&)>& write,
                         const std::function<bool(const TEventDocument&)>& accept)
{
    TFigures f;
    for (int step = 1; step < 10000; ++step) {
        std::filesystem::remove(file);
        std::filesystem::remove(file + "-journal");
        prepare();
        const pid_t pid = ::fork();
        if (pid == 0) {
            int rc = 2;
            try {
                InstallDyingFiles();
                TDBEventFile db;
                db.SetQVEventFileName(file);
                gStepsLeft = step;
                write(db);
                gStepsLeft = 0;
                rc = 0;
            } catch (...) {
            }
            ::_exit(rc);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        if (!killed) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "step " << step;
        }
        ++f.Trials;
        struct stat st {};
        f.KilledWithJournal += killed && ::stat((file + "-journal").c_str(), &st) == 0 && st.st_size > 0;
        // The roads of opening an event: the lock check, then the reader.
        try {
            TEventLockInfo holder;
            GetEventFileLock(file, holder);
            TEventDocument doc;
            EXPECT_TRUE(ReadEventFile(file, doc));
            const bool whole = accept(doc);
            EXPECT_TRUE(whole) << "killed at step " << step << ": " << doc.Text.substr(0, 120);
            f.OpenedWhole += whole;
        } catch (const EDBEventFile& e) {
            ADD_FAILURE() << "killed at step " << step << ": " << e.what();
        }
        EXPECT_EQ(IntegrityCheck(file), "ok") << "step " << step;
        if (!killed)
            break;
    }
    return f;
}

TEST(ContainerCrash, EveryKilledSaveOpensWithTheOldOrTheNewEvent)
{
    TTrialFolder dir;
    const std::string file = dir.File("party.qvex");
    const std::string oldEvent = EventText("old", 150), newEvent = EventText("new", 260);
    const std::string oldCards = "<cards v=\"old\"/>", newCards = "<cards v=\"new\"/>";
    const TFigures f = KillAtEveryStep(
        file,
        [&] {
            SaveEventDatabase(file, oldEvent, oldCards);
            TDBEventFile db;
            db.SetQVEventFileName(file);
            TEventLockInfo holder;
            ASSERT_TRUE(db.AcquireLock(holder));
            db.RemoveFileLock();
        },
        [&](TDBEventFile& db) { db.SaveEventAndCardData(newEvent, newCards); },
        [&](const TEventDocument& doc) {
            return (doc.Text == oldEvent && doc.CardText == oldCards) ||
                   (doc.Text == newEvent && doc.CardText == newCards);
        });
    std::cout << "killed saves: " << f.Trials << " trials, " << f.KilledWithJournal << " left a journal, "
              << f.OpenedWhole << " opened whole\n";
    EXPECT_GT(f.KilledWithJournal, 5);
    EXPECT_EQ(f.OpenedWhole, f.Trials);
}

TEST(ContainerCrash, EveryKilledAutosaveTickOrLockOpensWithTheOldOrTheNewContent)
{
    TTrialFolder dir;
    const std::string file = dir.File("tick.qvex");
    const std::string saved = EventText("saved", 60);
    const std::string oldAuto = EventText("old auto", 150), newAuto = EventText("new auto", 260);
    const auto prepare = [&] {
        SaveEventDatabase(file, saved, "<cards/>");
        ::usleep(3000);  // stamps in milliseconds: the automatic copy is the newer one
        TDBEventFile db;
        db.SetQVEventFileName(file);
        db.UpdateAutoSaveEventData(oldAuto);
    };
    struct Case {
        const char* name;
        std::function<void(TDBEventFile&)> write;
    };
    const Case cases[] = {
        {"autosave tick", [&](TDBEventFile& db) { db.UpdateAutoSaveEventData(newAuto); }},
        {"lock", [](TDBEventFile& db) {
             TEventLockInfo holder;
             db.AcquireLock(holder);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TFigures f = KillAtEveryStep(file, prepare, c.write, [&](const TEventDocument& doc) {
            return doc.FromAutoCopy && (doc.Text == oldAuto || doc.Text == newAuto) && doc.CardText == "<cards/>";
        });
        std::cout << "killed " << c.name << ": " << f.Trials << " trials, " << f.KilledWithJournal
                  << " left a journal, " << f.OpenedWhole << " opened whole\n";
        EXPECT_GT(f.KilledWithJournal, 2);
        EXPECT_EQ(f.OpenedWhole, f.Trials);
    }
}

} // namespace
} // namespace qv
