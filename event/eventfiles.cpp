/*
 * Tells online event names, container files and plain event files apart, and locks, reads and
 * saves the latter two, mostly choosing the path by name before touching the disk. A plain file
 * has a text lock beside it, made exclusively, and is saved by replacing the whole document while
 * the previous one becomes the backup. Container files pass through a short-lived TDBEventFile in
 * each call, so no handle or state is shared between calls. Callers must handle two styles of
 * failure: plain files report by return value, containers also by EDBEventFile.
 */
#include "event/eventfiles.h"
#include "core/texts.h"

#include "core/dates.h"
#include "core/inifiles.h"
#include "core/replacefile.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

constexpr std::string_view kOnlinePrefix = "QVDB://";

// Follows symbolic links, and a directory, pipe or device counts as absent.
bool FileExistsOnDisk(const std::string& name)
{
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool WriteAll(int fd, std::string_view data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write may take only part of the data, so the loop continues from done; a result of 0
        // counts as failure, as retrying it could loop forever.
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// On false, info stays empty; GetEventFileLock and RemoveEventFileLock ignore the result and let
// IsOwn judge that empty record.
bool ReadLockFile(const std::string& lockName, TEventLockInfo& info)
{
    // A lock in a shared folder may be anything: only a small plain file is read, and
    // without waiting on a pipe; anything else is held by someone unknown.
    constexpr off_t kMaxLockBytes = 64 * 1024;
    info = {};
    const int fd = ::open(lockName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat held {};
    const bool plain = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_size <= kMaxLockBytes;
    // Closes the descriptor on every return. It has to stay open until the ini file has been read,
    // because the /proc path names this descriptor.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (!plain)
        return false;
    // Read through the descriptor checked, not the name, which may be swapped meanwhile.
    TUTF8IniFile ini("/proc/self/fd/" + std::to_string(fd));
    info.User = ini.ReadString("Lock", "User", "");
    info.Host = ini.ReadString("Lock", "SystemName", "");
    const std::string pid = ini.ReadString("Lock", "ProcessId", "");
    char* end = nullptr;
    info.ProcessId = std::strtoll(pid.c_str(), &end, 10);
    // The whole text must be a number: "412" gives 412, while "412x" stops at the x and gives 0,
    // as does an empty entry.
    if (pid.empty() || *end != '\0') {
        info.ProcessId = 0;
    }
    tm local {};
    localtime_r(&held.st_mtime, &local);
    // The lock's time is the file's modification time in local time, not an entry in it. tm counts
    // years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    info.Time = DateTimeToText(EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                              local.tm_min, local.tm_sec));
    return true;
}

// Copies src to dst (made exclusively); used where hard links are not available.
bool CopyFileExclusive(const std::string& src, const std::string& dst)
{
    std::error_code ec;
    return std::filesystem::copy_file(src, dst, std::filesystem::copy_options::none, ec) && !ec;
}

} // namespace

bool IsOnlineEventName(std::string_view name, bool exact)
{
    if (name.size() < kOnlinePrefix.size()) {
        return false;
    }
    if (exact) {
        return name.substr(0, kOnlinePrefix.size()) == kOnlinePrefix;
    }
    return ::strncasecmp(name.data(), kOnlinePrefix.data(), kOnlinePrefix.size()) == 0;
}

// Decided by the name alone. "party.QVEX" counts, but a file named just ".qvex" does not, since a
// leading dot starts no extension.
bool IsExtendedEventFile(std::string_view name)
{
    const std::string ext = std::filesystem::path(std::string(name)).extension().string();
    return SameAsciiNoCase(ext, ".qvex");
}

bool IsEventFile(const std::string& name)
{
    if (IsOnlineEventName(name, true)) {
        return true;
    }
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buf[255];
    size_t got = 0;
    while (got < sizeof buf) {
        const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    std::string_view head(buf, got);
    // Text after the first null byte is ignored; without a null, find gives npos and the whole
    // head is kept.
    head = head.substr(0, head.find('\0'));
    // The 15 characters of the tag, closing space included, must lie within the 255 bytes read, so
    // it can start at offset 240 at the latest.
    return head.find("<quorvel-event ") != std::string_view::npos;
}

std::string EventLockFileName(const std::string& name) { return name + ".lock"; }

std::string EventBackupName(const std::string& name)
{
    // Only the last extension is replaced: "party.qve" and "party.xml" both give "party.qve.bak",
    // and so share one backup.
    std::filesystem::path p(name);
    p.replace_extension(".qve.bak");
    return p.string();
}

bool CreateEventFileLock(const std::string& name)
{
    // True here means there is nothing to lock with a lock file; none is written for these names.
    if (name.empty() || IsOnlineEventName(name, false) || IsExtendedEventFile(name) || !FileExistsOnDisk(name)) {
        return true;
    }
    const std::string lockName = EventLockFileName(name);
    const std::string text = "[Lock]\nUser=" + GetUserNameString() + "\nSystemName=" + GetComputerNameString() +
                             "\nProcessId=" + std::to_string(getpid()) + "\n";
    // O_EXCL makes the test and the creation one step, so of two programs opening the event at
    // once only one gets the lock.
    const int fd = ::open(lockName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST) {
            TEventLockInfo info;
            return ReadLockFile(lockName, info) && info.IsOwn();
        }
        return false;
    }
    const bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
    ::close(fd);
    // A half-written lock would name no proper owner and block later opens, so it is taken away
    // again.
    if (!ok) {
        ::unlink(lockName.c_str());
    }
    return ok;
}

// True means somebody else holds the event. A lock that IsOwn accepts is cleared on the way and
// reported as none, so call this before CreateEventFileLock, not after it.
bool GetEventFileLock(const std::string& name, TEventLockInfo& info)
{
    info = {};
    if (name.empty() || IsOnlineEventName(name, false)) {
        return false;
    }
    if (IsExtendedEventFile(name)) {
        // Read without writing: the container may yet be refused as damaged.
        TDBEventFile db;
        db.OpenForReading(name);
        if (!db.GetFileLock(info)) {
            return false;
        }
        if (!info.IsOwn()) {
            return true;
        }
        try {
            db.SetQVEventFileName(name);
            db.UpdateLock(false, info.Host, info.User);
        } catch (const EDBEventFile& e) {
            // Media that became read-only keep the stale entries; they are ours.
            if (!e.Unwritable()) {
                throw;
            }
        }
        return false;
    }
    const std::string lockName = EventLockFileName(name);
    if (!FileExistsOnDisk(lockName)) {
        return false;
    }
    ReadLockFile(lockName, info);
    if (!info.IsOwn()) {
        return true;
    }
    ::unlink(lockName.c_str());
    return false;
}

bool RemoveEventFileLock(const std::string& name, bool force)
{
    if (name.empty() || IsOnlineEventName(name, false)) {
        return true;
    }
    if (IsExtendedEventFile(name)) {
        TDBEventFile db;
        db.SetQVEventFileName(name);
        return db.RemoveFileLock(force);
    }
    const std::string lockName = EventLockFileName(name);
    if (!FileExistsOnDisk(lockName)) {
        return true;
    }
    if (!force) {
        TEventLockInfo info;
        ReadLockFile(lockName, info);
        if (!info.IsOwn()) {
            return false;
        }
    }
    // A lock that vanished since the check above counts as removed.
    return ::unlink(lockName.c_str()) == 0 || errno == ENOENT;
}

// Returns an empty string on success, otherwise the path concerned and the system's reason.
std::string SaveEventData(const std::string& name, std::string_view document)
{
    const std::string backup = EventBackupName(name);
    std::string backupTmp;
    if (FileExistsOnDisk(name)) {
        // The backup is made beside the file first and put in place only once the new
        // document has replaced the name, so a failed save leaves the old backup.
        backupTmp = backup + ".new";
        ::unlink(backupTmp.c_str());
        // A hard link shares its data with the original, so this relies on ReplaceFileContents
        // putting a new file under the name; writing into the old one would change the backup too.
        if (::link(name.c_str(), backupTmp.c_str()) != 0 && !CopyFileExclusive(name, backupTmp)) {
            const std::string err = std::strerror(errno);
            ::unlink(backupTmp.c_str());
            return backup + ": " + err;
        }
    }
    if (!ReplaceFileContents(name, document)) {
        const std::string err = std::strerror(errno);
        if (!backupTmp.empty()) {
            ::unlink(backupTmp.c_str());
        }
        return name + ": " + err;
    }
    // The new document is already in place here, so an error from this step concerns the backup
    // alone.
    if (!backupTmp.empty() && ::rename(backupTmp.c_str(), backup.c_str()) != 0) {
        const std::string err = std::strerror(errno);
        ::unlink(backupTmp.c_str());
        return backup + ": " + err;
    }
    // What a save cut short left behind (the event is ours while it is open).
    RemoveStaleReplacements(name);
    if (backupTmp.empty()) {
        ::unlink((backup + ".new").c_str());
    }
    return {};
}

bool ReadEventFile(const std::string& name, TEventDocument& doc)
{
    doc = {};
    if (IsOnlineEventName(name, true)) {
        return false;
    }
    if (IsExtendedEventFile(name)) {
        TDBEventFile db;
        db.OpenForReading(name);
        doc.FromContainer = true;
        if (!db.ReadEventData(doc.Text, &doc.FromAutoCopy)) {
            throw EDBEventFile(db.GetQVEventFileName() + ": holds no event");
        }
        db.ReadCardData(doc.CardText);
        return true;
    }
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) {
        return false;
    }
    doc.Text = s.str();
    return true;
}

// Reads the "eventdata" section directly, so unlike ReadEventFile it leaves FromAutoCopy and the
// card text unset, and a missing section gives false rather than an exception.
bool ReadSavedEventCopy(const std::string& name, TEventDocument& doc)
{
    doc = {};
    if (!IsExtendedEventFile(name)) {
        return false;
    }
    TDBEventFile db;
    db.OpenForReading(name);
    doc.FromContainer = true;
    return db.ReadSection("eventdata", doc.Text);
}

TContainerLock LockEventContainer(const std::string& name, TEventLockInfo& holder)
{
    holder = {};
    try {
        TDBEventFile db;
        db.SetQVEventFileName(name);
        return db.AcquireLock(holder) ? TContainerLock::Locked : TContainerLock::InUse;
    } catch (const EDBEventFile& e) {
        // Only unwritable media become a result of their own; any other container error goes on to
        // the caller.
        if (!e.Unwritable()) {
            throw;
        }
    }
    return TContainerLock::Unwritable;
}

void SaveEventDatabase(const std::string& name, std::string_view eventText, std::string_view cardText)
{
    TDBEventFile db;
    db.SetQVEventFileName(name);
    db.SaveEventAndCardData(eventText, cardText);
}

} // namespace qv
