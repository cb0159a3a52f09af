#pragma once
// The typed field kinds and the value conversions they share.

#include <optional>
#include <string>

namespace qv {

// Numbers, dates, times; the value kinds; combos; lists and choices; the render area.
void RegisterTypedFields();

// A number with "." or "," as decimal separator; 0 (ok false) when not a number.
double ReadFieldNumber(const std::string& text, bool* ok = nullptr);
// The value without the unit at its end (compared ignoring case).
std::string StripUnit(const std::string& value, const std::string& unit);
// An ISO 8601 date or date-time (UTC unless it says otherwise) as "YYYY-MM-DD";
// "" for anything else.
std::string IsoToStoredDate(const std::string& value);
// A time of day as stored: "1899-12-30THH:MM:SS.000Z".
std::string StoredTime(int seconds);
// Seconds since midnight of an ISO date-time or a time in the user's format; "" is
// midnight; none when unreadable.
std::optional<int> ReadFieldTime(const std::string& value);

}  // namespace qv
