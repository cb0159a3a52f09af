#include "core/replacefile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace qv {

bool ReplaceFileContents(const std::string& fileName, std::string_view data)
{
    std::string tmp = fileName + ".tmpXXXXXX";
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

} // namespace qv
