#pragma once
// Texts escaped for XML element content and attribute values.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace qv {

// Decodes the UTF-8 code point of s at i and moves i past it; false (i unchanged) for a
// byte that starts no well-formed sequence, overlong forms and encoded surrogates included.
bool NextCodePoint(std::string_view s, size_t& i, uint32_t& cp);

// Markup characters escaped; broken UTF-8 and characters XML 1.0 cannot carry cleaned
// as XMLValidText does. Tab, line feed and carriage return are kept as they are.
std::string XMLEscape(std::string_view text);
// What XML 1.0 can carry: broken UTF-8 becomes U+FFFD (one per byte), and characters
// no XML 1.0 document may hold (controls other than tab, line feed and carriage return,
// surrogates, U+FFFE and U+FFFF) are left out. A stray byte in a value must never make
// a whole file unreadable.
std::string XMLValidText(std::string_view text);
// Element content: XMLValidText escaped, carriage returns as "&#13;" (a reader would
// otherwise turn CR LF and lone CR into line feeds).
std::string XMLEscapeText(std::string_view text);
// Attribute values: as element content, and tab and line feed as references too, so
// attribute normalisation leaves them as written.
std::string XMLEscapeAttribute(std::string_view text);
// Line feeds as "<BR/>".
std::string XMLEscapeMultiline(std::string_view text);
// Each line trimmed and escaped, lines joined by "<br/>".
void WriteXMLTextLines(std::ostream& file, std::string_view text);

} // namespace qv
