/*
 * Reads and writes settings files made of [section] headers and key=value lines, keeping the text
 * of lines a change does not touch. The typed readers and writers of TCustomIniFile convert
 * numbers and flags to text and go through ReadString and WriteString. TUTF8IniFile holds the file
 * in a TDocument guarded by FLock: reads call Refresh, then look names up in upper-case indexes.
 * Changes take FLock, then a TFileWriteLock, force a reread, edit the lines and end in Commit.
 * TUTF8ConfigFile lays such a file over an optional fallback that supplies what its own file
 * lacks.
 */
#include "core/inifiles.h"

#include "core/format.h"
#include "core/hashtable.h"
#include "core/numbers.h"
#include "core/replacefile.h"
#include "core/texts.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace qv {

namespace {

// Passed as the default by TUTF8ConfigFile::ReadString to tell an absent key from one stored with
// an empty value.
constexpr const char* kNoValue = "NO_VALUE";

bool SameText(std::string_view a, std::string_view b) { return UpperAscii(a) == UpperAscii(b); }

// Strips blanks and tabs only, so a carriage return stays. The result is a view into the caller's
// text and must not outlive it.
std::string_view Trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

// The spelling already in the list wins: adding "NAME" to a list with "Name" changes nothing. The
// order of first appearance is kept.
void AddUnique(std::vector<std::string>& list, const std::string& name)
{
    for (const auto& n : list)
        if (SameText(n, name))
            return;
    list.push_back(name);
}

} // namespace

// ---------------------------------------------------------------------------
// TCustomIniFile

int32_t TCustomIniFile::ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) const
{
    return TextToIntDef(ReadString(Section, Ident, ""), Default);
}

void TCustomIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value)
{
    WriteString(Section, Ident, std::to_string(Value));
}

bool TCustomIniFile::ReadBool(const std::string& Section, const std::string& Ident, bool Default) const
{
    // The default travels as 1 or 0, and any nonzero number reads as true, so 2 counts as true.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value)
{
    WriteString(Section, Ident, Value ? "1" : "0");
}

double TCustomIniFile::ReadFloat(const std::string& Section, const std::string& Ident, double Default) const
{
    double v = 0;
    return TryTextToFloat(ReadString(Section, Ident, ""), v) ? v : Default;
}

void TCustomIniFile::WriteFloat(const std::string& Section, const std::string& Ident, double Value)
{
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // with a point whatever the locale: 0.1 gives 0.1. That fits easily in 64 bytes.
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, Value);
    WriteString(Section, Ident, ec == std::errc() ? std::string(buf, p) : std::string("0"));
}

bool TCustomIniFile::SectionExists(const std::string& Section) const
{
    std::vector<std::string> keys;
    ReadSection(Section, keys);
    // A section counts as existing when it has at least one key; a header followed by nothing but
    // comments or blank lines gives false.
    return !keys.empty();
}

bool TCustomIniFile::ValueExists(const std::string& Section, const std::string& Ident) const
{
    std::vector<std::string> keys;
    ReadSection(Section, keys);
    for (const auto& k : keys)
        if (SameText(k, Ident))
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// TUTF8IniFile

// The file as lines, kept so that a write changes only the lines it must.
struct TUTF8IniFile::TDocument {
    // One line below a header, or before the first one. Raw is what gets saved; comments, blank
    // lines and lines without a key are kept here too, with IsKey false.
    struct Line {
        std::string Raw;
        std::string Key;   // trimmed key of a key line, empty otherwise
        bool IsKey = false;
    };
    struct Section {
        std::string Name;  // empty for the lines before the first section
        bool HasHeader = false;
        // The header line as read, including its spacing and anything after the closing bracket,
        // so saving gives it back unchanged.
        std::string HeaderRaw;
        std::vector<Line> Lines;
        std::unordered_map<std::string, size_t, TSecretTextHasher> KeyIndex; // upper-case key -> first line
    };

    std::string FileName;
    // False makes the next Refresh read the file again whatever its stamp says.
    bool Loaded = false;
    bool Exists = false;
    bool Unreadable = false;
    // MTime, Size and Inode are the stamp of the file as last read or saved; Refresh compares all
    // three with the disk.
    struct timespec MTime {};
    off_t Size = 0;
    ino_t Inode = 0;
    bool Bom = false;
    bool Crlf = false;
    // After a Refresh the first entry is the one without a header, even for an absent file, so
    // Sections.back() is valid.
    std::vector<Section> Sections;
    std::unordered_map<std::string, size_t, TSecretTextHasher> SectionIndex; // upper-case name -> first section

    // Must run after lines or sections are added or removed, since both indexes hold positions.
    // emplace keeps the entry already there, so of two equal names the first in the file wins.
    // Lines before the first header belong to a section that is not indexed, so FindSection does
    // not reach their keys.
    void Index()
    {
        SectionIndex.clear();
        for (size_t s = 0; s < Sections.size(); ++s) {
            auto& sec = Sections[s];
            if (sec.HasHeader)
                SectionIndex.emplace(UpperAscii(sec.Name), s);
            sec.KeyIndex.clear();
            for (size_t l = 0; l < sec.Lines.size(); ++l)
                if (sec.Lines[l].IsKey)
                    sec.KeyIndex.emplace(UpperAscii(sec.Lines[l].Key), l);
        }
    }

    // A key line has a non-blank key before its first equals sign and does not start with a
    // semicolon. " Name = x" gives the key "Name" with Raw untouched; "=x" is kept as a plain
    // line.
    static Line ParseLine(std::string raw)
    {
        Line line;
        std::string_view t = Trim(raw);
        if (!t.empty() && t[0] != ';') {
            size_t eq = t.find('=');
            if (eq != std::string_view::npos) {
                std::string_view key = Trim(t.substr(0, eq));
                if (!key.empty()) {
                    line.IsKey = true;
                    line.Key = std::string(key);
                }
            }
        }
        // Moved last, because t and key are views into raw; Key has its own copy by now.
        line.Raw = std::move(raw);
        return line;
    }

    void Parse(const std::string& text)
    {
        Sections.clear();
        Sections.emplace_back();
        std::string_view v(text);
        Bom = v.size() >= 3 && v.substr(0, 3) == "\xEF\xBB\xBF";
        if (Bom)
            v.remove_prefix(3);
        Crlf = false;
        bool first = true;
        // A line break at the end of the text does not produce an extra empty line: "a=1\nb=2\n"
        // gives two lines.
        while (!v.empty()) {
            size_t nl = v.find('\n');
            std::string_view raw = v.substr(0, nl);
            v = nl == std::string_view::npos ? std::string_view() : v.substr(nl + 1);
            // The carriage return is taken off each line that has one, but the first line alone
            // decides Crlf. A file with mixed endings is therefore saved with the first line's
            // ending throughout.
            if (!raw.empty() && raw.back() == '\r') {
                raw.remove_suffix(1);
                if (first)
                    Crlf = true;
            }
            first = false;
            std::string_view t = Trim(raw);
            if (t.size() >= 2 && t.front() == '[') {
                // The name ends at the first closing bracket: in "[ Main ] x" it is at position 7,
                // and the six characters between trim to "Main". Without a closing bracket the
                // line falls through and is parsed like any other, so "[a=b" yields the key "[a".
                size_t close = t.find(']');
                if (close != std::string_view::npos) {
                    Section sec;
                    sec.Name = std::string(Trim(t.substr(1, close - 1)));
                    sec.HasHeader = true;
                    sec.HeaderRaw = std::string(raw);
                    Sections.push_back(std::move(sec));
                    continue;
                }
            }
            Sections.back().Lines.push_back(ParseLine(std::string(raw)));
        }
        Index();
    }

    // The reverse of Parse: the byte order mark returns if there was one, and each line gets the
    // ending chosen by Crlf, the last line included even if the file had none there.
    std::string Serialize() const
    {
        const char* eol = Crlf ? "\r\n" : "\n";
        std::string out;
        if (Bom)
            out += "\xEF\xBB\xBF";
        for (const auto& sec : Sections) {
            if (sec.HasHeader)
                (out += sec.HeaderRaw) += eol;
            for (const auto& l : sec.Lines)
                (out += l.Raw) += eol;
        }
        return out;
    }

    // Parses the file again when it changed on disk since it was last read. A file
    // that exists but cannot be read is not empty: it reads as having no keys, and
    // every write raises until it can be read again, so the file is never replaced by
    // a copy that lost its keys.
    void Refresh(bool force = false)
    {
        if (force)
            Loaded = false;
        struct stat st {};
        if (::stat(FileName.c_str(), &st) != 0) {
            // These two errors mean that there is no file, which is a normal empty start. Any
            // other error says nothing about the content, so it counts as unreadable.
            if (errno != ENOENT && errno != ENOTDIR) {
                MarkUnreadable();
                return;
            }
            // Skipped when the file was already known to be absent, so repeated reads without a
            // file do not rebuild the empty document.
            if (!Loaded || Exists || Unreadable) {
                Sections.clear();
                Sections.emplace_back();
                Index();
                Bom = Crlf = false;
            }
            Loaded = true;
            Exists = false;
            Unreadable = false;
            return;
        }
        // The inode catches a file replaced by renaming another over it, even when time and size
        // happen to agree.
        if (Loaded && Exists && st.st_mtim.tv_sec == MTime.tv_sec && st.st_mtim.tv_nsec == MTime.tv_nsec &&
            st.st_size == Size && st.st_ino == Inode)
            return;
        std::string text;
        if (!ReadWhole(text)) {
            MarkUnreadable();
            return;
        }
        Parse(text);
        Loaded = true;
        Exists = true;
        Unreadable = false;
        // The stamp comes from the stat made before reading. If the file changes in between, the
        // stored stamp is the older one, and the next Refresh can see the difference and parse
        // again.
        MTime = st.st_mtim;
        Size = st.st_size;
        Inode = st.st_ino;
    }

    void MarkUnreadable()
    {
        Sections.clear();
        Sections.emplace_back();
        Index();
        // Keeps the next Refresh from trusting an old stamp, so reading is tried again on each
        // access until it works.
        Loaded = false;
        Unreadable = true;
    }

    bool ReadWhole(std::string& text) const
    {
        int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            // A signal interrupted the read before any data came; this is not a failure, so it is
            // repeated.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                ::close(fd);
                // The text may hold a part of the file by now; Refresh drops it without parsing.
                return false;
            }
            if (n == 0)
                break;
            text.append(buf, size_t(n));
        }
        ::close(fd);
        return true;
    }

    // Writes the lines to a temporary file beside the old one and renames it over it.
    void Save()
    {
        if (Unreadable)
            throw EIniFileException(Format("In %s kann nicht geschrieben werden", FileName));
        if (!ReplaceFileContents(FileName, Serialize()))
            throw EIniFileException(Format("In %s kann nicht geschrieben werden", FileName));
        // Takes over the stamp of the file just written, so the next read does not parse our own
        // change again.
        struct stat st {};
        if (::stat(FileName.c_str(), &st) == 0) {
            Exists = true;
            MTime = st.st_mtim;
            Size = st.st_size;
            Inode = st.st_ino;
        }
    }

    // Writes the changed lines; when that fails, what is on disk stays the truth and
    // is read again next time.
    void Commit(bool raise)
    {
        // The edits may have shifted lines or sections, so positions are renewed before anything
        // looks a name up again.
        Index();
        try {
            Save();
        } catch (...) {
            Loaded = false;
            if (raise)
                throw;
        }
    }

    // The pointer refers into Sections and is valid until sections are added, removed or parsed
    // again. nullptr means no header has that name, compared trimmed and without regard to case.
    const Section* FindSection(const std::string& name) const
    {
        auto it = SectionIndex.find(UpperAscii(Trim(name)));
        return it == SectionIndex.end() ? nullptr : &Sections[it->second];
    }
    Section* FindSection(const std::string& name)
    {
        auto it = SectionIndex.find(UpperAscii(Trim(name)));
        return it == SectionIndex.end() ? nullptr : &Sections[it->second];
    }
};

namespace {

// Expects a key line, as it relies on an equals sign being there. Only the first one splits, so
// "k=a=b" gives "a=b", and a semicolon later in the line belongs to the value. One pair of equal
// quotes is removed; the length check leaves a value that is a single quote character alone.
std::string ValueOf(const std::string& raw)
{
    std::string_view t = Trim(raw);
    size_t eq = t.find('=');
    std::string_view v = Trim(t.substr(eq + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// A value that reading would change (blanks at its ends, or enclosing quotes) is
// written inside double quotes; reading takes exactly that pair off again.
std::string StoredValue(const std::string& v)
{
    // front() and back() below need at least one character.
    if (v.empty())
        return v;
    bool blankEnds = v.front() == ' ' || v.front() == '\t' || v.back() == ' ' || v.back() == '\t';
    bool enclosed = v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
    // The value "x" with its quotes is stored as ""x""; ValueOf removes the outer pair and the
    // inner one survives. A value with a quote at one end only needs no wrapping, since reading
    // leaves it alone.
    return blankEnds || enclosed ? "\"" + v + "\"" : v;
}

} // namespace

TUTF8IniFile::TUTF8IniFile(const std::string& fileName) : TCustomIniFile(fileName), FDoc(std::make_unique<TDocument>())
{
    FDoc->FileName = fileName;
}

// Defined here, where TDocument is complete, because the unique_ptr must be able to delete it.
TUTF8IniFile::~TUTF8IniFile() = default;

std::string TUTF8IniFile::ReadString(const std::string& Section, const std::string& Ident,
                                     const std::string& Default) const
{
    std::lock_guard lock(FLock);
    FDoc->Refresh();
    const auto* sec = FDoc->FindSection(Section);
    if (!sec)
        return Default;
    auto it = sec->KeyIndex.find(UpperAscii(Trim(Ident)));
    if (it == sec->KeyIndex.end())
        return Default;
    // A key stored with nothing after the equals sign returns empty text, not Default.
    return ValueOf(sec->Lines[it->second].Raw);
}

void TUTF8IniFile::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value)
{
    std::string sectionName(Trim(Section)), key(Trim(Ident));
    // Refuses names and values that would not parse back as written: a line break would start
    // another line, an equals sign would cut the key short, a leading bracket or semicolon could
    // turn the line into a header or comment, and a closing bracket would end the section name
    // early. Checking before the locks leaves the file untouched.
    if (HasLineBreak(Section) || HasLineBreak(Ident) || HasLineBreak(Value) || key.empty() ||
        key.find('=') != std::string::npos || key[0] == '[' || key[0] == ';' ||
        sectionName.find(']') != std::string::npos)
        throw EIniFileException(Format("In %s kann nicht geschrieben werden: [%s] %s", FileName(), Section, Ident));

    std::lock_guard lock(FLock);
    TFileWriteLock fileLock(FileName());
    // Read again under the file lock even if the stamp matches, so the edit starts from what is on
    // disk now and keeps changes others have saved.
    FDoc->Refresh(true);
    std::string line = key + "=" + StoredValue(Value);
    auto* sec = FDoc->FindSection(sectionName);
    if (sec) {
        auto it = sec->KeyIndex.find(UpperAscii(key));
        if (it != sec->KeyIndex.end()) {
            // The whole line is replaced, so spacing around the equals sign goes. The key differs
            // at most in case, so its index entry still fits.
            sec->Lines[it->second].Raw = line;
        } else {
            // After the section's last non-blank line.
            size_t pos = sec->Lines.size();
            // With the lines "a=1", "", "" the position falls from 3 to 1, so the new key follows
            // a=1 and the blank lines still separate it from the next header.
            while (pos > 0 && Trim(sec->Lines[pos - 1].Raw).empty())
                --pos;
            sec->Lines.insert(sec->Lines.begin() + long(pos), TDocument::ParseLine(line));
        }
    } else {
        auto& last = FDoc->Sections.back();
        // One blank line sets the new section off from a non-blank last line or a bare header. In
        // a new file neither is there, so the text starts directly with the new header.
        bool needBlank = !last.Lines.empty() ? !Trim(last.Lines.back().Raw).empty() : last.HasHeader;
        if (needBlank)
            last.Lines.push_back(TDocument::ParseLine(""));
        TDocument::Section s;
        s.Name = sectionName;
        s.HasHeader = true;
        s.HeaderRaw = "[" + sectionName + "]";
        s.Lines.push_back(TDocument::ParseLine(line));
        FDoc->Sections.push_back(std::move(s));
    }
    FDoc->Commit(true);
}

void TUTF8IniFile::ReadSection(const std::string& Section, std::vector<std::string>& Strings) const
{
    Strings.clear();
    std::lock_guard lock(FLock);
    FDoc->Refresh();
    const auto* sec = FDoc->FindSection(Section);
    if (!sec)
        return;
    for (size_t l = 0; l < sec->Lines.size(); ++l) {
        const auto& line = sec->Lines[l];
        // Lists a repeated key once, at its first line, the one ReadString takes the value from.
        // at() finds each key because Index enters all key lines.
        if (line.IsKey && sec->KeyIndex.at(UpperAscii(line.Key)) == l)
            Strings.push_back(line.Key);
    }
}

void TUTF8IniFile::ReadSections(std::vector<std::string>& Strings) const
{
    Strings.clear();
    std::lock_guard lock(FLock);
    FDoc->Refresh();
    for (const auto& sec : FDoc->Sections)
        if (sec.HasHeader)
            AddUnique(Strings, sec.Name);
}

void TUTF8IniFile::ReadSectionValues(const std::string& Section, std::vector<std::string>& Strings) const
{
    std::vector<std::string> keys;
    // The qualified calls stay with this file even when the object is a TUTF8ConfigFile. FLock is
    // taken anew for each call, so a key removed in between is listed with an empty value.
    TUTF8IniFile::ReadSection(Section, keys);
    Strings.clear();
    for (const auto& k : keys)
        Strings.push_back(k + "=" + TUTF8IniFile::ReadString(Section, k, ""));
}

void TUTF8IniFile::EraseSection(const std::string& Section)
{
    std::lock_guard lock(FLock);
    TFileWriteLock fileLock(FileName());
    FDoc->Refresh(true);
    bool changed = false;
    std::string upper = UpperAscii(Trim(Section));
    // Runs from the end, so erasing does not shift the sections still to be checked: with three,
    // it visits 2, 1, 0. All sections of that name go, with their comments; the entry without a
    // header is never erased.
    for (size_t s = FDoc->Sections.size(); s-- > 0;) {
        const auto& sec = FDoc->Sections[s];
        if (sec.HasHeader && UpperAscii(sec.Name) == upper) {
            FDoc->Sections.erase(FDoc->Sections.begin() + long(s));
            changed = true;
        }
    }
    if (!changed)
        return;
    FDoc->Commit(true);
}

void TUTF8IniFile::DeleteKey(const std::string& Section, const std::string& Ident)
{
    std::lock_guard lock(FLock);
    TFileWriteLock fileLock(FileName());
    FDoc->Refresh(true);
    auto* sec = FDoc->FindSection(Section);
    if (!sec)
        return;
    std::string upper = UpperAscii(Trim(Ident));
    auto& lines = sec->Lines;
    size_t before = lines.size();
    // Removes repeated lines of the key as well; otherwise the next one would become the value.
    // Comments stay, and only the first section of that name is searched.
    std::erase_if(lines, [&](const TDocument::Line& l) { return l.IsKey && UpperAscii(l.Key) == upper; });
    if (lines.size() == before)
        return;
    FDoc->Commit(false); // failure is ignored; the file stays as it was
}

void TUTF8IniFile::UpdateFile()
{
    // Writes are on disk when WriteString returns; nothing is pending.
}

// ---------------------------------------------------------------------------
// TUTF8ConfigFile

TUTF8ConfigFile::TUTF8ConfigFile(const std::string& fileName, std::unique_ptr<TCustomIniFile> fallback)
    : TUTF8IniFile(fileName), FFallbackIni(std::move(fallback))
{
}

TUTF8ConfigFile::~TUTF8ConfigFile() = default;

std::string TUTF8ConfigFile::ReadString(const std::string& Section, const std::string& Ident,
                                        const std::string& Default) const
{
    std::string v = TUTF8IniFile::ReadString(Section, Ident, kNoValue);
    // An empty value in the own file is a real value and hides the fallback. The marker text, in
    // any case, counts as absent.
    if (!SameText(v, kNoValue))
        return v;
    return FFallbackIni ? FFallbackIni->ReadString(Section, Ident, Default) : Default;
}

namespace {

// Fallback names come first, in their order and spelling, then own names not among them: {A, B}
// and own {b, C} give A, B, C.
void Merge(std::vector<std::string>& into, const std::vector<std::string>& fallback, const std::vector<std::string>& own)
{
    into = fallback;
    for (const auto& n : own)
        AddUnique(into, n);
}

} // namespace

void TUTF8ConfigFile::ReadSection(const std::string& Section, std::vector<std::string>& Strings) const
{
    std::vector<std::string> own, fallback;
    TUTF8IniFile::ReadSection(Section, own);
    if (FFallbackIni)
        FFallbackIni->ReadSection(Section, fallback);
    Merge(Strings, fallback, own);
}

void TUTF8ConfigFile::ReadSections(std::vector<std::string>& Strings) const
{
    std::vector<std::string> own, fallback;
    TUTF8IniFile::ReadSections(own);
    if (FFallbackIni)
        FFallbackIni->ReadSections(fallback);
    Merge(Strings, fallback, own);
}

void TUTF8ConfigFile::ReadSectionValues(const std::string& Section, std::vector<std::string>& Strings) const
{
    std::vector<std::string> keys;
    ReadSection(Section, keys);
    Strings.clear();
    // Both calls are this class's own versions, so the list covers the merged keys, each with the
    // own value if there is one and the fallback's otherwise.
    for (const auto& k : keys)
        Strings.push_back(k + "=" + ReadString(Section, k, ""));
}

} // namespace qv
