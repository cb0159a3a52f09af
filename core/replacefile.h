#pragma once
// Replacing a file the user keeps: the new bytes go to a temporary file in the same
// folder, reach the disk (fsync), take the old file's permissions and are renamed over
// the old file, so a crash or a full disk leaves the old file or the new one, never a
// part of either.

#include <string>
#include <string_view>

namespace qv {

// False (errno set, nothing changed, no temporary left) when any step fails; a file
// without write permission is refused (EACCES). A new file gets mode 0644.
bool ReplaceFileContents(const std::string& fileName, std::string_view data);

// For a writer that opens its output by name (the layout engine): makes an empty file
// of a name nobody can guess beside fileName, with fileName's permissions (0644 for a
// new one), and returns its name; empty (errno set) when it cannot. The caller renames
// it over fileName when complete, or removes it.
std::string CreateFileBeside(const std::string& fileName);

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
