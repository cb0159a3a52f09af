#pragma once
// The folder picker of the program folders.

#include <string>

namespace qv {

// The chosen folder, or empty when cancelled. Owned by the active window; the
// button for a new folder only when allowed.
std::string BrowseForFolder(const std::string& title, const std::string& initialFolder, bool allowNewFolder);

}  // namespace qv
