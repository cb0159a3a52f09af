// Feeds arbitrary text to every decimal and integer reader; they must neither crash nor
// report an error position outside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "api/numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // Reading the bytes as UTF-16 units too reaches units above 0xFF.
  const icu::UnicodeString units(reinterpret_cast<const char16_t*>(data), static_cast<int32_t>(size / 2));
  const icu::UnicodeString latin(bytes.data(), static_cast<int32_t>(bytes.size()), "ISO-8859-1");

  for (const icu::UnicodeString* text : {&units, &latin}) {
    int places = 0, err = -1;
    qvt::ParseDecimal(*text, places, err);
    if (err >= text->length()) abort();
    qvt::StrToFloat(*text);
    for (int pos = 0; pos < text->length();) {
      const int before = pos;
      qvt::StrToFloatAt(*text, pos, err);
      if (err >= 0 || pos == before) pos = before + 1;
    }
    double v = 0;
    qvt::StrToFloatEx(*text, v, err, u",.");
    if (err > text->length()) abort();
    qvt::StrToInt(*text, err);
    qvt::StrToIntDef(*text, 0);
  }
  int places = 0, err = -1;
  qvt::ParseDecimalStd(bytes, places, err);
  if (err >= static_cast<int>(bytes.size())) abort();
  qvt::StrToIntStd(bytes, err);
  qvt::HexOrDecToIntStd(bytes);
  return 0;
}
