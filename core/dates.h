#pragma once
// Dates and times: encoding, ISO 8601 and the user's date formats.

#include <ctime>
#include <string>
#include <string_view>

namespace qv {

// Days since 1899-12-30, the fraction being the time of day (the date-time value
// that stored files and the online service carry).
using TDateTime = double;

TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second, int& ms);
// ISO 8601 (a zone offset is applied, the result is UTC); else year-month-day with
// "-"; 0 when neither.
TDateTime TextToDate(std::string_view text);
TDateTime TextToDateTime(std::string_view text);
TDateTime TextToTime(std::string_view text);
// "yyyy-mm-dd", with withTime also followed by a blank and "h:nn[:ss]" (the fixed form
// lists and the service write); false when the text is not one or not a valid date.
bool TryFixedDateText(std::string_view text, bool withTime, TDateTime& value);
// "h:nn" or "h:nn:ss", a time of day; false for anything else.
bool TryClockText(std::string_view text, TDateTime& value);
std::string DateToText(TDateTime value);
std::string TimeToText(TDateTime value);
std::string DateTimeToText(TDateTime value);
// yyyy-mm-ddThh:nn:ss.zzz, no zone designator.
std::string DateTimeToISO8601Text(TDateTime value);
// The calendar fields as the C library's tm, for mktime or timegm; whether summer time
// holds is left to mktime (-1).
std::tm CalendarTm(int year, int month, int day, int hour, int minute, int second);

} // namespace qv
