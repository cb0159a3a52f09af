/*
 * Creates temporary files exclusively and has TTempFile remove its file by identity, not just by
 * name. The first successful TempDir call makes a folder that the process's TTempFile objects
 * share. An object creates its file when TempFileName is first called and removes it in
 * DelTempFile or its destructor. CreateTempFileName stands apart: it works directly in TMPDIR and
 * leaves the deletion to its caller.
 */
#include "core/tempfiles.h"

#include "core/texts.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv {

namespace {

// Made once per process below $TMPDIR (or /tmp) and removed at exit when empty.
struct PrivateTempDir {
    std::string path;
    ~PrivateTempDir()
    {
        if (!path.empty())
            ::rmdir(path.c_str());
    }
};

PrivateTempDir& privateDir()
{
    static PrivateTempDir dir;
    return dir;
}

std::string makePrivateDir()
{
    const char* base = std::getenv("TMPDIR");
    // A relative TMPDIR is passed over, so the folder's path does not depend on the current
    // directory.
    std::string templ = std::string(base && *base == '/' ? base : "/tmp");
    if (templ.back() != '/')
        templ += '/';
    templ += "quorvel-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data()))  // mkdtemp makes it 0700
        return {};
    return std::string(buf.data()) + "/";
}

// Keeps the name inside the folder: no separators in prefix or extension.
std::string cleanPart(const std::string& s)
{
    std::string out;
    // A NUL would end the name early in the C calls; a "/" would lead into another folder. "a/b"
    // becomes "ab".
    for (char c : s)
        if (c != '/' && c != '\0')
            out += c;
    return out;
}

}  // namespace

TTempFile::TTempFile() : TTempFile("tmp", ".tmp") {}

TTempFile::TTempFile(std::string prefix, std::string ext)
    : FTempDir(TempDir()), FPrefix(cleanPart(prefix)), FExt(cleanPart(ext))
{
    // "txt" becomes ".txt", while an empty extension stays empty.
    if (!FExt.empty() && FExt.front() != '.')
        FExt.insert(FExt.begin(), '.');
}

TTempFile TTempFile::CreateExtension(const std::string& prefix, const std::string& ext)
{
    return TTempFile(prefix, ext);
}

TTempFile::TTempFile(TTempFile&& other) noexcept
    : FTempDir(std::move(other.FTempDir)),
      FTempFileName(std::move(other.FTempFileName)),
      FPrefix(std::move(other.FPrefix)),
      FExt(std::move(other.FExt)),
      FDev(other.FDev),
      FIno(other.FIno)
{
    // A moved-from string may keep its text; the old object's destructor would then delete the
    // file that now belongs to the new one.
    other.FTempFileName.clear();
}

TTempFile::~TTempFile()
{
    DelTempFile();
}

std::string TTempFile::TempDir()
{
    static std::mutex m;
    // Keeps two threads from making two folders. A failed attempt leaves the path empty, so the
    // next call tries again.
    std::lock_guard lock(m);
    auto& dir = privateDir();
    if (dir.path.empty()) {
        std::string made = makePrivateDir();
        if (made.empty())
            return {};
        dir.path = made.substr(0, made.size() - 1);
    }
    return dir.path + "/";
}

const std::string& TTempFile::TempFileName()
{
    // Later calls return the same name; after DelTempFile the name is empty and a new file is
    // made.
    if (!FTempFileName.empty() || FTempDir.empty())
        return FTempFileName;
    // The wanted extension goes into the template, so nothing is renamed afterwards
    // and no existing file is ever replaced.
    std::string templ = FTempDir + FPrefix + "XXXXXX" + FExt;
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    // The suffix length tells mkstemps how many characters after the XXXXXX to leave alone, 4 for
    // ".txt".
    const int fd = ::mkstemps(buf.data(), static_cast<int>(FExt.size()));  // O_EXCL, mode 0600
    if (fd < 0)
        return FTempFileName;
    struct stat st {};
    // Taken from the open descriptor, so device and inode are those of the file just created,
    // whatever the name may point to later.
    if (::fstat(fd, &st) == 0) {
        FDev = st.st_dev;
        FIno = st.st_ino;
        FTempFileName = buf.data();
    }
    ::close(fd);
    return FTempFileName;
}

void TTempFile::DelTempFile()
{
    if (FTempFileName.empty())
        return;
    struct stat st {};
    // Only the very file we created: a name that now points elsewhere is left alone.
    if (::lstat(FTempFileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == FDev && st.st_ino == FIno)
        ::unlink(FTempFileName.c_str());
    FTempFileName.clear();
}

std::string CreateTempFileName()
{
    const char* env = std::getenv("TMPDIR");
    std::string dir = env && *env ? env : "/tmp";
    std::error_code ec;
    // An error here is not examined, because mkstemp then fails and raises the exception.
    std::filesystem::create_directories(dir, ec);
    std::string pattern = dir + (dir.back() == '/' ? "" : "/") + "qvXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        throw EConvertError("Cannot create a temporary file in " + dir);
    ::close(fd);
    return std::string(name.data());
}

}  // namespace qv
