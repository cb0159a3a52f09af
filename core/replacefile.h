#pragma once
// Replacing a file the user keeps: the new bytes go to a temporary file in the same
// folder, reach the disk (fsync), take the old file's permissions and are renamed over
// the old file, so a crash or a full disk leaves the old file or the new one, never a
// part of either.

#include <string>
#include <string_view>
#include <sys/types.h>

namespace qv {

// False (errno set, nothing changed, no temporary left) when any step fails; a file
// without write permission is refused (EACCES). A new file gets mode 0644.
bool ReplaceFileContents(const std::string& fileName, std::string_view data);

// For a writer that opens its output by name (the layout engine): an empty file of a
// name nobody can guess beside fileName, with fileName's permissions (0644 for a new
// one). The writer opens WritePath(), which reaches this very file even when someone
// has put a link in place of its name meanwhile; Commit() renames it over fileName
// when the name still is this file. Removed when not committed.
class TFileBeside {
public:
    explicit TFileBeside(const std::string& fileName);
    ~TFileBeside();
    TFileBeside(const TFileBeside&) = delete;
    TFileBeside& operator=(const TFileBeside&) = delete;
    // False (errno set) when the file could not be made.
    bool Ok() const { return FFd >= 0; }
    const std::string& WritePath() const { return FWritePath; }
    // False, errno set, when the rename fails or the name beside no longer is ours.
    bool Commit();

private:
    bool StillOurs() const;
    std::string FTarget, FName, FWritePath;
    int FFd = -1;
    dev_t FDev = 0;
    ino_t FIno = 0;
    bool FCommitted = false;
};

// Removes the temporary files that replacements of fileName cut short (a crash, a
// size limit) left beside it. Only for a file this process alone writes: another
// writer's replacement in progress would be taken away.
void RemoveStaleReplacements(const std::string& fileName);

// Another program may change the same file between our read and our rename: a write
// holds an advisory lock on a file beside it (fileName + ".lock") from the read until
// the rename, and reads the file afresh under it. Without a lock file (a folder we
// cannot write) the write goes on; replacing the file then fails on its own.
class TFileWriteLock {
public:
    explicit TFileWriteLock(const std::string& fileName);
    ~TFileWriteLock();
    TFileWriteLock(const TFileWriteLock&) = delete;
    TFileWriteLock& operator=(const TFileWriteLock&) = delete;

private:
    int FFd = -1;
};

} // namespace qv
