/*
 * Converts between date-time values, calendar fields and text. Text is parsed into fields,
 * ValidDate checks any date, and DaysFromCivil and FromDayAndMs turn the result into a value.
 * Writing goes the other way: DecodeDateTime splits the value into fields, which then feed ICU or
 * the ISO text. The private parsers report bad input by returning false, EncodeDateTime throws,
 * and the TextTo functions return 0. Nothing is remembered between calls, but the user's formats
 * depend on ICU's default locale.
 */
#include "core/dates.h"

#include "core/texts.h"
#include "core/textdetail.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <memory>

namespace qv {

using text_detail::IsBlank;

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the very end of a year. For 1970-01-01, y becomes 1969, era 4, yoe 369 and doy
    // 306; doe is then 135080, and 4 * 146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted by 399 first to round down.
    // That keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

// The inverse of DaysFromCivil, using the same March-based years and 400-year eras of 146097 days.
// Day 0 gives doe 135080, yoe 369, doy 306 and mp 10, which is January 1; the last line then adds
// one to 1969.
void CivilFromDays(int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // The three corrections take out the leap days before dividing by 365; without them the last
    // days of later years in the era would spill into the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yy + (m <= 2));
}

constexpr int64_t kUnixEpochDays = 25569; // 1970-01-01 as a date-time value
// The day before 0001-01-01 and 10000-01-01; a negative value's fraction still counts
// forward from midnight, so everything strictly between them is a date of those years.
constexpr double kMinDateTime = -693594;
constexpr double kMaxDateTime = 2958466;

// Must pass before DaysFromCivil is given fields from text or a caller, as that function checks
// nothing itself. The month test also guards the index into the table.
bool ValidDate(int y, int m, int d)
{
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1)
        return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// The sign of the day decides which way the fraction is applied: day -1 at 06:00 is -1.25, not
// -0.75. msOfDay must lie within one day, from 0 to 86399999, or the fraction would change the
// day.
TDateTime FromDayAndMs(int64_t days, int64_t msOfDay)
{
    double frac = double(msOfDay) / 86400000.0;
    // Before 1899-12-30 the fraction still counts forward from midnight.
    return days >= 0 ? double(days) + frac : double(days) - frac;
}

// Reads exactly count digits. On failure p and out stay as they were, so a caller's position moves
// on success alone.
bool ReadDigits(std::string_view s, size_t& p, size_t count, int& out)
{
    if (p + count > s.size())
        return false;
    int v = 0;
    for (size_t i = 0; i < count; ++i) {
        char c = s[p + i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    p += count;
    return true;
}

// hh:mm[:ss[.fff...]] or hhmm[ss[.fff]]; p after the time.
bool ParseISOTime(std::string_view s, size_t& p, int64_t& msOfDay)
{
    int h = 0, n = 0, sec = 0, ms = 0;
    if (!ReadDigits(s, p, 2, h))
        return false;
    bool colon = p < s.size() && s[p] == ':';
    if (colon)
        ++p;
    if (!ReadDigits(s, p, 2, n))
        return false;
    // Seconds must follow the style of the minutes: after a colon another colon is needed,
    // otherwise a digit. In "1230+0100" the sign ends the time and is left for ParseZone.
    if ((colon && p < s.size() && s[p] == ':') || (!colon && p < s.size() && s[p] >= '0' && s[p] <= '9')) {
        if (colon)
            ++p;
        if (!ReadDigits(s, p, 2, sec))
            return false;
        if (p < s.size() && (s[p] == '.' || s[p] == ',')) {
            ++p;
            size_t start = p;
            double scale = 100;
            // Each digit adds its share of a millisecond count, so ".5" gives 500 and ".1239"
            // gives 123. Digits past the third are cut off rather than rounded, and the small
            // addend keeps a sum such as 122.9999999 from dropping to 122.
            double frac = 0;
            while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
                frac += (s[p] - '0') * scale;
                scale /= 10;
                ++p;
            }
            if (p == start)
                return false;
            ms = int(std::lround(std::floor(frac + 1e-6)));
        }
    }
    // Hour 24 passes only as 24:00 exactly. It yields 86400000 ms, a full day, which ParseISO8601
    // carries into the next date.
    if (h > 24 || n > 59 || sec > 60 || (h == 24 && (n || sec || ms)))
        return false;
    if (sec == 60)
        sec = 59; // leap second
    msOfDay = ((int64_t(h) * 60 + n) * 60 + sec) * 1000 + ms;
    return true;
}

// "Z", "+hh", "+hh:mm", "+hhmm" or nothing; minutes east of UTC.
bool ParseZone(std::string_view s, size_t& p, int& offsetMinutes)
{
    // The zone is the last part of the text, so success requires p to reach the end; trailing
    // characters make the whole parse fail. "+0530" gives 330 and "-03:30" gives -210.
    offsetMinutes = 0;
    if (p == s.size())
        return true;
    if (s[p] == 'Z' || s[p] == 'z') {
        ++p;
        return p == s.size();
    }
    if (s[p] != '+' && s[p] != '-')
        return false;
    int sign = s[p] == '-' ? -1 : 1;
    ++p;
    int hh = 0, mm = 0;
    if (!ReadDigits(s, p, 2, hh))
        return false;
    if (p < s.size() && s[p] == ':')
        ++p;
    if (p < s.size() && !ReadDigits(s, p, 2, mm))
        return false;
    if (p != s.size() || hh > 23 || mm > 59)
        return false;
    offsetMinutes = sign * (hh * 60 + mm);
    return true;
}

// Accepts a date, a time or both, and applies the zone. value is written only on success, but
// hasDate may already be true when a later part fails, so the result must be tested first.
bool ParseISO8601(std::string_view text, TDateTime& value, bool& hasDate)
{
    std::string_view s = TrimView(text);
    size_t p = 0;
    int y = 0, m = 0, d = 0;
    int64_t ms = 0;
    hasDate = false;
    // The length test comes first because it makes s[2] and s[0] valid to read. A colon in third
    // place, as in "12:30:45", or a leading T marks a time without a date.
    if (s.size() >= 8 && s[2] != ':' && s[0] != 'T' && s[0] != 't') {
        if (!ReadDigits(s, p, 4, y))
            return false;
        // The first separator sets the style: with one dash a second is required, so "2024-0105"
        // is refused while "20240105" is read.
        bool dash = p < s.size() && s[p] == '-';
        if (dash)
            ++p;
        if (!ReadDigits(s, p, 2, m))
            return false;
        if (dash) {
            if (p >= s.size() || s[p] != '-')
                return false;
            ++p;
        }
        if (!ReadDigits(s, p, 2, d) || !ValidDate(y, m, d))
            return false;
        hasDate = true;
        if (p < s.size() && (s[p] == 'T' || s[p] == 't' || s[p] == ' ')) {
            ++p;
            if (!ParseISOTime(s, p, ms))
                return false;
        }
    } else {
        if (p < s.size() && (s[p] == 'T' || s[p] == 't'))
            ++p;
        if (!ParseISOTime(s, p, ms))
            return false;
    }
    int offset = 0;
    if (!ParseZone(s, p, offset))
        return false;
    int64_t days = hasDate ? DaysFromCivil(y, unsigned(m), unsigned(d)) + kUnixEpochDays : 0;
    // Going to UTC can leave the day in either direction, so the carry is rounded down. For
    // 2024-01-01T00:30+02:00 the total is -5400000, the carry -1 and the rest 81000000, which is
    // 22:30 on 2023-12-31.
    int64_t total = ms - int64_t(offset) * 60000;
    int64_t carry = total >= 0 ? total / 86400000 : -((-total + 86399999) / 86400000);
    value = FromDayAndMs(days + carry, total - carry * 86400000);
    return true;
}

// h[:nn[:ss]], one or two digits each, the whole of s; parts says how many were given.
bool ParseClock(std::string_view s, int64_t& msOfDay, int& parts)
{
    size_t p = 0;
    int t[3] = {0, 0, 0};
    parts = 0;
    while (parts < 3) {
        size_t start = p;
        int v = 0;
        // The limit of two digits leaves a third one unread, and the end test below then rejects a
        // text such as "123". "9:5" is read as 09:05.
        while (p < s.size() && s[p] >= '0' && s[p] <= '9' && p - start < 2)
            v = v * 10 + (s[p++] - '0');
        if (p == start)
            return false;
        t[parts++] = v;
        if (p < s.size() && s[p] == ':')
            ++p;
        else
            break;
    }
    if (p != s.size() || t[0] > 23 || t[1] > 59 || t[2] > 59)
        return false;
    msOfDay = ((int64_t(t[0]) * 60 + t[1]) * 60 + t[2]) * 1000;
    return true;
}

// The module's fixed date format: year-month-day with "-", time with ":".
bool ParseFixedDate(std::string_view text, bool withTime, TDateTime& value)
{
    std::string_view s = TrimView(text);
    int parts[3] = {0, 0, 0};
    size_t p = 0;
    for (int i = 0; i < 3; ++i) {
        size_t start = p;
        int v = 0;
        // Unlike the ISO form, each part may have one to four digits, so "2024-1-5" is read here.
        // The limit also keeps v from overflowing, and the year is taken literally: "24-1-5" is
        // the year 24.
        while (p < s.size() && s[p] >= '0' && s[p] <= '9' && p - start < 4)
            v = v * 10 + (s[p++] - '0');
        if (p == start)
            return false;
        parts[i] = v;
        if (i < 2) {
            if (p >= s.size() || s[p] != '-')
                return false;
            ++p;
        }
    }
    int y = parts[0];
    if (!ValidDate(y, parts[1], parts[2]))
        return false;
    int64_t ms = 0;
    if (p < s.size()) {
        if (!withTime || !IsBlank(s[p]))
            return false;
        while (p < s.size() && IsBlank(s[p]))
            ++p;
        int given = 0;
        if (!ParseClock(s.substr(p), ms, given))
            return false;
    }
    value = FromDayAndMs(DaysFromCivil(y, unsigned(parts[1]), unsigned(parts[2])) + kUnixEpochDays, ms);
    return true;
}

// Formats by way of the decoded fields, since a negative value isn't linear in time: -1.25 is
// 06:00 on 1899-12-29, while plain scaling would give 18:00 on the 28th. Returns an empty text
// when ICU supplies no formatter.
std::string IcuFormat(TDateTime value, icu::DateFormat::EStyle dateStyle, icu::DateFormat::EStyle timeStyle)
{
    std::unique_ptr<icu::DateFormat> f(
        icu::DateFormat::createDateTimeInstance(dateStyle, timeStyle, icu::Locale::getDefault()));
    if (!f)
        return {};
    // The value carries no zone; show its fields as they are.
    f->adoptTimeZone(icu::TimeZone::createTimeZone("Etc/UTC"));
    int y, m, d, h, n, s, ms;
    DecodeDateTime(value, y, m, d, h, n, s, ms);
    double udate =
        (double(DaysFromCivil(y, unsigned(m), unsigned(d))) * 86400.0 + h * 3600.0 + n * 60.0 + s) * 1000.0 + ms;
    icu::UnicodeString out;
    f->format(udate, out);
    std::string r;
    out.toUTF8String(r);
    return r;
}

} // namespace

// Stricter than the ISO parser: hour 24 and second 60 throw here. 2024-01-02 at 12:00 becomes
// 45293.5.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms)
{
    if (!ValidDate(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59 || ms < 0 || ms > 999)
        throw EConvertError("Invalid date or time");
    int64_t days = DaysFromCivil(year, unsigned(month), unsigned(day)) + kUnixEpochDays;
    return FromDayAndMs(days, ((int64_t(hour) * 60 + minute) * 60 + second) * 1000 + ms);
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second, int& ms)
{
    // Outside the years 1 to 9999 there is no date to show; such a value (or NaN) reads as 0.
    if (!(value > kMinDateTime && value < kMaxDateTime))
        value = 0;
    double whole = std::trunc(value);
    int64_t days = int64_t(whole);
    int64_t msOfDay = std::llround(std::fabs(value - whole) * 86400000.0);
    // Rounding to milliseconds can fill the day, so it rolls over to 00:00 of the next one. Adding
    // one is right for negative days as well, because their fraction also counts forward.
    if (msOfDay >= 86400000) {
        msOfDay -= 86400000;
        days += 1;
    }
    CivilFromDays(days - kUnixEpochDays, year, month, day);
    hour = int(msOfDay / 3600000);
    minute = int(msOfDay / 60000 % 60);
    second = int(msOfDay / 1000 % 60);
    ms = int(msOfDay % 1000);
}

namespace {

// ISO is tried first, then the looser fixed form. withTime affects the second alone, so an ISO
// text keeps its time of day even through TextToDate. The 0 for unreadable text is also the value
// of 1899-12-30.
TDateTime ReadDateText(std::string_view text, bool withTime)
{
    TDateTime v = 0;
    bool hasDate = false;
    if (ParseISO8601(text, v, hasDate) && hasDate)
        return v;
    if (ParseFixedDate(text, withTime, v))
        return v;
    return 0;
}

} // namespace

TDateTime TextToDate(std::string_view text) { return ReadDateText(text, false); }

bool TryFixedDateText(std::string_view text, bool withTime, TDateTime& value)
{
    return ParseFixedDate(text, withTime, value);
}

bool TryClockText(std::string_view text, TDateTime& value)
{
    int64_t ms = 0;
    int parts = 0;
    // At least hours and minutes are required, so a bare number such as "12" isn't taken for a
    // time.
    if (!ParseClock(TrimView(text), ms, parts) || parts < 2)
        return false;
    value = FromDayAndMs(0, ms);
    return true;
}
TDateTime TextToDateTime(std::string_view text) { return ReadDateText(text, true); }

// Any date is dropped. The absolute value matters when a zone moves a time before day 0:
// "00:30+02:00" is -1.9375, which yields 0.9375, or 22:30. Unreadable text gives 0, the same as
// midnight.
TDateTime TextToTime(std::string_view text)
{
    TDateTime v = 0;
    bool hasDate = false;
    if (!ParseISO8601(text, v, hasDate))
        return 0;
    return std::fabs(v - std::trunc(v));
}

std::string DateToText(TDateTime value) { return IcuFormat(value, icu::DateFormat::kShort, icu::DateFormat::kNone); }
std::string TimeToText(TDateTime value) { return IcuFormat(value, icu::DateFormat::kNone, icu::DateFormat::kShort); }
std::string DateTimeToText(TDateTime value) { return TimeToText(value) + " " + DateToText(value); }

// A value outside the supported years is decoded as 0 and so appears as 1899-12-30T00:00:00.000.
std::string DateTimeToISO8601Text(TDateTime value)
{
    int y, m, d, h, n, s, ms;
    DecodeDateTime(value, y, m, d, h, n, s, ms);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", y, m, d, h, n, s, ms);
    return buf;
}

// tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2. The fields
// aren't checked, and the weekday and day of the year stay 0.
std::tm CalendarTm(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return tm;
}

} // namespace qv
