/*
 * Turns the names used by the program and its documents into full paths. Relative names go through
 * SanitizeRelativeName and are put below a root: the install folder, the user's data or
 * configuration folder, the shared configuration folder or /usr/share. Pictures and form templates
 * are searched in the partner folder, then the pro folder, then the plain folder, whose path is
 * returned without a check that the file exists. The partner and pro names are process-wide state
 * that steers these searches, so set them before the first lookup. Chosen pictures are copied into
 * the user's images folder under a name that replaces nothing there.
 */
#include "core/paths.h"

#include "core/format.h"
#include "core/logger.h"
#include "core/uil.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace qv {

namespace {

// The local static is built on first use, so the name is ready even for code that runs during
// start-up. Callers hold a reference to it and see the new text after SetPartnerFolderName.
std::string& partnerName()
{
    static std::string name = "pro";
    return name;
}

std::string& proName()
{
    static std::string name = "pro";
    return name;
}

std::string envOr(const char* var, const std::string& fallback)
{
    const char* v = std::getenv(var);
    // A variable that is set but empty counts as not set.
    return (v && *v) ? std::string(v) : fallback;
}

std::string homeFolder()
{
    return envOr("HOME", "/tmp");
}

// "\" is an ordinary character of a Linux name, not a separator.
std::string withSlash(std::string folder)
{
    // An empty folder becomes "/", so JoinPath("", "x") gives "/x", a path from the root.
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// A drive ("C:\x", "C:/x") or server ("\\server\share") name, as files made on Windows
// hold them. "a:b.png" is a Linux name.
bool isWindowsPath(const std::string& name)
{
    const bool letter = !name.empty() && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    if (letter && name.size() >= 3 && name[1] == ':' && (name[2] == '\\' || name[2] == '/'))
        return true;
    return name.size() >= 3 && name[0] == '\\' && name[1] == '\\';
}

// A Windows name from a file cannot be opened here: its file name is looked up in the
// folder the caller serves instead, and the change is logged.
std::string localName(const std::string& name)
{
    if (!isWindowsPath(name))
        return name;
    // The folders of the Windows name are dropped: in "C:\pics\logo.png" the last separator is at
    // 7, so the file name is "logo.png". isWindowsPath has already made sure that there is a
    // separator to find.
    std::string file = name.substr(name.find_last_of("\\/") + 1);
    TQVLogger::Log(Format(GetUILText("LOG_MESSAGES", "WINDOWS_PATH_BY_NAME",
                                     "Windows file name \"%s\" looked up by its name \"%s\""),
                          name, file));
    return file;
}

bool fileExists(const std::string& path)
{
    // With the error code a missing file, a folder and a path that cannot be examined all answer
    // false; nothing is thrown.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::string createdFolder(const std::string& folder)
{
    std::error_code ec;
    fs::create_directories(folder, ec);  // a folder we cannot create shows up as a failed open later
    return folder;
}

std::string executableFolder()
{
    std::error_code ec;
    // /proc/self/exe links to the running program, so "data" is found beside it whatever the
    // working directory is. The working directory stands in only when the link cannot be read.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return fs::current_path(ec).string();
    return exe.parent_path().string();
}

// The expanded value of one line of user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string documentsFromUserDirs()
{
    std::ifstream in(JoinPath(envOr("XDG_CONFIG_HOME", homeFolder() + "/.config"), "user-dirs.dirs"));
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(in, line)) {
        // The key must start the line, which also passes over lines commented out with "#".
        if (line.rfind(key, 0) != 0)
            continue;
        std::string v = line.substr(key.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        // Only a leading $HOME is expanded; its five characters are replaced by the home folder,
        // so $HOME/Documents becomes that folder plus "/Documents".
        if (v.rfind("$HOME", 0) == 0)
            v = homeFolder() + v.substr(5);
        // A value that is not a path from the root is passed over and the reading goes on; without
        // a usable line the caller falls back to the home folder.
        if (!v.empty() && v.front() == '/')
            return v;
    }
    return {};
}

// Only name is cleaned here. A caller that builds sub from outside text must clean that part
// itself, as GetHelpPath does with the language code.
std::string installSub(const std::string& sub, const std::string& name)
{
    return JoinPath(GetInstallFolder() + sub, SanitizeRelativeName(name));
}

}  // namespace

const std::string& PartnerFolderName() { return partnerName(); }
const std::string& ProFolderName() { return proName(); }
// Cleaning may leave nothing: ".." becomes "", which switches the partner step off.
void SetPartnerFolderName(const std::string& name) { partnerName() = SanitizeRelativeName(name); }
void SetProFolderName(const std::string& name) { proName() = SanitizeRelativeName(name); }

bool IsFullPath(const std::string& name) { return !name.empty() && name.front() == '/'; }

std::string JoinPath(const std::string& folder, const std::string& name)
{
    return withSlash(folder) + name;
}

std::string SanitizeRelativeName(const std::string& name)
{
    std::string out;
    std::string part;
    // Ends one part and keeps it unless it is empty, "." or "..". "..\a//./b/" yields the parts
    // "..", "a", "", ".", "b" and "", of which "a/b" remains. A leading "/" vanishes the same way,
    // so callers that accept full paths must test IsFullPath before cleaning.
    auto flush = [&] {
        if (!part.empty() && part != "." && part != "..") {
            if (!out.empty())
                out += '/';
            out += part;
        }
        part.clear();
    };
    for (char c : name) {
        if (c == '/' || c == '\\')
            flush();
        else
            part += c;
    }
    // The last part has no separator behind it and would be lost without this call.
    flush();
    return out;
}

std::string GetInstallFolder()
{
    // Read on each call and not cached, so a changed QV_DATA_DIR takes effect at once.
    std::string dir = envOr("QV_DATA_DIR", "");
    if (dir.empty())
        dir = executableFolder() + "/data";
    return withSlash(dir);
}

std::string GetInstallPath(const std::string& name)
{
    return GetInstallFolder() + SanitizeRelativeName(name);
}

std::string GetImagePath(const std::string& name, const std::string& subFolder)
{
    if (IsFullPath(name))
        return name;
    std::string file = SanitizeRelativeName(localName(name));
    std::string sub = SanitizeRelativeName(subFolder);
    // Without a sub-folder argument the name's own folders take its place, so that the partner and
    // pro steps work for it too: "objects\tree.png" becomes sub "objects" and file "tree.png". A
    // bare name without a sub-folder skips both steps and lies directly in images/.
    if (sub.empty()) {
        auto slash = file.rfind('/');
        if (slash != std::string::npos) {
            sub = file.substr(0, slash);
            file = file.substr(slash + 1);
        }
    }
    const std::string images = GetInstallFolder() + "images/";
    if (!sub.empty()) {
        // The first existing file wins: for "tree.png" in "objects" that is
        // images/objects/<partner>/tree.png, then images/objects/<pro>/tree.png. An empty step is
        // skipped because it would only repeat the plain folder.
        for (const std::string* step : {&PartnerFolderName(), &ProFolderName()}) {
            if (step->empty())
                continue;
            std::string candidate = JoinPath(images + sub + "/" + *step, file);
            if (fileExists(candidate))
                return candidate;
        }
        return JoinPath(images + sub, file);
    }
    return images + file;
}

bool IsInImagesFolder(std::string& name, const std::string& subFolder)
{
    // An empty name matches no regular file in the partner and pro steps, so this gives the plain
    // folder with its trailing "/".
    const std::string folder = GetImagePath("", subFolder);
    const std::string resolved = GetImagePath(name, subFolder);
    if (!StartsWithText(resolved, folder))
        return false;
    // name is changed only on success and keeps the step that was hit: a tree.png found in the pro
    // folder of "objects" becomes "pro/tree.png".
    name = resolved.substr(folder.size());
    return true;
}

bool IsObjectImagePath(const std::string& name)
{
    return IsFullPath(name) && StartsWithText(name, GetInstallFolder() + "images/objects");
}

bool IsTableImagePath(const std::string& name)
{
    return IsFullPath(name) && StartsWithText(name, GetInstallFolder() + "images/tables");
}

std::string GetTablePath(const std::string& name)
{
    return IsFullPath(name) ? name : installSub("tables", localName(name));
}

std::string GetRoomPath(const std::string& name)
{
    // Unlike GetTablePath this takes no full path: "/a/b" is read as "a/b" below rooms.
    return installSub("rooms", name);
}

std::string GetInstallConfigPath(const std::string& file, const std::string& variant)
{
    const std::string plain = GetInstallFolder() + SanitizeRelativeName(file);
    const std::string v = SanitizeRelativeName(variant);
    // A variant is one part of a file name. With a "/" in it the candidate would lie in another
    // folder, so the plain file is used.
    if (v.empty() || v.find('/') != std::string::npos)
        return plain;
    fs::path p(plain);
    // The variant goes before the extension: "menu.ini" with "de" looks for "menu_de.ini" in the
    // same folder and falls back to "menu.ini" when there is none.
    fs::path candidate = p.parent_path() / (p.stem().string() + "_" + v + p.extension().string());
    return fileExists(candidate.string()) ? candidate.string() : plain;
}

std::string GetFormTemplatePath(const std::string& name)
{
    const std::string file = SanitizeRelativeName(name);
    const std::string forms = GetInstallFolder() + "forms";
    for (const std::string* step : {&PartnerFolderName(), &ProFolderName()}) {
        if (step->empty())
            continue;
        std::string candidate = JoinPath(forms + "/" + *step, file);
        if (fileExists(candidate))
            return candidate;
    }
    return JoinPath(forms, file);
}

// The "pro" here is a fixed folder name and does not follow SetProFolderName.
std::string GetPlanTemplatePath(const std::string& name) { return installSub("plans/pro", name); }
std::string GetCardConfigPath(const std::string& name) { return installSub("cards", name); }

std::string GetTemplatePath(const std::string& name)
{
    return IsFullPath(name) ? name : installSub("templates", localName(name));
}

std::string GetHelpPath(const std::string& name)
{
    // LanguageFilePath gets a function that builds the help path for a language code, so the
    // choice of the language stays out of this file.
    return LanguageFilePath(
        [&name](const std::string& code) { return installSub("help/" + SanitizeRelativeName(code), name); });
}

std::string GetFontFilePath(const std::string& name)
{
    // A relative font name is looked up in the system's shared fonts: "a.ttf" gives
    // /usr/share/fonts/a.ttf.
    return IsFullPath(name) ? name : GetWindowsFolderPath("fonts/" + SanitizeRelativeName(localName(name)));
}

std::string GetWindowsFolderPath(const std::string& name)
{
    return JoinPath("/usr/share", SanitizeRelativeName(name));
}

std::string GetDocumentsFolder()
{
    std::string docs = documentsFromUserDirs();
    return docs.empty() ? homeFolder() : docs;
}

std::string GetUserDataFolder(const std::string& configuredPath)
{
    // A drive letter or server name from settings made on Windows names no folder
    // here; used as it is, it would become a folder below the working directory.
    if (!configuredPath.empty() && configuredPath.front() == '/')
        return configuredPath;
    // The folder name is a translated text, so it is cleaned like any outside name and has a fixed
    // fallback in case nothing is left. A configured path, in contrast, is returned above without
    // being created.
    std::string folderName = SanitizeRelativeName(GetUILText("UI_LABELS", "QUORVEL_FILES", "Quorvel Data"));
    if (folderName.empty())
        folderName = "Quorvel Data";
    return createdFolder(JoinPath(GetDocumentsFolder(), folderName));
}

std::string GetUserAppDataFolder()
{
    return createdFolder(envOr("XDG_DATA_HOME", homeFolder() + "/.local/share") + "/Quorvel");
}

std::string GetUserConfigFolder()
{
    return createdFolder(envOr("XDG_CONFIG_HOME", homeFolder() + "/.config") + "/Quorvel");
}

std::string GetCommonAppDataFolder()
{
    std::string dirs = envOr("XDG_CONFIG_DIRS", "/etc/xdg");
    // XDG_CONFIG_DIRS is a list separated by colons and only its first folder counts:
    // "/etc/a:/etc/b" leads to /etc/a/Quorvel. An entry that is not a path from the root is
    // replaced by the default.
    std::string first = dirs.substr(0, dirs.find(':'));
    if (first.empty() || first.front() != '/')
        first = "/etc/xdg";
    return createdFolder(first + "/Quorvel");
}

std::string GetUserConfigPath(const std::string& file)
{
    return JoinPath(GetUserConfigFolder(), SanitizeRelativeName(file));
}

std::string GetUserLogPath(const std::string& file)
{
    return JoinPath(createdFolder(GetUserAppDataFolder() + "/logs"), SanitizeRelativeName(file));
}

std::string GetImagePathOrUserCopy(const std::string& name, const std::string& subFolder)
{
    std::string path = GetImagePath(name, subFolder);
    std::error_code ec;
    // Only a bare name can mean the user's copy, and a picture in the images folders goes first.
    // When neither exists the images path is returned, so the caller's error names that place.
    if (name.find_first_of("/\\") == std::string::npos && !std::filesystem::exists(path, ec)) {
        std::string user = JoinPath(GetUserAppDataFolder() + "/images", name);
        if (std::filesystem::is_regular_file(user, ec))
            return user;
    }
    return path;
}

std::string ReadImageName(const std::string& name, const std::string& subFolder)
{
    std::string shipped = GetImagePath(name, subFolder);
    // The two results differ only when the user's copy was chosen. A picture found nowhere
    // therefore keeps its images path, and a full path comes back unchanged.
    return GetImagePathOrUserCopy(name, subFolder) == shipped ? shipped : name;
}

std::string GetUserImagePath(const std::string& file)
{
    return JoinPath(createdFolder(GetUserAppDataFolder() + "/images"), SanitizeRelativeName(file));
}

namespace {
bool sameBytes(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code ec1, ec2;
    const auto sa = std::filesystem::file_size(a, ec1), sb = std::filesystem::file_size(b, ec2);
    // Different sizes settle the matter without reading. A size that cannot be determined counts
    // as different, so the caller moves on to another name.
    if (ec1 || ec2 || sa != sb)
        return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb)
        return false;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    while (fa && fb) {
        fa.read(ba.data(), std::streamsize(ba.size()));
        fb.read(bb.data(), std::streamsize(bb.size()));
        if (fa.gcount() != fb.gcount() || !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin()))
            return false;
    }
    // Both files must have been read to their end. A read error stops the loop as well but sets no
    // eof, so half-read files do not pass as equal.
    return fa.eof() && fb.eof();
}
} // namespace

std::string CopyToUserImages(const std::string& file, bool* made, const std::string& shippedFolder)
{
    namespace fs = std::filesystem;
    if (made)
        *made = false;
    const fs::path source(file);
    const std::string stem = source.stem().string(), ext = source.extension().string();
    // Bounded: a folder holding thousands of different pictures of one name is no use case.
    for (int n = 1; n <= 9999; ++n) {
        // The first try keeps the file's own name; after that "logo.png" becomes "logo-2.png",
        // "logo-3.png" and so on.
        const std::string name = n == 1 ? source.filename().string() : stem + "-" + std::to_string(n) + ext;
        const fs::path target = GetUserImagePath(name);
        std::error_code ec;
        // Tested first, since a picture picked from the user's images folder itself needs no copy.
        // For a target that does not exist yet this sets ec and answers false.
        if (fs::equivalent(source, target, ec))
            return name;
        if (!shippedFolder.empty() && fs::exists(GetImagePath(name, shippedFolder), ec))
            continue;
        // symlink_status looks at the link itself, so a link that leads nowhere still counts as a
        // taken name.
        if (!fs::exists(fs::symlink_status(target, ec))) {
            fs::copy_file(source, target, fs::copy_options::none); // fails rather than replace a newcomer
            // Set only after copy_file has returned; when it throws, made is still false.
            if (made)
                *made = true;
            return name;
        }
        if (fs::is_regular_file(target, ec) && sameBytes(source, target))
            return name;
    }
    throw std::runtime_error("no free name for the picture in the images folder");
}

std::string GetUserCardConfigPath(const std::string& name)
{
    return JoinPath(createdFolder(GetUserConfigFolder() + "/cards"), SanitizeRelativeName(name));
}

std::string GetTempImagePath(const std::string& file)
{
    // Only the user's data folder is created on the way, not temp/images below it; whoever writes
    // there has to create that folder first.
    return JoinPath(GetUserAppDataFolder() + "/temp/images", SanitizeRelativeName(file));
}

std::string GetCommonConfigPath(const std::string& file)
{
    return JoinPath(GetCommonAppDataFolder(), SanitizeRelativeName(file));
}

}  // namespace qv
