#include "core/replacefile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

namespace qv {

namespace {

constexpr std::string_view kTempSuffix = ".tmpXXXXXX";

} // namespace

bool ReplaceFileContents(const std::string& fileName, std::string_view data)
{
    std::string tmp = fileName;
    tmp += kTempSuffix;
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        return false;
    auto fail = [&](bool open) {
        int err = errno;
        if (open)
            ::close(fd);
        ::unlink(name.data());
        errno = err;
        return false;
    };
    struct stat old {};
    if (::fchmod(fd, ::stat(fileName.c_str(), &old) == 0 ? old.st_mode & 07777 : 0644) != 0)
        return fail(true);
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return fail(true);
        }
        done += size_t(n);
    }
    if (::fsync(fd) != 0)
        return fail(true);
    if (::close(fd) != 0)
        return fail(false);
    if (::rename(name.data(), fileName.c_str()) != 0)
        return fail(false);
    return true;
}

void RemoveStaleReplacements(const std::string& fileName)
{
    namespace fs = std::filesystem;
    const fs::path path(fileName);
    const std::string prefix = path.filename().string() + ".tmp";
    const size_t randomPart = kTempSuffix.size() - 4;
    std::error_code ec;
    fs::path folder = path.parent_path();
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
