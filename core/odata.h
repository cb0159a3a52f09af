#pragma once
// The text forms in which GUIDs, time stamps and entity addresses travel to and
// from the online service. Stateless; callable from any thread.

#include "core/dataset.h"
#include "core/dates.h"
#include "core/texts.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// 36 lower-case hex digits with hyphens, no braces.
std::string GUIDToRESTString(const TGUID& guid);
// guid'...' for filters and keys; "null" for the empty GUID.
std::string GUIDToODataLiteral(const TGUID& guid);
// Braced (38) or unbraced (36) form, hex in either case; anything else raises
// EConvertError (a brace on one side only too).
TGUID RESTStringToGUID(std::string_view text);
// The same, but the empty GUID for a text that does not convert.
TGUID RESTStringToGUIDOrEmpty(std::string_view text);
// With create: a blank or unreadable text gives a new GUID. Without: a blank text
// gives the empty GUID, any other goes through RESTStringToGUID (and may raise).
TGUID StrToGUIDOrNew(std::string_view text, bool create);
// The member's 36-character text; the empty GUID for missing, null, blank or bad.
TGUID JSONFieldToGUID(const nlohmann::ordered_json& json, const std::string& name);
// A text or number member as text; empty when missing or null.
std::string JSONFieldToText(const nlohmann::ordered_json& json, const std::string& name);

// The entity's address relative to the service root: after the last "/" of
// d.__metadata.id or __metadata.id, else "__resturi", else empty.
std::string JSONToRESTUri(const nlohmann::ordered_json& json);

// "/Date(ms)/" to milliseconds; 0 for any other text (an offset suffix included).
int64_t ODataDateToMS(const std::string& text);
TDateTime ODataDateToDateTime(const std::string& text);
// "/Date(ms)/" as yyyy-mm-ddThh:nn:ss.zzzZ; any other text unchanged.
std::string ODataDateToDisplayText(const std::string& text);
// UTC date-time of milliseconds since 1970-01-01 (0 ms is 1970-01-01).
TDateTime UnixMSToDateTime(int64_t ms);
int64_t DateTimeToUnixMS(TDateTime value);
// The member read as "/Date(ms)/"; 0 when missing or not such a text.
int64_t JSONDateFieldToMS(const nlohmann::ordered_json& json, const std::string& name);
// An ISO 8601 text (taken as UTC) or a time of day as "/Date(ms)/"; a text that is
// already an OData date is returned as it is; unreadable gives "/Date(0)/".
std::string DateTimeTextToODataDate(const std::string& text);
int64_t DateTimeTextToMS(const std::string& text);

} // namespace qv
