// Standard glyph names: the engine derives PostScript glyph names from Unicode values through
// one global table built from the Adobe Glyph List 1.2.
#pragma once

#include <cstdint>
#include <span>

#include "api/hashtable.h"

namespace qvt {

struct TGlyphNamePair {
  uint16_t unicode;
  const char* name;
};

// The source table: 1051 pairs in glyph-name order. Eleven names appear under two Unicode
// values; U+00AD is "hyphensoft" so that it does not share "hyphen" with U+002D.
std::span<const TGlyphNamePair> GlyphListSource();

class TGlyphList {
public:
  TGlyphList();
  // The glyph name of a Unicode value, or null when the list has none (callers use ".notdef").
  const char* GetGlyphName(int32_t unicode) const;

private:
  // Names point into the constant source table; nothing is owned.
  TInt32HashTable<const char*> table_;
};

// The process-wide list, built on first use (start-up builds it while the library loads).
const TGlyphList& GetGlyphList();
inline const char* GetGlyphName(int32_t unicode) { return GetGlyphList().GetGlyphName(unicode); }

}  // namespace qvt
