// Unescapes arbitrary text and checks that escaping round-trips.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "api/escapes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const icu::UnicodeString units(reinterpret_cast<const char16_t*>(data), static_cast<int32_t>(size / 2));
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  const qvt::uwstring quoted = qvt::UnescapeQuotedText(units);
  const qvt::uwstring plain = qvt::UnescapeText(units);
  if (quoted.length() > units.length() || plain.length() > units.length()) abort();
  qvt::UnescapeTextStd(bytes);

  // U+000F is written as "\i" and reads back as U+0006; everything else must survive.
  qvt::uwstring sample(units);
  sample.findAndReplace(icu::UnicodeString(static_cast<char16_t>(0x0F)), icu::UnicodeString(static_cast<char16_t>(0x06)));
  if (qvt::UnescapeQuotedText(qvt::EscapeQuotedText(sample)) != sample) abort();
  if (qvt::UnescapeText(qvt::EscapeText(sample)) != sample) abort();

  std::string xml = bytes;
  qvt::XmlEscapeStd(xml, size / 3);
  return 0;
}
