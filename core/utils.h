#pragma once
// Small conversions every module shares: attribute texts to numbers, colours,
// lengths, alignments and rectangles; geometry on the drawing records; XML escaping;
// delimited lines; hexadecimal texts; shortcut texts; ISO 8601 date-times.
// Texts are UTF-8. Numbers in texts use "." as decimal separator.

#include "core/hashtable.h"
#include "drawing/canvas.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Days since 1899-12-30, the fraction being the time of day (the date-time value
// that stored files and the online service carry).
using TDateTime = double;

class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Blanks and control characters removed at both ends.
std::string_view TrimView(std::string_view s);
// The letters a to z in upper case, everything else as it is.
std::string UpperAscii(std::string_view s);

// ---- Numbers, colours, alignments ----------------------------------------------
// Integers: an optional sign and decimal digits, or hexadecimal digits after "$" or
// "0x"; anything else is not an integer (nor is a value beyond 32 bits).
bool TryTextToInt(std::string_view text, int32_t& value);
int32_t TextToInt(std::string_view text);
int32_t TextToIntDef(std::string_view text, int32_t Default);
bool TextToBool(std::string_view text, bool Default);
// "," or "." as decimal separator; false when the text is not a finite number.
bool TryTextToFloat(std::string_view text, double& value);
float TextToFloat(std::string_view text, float Default);
// Read with the user's number format, four decimals kept.
double TextToCurrency(std::string_view text, double Default);
uint32_t TextToColor(std::string_view text, uint32_t Default);
enum TQVAlignment : int32_t { qaLeft = 0, qaRight = 1, qaCenter = 2 };
int32_t TextToAlignment(std::string_view text, int32_t Default);
enum TQVAnchor : int32_t { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
int32_t TextToAnchors(std::string_view text, int32_t Default);
int32_t TextToBevelShape(std::string_view text, int32_t Default);
int32_t TextToBevelStyle(std::string_view text, int32_t Default);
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

// ---- Lengths (results in millimetres) -------------------------------------------
float LengthTextToMM(std::string_view text);
std::string FormatMillimetres(double value);

// ---- Records from name=value lists ----------------------------------------------
struct TQVBounds {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    friend bool operator==(const TQVBounds&, const TQVBounds&) = default;
};
struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    friend bool operator==(const TRect&, const TRect&) = default;
};
// The value of "name=value" lines for a name (case-insensitive); empty when absent.
std::string ValueFromList(const std::vector<std::string>& values, std::string_view name);
TQVRect RectFromValues(const std::vector<std::string>& values);
TQVBounds BoundsFromValues(const std::vector<std::string>& values);
TQVRectF RectFFromValues(const std::vector<std::string>& values);
TQVRect LineFromValues(const std::vector<std::string>& values);
TRect CommaTextToBounds(std::string_view text);

// ---- Geometry ---------------------------------------------------------------------
TQVPointF MakeQVPointF(int32_t x, int32_t y);
TQVPointF QVRectTopLeft(const TQVRect& r);
TQVPointF QVRectTopRight(const TQVRect& r);
TQVPointF QVRectBottomLeft(const TQVRect& r);
TQVPointF QVRectBottomRight(const TQVRect& r);
TQVPointF QVRectLeftCenter(const TQVRect& r);
TQVPointF QVRectRightCenter(const TQVRect& r);
TQVPointF QVRectTopCenter(const TQVRect& r);
TQVPointF QVRectBottomCenter(const TQVRect& r);
void NormalizeQVRect(TQVRect& r);
void NormalizeQVRectF(TQVRectF& r);
void OffsetQVRect(TQVRect& r, int32_t dx, int32_t dy);
void OffsetQVRectF(TQVRectF& r, int32_t dx, int32_t dy);
void OffsetQVPointF(TQVPointF& p, float dx, float dy);
void InflateQVRect(TQVRect& r, int32_t dx, int32_t dy);
TRect QVRectToRect(const TQVRect& r);
TQVRect RectToQVRect(const TRect& rect);
TQVRect QVRectFToRect(const TQVRectF& r);
TRect FloatsToRect(float left, float top, float right, float bottom);
TQVPoint QVPointFToPoint(const TQVPointF& p);
bool IntersectQVRect(TQVRect& c, const TQVRect& a, const TQVRect& b);
int32_t NormalizeAngle(int32_t degrees);
float NormalizeAngleF(float degrees);

// ---- Text and lists ---------------------------------------------------------------
std::string XMLEscape(std::string_view text);
std::string XMLEscapeMultiline(std::string_view text);
void WriteXMLTextLines(std::ostream& file, std::string_view text);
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

// ---- Dates and times ------------------------------------------------------------
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second, int& ms);
// ISO 8601 (a zone offset is applied, the result is UTC); else year-month-day with
// "-"; 0 when neither.
TDateTime TextToDate(std::string_view text);
TDateTime TextToDateTime(std::string_view text);
TDateTime TextToTime(std::string_view text);
std::string DateToText(TDateTime value);
std::string TimeToText(TDateTime value);
std::string DateTimeToText(TDateTime value);
// yyyy-mm-ddThh:nn:ss.zzz, no zone designator.
std::string DateTimeToISO8601Text(TDateTime value);

// ---- Shortcuts, files -------------------------------------------------------------
// Low byte the key code, 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt.
std::string ShortCutToText(uint16_t code);
uint16_t TextToShortCut(std::string_view text);
// A new empty file "qv..." in the user's temporary folder; its full name.
std::string CreateTempFileName();

// ---- Text channel over an in-memory stream ------------------------------------------
// Text goes through the channel as UTF-8; the stream (the caller's bytes) holds it in
// the channel's code page. The channel buffers 128 characters and never owns the stream.
enum class TTextCodePage : uint16_t { UTF8 = 65001, UTF16LE = 1200 };

class TStringStreamText {
public:
    TStringStreamText();
    ~TStringStreamText();
    TStringStreamText(const TStringStreamText&) = delete;
    TStringStreamText& operator=(const TStringStreamText&) = delete;

    void SetCodePage(TTextCodePage cp);
    // Reading from the stream's start.
    void Reset();
    // Writing from the stream's start; what the stream held is replaced.
    void Rewrite();
    // Writing after what the stream holds.
    void Append();
    void Close();
    std::istream& In();
    std::ostream& Out();

private:
    friend void AssignStringStreamText(TStringStreamText& file, std::string& stream);
    class TBuffer;
    std::unique_ptr<TBuffer> FBuffer;
    std::unique_ptr<std::istream> FIn;
    std::unique_ptr<std::ostream> FOut;
};

// Binds the channel to the stream; open it with Reset, Rewrite or Append.
void AssignStringStreamText(TStringStreamText& file, std::string& stream);

} // namespace qv
