/*
 * Converts text for the formats it goes into (backslash escapes, XML entities, PDF strings, hex
 * lines, ISO dates), detects an input's encoding and fills in environment variables. The backslash
 * functions share per-unit tables for UTF-16 and bytes; a quoted flag picks the variant, and text
 * must be read back with the flag it was written with. The XML functions run through XmlRewrite
 * with different entity callbacks and change their argument in place.
 */
#include "api/escapes.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "api/numbers.h"
#include "api/textutil.h"

extern char** environ;

namespace qvt {

namespace {

// The escape letter of a unit, or 0 when it is copied as it is.
template <class C>
inline char EscapeLetter(C c, bool quoted) {
  switch (static_cast<uint32_t>(static_cast<std::make_unsigned_t<C>>(c))) {
    case 0x00: return 'z';
    case 0x06:
    case 0x0F: return 'i';
    case 0x07: return 'a';
    case 0x08: return 'b';
    case 0x09: return 't';
    case 0x0A: return 'n';
    case 0x0B: return 'v';
    case 0x0C: return 'f';
    case 0x0D: return 'r';
    case '\\': return '\\';
    // The letter s belongs to the quotation mark in quoted text and to 0x1F elsewhere, so each
    // mode copies the other's unit unchanged.
    case 0x1F: return quoted ? 0 : 's';
    case '"': return quoted ? 's' : 0;
    default: return 0;
  }
}

// The value of quoted must be the one the text was escaped with, or \s turns into the wrong unit.
template <class C>
inline C UnescapedUnit(C c, bool quoted) {
  switch (c) {
    case C('z'): return C(0x00);
    case C('i'): return C(0x06);
    case C('a'): return C(0x07);
    case C('b'): return C(0x08);
    case C('t'): return C(0x09);
    case C('n'): return C(0x0A);
    case C('v'): return C(0x0B);
    case C('f'): return C(0x0C);
    case C('r'): return C(0x0D);
    case C('s'): return quoted ? C('"') : C(0x1F);
    default: return c;  // the backslash itself and any unknown escape
  }
}

// Writes the escaped form of in[0..n) to out, which has room for 2n units; returns the length.
template <class C>
size_t EscapeInto(const C* in, size_t n, C* out, bool quoted) {
  C* o = out;
  for (size_t i = 0; i < n; ++i) {
    const C c = in[i];
    if (const char letter = EscapeLetter(c, quoted)) {
      *o++ = C('\\');
      *o++ = C(letter);
    } else {
      *o++ = c;
    }
  }
  return static_cast<size_t>(o - out);
}

// The output is never longer than the input, so room for n units is enough. A backslash takes the
// next unit with it, whatever that is; one at the very end has nothing to take and is dropped.
template <class C>
size_t UnescapeInto(const C* in, size_t n, C* out, bool quoted) {
  C* o = out;
  for (size_t i = 0; i < n; ++i) {
    const C c = in[i];
    if (c != C('\\')) {
      *o++ = c;
    } else if (++i < n) {
      *o++ = UnescapedUnit(in[i], quoted);
    }
  }
  return static_cast<size_t>(o - out);
}

// The callback writes straight into the string's own buffer and returns the length it used. The
// factor is the most units one input unit can become.
template <class Fn>
uwstring Transform(const icu::UnicodeString& text, size_t factor, Fn fn) {
  const size_t n = static_cast<size_t>(text.length());
  const size_t capacity = n * factor;
  // ICU lengths are int32_t and one unit is added below. With factor 2 this allows 1073741823
  // units, needing 2147483646, and refuses one more.
  if (capacity > static_cast<size_t>(INT32_MAX) - 1) throw std::bad_alloc();
  uwstring out;
  char16_t* buf = out.getBuffer(static_cast<int32_t>(capacity) + 1);
  if (!buf) throw std::bad_alloc();
  const size_t len = fn(text.getBuffer(), n, buf);
  // Until this call the string is open for direct writing and must not be used otherwise.
  out.releaseBuffer(static_cast<int32_t>(len));
  return out;
}

template <class Fn>
std::string TransformStd(const std::string& text, size_t factor, Fn fn) {
  std::string out(text.size() * factor, '\0');
  out.resize(fn(text.data(), text.size(), out.data()));
  return out;
}

// Rewrites text from `from` on, each byte replaced by what entity() gives for it.
template <class Entity>
void XmlRewrite(std::string& text, size_t from, Entity entity) {
  // Also keeps the subtraction below from wrapping when from lies past the end.
  if (from >= text.size()) return;
  std::string out;
  out.reserve(text.size() + (text.size() - from) / 8 + 16);
  out.append(text, 0, from);
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    // Null copies the byte; an empty string is not null and so drops it.
    if (const char* e = entity(c))
      out += e;
    else
      out += c;
  }
  text = std::move(out);
}

inline const char* CommonEntity(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return nullptr;
  }
}

inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
  return CompareNoCaseStd(std::string(a), std::string(b)) == 0;
}

uwstring Latin1(std::string_view bytes) {
  return uwstring(icu::UnicodeString(bytes.data(), static_cast<int32_t>(bytes.size()), "ISO-8859-1"));
}

// A pseudo-attribute value of an XML declaration, from pos on; pos ends after it.
std::string_view ReadDeclToken(std::string_view s, size_t& pos) {
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
  if (pos >= s.size()) return {};
  const auto first = static_cast<unsigned char>(s[pos]);
  if (first == '"' || first == '\'' || first == 0x95 || first == 0xB4 || first == 0x1F) {
    const size_t start = pos + 1;
    size_t close = s.find(static_cast<char>(first), start);
    // An unclosed value takes all that is left, and pos then stops at the end.
    if (close == std::string_view::npos) close = s.size();
    pos = close < s.size() ? close + 1 : close;
    return s.substr(start, close - start);
  }
  const size_t start = pos;
  while (pos < s.size() && s[pos] != ' ' && s[pos] != '\t' && s[pos] != '\n' && s[pos] != '\r' && s[pos] != '\x1F')
    ++pos;
  return s.substr(start, pos - start);
}

// Leaves encoding untouched unless the declaration names one. For the body version="1.0"
// encoding="UTF-8" the first pass reads version and leaves pos at 13; the second trims the space
// before encoding and takes UTF-8.
void EncodingFromDeclaration(std::string_view head, uwstring& encoding) {
  const size_t open = head.find("<?xml");
  if (head.size() < 5 || open == std::string_view::npos) return;
  std::string_view decl = head.substr(open + 5);
  const size_t close = decl.find("?>");
  if (close != std::string_view::npos) decl = decl.substr(0, close);
  const std::string body = TrimStd(std::string(decl));
  const std::string_view s(body);
  size_t pos = 0;
  while (pos < s.size()) {
    const size_t eq = s.find('=', pos);
    if (eq == std::string_view::npos) return;
    const std::string name = TrimStd(std::string(s.substr(pos, eq - pos)));
    pos = eq + 1;
    const std::string_view value = ReadDeclToken(s, pos);
    if (EqualsNoCaseAscii(name, "encoding")) {
      encoding = Latin1(TrimStd(std::string(value)));
      return;
    }
  }
}

// Upper case is enough because ExpandEnvVars passes folded units. An underscore ends a name, so
// $MY_VAR looks up MY.
inline bool IsNameUnit(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'); }

}  // namespace

uwstring EscapeText(const icu::UnicodeString& text) {
  return Transform(text, 2, [](const char16_t* in, size_t n, char16_t* out) { return EscapeInto(in, n, out, false); });
}

uwstring UnescapeText(const icu::UnicodeString& text) {
  return Transform(text, 1, [](const char16_t* in, size_t n, char16_t* out) { return UnescapeInto(in, n, out, false); });
}

std::string UnescapeTextStd(const std::string& text) {
  return TransformStd(text, 1, [](const char* in, size_t n, char* out) { return UnescapeInto(in, n, out, false); });
}

uwstring EscapeQuotedText(const icu::UnicodeString& text) {
  return Transform(text, 2, [](const char16_t* in, size_t n, char16_t* out) { return EscapeInto(in, n, out, true); });
}

std::string EscapeQuotedTextStd(const std::string& text) {
  return TransformStd(text, 2, [](const char* in, size_t n, char* out) { return EscapeInto(in, n, out, true); });
}

uwstring UnescapeQuotedText(const icu::UnicodeString& text) {
  return Transform(text, 1, [](const char16_t* in, size_t n, char16_t* out) { return UnescapeInto(in, n, out, true); });
}

void XmlEscapeBr(std::string& text, size_t from) {
  XmlRewrite(text, from, [](char c) -> const char* {
    if (c == '\n' || c == '\v') return "<BR/>";
    // Carriage returns vanish, so a CR LF pair gives one break and not two.
    if (c == '\r') return "";
    return CommonEntity(c);
  });
}

void XmlEscapeStd(std::string& text, size_t from) {
  XmlRewrite(text, from, [](char c) -> const char* {
    switch (c) {
      // A character reference keeps the line break inside an attribute value, where an XML parser
      // turns a raw one into a space.
      case '\n':
      case '\v': return "&#10;";
      case '\r': return "";
      case '"': return "&quot;";
      case '\'': return "&apos;";
      default: return CommonEntity(c);
    }
  });
}

void XmlEscapeAttr(std::string& text) {
  XmlRewrite(text, 0, [](char c) -> const char* {
    switch (c) {
      case '"': return "&quot;";
      case '\'': return "&apos;";
      default: return CommonEntity(c);
    }
  });
}

void AppendEscapedPdfString(std::string& out, const std::string& bytes) {
  out.reserve(out.size() + bytes.size() + bytes.size() / 8 + 8);
  size_t plain = 0;  // start of the run of bytes that go as they are
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    char letter = 0;
    switch (c) {
      case '\r': letter = 'r'; break;
      case '\n': letter = 'n'; break;
      case '\t': letter = 't'; break;
      case '\b': letter = 'b'; break;
      case '\f': letter = 'f'; break;
      case '\\':
      case '(':
      case ')': letter = c; break;
      default: continue;
    }
    // For a(b the run a goes out first, then the backslash and the bracket, and plain moves to 2;
    // the append after the loop adds b.
    out.append(bytes, plain, i - plain);
    out += '\\';
    out += letter;
    plain = i + 1;
  }
  out.append(bytes, plain, std::string::npos);
}

std::string EscapePdfString(const std::string& bytes) {
  std::string out;
  AppendEscapedPdfString(out, bytes);
  return out;
}

std::string HexEncodeLines(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() * 2 + bytes.size() / 40 + 2);
  int digits = 0;
  for (const char c : bytes) {
    // Tested before a byte is written, so the 41st byte opens a new line and exactly 40 bytes end
    // with one line feed, not two. Empty input gives a single line feed.
    if (digits == 80) {
      out += '\n';
      digits = 0;
    }
    const auto b = static_cast<unsigned char>(c);
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0xF];
    digits += 2;
  }
  out += '\n';
  return out;
}

// Turns 20240131120000 into 2024-01-31T12:00:00Z. Only the length and the digits are checked, not
// the ranges, and other text stays as it is. The Z is added without shifting the time.
void DateStampToIso(std::string& text) {
  if (text.size() != 14) return;
  for (const char c : text)
    if (!IsAsciiDigit(c)) return;
  const std::string_view t(text);
  std::string iso;
  iso.reserve(20);
  iso.append(t.substr(0, 4)).append("-").append(t.substr(4, 2)).append("-").append(t.substr(6, 2));
  iso.append("T").append(t.substr(8, 2)).append(":").append(t.substr(10, 2)).append(":").append(t.substr(12, 2));
  iso.append("Z");
  text = std::move(iso);
}

void DetectEncoding(const char*& data, size_t& count, uwstring& encoding) {
  if (!data) return;
  const auto* b = reinterpret_cast<const unsigned char*>(data);
  auto skip = [&](size_t n, const char16_t* name) {
    data += n;
    count -= n;
    encoding = name;
  };
  // The four-byte marks are tested before the two-byte ones: FF FE 00 00 also begins with FF FE
  // and would otherwise be taken for UTF-16LE, with a zero unit left in the data.
  if (count >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0x00 && b[3] == 0x00) return skip(4, u"UTF-32LE");
  if (count >= 4 && b[0] == 0x00 && b[1] == 0x00 && b[2] == 0xFE && b[3] == 0xFF) return skip(4, u"UTF-32BE");
  if (count >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return skip(3, u"UTF-8");
  if (count >= 2 && b[0] == 0xFE && b[1] == 0xFF) return skip(2, u"UTF-16BE");
  if (count >= 2 && b[0] == 0xFF && b[1] == 0xFE) return skip(2, u"UTF-16LE");
  // Without a byte order mark the data keeps its start, and encoding keeps the caller's value if
  // the first 1000 bytes declare none.
  EncodingFromDeclaration(std::string_view(data, count < 1000 ? count : 1000), encoding);
}

const TUWHashMap<uwstring>& EncodingAliases() {
  // Built on the first call and shared from then on; C++ runs this initialisation once even with
  // several threads.
  static const TUWHashMap<uwstring> aliases = [] {
    TUWHashMap<uwstring> m(50);
    m.Put(uwstring(u"windows-874"), uwstring(u"CP874"));
    for (int cp = 1250; cp <= 1258; ++cp) {
      const uwstring num = IntToUWStr(cp);
      m.Put(uwstring(u"windows-") + num, uwstring(u"CP") + num);
    }
    return m;
  }();
  return aliases;
}

// An unset variable and one set to nothing both give the empty text, so callers cannot tell them
// apart.
uwstring GetEnvVar(const icu::UnicodeString& name) {
  if (name.isEmpty()) return uwstring();
  const std::string key = uwstring(name).ToUTF8();
  if (key.find('=') != std::string::npos) return uwstring();
  const char* value = std::getenv(key.c_str());
  // An exact match wins. Failing that, the first entry whose name differs only in case is used, so
  // path can find PATH.
  if (!value && environ) {
    for (char** e = environ; *e; ++e) {
      const char* eq = std::strchr(*e, '=');
      // The length is compared first, so the view of the entry never reaches beyond its name.
      if (eq && static_cast<size_t>(eq - *e) == key.size() && EqualsNoCaseAscii(std::string_view(*e, key.size()), key)) {
        value = eq + 1;
        break;
      }
    }
  }
  return value ? uwstring(icu::UnicodeString::fromUTF8(value)) : uwstring();
}

uwstring ExpandEnvVars(const icu::UnicodeString& text) {
  // Scanned upper-cased so that "$name" takes letters of either case; names and literal runs
  // come from the input. When upper-casing changes the length the input is scanned itself,
  // with ASCII letters folded.
  const uwstring upper = uwstring(text).ToUpper();
  const bool useUpper = upper.length() == text.length();
  const int n = text.length();
  auto scan = [&](int i) -> char16_t {
    const char16_t c = useUpper ? upper.charAt(i) : text.charAt(i);
    return (!useUpper && c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
  };

  enum class St { Literal, Percent, Dollar } st = St::Literal;
  uwstring out;
  int runStart = 0, nameStart = 0;
  // Appends the value of the name that starts at nameStart. Values are not scanned again, so a %
  // inside one stays. Without a value the original text returns: an unset %NOPE% stays %NOPE%,
  // with closed telling whether there was a second mark.
  auto expand = [&](char16_t mark, int nameEnd, bool closed) {
    const icu::UnicodeString name(text, nameStart, nameEnd - nameStart);
    const uwstring value = GetEnvVar(name);
    if (!value.IsEmpty()) {
      out += value;
      return;
    }
    out += mark;
    out += name;
    if (closed) out += mark;
  };

  int i = 0;
  while (i < n) {
    const char16_t c = scan(i);
    switch (st) {
      case St::Literal:
        if (c == u'%' || c == u'$') {
          out.append(text, runStart, i - runStart);
          st = c == u'%' ? St::Percent : St::Dollar;
          nameStart = i + 1;
        }
        ++i;
        break;
      case St::Percent:
        if (c == u'%') {
          if (i > nameStart) expand(u'%', i, true);
          st = St::Literal;
          runStart = i + 1;
        }
        ++i;
        break;
      // In $A$B the second $ ends A and, read again as a literal, opens B.
      case St::Dollar:
        if (IsNameUnit(c)) {
          ++i;
        } else {
          // The character that ends the name is processed again as a literal.
          if (i > nameStart) expand(u'$', i, false);
          st = St::Literal;
          runStart = i;
        }
        break;
    }
  }
  // The text may end inside a name. An unclosed %HOME is looked up as if it were closed, and a
  // lone mark at the end, as in 100%, is kept.
  switch (st) {
    case St::Literal: out.append(text, runStart, n - runStart); break;
    case St::Percent:
      if (n > nameStart)
        expand(u'%', n, false);
      else
        out += u'%';
      break;
    case St::Dollar:
      if (n > nameStart)
        expand(u'$', n, false);
      else
        out += u'$';
      break;
  }
  return out;
}

}  // namespace qvt
