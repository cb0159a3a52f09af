// The engine's UTF-16 string: an icu::UnicodeString with 8-bit conversions, case mapping
// under the library locale and a few editing helpers. Lengths and indexes are UTF-16 units.
#pragma once

#include <memory>
#include <string>

#include <unicode/locid.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

namespace qvt {

class uwstring : public icu::UnicodeString {
public:
  using icu::UnicodeString::UnicodeString;

  uwstring() = default;
  uwstring(const uwstring&) = default;
  uwstring(uwstring&&) noexcept = default;
  uwstring(const icu::UnicodeString& s) : icu::UnicodeString(s) {}  // NOLINT: implicit by design
  uwstring(icu::UnicodeString&& s) noexcept : icu::UnicodeString(std::move(s)) {}
  uwstring(const char16_t* text) : icu::UnicodeString(text) {}  // NOLINT: implicit by design
  // n copies of c.
  uwstring(int n, char16_t c);
  ~uwstring() override = default;

  uwstring& operator=(const uwstring&) = default;
  uwstring& operator=(uwstring&&) noexcept = default;
  uwstring& operator=(const icu::UnicodeString& s);
  uwstring& operator=(icu::UnicodeString&& s) noexcept;
  uwstring& operator=(const char16_t* text);
  uwstring& operator=(char16_t c);

  uwstring operator+(const char16_t* text) const;
  uwstring operator+(const icu::UnicodeString& text) const;
  uwstring& operator+=(const icu::UnicodeString& text);
  uwstring& operator+=(const char16_t* text);
  uwstring& operator+=(char16_t c);

  void Prepend(const char16_t* text);
  void Prepend(const icu::UnicodeString& text);
  bool IsEmpty() const { return length() == 0; }
  // Pads with fill up to n units, or truncates to n units.
  void SetLength(int n, char16_t fill);
  // count < 0 means up to the end; start and count are clamped.
  uwstring Mid(int start, int count) const;
  bool IsSurrogatePairAt(int i) const;

  // Full case mapping with the library locale; the length may change.
  uwstring ToUpper() const;
  uwstring ToLower() const;
  void MakeUpper();
  // 1 lower case, 2 upper case, anything else leaves the string alone.
  void ChangeCase(int mode);

  // Conversions to bytes; the empty string on any failure.
  std::string ToUTF8() const;
  std::string ToWindows1252() const;
  std::string ToEncoding(const icu::UnicodeString& encodingName) const;
  void ToEncodingInto(std::string& out, const icu::UnicodeString& encodingName) const;
  // With a converter the caller opened (and keeps open); out stays unchanged on failure.
  void ToCodepage(std::string& out, UConverter* conv) const;

  // Conversions from bytes.
  void FromWindows1252(const std::string& bytes);                                  // unchanged on failure
  void FromEncoding(const char* bytes, int count, const icu::UnicodeString& name);  // empty on failure
  void FromCodepage(const std::string& bytes, UConverter* conv);                    // unchanged on failure
  void FromCodepageBytes(const char* bytes, int count, UConverter* conv);           // unchanged on failure
};

// Like uwstring::Mid, but a start at or beyond the length gives the empty string.
uwstring SubStr(const icu::UnicodeString& text, int start, int count);

// The library locale: "en_GB" until replaced. Null only when it cannot be allocated.
icu::Locale* GetCurrentLocale();
// Hands the current library locale to the caller and installs one built from id
// ("en_GB" when ICU calls that id bogus).
void SwapLibraryLocale(const std::string& id, std::unique_ptr<icu::Locale>& previous);
// Drops the current library locale and puts previous back.
void RestoreLibraryLocale(std::unique_ptr<icu::Locale> previous);

// Switches the library locale for the lifetime of the object, also when a parse throws.
class TLibraryLocaleScope {
public:
  explicit TLibraryLocaleScope(const std::string& id) { SwapLibraryLocale(id, previous_); }
  ~TLibraryLocaleScope() { RestoreLibraryLocale(std::move(previous_)); }
  TLibraryLocaleScope(const TLibraryLocaleScope&) = delete;
  TLibraryLocaleScope& operator=(const TLibraryLocaleScope&) = delete;

private:
  std::unique_ptr<icu::Locale> previous_;
};

// Copies text into the library's single return buffer (freeing the previous one) and
// returns it NUL-terminated; valid until the next call. Null when allocation fails.
const char16_t* lyt_return_string(const icu::UnicodeString& text);

}  // namespace qvt
