// Colour texts of layout XML, report elements and GVX streams: "#rgb"/"#rrggbb", "rgb(...)",
// colour names, and the four-component "%" form. One process-wide name table, built at
// library load and only read afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/uwstring.h"

namespace qvt {

struct TRGB {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};

class TColorManager {
public:
    TColorManager();
    virtual ~TColorManager();
    TColorManager(const TColorManager&) = delete;
    TColorManager& operator=(const TColorManager&) = delete;

    // key: an upper-case name; null when the table has no such colour.
    const TRGB* Find(const std::u16string& key) const;
    int32_t Count() const { return static_cast<int32_t>(FEntries.size()); }
    const std::u16string& NameAt(int32_t i) const { return FEntries[static_cast<size_t>(i)].first; }

private:
    std::vector<std::pair<std::u16string, TRGB>> FEntries;  // sorted by name
};

// Builds the one table (first call) and returns it.
TColorManager& InitColorManager();
void DestroyColorManager();

// Red, green and blue of a "#", "rgb(" or named colour; all 0 and false otherwise.
bool ParseColor(const uwstring& text, uint8_t& red, uint8_t& green, uint8_t& blue);
// The four components of a "%" text in text order; all 255 and false otherwise.
bool ParseColorComponents(const uwstring& text, uint8_t& c1, uint8_t& c2, uint8_t& c3, uint8_t& c4);

// The value of a text that is wholly a decimal number ("." or ","), else 0.
double StrToFloatStrict(const uwstring& text);
// As StrToFloatStrict, a trailing "%" dividing by 100.
double StrToFraction(const uwstring& text);

}  // namespace qvt
