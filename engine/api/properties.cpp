#include "api/properties.h"

#include <sys/stat.h>

#include <fstream>

#include "api/files.h"

namespace qvt {

namespace {

// \t \n \r \f as control characters; "\u" is kept as it stands (no Unicode escapes); any
// other escaped character stands for itself; a lone backslash at the end is dropped.
std::string ResolveEscapes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) break;
    switch (text[i]) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'f': out += '\f'; break;
      case 'u': out += "\\u"; break;
      default: out += text[i]; break;
    }
  }
  return out;
}

size_t TrailingBackslashes(const std::string& line) {
  size_t n = 0;
  while (n < line.size() && line[line.size() - 1 - n] == '\\') ++n;
  return n;
}

}  // namespace

TProperties::TProperties() : THashTable(400) {}

bool TProperties::Load(const std::string& path) {
  const std::string disk = ResolveDiskPath(uwstring(icu::UnicodeString::fromUTF8(path)));
  struct stat st {};
  if (::stat(disk.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;  // there, but no file to read
  std::ifstream in(disk, std::ios::binary);
  if (!in.is_open()) return true;
  return Parse(in);
}

bool TProperties::Parse(std::istream& in) {
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // Also what a folder reports; the file layer refuses files of 4 GB and more as well.
  if (size < 0 || size >= (std::streamoff{1} << 32)) return false;
  if (size == 0) return true;
  in.seekg(0, std::ios::beg);
  std::string buffer(static_cast<size_t>(size), '\0');
  if (!in.read(buffer.data(), size) || in.gcount() != size) return false;

  std::string pending;
  size_t start = 0;
  while (start < buffer.size()) {
    size_t end = buffer.find('\n', start);
    if (end == std::string::npos) end = buffer.size();
    std::string line = buffer.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(blanks);
    line.erase(0, first == std::string::npos ? line.size() : first);
    // Comment and empty lines are skipped, also inside a continued line.
    if (line.empty() || line[0] == '#' || line[0] == '!') continue;
    if (TrailingBackslashes(line) % 2 == 1) {
      line.pop_back();
      pending += line;
      continue;
    }
    pending += line;
    ParseLogicalLine(pending);
    pending.clear();
  }
  // A last line that still asked for continuation is not stored.
  return true;
}

void TProperties::ParseLogicalLine(const std::string& line) {
  size_t pos = 0;
  while (pos < line.size() && keyTerminators.find(line[pos]) == std::string::npos) {
    if (line[pos] == '\\' && pos + 1 < line.size()) ++pos;  // escaped: part of the key
    ++pos;
  }
  const std::string key = line.substr(0, pos);
  auto skipBlanks = [&] {
    while (pos < line.size() && blanks.find(line[pos]) != std::string::npos) ++pos;
  };
  skipBlanks();
  if (pos < line.size() && assignmentMarks.find(line[pos]) != std::string::npos) ++pos;
  skipBlanks();
  Put(ResolveEscapes(key), ResolveEscapes(line.substr(pos)));
}

std::string TProperties::GetProperty(const std::string& key) const {
  bool found = false;
  std::string value = Get(key, std::string(), found);
  if (!found && parent) value = parent->Get(key, std::string());
  return value;
}

}  // namespace qvt
