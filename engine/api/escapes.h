// The engine's text forms: backslash escapes (GVX streams, XML front ends, sort descriptors),
// XML entities, PDF literal strings, hex dumps, ISO dates; encoding detection of text files,
// code-page aliases and environment variables in paths.
#pragma once

#include <cstddef>
#include <string>

#include "api/hashtable.h"
#include "api/uwstring.h"

namespace qvt {

// Plain backslash form: U+001F is written "\s".
uwstring EscapeText(const icu::UnicodeString& text);
uwstring UnescapeText(const icu::UnicodeString& text);
std::string UnescapeTextStd(const std::string& text);

// Quoted backslash form (the GVX writer's): the double quote is written "\s", U+001F stays.
uwstring EscapeQuotedText(const icu::UnicodeString& text);
std::string EscapeQuotedTextStd(const std::string& text);
uwstring UnescapeQuotedText(const icu::UnicodeString& text);
// The output drivers' name for the quoted form on bytes.
inline std::string EscapeTextStd(const std::string& text) { return EscapeQuotedTextStd(text); }

// In place from `from` on: & < > as entities, LF and VT as "<BR/>", CR removed.
void XmlEscapeBr(std::string& text, size_t from);
// In place from `from` on: & < > " ' as entities, LF and VT as "&#10;", CR removed.
void XmlEscapeStd(std::string& text, size_t from);
// In place: & < > " ' as entities.
void XmlEscapeAttr(std::string& text);

// PDF literal-string escapes of CR LF TAB BS FF \ ( ).
std::string EscapePdfString(const std::string& bytes);
// The same, appended to out.
void AppendEscapedPdfString(std::string& out, const std::string& bytes);
inline std::string EscapePDFString(const std::string& bytes) { return EscapePdfString(bytes); }

// Upper-case hex digits, lines of at most 80 digits, each ended by a line feed.
std::string HexEncodeLines(const std::string& bytes);

// "YYYYMMDDhhmmss" becomes "YYYY-MM-DDThh:mm:ssZ"; anything else stays as it is.
void DateStampToIso(std::string& text);

// Skips a byte-order mark (moving data and lowering count) and names its encoding, or else
// takes the encoding of an XML declaration in the first 1000 bytes. Without either the
// name is left as it was.
void DetectEncoding(const char*& data, size_t& count, uwstring& encoding);

// Windows code-page names ("windows-1252") to the names the fonts and documents use
// ("CP1252"); keys compared without regard to case.
const TUWHashMap<uwstring>& EncodingAliases();

// The variable's value, empty when unset. An exact name is preferred; otherwise names are
// matched without regard to ASCII case, as paths written elsewhere expect.
uwstring GetEnvVar(const icu::UnicodeString& name);
// Replaces %NAME% and $NAME; unknown variables keep their notation.
uwstring ExpandEnvVars(const icu::UnicodeString& text);

}  // namespace qvt
