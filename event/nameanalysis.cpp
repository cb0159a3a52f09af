/*
 * Splits a whole name into first and last name and looks up a gender by first name. The
 * constructor loads the first-name map at once, while the particle list is read when first needed
 * and then kept. SplitName relies on LastNameStartSymbolPos for the place to cut, and
 * DetermineGender reads only the map.
 */
#include "event/nameanalysis.h"

#include "core/inifiles.h"
#include "core/paths.h"
#include "core/texts.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace qv {

namespace {

icu::UnicodeString U(std::string_view s)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int32_t(s.size())));
}

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    return U(a).caseCompare(U(b), U_FOLD_CASE_DEFAULT) == 0;
}

std::string Folded(std::string_view s)
{
    std::string out;
    U(s).foldCase().toUTF8String(out);
    return out;
}

} // namespace

TNameAnalysis::TNameAnalysis(const std::string& mapFile, const std::string& configFile)
    : FConfigFile(configFile.empty() ? GetInstallConfigPath("qvconfig.ini") : configFile)
{
    TUTF8IniFile map(mapFile.empty() ? GetInstallConfigPath("firstnames.map") : mapFile);
    std::vector<std::string> lines;
    map.ReadSectionValues("FIRSTNAMES", lines);
    for (const std::string& line : lines) {
        // Lines without "=" or with nothing before it are dropped; emplace keeps the first of two
        // equal folded keys.
        size_t eq = line.find('=');
        if (eq != std::string::npos && eq > 0)
            FFirstNameMap.emplace(Folded(line.substr(0, eq)), line.substr(eq + 1));
    }
}

TNameAnalysis::~TNameAnalysis() = default;

const std::vector<std::string>& TNameAnalysis::LastNameStarts() const
{
    // A list set through SetLastNameStarts counts as loaded, so the file is then not read.
    if (!FLastNameStarts) {
        TUTF8IniFile config(FConfigFile);
        FLastNameStarts = CommaTextToList(config.ReadString("NameAnalysis", "LastNameStarts", ""));
    }
    return *FLastNameStarts;
}

int32_t TNameAnalysis::LastNameStartSymbolPos(const std::string& name) const
{
    // The order of the list decides, not the place in the name. With "van" listed, "Jan van Dyk"
    // has its blank at byte 3 and returns 4.
    for (const std::string& particle : LastNameStarts()) {
        if (particle.empty())
            continue;
        // The needle " particle " at position 2 or later: a blank at byte 1 or later
        // followed by a word equal to the particle and another blank.
        for (size_t b = name.find(' ', 1); b != std::string::npos; b = name.find(' ', b + 1)) {
            size_t end = name.find(' ', b + 1);
            if (end == std::string::npos)
                break;
            if (SameIgnoringCase(std::string_view(name).substr(b + 1, end - b - 1), particle))
                return int32_t(b + 1);
        }
    }
    return 0;
}

void TNameAnalysis::SplitName(const std::string& name, std::string& firstname, std::string& lastname) const
{
    firstname.clear();
    lastname = name;
    std::string trimmed(TrimView(name));
    if (size_t bar = trimmed.find('|'); bar != std::string::npos) {
        firstname = std::string(TrimView(std::string_view(trimmed).substr(0, bar)));
        lastname = std::string(TrimView(std::string_view(trimmed).substr(bar + 1)));
        return;
    }
    int32_t pos = LastNameStartSymbolPos(trimmed);
    // Without a particle the last blank divides: "Anna Maria Berg" gives 11, so 10 bytes go to the
    // first name and "Berg" to the last.
    if (pos == 0) {
        size_t last = trimmed.rfind(' ');
        pos = last == std::string::npos ? 0 : int32_t(last + 1);
    }
    // No blank to cut at: the first name stays empty and the last name keeps the untrimmed input.
    if (pos <= 1)
        return;
    firstname = trimmed.substr(0, size_t(pos - 1));
    lastname = trimmed.substr(size_t(pos));
}

std::string TNameAnalysis::DetermineGender(const std::string& name) const
{
    // A hyphen cuts only when there is no blank: "Anna-Lena" looks up "Anna", "Anna-Lena Berg"
    // looks up "Anna-Lena".
    size_t cut = name.find(' ');
    if (cut == std::string::npos)
        cut = name.find('-');
    std::string key = cut == std::string::npos ? name : name.substr(0, cut);
    auto it = FFirstNameMap.find(Folded(key));
    return it == FFirstNameMap.end() ? std::string() : it->second;
}

TNameAnalysis& NameAnalysis()
{
    static TNameAnalysis instance;
    return instance;
}

void RegisterNameAnalysis() { CoreServices().NameAnalysis = &NameAnalysis(); }

} // namespace qv
