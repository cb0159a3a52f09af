/*
 * Converts between the text and JSON forms used by the service and the program's own GUIDs,
 * date-times and entity addresses. RESTStringToGUID is the strict GUID reader; the softer variants
 * wrap it and turn its exception into an empty or a new GUID. Time stamps pass through int64
 * milliseconds since 1970, and UnixMSToDateTime and DateTimeToUnixMS are the bridges to TDateTime,
 * which counts days from 1899-12-30. The JSON functions answer with an empty value or 0 when they
 * are handed something that is not an object.
 */
#include "core/odata.h"

#include "core/texts.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace qv {

std::string GUIDToRESTString(const TGUID& guid) { return GUIDToIDString(guid); }

std::string GUIDToODataLiteral(const TGUID& guid)
{
    return guid.IsEmpty() ? std::string("null") : "guid'" + GUIDToRESTString(guid) + "'";
}

TGUID RESTStringToGUID(std::string_view text)
{
    std::string t(text);
    // Braces are added only when both are missing. A text with a brace on one side goes on
    // unchanged, so that TryBracedTextToGUID refuses it.
    if (t.empty() || (t.front() != '{' && t.back() != '}'))
        t = "{" + t + "}";
    TGUID g;
    if (!TryBracedTextToGUID(t, g))
        throw EConvertError("'" + std::string(text) + "' is not a valid GUID value");
    return g;
}

TGUID RESTStringToGUIDOrEmpty(std::string_view text)
{
    std::string_view t = TrimView(text);
    if (t.empty())
        return {};
    try {
        return RESTStringToGUID(t);
    } catch (const EConvertError&) {
        return {};
    }
}

TGUID StrToGUIDOrNew(std::string_view text, bool create)
{
    std::string_view t = TrimView(text);
    if (!create)
        return t.empty() ? TGUID{} : RESTStringToGUID(t);
    if (t.empty())
        return TGUID::NewGUID();
    try {
        return RESTStringToGUID(t);
    } catch (const EConvertError&) {
        return TGUID::NewGUID();
    }
}

std::string JSONFieldToText(const nlohmann::ordered_json& json, const std::string& name)
{
    if (!json.is_object())
        return {};
    auto it = json.find(name);
    if (it == json.end() || it->is_null())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    // Anything but a string comes back as its JSON text: the number 12 gives "12", true gives
    // "true", and an object gives its whole source form.
    return it->dump();
}

TGUID JSONFieldToGUID(const nlohmann::ordered_json& json, const std::string& name)
{
    if (!json.is_object())
        return {};
    auto it = json.find(name);
    if (it == json.end() || !it->is_string())
        return {};
    const std::string& s = it->get_ref<const std::string&>();
    // Only the unbraced form counts here: a braced 38-character text, which RESTStringToGUID
    // accepts, gives the empty GUID.
    if (s.size() != 36)
        return {};
    TGUID g;
    return TryBracedTextToGUID("{" + s + "}", g) ? g : TGUID{};
}

namespace {
// The service names an entity by its URL: the last path segment, its escapes undone
// (the client escapes an address once more when it sends it).
std::string AfterLastSlash(const std::string& s)
{
    // The cut comes before the unescaping, so an escaped slash (%2F) inside the last segment does
    // not split it.
    size_t p = s.rfind('/');
    const std::string seg = p == std::string::npos ? s : s.substr(p + 1);
    std::string out;
    for (size_t i = 0; i < seg.size(); ++i) {
        // A "%" without two hex digits behind it is copied as it stands. In "a%20b" the digits
        // "20" at i = 1 become character 32, i skips them, and the result is "a b".
        if (seg[i] == '%' && i + 2 < seg.size() && std::isxdigit(static_cast<unsigned char>(seg[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(seg[i + 2]))) {
            out += char(std::stoi(seg.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            out += seg[i];
    }
    return out;
}

// The result points into obj and must not outlive it.
const nlohmann::ordered_json* MetadataId(const nlohmann::ordered_json& obj)
{
    if (!obj.is_object())
        return nullptr;
    auto md = obj.find("__metadata");
    if (md == obj.end() || !md->is_object())
        return nullptr;
    auto id = md->find("id");
    return id != md->end() && id->is_string() ? &*id : nullptr;
}
} // namespace

std::string JSONToRESTUri(const nlohmann::ordered_json& json)
{
    if (!json.is_object())
        return {};
    if (auto d = json.find("d"); d != json.end())
        if (const auto* id = MetadataId(*d))
            return AfterLastSlash(id->get<std::string>());
    if (const auto* id = MetadataId(json))
        return AfterLastSlash(id->get<std::string>());
    if (auto r = json.find("__resturi"); r != json.end() && r->is_string())
        return r->get<std::string>();
    return {};
}

int64_t ODataDateToMS(const std::string& text)
{
    // Eight characters are "/Date(" plus ")/", so the two compares cannot overlap. "/Date()/"
    // passes this test, but from_chars then finds no digits and the result is 0.
    if (text.size() < 8 || text.compare(0, 6, "/Date(") != 0 || text.compare(text.size() - 2, 2, ")/") != 0)
        return 0;
    const char* b = text.data() + 6;
    const char* e = text.data() + text.size() - 2;
    int64_t ms = 0;
    auto [p, ec] = std::from_chars(b, e, ms);
    // The number must reach right up to ")/": "/Date(1000)/" gives 1000, while "/Date(1000+0060)/"
    // stops at the "+" and gives 0, as does a number too large for int64.
    return ec == std::errc() && p == e ? ms : 0;
}

TDateTime UnixMSToDateTime(int64_t ms)
{
    // Whole seconds first, so that the fraction is not lost in the day count.
    int64_t secs = ms / 1000;
    // 25569 is the day number of 1970-01-01. For times before it both parts are negative and still
    // add up: -1500 ms splits into -1 s and -500 ms.
    return 25569.0 + double(secs) / 86400.0 + double(ms % 1000) / 86400000.0;
}

int64_t DateTimeToUnixMS(TDateTime value)
{
    int y, mo, d, h, mi, s, msec;
    DecodeDateTime(value, y, mo, d, h, mi, s, msec);
    // The day count is rounded to a whole number and the time is added in integers, so no
    // floating-point error reaches the milliseconds. 1970-01-02 00:00:01.500 gives 1 day, then
    // (86400 + 1) * 1000 + 500 = 86401500.
    double days = std::floor(EncodeDateTime(y, mo, d) - 25569.0 + 0.5);
    return (int64_t(days) * 86400 + h * 3600 + mi * 60 + s) * 1000 + msec;
}

TDateTime ODataDateToDateTime(const std::string& text)
{
    // 0 is 1899-12-30. A text that has the prefix but no readable number gives 1970-01-01 instead,
    // because ODataDateToMS answers 0 for it.
    if (text.rfind("/Date(", 0) != 0)
        return 0;
    return UnixMSToDateTime(ODataDateToMS(text));
}

std::string ODataDateToDisplayText(const std::string& text)
{
    if (text.rfind("/Date(", 0) != 0)
        return text;
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(UnixMSToDateTime(ODataDateToMS(text)), y, mo, d, h, mi, s, ms);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3dZ", y, mo, d, h, mi, s, ms);
    return buf;
}

int64_t JSONDateFieldToMS(const nlohmann::ordered_json& json, const std::string& name)
{
    if (!json.is_object())
        return 0;
    auto it = json.find(name);
    if (it == json.end() || !it->is_string())
        return 0;
    return ODataDateToMS(it->get<std::string>());
}

namespace {
// False when the text is no date-time; a time of day reads on 1899-12-30.
bool ReadDateTimeText(const std::string& text, int64_t& ms)
{
    TDateTime v = 0;
    // A colon at index 2 marks a time of day, as in "08:30:00". On day 0 that is -25569 * 86400 +
    // 30600 seconds, so the result is -2209131000000 ms.
    if (text.size() < 6 || text[2] != ':') {
        std::string_view t = TrimView(text);
        if (t.empty())
            return false;
        v = TextToDateTime(t);
        // 0 is taken as "not readable", so midnight of 1899-12-30 cannot be given as a date-time
        // text.
        if (v == 0)
            return false;
    } else {
        v = TextToTime(text);
    }
    ms = DateTimeToUnixMS(v);
    return true;
}
} // namespace

std::string DateTimeTextToODataDate(const std::string& text)
{
    if (text.rfind("/Date(", 0) == 0)
        return text;
    int64_t ms = 0;
    if (!ReadDateTimeText(text, ms))
        ms = 0;
    return "/Date(" + std::to_string(ms) + ")/";
}

int64_t DateTimeTextToMS(const std::string& text)
{
    int64_t ms = 0;
    return ReadDateTimeText(text, ms) ? ms : 0;
}

} // namespace qv
