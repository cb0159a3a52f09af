#pragma once
// Text helpers every module shares: trimming and case, delimited and comma lists,
// tokens, hexadecimal texts, and freeing owned list items. Texts are UTF-8.

#include "core/hashtable.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Blanks and control characters removed at both ends.
std::string_view TrimView(std::string_view s);
// Blanks, control characters and NUL removed at the end.
std::string_view TrimRightView(std::string_view s);
// The lines of a text, which end at CR LF, LF or CR; no empty last line after a final break.
std::vector<std::string_view> SplitLines(std::string_view text);
// The letters a to z in upper case, everything else as it is.
std::string UpperAscii(std::string_view s);
// The letters A to Z in lower case, everything else as it is.
std::string LowerAscii(std::string_view s);
// Equal when the letters a to z are compared ignoring case.
bool SameAsciiNoCase(std::string_view a, std::string_view b);
// Ordered as if the letters A to Z were lower case; the user's locale plays no part.
bool LessAsciiNoCase(std::string_view a, std::string_view b);
// One character's ASCII fold, for the places that fold a character at a time.
inline char LowerAsciiChar(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
inline char UpperAsciiChar(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

void StripAfterLastDigit(std::string& text);
std::string DecodeLineBreaks(std::string_view text);
// Split at "|" (blanks also separate unless quoted); none for an empty text.
std::unique_ptr<std::vector<std::string>> CreatePipeList(std::string_view text);

// ---- Comma text (items separated by commas or blanks; an item holding a comma, a
// blank or a double quote in double quotes, inner quotes doubled) --------------------
std::vector<std::string> CommaTextToList(std::string_view text);
std::string ListToCommaText(const std::vector<std::string>& list);
// The platform's delimited-text reading with any delimiter.
std::vector<std::string> DelimitedTextToList(std::string_view text, char delimiter, char quote = '"');

// ---- Delimited lines and tokens ---------------------------------------------------
void SplitDelimitedText(std::string_view text, std::vector<std::string>& list, char quote, char delimiter);
std::string JoinDelimitedText(const std::vector<std::string>& list, char quote, char delimiter);
void FetchToken(std::string& text, std::string_view delimiter, bool remove, bool casesensitive, std::string& token);
bool EndsWithStr(std::string_view text, std::string_view suffix);

// Stable: an item moves in front of its predecessors only while they compare greater.
template <class T, class Compare>
void InsertionSortList(std::vector<T>& list, Compare compare)
{
    for (size_t i = 1; i < list.size(); ++i) {
        T item = std::move(list[i]);
        size_t j = i;
        while (j > 0 && compare(list[j - 1], item) > 0) {
            list[j] = std::move(list[j - 1]);
            --j;
        }
        list[j] = std::move(item);
    }
}

// ---- Hexadecimal texts ------------------------------------------------------------
// Each UTF-16 code unit as at least two upper-case hexadecimal digits.
std::string StringToHex(std::string_view text);
// Each pair of digits as one character (code point 0..255); a final single digit is
// completed with "0". Raises EConvertError for a character that is not a hex digit.
std::string HexToString(std::string_view hex);
std::string BytesToHex(const uint8_t* buffer, size_t count);
// Decodes into buffer, never beyond size bytes; returns the bytes written. Raises
// EConvertError for an odd number of digits or a character that is not a hex digit.
size_t HexToBytes(std::string_view hex, uint8_t* buffer, size_t size);

// Frees the objects of a list the caller treats as owning, leaving empty slots.
template <class T>
void FreeListObjects(std::vector<T*>* list)
{
    FreeListItems(list);
}
template <class T>
void FreeStringListObjects(std::vector<std::pair<std::string, T*>>* list)
{
    if (!list)
        return;
    for (auto& entry : *list) {
        delete entry.second;
        entry.second = nullptr;
    }
}

} // namespace qv
