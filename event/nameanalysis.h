#pragma once
// Splitting a whole name into first and last name at configured last-name particles
// ("van", "de"), and guessing a gender from the first name through "firstnames.map".
// One program-wide instance is registered as the core's name analyser.

#include "core/services.h"

#include <optional>
#include <unordered_map>
#include <string>
#include <vector>

namespace qv {

class TNameAnalysis : public INameAnalysis {
public:
    // mapFile: the first-name map (a missing file gives an empty map); configFile: the
    // program configuration holding [NameAnalysis] LastNameStarts, read on first use.
    // Empty names stand for the shipped files of the configuration folder.
    explicit TNameAnalysis(const std::string& mapFile = "", const std::string& configFile = "");
    ~TNameAnalysis() override;

    void SplitName(const std::string& name, std::string& firstname, std::string& lastname) const override;
    std::string DetermineGender(const std::string& name) const;
    // Byte position (from 1) of the blank in front of the first listed particle that
    // stands in the name as a whole word at position 2 or later; 0 when none does.
    // Case is ignored by Unicode case folding, so a letter whose lower case is longer
    // or shorter (İ, ẞ) does not shift the position.
    int32_t LastNameStartSymbolPos(const std::string& name) const;
    // For tests and callers that bring their own list: replaces the configured one.
    void SetLastNameStarts(std::vector<std::string> particles) { FLastNameStarts = std::move(particles); }

private:
    const std::vector<std::string>& LastNameStarts() const;

    std::string FConfigFile;
    mutable std::optional<std::vector<std::string>> FLastNameStarts;
    // Section "FIRSTNAMES" of the first-name map, keys case-folded.
    std::unordered_map<std::string, std::string> FFirstNameMap;
};

// The program-wide instance, made on first use and registered with CoreServices().
TNameAnalysis& NameAnalysis();
void RegisterNameAnalysis();

} // namespace qv
