/*
 * Keeps one ticket record per guest of an event and carries it between memory, the online service
 * and the event file. FLinks owns the records and FGuestTicketMap finds them by guest GUID, so
 * adding or taking out a record has to touch both. The selection methods mark a ticket or mail as
 * wanted; the delivery methods then turn that mark into printed, queued or mailed and adjust
 * counts and times. Records also arrive as JSON through CreateObjectFromJSON or as XML through
 * TTicketXMLHandler, and in both cases the newcomer replaces the guest's older record. Taking a
 * record out leaves an empty slot that Links() closes at its next call, so code that walks the
 * table should go through Links().
 */
#include "event/tickets.h"

#include "core/dates.h"
#include "core/logger.h"
#include "core/numbers.h"
#include "core/restmodule.h"
#include "core/xmlescape.h"
#include "event/eventservices.h"
#include "model/eventhost.h"
#include "model/guests.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>

namespace qv {

namespace {

// Ties a service field to one state member. The letter selection and the two queue states have no
// entry in the table below, so GetDBData does not send them.
struct TOnlineFlag {
    const char* Field;
    TTicketingState Member;
};
// The state members the service knows, in the order their fields are written.
constexpr TOnlineFlag kOnlineFlags[] = {
    {"Ticket_selected", tsTicketToBePrinted},  {"Ticket_selectedmail", tsTicketToBeMailed},
    {"Ticket_printed", tsTicketHasBeenPrinted}, {"Ticket_mailed", tsTicketHasBeenMailed},
    {"Ticket_scanned", tsTicketHasBeenScanned}, {"Mail_mailed", tsMailHasBeenMailed},
    {"Mail_selected", tsMailToBeMailed},
};

// Accepts the text only if the number reaches to its end, so "12a" and "12 " fail. On failure
// value keeps what the caller put there, which is why callers preset it to 0.
bool ParseInt64(const std::string& text, int64_t& value)
{
    if (text.empty())
        return false;
    // std::stoll throws both for text without digits and for numbers beyond 64 bits; both end up
    // as a plain false.
    try {
        size_t used = 0;
        long long v = std::stoll(text, &used, 10);
        if (used != text.size())
            return false;
        value = v;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Text that is no number, or one outside 32 bits, gives 0 instead of a wrapped value: "3000000000"
// becomes 0.
int32_t ToInt32(const std::string& text)
{
    int64_t v = 0;
    if (!ParseInt64(text, v) || v < INT32_MIN || v > INT32_MAX)
        return 0;
    return int32_t(v);
}

// A flag may come as a boolean, an integer or a string. Other kinds, such as null, an object or
// the floating-point number 1.0, count as false.
bool JsonTrue(const nlohmann::ordered_json& v)
{
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number_integer())
        return v.get<int64_t>() != 0;
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        return s == "1" || XmlSameName(s, "true");
    }
    return false;
}

std::string Trimmed(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    // Text of nothing but blanks has no first character to keep; without this exit substr would be
    // called with npos and throw.
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Gives null when there is no event host, so callers test the result before they prompt.
IQVGuestPrompts* Prompts()
{
    IQVEventHost* h = GetEventHost();
    return h ? h->GetGuestPrompts() : nullptr;
}

// No one to ask (no window): the caller's request stands.
bool AskYesNo(const std::string& id, const std::vector<std::string>& args)
{
    IQVGuestPrompts* p = Prompts();
    return p ? p->PromptYesNo(id, args) : true;
}

// Without prompts the warning is dropped silently; the caller still refuses the action through its
// own return value.
void Warn(const std::string& id, const std::vector<std::string>& args)
{
    if (IQVGuestPrompts* p = Prompts())
        p->ShowWarning(id, args);
}

// Reports the login separately from the id, because the selection checks treat "nobody logged in"
// differently from a user whose id does not match.
std::string CurrentUserId(bool& loggedIn)
{
    IQVEventHost* h = GetEventHost();
    IQVUser* u = h ? h->GetCurrentUser() : nullptr;
    loggedIn = u != nullptr;
    return u ? u->GetUserId() : std::string();
}

void ServerCreate(TGuestTicketLink* link, bool readback)
{
    // Cleared before the call, so that later changes go out as updates and do not create the row a
    // second time.
    link->FNoServiceRow = false;
    if (IQVRESTModule* rest = GetRESTModule())
        rest->CreateRESTObject(link, readback);
}
void ServerUpdate(TGuestTicketLink* link)
{
    // A record made without a service row cannot be updated there, so its first update becomes a
    // create. This happens to a mail that was queued first and confirmed later.
    if (link->FNoServiceRow) {
        ServerCreate(link, false);
        return;
    }
    if (IQVRESTModule* rest = GetRESTModule())
        rest->UpdateRESTObject(link);
}

// Child elements of <ticket>, in the order they are written.
enum class TTicketField : uint8_t {
    Number, Code, Comment, States, PrintCount, MailCount, ScanCount, MailMailCount, PrintStamp,
    TicketMailStamp, MailMailStamp, ScanStamp, Created, Modified, CreatedBy, ModifiedBy
};
struct TTicketFieldName {
    TTicketField Field;
    const char* Name;
};
// Drives both directions: WriteXML writes the elements in this order and TakeXMLFields looks them
// up by these names. Changing a name makes the element in existing event files go unrecognised.
constexpr TTicketFieldName kTicketFields[] = {
    {TTicketField::Number, "number"},           {TTicketField::Code, "code"},
    {TTicketField::Comment, "comment"},         {TTicketField::States, "states"},
    {TTicketField::PrintCount, "printcount"},   {TTicketField::MailCount, "mailcount"},
    {TTicketField::ScanCount, "scancount"},     {TTicketField::MailMailCount, "mailmailcount"},
    {TTicketField::PrintStamp, "printstamp"},   {TTicketField::TicketMailStamp, "ticketmailstamp"},
    {TTicketField::MailMailStamp, "mailmailstamp"}, {TTicketField::ScanStamp, "scanstamp"},
    {TTicketField::Created, "created"},         {TTicketField::Modified, "modified"},
    {TTicketField::CreatedBy, "created-by"},    {TTicketField::ModifiedBy, "modified-by"},
};

// Gives the text of one field for the event file. An empty result tells WriteXML to leave the
// element out.
std::string FieldText(const TGuestTicketLink& l, TTicketField f)
{
    // Zero turns into empty text, so a ticket that was never printed gets no printcount element
    // instead of a 0.
    auto num = [](int64_t v) { return v ? std::to_string(v) : std::string(); };
    switch (f) {
    case TTicketField::Number: return num(l.FTicketNumber);
    case TTicketField::Code: return l.FTicketCode;
    case TTicketField::Comment: return l.FTicketComment;
    // The states are stored as one decimal number made of their bits, so the bit positions are
    // part of the file format.
    case TTicketField::States: return num(l.FTicketingStates.ToBits());
    case TTicketField::PrintCount: return num(l.FTicketPrintCount);
    case TTicketField::MailCount: return num(l.FTicketMailCount);
    case TTicketField::ScanCount: return num(l.FTicketScanCount);
    case TTicketField::MailMailCount: return num(l.FMailMailCount);
    case TTicketField::PrintStamp: return num(l.FPrintTimestamp);
    case TTicketField::TicketMailStamp: return num(l.FTicketMailTimestamp);
    case TTicketField::MailMailStamp: return num(l.FMailMailTimestamp);
    case TTicketField::ScanStamp: return num(l.FScanTimestamp);
    case TTicketField::Created: return num(l.FAuditData.TsCreate);
    case TTicketField::Modified: return num(l.FAuditData.TsModif);
    case TTicketField::CreatedBy: return l.FAuditData.CreatedBy;
    case TTicketField::ModifiedBy: return l.FAuditData.ModifiedBy;
    }
    return {};
}

// The counterpart of FieldText. Numbers are trimmed before parsing, while code, comment and user
// names are taken exactly as they stand.
void SetFieldText(TGuestTicketLink& l, TTicketField f, const std::string& text)
{
    // Stays 0 when the text is no number, so a damaged time or state element reads as none.
    int64_t v = 0;
    ParseInt64(Trimmed(text), v);
    switch (f) {
    case TTicketField::Number: l.FTicketNumber = ToInt32(Trimmed(text)); break;
    case TTicketField::Code: l.FTicketCode = text; break;
    case TTicketField::Comment: l.FTicketComment = text; break;
    // Keeps the lowest ten bits and drops higher ones from the file: 1025 becomes 1.
    case TTicketField::States: l.FTicketingStates = TTicketingStates::FromBits(uint16_t(v & 0x3FF)); break;
    case TTicketField::PrintCount: l.FTicketPrintCount = ToInt32(Trimmed(text)); break;
    case TTicketField::MailCount: l.FTicketMailCount = ToInt32(Trimmed(text)); break;
    case TTicketField::ScanCount: l.FTicketScanCount = ToInt32(Trimmed(text)); break;
    case TTicketField::MailMailCount: l.FMailMailCount = ToInt32(Trimmed(text)); break;
    case TTicketField::PrintStamp: l.FPrintTimestamp = v; break;
    case TTicketField::TicketMailStamp: l.FTicketMailTimestamp = v; break;
    case TTicketField::MailMailStamp: l.FMailMailTimestamp = v; break;
    case TTicketField::ScanStamp: l.FScanTimestamp = v; break;
    case TTicketField::Created: l.FAuditData.TsCreate = v; break;
    case TTicketField::Modified: l.FAuditData.TsModif = v; break;
    case TTicketField::CreatedBy: l.FAuditData.CreatedBy = text; break;
    case TTicketField::ModifiedBy: l.FAuditData.ModifiedBy = text; break;
    }
}

} // namespace

// ---- conversions -----------------------------------------------------------------

int64_t LocalDateTimeToUnixMS(TDateTime local)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(local, y, mo, d, h, mi, s, ms);
    // Rounds to the nearest whole second, with an exact half going to the even one: 12.500 stays
    // 12 and 13.500 becomes 14.
    if (ms > 500 || (ms == 500 && (s & 1)))
        ++s;
    std::tm tm = CalendarTm(y, mo, d, h, mi, s);
    // mktime reads the fields as local time and carries over a second of 60 left by the rounding,
    // so 10:59:60 becomes 11:00:00.
    std::time_t t = std::mktime(&tm);
    return int64_t(t) * 1000;
}


// ---- TGuestTicketLink ----------------------------------------------------------------

std::string TGuestTicketLink::GetRESTURI()
{
    // An address the service sent with the row takes precedence over one built from the key.
    if (!FRESTURI.empty())
        return FRESTURI;
    // The key needs a guest; without one there is no address to build.
    if (FGuestID.IsEmpty())
        return {};
    TGUID ev = FOwner && FOwner->Event() ? FOwner->Event()->GetEGUID() : TGUID{};
    // The row is identified by event and person together, which matches the rule of one ticket per
    // guest in an event.
    return "Tickets(FK_event_ID=" + GUIDToODataLiteral(ev) + ",FK_person_ID=" + GUIDToODataLiteral(FGuestID) + ")";
}

// Fills the caller's data set with the record's current values, reusing an existing set after
// emptying it so that no old field remains.
void TGuestTicketLink::GetDBData(std::unique_ptr<TGenericDataSet>& dbdata)
{
    if (dbdata)
        dbdata->Clear();
    else
        dbdata = std::make_unique<TGenericDataSet>();
    TGUID ev = FOwner && FOwner->Event() ? FOwner->Event()->GetEGUID() : TGUID{};
    dbdata->SetField("FK_event_ID", GUIDToIDString(ev));
    dbdata->SetField("FK_person_ID", GUIDToIDString(FGuestID));
    dbdata->SetField("Ticket_comment", FTicketComment);
    dbdata->SetField("Ticket_code", FTicketCode);
    dbdata->SetField("Ticket_number", std::to_string(FTicketNumber));
    dbdata->SetField("Ticket_printcount", std::to_string(FTicketPrintCount));
    dbdata->SetField("Ticket_mailcount", std::to_string(FTicketMailCount));
    dbdata->SetField("Ticket_scancount", std::to_string(FTicketScanCount));
    dbdata->SetField("Mail_mailcount", std::to_string(FMailMailCount));
    // Cleared states are written too, as "0", so that taking back a selection reaches the service.
    for (const TOnlineFlag& f : kOnlineFlags)
        dbdata->SetField(f.Field, FTicketingStates.Contains(f.Member) ? "1" : "0");
    // A time of 0 means there is none and gets no field, unlike the counts above, which are
    // written even when they are 0.
    const std::pair<const char*, int64_t> stamps[] = {
        {"Ticket_printtimestamp", FPrintTimestamp},
        {"Ticket_mailtimestamp", FTicketMailTimestamp},
        {"Ticket_scantimestamp", FScanTimestamp},
        {"Mail_mailtimestamp", FMailMailTimestamp},
    };
    for (const auto& [name, ms] : stamps)
        if (ms > 0)
            dbdata->SetFieldAsDateTime(name, UnixMSToDateTime(ms));
}

// Lays a row from the service over the record. Typed fields that are absent from the JSON keep
// their value, so a partial answer does not wipe the rest.
void TGuestTicketLink::SetDBDataJson(const nlohmann::ordered_json& json)
{
    if (!json.is_object())
        return;
    if (IQVRESTModule* rest = GetRESTModule()) {
        rest->UpdateDatasetFromJSON(this, *this, json);
    } else {
        // Without a REST module the raw fields are copied here: strings as they are, other values
        // in their JSON form, so the number 5 becomes "5". Nulls are skipped.
        for (const auto& [key, value] : json.items())
            if (!value.is_null())
                SetDsetField(key, value.is_string() ? value.get<std::string>() : value.dump());
    }
    if (json.contains("__resturi"))
        FRESTURI = JSONFieldToText(json, "__resturi");
    auto text = [&](const char* name, std::string& into) {
        if (json.contains(name))
            into = JSONFieldToText(json, name);
    };
    // A field that is present but holds no valid number sets 0; an absent one leaves the count
    // alone.
    auto number = [&](const char* name, int32_t& into) {
        if (json.contains(name))
            into = ToInt32(JSONFieldToText(json, name));
    };
    number("Ticket_number", FTicketNumber);
    text("Ticket_comment", FTicketComment);
    text("Ticket_code", FTicketCode);
    number("Ticket_printcount", FTicketPrintCount);
    number("Ticket_mailcount", FTicketMailCount);
    number("Ticket_scancount", FTicketScanCount);
    number("Mail_mailcount", FMailMailCount);
    // Changes one member at a time, so states without a service field stay as they were.
    for (const TOnlineFlag& f : kOnlineFlags)
        if (auto it = json.find(f.Field); it != json.end())
            SetTicketingState(FTicketingStates, f.Member, JsonTrue(*it));
    // Tells three cases apart: null clears the time, text starting with "/Date(" is converted, and
    // other text leaves the time unchanged.
    auto stamp = [&](const char* name, int64_t& into) {
        // A row without the time (a scan taken back) says there is none.
        if (auto it = json.find(name); it != json.end() && it->is_null())
            into = 0;
        std::string t = JSONFieldToText(json, name);
        if (t.rfind("/Date(", 0) == 0)
            into = ODataDateToMS(t);
    };
    stamp("Ticket_printtimestamp", FPrintTimestamp);
    stamp("Ticket_mailtimestamp", FTicketMailTimestamp);
    stamp("Mail_mailtimestamp", FMailMailTimestamp);
    stamp("Ticket_scantimestamp", FScanTimestamp);
}

// Moves the values the XML handler stored as generic fields into the typed members. Elements with
// names outside kTicketFields stay behind as generic fields.
void TGuestTicketLink::TakeXMLFields()
{
    for (const TTicketFieldName& f : kTicketFields) {
        bool found = false;
        std::string v = GetField(f.Name, found);
        if (found) {
            SetFieldText(*this, f.Field, v);
            // Removed once taken over, so the value does not live on as a second copy that later
            // changes would leave outdated.
            RemoveField(f.Name);
        }
    }
}

// ---- TTicketing ------------------------------------------------------------------

TTicketing::TTicketing(TQV_Event* event) : FEvent(event)
{
    // The clock is held as a callable giving milliseconds since 1970; NowMS is its one reader
    // here.
    FClock = [] {
        using namespace std::chrono;
        return int64_t(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    };
}

TTicketing::~TTicketing() = default;

// Cuts the time down to whole seconds: 1700000000987 becomes 1700000000000.
int64_t TTicketing::NowMS() const { return (FClock() / 1000) * 1000; }

// A null guest counts as a guest without a ticket, so the getters below need no test of their own.
TGuestTicketLink* TTicketing::FindTicket(const TQV_Guest* guest) const
{
    return guest ? FindTicket(guest->GetGUID()) : nullptr;
}

// Returns the guest's record, making one if needed. The two flags matter only for a new record.
// The guest must not be null, since a new record takes its GUID.
TGuestTicketLink* TTicketing::Ensure(TQV_Guest* guest, bool readback, bool createOnServer)
{
    if (TGuestTicketLink* l = FindTicket(guest))
        return l;
    TGuestTicketLink* l = Append(std::make_unique<TGuestTicketLink>(this, guest->GetGUID()));
    FGuestTicketMap.Put(l->FGuestID, l, nullptr);
    // Either the service gets its row now, or the record remembers that it has none and
    // ServerUpdate creates it later.
    if (createOnServer)
        ServerCreate(l, readback);
    else
        l->FNoServiceRow = true;
    return l;
}

// Gives the table without empty slots. It is const for its callers but closes gaps first, so
// positions in FLinks can change with this call.
std::vector<std::unique_ptr<TGuestTicketLink>>& TTicketing::Links() const
{
    if (FGaps == 0)
        return FLinks;
    // Deleting many guests takes each record out of its slot; the rest close up here
    // at once instead of shifting once per record.
    FTakeVisits += FLinks.size();
    std::erase_if(FLinks, [](const auto& l) { return !l; });
    FGaps = 0;
    // Take finds a record through its slot, so the numbers must follow the move: with slots A,
    // empty, C, the record C goes from 2 to 1.
    for (size_t i = 0; i < FLinks.size(); ++i)
        FLinks[i]->FSlot = i;
    return FLinks;
}

TGuestTicketLink* TTicketing::Append(std::unique_ptr<TGuestTicketLink> link)
{
    // The gaps stay until the next read: a record replaced by a newer one (taken out,
    // the new one appended) does not close up the whole table each time.
    link->FSlot = FLinks.size();
    FLinks.push_back(std::move(link));
    return FLinks.back().get();
}

// Takes a record out of table and map and hands its ownership to the caller; a caller that ignores
// the result frees the record. A pointer that is not in the table gives null.
std::unique_ptr<TGuestTicketLink> TTicketing::Take(TGuestTicketLink* link)
{
    if (!link)
        return nullptr;
    auto it = FLinks.end();
    // The stored slot is trusted only if that place really holds this record; otherwise the whole
    // table is searched. FTakeVisits counts the slots looked at.
    if (link->FSlot < FLinks.size() && FLinks[link->FSlot].get() == link) {
        it = FLinks.begin() + std::ptrdiff_t(link->FSlot);
        ++FTakeVisits;
    } else {
        FTakeVisits += FLinks.size();
        it = std::find_if(FLinks.begin(), FLinks.end(), [&](const auto& l) { return l.get() == link; });
    }
    if (it == FLinks.end())
        return nullptr;
    // The move leaves a null pointer in the slot, so the other records keep their positions until
    // Links() closes the gap.
    std::unique_ptr<TGuestTicketLink> owned = std::move(*it);
    ++FGaps;
    // Removes the map entry only if it still points to this record, so an entry that belongs to
    // another record of the same guest survives.
    if (FGuestTicketMap.Get(link->FGuestID, nullptr) == link)
        FGuestTicketMap.Remove(link->FGuestID, nullptr);
    return owned;
}

// Sets the counter to the highest number in use, not to the next free one. With no tickets it is 0
// and the next number handed out is 1.
void TTicketing::ResetTicketNumber()
{
    int32_t high = 0;
    for (const auto& l : Links())
        high = std::max(high, l->FTicketNumber);
    FNextTicketNumber = high;
}

// Builds a getter that returns one field of the guest's record, or the neutral value when the
// guest has none. Reading does not create a record.
#define QV_TICKET_FIELD(name, field, neutral)                                                                \
    name                                                                                                     \
    {                                                                                                        \
        const TGuestTicketLink* l = FindTicket(guest);                                                      \
        return l ? l->field : neutral;                                                                       \
    }

QV_TICKET_FIELD(int32_t TTicketing::GetTicketNumber(const TQV_Guest* guest), FTicketNumber, 0)
QV_TICKET_FIELD(int32_t TTicketing::GetTicketPrintCount(const TQV_Guest* guest), FTicketPrintCount, 0)
QV_TICKET_FIELD(int32_t TTicketing::GetTicketMailCount(const TQV_Guest* guest), FTicketMailCount, 0)
QV_TICKET_FIELD(int32_t TTicketing::GetTicketScanCount(const TQV_Guest* guest), FTicketScanCount, 0)
QV_TICKET_FIELD(int32_t TTicketing::GetMailMailCount(const TQV_Guest* guest), FMailMailCount, 0)
QV_TICKET_FIELD(std::string TTicketing::GetTicketCode(const TQV_Guest* guest), FTicketCode, std::string())
QV_TICKET_FIELD(int64_t TTicketing::GetTicketMailTS(const TQV_Guest* guest), FTicketMailTimestamp, 0)
QV_TICKET_FIELD(int64_t TTicketing::GetMailMailTS(const TQV_Guest* guest), FMailMailTimestamp, 0)
#undef QV_TICKET_FIELD

int32_t TTicketing::GetNextTicketNumber()
{
    // In an online event the other planners number tickets too: the next number is
    // past every number the service holds as well.
    IQVRESTModule* rest = GetRESTModule();
    if (rest && rest->GetERESTOnline()) {
        const nlohmann::ordered_json answer = rest->MakeRESTQueryJson(GetRESTURI(), "$select=Ticket_number");
        // The rows sit under "d" and "results". An answer of another shape is passed over, and the
        // number then comes from the local counter alone.
        if (answer.is_object() && answer.contains("d") && answer["d"].is_object() && answer["d"].contains("results"))
            for (const auto& e : answer["d"]["results"]) {
                // A number that leaves none after it is no other planner's count.
                int32_t n = 0;
                // The highest 32-bit value is skipped because the increment below would overflow
                // after it.
                if (e.is_object() && TryTextToInt(JSONFieldToText(e, "Ticket_number"), n) &&
                    n < std::numeric_limits<int32_t>::max())
                    FNextTicketNumber = std::max(FNextTicketNumber, n);
            }
    }
    // With a local counter of 41 and a highest service number of 57, this returns 58. The number
    // is used up even if the caller does not assign it.
    return ++FNextTicketNumber;
}

void TTicketing::SetTicketNumber(TQV_Guest* guest, int32_t number)
{
    if (!guest)
        return;
    // The number goes to the service with the link that carries it.
    const bool known = FindTicket(guest) != nullptr;
    // Made without a service row at first, so that the create below already carries the number and
    // no second call is needed.
    TGuestTicketLink* l = Ensure(guest, false, false);
    l->FTicketNumber = number;
    if (known)
        ServerUpdate(l);
    else
        ServerCreate(l, false);
}

// Like the two methods after it, this changes the count in memory only: nothing is sent, and a
// guest without a record stays without one.
void TTicketing::IncrementPrintCount(TQV_Guest* guest)
{
    if (TGuestTicketLink* l = FindTicket(guest))
        ++l->FTicketPrintCount;
}
void TTicketing::IncrementTicketMailCount(TQV_Guest* guest)
{
    if (TGuestTicketLink* l = FindTicket(guest))
        ++l->FTicketMailCount;
}
void TTicketing::IncrementMailMailCount(TQV_Guest* guest)
{
    if (TGuestTicketLink* l = FindTicket(guest))
        ++l->FMailMailCount;
}

std::string TTicketing::GetTicketId(const TQV_Guest* guest)
{
    const TGuestTicketLink* l = FindTicket(guest);
    if (!l)
        return {};
    char buf[48];
    // The precision pads with zeros: number 42 with 3 prints gives "00042/03". Longer numbers are
    // not cut, so 123456 with 3 prints gives "123456/03".
    std::snprintf(buf, sizeof buf, "%-5.5d/%-2.2d", l->FTicketNumber, l->FTicketPrintCount);
    return buf;
}

// Returns 0 when there is no record or no time, so that a missing time does not turn into the date
// of 1970.
TDateTime TTicketing::GetTicketMailTimeStamp(const TQV_Guest* guest)
{
    const TGuestTicketLink* l = FindTicket(guest);
    return l && l->FTicketMailTimestamp ? UnixMSToDateTime(l->FTicketMailTimestamp) : 0;
}
TDateTime TTicketing::GetMailMailTimestamp(const TQV_Guest* guest)
{
    const TGuestTicketLink* l = FindTicket(guest);
    return l && l->FMailMailTimestamp ? UnixMSToDateTime(l->FMailMailTimestamp) : 0;
}
TDateTime TTicketing::GetTicketScanTimeStamp(const TQV_Guest* guest)
{
    const TGuestTicketLink* l = FindTicket(guest);
    return l && l->FScanTimestamp ? UnixMSToDateTime(l->FScanTimestamp) : 0;
}

// ---- state queries ---------------------------------------------------------------

bool TTicketing::SelectedHere(const TGUID& guestid, TTicketingState member) const
{
    const TGuestTicketLink* l = FindTicket(guestid);
    if (!l || !l->FTicketingStates.Contains(member))
        return false;
    bool loggedIn = false;
    std::string user = CurrentUserId(loggedIn);
    // Whoever last modified the record counts as the one who selected it. With nobody logged in, a
    // selection is taken as made here.
    return !loggedIn || l->FAuditData.ModifiedBy == user;
}

// The opposite of SelectedHere for a state that is set. For a state that is not set both return
// false, so a false here does not mean the selection is one's own.
bool TTicketing::SelectedBySomeoneElse(const TGuestTicketLink* link, TTicketingState member) const
{
    if (!link || !link->FTicketingStates.Contains(member))
        return false;
    bool loggedIn = false;
    std::string user = CurrentUserId(loggedIn);
    return loggedIn && link->FAuditData.ModifiedBy != user;
}

bool TTicketing::IsSelectedForPrinting(const TQV_Guest* g)
{
    return g && SelectedHere(g->GetGUID(), tsTicketToBePrinted);
}
bool TTicketing::IsSelectedForPrintingOtherSession(const TQV_Guest* g)
{
    return SelectedBySomeoneElse(FindTicket(g), tsTicketToBePrinted);
}
bool TTicketing::IsSelectedForTicketMailing(const TQV_Guest* g)
{
    return g && SelectedHere(g->GetGUID(), tsTicketToBeMailed);
}
bool TTicketing::IsSelectedforTicketMailingOtherSession(const TQV_Guest* g)
{
    return SelectedBySomeoneElse(FindTicket(g), tsTicketToBeMailed);
}
bool TTicketing::IsSelectedForMailMailing(const TQV_Guest* g)
{
    return g && SelectedHere(g->GetGUID(), tsMailToBeMailed);
}
bool TTicketing::IsSelectedforMailMailingOtherSession(const TQV_Guest* g)
{
    return SelectedBySomeoneElse(FindTicket(g), tsMailToBeMailed);
}

// Builds a query that looks at the state alone, without asking which user set it.
#define QV_TICKET_STATE(name, member)                                                                        \
    bool TTicketing::name(const TQV_Guest* guest)                                                            \
    {                                                                                                        \
        const TGuestTicketLink* l = FindTicket(guest);                                                      \
        return l && l->FTicketingStates.Contains(member);                                                   \
    }
QV_TICKET_STATE(IsSelectedForLetterPrinting, tsLetterToBePrinted)
QV_TICKET_STATE(TicketHasBeenPrinted, tsTicketHasBeenPrinted)
QV_TICKET_STATE(TicketHasBeenMailed, tsTicketHasBeenMailed)
QV_TICKET_STATE(MailHasBeenMailed, tsMailHasBeenMailed)
QV_TICKET_STATE(TicketMailIsQueued, tsTicketMailQueued)
QV_TICKET_STATE(MailMailIsQueued, tsMailMailQueued)
#undef QV_TICKET_STATE

// ---- selections ------------------------------------------------------------------

bool TTicketing::SelectForPrinting(TQV_Guest* guest, bool bSelect)
{
    if (!guest)
        return false;
    // The record is made before the checks, so a refusal further down can still leave the guest
    // with a new, unselected ticket.
    TGuestTicketLink* l = Ensure(guest, true);
    // Holds for deselecting as well: a selection made by another user can be neither repeated nor
    // taken back here.
    if (SelectedBySomeoneElse(l, tsTicketToBePrinted))
        return false;
    // The question comes only when selecting a ticket that was printed before; a "no" leaves the
    // states as they were.
    if (bSelect && l->FTicketingStates.Contains(tsTicketHasBeenPrinted) &&
        !AskYesNo("TICKET_ALREADY_PRINTED_WARNING", {guest->GetGuestName(), std::to_string(l->FTicketNumber)}))
        return false;
    SetTicketingState(l->FTicketingStates, tsTicketToBePrinted, bSelect);
    ServerUpdate(l);
    return true;
}

bool TTicketing::SelectForTicketMailing(TQV_Guest* guest, bool bSelect)
{
    if (!guest)
        return false;
    TGuestTicketLink* l = Ensure(guest, true);
    if (SelectedBySomeoneElse(l, tsTicketToBeMailed))
        return false;
    // Seat, address and repeat delivery matter only when selecting. Deselecting skips them, so a
    // guest who has lost seat or address can still be taken off the list.
    if (bSelect) {
        if (!guest->GetSeat()) {
            Warn("NO_SEAT_ASSIGNED", {guest->GetGuestName()});
            return false;
        }
        // Trimmed first, so an address made of blanks counts as missing.
        if (Trimmed(guest->GetEMailAddress()).empty()) {
            Warn("NO_MAILRECEIVER_ASSIGNED", {guest->GetGuestName()});
            return false;
        }
        if (l->FTicketingStates.Contains(tsTicketHasBeenMailed) &&
            !AskYesNo("TICKET_ALREADY_MAILED_WARNING", {guest->GetGuestName(), std::to_string(l->FTicketNumber)}))
            return false;
    }
    SetTicketingState(l->FTicketingStates, tsTicketToBeMailed, bSelect);
    ServerUpdate(l);
    return true;
}

// A general mail needs an address but no seat, and an earlier delivery raises no question.
bool TTicketing::SelectForMailMailing(TQV_Guest* guest, bool bSelect)
{
    if (!guest)
        return false;
    TGuestTicketLink* l = Ensure(guest, true);
    if (bSelect && Trimmed(guest->GetEMailAddress()).empty()) {
        Warn("NO_MAILRECEIVER_ASSIGNED", {guest->GetGuestName()});
        return false;
    }
    SetTicketingState(l->FTicketingStates, tsMailToBeMailed, bSelect);
    ServerUpdate(l);
    return true;
}

bool TTicketing::SelectForLetterPrinting(TQV_Guest* guest, bool bSelect)
{
    if (!guest)
        return false;
    // The letter selection has no service field, so no update follows; it travels with the states
    // in the event file.
    SetTicketingState(Ensure(guest, true)->FTicketingStates, tsLetterToBePrinted, bSelect);
    return true;
}

// ---- deliveries ------------------------------------------------------------------

void TTicketing::TicketPrinted(TQV_Guest* guest)
{
    if (!guest)
        return;
    TGuestTicketLink* l = Ensure(guest, false);
    // Replaces the whole set, so every other state goes too: a ticket that was selected and mailed
    // ends up as printed only.
    l->FTicketingStates = {tsTicketHasBeenPrinted};
    ++l->FTicketPrintCount;
    l->FPrintTimestamp = NowMS();
    ServerUpdate(l);
    HostSetEModified(true);
}

// Shared by ticket and general mail; the ticket flag picks the states, count and time. A queued
// mail still awaits ConfirmMailed or FailMailed, while one that is not queued counts as delivered
// at once.
void TTicketing::Mailed(TQV_Guest* guest, bool queued, bool ticket)
{
    if (!guest)
        return;
    const TTicketingState toBe = ticket ? tsTicketToBeMailed : tsMailToBeMailed;
    const TTicketingState has = ticket ? tsTicketHasBeenMailed : tsMailHasBeenMailed;
    const TTicketingState inQueue = ticket ? tsTicketMailQueued : tsMailMailQueued;
    // A queued mail creates no service row yet; a new record is flagged instead, and its first
    // ServerUpdate makes the row.
    TGuestTicketLink* l = Ensure(guest, false, !queued);
    if (queued) {
        // Queueing moves just this mail's states and keeps the others, whereas a direct delivery
        // below leaves the delivered state alone in the set.
        l->FTicketingStates.Exclude(toBe);
        l->FTicketingStates.Exclude(has);
        l->FTicketingStates.Include(inQueue);
    } else {
        l->FTicketingStates = {has};
    }
    if (ticket) {
        // Counted already when queued, so ConfirmMailed does not count again and FailMailed takes
        // one back: 1 becomes 2 on queueing and returns to 1 on failure.
        ++l->FTicketMailCount;
        l->FTicketMailTimestamp = NowMS();
    } else {
        ++l->FMailMailCount;
        l->FMailMailTimestamp = NowMS();
    }
    if (!queued)
        ServerUpdate(l);
    HostSetEModified(true);
}

void TTicketing::TicketMailed(TQV_Guest* guest, bool AQueued) { Mailed(guest, AQueued, true); }
void TTicketing::MailMailed(TQV_Guest* guest, bool AQueued) { Mailed(guest, AQueued, false); }

// Turns a queued mail into a delivered one. The count stays, because Mailed raised it when the
// mail was queued.
void TTicketing::ConfirmMailed(TQV_Guest* guest, TDateTime sentAt, bool ticket)
{
    if (!guest)
        return;
    // A queued mail creates no row on the service, so an online event's guest may come
    // back from a restart without one: the delivery makes it.
    TGuestTicketLink* l = Ensure(guest, false);
    l->FTicketingStates.Exclude(ticket ? tsTicketToBeMailed : tsMailToBeMailed);
    l->FTicketingStates.Exclude(ticket ? tsTicketMailQueued : tsMailMailQueued);
    l->FTicketingStates.Include(ticket ? tsTicketHasBeenMailed : tsMailHasBeenMailed);
    // Without a delivery time the one set at queueing stays.
    if (sentAt > 0)
        (ticket ? l->FTicketMailTimestamp : l->FMailMailTimestamp) = LocalDateTimeToUnixMS(sentAt);
    ServerUpdate(l);
    HostSetEModified(true);
    NotifyTicketChange();
}

void TTicketing::ConfirmTicketMailed(TQV_Guest* guest, TDateTime ASentAt) { ConfirmMailed(guest, ASentAt, true); }
void TTicketing::ConfirmMailMailed(TQV_Guest* guest, TDateTime ASentAt) { ConfirmMailed(guest, ASentAt, false); }

// Undoes what Mailed did for a queued mail and selects it again, so it can be sent once more. The
// change stays local, as the queueing did.
void TTicketing::FailMailed(TQV_Guest* guest, bool ticket)
{
    TGuestTicketLink* l = FindTicket(guest);
    // Only a queued mail can fail: a delivered one stays delivered.
    if (!l || !l->FTicketingStates.Contains(ticket ? tsTicketMailQueued : tsMailMailQueued))
        return;
    l->FTicketingStates.Exclude(ticket ? tsTicketMailQueued : tsMailMailQueued);
    l->FTicketingStates.Exclude(ticket ? tsTicketHasBeenMailed : tsMailHasBeenMailed);
    l->FTicketingStates.Include(ticket ? tsTicketToBeMailed : tsMailToBeMailed);
    int32_t& count = ticket ? l->FTicketMailCount : l->FMailMailCount;
    // Keeps the count from dropping below 0 when it does not match the queue state, for instance
    // after a file without the count was read.
    if (count > 0)
        --count;
    (ticket ? l->FTicketMailTimestamp : l->FMailMailTimestamp) = 0;
    HostSetEModified(true);
    NotifyTicketChange();
}

void TTicketing::FailTicketMailed(TQV_Guest* guest) { FailMailed(guest, true); }
void TTicketing::FailMailMailed(TQV_Guest* guest) { FailMailed(guest, false); }

// Resets the general mail's count and time and keeps the ticket's number, code and deliveries. A
// guest without a record needs nothing.
void TTicketing::ResetMailingData(TQV_Guest* guest)
{
    TGuestTicketLink* l = FindTicket(guest);
    if (!l)
        return;
    l->FMailMailCount = 0;
    l->FMailMailTimestamp = 0;
    l->FTicketingStates.Exclude(tsMailToBeMailed);
    l->FTicketingStates.Exclude(tsMailHasBeenMailed);
    ServerUpdate(l);
}

// Removes the whole record, number included, and its row on the service as well; a later selection
// starts with a new one.
void TTicketing::ResetTicketingData(TQV_Guest* guest)
{
    if (TGuestTicketLink* l = FindTicket(guest))
        Delete(l);
}

void TTicketing::RemoveGuest(TQV_Guest* guest)
{
    // The record goes with its guest: taken out of the table and freed.
    ResetTicketingData(guest);
}

void TTicketing::Clear()
{
    // The map holds plain pointers into the table, so it is emptied before the records are freed.
    // Rows on the service are not deleted, and the number counter stays.
    FGuestTicketMap.Clear();
    FLinks.clear();
    FGaps = 0;
}

void TTicketing::NotifyTicketChange()
{
    // Listeners hear nothing while an event loads or an import runs, so a long series of changes
    // does not set off a notice for each one.
    if (HostLoading() || HostInImport())
        return;
    if (IQVEventMainForm* mf = GetEventMainForm())
        mf->Listeners().Send(TListenerKind::Ticket, TListNotice::TicketStatesChange);
}

// ---- online entity set -----------------------------------------------------------

std::vector<IQV_RESTObject*> TTicketing::GetEntryList()
{
    std::vector<IQV_RESTObject*> list;
    list.reserve(Links().size());
    for (const auto& l : Links())
        list.push_back(l.get());
    return list;
}

// Limits the set to this event's rows. GetNextTicketNumber uses the same address and asks for the
// number column only.
std::string TTicketing::GetRESTURI()
{
    return "Tickets?$filter=FK_event_ID eq " + GUIDToODataLiteral(FEvent ? FEvent->GetEGUID() : TGUID{});
}

IQV_RESTObject* TTicketing::CreateObjectFromJSON(const nlohmann::ordered_json& json)
{
    if (!json.is_object()) {
        TQVLogger::Log("Ticket: the service sent no ticket object");
        return nullptr;
    }
    TGUID guestid = JSONFieldToGUID(json, "FK_person_ID");
    // A ticket needs a guest in this event; a row with an unknown or empty person id is logged and
    // gives null.
    TQV_Guest* guest = FEvent && !guestid.IsEmpty() ? FEvent->GetGuest(guestid) : nullptr;
    if (!guest) {
        TQVLogger::Log("Ticket: no guest " + JSONFieldToText(json, "FK_person_ID") + " in the event");
        return nullptr;
    }
    // Filled completely before the old record is touched, so the table does not hold a half-read
    // ticket.
    auto link = std::make_unique<TGuestTicketLink>(this, guestid);
    link->SetDBDataJson(json);
    link->SetAuditDataJson(json);
    // The result is dropped on purpose, which frees the old record; pointers to it are invalid
    // from here on.
    if (TGuestTicketLink* old = FindTicket(guestid))
        Take(old);
    TGuestTicketLink* l = Append(std::move(link));
    FGuestTicketMap.Put(guestid, l, nullptr);
    return l;
}

void TTicketing::Delete(IQV_RESTObject* obj)
{
    // Objects of another type are ignored, as is null.
    auto* l = dynamic_cast<TGuestTicketLink*>(obj);
    if (!l)
        return;
    // The service is told first, because Take below frees the record that this call still needs.
    if (IQVRESTModule* rest = GetRESTModule())
        rest->DeleteRESTObject(l);
    // Out of table and entry list, and freed: nothing lists it again.
    Take(l);
}

// ---- event file ------------------------------------------------------------------

void TTicketing::WriteXML(std::ostream& file) const
{
    // An event without tickets gets no tickets element at all.
    if (Count() == 0 || !FEvent)
        return;
    file << "<tickets>\n";
    // Walks the guest list instead of the table, so the tickets follow the guests' order and a
    // record whose guest is not in the list is not written.
    TGuestList& guests = FEvent->GetGuestList();
    for (int32_t i = 0; i < guests.GetCount(); ++i) {
        const TGuestTicketLink* l = FindTicket(guests.GetGuest(i));
        if (!l)
            continue;
        file << "<ticket guest-id=\"" << GUIDToString(l->FGuestID) << "\">\n";
        for (const TTicketFieldName& f : kTicketFields) {
            std::string v = FieldText(*l, f.Field);
            if (!v.empty())
                file << "<" << f.Name << ">" << XMLEscapeText(v) << "</" << f.Name << ">\n";
        }
        file << "</ticket>\n";
    }
    file << "</tickets>\n";
}

// Takes over a ticket read from the event file without contacting the service. False means the
// ticket was dropped.
bool TTicketing::AddTicketFromXML(std::unique_ptr<TGuestTicketLink> link)
{
    if (!link || !FEvent || !FEvent->GetGuest(link->FGuestID)) {
        TQVLogger::Log("Ticket: no guest " + (link ? GUIDToString(link->FGuestID) : std::string()) +
                       " in the event; ticket skipped");
        return false;
    }
    // If a file holds two tickets for the same guest, the later one wins.
    if (TGuestTicketLink* old = FindTicket(link->FGuestID))
        Take(old);
    link->FOwner = this;
    TGuestTicketLink* l = Append(std::move(link));
    FGuestTicketMap.Put(l->FGuestID, l, nullptr);
    return true;
}

// Follows the nesting with three marks: inside tickets, inside a ticket, inside a field. Elements
// outside tickets give false, so they are not claimed here.
bool TTicketXMLHandler::StartElement(const std::string& name, const TXmlAttributes& attrs)
{
    if (XmlSameName(name, "tickets")) {
        FInTickets = true;
        return true;
    }
    if (!FInTickets)
        return false;
    if (XmlSameName(name, "ticket")) {
        FCurrent = std::make_unique<TGuestTicketLink>(&FTicketing, TextToGUID(attrs.Value("guest-id")));
        FInField = false;
        return true;
    }
    // An element nested in a field opens no field of its own and its text joins the outer one: a
    // comment of "a", a nested "b" gives "ab".
    if (FCurrent && !FInField) {
        FField = name;
        FText.clear();
        FInField = true;
    }
    return true;
}

void TTicketXMLHandler::CharData(const std::string& text)
{
    // Appends, so text that arrives in several pieces is joined. Text between the fields is
    // ignored.
    if (FCurrent && FInField)
        FText += text;
}

bool TTicketXMLHandler::EndElement(const std::string& name)
{
    if (!FInTickets)
        return false;
    if (XmlSameName(name, "tickets")) {
        FInTickets = false;
        return true;
    }
    if (XmlSameName(name, "ticket")) {
        if (FCurrent) {
            // The collected fields must reach the typed members before the record is handed over,
            // since the handler gives up ownership with the next call.
            FCurrent->TakeXMLFields();
            FTicketing.AddTicketFromXML(std::move(FCurrent));
        }
        FCurrent.reset();
        return true;
    }
    // Only the end of the element that opened the field stores its text; the end of a nested
    // element is passed over.
    if (FCurrent && FInField && XmlSameName(name, FField)) {
        FCurrent->SetField(FField, FText);
        FInField = false;
    }
    return true;
}

// Installs the factory through which an event gets its ticketing part, so it has to run before
// events that need one are created.
void RegisterTicketing()
{
    EventPartFactories().Ticketing = [](TQV_Event& ev) -> std::unique_ptr<IQVEventTicketing> {
        // The new object keeps a plain pointer to the event, so the event must outlive it.
        return std::make_unique<TTicketing>(&ev);
    };
}

// Stops further creation; ticketing objects that exist already are not affected.
void UnregisterTicketing() { EventPartFactories().Ticketing = nullptr; }

} // namespace qv
