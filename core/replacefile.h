#pragma once
// Replacing a file the user keeps: the new bytes go to a temporary file in the same
// folder, reach the disk (fsync), take the old file's permissions and are renamed over
// the old file, so a crash or a full disk leaves the old file or the new one, never a
// part of either.

#include <string>
#include <string_view>

namespace qv {

// False (errno set, nothing changed, no temporary left) when any step fails. A new
// file gets mode 0644.
bool ReplaceFileContents(const std::string& fileName, std::string_view data);

// Removes the temporary files that replacements of fileName cut short (a crash, a
// size limit) left beside it. Only for a file this process alone writes: another
// writer's replacement in progress would be taken away.
void RemoveStaleReplacements(const std::string& fileName);

} // namespace qv
