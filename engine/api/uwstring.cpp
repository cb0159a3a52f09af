/*
 * Adds editing helpers, case mapping and 8-bit conversions on top of icu::UnicodeString. Apart
 * from UTF-8 output and pure ASCII input, bytes pass through an ICU converter, opened here by name
 * or lent by the caller, and then through one shared grow-and-retry loop. Results are built in a
 * temporary buffer and handed over only on success, so a failed conversion leaves its target alone
 * unless the caller cleared it first. Case mapping reads the library locale, a global that is
 * swapped and restored as an owned pointer. That locale and the return buffer have no lock, so
 * calls using them must not overlap.
 */
#include "api/uwstring.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <vector>

namespace qvt {

namespace {

// Null until GetCurrentLocale first needs it, so read it through that function.
std::unique_ptr<icu::Locale> g_libraryLocale;
std::unique_ptr<char16_t[]> g_returnBuffer;

// The locale decides the mapping: under a Turkish one, i becomes a dotted capital I. ICU's default
// steps in only when the library locale could not be allocated.
const icu::Locale& CaseLocale() {
  const icu::Locale* loc = GetCurrentLocale();
  return loc ? *loc : icu::Locale::getDefault();
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using OwnedConverter = std::unique_ptr<UConverter, ConverterCloser>;

OwnedConverter OpenConverter(const char* name) {
  UErrorCode err = U_ZERO_ERROR;
  OwnedConverter conv(ucnv_open(name, &err));
  // Only errors count here; a name ICU merely warns about, such as an ambiguous alias, still
  // opens.
  if (U_FAILURE(err)) return nullptr;
  return conv;
}

OwnedConverter OpenConverter(const icu::UnicodeString& name) {
  // Converter names are short ASCII. ICU's own UTF-16 entry copies the name into a fixed
  // buffer in the default code page, which overruns on long non-ASCII names (a document's
  // encoding declaration is outside input), so anything else is refused here.
  if (name.length() >= UCNV_MAX_CONVERTER_NAME_LENGTH) return nullptr;
  // The length check leaves at least one of these zeros after the copied characters, and it
  // terminates the name.
  char ascii[UCNV_MAX_CONVERTER_NAME_LENGTH] = {};
  for (int32_t i = 0; i < name.length(); ++i) {
    const char16_t c = name.charAt(i);
    // This also refuses an embedded NUL, which would cut the name short and could select another
    // converter.
    if (c < 0x20 || c > 0x7e) return nullptr;
    ascii[i] = static_cast<char>(c);
  }
  return OpenConverter(ascii);
}

// Runs an ICU conversion into a buffer of the estimated capacity. Stateful encodings can
// need more than the estimate, so an overflow is retried once at the size ICU asks for.
// False (buffer unusable) on failure; otherwise produced is the converted length.
template <class Buffer, class Convert>
bool ConvertRetrying(int64_t capacity, Buffer& buf, int32_t& produced, Convert convert) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The capacity is 64-bit so this test sees the true size: 600,000,000 units at 4 bytes each
    // exceed INT32_MAX and are refused before the cast below.
    if (capacity > INT32_MAX) return false;
    try {
      buf.resize(static_cast<size_t>(capacity));
    } catch (const std::bad_alloc&) {
      return false;
    }
    // Must be reset for each attempt, because ICU functions return at once when handed an error
    // code that already holds a failure.
    UErrorCode err = U_ZERO_ERROR;
    produced = convert(buf.data(), static_cast<int32_t>(capacity), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU returns the full length needed, without the terminator. Ten units start
      // with 44 bytes; if ICU reports 50, the second attempt runs with 51.
      capacity = static_cast<int64_t>(produced) + 1;
      continue;
    }
    // A result that fills the buffer exactly draws only a missing-terminator warning and passes,
    // so callers must rely on produced, not on a NUL.
    return U_SUCCESS(err);
  }
  return false;
}

// Converts into out; false (out untouched) on failure.
bool ConvertToBytes(const icu::UnicodeString& s, UConverter* conv, std::string& out) {
  if (!conv) return false;
  std::string buf;
  int32_t produced = 0;
  if (!ConvertRetrying(static_cast<int64_t>(s.length()) * 4 + 4, buf, produced,
                       [&](char* to, int32_t capacity, UErrorCode* err) {
                         // ICU resets the converter at the start of this call, so a retry begins
                         // afresh. By default, characters the encoding lacks become its
                         // substitution character and do not fail the conversion.
                         return ucnv_fromUChars(conv, to, capacity, s.getBuffer(), s.length(), err);
                       }))
    return false;
  buf.resize(static_cast<size_t>(produced));
  out = std::move(buf);
  return true;
}

bool ConvertFromBytes(const char* bytes, int count, UConverter* conv, icu::UnicodeString& out) {
  // A negative count must not reach ICU, which takes -1 to mean NUL-terminated input. Null bytes
  // are accepted only with a count of zero.
  if (!conv || count < 0 || (count > 0 && !bytes)) return false;
  std::vector<char16_t> buf;
  int32_t produced = 0;
  if (!ConvertRetrying(static_cast<int64_t>(count) * 2 + 2, buf, produced,
                       [&](char16_t* to, int32_t capacity, UErrorCode* err) {
                         return ucnv_toUChars(conv, to, capacity, bytes, count, err);
                       }))
    return false;
  out.setTo(buf.data(), produced);
  return true;
}

}  // namespace

uwstring::uwstring(int n, char16_t c) {
  if (n <= 0) return;
  // Reserves room for later appends: n = 100 gives 100 + 25 + 64 = 189 units. The sum is 64-bit so
  // a large n cannot overflow before it is capped.
  const int64_t want = static_cast<int64_t>(n) + n / 4 + 64;
  getBuffer(static_cast<int32_t>(std::min<int64_t>(want, INT32_MAX)));
  // Closes the buffer opened above at length zero but keeps its capacity; the string cannot be
  // modified while that buffer is open.
  releaseBuffer(0);
  padTrailing(n, c);
}

uwstring& uwstring::operator=(const icu::UnicodeString& s) {
  icu::UnicodeString::operator=(s);
  return *this;
}

uwstring& uwstring::operator=(icu::UnicodeString&& s) noexcept {
  icu::UnicodeString::operator=(std::move(s));
  return *this;
}

// Null empties the string, whereas += and Prepend ignore it.
uwstring& uwstring::operator=(const char16_t* text) {
  if (text)
    setTo(text, -1);
  else
    remove();
  return *this;
}

uwstring& uwstring::operator=(char16_t c) {
  setTo(c);
  return *this;
}

uwstring uwstring::operator+(const char16_t* text) const {
  uwstring r(*this);
  r += text;
  return r;
}

uwstring uwstring::operator+(const icu::UnicodeString& text) const {
  uwstring r(*this);
  r.append(text);
  return r;
}

uwstring& uwstring::operator+=(const icu::UnicodeString& text) {
  append(text);
  return *this;
}

uwstring& uwstring::operator+=(const char16_t* text) {
  if (text) append(text, -1);
  return *this;
}

uwstring& uwstring::operator+=(char16_t c) {
  append(c);
  return *this;
}

void uwstring::Prepend(const char16_t* text) {
  if (text) insert(0, text, -1);
}

void uwstring::Prepend(const icu::UnicodeString& text) { insert(0, text); }

void uwstring::SetLength(int n, char16_t fill) {
  if (n < 0) n = 0;
  const int len = length();
  if (len == n) return;
  if (n < len)
    truncate(n);
  else
    padTrailing(n, fill);
}

uwstring uwstring::Mid(int start, int count) const {
  const int len = length();
  if (start < 0) start = 0;
  if (start > len) start = len;
  // Comparing with len - start avoids the overflow start + count could cause. For six units,
  // Mid(4, 10) gives the last two.
  if (count < 0 || count > len - start) count = len - start;
  return uwstring(icu::UnicodeString(*this, start, count));
}

// True only when i is on the leading half; the trailing half and the last unit give false.
bool uwstring::IsSurrogatePairAt(int i) const {
  if (i < 0 || i + 1 >= length()) return false;
  const char16_t a = charAt(i), b = charAt(i + 1);
  return a >= 0xD800 && a <= 0xDBFF && b >= 0xDC00 && b <= 0xDFFF;
}

uwstring uwstring::ToUpper() const {
  uwstring r(*this);
  r.toUpper(CaseLocale());
  return r;
}

uwstring uwstring::ToLower() const {
  uwstring r(*this);
  r.toLower(CaseLocale());
  return r;
}

void uwstring::MakeUpper() { toUpper(CaseLocale()); }

void uwstring::ChangeCase(int mode) {
  if (mode == 1)
    toLower(CaseLocale());
  else if (mode == 2)
    toUpper(CaseLocale());
}

std::string uwstring::ToUTF8() const {
  std::string out;
  if (!isBogus()) toUTF8String(out);
  return out;
}

std::string uwstring::ToWindows1252() const {
  std::string out;
  OwnedConverter conv = OpenConverter("WINDOWS-1252");
  ConvertToBytes(*this, conv.get(), out);
  return out;
}

std::string uwstring::ToEncoding(const icu::UnicodeString& encodingName) const {
  std::string out;
  ToEncodingInto(out, encodingName);
  return out;
}

void uwstring::ToEncodingInto(std::string& out, const icu::UnicodeString& encodingName) const {
  // Needed because a failed conversion leaves out untouched, and the old contents would pass for a
  // result.
  out.clear();
  OwnedConverter conv = OpenConverter(encodingName);
  ConvertToBytes(*this, conv.get(), out);
}

void uwstring::ToCodepage(std::string& out, UConverter* conv) const { ConvertToBytes(*this, conv, out); }

void uwstring::FromWindows1252(const std::string& bytes) {
  // ASCII reads the same in Windows-1252: font keys and encoding names need no converter.
  if (bytes.size() <= INT32_MAX &&
      std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    const auto n = static_cast<int32_t>(bytes.size());
    // Empty input also ends here, leaving an empty string. If no buffer is available, the
    // converter path below is tried.
    if (char16_t* out = getBuffer(n)) {
      for (int32_t i = 0; i < n; ++i) out[i] = static_cast<char16_t>(bytes[static_cast<size_t>(i)]);
      releaseBuffer(n);
      return;
    }
  }
  OwnedConverter conv = OpenConverter("WINDOWS-1252");
  if (bytes.size() > INT32_MAX) return;
  ConvertFromBytes(bytes.data(), static_cast<int>(bytes.size()), conv.get(), *this);
}

void uwstring::FromEncoding(const char* bytes, int count, const icu::UnicodeString& name) {
  // Clearing first makes every failure end empty. It also means name must not be this same string.
  remove();
  OwnedConverter conv = OpenConverter(name);
  ConvertFromBytes(bytes, count, conv.get(), *this);
}

void uwstring::FromCodepage(const std::string& bytes, UConverter* conv) {
  if (bytes.size() > INT32_MAX) return;
  ConvertFromBytes(bytes.data(), static_cast<int>(bytes.size()), conv, *this);
}

void uwstring::FromCodepageBytes(const char* bytes, int count, UConverter* conv) {
  ConvertFromBytes(bytes, count, conv, *this);
}

uwstring SubStr(const icu::UnicodeString& text, int start, int count) {
  // Spares copying text when nothing can be taken. A negative start goes on to Mid, which moves it
  // to 0 without shortening count.
  if (start >= text.length()) return uwstring();
  return uwstring(text).Mid(start, count);
}

// The locale stays owned here, so do not keep the pointer past a RestoreLibraryLocale call, which
// frees it.
icu::Locale* GetCurrentLocale() {
  if (!g_libraryLocale) g_libraryLocale.reset(new icu::Locale("en", "GB"));
  return g_libraryLocale.get();
}

void SwapLibraryLocale(const std::string& id, std::unique_ptr<icu::Locale>& previous) {
  // Called for its side effect: it creates the default locale if there is none yet, so previous
  // receives a real one to restore.
  GetCurrentLocale();
  previous = std::move(g_libraryLocale);
  g_libraryLocale.reset(new icu::Locale(id.c_str()));
  if (g_libraryLocale && g_libraryLocale->isBogus()) g_libraryLocale.reset(new icu::Locale("en", "GB"));
}

// A null previous is allowed; the next GetCurrentLocale then builds "en_GB" again.
void RestoreLibraryLocale(std::unique_ptr<icu::Locale> previous) { g_libraryLocale = std::move(previous); }

const char16_t* lyt_return_string(const icu::UnicodeString& text) {
  // The old text is freed before the new one is read, so text must not borrow its characters from
  // this buffer. After a failed allocation the earlier pointer is gone too.
  g_returnBuffer.reset();
  const int n = text.length();
  g_returnBuffer.reset(new (std::nothrow) char16_t[static_cast<size_t>(n) + 1]);
  if (!g_returnBuffer) return nullptr;
  text.extract(0, n, g_returnBuffer.get());
  // This extract overload writes no terminator. Empty text thus yields a one-unit buffer holding
  // just the NUL, not a null pointer.
  g_returnBuffer[n] = 0;
  return g_returnBuffer.get();
}

}  // namespace qvt
