/*
 * Answers version queries for the running program from constants compiled into the binary; nothing
 * is parsed out of a file. ReadInfo compares the chosen file with the running executable and sets
 * fHaveInfo, the translation count and the current translation. The getters that depend on this
 * state return 0, an empty string or a zero version when it holds nothing. Choosing another file
 * name re-reads the state, so a translation selected earlier is lost.
 */
#include "core/version.h"

#include "qv_version.h"

#include <unicode/locid.h>
#include <unicode/uloc.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <utility>

namespace qv {

const char* QVBuildVersion() { return QV_VERSION_TEXT; }

namespace {

struct Translation {
    uint16_t language;
    uint16_t codePage;
};

// The running program's version resource, compiled in.
constexpr Translation kTranslations[] = {{0x0409, 1200}};

#ifdef NDEBUG
constexpr uint32_t kFileFlags = 0;
#else
constexpr uint32_t kFileFlags = 0x1;  // a debug build
#endif
constexpr uint32_t kFileFlagsMask = 0x3F;
constexpr uint32_t kFileTypeApplication = 1;

// Brace initialisation rejects narrowing, so a version part above 65535 stops the build instead of
// wrapping.
constexpr TVerNumber kVersion{QV_VERSION_MAJOR, QV_VERSION_MINOR, QV_VERSION_RELEASE, QV_VERSION_BUILD};

// Built on the first call, so lookups do not depend on the initialisation order of other static
// objects.
const std::map<std::string, std::string>& stringValues()
{
    static const std::map<std::string, std::string> values = {
        {"CompanyName", "Quorvel"},
        {"FileDescription", "Quorvel event planner"},
        {"FileVersion", QV_VERSION_TEXT},
        {"InternalName", "qvdesk"},
        {"OriginalFileName", "qvdesk"},
        {"ProductName", "Quorvel"},
        {"ProductVersion", QV_VERSION_TEXT},
    };
    return values;
}

}  // namespace

const char* const TVerInfo::StringNames[12] = {
    "Comments",         "CompanyName",     "FileDescription", "FileVersion",  "InternalName",   "LegalCopyright",
    "LegalTrademarks",  "OriginalFileName", "PrivateBuild",   "ProductName",  "ProductVersion", "SpecialBuild",
};

TVerInfo::TVerInfo()
{
    // During construction the virtual call reaches this class's own ReadInfo, not an override in a
    // derived class. fFileName is still empty here, which selects the running program.
    ReadInfo();
}

void TVerInfo::SetFileName(const std::string& name)
{
    // The name must be stored before ReadInfo, which decides by it.
    fFileName = name;
    ClearInfo();
    ReadInfo();
}

bool TVerInfo::isRunningProgram() const
{
    if (fFileName.empty())
        return true;
    std::error_code ec;
    // Compares file identity, not spelling, so a relative path or a symbolic link to the
    // executable matches too. With the error code a missing file gives false instead of an
    // exception.
    return std::filesystem::equivalent(fFileName, "/proc/self/exe", ec) && !ec;
}

void TVerInfo::ClearInfo()
{
    fHaveInfo = false;
}

void TVerInfo::ReadInfo()
{
    fHaveInfo = false;
    fNumTranslations = 0;
    fCurrentTranslation = -1;
    if (!isRunningProgram())
        return;
    fHaveInfo = true;
    fNumTranslations = static_cast<int>(std::size(kTranslations));
    // With the single table entry the count is 1 and the current index 0.
    fCurrentTranslation = fNumTranslations > 0 ? 0 : -1;
}

uint32_t TVerInfo::FileOS() const { return 0; }  // no Windows file-OS code applies
uint32_t TVerInfo::FileType() const { return fHaveInfo ? kFileTypeApplication : 0; }
uint32_t TVerInfo::FileSubtype() const { return 0; }
uint32_t TVerInfo::FileFlagsMask() const { return fHaveInfo ? kFileFlagsMask : 0; }
uint32_t TVerInfo::FileFlags() const { return fHaveInfo ? kFileFlags : 0; }
TVerNumber TVerInfo::FileVersionNumber() const { return fHaveInfo ? kVersion : TVerNumber{}; }
TVerNumber TVerInfo::ProductVersionNumber() const { return fHaveInfo ? kVersion : TVerNumber{}; }

void TVerInfo::SetCurrentTranslation(int index)
{
    // A rejected index is stored as -1, after which the language, character set and string getters
    // give 0 or empty until a valid index is set.
    fCurrentTranslation = (index >= 0 && index < fNumTranslations) ? index : -1;
}

uint16_t TVerInfo::LanguageCode() const
{
    return (fHaveInfo && fCurrentTranslation >= 0) ? kTranslations[fCurrentTranslation].language : 0;
}

uint16_t TVerInfo::CharSetCode() const
{
    return (fHaveInfo && fCurrentTranslation >= 0) ? kTranslations[fCurrentTranslation].codePage : 0;
}

std::string TVerInfo::Language() const
{
    if (!fHaveInfo || fCurrentTranslation < 0)
        return {};
    char locale[64] = {};
    UErrorCode err = U_ZERO_ERROR;
    // Language code 0x0409 becomes the locale en_US, whose English display name is "English
    // (United States)".
    uloc_getLocaleForLCID(LanguageCode(), locale, sizeof locale, &err);
    if (U_FAILURE(err))
        return {};
    icu::UnicodeString name;
    icu::Locale(locale).getDisplayName(icu::Locale::getEnglish(), name);
    std::string out;
    name.toUTF8String(out);
    // The limit of 255 counts UTF-8 bytes, not characters.
    return out.substr(0, 255);
}

std::string TVerInfo::CharSet() const
{
    static const std::map<uint16_t, const char*> names = {
        {0, "7-bit ASCII"},
        {932, "Windows, Japan (Shift - JIS X-0208)"},
        {949, "Windows, Korea (Shift - KSC 5601)"},
        {950, "Windows, Taiwan (GB5)"},
        {1200, "Unicode"},
        {1250, "Windows, Latin-2 (Eastern European)"},
        {1251, "Windows, Cyrillic"},
        {1252, "Windows, Multilingual"},
        {1253, "Windows, Greek"},
        {1254, "Windows, Turkish"},
        {1255, "Windows, Hebrew"},
        {1256, "Windows, Arabic"},
    };
    if (!fHaveInfo || fCurrentTranslation < 0)
        return {};
    auto it = names.find(CharSetCode());
    // Code page 1200 gives "Unicode"; a page not in the table gives an empty string.
    return it == names.end() ? std::string() : it->second;
}

std::string TVerInfo::GetStringFileInfo(const std::string& name) const
{
    if (!fHaveInfo || fCurrentTranslation < 0)
        return {};
    // One translation holds the strings; its key would be "%4.4x%4.4x" of language and code page.
    auto it = stringValues().find(name);
    // The lookup is case-sensitive. Names without a stored value, such as "Comments", give an
    // empty string just as unknown names do.
    return it == stringValues().end() ? std::string() : it->second;
}

std::string TVerInfo::StringValue(int index) const
{
    // Index 3 reads "FileVersion"; -1 or 12 gives an empty string.
    if (index < 0 || index >= static_cast<int>(std::size(StringNames)))
        return {};
    return GetStringFileInfo(StringNames[index]);
}

}  // namespace qv
