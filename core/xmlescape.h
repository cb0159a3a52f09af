#pragma once
// Texts escaped for XML element content and attribute values.

#include <iosfwd>
#include <string>
#include <string_view>

namespace qv {

std::string XMLEscape(std::string_view text);
// Line feeds as "<BR/>".
std::string XMLEscapeMultiline(std::string_view text);
// Each line trimmed and escaped, lines joined by "<br/>".
void WriteXMLTextLines(std::ostream& file, std::string_view text);

} // namespace qv
