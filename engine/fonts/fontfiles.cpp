/*
 * Turns a font file name into an open stream, decodes the big-endian values font files hold, and
 * builds the weight numbers and keys that fonts are registered under. OpenFontFile asks
 * ResolveFontFile for a path, which tries the name in each folder of FontSearchFolders, which in
 * turn falls back to SystemFontFolders. The folder setting, the fontconfig path and the scanned
 * system folders live in function-local statics without a lock; the scan is kept until
 * ResetSystemFontFolders drops it. The readers work on whatever stream position the caller has set
 * and advance it.
 */
#include "fonts/fontfiles.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include <unicode/uchar.h>
#include <unicode/ucnv.h>

#include "api/escapes.h"
#include "api/files.h"
#include "api/textutil.h"
#include "api/uwstring.h"

namespace qvt {

namespace fs = std::filesystem;

namespace {

// An empty path means the default file; SystemFontFolders makes that choice when it scans. As a
// function-local static the string is built on first use, so it does not depend on the order in
// which source files are initialised.
std::string& FontconfigFile() {
    static std::string path;
    return path;
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

// "~/x" and the fontconfig prefix="xdg" form of a <dir> entry.
std::string ExpandConfigDir(std::string dir, const std::string& prefix) {
    // With prefix "xdg" the entry is relative to the user's data folder: "fonts" becomes
    // $XDG_DATA_HOME/fonts, or ~/.local/share/fonts when the variable is unset or empty.
    if (prefix == "xdg") {
        const char* data = std::getenv("XDG_DATA_HOME");
        const std::string base = data && *data ? data : HomeFolder() + "/.local/share";
        return base + "/" + dir;
    }
    // substr(1) keeps the slash, so "~/x" gives the home folder plus "/x" and "~" alone the home
    // folder. A form such as "~name" stays as it is.
    if (dir.rfind("~/", 0) == 0 || dir == "~") return HomeFolder() + dir.substr(1);
    return dir;
}

std::string XmlUnescapeSimple(std::string text) {
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
    for (const auto& [from, to] : kEntities) {
        for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + 1))
            text.replace(p, std::char_traits<char>::length(from), to);
    }
    return text;
}

// The <dir> entries of a fontconfig file (only the file itself; its includes are not read).
std::vector<std::string> ReadFontconfigDirs(const std::string& file) {
    std::vector<std::string> dirs;
    std::ifstream in(file, std::ios::binary);
    // An unreadable file gives an empty list, which SystemFontFolders answers with its built-in
    // default folders.
    if (!in) return dirs;
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    size_t pos = 0;
    while ((pos = text.find("<dir", pos)) != std::string::npos) {
        const size_t tagEnd = text.find('>', pos);
        if (tagEnd == std::string::npos) break;
        // The character after "<dir" tells the element from longer tag names that start the same
        // way. Reading it stays in bounds because the ">" found above lies at pos + 4 or later.
        const char after = text[pos + 4];
        if (after != '>' && after != ' ' && after != '\t' && after != '\n') {
            pos = tagEnd;
            continue;
        }
        const std::string tag = text.substr(pos, tagEnd - pos);
        std::string prefix;
        if (const size_t p = tag.find("prefix=\""); p != std::string::npos) {
            // 8 is the length of prefix=" including its opening quote, so the search starts at the
            // value's first character and the substring leaves out both quotes.
            const size_t q = tag.find('"', p + 8);
            if (q != std::string::npos) prefix = tag.substr(p + 8, q - p - 8);
        }
        const size_t close = text.find("</dir>", tagEnd);
        // An unclosed element ends the scan, but the entries collected so far are still returned.
        if (close == std::string::npos) break;
        std::string dir = XmlUnescapeSimple(TrimStd(text.substr(tagEnd + 1, close - tagEnd - 1)));
        if (!dir.empty()) dirs.push_back(ExpandConfigDir(dir, prefix));
        pos = close;
    }
    return dirs;
}

struct TSystemFolders {
    std::vector<std::string> folders;  // each configured folder with all its subfolders
};

// A null pointer means "not scanned yet", which differs from a scan that found no folders: that
// result is an empty list and is kept.
std::unique_ptr<TSystemFolders>& SystemFoldersCache() {
    static std::unique_ptr<TSystemFolders> cache;
    return cache;
}

std::vector<std::string> SplitFolders(const uwstring& list) {
    std::vector<std::string> out;
    int32_t start = 0;
    for (int32_t i = 0; i <= list.length(); ++i) {
        // The end of the list counts as a separator, so the last entry needs no ";" after it. "a;
        // ;b" gives "a" and "b", since blank entries are dropped.
        if (i == list.length() || list.charAt(i) == u';') {
            uwstring entry = Trim(list.tempSubString(start, i - start));
            start = i + 1;
            if (entry.isEmpty()) continue;
            // Variables are expanded before the quotes are removed, so quotes that come in with a
            // variable's value go too. The entry is tested for emptiness again afterwards because
            // either step may leave nothing.
            entry = ExpandEnvVars(entry);
            Unquote(entry);
            entry.findAndReplace(u"\\", u"/");
            if (!entry.isEmpty()) out.push_back(entry.ToUTF8());
        }
    }
    return out;
}

bool IsRegularFile(const std::string& path) {
    // The error_code overload makes a missing or unreachable path return false instead of
    // throwing.
    std::error_code ec;
    return fs::is_regular_file(fs::path(path), ec);
}

// A name with a ".." part would leave the font folders.
bool HasParentPart(const std::string& name) {
    // Compares whole parts between slashes: "a/../b" is refused, while "a..b" and "..x" pass. The
    // <= lets the loop also look at the empty part after a trailing slash.
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

std::string FindInFolder(const std::string& folder, const std::string& name) {
    std::string candidate = folder;
    if (!candidate.empty() && candidate.back() != '/') candidate += '/';
    candidate += name;
    if (IsRegularFile(candidate)) return candidate;
    // The letter case on disk may differ from the name asked for.
    const std::string onDisk = ResolveDiskPath(uwstring::fromUTF8(candidate));
    // The second disk check is skipped when the resolved path is the one that has just failed.
    if (onDisk != candidate && IsRegularFile(onDisk)) return onDisk;
    return std::string();
}

}  // namespace

namespace {

uwstring& FontPathStorage() {
    static uwstring folders;
    return folders;
}

}  // namespace

void SetFontPathSetting(const uwstring& folders) { FontPathStorage() = folders; }
const uwstring& FontPathSetting() { return FontPathStorage(); }

void SetFontconfigFile(const std::string& path) {
    FontconfigFile() = path;
    // Without the reset, folders scanned from the previous file would go on being returned.
    ResetSystemFontFolders();
}

void ResetSystemFontFolders() { SystemFoldersCache().reset(); }

// The returned reference points into the cache, so it is valid only until ResetSystemFontFolders
// or SetFontconfigFile is called; copy the list to keep it longer, as FontSearchFolders does.
const std::vector<std::string>& SystemFontFolders() {
    auto& cache = SystemFoldersCache();
    if (cache) return cache->folders;
    cache = std::make_unique<TSystemFolders>();
    const std::string file = FontconfigFile().empty() ? "/etc/fonts/fonts.conf" : FontconfigFile();
    std::vector<std::string> roots = ReadFontconfigDirs(file);
    if (roots.empty())
        roots = {"/usr/share/fonts", "/usr/local/share/fonts", HomeFolder() + "/.local/share/fonts",
                 HomeFolder() + "/.fonts"};
    for (const std::string& root : roots) {
        std::error_code ec;
        if (!fs::is_directory(root, ec)) continue;
        // The root goes in ahead of its subfolders, and roots keep their configured order; sorting
        // applies within one root. A file directly in the root therefore wins over one of the same
        // name further down.
        cache->folders.push_back(root);
        // Sorted, so that the first file of a name found is the same on every run.
        std::vector<std::string> below;
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // A separate error code keeps a failed test of one entry from ending the walk, since
            // the loop stops as soon as ec is set. Folders found before such a stop are still
            // used.
            std::error_code dirEc;
            if (it->is_directory(dirEc)) below.push_back(it->path().string());
        }
        std::sort(below.begin(), below.end());
        cache->folders.insert(cache->folders.end(), below.begin(), below.end());
    }
    return cache->folders;
}

std::vector<std::string> FontSearchFolders() {
    std::vector<std::string> folders;
    const uwstring env = GetEnvVar(u"BV2FONTPATH");
    std::vector<std::string> first = SplitFolders(env);
    // The sources replace each other rather than add up: the property is consulted when the
    // environment variable yields no folder, and the system folders when neither does.
    if (first.empty()) first = SplitFolders(FontPathSetting());
    if (first.empty())
        folders = SystemFontFolders();
    else
        folders = first;
    // The INI folder is appended whichever source was used, so it is searched last.
    const uwstring ini = FindFileInSearchPath(u"INI", u"FONTS");
    if (!ini.isEmpty()) {
        uwstring p = ini;
        p.findAndReplace(u"\\", u"/");
        folders.push_back(p.ToUTF8());
    }
    return folders;
}

std::string ResolveFontFile(const uwstring& name) {
    uwstring n = ExpandEnvVars(name);
    Unquote(n);
    if (n.isEmpty()) return std::string();
    // Names from files made elsewhere may use "\".
    n.findAndReplace(u"\\", u"/");
    const std::string utf8 = n.ToUTF8();
    // Tested after variables are expanded and "\" has become "/", so "..\x" or a ".." from a
    // variable's value is caught too. Absolute names pass through this test as well.
    if (HasParentPart(utf8)) return std::string();
    if (utf8[0] == '/') return IsRegularFile(utf8) ? utf8 : std::string();
    for (const std::string& folder : FontSearchFolders()) {
        const std::string found = FindInFolder(folder, utf8);
        if (!found.empty()) return found;
    }
    return std::string();
}

// Exceptions from resolving or opening end here as false, so callers have a single failure result
// to handle. The stream must not be open already, because opening an open file stream fails.
bool OpenFontFile(std::ifstream& stream, const uwstring& name) {
    try {
        const std::string path = ResolveFontFile(name);
        if (path.empty()) return false;
        stream.open(path, std::ios::binary);
        return stream.is_open() && stream.good();
    } catch (...) {
        return false;
    }
}

// --- readers -------------------------------------------------------------------------------

namespace {

// The buffer is cleared first because a short read fills just the bytes that were left. With the
// single byte 0x12 remaining, ReadUInt16BE returns 0x1200 and the stream's fail state is set.
template <size_t N>
void ReadRaw(std::istream& stream, unsigned char (&buf)[N]) {
    std::fill(std::begin(buf), std::end(buf), 0);
    stream.read(reinterpret_cast<char*>(buf), N);
}

}  // namespace

uint32_t ReadUInt32BE(std::istream& stream) {
    unsigned char b[4];
    ReadRaw(stream, b);
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

int32_t ReadInt32BE(std::istream& stream) { return static_cast<int32_t>(ReadUInt32BE(stream)); }

uint16_t ReadUInt16BE(std::istream& stream) {
    unsigned char b[2];
    ReadRaw(stream, b);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

// The cast reinterprets the 16 bits as two's complement: 0xFF9C reads as -100.
int16_t ReadInt16BE(std::istream& stream) { return static_cast<int16_t>(ReadUInt16BE(stream)); }

uint8_t ReadUInt8(std::istream& stream) {
    unsigned char b[1];
    ReadRaw(stream, b);
    return b[0];
}

void ReadBytes(std::istream& stream, size_t length, std::string& target) {
    // The result has the requested length even when the stream ends early; the tail then stays
    // zero. The whole length is allocated before reading, so a length taken from a file should be
    // checked by the caller.
    target.assign(length, '\0');
    if (length) stream.read(target.data(), static_cast<std::streamsize>(length));
}

std::string ReadBytes(std::istream& stream, size_t length) {
    std::string bytes;
    ReadBytes(stream, length, bytes);
    return bytes;
}

std::string UTF16BEToWindows1252(const std::string& bytes) {
    uwstring text;
    text.FromEncoding(bytes.data(), static_cast<int>(bytes.size()), u"UTF-16BE");
    return text.ToWindows1252();
}

// The length counts bytes, not characters: two for each UTF-16 unit.
std::string ReadUTF16BEString(std::istream& stream, size_t length) {
    return UTF16BEToWindows1252(ReadBytes(stream, length));
}

void AppendUInt16BE(std::string& target, uint32_t value) {
    target += static_cast<char>((value >> 8) & 0xFF);
    target += static_cast<char>(value & 0xFF);
}

void AppendUInt32BE(std::string& target, uint32_t value) {
    // AppendUInt16BE masks its argument to 16 bits, so the second call can take the full value.
    // 0x00010203 is appended as 00 01 02 03.
    AppendUInt16BE(target, value >> 16);
    AppendUInt16BE(target, value);
}

std::string NormaliseLineEnds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t lineStart = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') continue;
        out.append(text, lineStart, i - lineStart);
        out += '\n';
        // Skips the second half of a pair only if it differs from the first, so CR LF is one line
        // end while LF LF stays two. "a\r\n\nb" becomes "a\n\nb".
        if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i + 1] != c) ++i;
        lineStart = i + 1;
    }
    out.append(text, lineStart, std::string::npos);
    return out;
}

// --- weights and keys ------------------------------------------------------------------------

namespace {

struct TWeightName {
    int32_t weight;
    const char* text;
};

// The names must stay in upper case: ParseFontWeightA upper-cases its input but compares the table
// text as it stands.
constexpr TWeightName kWeightNames[] = {
    {100, "100"},        {100, "THIN"},     {200, "200"},       {200, "EXTRALIGHT"}, {200, "ULTRALIGHT"},
    {300, "300"},        {300, "LIGHT"},    {400, "400"},       {400, "NORMAL"},     {400, "REGULAR"},
    {400, "ROMAN"},      {400, "PLAIN"},    {500, "500"},       {500, "MEDIUM"},     {600, "600"},
    {600, "SEMIBOLD"},   {600, "DEMIBOLD"}, {700, "700"},       {700, "BOLD"},       {800, "800"},
    {800, "EXTRABOLD"},  {800, "ULTRABOLD"}, {900, "900"},      {900, "HEAVY"},      {900, "BLACK"},
};

// Upper case without the library locale (a Turkish locale would turn "i" into a dotted I).
uwstring RootUpper(const uwstring& text) {
    icu::UnicodeString copy(text);
    copy.toUpper(icu::Locale::getRoot());
    return uwstring(std::move(copy));
}

}  // namespace

// The whole text has to match a table entry, ignoring case: "bold" gives 700, whereas "650" and
// "bold italic" give 400.
int32_t ParseFontWeight(const uwstring& text, bool unsetAllowed) {
    if (text.isEmpty()) return unsetAllowed ? -1 : 400;
    for (const TWeightName& w : kWeightNames)
        if (text.caseCompare(icu::UnicodeString(w.text, -1, icu::UnicodeString::kInvariant), U_FOLD_CASE_DEFAULT) == 0)
            return w.weight;
    return 400;
}

// Has no unset result: an empty text matches no entry and gives 400, never -1.
int32_t ParseFontWeightA(const std::string& text) {
    for (const TWeightName& w : kWeightNames) {
        const std::string name = w.text;
        if (name.size() != text.size()) continue;
        bool same = true;
        for (size_t i = 0; i < text.size() && same; ++i)
            same = std::toupper(static_cast<unsigned char>(text[i])) == static_cast<unsigned char>(name[i]);
        if (same) return w.weight;
    }
    return 400;
}

// "Times New Roman", 700, italic gives TIMES-NEW-ROMAN_ITALIC_700.
uwstring MakeFontKey(const uwstring& family, int32_t weight, bool italic) {
    uwstring key = RootUpper(family);
    key += italic ? u"_ITALIC_" : u"_NORMAL_";
    key += uwstring::fromUTF8(std::to_string(weight));
    key.findAndReplace(u" ", u"-");
    return key;
}

std::string MakeFontKeyA(const std::string& family, int32_t weight, bool italic) {
    std::string key;
    // Only a to z are changed, by their ASCII distance of 32; other bytes, such as those of UTF-8
    // letters, pass through. The key equals MakeFontKey's for ASCII family names, but can differ
    // for a name with accented letters, which that function upper-cases.
    for (char c : family) key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    key += italic ? "_ITALIC_" : "_NORMAL_";
    key += std::to_string(weight);
    for (char& c : key)
        if (c == ' ') c = '-';
    return key;
}

}  // namespace qvt
