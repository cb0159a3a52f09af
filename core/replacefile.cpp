/*
 * Writes replacement files beside their target and renames them into place, with a lock for
 * writers that cooperate and a sweep for leftovers. ReplaceFileContents does the whole job from
 * bytes in memory; TFileBeside splits it, so that another writer can fill the file between
 * construction and Commit. Both make their temporary from the same suffix, which the sweep relies
 * on to recognise them. Failures are reported through errno, so cleanup must preserve it.
 */
#include "core/replacefile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

namespace {

// mkstemp needs the six X at the very end and replaces them. RemoveStaleReplacements counts on the
// four characters of ".tmp" before them.
constexpr std::string_view kTempSuffix = ".tmpXXXXXX";

} // namespace

bool ReplaceFileContents(const std::string& fileName, std::string_view data)
{
    // A file the user made read-only stays as it is, whoever we are: the rename would
    // replace it anyway.
    struct stat old {};
    const bool existed = ::stat(fileName.c_str(), &old) == 0;
    // The mode bits are tested as well because access() lets root write to a file that has no
    // write bit.
    if (existed && ((old.st_mode & 0222) == 0 || (::access(fileName.c_str(), W_OK) != 0 && errno == EACCES))) {
        errno = EACCES;
        return false;
    }
    std::string tmp = fileName;
    tmp += kTempSuffix;
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        return false;
    // close and unlink may overwrite errno, so the first error is kept. The flag is false once
    // close has been called, since the descriptor must not be closed twice.
    auto fail = [&](bool open) {
        int err = errno;
        if (open)
            ::close(fd);
        ::unlink(name.data());
        errno = err;
        return false;
    };
    // mkstemp creates the file for its owner alone, so the mode has to be set explicitly.
    if (::fchmod(fd, existed ? old.st_mode & 07777 : 0644) != 0)
        return fail(true);
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, and the caller would otherwise see a stale one.
            if (n == 0)
                errno = EIO;
            return fail(true);
        }
        done += size_t(n);
    }
    // The data must be on disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    if (::fsync(fd) != 0)
        return fail(true);
    if (::close(fd) != 0)
        return fail(false);
    if (::rename(name.data(), fileName.c_str()) != 0)
        return fail(false);
    return true;
}

TFileBeside::TFileBeside(const std::string& fileName) : FTarget(fileName)
{
    std::string tmp = fileName;
    tmp += kTempSuffix;
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return;
    struct stat old {}, made {};
    if (::fchmod(fd, ::stat(fileName.c_str(), &old) == 0 ? old.st_mode & 07777 : 0644) != 0 || ::fstat(fd, &made) != 0) {
        // FFd is still -1 here, so the destructor will not clean up; it has to happen now.
        const int err = errno;
        ::unlink(name.data());
        ::close(fd);
        errno = err;
        return;
    }
    FFd = fd;
    FName = name.data();
    FDev = made.st_dev;
    FIno = made.st_ino;
    // Opening the descriptor's entry reopens this file, whatever its name now leads to.
    FWritePath = "/proc/self/fd/" + std::to_string(fd);
}

TFileBeside::~TFileBeside()
{
    if (FFd < 0)
        return;
    if (!FCommitted && StillOurs())
        ::unlink(FName.c_str());
    ::close(FFd);
}

// lstat looks at the name itself, so a link put there does not pass as the file it leads to. The
// open descriptor keeps the inode number from being reused, which makes device and inode a
// reliable identity.
bool TFileBeside::StillOurs() const
{
    struct stat st {};
    return ::lstat(FName.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == FDev && st.st_ino == FIno;
}

bool TFileBeside::Commit()
{
    if (FFd < 0 || FCommitted) {
        errno = EBADF;
        return false;
    }
    if (!StillOurs()) {
        errno = EEXIST;
        return false;
    }
    // fsync on this descriptor also covers bytes written through WritePath, as both reach the same
    // inode. After a failure FCommitted stays false and the destructor removes the file.
    if (::fsync(FFd) != 0 || ::rename(FName.c_str(), FTarget.c_str()) != 0)
        return false;
    FCommitted = true;
    return true;
}

TFileWriteLock::TFileWriteLock(const std::string& fileName)
{
    const std::string name = fileName + ".lock";
    FFd = ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // flock works on a read-only descriptor too, so a lock file that cannot be written still
    // serves.
    if (FFd < 0)
        FFd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (FFd < 0)
        return;
    while (::flock(FFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(FFd);
            FFd = -1;
            return;
        }
    }
}

TFileWriteLock::~TFileWriteLock()
{
    // The lock file stays on disk: removing it could let two processes hold locks on different
    // files of the same name.
    if (FFd >= 0)
        ::close(FFd); // releases the lock
}

void RemoveStaleReplacements(const std::string& fileName)
{
    namespace fs = std::filesystem;
    const fs::path path(fileName);
    const std::string prefix = path.filename().string() + ".tmp";
    // Six characters: for "a.ini", "a.ini.tmpAb3xY9" matches, while "a.ini.tmp" and
    // "a.ini.tmp-old12" do not.
    const size_t randomPart = kTempSuffix.size() - 4;
    std::error_code ec;
    fs::path folder = path.parent_path();
    // A bare file name has an empty parent path, which cannot be iterated.
    if (folder.empty())
        folder = ".";
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + randomPart || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        bool made = true;
        for (size_t i = prefix.size(); i < name.size(); ++i)
            made = made && ((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'A' && name[i] <= 'Z') ||
                            (name[i] >= 'a' && name[i] <= 'z'));
        std::error_code ignored;
        if (made && it->is_regular_file(ignored))
            fs::remove(it->path(), ignored);
    }
}

} // namespace qv
