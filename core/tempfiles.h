#pragma once
// A temporary file with a chosen prefix and extension that exists as long as the
// object. Files are created exclusively (mode 0600) in the process's private temporary
// folder, and only the file this object created is ever deleted.

#include <string>
#include <sys/types.h>

namespace qv {

class TTempFile {
public:
    TTempFile();  // prefix "tmp", extension ".tmp"
    static TTempFile CreateExtension(const std::string& prefix, const std::string& ext);
    ~TTempFile();
    TTempFile(TTempFile&& other) noexcept;
    TTempFile& operator=(TTempFile&&) = delete;
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    // The process's private temporary folder (mode 0700), with a trailing "/";
    // empty when it cannot be made.
    static std::string TempDir();
    // The file's full name; the file is created on the first call. Empty when that fails.
    const std::string& TempFileName();
    void DelTempFile();

private:
    TTempFile(std::string prefix, std::string ext);

    std::string FTempDir;
    std::string FTempFileName;
    std::string FPrefix;
    std::string FExt;
    dev_t FDev = 0;
    ino_t FIno = 0;
};

// A new empty file "qv..." in the user's temporary folder; its full name. Raises
// EConvertError when none can be made.
std::string CreateTempFileName();

}  // namespace qv
