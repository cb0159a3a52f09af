// Key and value files in the common ".properties" syntax, read into a table of 8-bit strings
// whose keys are found without regard to ASCII case.
#pragma once

#include <istream>
#include <string>

#include "api/hashtable.h"

namespace qvt {

// h = h * 31 + upper-cased byte; keys equal ignoring ASCII case.
struct TPropertiesKeyPolicy : TPlainKeyPolicy<std::string, TPropertiesKeyPolicy> {
  static uint32_t Hash(const std::string& key) {
    uint32_t h = 0;
    for (char c : key) h = h * 31 + static_cast<unsigned char>(AsciiUpper(c));
    return h;
  }
  static bool Equal(const std::string& a, const std::string& b) { return TStdNoCaseKeyPolicy::Equal(a, b); }
};

class TProperties : public THashTable<std::string, std::string, TPropertiesKeyPolicy> {
public:
  TProperties();
  ~TProperties() override = default;

  // True when the file was parsed or could not be opened (the table stays as it was); false
  // when reading it failed.
  bool Load(const std::string& path);
  // Parses the whole stream into the table; false when it cannot be read.
  bool Parse(std::istream& in);
  // The value, else the parent's value, else empty.
  std::string GetProperty(const std::string& key) const;

  std::string keyTerminators = "=: \t\r\n\f";
  std::string assignmentMarks = "=:";
  std::string blanks = " \t\r\n\f";
  const TProperties* parent = nullptr;  // not owned

private:
  void ParseLogicalLine(const std::string& line);
};

}  // namespace qvt
