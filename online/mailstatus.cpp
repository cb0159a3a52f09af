/*
 * Turns the mail web service's answers into texts for display and sends the requests that act on
 * its batches. FetchFullBatchData gets the user's batches and passes the parsed answer to
 * ApplyAnswer, which replaces the stored batches and their order together; the lookups and the
 * finished check read that state until the next answer. The retry, acknowledge and pending
 * requests are static and leave the stored state alone, so a new fetch is needed to see their
 * effect. A failed request comes back as false or 0 rather than as an exception.
 */
#include "online/mailstatus.h"

#include "core/dates.h"
#include "core/format.h"
#include "core/numbers.h"
#include "core/texts.h"
#include "core/uil.h"
#include "online/mailconfig.h"
#include "online/mailhooks.h"
#include "online/mailjobs.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace qv {

namespace {

using json = nlohmann::ordered_json;

// Every byte but the unreserved ones percent-encoded.
std::string StatusEncode(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // The unsigned char matters: isalnum is undefined for most negative values, and the shift
        // below needs 0 to 255. A space becomes "%20", "ä" (C3 A4) becomes "%C3%A4".
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Sends one request with the configured base URL and account. A content type is given only when
// there is a body.
TMailHttpAnswer StatusRequest(const std::string& method, const std::string& path, const std::string& body,
                              long timeoutMs = 10000)
{
    const TMailConfig& c = MailConfig();
    return MailServiceRequest(c.FAPIBaseURL, c.FAPIUser, c.FAPIPassword, method, path, body,
                              body.empty() ? std::string() : "application/json", "application/json", timeoutMs);
}

// Gives 0 unless the status is 200 and the body is a JSON object. The false passed to parse turns
// broken JSON into a discarded value instead of an exception, and that value fails is_object.
int RetriedCount(const TMailHttpAnswer& a)
{
    if (a.Status != 200)
        return 0;
    const json doc = json::parse(a.Body, nullptr, false);
    return doc.is_object() ? MailStatusIntMember(&doc, "retriedCount", 0) : 0;
}

} // namespace

// ---- members -------------------------------------------------------------------------------

std::string MailStatusMember(const json* o, const char* name, const std::string& def)
{
    if (!o || !o->is_object())
        return def;
    auto it = o->find(name);
    if (it == o->end() || it->is_null())
        return def;
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_number() || it->is_boolean())
        return it->dump();
    return def;
}

// Goes through the text, so that 3 and "3" read the same; a missing, empty or unreadable value
// gives def.
int MailStatusIntMember(const json* o, const char* name, int def)
{
    const std::string t = MailStatusMember(o, name);
    if (t.empty())
        return def;
    int v = 0;
    return TryTextToInt(t, v) ? v : def;
}

// def stands in for a missing or empty value; other content that is not "true", such as "yes" or
// 1, reads as false.
bool MailStatusBoolMember(const json* o, const char* name, bool def)
{
    const std::string t = MailStatusMember(o, name);
    return t.empty() ? def : SameAsciiNoCase(t, "true");
}

std::string MailStatusText(const std::string& status)
{
    // Service word, key of the language text, default text. The comparison ignores case, unlike
    // the one in AllBatchesFinished.
    static const char* const table[][3] = {
        {"QUEUED", "ST_QUEUED", "Queued"},          {"PROCESSING", "ST_PROCESSING", "Processing"},
        {"COMPLETED", "ST_COMPLETED", "Completed"}, {"FAILED", "ST_FAILED", "Failed"},
        {"SENDING", "ST_SENDING", "Sending"},       {"SENT", "ST_SENT", "Sent"},
        {"RETRY_PENDING", "ST_RETRY_PENDING", "Retry pending"},
    };
    for (const auto& row : table)
        if (SameAsciiNoCase(status, row[0]))
            return GetUILText("MAIL_STATUS", row[1], row[2]);
    return status;
}

std::string MailStatusTime(const std::string& text, bool withSeconds)
{
    int y, mo, d, h, mi, s, n = 0;
    char sep = 0;
    const std::string t(TrimView(text));
    // %n stores how many characters were read and is not counted in the 7. Requiring 19 refuses
    // short fields: an hour written "9" instead of "09" ends at 18. Second 60 is let through as a
    // leap second.
    if (std::sscanf(t.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &y, &mo, &d, &sep, &h, &mi, &s, &n) != 7 ||
        (sep != 'T' && sep != ' ') || n != 19 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60)
        return text;
    // A fraction of a second is read over and not shown.
    size_t i = 19;
    if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
        ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
            ++i;
    }
    if (i < t.size()) {
        // A zone: the moment is shown in local time.
        int offset = 0;
        if ((t[i] == 'Z' || t[i] == 'z') && i + 1 == t.size()) {
            offset = 0;
        } else if (t[i] == '+' || t[i] == '-') {
            int oh = 0, om = 0;
            const std::string zone = t.substr(i + 1);
            // The zone may read "+02:00", "+0200" or "+02"; the size tests refuse anything left
            // over behind the digits.
            if (!(std::sscanf(zone.c_str(), "%2d:%2d", &oh, &om) == 2 && zone.size() == 5) &&
                !(std::sscanf(zone.c_str(), "%2d%2d", &oh, &om) == 2 && zone.size() == 4) &&
                !(std::sscanf(zone.c_str(), "%2d", &oh) == 1 && zone.size() == 2))
                return text;
            offset = (t[i] == '+' ? 1 : -1) * (oh * 60 + om);
        } else {
            return text;
        }
        std::tm tm = CalendarTm(y, mo, d, h, mi, s);
        // timegm reads the fields as UTC, so the offset is taken off: 12:00 with +02:00 has an
        // offset of 120 minutes and is the moment 10:00 UTC, which localtime_r turns into local
        // time.
        const std::time_t utc = timegm(&tm) - std::time_t(offset) * 60;
        std::tm local{};
        localtime_r(&utc, &local);
        y = local.tm_year + 1900;
        mo = local.tm_mon + 1;
        d = local.tm_mday;
        h = local.tm_hour;
        mi = local.tm_min;
        s = local.tm_sec;
    }
    char buf[32];
    if (withSeconds)
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", d, mo, y, h, mi, s);
    else
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d", d, mo, y, h, mi);
    return buf;
}

std::string MailStatusBatchText(const json& batch)
{
    std::string text = MailStatusText(MailStatusMember(&batch, "status"));
    const std::string created = MailStatusMember(&batch, "createdAt");
    if (!created.empty())
        text = MailStatusTime(created, false) + "  \xE2\x80\x93  " + text;
    // The counts stay text, and a missing one shows as "0". With the default texts a row ends like
    // "Completed  (Total: 5 / Sent: 4 / Failed: 1)".
    return text + Format("  (%s: %s / %s: %s / %s: %s)", GetUILText("MAIL_STATUS", "COL_TOTAL", "Total"),
                         MailStatusMember(&batch, "totalCount", "0"), GetUILText("MAIL_STATUS", "COL_SENT", "Sent"),
                         MailStatusMember(&batch, "sentCount", "0"), GetUILText("MAIL_STATUS", "COL_FAILED", "Failed"),
                         MailStatusMember(&batch, "failedCount", "0"));
}

// A null item or an unknown column gives an empty text. DESCRIPTION falls back from guestName to
// recipientName to the address; RETRIES stays blank at 0.
std::string MailStatusItemText(const json* item, const std::string& col, const std::string& guestName)
{
    if (!item)
        return {};
    if (SameAsciiNoCase(col, "DESCRIPTION")) {
        if (!guestName.empty())
            return guestName;
        const std::string name = MailStatusMember(item, "recipientName");
        return name.empty() ? MailStatusMember(item, "recipient") : name;
    }
    if (SameAsciiNoCase(col, "EMAIL"))
        return MailStatusMember(item, "recipient");
    if (SameAsciiNoCase(col, "STATUS"))
        return MailStatusText(MailStatusMember(item, "status"));
    if (SameAsciiNoCase(col, "SUBJECT"))
        return MailStatusMember(item, "subject");
    if (SameAsciiNoCase(col, "TEMPLATE"))
        return MailStatusMember(item, "templateName");
    if (SameAsciiNoCase(col, "RETRIES")) {
        const int n = MailStatusIntMember(item, "retryCount", 0);
        return n > 0 ? std::to_string(n) : std::string();
    }
    if (SameAsciiNoCase(col, "ERROR"))
        return MailStatusMember(item, "lastError");
    if (SameAsciiNoCase(col, "SENT_AT")) {
        const std::string at = MailStatusMember(item, "sentAt");
        return at.empty() ? at : MailStatusTime(at, true);
    }
    return {};
}

// ---- data ----------------------------------------------------------------------------------

bool TMailStatusData::FetchFullBatchData(const std::string& userId)
{
    try {
        const TMailHttpAnswer a = StatusRequest("GET", "send/batches/full?userId=" + StatusEncode(userId), {});
        if (a.Status != 200) {
            MailDebugLog("FetchFullBatchData: HTTP " + std::to_string(a.Status));
            return false;
        }
        return ApplyAnswer(json::parse(a.Body, nullptr, false));
    } catch (const std::exception& e) {
        MailDebugLog(std::string("FetchFullBatchData failed: ") + e.what());
        return false;
    }
}

// Builds the new state in locals and moves it in at the end. An object without "batches" is valid
// and empties the store. Pointers that Batch and Item gave out earlier must not be used after
// this.
bool TMailStatusData::ApplyAnswer(const json& answer)
{
    if (!answer.is_object())
        return false;
    std::vector<std::string> order;
    std::map<std::string, json> data;
    auto batches = answer.find("batches");
    if (batches != answer.end() && batches->is_array()) {
        for (const json& b : *batches) {
            if (!b.is_object())
                continue;
            auto id = b.find("batchId");
            if (id == b.end() || id->is_null())
                continue;
            const std::string key = MailStatusMember(&b, "batchId");
            // A repeated id keeps its first place in the order but takes the later data, so
            // FBatchOrder has no duplicates and names the same ids as the map.
            if (!data.count(key))
                order.push_back(key);
            data[key] = b;
        }
    }
    FBatchData = std::move(data);
    FBatchOrder = std::move(order);
    return true;
}

// A batch without a status counts as unfinished.
bool TMailStatusData::AllBatchesFinished() const
{
    for (const auto& [id, b] : FBatchData) {
        const std::string s = MailStatusMember(&b, "status");
        if (s != "COMPLETED" && s != "FAILED")
            return false;
    }
    return true;
}

const json* TMailStatusData::Batch(const std::string& batchId) const
{
    auto it = FBatchData.find(batchId);
    return it == FBatchData.end() ? nullptr : &it->second;
}

// index is tested for negatives before the cast, which would turn -1 into a huge number. The
// pointer leads into the stored batch.
const json* TMailStatusData::Item(const std::string& batchId, int index) const
{
    const json* b = Batch(batchId);
    if (!b || index < 0)
        return nullptr;
    auto items = b->find("items");
    if (items == b->end() || !items->is_array() || size_t(index) >= items->size())
        return nullptr;
    const json& item = (*items)[size_t(index)];
    return item.is_object() ? &item : nullptr;
}

// Counts the array as it stands, entries that are not objects included, so Item can return null
// for an index below this count.
int TMailStatusData::ItemCount(const std::string& batchId) const
{
    const json* b = Batch(batchId);
    if (!b)
        return 0;
    auto items = b->find("items");
    return items != b->end() && items->is_array() ? int(items->size()) : 0;
}

int TMailStatusData::RetryFailedMails(const std::string& batchId)
{
    try {
        return RetriedCount(StatusRequest("POST", "send/status/" + StatusEncode(batchId) + "/retry", {}));
    } catch (const std::exception& e) {
        MailDebugLog(std::string("RetryFailedMails failed: ") + e.what());
        return 0;
    }
}

int TMailStatusData::RetrySelectedMails(const std::string& batchId, const std::vector<int>& indices)
{
    try {
        // Indices 0 and 2 go out as {"indices":[0,2]}.
        json body = json::object();
        body["indices"] = indices;
        return RetriedCount(
            StatusRequest("POST", "send/status/" + StatusEncode(batchId) + "/retry/selected", body.dump()));
    } catch (const std::exception& e) {
        MailDebugLog(std::string("RetrySelectedMails failed: ") + e.what());
        return 0;
    }
}

bool TMailStatusData::AcknowledgeBatch(const std::string& batchId)
{
    try {
        // Status 200 alone counts as success; the stored batch stays until the next fetch.
        return StatusRequest("DELETE", "send/status/" + StatusEncode(batchId), {}).Status == 200;
    } catch (const std::exception& e) {
        MailDebugLog(std::string("AcknowledgeBatch failed: ") + e.what());
        return false;
    }
}

bool TMailStatusData::HasPendingBatches(const std::string& userId)
{
    try {
        // Passes a timeout of 5 seconds instead of the default 10; a failure reads as no pending
        // batches.
        const TMailHttpAnswer a =
            StatusRequest("GET", "send/batches?userId=" + StatusEncode(userId) + "&status=pending", {}, 5000);
        if (a.Status != 200)
            return false;
        const json doc = json::parse(a.Body, nullptr, false);
        return doc.is_object() && MailStatusIntMember(&doc, "batchCount", 0) > 0;
    } catch (const std::exception& e) {
        MailDebugLog(std::string("HasPendingBatches check failed: ") + e.what());
        return false;
    }
}

} // namespace qv
