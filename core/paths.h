#pragma once
// Where every file of the program lives.
//
// Roots on Linux:
// - install folder: the shipped definition files, "data/" beside the program file
//   (environment QV_DATA_DIR overrides it). The program configuration folder
//   ("config") is that folder itself, so "config/forms" is data/forms and so on.
// - per-user configuration: $XDG_CONFIG_HOME/Quorvel (qvuser.ini, missed texts, cards)
// - per-user data: $XDG_DATA_HOME/Quorvel (logs, images, temporary images)
// - all-users configuration: the first folder of $XDG_CONFIG_DIRS, + /Quorvel
// - the user's documents: XDG_DOCUMENTS_DIR of user-dirs.dirs, else $HOME
// Names read from files made elsewhere may use "\"; it is read as "/". A relative
// name never leaves its folder: "." and ".." parts are dropped.

#include <string>

namespace qv {

// The partner and "pro" sub-folder names; an empty value switches that step off.
const std::string& PartnerFolderName();
const std::string& ProFolderName();
void SetPartnerFolderName(const std::string& name);
void SetProFolderName(const std::string& name);

// A name from the root ("/..."). Drive and server names of files made on Windows are
// not: the getters below look those up by their file name, and log it.
bool IsFullPath(const std::string& name);
std::string JoinPath(const std::string& folder, const std::string& name);

std::string GetInstallFolder();  // with a trailing "/"
std::string GetInstallPath(const std::string& name);
std::string GetImagePath(const std::string& name, const std::string& subFolder = "");
// A picture of the images folders or, for a bare name they lack, the copy the picture
// tools put into the user's images folder.
std::string GetImagePathOrUserCopy(const std::string& name, const std::string& subFolder);
// How a document's picture name is kept once read: the path in the images folders, or the
// bare name when it names the user's copy (so it is written back bare).
std::string ReadImageName(const std::string& name, const std::string& subFolder);
bool IsInImagesFolder(std::string& name, const std::string& subFolder);
bool IsObjectImagePath(const std::string& name);
bool IsTableImagePath(const std::string& name);
std::string GetTablePath(const std::string& name);
std::string GetRoomPath(const std::string& name);
std::string GetInstallConfigPath(const std::string& file, const std::string& variant = "");
std::string GetFormTemplatePath(const std::string& name);
std::string GetPlanTemplatePath(const std::string& name);
std::string GetCardConfigPath(const std::string& name);
std::string GetTemplatePath(const std::string& name);
std::string GetHelpPath(const std::string& name);
std::string GetFontFilePath(const std::string& name);
// No Windows folder here: the system's shared data folder /usr/share stands in.
std::string GetWindowsFolderPath(const std::string& name);

std::string GetDocumentsFolder();
std::string GetUserDataFolder(const std::string& configuredPath);
std::string GetUserAppDataFolder();
std::string GetUserConfigFolder();
std::string GetCommonAppDataFolder();
std::string GetUserConfigPath(const std::string& file);
std::string GetUserLogPath(const std::string& file);
std::string GetUserImagePath(const std::string& file);
// Copies a picture the user chose into the user's images folder and answers the name it
// has there. A file of that name is never replaced: one with the same bytes (or the
// chosen file itself) is used as it is, else the copy takes the first free name of
// "logo-2.png", "logo-3.png"... Throws std::runtime_error (a filesystem_error when
// copying fails). made, when given, tells whether a new file was made.
// shippedFolder: a name a shipped picture of that images folder has is taken too, as
// names are looked up there first.
std::string CopyToUserImages(const std::string& file, bool* made = nullptr, const std::string& shippedFolder = {});
std::string GetUserCardConfigPath(const std::string& name);
std::string GetTempImagePath(const std::string& file);
std::string GetCommonConfigPath(const std::string& file);

// A relative name with "\" read as "/" and without empty, "." and ".." parts.
std::string SanitizeRelativeName(const std::string& name);

}  // namespace qv
