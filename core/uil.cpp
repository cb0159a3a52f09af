/*
 * Answers requests for interface texts by section and key: first from the current language's
 * files, then from the English ones, and last with the caller's default. Such a default is also
 * noted as missed, and FlushMissingTexts later merges the noted texts into a per-user ini file for
 * the language. SetUILanguage flushes first, then swaps the loaded files under a lock that lookups
 * share. Paths of language files and input forms follow the same fallback to English. All state
 * sits in one object, with separate locks for the files, the missed texts and the writing.
 */
#include "core/uil.h"

#include "core/paths.h"
#include "core/qvlangini.h"
#include "core/texts.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/ucnv.h>
#include <unicode/ucurr.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unistd.h>
#include <vector>

namespace qv {

namespace {

struct MissKey {
    std::string section, key;
    bool operator<(const MissKey& o) const { return section != o.section ? section < o.section : key < o.key; }
};

// Never destroyed: lookups may still come while static objects are being torn down.
struct UILState {
    // Guards lang, english and code: shared for lookups, exclusive while SetUILanguage or
    // FreeLanguageFiles replaces them.
    std::shared_mutex langLock;
    std::unique_ptr<TQVLangInifile> lang;
    // The English files, under every other language: a text its files lack shows in English.
    std::unique_ptr<TQVLangInifile> english;
    std::string code = "DE";

    // Guards the missed texts and both flags below. FlushMissingTexts takes it while holding
    // flushLock, so flushLock must never be requested with this one held.
    std::mutex missLock;
    std::map<MissKey, std::string> pending;  // the latest default of each missed text
    // What the current language's file already holds: a text missed on every repaint
    // must not rewrite the file each time.
    std::map<MissKey, std::string> written;
    bool flushQueued = false;
    bool exitHookSet = false;

    std::mutex flushLock;  // one writer of the per-user file at a time
    IQVLanguageField* host = nullptr;
};

UILState& state()
{
    static UILState* s = new UILState;
    return *s;
}

// Folds only A to Z. The bytes of multi-byte UTF-8 characters lie outside that range and stay as
// they are.
std::string lower(std::string s)
{
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to)
{
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty, or the loop would not end.
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
    return s;
}

std::string missingTextsPath(const std::string& code)
{
    return GetUserConfigPath("qvlang_" + code + ".ini");
}

// The shipped files may carry the code in either case.
std::string installLangFile(const std::string& middle, const std::string& code)
{
    // For the code "EN" and no middle part this tries "qvlang_EN.ini", then gives "qvlang_en.ini"
    // without checking that it exists; the caller has to.
    const std::string exact = GetInstallConfigPath("qvlang_" + middle + code + ".ini");
    if (std::filesystem::exists(exact))
        return exact;
    return GetInstallConfigPath("qvlang_" + middle + lower(code) + ".ini");
}

// --- writing the per-user file in one go --------------------------------------------

struct IniSection {
    std::string header;  // empty for the lines before the first section
    std::vector<std::string> lines;
    std::map<std::string, size_t> keys;  // lower-case key -> line
};

// Gives the section name in lower case for comparing, so "[ Main ]" yields "main". An empty result
// means the line is no header, which also covers "[]" and a missing bracket.
std::string headerName(std::string_view line)
{
    line = TrimView(line);
    if (line.size() < 2 || line.front() != '[')
        return {};
    const size_t close = line.find(']');
    if (close == std::string_view::npos)
        return {};
    return lower(std::string(TrimView(line.substr(1, close - 1))));
}

void indexLine(IniSection& s, size_t index)
{
    std::string_view line = TrimView(s.lines[index]);
    const size_t eq = line.find('=');
    if (line.empty() || line.front() == ';' || eq == std::string_view::npos)
        return;
    // emplace keeps an entry that is already there: of two lines with the same key, the first is
    // the one mergeIniFile replaces.
    s.keys.emplace(lower(std::string(TrimView(line.substr(0, eq)))), index);
}

// Merges the entries into the ini file (a key replaced in place, a new key appended
// to its section, a new section appended) and writes it once, through a temporary
// file renamed over the old one. Recording thousands of texts stays one write.
bool mergeIniFile(const std::string& path, const std::map<MissKey, std::string>& entries)
{
    // Section 0 has no header and takes the lines before the first one, so named sections start at
    // index 1. A file that does not exist yet leaves just this empty section.
    std::vector<IniSection> sections(1);
    std::map<std::string, size_t> byName;
    {
        std::ifstream in(path, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            // Lines are held without CR, and the file is written back with LF alone.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::string name = headerName(line);
            if (!name.empty() && !byName.count(name)) {
                byName[name] = sections.size();
                sections.push_back({line, {}, {}});
                continue;
            }
            sections.back().lines.push_back(line);
            indexLine(sections.back(), sections.back().lines.size() - 1);
        }
    }
    for (const auto& [k, rawValue] : entries) {
        // A line break would split the text into other keys: the files' own escape.
        const std::string value = replaceAll(replaceAll(rawValue, "\r\n", "\\n"), "\n", "\\n");
        // Characters that would end a header or key too early are removed: the key "a=b" is
        // written as "ab".
        const std::string section = replaceAll(replaceAll(k.section, "]", ""), "\n", "");
        const std::string key = replaceAll(replaceAll(k.key, "=", ""), "\n", "");
        auto it = byName.find(lower(section));
        if (it == byName.end()) {
            it = byName.emplace(lower(section), sections.size()).first;
            sections.push_back({"[" + section + "]", {}, {}});
        }
        // The reference is taken only after a new section may have been added, because push_back
        // can move the whole vector.
        IniSection& s = sections[it->second];
        const std::string line = key + "=" + value;
        if (auto found = s.keys.find(lower(key)); found != s.keys.end()) {
            s.lines[found->second] = line;
            continue;
        }
        // After the section's last text, before its trailing blank lines: only blank
        // lines move, so the index of every key stays right.
        size_t at = s.lines.size();
        while (at > 0 && TrimView(s.lines[at - 1]).empty())
            --at;
        s.lines.insert(s.lines.begin() + static_cast<std::ptrdiff_t>(at), line);
        s.keys.emplace(lower(key), at);
    }
    std::string text;
    for (const auto& s : sections) {
        if (!s.header.empty())
            text += s.header + "\n";
        for (const auto& l : s.lines)
            text += l + "\n";
    }
    // The temporary file lies beside the target, since rename cannot cross file systems. mkstemp
    // fills in the X characters in this same string, which is why the later calls use it.
    std::string tmpl = path + ".XXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return false;
    // A short write counts as failure, so a cut-off file never replaces the old one.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // Data goes to disk before the rename gives it the final name. Here and at close the call
    // stands in front of "&& ok", so that it runs even after an earlier failure and the descriptor
    // is not leaked.
    ok = (::fsync(fd) == 0) && ok;
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = std::rename(tmpl.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(tmpl.c_str());
    return ok;
}

void queueFlush(UILState& s)
{
    // Called with missLock held.
    if (!s.exitHookSet) {
        s.exitHookSet = true;
        std::atexit([] { FlushMissingTexts(); });
    }
    if (s.flushQueued)
        return;
    // Run from the event loop, so the misses of one burst share a single write. Without an
    // application object the texts stay pending until the exit hook or another FlushMissingTexts
    // call.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        s.flushQueued = true;
        QMetaObject::invokeMethod(app, [] { FlushMissingTexts(); }, Qt::QueuedConnection);
    }
}

void recordMiss(const std::string& section, const std::string& key, const std::string& defaultText)
{
    UILState& s = state();
    std::lock_guard lock(s.missLock);
    MissKey k{section, key};
    // Skipped only if the file already has this very default and nothing newer is waiting. With
    // "A" written and "B" pending, another miss with "A" must still replace "B".
    if (const auto w = s.written.find(k); w != s.written.end() && w->second == defaultText &&
                                          !s.pending.count(k))
        return;
    s.pending[std::move(k)] = defaultText;
    queueFlush(s);
}

std::string lookup(const std::string& section, const std::string& key, const std::string& defaultText)
{
    // An empty key yields an empty text, not the default, and is not recorded.
    if (key.empty())
        return {};
    UILState& s = state();
    {
        // The found text is copied into the result while the lock is held, because SetUILanguage
        // may free the files as soon as it is released. The lock ends before recordMiss, so this
        // thread never holds langLock and missLock together.
        std::shared_lock lock(s.langLock);
        if (s.lang)
            if (const std::string* found = s.lang->FindString(section, key))
                return *found;
        if (s.english)
            if (const std::string* found = s.english->FindString(section, key))
                return *found;
    }
    recordMiss(section, key, defaultText);
    return defaultText;
}

std::string fromWindows1252(const std::string& bytes)
{
    if (bytes.empty())
        return {};
    UErrorCode err = U_ZERO_ERROR;
    // A windows-1252 character takes at most three bytes in UTF-8, as the euro sign does (0x80
    // becomes E2 82 AC); the extra byte leaves room for the terminator.
    std::string out(bytes.size() * 3 + 1, '\0');
    const int32_t len = ucnv_convert("UTF-8", "windows-1252", out.data(), static_cast<int32_t>(out.size()),
                                     bytes.data(), static_cast<int32_t>(bytes.size()), &err);
    // Bytes that cannot be converted are returned unchanged.
    if (U_FAILURE(err))
        return bytes;
    out.resize(static_cast<size_t>(len));
    return out;
}

std::string utf8Of(const icu::UnicodeString& u)
{
    std::string out;
    u.toUTF8String(out);
    return out;
}

TQVFormatSettings readFormatSettings()
{
    TQVFormatSettings f;
    const icu::Locale& loc = icu::Locale::getDefault();
    UErrorCode err = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(loc, err);
    if (U_SUCCESS(err)) {
        f.DecimalSeparator = utf8Of(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
        f.ThousandSeparator = utf8Of(symbols.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
        f.CurrencyString = utf8Of(symbols.getSymbol(icu::DecimalFormatSymbols::kCurrencySymbol));
        icu::UnicodeString iso = symbols.getSymbol(icu::DecimalFormatSymbols::kIntlCurrencySymbol);
        // Cleared again, because ICU calls return at once when handed a status that already holds
        // a failure.
        err = U_ZERO_ERROR;
        const int32_t digits = ucurr_getDefaultFractionDigits(iso.getTerminatedBuffer(), &err);
        if (U_SUCCESS(err))
            f.CurrencyDecimals = digits;
    }
    std::unique_ptr<icu::DateFormat> date(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, loc));
    // The cast gives null both for a failed creation and for another kind of format; the field
    // then keeps its initial value.
    if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(date.get())) {
        icu::UnicodeString pattern;
        f.ShortDateFormat = utf8Of(simple->toPattern(pattern));
    }
    std::unique_ptr<icu::DateFormat> time(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, loc));
    if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(time.get())) {
        icu::UnicodeString pattern;
        f.LongTimeFormat = utf8Of(simple->toPattern(pattern));
    }
    return f;
}

}  // namespace

void SetLanguageFieldHost(IQVLanguageField* host)
{
    state().host = host;
}

const TQVFormatSettings& UserFormatSettings()
{
    // Read once, on the first call; a later change of the default locale does not show.
    static const TQVFormatSettings settings = readFormatSettings();
    return settings;
}

std::string GetUILText(const std::string& section, const std::string& key, const std::string& defaultText)
{
    return lookup(section, key, defaultText);
}

std::string GetUILTextMultiline(const std::string& section, const std::string& key, const std::string& defaultText)
{
    // The two characters "\n" in a text become a real line break here. The default goes through
    // the same step, but is recorded as it was passed in.
    return replaceAll(lookup(section, key, defaultText), "\\n", "\r\n");
}

std::string GetUILTextLF(const std::string& section, const std::string& key, const std::string& defaultText)
{
    return replaceAll(lookup(section, key, defaultText), "\\n", "\n");
}

std::string GetCurrentUILanguageCode()
{
    UILState& s = state();
    std::shared_lock lock(s.langLock);
    return s.code;
}

std::string GetUILanguage()
{
    UILState& s = state();
    // The host's stored setting answers here, while GetCurrentUILanguageCode names the language
    // whose files are loaded. An empty setting counts as "DE".
    if (!s.host)
        return GetCurrentUILanguageCode();
    const std::string field = s.host->ReadLanguageField();
    return UpperAscii(field.empty() ? "DE" : field);
}

namespace {

std::unique_ptr<TQVLangInifile> languageFiles(const std::string& lang)
{
    auto files = std::make_unique<TQVLangInifile>();
    files->AddInifile(installLangFile("", lang), TQVLangType::qvlMain);
    // The name goes between prefix and code: with the folder name "X" and the code "EN" the file
    // is "qvlang_X_EN.ini". An empty name adds no file.
    if (!ProFolderName().empty())
        files->AddInifile(installLangFile(ProFolderName() + "_", lang), TQVLangType::qvlPro);
    if (!PartnerFolderName().empty())
        files->AddInifile(installLangFile(PartnerFolderName() + "_", lang), TQVLangType::qvlCustom);
    return files;
}

}  // namespace

bool IsUILanguageShipped(const std::string& code)
{
    // The code becomes part of a file name, so one with a path separator or a dot is refused
    // before any path is built.
    if (code.empty() || code.find_first_of("/\\.") != std::string::npos)
        return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(installLangFile("", UpperAscii(code)), ec);
}

std::string ShippedUILanguage(const std::string& code)
{
    return IsUILanguageShipped(code) ? UpperAscii(code) : kFallbackUILanguage;
}

void SetUILanguage(const std::string& code)
{
    UILState& s = state();
    // A language without its main file would show keys: English stands in, also in
    // the stored setting, so the next start does not ask for it again.
    const std::string lang = ShippedUILanguage(code);
    FlushMissingTexts();  // the texts missed so far belong to the old language's file
    {
        // These entries describe the old language's file. Kept, they would stop the same texts
        // from being recorded for the new language.
        std::lock_guard lock(s.missLock);
        s.written.clear();
    }
    // The host is called with no lock held, so it may ask for texts or the language code itself.
    if (s.host)
        s.host->WriteLanguageField(lang);

    // Files are read before the lock is taken, so that lookups wait only for the pointer swap.
    std::unique_ptr<TQVLangInifile> files = languageFiles(lang);
    std::unique_ptr<TQVLangInifile> english;
    if (lang != kFallbackUILanguage)
        english = languageFiles(kFallbackUILanguage);

    // Declared outside the locked block so that the old files are destroyed after the lock is
    // released.
    std::unique_ptr<TQVLangInifile> old, oldEnglish;
    {
        std::unique_lock lock(s.langLock);
        old = std::move(s.lang);
        oldEnglish = std::move(s.english);
        s.lang = std::move(files);
        s.english = std::move(english);
        s.code = lang;
    }
}

std::string LanguageFilePath(const std::function<std::string(const std::string& code)>& pathOf)
{
    const std::string code = GetCurrentUILanguageCode();
    std::string path = pathOf(code);
    std::error_code ec;
    // The fallback path is returned unchecked, so the caller must still expect the file to be
    // absent.
    if (code != kFallbackUILanguage && !std::filesystem::exists(path, ec))
        path = pathOf(kFallbackUILanguage);
    return path;
}

std::string GetDefaultUILanguage()
{
    const std::string name = icu::Locale::getDefault().getLanguage();
    if (name.empty())
        return {};
    const std::string l = lower(name);
    // Only German and French are taken from the locale, and only when their main file is shipped;
    // "it", for example, gives "en".
    return (l == "de" || l == "fr") && IsUILanguageShipped(l) ? name : "en";
}

std::string GetInputFormPath(const std::string& formName)
{
    const std::string mapped = [&] {
        std::filesystem::path file(formName + "_" + GetCurrentUILanguageCode());
        file.replace_extension(".xml");
        // The INPUT_FORMS section can name another file for a form. Without an entry, the form
        // "Order" under the code "FR" uses "Order_FR.xml".
        return GetFormTemplatePath(GetUILText("INPUT_FORMS", formName, file.string()));
    }();
    std::error_code ec;
    if (std::filesystem::exists(mapped, ec) || GetCurrentUILanguageCode() == kFallbackUILanguage)
        return mapped;
    std::filesystem::path english(formName + "_" + std::string(kFallbackUILanguage));
    english.replace_extension(".xml");
    const std::string fallback = GetFormTemplatePath(english.string());
    // If neither file exists the first path comes back, so opening it can fail; LoadInputFormText
    // then returns an empty text.
    return std::filesystem::exists(fallback, ec) ? fallback : mapped;
}

std::string LoadInputFormText(const std::string& formName)
{
    std::ifstream in(GetInputFormPath(formName), std::ios::binary);
    if (!in)
        return {};
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only this exact spelling, capitals and double quotes included, counts as the declaration.
    if (bytes.find("encoding=\"UTF-8\"") != std::string::npos)
        return bytes;
    return fromWindows1252(bytes);  // forms made without the declaration are in the ANSI code page
}

std::string TranslateDataTextList(const std::string& commaList)
{
    std::vector<std::string> items = CommaTextToList(commaList);
    for (auto& item : items)
        item = GetUILText("DATA_TEXT", item, item);
    // A single text is returned bare, because ListToCommaText would put quotes around one with a
    // blank, such as New York.
    if (items.size() == 1)
        return items.front();
    return ListToCommaText(items);
}

std::string TranslateFormDescription(const std::string& formName, const std::string& text)
{
    if (text.size() <= 1 || text.front() != '$')
        return text;
    const std::string x = text.substr(1);
    // The general translation serves as the default for the form's own one. For "$Name" in form
    // "F", the entry "F_Name" under FORM_DESCRIPTIONS wins, then "Name" under DATA_TEXT, then the
    // word "Name" itself.
    const std::string t = GetUILText("DATA_TEXT", x, x);
    return GetUILText("FORM_DESCRIPTIONS", formName + "_" + x, t);
}

bool StartsWithText(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && lower(text.substr(0, prefix.size())) == lower(prefix);
}

bool EndsWithText(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && lower(text.substr(text.size() - suffix.size())) == lower(suffix);
}

bool FlushMissingTexts()
{
    UILState& s = state();
    // Held through the whole read, merge and rename: two writers starting from the same old file
    // would lose one another's texts.
    std::lock_guard flush(s.flushLock);
    std::map<MissKey, std::string> batch;
    {
        std::lock_guard lock(s.missLock);
        // Takes everything pending in one step and frees missLock, so lookups can record new
        // misses while the file is written.
        batch.swap(s.pending);
        s.flushQueued = false;
    }
    if (batch.empty())
        return true;
    bool ok = false;
    try {
        ok = mergeIniFile(missingTextsPath(GetCurrentUILanguageCode()), batch);
    } catch (const std::exception&) {
        // An exception counts as a failed write and goes no further, as this also runs from the
        // event loop and at exit.
        ok = false;
    }
    std::lock_guard lock(s.missLock);
    for (auto& [k, v] : batch) {
        if (ok)
            s.written[k] = std::move(v);
        else  // kept for the next try; texts missed meanwhile carry the newer default
            s.pending.emplace(k, std::move(v));
    }
    return ok;
}

void FreeLanguageFiles()
{
    // Must come before langLock is taken: flushing reads the language code under that same lock
    // and would block this thread for good.
    FlushMissingTexts();
    UILState& s = state();
    std::unique_ptr<TQVLangInifile> old;
    // Declared after old, so it is released first and the files are destroyed without blocking
    // lookups.
    std::unique_lock lock(s.langLock);
    old = std::move(s.lang);
}

}  // namespace qv
