/*
 * Keeps event guests and their groups consistent in every place that knows them: a record of text
 * fields, typed members beside it, and the event's seating, ticketing and relation lists. A write
 * to the record comes back through its change handler, GuestDataChanged or GroupDataChanged, which
 * updates the members and marks the object for the online service; many setters write the record
 * in turn, so they must end when nothing differs. Factories therefore fill a record's identity and
 * bind the handler in a deliberate order. Seats and tickets are not stored in a guest but asked
 * from the event each time. Link lists are plain text in the record, and the relations used for
 * scoring and marking are rebuilt from that text.
 */
#include "model/guests.h"

#include "core/dates.h"
#include "core/format.h"
#include "core/inifiles.h"
#include "core/logger.h"
#include "core/longjob.h"
#include "core/numbers.h"
#include "core/restmodule.h"
#include "core/services.h"
#include "core/texts.h"
#include "core/textservices.h"
#include "core/uil.h"
#include "model/dragobjects.h"
#include "model/eventhost.h"
#include "model/modelutils.h"
#include "model/scoretables.h"
#include "model/seats.h"
#include "model/tables.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace qv {

namespace {

using modelutils::SameText;

// The number of a group's role as the group's row carries it to the service.
const char* const kGroupRoleField = "GROUPROLE_ID";

bool startsWithText(const std::string& s, std::string_view prefix)
{
    return s.size() >= prefix.size() && SameText(std::string_view(s).substr(0, prefix.size()), prefix);
}

std::string guidText(const TGUID& g) { return GUIDToString(g); }

// Null without an event host, so callers have to cope with a program that has no host yet.
const TGenericDataSet* systemData()
{
    IQVEventHost* h = GetEventHost();
    return h ? h->GetSystemData() : nullptr;
}

// A missing host, missing system data and an unset flag all read as false.
bool systemFlag(const char* name)
{
    const TGenericDataSet* s = systemData();
    return s && s->GetFieldAsBoolean(name, false);
}

// A role id as guests keep it (-1 .. 2047); anything else reads as 0, logged.
int16_t guestRole(int64_t v, const char* what) { return int16_t(CheckRange(v, what, kSeatRoleMin, kSeatRoleMax, 0)); }

// The whole trimmed text has to be a number: "12" gives 12, while "12a" gives 0 because stoll
// stops before the end. Text without digits and numbers beyond 64 bits make stoll throw, and that
// ends as 0 too, so callers testing for > 0 see a plain no.
int64_t textAsInt64(const std::string& text)
{
    const std::string_view t = TrimView(text);
    if (t.empty())
        return 0;
    try {
        size_t pos = 0;
        const long long v = std::stoll(std::string(t), &pos, 10);
        return pos == t.size() ? v : 0;
    } catch (...) {
        return 0;
    }
}

// Zero and negative times count as not set and give an empty text. The Z is a fixed part of the
// pattern; no time-zone conversion happens here. Milliseconds are padded, so 5 ms is written as
// .005.
std::string isoText(TDateTime t)
{
    if (t <= 0)
        return {};
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(t, y, mo, d, h, mi, s, ms);
    return Format("%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3dZ", y, mo, d, h, mi, s, ms);
}

// Control characters count as blanks as well. Bytes from 0x80 up, as in UTF-8 letters, are never
// blanks, whether char is signed (then they are negative) or unsigned (then they exceed the
// space).
bool isSpace(char c) { return c > 0 && c <= ' '; }

} // namespace

// ---------------------------------------------------------------------------------
// Link lists and small tables

std::vector<std::string> SplitLinkList(const std::string& list)
{
    // Entries are parted by '|' or by blanks: "a|b" and "a b" both give a and b. A quoted entry
    // may contain either, with a doubled quote standing for one. Empty text gives no entries, but
    // an empty place between bars is kept, so "|a" gives an empty entry and a. JoinLinkList writes
    // what this reads back unchanged.
    std::vector<std::string> out;
    size_t i = 0;
    const size_t n = list.size();
    while (i < n) {
        while (i < n && isSpace(list[i]))
            ++i;
        if (i >= n)
            break;
        std::string item;
        if (list[i] == '"') {
            ++i;
            while (i < n) {
                if (list[i] == '"') {
                    // The pair has to be tested before the single quote, or an entry would end in
                    // the middle of its own quoted text. An entry whose closing quote is missing
                    // runs to the end of the list.
                    if (i + 1 < n && list[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += list[i++];
            }
            // Text directly behind the closing quote still belongs to the entry, so a quoted a
            // followed by b gives ab.
            while (i < n && list[i] != '|' && !isSpace(list[i]))
                item += list[i++];
        } else {
            while (i < n && list[i] != '|' && !isSpace(list[i]))
                item += list[i++];
        }
        out.push_back(item);
        while (i < n && isSpace(list[i]))
            ++i;
        // A bar at the very end announces one more, empty entry: "a|" gives a and an empty text.
        // Without this step the outer loop would stop and lose it, and positions in the list would
        // shift.
        if (i < n && list[i] == '|') {
            ++i;
            if (i >= n)
                out.emplace_back();
        }
    }
    return out;
}

// An entry is quoted when it is empty or holds a bar, a quote or a blank, since SplitLinkList
// would otherwise cut it apart or drop it. Quotes inside are doubled. No entries give empty text,
// while a single empty entry gives a pair of quotes, so the two stay distinct.
std::string JoinLinkList(const std::vector<std::string>& entries)
{
    std::string out;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i)
            out += '|';
        const std::string& e = entries[i];
        const bool quote = e.empty() || std::any_of(e.begin(), e.end(), [](char c) {
                               return c == '|' || c == '"' || isSpace(c);
                           });
        if (!quote) {
            out += e;
            continue;
        }
        out += '"';
        for (char c : e) {
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

// The sign becomes the letter and the amount the digits: 3 gives "key:L3", -2 gives "key:H2".
// Preference 0 gives an empty text rather than a bare key. LinkCodePreference reads the part
// behind the colon back.
std::string LinkEntryText(const std::string& key, TPreference pref)
{
    if (pref > 0)
        return key + ":L" + std::to_string(pref);
    if (pref < 0)
        return key + ":H" + std::to_string(-pref);
    return {};
}

// Replaces what follows the key, in place, or appends a new entry when the key is not listed. With
// "A:L2|B:H1", key A and tail ":L5" the result is "A:L5|B:H1", so the order, and with it the LINK
// numbers taken from positions, stays. An entry without a colon never matches and is kept as it
// is.
std::string SetLinkEntry(const std::string& list, const std::string& key, const std::string& tail)
{
    std::vector<std::string> in = SplitLinkList(list), out;
    bool matched = false;
    for (const std::string& e : in) {
        const size_t colon = e.find(':');
        if (colon != std::string::npos && e.compare(0, colon, key) == 0 && colon == key.size()) {
            // Set even for an entry that is about to be dropped, so that "A:" is removed and not
            // appended again at the end.
            matched = true;
            if (colon + 1 < e.size())
                out.push_back(key + tail);
            continue; // an entry ending with the colon is deleted
        }
        out.push_back(e);
    }
    if (!matched)
        out.push_back(key + tail);
    return JoinLinkList(out);
}

// The colon is part of the comparison, so key 1 does not remove "12:L5". All entries of the key
// go, and an entry without a colon stays.
std::string RemoveLinkEntries(const std::string& list, const std::string& key)
{
    std::vector<std::string> entries = SplitLinkList(list);
    std::erase_if(entries, [&](const std::string& e) { return e.rfind(key + ":", 0) == 0; });
    return JoinLinkList(entries);
}

// "L3" gives 3 and "H2" gives -2. Empty code gives 5, and a letter without a digit keeps the
// amount 5, so "H" gives -5. Only one digit is read, capped at kPreferenceMax, and every first
// letter other than L counts as negative.
TPreference LinkCodePreference(const std::string& code)
{
    if (code.empty())
        return 5;
    int digit = 5;
    if (code.size() > 1 && code[1] >= '0' && code[1] <= '9')
        digit = std::min(code[1] - '0', int(kPreferenceMax));
    return TPreference(code[0] == 'L' ? digit : -digit);
}

// On text it does not know, gender stays untouched and the answer is false. Callers ignore the
// answer and rely on that: an empty or foreign value leaves the guest's gender as it was.
bool TextToGender(const std::string& text, TGenderType& gender)
{
    const std::string_view t = TrimView(text);
    if (SameText(t, "MALE"))
        gender = sexMale;
    else if (SameText(t, "FEMALE"))
        gender = sexFemale;
    else if (SameText(t, "NONBINARY") || SameText(t, "NEUTRAL") || SameText(t, "NOTDEF"))
        gender = sexNeutral;
    else
        return false;
    return true;
}

namespace {
int32_t gGroupCounter = 0;
}

// Steps of 75 degrees keep neighbouring groups apart in colour: the first five hues are 75, 150,
// 225, 300 and 15 (375 - 360). The sequence repeats after 24 groups. The product is taken in 64
// bits so that a large counter cannot overflow before the remainder.
int32_t NextGroupHue()
{
    ++gGroupCounter;
    return int32_t((int64_t(gGroupCounter) * 75) % 360);
}

// Steps the counter back, so the next group takes the hue handed out last. It stops at zero, which
// keeps the hues from going negative.
void GiveBackGroupHue()
{
    if (gGroupCounter > 0)
        --gGroupCounter;
}

void ResetGroupHueCounter() { gGroupCounter = 0; }

// ---------------------------------------------------------------------------------
// TQV_GuestBase

TQV_GuestBase::TQV_GuestBase(IQVEvent* event) : FEvent(event), FGUID(TGUID::NewGUID())
{
    // A new guest or group takes the access category the current user works with. Without a host
    // or a user the member keeps its initial value.
    if (IQVEventHost* h = GetEventHost())
        if (IQVUser* u = h->GetCurrentUser())
            FGuestAuth = u->GetDefaultAuth();
}

// The event is told last, after the derived destructors have run, so what it receives is an
// address to forget and no longer a guest or group to call.
TQV_GuestBase::~TQV_GuestBase()
{
    if (FEvent)
        FEvent->RegisterFreed(this);
}

void TQV_GuestBase::SetAuditDataJson(const nlohmann::ordered_json& json) { AuditDataFromJSON(FAuditData, json); }

std::string TQV_GuestBase::EKey() const { return GUIDToIDString(FGUID); }

void TQV_GuestBase::SetEGuestAuth(TAuthCategory value)
{
    if (value == FGuestAuth)
        return;
    FGuestAuth = value;
    MarkModified();
}

// The object's category picks which of the user's rights is asked. Without a current user the
// answer is yes; a category outside the five cases is refused.
bool TQV_GuestBase::UserAuthorized() const
{
    IQVEventHost* h = GetEventHost();
    IQVUser* u = h ? h->GetCurrentUser() : nullptr;
    if (!u)
        return true;
    switch (FGuestAuth) {
    case sa_UserDefault: return u->GetESeatAuth_All();
    case sa_userA: return u->GetESeatAuth_A();
    case sa_userB: return u->GetESeatAuth_B();
    case sa_userC: return u->GetESeatAuth_C();
    case sa_userD: return u->GetESeatAuth_D();
    }
    return false;
}

// The lists are asked by GUID and the result is compared with this very object, so another object
// under the same GUID does not count as being listed. Factories profit from this: what they write
// before the event takes the object over is not reported.
void TQV_GuestBase::MarkModified()
{
    // A guest or group its event's lists do not hold yet goes whole with its create:
    // nothing about it may reach the service before. What the service holds, read
    // into it, is no change.
    if (FReadingRow || !FEvent || (FEvent->GetGuest(FGUID) != this && FEvent->GetGroup(FGUID) != this))
        return;
    if (IQVRESTModule* m = GetRESTModule())
        m->MarkModified(this);
}

// ---------------------------------------------------------------------------------
// TQV_Guest: construction

TQV_Guest::TQV_Guest(IQVEvent* event) : TQV_GuestBase(event), FGuestData(std::make_unique<TGenericDataSet>()) {}

// Takes over a filled record, or starts an empty one when none is given. Identity is written
// before the handler is bound, so nothing from those writes can run GuestDataChanged on a
// half-built guest. State is read from the record last, when handler and gender are in place.
TQV_Guest::TQV_Guest(IQVEvent* event, std::unique_ptr<TGenericDataSet> guestds) : TQV_GuestBase(event)
{
    FGuestData = guestds ? std::move(guestds) : std::make_unique<TGenericDataSet>();
    initIdentity();
    FFilterState = TFilterState::fsSelected;
    bindRecord();
    // A record filled before it was handed over (import rows, new group members)
    // carries its gender already.
    TextToGender(FGuestData->GetField("GENDER"), FGender);
    UpdateGuestState();
}

// The GUID is kept in the record three times: as its own identity and in the two person fields.
// They have to change together, so a factory that gives the guest another GUID calls this after
// SetGUID.
void TQV_Guest::initIdentity()
{
    FGuestData->SetEGUID(FGUID);
    FGuestData->SetFieldInternal("person_ID", guidText(FGUID));
    FGuestData->SetFieldInternal("FK_person_ID", guidText(FGUID));
    FGuestData->SetFieldInternal("FK_event_ID", FEvent ? guidText(FEvent->GetEGUID()) : std::string());
}

// The handler holds a bare pointer to this guest. It therefore has to be bound again whenever
// FGuestData is replaced, and the destructor takes it off.
void TQV_Guest::bindRecord()
{
    FGuestData->SetOnDataChange([this](const std::string& f, const std::string& o, const std::string& n) {
        GuestDataChanged(f, o, n);
    });
}

// Makes the guest a user adds by hand. The record comes from the event if there is one, so that it
// has the event's fields; otherwise it gets a small fixed set. Texts are written before the
// handler is bound, while the defaulter runs after it, so that changes it reports do reach
// GuestDataChanged.
std::unique_ptr<TQV_Guest> TQV_Guest::CreateEmpty(IQVEvent* event)
{
    const std::string newGuest = GetUILText("DEFAULT_DESCRIPTIONS", "NEW_GUEST", "NewGuest");
    // Both texts are empty unless a translation sets them.
    const std::string surname = GetUILText("DEFAULT_DESCRIPTIONS", "NEW_GUEST_SURNAME", "");
    const std::string firstname = GetUILText("DEFAULT_DESCRIPTIONS", "NEW_GUEST_FIRSTNAME", "");
    std::unique_ptr<TQV_Guest> g(new TQV_Guest(event));
    if (event) {
        g->FGuestData = event->NewGuestRecord(newGuest);
    } else {
        g->FGuestData->SetDataSet("FIRSTNAME,SURNAME,SYMNAME,CITY,COUNTRY,PHONE,EMAIL", newGuest);
    }
    if (!g->FGuestData)
        g->FGuestData = std::make_unique<TGenericDataSet>();
    g->initIdentity();
    std::string sn = newGuest;
    // A surname text with %d is filled with the event's next guest number, or 1 without an event;
    // any other text is used as it is. The number is asked for only when the text needs it.
    if (!surname.empty())
        sn = surname.find("%d") != std::string::npos ? Format(surname, event ? event->GetNextGuestIndex() : 1)
                                                     : surname;
    g->FGuestData->SetField("SURNAME", sn);
    if (!firstname.empty()) {
        g->FGuestData->SetField("FIRSTNAME", firstname);
        g->FGuestData->SetField("GENDER", "MALE");
    }
    g->bindRecord();
    if (IQVEventHost* h = GetEventHost())
        if (IQVDefaulter* d = h->GetDefaulter())
            d->DefaultGuestData(*g->FGuestData, "NEW_GUEST");
    g->FFilterState = TFilterState::fsSelected;
    return g;
}

// Restores a guest from her element's attributes; her fields are not read here. A number in key
// takes precedence over guid. A key that is no number, or does not fit, throws, whereas unreadable
// roles merely become 0.
std::unique_ptr<TQV_Guest> TQV_Guest::CreateFromXML(IQVEvent* event, const TXmlAttributes& attrs)
{
    std::unique_ptr<TQV_Guest> g(new TQV_Guest(event));
    const std::string key = std::string(TrimView(attrs.Value("key")));
    TGUID guid;
    if (!key.empty()) {
        int32_t k = 0;
        if (!TryTextToInt(key, k))
            throw std::invalid_argument("guest key \"" + key + "\" is not a number");
        // The key goes into D2, which has 16 bits; a larger one would be cut off and give two
        // guests the same GUID.
        if (k < 0 || k > 65535)
            throw std::range_error("guest key " + key + " lies outside 0 .. 65535");
        // The GUID is derived, not random: the event's GUID with D2 replaced by the key. Key 12
        // gives the same guest GUID each time it is read into the same event. The old key is kept
        // in OLDID.
        guid = event ? event->GetEGUID() : TGUID{};
        guid.D2 = uint16_t(k);
        g->FGuestData->SetFieldInternal("OLDID", key);
    } else {
        const std::string text = std::string(TrimView(attrs.Value("guid")));
        // Text that is no GUID does not fail the load; the guest gets a new identity instead.
        guid = IsGUIDText(text) ? TextToGUID(text) : TGUID::NewGUID();
    }
    g->SetGUID(guid);
    g->initIdentity();
    int32_t role = 0;
    g->FRoleID = guestRole(TryTextToInt(attrs.Value("role"), role) ? role : 0, "role");
    int32_t alt = 0;
    g->FAltRoleID = guestRole(TryTextToInt(attrs.Value("alternate-role"), alt) ? alt : 0, "alternate-role");
    g->bindRecord();
    return g;
}

// Makes only the shell with the known GUID. The identity fields are not filled here, as the row
// read by SetDBDataJson brings its own.
std::unique_ptr<TQV_Guest> TQV_Guest::CreateFromDB(IQVEvent* event, const TGUID& guid)
{
    std::unique_ptr<TQV_Guest> g(new TQV_Guest(event));
    // The same record a guest made here has: its file element, computed fields, picture.
    if (event)
        if (auto rec = event->NewGuestRecord(""))
            g->FGuestData = std::move(rec);
    g->FGUID = guid;
    g->FGuestData->SetEGUID(guid);
    g->bindRecord();
    return g;
}

TQV_Guest::~TQV_Guest()
{
    // A running guest drag must not reach this guest any more.
    DragGuestFreed(this);
    // Destructors must not let an exception out, which would end the program, so failures while
    // leaving seating and group are swallowed. The group has to be told here, or its member list
    // would keep pointing to freed memory.
    try {
        if (FEvent)
            if (IQVRoomSeating* s = FEvent->GetSeating())
                s->RemoveGuest(this);
        if (FGroup)
            FGroup->removeGuest(this);
    } catch (...) {
    }
    FGroup = nullptr;
    // The handler captured this guest; taking it off first keeps any late write to the record from
    // calling into an object that is half gone.
    if (FGuestData)
        FGuestData->SetOnDataChange(nullptr);
}

void TQV_Guest::Consolidate() { FImageId = FGuestData->GetFieldAsGuid("IMAGE"); }

// Keeps the member and the record's own GUID equal. The person ID fields are not touched;
// initIdentity writes those.
void TQV_Guest::SetGUID(const TGUID& guid)
{
    FGUID = guid;
    if (FGuestData)
        FGuestData->SetEGUID(guid);
}

namespace {

// While a guest is removed online: her removal has gone out already, and the service
// removes her seats, tickets and relations in that removal's own write. Their rows go
// with her or stay with her, so nothing of them is sent apart; everything else reaches
// the module as ever.
class TRemovedWithGuest : public IQVRESTModule {
public:
    // Installs itself as the program's module for as long as it lives and puts the wrapped one
    // back at the end. It must therefore end before anything that needs real deletions to be sent.
    // All calls but the two deletions are passed on.
    explicit TRemovedWithGuest(IQVRESTModule& module) : FModule(module) { SetRESTModule(this); }
    ~TRemovedWithGuest() override { SetRESTModule(&FModule); }
    TRemovedWithGuest(const TRemovedWithGuest&) = delete;
    TRemovedWithGuest& operator=(const TRemovedWithGuest&) = delete;

    bool GetERESTOnline() const override { return FModule.GetERESTOnline(); }
    void SetERESTOnline(bool value) override { FModule.SetERESTOnline(value); }
    int CreateRESTObject(IQV_RESTObject* obj, bool readback) override { return FModule.CreateRESTObject(obj, readback); }
    int UpdateRESTObject(IQV_RESTObject* obj) override { return FModule.UpdateRESTObject(obj); }
    int DeleteRESTObject(IQV_RESTObject* obj) override { return Gone(obj); }
    int DeleteRESTObjectForce(IQV_RESTObject* obj) override { return Gone(obj); }
    void MarkModified(IQV_RESTObject* obj) override { FModule.MarkModified(obj); }
    void ObjectFreed(IQV_RESTObject* obj) override { FModule.ObjectFreed(obj); }
    void UpdateDatasetFromJSON(IQV_RESTObject* obj, TGenericDataSet& dataset, const nlohmann::ordered_json& json) override
    {
        FModule.UpdateDatasetFromJSON(obj, dataset, json);
    }
    nlohmann::ordered_json MakeRESTQueryJson(const std::string& uri, const std::string& query) override
    {
        return FModule.MakeRESTQueryJson(uri, query);
    }

private:
    // Whatever of the row waits here (a create, a change) is dropped with it.
    int Gone(IQV_RESTObject* obj)
    {
        FModule.ObjectFreed(obj);
        return 0;
    }
    IQVRESTModule& FModule;
};

} // namespace

// Asks the service first and leaves locally only afterwards. Once Leave has run, this guest may
// already be freed, so neither this method nor its caller may touch her then. While a long job
// runs nothing happens except a log entry.
void TQV_Guest::Delete()
{
    if (LongJobActive()) {
        TQVLogger::Log("GUEST_DELETE_DURING_LONG_JOB", {FGuestData->GetField("NAME")});
        return;
    }
    // Online, one removal is one change: hers, under her version. The service takes
    // her seats, tickets and relations with it, or keeps them all when it refuses, and
    // then she stays here whole too (the module tells the planner).
    IQVRESTModule* rest = FEvent && !HostLoadingOrSyncing() ? GetRESTModule() : nullptr;
    if (rest && !rest->GetERESTOnline())
        rest = nullptr;
    if (rest && FEvent->GetGuest(FGUID) == this) {
        const int status = rest->DeleteRESTObject(this);
        // A refusal keeps her: 403, 409 or 412 return here with nothing changed locally. 404 means
        // the service does not have her, so she goes here as well. Any status outside 400 to 499,
        // such as 200 or 500, also goes on to Leave.
        if (status >= 400 && status < 500 && status != 404)
            return;
    }
    Leave(rest);
}

// For a guest the service never got. False means the event does not hold this very object and
// nothing was done. After true she is gone, which is why a constant is returned and no member is
// read after Leave.
bool TQV_Guest::LeaveUnstored()
{
    if (!FEvent || FEvent->GetGuest(FGUID) != this)
        return false;
    // Her seat, ticket and relations have no rows either: they go here without a word
    // to the service, and what of them waits to be sent goes with them.
    Leave(GetRESTModule());
    return true;
}

// Common end of both removals. It goes from the outer ties inwards: group, seat, ticketing,
// relations and at last the event's own list, which owns her. Those services take her pointer and
// may still look at her, so the list comes last.
void TQV_Guest::Leave(IQVRESTModule* rest)
{
    std::optional<TRemovedWithGuest> aside;
    if (rest)
        aside.emplace(*rest);
    if (FGroup) {
        FGroup->removeGuest(this);
        FGroup = nullptr;
    }
    if (!FEvent)
        return;
    IQVEvent* ev = FEvent;
    // Views are refreshed and the event marked as modified only if she really held a seat.
    if (IQVRoomSeating* s = ev->GetSeating(); s && s->GetSeat(this)) {
        s->RemoveGuest(this);
        if (IQVEventHost* h = GetEventHost()) {
            h->UpdateGuestTrees();
            h->SetEModified(true);
        }
    }
    if (IQVTicketing* t = ev->GetTicketing())
        t->RemoveGuest(this);
    ev->RemoveGuestRelations(this);
    std::unique_ptr<TQV_Guest> self = ev->RemoveGuest(this);
    aside.reset();
    // self (when the list held the guest) frees it here.
}

// Cuts the same ties as Leave but neither takes her off the event's list nor frees her, and
// refreshes no view. Meant for an owner that is about to destroy the guest itself.
void TQV_Guest::BeforeDestroy()
{
    if (FGroup) {
        FGroup->removeGuest(this);
        FGroup = nullptr;
    }
    if (!FEvent)
        return;
    if (IQVRoomSeating* s = FEvent->GetSeating())
        s->RemoveGuest(this);
    if (IQVTicketing* t = FEvent->GetTicketing())
        t->RemoveGuest(this);
    FEvent->RemoveGuestRelations(this);
}

// ---------------------------------------------------------------------------------
// Names

std::string TQV_Guest::GetGuestNameFirst() const { return field("FIRSTNAME"); }
std::string TQV_Guest::GetGuestNameLast() const { return field("SURNAME"); }
std::string TQV_Guest::GetOldKey() const { return field("OLDID"); }

// Built on first use and kept until UpdateGuestName clears it. When the transliteration throws,
// the plain name is kept as the result, so the failing call is not repeated for each request.
std::string TQV_Guest::GetGuestASCIIName()
{
    if (FASCIIName.empty()) {
        std::string n = std::string(TrimView(field("FIRSTNAME"))) + " " + std::string(TrimView(field("SURNAME")));
        n = std::string(TrimView(n));
        try {
            FASCIIName = TransliterateToASCII(n);
        } catch (const std::exception&) {
            FASCIIName = n;
        }
    }
    return FASCIIName;
}

// The field list is read from the program's configuration on the first call and then serves all
// guests until the program ends. Without a main form or configuration at that moment it stays at
// first name and surname.
std::string TQV_Guest::GuestDataCustom() const
{
    static const TFieldValueBuilder builder = [] {
        std::string names = "FIRSTNAME,SURNAME";
        if (const IQVMainForm* mf = CoreServices().MainForm)
            if (const TCustomIniFile* ini = mf->ProgramConfig())
                names = ini->ReadString("CustomGuestName", "CustomName", names);
        return TFieldValueBuilder(names);
    }();
    return builder.GetFormattedValue(FGuestData.get());
}

// Derives both spellings from the name fields: Anna, Maria and Berg give "Anna Maria Berg" in NAME
// and FName, and "Berg, Anna Maria" in FName2. The title enters only the first spelling, and only
// when the system flag is set. Without a first name FName2 is the surname alone, without the
// second name.
void TQV_Guest::UpdateGuestName()
{
    const std::string first(TrimView(field("FIRSTNAME")));
    const std::string second(TrimView(field("SECONDNAME")));
    const std::string last(TrimView(field("SURNAME")));
    std::string name = first;
    if (systemFlag("SYS_INCLUDETITLE2INNAME"))
        name = std::string(TrimView(std::string(TrimView(field("TITLE2"))) + " " + first));
    auto append = [&](const std::string& part) {
        if (part.empty())
            return;
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        name += " " + part;
    };
    append(second);
    append(last);
    FGuestData->SetField("NAME", name);
    FName = name;
    // The ASCII name derives from the same fields and would otherwise keep showing the old name.
    FASCIIName.clear();
    FName2 = last;
    if (!first.empty()) {
        FName2 += ", " + first;
        if (!second.empty())
            FName2 += " " + second;
    }
}

// ---------------------------------------------------------------------------------
// Change handler

void TQV_Guest::GuestDataChanged(const std::string& f, const std::string& oldvalue, const std::string& newvalue)
{
    // Whichever window, dialog or command wrote the field, the guest goes to the service.
    if (!HostLoadingOrSyncing())
        MarkModified();
    // Turns a written field into the member or relation that depends on it. Most branches call
    // setters that write the record again, so this method is entered recursively. That ends
    // because the setters assign their member before writing, or return when the value is
    // unchanged.
    auto isF = [&](std::string_view name) { return SameText(f, name); };
    if (isF("INVITED")) {
        SetInvited(textAsInt64(newvalue) > 0);
    } else if (isF("CONFIRMED")) {
        // Clearing the field resets the state only if the guest is still confirmed. When
        // SetGuestState cancels her, it stores csCancelled first and then clears CONFIRMED, which
        // comes back here; without the second test that would turn the cancellation into
        // unconfirmed at once. CANCELLED works the same way round.
        if (textAsInt64(newvalue) > 0)
            SetGuestState(csConfirmed);
        else if (FGuestState == csConfirmed)
            SetGuestState(csUnconfirmed);
    } else if (isF("CANCELLED")) {
        if (textAsInt64(newvalue) > 0)
            SetGuestState(csCancelled);
        else if (FGuestState == csCancelled)
            SetGuestState(csUnconfirmed);
    } else if (isF("GENDER")) {
        TextToGender(newvalue, FGender);
    } else if (isF("FK_guestgroup_ID")) {
        SetGroupFromService(TextToGUID(newvalue));
    } else if (isF("IMAGE")) {
        FImageId = TextToGUID(newvalue);
        IQVEventHost* h = GetEventHost();
        SetImageIndex(h ? h->RoleImageIndexFromGUIDString(GUIDToString(FImageId)) : -1);
    } else if (isF("EVENTROLE")) {
        // The 64-bit value is limited before the cast so that it cannot wrap into a valid role.
        // 5000000000 becomes INT32_MAX, which guestRole then turns into 0 because it lies outside
        // -1 to 2047.
        SetRole(int32_t(std::clamp<int64_t>(textAsInt64(newvalue), INT32_MIN, INT32_MAX)));
    } else if (isF("FIRSTNAME") || isF("SECONDNAME") || isF("MIDDLENAME") || isF("SURNAME") || isF("TITLE2")) {
        UpdateGuestName();
    } else if (isF("GUESTLINKS")) {
        // The three link fields are only text; these calls rebuild the relations from them. So
        // writing a link field is enough to change the relations too.
        UpdateGuestLinks(newvalue);
    } else if (isF("ESCORTLINKS")) {
        UpdateEscortLinks(newvalue);
    } else if (isF("ESCORTLINK")) {
        UpdateEscortLink(newvalue);
    } else if (isF("MENUE")) {
        // The value serves as the key of a short text and also as the fallback, so a menu without
        // a text of its own shows its value.
        if (newvalue.empty())
            FMenuID.clear();
        else if (newvalue != oldvalue)
            FMenuID = GetUILText("DATA_TEXT_SHORT", newvalue, newvalue);
    }
}

void TQV_Guest::guestChanged()
{
    if (FOnGuestDataChange)
        FOnGuestDataChange(this);
}

void TQV_Guest::groupStateChanged()
{
    if (FGroup)
        FGroup->UpdateGroupState();
}

// Run after a change of role or group: a seat that no longer accepts her is given up.
void TQV_Guest::seatRoleCheck()
{
    if (TQV_Seat* s = GetSeat(); s && !s->CheckSeatRole(this))
        Unseat();
}

// ---------------------------------------------------------------------------------
// State, seat, group, role

void TQV_Guest::SetGuestState(TGuestState value)
{
    // Taken before the state is overwritten, as the seating is told of her return only when she
    // leaves the cancelled state. The new state is then stored before any field is written,
    // because those writes come back through GuestDataChanged and have to see it.
    const bool back = FGuestState == csCancelled && value != csCancelled;
    FGuestState = value;
    switch (value) {
    case csCancelled:
        // A cancelled guest holds no seat, printed ticket or not: the service frees it
        // in the cancellation's own write, so every program shows the seat free. The
        // ticket's freeze does not hold her there, and the planner is told of the seat
        // the printed ticket names.
        if (TQV_Seat* seat = GetSeat()) {
            // Both values have to be read while she still has the seat; afterwards there would be
            // no name to put into the warning. CheckTicket is true for a guest without a printed
            // ticket, hence the negation.
            const bool printed = !CheckTicket();
            const std::string where = printed ? seat->GetDisplayName() : std::string();
            // Only for a printed ticket is the seating itself asked to let her go; Unseat below
            // then finds no seat but still refreshes the views.
            if (IQVRoomSeating* seating = printed && FEvent ? FEvent->GetSeating() : nullptr)
                seating->RemoveGuest(this);
            Unseat();
            // The planner is warned only if the ticket was printed, the seat is really free now,
            // and no event is being loaded.
            IQVEventHost* h = printed && !GetSeat() ? GetEventHost() : nullptr;
            if (IQVGuestPrompts* p = h && !h->IsLoading() ? h->GetGuestPrompts() : nullptr)
                p->ShowWarning("CANCELLED_TICKET_SEAT_FREED", {FName, where});
        }
        FGuestData->SetFieldInternal("CANCELLED", "1");
        FGuestData->SetField("CONFIRMED", "");
        break;
    case csConfirmed:
        FGuestData->SetFieldInternal("CONFIRMED", "1");
        FGuestData->SetField("CANCELLED", "");
        break;
    default:
        FGuestData->SetFieldInternal("CONFIRMED", "");
        FGuestData->SetFieldInternal("CANCELLED", "");
        break;
    }
    if (back && FEvent)
        if (IQVRoomSeating* s = FEvent->GetSeating())
            s->GuestBack(this);
    guestChanged();
    groupStateChanged();
    MarkModified();
}

// The early return ends the round trip with SetSeat, which invites a guest as soon as she gets a
// seat when automatic invitation is on. In the other direction, withdrawing the invitation gives
// up her seat under the same flag.
void TQV_Guest::SetInvited(bool value)
{
    if (value == FInvited)
        return;
    FInvited = value;
    FGuestData->SetFieldInternal("Invited", value ? "1" : "0");
    if (!value && systemFlag("SYS_AUTOINVITE"))
        SetSeat(nullptr);
    guestChanged();
    groupStateChanged();
    MarkModified();
}

// Reads the state from the record without the effects of SetGuestState, so no seat is freed and
// nobody is warned. If both fields are set, cancelled wins over confirmed.
void TQV_Guest::UpdateGuestState()
{
    if (FGuestData->GetFieldAsBoolean("CANCELLED", false))
        FGuestState = csCancelled;
    else if (FGuestData->GetFieldAsBoolean("CONFIRMED", false))
        FGuestState = csConfirmed;
    else
        FGuestState = csUnconfirmed;
    SetInvited(FGuestData->GetFieldAsBoolean("INVITED", false));
}

// The seating is asked each time and no pointer is kept here, so the answer cannot disagree with
// it. Without an event or seating she has no seat.
TQV_Seat* TQV_Guest::GetSeat() const
{
    IQVRoomSeating* s = FEvent ? FEvent->GetSeating() : nullptr;
    return s ? s->GetSeat(this) : nullptr;
}

TDateTime TQV_Guest::GetSeatTimeStamp() const
{
    IQVRoomSeating* s = FEvent ? FEvent->GetSeating() : nullptr;
    return s ? s->GuestSeatTimestamp(this) : 0;
}

// Places the guest, or frees her seat when seat is null. For a cancelled guest the planner has to
// agree first; while loading or syncing, without prompts, or on a no, nothing changes. Callers
// therefore cannot take for granted that she sits there afterwards.
void TQV_Guest::SetSeat(TQV_Seat* seat)
{
    IQVEventHost* h = GetEventHost();
    if (FGuestState == csCancelled) {
        if (HostLoadingOrSyncing() || !seat)
            return;
        IQVGuestPrompts* p = h ? h->GetGuestPrompts() : nullptr;
        if (!p || !p->PromptYesNo("SEAT_CANCELLED_GUEST", {FName}))
            return;
        const bool inEditor = h && h->GetEditorGuest() == this;
        // If she is open in the editor, the editor has to let go of her before her state changes,
        // since it would otherwise hold the old state. If it refuses, the seating is given up as
        // well; if it agrees, she is shown there again once the state is set.
        if (inEditor && !h->ReleaseEditorGuest(!h->EditorFormEnabled()))
            return;
        SetGuestState(csUnconfirmed);
        if (inEditor)
            h->ShowEditorGuest(this);
    }
    if (seat) {
        seat->SetGuest(this);
        // The seat is set first, then the invitation; SetInvited(true) does not touch the seat, so
        // the two do not call each other in circles.
        if (systemFlag("SYS_AUTOINVITE"))
            SetInvited(true);
    } else if (TQV_Seat* old = GetSeat()) {
        old->ClearSeat();
        old->Update();
    }
    guestChanged();
    groupStateChanged();
    if (h) {
        h->UpdateGuestTrees();
        h->UpdateSeatTree();
        h->NotifyGuestListChange(false);
        h->SetEModified(true);
    }
}

// Frees the seat without any question and without touching the invitation, unlike
// SetSeat(nullptr), which does nothing for a cancelled guest. SetGuestState needs exactly that, as
// it calls this after storing csCancelled.
void TQV_Guest::Unseat()
{
    if (TQV_Seat* s = GetSeat()) {
        s->ClearSeat();
        s->Update();
    }
    guestChanged();
    groupStateChanged();
    if (IQVEventHost* h = GetEventHost()) {
        h->UpdateGuestTrees();
        h->SetEModified(true);
    }
}

// Pointer and member list are kept in step from either side. Called directly, it asks the group to
// add her; AddGuest lists her and calls back, and this second run finds her listed and writes the
// fields. With null only the old list and the pointer change; SetGroupByGUID is the way that also
// clears the fields.
void TQV_Guest::SetGroup(TQV_GuestGroup* grp)
{
    // A group still listing a guest that left it would read the guest after it is freed.
    if (FGroup && FGroup != grp)
        FGroup->removeGuest(this);
    FGroup = grp;
    if (!grp)
        return;
    // Called directly rather than by the group's AddGuest: join its list, which calls back here.
    if (!grp->HasGuest(this)) {
        grp->AddGuest(this);
        return;
    }
    FGuestData->SetField("FK_guestgroup_ID", guidText(grp->GetGUID()));
    FGuestData->SetFieldInternal("GROUPID", grp->GetEGroupID());
}

// The event does the moving and its answer is what counts: with no group returned, both fields are
// emptied. Clear passes an empty GUID to take a member out. Her seat is checked again, because the
// new group may not fit it. Loading and syncing stop before anything is marked or refreshed.
void TQV_Guest::SetGroupByGUID(const TGUID& groupguid)
{
    if (FEvent) {
        FGroup = FEvent->AddGuestToGroup(groupguid, this);
        // Both fields follow the membership: a guest that left keeps no trace of the group
        // for a reader to put it back into.
        FGuestData->SetFieldInternal("FK_guestgroup_ID", FGroup ? guidText(FGroup->GetGUID()) : std::string());
        FGuestData->SetFieldInternal("GROUPID", FGroup ? FGroup->GetEGroupID() : std::string());
        seatRoleCheck();
    }
    if (HostLoadingOrSyncing())
        return;
    MarkModified();
    if (IQVEventHost* h = GetEventHost()) {
        if (h->HasQuickEntry())
            h->UpdateQuickEntryGuest(this);
        h->NotifyGuestListChange(false);
        h->SetEModified(true);
    }
}

void TQV_Guest::SetGroupFromService(const TGUID& groupguid)
{
    // A group the event does not hold was deleted by another run: made here it would
    // be stored again, nameless.
    if (FEvent && !groupguid.IsEmpty() && !FEvent->GetGroup(groupguid)) {
        // Remembered until the next row is read: SetAuditDataJson looks at it.
        FGroupMissing = true;
        TQVLogger::Log("guest " + GUIDToRESTString(FGUID) + " names the group " + GUIDToRESTString(groupguid) +
                       ", which the event does not hold: shown without a group");
        SetGroupByGUID(TGUID{});
        return;
    }
    SetGroupByGUID(groupguid);
}

// For a guest whose group was missing, the modification time is set to 0 instead of the one in the
// row. SetDBDataJson resets the flag and sets it anew, so a row has to be read before its audit
// data, or the flag describes an earlier read.
void TQV_Guest::SetAuditDataJson(const nlohmann::ordered_json& json)
{
    TQV_GuestBase::SetAuditDataJson(json);
    if (FGroupMissing)
        FAuditData.TsModif = 0;
}

// The same move by the group's text ID. When a group is found, its GUID is written with SetField;
// when none is, both fields are emptied so that no half of the membership stays behind.
void TQV_Guest::SetGroupByGroupID(const std::string& groupid)
{
    if (FEvent) {
        FGroup = FEvent->AddGuestToGroupByID(groupid, this);
        FGuestData->SetFieldInternal("GROUPID", FGroup ? groupid : std::string());
        if (FGroup)
            FGuestData->SetField("FK_guestgroup_ID", guidText(FGroup->GetGUID()));
        else
            FGuestData->SetFieldInternal("FK_guestgroup_ID", "");
        seatRoleCheck();
    }
    if (HostLoadingOrSyncing())
        return;
    MarkModified();
    if (IQVEventHost* h = GetEventHost()) {
        if (h->HasQuickEntry())
            h->UpdateQuickEntryGuest(this);
        h->NotifyGuestListChange(false);
        h->SetEModified(true);
    }
}

// Out-of-range values become 0 and are logged by the range check. The role goes into FK_role_ID as
// the number actually taken, which may differ from the one in EVENTROLE. A seat reserved for other
// roles is given up.
void TQV_Guest::SetRole(int32_t value)
{
    FRoleID = guestRole(value, "EVENTROLE");
    FGuestData->SetField("FK_role_ID", std::to_string(FRoleID));
    seatRoleCheck();
}

// -1 stands for no picture: no role, a role number of 0 or below, or a role that cannot be found.
int32_t TQV_Guest::GetRoleImageIndex() const
{
    if (FRoleID <= 0)
        return -1;
    IQVRole* r = FindRole(FRoleID);
    return r ? r->GetImageIndex() : -1;
}

// Writing EVENTROLE is what sets the role, by way of the change handler. The role's picture
// follows only if the guest has none of her own (OWN_IMAGE) and the role has one; otherwise her
// present picture stays.
void TQV_Guest::SetRoleWithImageDefaulting(int32_t roleid)
{
    FGuestData->SetField("EVENTROLE", std::to_string(roleid));
    if (FGuestData->GetFieldAsBoolean("OWN_IMAGE", false))
        return;
    if (IQVRole* r = roleid > 0 ? FindRole(roleid) : nullptr)
        if (!r->GetImageId().IsEmpty())
            FGuestData->SetField("IMAGE", guidText(r->GetImageId()));
}

void TQV_Guest::SetImage(const TGUID& imageguid)
{
    FImageId = imageguid;
    FGuestData->SetField("IMAGE", guidText(imageguid));
    guestChanged();
}

// Differs from SetImage by the OWN_IMAGE mark, which makes SetRoleWithImageDefaulting leave this
// picture alone at the next change of role.
void TQV_Guest::SetOwnImage(const TGUID& imageguid)
{
    FImageId = imageguid;
    FGuestData->SetField("IMAGE", guidText(imageguid));
    FGuestData->SetField("OWN_IMAGE", "1");
    guestChanged();
}

// Without a filter every guest counts as selected.
void TQV_Guest::ApplyFilter(IQVFilter* filterobj)
{
    FFilterState = !filterobj || filterobj->EvaluateFilter(*FGuestData, this) ? TFilterState::fsSelected
                                                                              : TFilterState::fsUnselected;
}

void TQV_Guest::InvalidateViews()
{
    if (TQV_Seat* s = GetSeat())
        s->Update();
}

// Packs invitation, seat, answer and ticket into one number. Not invited gives 1, or 5 when
// seated; invited gives 2 or 6 plus the value of FGuestState; a printed ticket adds 8. Uninvited,
// seated and printed is 5 + 8 = 13. A state value of 3 would collide, since 2 + 3 is already the
// uninvited seated guest.
int32_t TQV_Guest::GetStateIndex()
{
    const bool seated = GetSeat() != nullptr;
    int32_t idx;
    if (!FInvited)
        idx = seated ? 5 : 1;
    else
        idx = (seated ? 6 : 2) + int32_t(FGuestState);
    if (GetTicketPrintCount() > 0)
        idx += 8;
    return idx;
}

// True means no ticket has been printed yet, so the guest can still be moved without making a
// printed ticket wrong.
bool TQV_Guest::CheckTicket() const { return GetTicketPrintCount() < 1; }

TQV_Guest* TQV_Guest::GetEscort() const
{
    if (!FEvent)
        return nullptr;
    IQVGuestRelation* r = FEvent->FindEscort0Relation(this);
    return r ? FEvent->GetGuest(r->guestID2()) : nullptr;
}

// A test receiver set in the host replaces every guest's address, so that trial mailings do not
// reach the guests themselves. The guest's own address is used only while that setting is blank.
std::string TQV_Guest::GetEMailAddress() const
{
    IQVEventHost* h = GetEventHost();
    const std::string test = h ? std::string(TrimView(h->GetMailTestReceiver())) : std::string();
    return test.empty() ? std::string(TrimView(field("EMAIL"))) : test;
}

std::string TQV_Guest::GetDefaultMailTemplateId() const
{
    IQVEventHost* h = GetEventHost();
    return h ? h->GetDefaultMailTemplateID(this) : std::string();
}

// A time of 0 means no ticket was mailed, and then no seat counts as new, however recently it was
// given. Otherwise the seat has to have changed after the mailing.
bool TQV_Guest::NewSeatSinceMail() const
{
    IQVTicketing* t = ticketing();
    const int64_t mailed = t ? t->GetTicketMailTS(this) : 0;
    if (mailed == 0)
        return false;
    IQVRoomSeating* s = FEvent ? FEvent->GetSeating() : nullptr;
    return mailed < (s ? s->GuestSeatModified(this) : 0);
}

// The list is made on first use, as few guests need it. It holds bare pointers and owns none of
// the guests.
void TQV_Guest::AddTmpEscort(TQV_Guest* guest)
{
    if (!FTmpEscortList)
        FTmpEscortList = std::make_unique<std::vector<TQV_Guest*>>();
    FTmpEscortList->push_back(guest);
}

// ---------------------------------------------------------------------------------
// Ticketing

IQVTicketing* TQV_Guest::ticketing() const { return FEvent ? FEvent->GetTicketing() : nullptr; }

namespace {
// Ticket commands and selections have no meaningful answer without a ticketing, so asking for one
// is treated as a programming error and throws.
IQVTicketing& need(IQVTicketing* t)
{
    if (!t)
        throw std::logic_error("the guest's event has no ticketing");
    return *t;
}
} // namespace

// Unlike the calls below it answers 0 without a ticketing. GetStateIndex and CheckTicket rely on
// that, as they are also used for guests outside an event.
int32_t TQV_Guest::GetTicketPrintCount() const
{
    IQVTicketing* t = ticketing();
    return t ? t->GetTicketPrintCount(this) : 0;
}
void TQV_Guest::IncrementPrintCount() { need(ticketing()).IncrementPrintCount(this); }
void TQV_Guest::SetTicketNumber(int32_t n) { need(ticketing()).SetTicketNumber(this, n); }
bool TQV_Guest::SelectForPrinting(bool b) { return need(ticketing()).SelectForPrinting(this, b); }
bool TQV_Guest::SelectForLetterPrinting(bool b) { return need(ticketing()).SelectForLetterPrinting(this, b); }
bool TQV_Guest::SelectForTicketMailing(bool b) { return need(ticketing()).SelectForTicketMailing(this, b); }
bool TQV_Guest::SelectForMailMailing(bool b) { return need(ticketing()).SelectForMailMailing(this, b); }
void TQV_Guest::ResetTicketingData() { need(ticketing()).ResetTicketingData(this); }
void TQV_Guest::ResetMailingData() { need(ticketing()).ResetMailingData(this); }
bool TQV_Guest::IsSelectedForPrinting() const { return need(ticketing()).IsSelectedForPrinting(this); }
bool TQV_Guest::IsSelectedForLetterPrinting() const { return need(ticketing()).IsSelectedForLetterPrinting(this); }
bool TQV_Guest::IsSelectedForTicketMailing() const { return need(ticketing()).IsSelectedForTicketMailing(this); }
bool TQV_Guest::IsSelectedForMailMailing() const { return need(ticketing()).IsSelectedForMailMailing(this); }
bool TQV_Guest::IsSelectedForPrintingOtherSession() const
{
    return need(ticketing()).IsSelectedForPrintingOtherSession(this);
}
bool TQV_Guest::IsSelectedforTicketMailingOtherSession() const
{
    return need(ticketing()).IsSelectedforTicketMailingOtherSession(this);
}
bool TQV_Guest::IsSelectedforMailMailingOtherSession() const
{
    return need(ticketing()).IsSelectedforMailMailingOtherSession(this);
}
bool TQV_Guest::TicketHasBeenPrinted() const { return need(ticketing()).TicketHasBeenPrinted(this); }
bool TQV_Guest::TicketHasBeenMailed() const { return need(ticketing()).TicketHasBeenMailed(this); }
bool TQV_Guest::MailHasBeenMailed() const { return need(ticketing()).MailHasBeenMailed(this); }
void TQV_Guest::TicketPrinted() { need(ticketing()).TicketPrinted(this); }
void TQV_Guest::TicketMailed(bool q) { need(ticketing()).TicketMailed(this, q); }
void TQV_Guest::MailMailed(bool q) { need(ticketing()).MailMailed(this, q); }
void TQV_Guest::ConfirmTicketMailed(TDateTime at) { need(ticketing()).ConfirmTicketMailed(this, at); }
void TQV_Guest::ConfirmMailMailed(TDateTime at) { need(ticketing()).ConfirmMailMailed(this, at); }
void TQV_Guest::FailTicketMailed() { need(ticketing()).FailTicketMailed(this); }
void TQV_Guest::FailMailMailed() { need(ticketing()).FailMailMailed(this); }
bool TQV_Guest::TicketMailIsQueued() const { return need(ticketing()).TicketMailIsQueued(this); }
bool TQV_Guest::MailMailIsQueued() const { return need(ticketing()).MailMailIsQueued(this); }
TDateTime TQV_Guest::GetTicketMailTimeStamp() const { return need(ticketing()).GetTicketMailTimeStamp(this); }

// ---------------------------------------------------------------------------------
// Field values

std::string TQV_Guest::GetRawFieldValue(const std::string& fieldname) const
{
    // Gives values close to how they are stored: EVENTROLE stays the number here, whereas
    // GetFieldValue turns it into the role's name. Only table, seat, escort and group are looked
    // up elsewhere. Without a seat, escort or group the answer is an empty text.
    if (fieldname.empty())
        return {};
    TQV_Seat* seat = GetSeat();
    if (SameText(fieldname, "TABLEID"))
        return seat && seat->FTable ? seat->FTable->GetTableID() : std::string();
    if (SameText(fieldname, "SEATNUMBER"))
        return seat ? seat->FSeatID : std::string();
    if (startsWithText(fieldname, "ESCORT_")) {
        // The 7 and the 6 below are the lengths of the prefixes, so ESCORT_SURNAME asks the escort
        // for SURNAME. From there on the escort's displayed values are used, not her raw ones.
        TQV_Guest* e = GetEscort();
        return e ? e->GetFieldValue(fieldname.substr(7)) : std::string();
    }
    if (startsWithText(fieldname, "GROUP_"))
        return FGroup ? FGroup->FGroupData->GetField(fieldname.substr(6)) : std::string();
    return field(fieldname);
}

// Gives the text to be shown or printed for a field. Computed names are tested first and so hide a
// record field of the same name; whatever is not recognised is read from the record. Missing
// seats, tables or groups give empty text, while counts give "0".
std::string TQV_Guest::GetFieldValue(const std::string& fieldname) const
{
    if (fieldname.empty())
        return {};
    auto is = [&](std::string_view n) { return SameText(fieldname, n); };
    if (is("GUESTID"))
        return GUIDToIDString(FGUID);
    TQV_Seat* seat = GetSeat();
    TQV_Table* table = seat ? seat->FTable : nullptr;
    if (is("SEATID"))
        return GUIDToIDString(seat ? seat->GetUniqueID() : TGUID{});
    if (is("EVENTID"))
        return FEvent ? GUIDToIDString(FEvent->GetEGUID()) : std::string();
    if (is("TABLEID"))
        return table ? table->GetTableID() : std::string();
    if (is("TABLESORTID") || is("TABLESORTNAME"))
        return table ? table->GetTableSortID() : std::string();
    if (is("SEATNUMBER"))
        return seat ? seat->FSeatID : std::string();
    if (is("SEATNUMBER_SPECIAL")) {
        if (!seat)
            return {};
        // Odd and even seats get separate numbers: seat 7 gives 507, and seat 8 gives 1000 / 8 =
        // 125. A seat name that is no number is taken as 1 and gives 501. Zero is sorted out
        // before, as it would be a division by zero.
        const int32_t n = TextToIntDef(seat->FSeatID, 1);
        if (n == 0)
            return {};
        if (n % 2 != 0)
            return std::to_string(int64_t(n) + 500);
        return std::to_string(modelutils::Round(1000.0 / n));
    }
    if (is("SEATAUTH"))
        return seat ? SeatAuthText(seat->FSeatAuth) : std::string();
    if (startsWithText(fieldname, "ESCORT_")) {
        IQVEventHost* h = GetEventHost();
        TQV_Guest* e = GetEscort();
        // Without an escort, and throughout an import, the guest's own field under the full name
        // is used, for example ESCORT_SURNAME as a column of her record. Each step to an escort
        // strips one prefix, so even two guests who escort each other cannot make this run
        // forever.
        if (e && !(h && h->IsInImport()))
            return e->GetFieldValue(fieldname.substr(7));
        return field(fieldname);
    }
    if (startsWithText(fieldname, "GROUP_"))
        return FGroup ? FGroup->FGroupData->GetField(fieldname.substr(6)) : std::string();
    if (is("EVENTROLE")) {
        // The record holds the role's number; readers get its display name, or nothing if the
        // number is 0 or unknown.
        const int32_t id = FGuestData->GetFieldAsInteger("EVENTROLE", 0);
        IQVRole* r = id > 0 ? FindRole(id) : nullptr;
        return r ? r->GetDisplayName() : std::string();
    }
    if (is("NAME2"))
        return FName2;
    IQVTicketing* t = ticketing();
    if (is("TICKET_PRINTCOUNT"))
        return std::to_string(t ? t->GetTicketPrintCount(this) : 0);
    if (is("TICKET_MAILCOUNT"))
        return std::to_string(t ? t->GetTicketMailCount(this) : 0);
    if (is("TICKET_SCANCOUNT"))
        return std::to_string(t ? t->GetTicketScanCount(this) : 0);
    if (is("MAIL_MAILCOUNT"))
        return std::to_string(t ? t->GetMailMailCount(this) : 0);
    if (is("SEATING_TIMESTAMP"))
        return isoText(GetSeatTimeStamp());
    if (is("TICKET_MAILTIMESTAMP"))
        return isoText(t ? t->GetTicketMailTimeStamp(this) : 0);
    if (is("MAIL_MAILTIMESTAMP"))
        return isoText(t ? t->GetMailMailTimestamp(this) : 0);
    if (is("TICKET_SCANTIMESTAMP"))
        return isoText(t ? t->GetTicketScanTimeStamp(this) : 0);
    if (is("TICKET_NUMBER"))
        return std::to_string(t ? t->GetTicketNumber(this) : 0);
    if (is("TICKET_CODE"))
        return t ? t->GetTicketCode(this) : std::string();
    if (is("TICKET_ID"))
        return t ? t->GetTicketId(this) : std::string();
    if (is("TABLE_TICKETLAYOUT"))
        return table ? table->GetMetaData("TICKETLAYOUT") : std::string();
    if (is("TABLE_MAILTEMPLATE"))
        return table ? table->GetMetaData("TICKETMAILTEMPLATE") : std::string();
    return field(fieldname);
}

// ---------------------------------------------------------------------------------
// Files and online service

void TQV_Guest::WriteXML(std::ostream& file) const
{
    // The guid and role attributes are what CreateFromXML reads back. The other fields follow
    // inside the element, written by the record itself.
    file << "<guest guid=\"" << GUIDToIDString(FGUID) << "\" role=\"" << FRoleID << "\" imageindex=\""
         << GetImageIndex() << "\" >\n";
    FGuestData->writexml(file);
    file << "</guest>\n";
}

// An address the service has given wins; otherwise one is put together from the event's and the
// guest's GUID, so that even a guest not stored yet can be addressed.
std::string TQV_Guest::GetRESTURI()
{
    if (!FGuestData->ERESTURI().empty())
        return FGuestData->ERESTURI();
    return "Guests(FK_event_ID=" + GUIDToODataLiteral(FEvent ? FEvent->GetEGUID() : TGUID{}) +
           ",Person_ID=" + GUIDToODataLiteral(FGUID) + ")";
}

void TQV_Guest::SetRESTURI(const std::string& uri)
{
    TReadingRow address(*this); // where the service keeps her, no change of hers
    FGuestData->SetERESTURI(uri);
    FGuestData->SetDsetField("__resturi", uri);
}

// Copies the record first and then overwrites it from the members, which are the valid state
// wherever the two differ. In another order the copy would undo the corrections. The caller's data
// set is reused if there is one.
void TQV_Guest::GetDBData(std::unique_ptr<TGenericDataSet>& dbdata)
{
    if (!dbdata)
        dbdata = std::make_unique<TGenericDataSet>();
    dbdata->Assign(FGuestData.get());
    // The picture has its column; the record's own name for it must not travel beside it.
    dbdata->RemoveField("IMAGE");
    dbdata->SetField("FK_image_ID", GUIDToIDString(FImageId));
    // The row's key is the guest's GUID as her seat and ticket name it, whatever the file spelt.
    dbdata->SetField("Person_ID", GUIDToIDString(FGUID));
    dbdata->SetField("FK_person_ID", GUIDToIDString(FGUID));
    dbdata->SetField("FK_event_ID", FEvent ? GUIDToIDString(FEvent->GetEGUID()) : std::string());
    // Without a group the column is taken out rather than sent empty.
    if (FGroup)
        dbdata->SetField("FK_guestgroup_ID", GUIDToIDString(FGroup->GetGUID()));
    else
        dbdata->RemoveField("FK_guestgroup_ID");
    dbdata->SetField("Confirmed", FGuestState == csConfirmed ? "1" : "0");
    dbdata->SetField("Cancelled", FGuestState == csCancelled ? "1" : "0");
    dbdata->SetField("Invited", FInvited ? "1" : "0");
    dbdata->SetField("Auth_role", std::to_string(int(FGuestAuth)));
}

// Takes over a row from the service. The reading guard lasts to the end, so nothing written here
// is reported back as a change. The record is filled first, and its handler already updates much;
// the members are then set from the row itself. Columns that are missing or of another type fall
// back: no invitation, default access category.
void TQV_Guest::SetDBDataJson(const nlohmann::ordered_json& json)
{
    FGroupMissing = false;
    TReadingRow reading(*this);
    if (IQVRESTModule* m = GetRESTModule())
        m->UpdateDatasetFromJSON(this, *FGuestData, json);
    auto text = [&](const char* name) -> std::string {
        const auto it = json.find(name);
        return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // A row without an address clears the old one, and GetRESTURI then builds it from the GUIDs.
    SetRESTURI(text("__resturi"));
    FImageId = TextToGUID(text("FK_image_ID"));
    if (const auto it = json.find("Invited"); it != json.end() && it->is_boolean())
        FInvited = it->get<bool>();
    else
        FInvited = false;
    if (const auto it = json.find("Auth_role"); it != json.end() && it->is_number_integer())
        FGuestAuth = TAuthCategory(CheckRange(it->get<int64_t>(), "Auth_role", 0, 4, 0));
    else
        FGuestAuth = sa_UserDefault;
    // Gender and role are set before the group, because taking over the group ends in a check of
    // her seat, which has to meet the role of this row.
    TextToGender(text("GENDER"), FGender);
    // The role column is the guest's role, as the role attribute is in a file.
    if (int32_t role = 0; TryTextToInt(text("FK_role_ID"), role))
        FRoleID = guestRole(role, "FK_role_ID");
    // The record as the service holds it names the group, whatever case its key has.
    SetGroupFromService(FGuestData->GetFieldAsGuid("FK_guestgroup_ID"));
    // The name is composed only now, after all name fields of the row are in the record.
    UpdateGuestName();
    guestChanged();
}

// ---------------------------------------------------------------------------------
// Drawing and scores

void TQV_Guest::DrawGuestGP(const IQVCanvasPtr& cvs, const TQVRect& rc, TViewOptions vo)
{
    // Views 1 and 2 draw the guest's own picture, view 3 one that depends only on gender; if none
    // is switched on, nothing is drawn.
    IQVEventHost* h = GetEventHost();
    if (!h)
        return;
    int32_t index = -1;
    if (vo.Contains(voGuestRole1) || vo.Contains(voGuestRole2))
        index = FImageIndex;
    else if (vo.Contains(voGuestRole3))
        index = h->RoleImageIndexFromGUIDString(GUIDToString(IntToGUID(200 + int32_t(FGender))));
    else
        return;
    const TQVSize sz = h->GetRoleImageSize();
    // Centres the picture: in a rectangle at X 10 with width 40, a picture 32 wide starts at 10 +
    // 4 = 14. A picture larger than the rectangle sticks out evenly on both sides.
    const int32_t x = rc.X + (rc.Width - sz.Width) / 2, y = rc.Y + (rc.Height - sz.Height) / 2;
    h->DrawRoleImage(cvs, index, x, y, FFilterState == TFilterState::fsUnselected);
}

void TQV_Guest::DrawGuestCircGP(const IQVCanvasPtr& cvs, const TQVRect& rc, TViewOptions vo)
{
    IQVPathPtr circle = GetGraphicsFactory()->CreatePath(TQVFillMode::qvFmAlternate);
    // The circle lies 11 units inside the rectangle on every side, so a rectangle 60 wide leaves a
    // picture 38 wide.
    circle->AddEllipse(rc.X + 11, rc.Y + 11, rc.Width - 22, rc.Height - 22);
    // Narrows the canvas's own clip (the exposed part, a print sheet) and gives it back.
    const uint32_t state = cvs->Save();
    cvs->IntersectClip(GetGraphicsFactory()->CreateRegionFromPath(circle));
    DrawGuestGP(cvs, rc, vo);
    cvs->Restore(state);
}

void TQV_Guest::DrawGuestHarmony(const IQVCanvasPtr& cvs, const TQVRect& rc, TSeatOrientation orient)
{
    std::vector<IQVGuestRelation*> rels;
    if (!FEvent || !FEvent->GetGuestRelations(this, rels) || rels.empty())
        return;
    // The bar is 4 wide and stands outside the rectangle, on the left for seats left of the table
    // and on the right for all others.
    const int32_t x = orient == soLeftOfTable ? rc.X - 4 : rc.X + rc.Width;
    // The height shows only the size of the score; the sign reaches the picture through the
    // colour. A score of -50 on a rectangle 40 high fills the lower 20. It is the score stored by
    // the last CalculateScore, not a fresh one. Guests without relations get no bar.
    const float part = std::min(1.f, std::abs(FGuestScore) / 100.f);
    const float hh = rc.Height * part;
    cvs->FillRectangle(GetGraphicsFactory()->CreateSolidBrush(GuestHarmonyColor(FGuestScore)), float(x),
                       float(rc.Y) + rc.Height - hh, 4.f, hh);
    cvs->DrawRectangle(HalfBlackPen, x, rc.Y, 4, rc.Height);
}

void TQV_Guest::DrawImage(const IQVCanvasPtr& cvs, int32_t x, int32_t y)
{
    if (IQVEventHost* h = GetEventHost())
        h->DrawRoleImage(cvs, FImageIndex, x, y, false);
}

float TQV_Guest::CalculateScore()
{
    FGuestScore = ScoreWithSeats([](TQV_Guest* g) { return g->GetSeat(); });
    return FGuestScore;
}

float TQV_Guest::ScoreWithSeats(const std::function<TQV_Seat*(TQV_Guest*)>& seatOf)
{
    TQV_Seat* seat = seatOf(this);
    if (!seat)
        return -100;
    std::vector<IQVGuestRelation*> rels;
    if (!FEvent || !FEvent->GetGuestRelations(this, rels) || rels.empty())
        return 0;
    // Centre points are brought up to date before distances are taken from them, here for her own
    // seat and below for each partner's.
    seat->CalcCenterPoints();
    float sum = 0;
    for (IQVGuestRelation* r : rels) {
        TQV_Guest* other = FEvent->GetGuest(r->guestID2());
        TQV_Seat* os = other ? seatOf(other) : nullptr;
        // Distances are compared only between seats with the same parent. A partner who sits
        // elsewhere, has no seat or is not in the event counts as being at the greatest distance.
        if (os && os->GetParent() == seat->GetParent()) {
            os->CalcCenterPoints();
            sum += r->CalculateScore(seat->CalcDistance(os));
        } else {
            sum += DistanceScoreTables().ScoreAtMaximum(r->relpref());
        }
    }
    return 100 * sum / float(rels.size());
}

// Marks the seated partners of this guest for drawing and tells whether there was at least one.
// States are only added here; whoever shows the marks has to take them away again.
bool TQV_Guest::MarkLinkedGuests()
{
    TQV_Seat* seat = GetSeat();
    if (!seat || !FEvent)
        return false;
    // One strength for each preference from -6 to 6, found at index pref + 6: preference 0 has the
    // weakest, 48, and 5 is at index 11 with 192. The preference limits must stay within this
    // range, or the clamp below would no longer protect the access.
    static constexpr uint8_t alpha[13] = {224, 192, 176, 144, 112, 80, 48, 80, 112, 144, 176, 192, 224};
    std::vector<IQVGuestRelation*> rels;
    FEvent->GetGuestRelations(this, rels);
    bool marked = false;
    seat->CalcCenterPoints();
    for (IQVGuestRelation* r : rels) {
        TQV_Guest* other = FEvent->GetGuest(r->guestID2());
        TQV_Seat* os = other ? other->GetSeat() : nullptr;
        if (!os)
            continue;
        os->CalcCenterPoints();
        const int pref = std::clamp(int(r->relpref()), int(kPreferenceMin), int(kPreferenceMax));
        // A wish met at the present distance is shown as linked, one that is not met blinks.
        if (DistanceScoreTables().Fulfilled(pref, seat->CalcDistance(os)))
            other->FObjStates.Include(osLinked);
        else
            other->FObjStates.Include(osBlinking);
        // Red for a negative preference, green for a positive one or 0; the strength goes into the
        // top byte.
        const TQVColor rgb = pref < 0 ? 0x00FF0000u : 0x0000FF00u;
        other->FMarkColor = (TQVColor(alpha[pref + 6]) << 24) | rgb;
        other->FGroupType = int8_t(pref > 0 ? 1 : pref < 0 ? -1 : 0);
        marked = true;
    }
    return marked;
}

// ---------------------------------------------------------------------------------
// Links and escorts

void TQV_Guest::updateLinkRelations(const std::string& newvalue, const std::string& prefix, int first)
{
    // Throws away the relations of this type and builds them anew from the list, so entries that
    // vanished leave nothing behind. An empty list just removes them.
    if (FEvent) {
        FEvent->RemoveRelations(FGUID, prefix);
        if (!newvalue.empty()) {
            const std::vector<std::string> entries = SplitLinkList(newvalue);
            for (size_t i = 0; i < entries.size(); ++i) {
                const std::string& e = entries[i];
                const size_t colon = e.find(':');
                const std::string key = colon == std::string::npos ? e : e.substr(0, colon);
                const std::string code = colon == std::string::npos ? std::string("L5") : e.substr(colon + 1);
                if (!IsGUIDText(TrimView(key)))
                    continue;
                // An entry whose guest is not in the event makes no relation, but stays in the
                // text.
                TQV_Guest* g = FEvent->GetGuest(TextToGUID(TrimView(key)));
                if (!g)
                    continue;
                // The number is the entry's place in the list, counting skipped ones too. For
                // GUESTLINKS, which start at 0, the third entry is LINK2; for ESCORTLINKS, which
                // start at 1, it is ESCORTS3. AddGuestLink computes the same LINK number, and the
                // two have to agree.
                FEvent->SetRelation(FGUID, g->FGUID, LinkCodePreference(code), prefix + std::to_string(first + int(i)));
            }
        }
    }
    if (IQVEventHost* h = GetEventHost(); h && !h->IsLoading() && h->HasRelationMatrix())
        h->UpdateRelationMatrix();
}

void TQV_Guest::UpdateGuestLinks(const std::string& newvalue) { updateLinkRelations(newvalue, "LINK", 0); }

void TQV_Guest::UpdateEscortLinks(const std::string& newvalue) { updateLinkRelations(newvalue, "ESCORTS", 1); }

void TQV_Guest::UpdateEscortLink(const std::string& newvalue)
{
    // Only the first entry counts. Escorting is mutual: both directions are set with the same
    // preference. An empty field, an unknown guest or the guest herself removes the relation.
    if (FEvent) {
        const std::vector<std::string> entries = SplitLinkList(newvalue);
        if (newvalue.empty() || entries.empty()) {
            FEvent->RemoveRelations(FGUID, "ESCORT0");
        } else {
            const std::string& e = entries.front();
            const size_t colon = e.find(':');
            const std::string key(TrimView(colon == std::string::npos ? e : e.substr(0, colon)));
            const std::string code = colon == std::string::npos ? std::string("L5") : e.substr(colon + 1);
            TQV_Guest* esc = key.empty() ? nullptr : FEvent->GetGuest(TextToGUID(key));
            if (esc && esc != this) {
                // If the new escort already names this guest, the two are a pair and the relation
                // is only renewed. Otherwise the former escort is released first, so that this
                // guest does not end up with two.
                IQVGuestRelation* back = FEvent->FindEscort0Relation(esc);
                if (!back || back->guestID2() != FGUID)
                    FEvent->RemoveRelations(FGUID, "ESCORT0");
                const TPreference pref = LinkCodePreference(code);
                FEvent->SetRelation(FGUID, esc->FGUID, pref, "ESCORT0");
                FEvent->SetRelation(esc->FGUID, FGUID, pref, "ESCORT0");
            } else {
                FEvent->RemoveRelations(FGUID, "ESCORT0");
            }
        }
    }
    if (IQVEventHost* h = GetEventHost(); h && !h->IsLoading() && h->HasRelationMatrix())
        h->UpdateRelationMatrix();
}

// Makes the other guest an ordinary link. If she was the escort until now, that role is cleared
// first, so she is not listed in both places.
void TQV_Guest::AddGuestLink(TQV_Guest* guest, TPreference pref)
{
    if (!guest)
        return;
    const std::string key = guest->EKey();
    const std::string tail = pref > 0 ? ":L" + std::to_string(pref) : pref < 0 ? ":H" + std::to_string(-pref) : "";
    bool changed = false;
    if (field("ESCORTLINK").rfind(key + ":", 0) == 0) {
        writeField("ESCORTLINK", "");
        writeField("ESCORT", "");
        changed = true;
    }
    const std::string oldList = field("GUESTLINKS");
    const std::string newList = SetLinkEntry(oldList, key, tail);
    // The relation takes the LINK type of its entry at once, so that an unchanged
    // list (no rebuild follows) does not leave it typed as an escort.
    int32_t pos = -1;
    // In "A:L5|B:H2" the key B stands at position 1, so its relation is typed LINK1, just as
    // updateLinkRelations would number it.
    const std::vector<std::string> entries = SplitLinkList(newList);
    for (size_t i = 0; i < entries.size() && pos < 0; ++i)
        if (entries[i] == key || entries[i].rfind(key + ":", 0) == 0)
            pos = int32_t(i);
    if (FEvent)
        FEvent->SetRelation(FGUID, guest->FGUID, pref, pos >= 0 ? "LINK" + std::to_string(pos) : "ESCORT");
    if (newList != oldList) {
        writeField("GUESTLINKS", newList);
        changed = true;
    }
    // Both seats are redrawn, since a link shows at either end, but only when something was
    // written.
    if (changed) {
        InvalidateViews();
        guest->InvalidateViews();
    }
}

// Makes the other guest the escort and takes her out of the ordinary links, as she may stand in
// only one of the two.
void TQV_Guest::AddEscortLink(TQV_Guest* guest, TPreference pref)
{
    if (!guest)
        return;
    const std::string escort(TrimView(field("ESCORTLINK")));
    const std::string links(TrimView(field("GUESTLINKS")));
    const std::string key = guest->EKey();
    const std::string entry = LinkEntryText(key, pref);
    bool changed = false;
    auto write = [&](const char* name, const std::string& v) { changed |= FGuestData->SetField(name, v); };
    if (escort.empty()) {
        const std::string nl = RemoveLinkEntries(links, key);
        if (nl != links)
            write("GUESTLINKS", nl);
        if (entry != escort) {
            write("ESCORTLINK", entry);
            write("ESCORT", key);
        }
    } else if (const size_t colon = escort.find(':'); colon != std::string::npos) {
        // The former escort is not lost but moves into the links with his old preference. With
        // ESCORTLINK "A:L5" and B set to 3, GUESTLINKS gains "A:L5" and loses B, and ESCORTLINK
        // becomes "B:L3". If the escort stays the same, only the preference changes.
        const std::string oldKey = escort.substr(0, colon), oldTail = escort.substr(colon);
        std::string nl = oldKey != key ? SetLinkEntry(links, oldKey, oldTail) : links;
        nl = RemoveLinkEntries(nl, key);
        if (entry != escort) {
            write("ESCORTLINK", entry);
            write("ESCORT", key);
        }
        if (nl != links)
            write("GUESTLINKS", nl);
    }
    if (changed) {
        InvalidateViews();
        guest->InvalidateViews();
    }
}

// Takes the other guest out of all three link fields and removes the relation itself, so it also
// goes when no text named it.
void TQV_Guest::RemoveGuestLink(TQV_Guest* guest)
{
    if (!guest)
        return;
    const std::string key = guest->EKey();
    for (const char* name : {"GUESTLINKS", "ESCORTLINKS"}) {
        const std::string old = field(name);
        const std::string nl = RemoveLinkEntries(old, key);
        // Entries are counted instead of comparing texts: splitting and joining can change blanks
        // or quotes, and that alone should not be written as a change.
        if (SplitLinkList(nl).size() != SplitLinkList(old).size())
            writeField(name, nl);
    }
    if (field("ESCORTLINK").rfind(key + ":", 0) == 0) {
        writeField("ESCORTLINK", "");
        writeField("ESCORT", "");
    }
    if (FEvent)
        FEvent->RemoveRelation(FGUID, guest->FGUID, true);
    InvalidateViews();
    guest->InvalidateViews();
}

// Replaces the guest numbers of an older file by GUIDs after all guests are read. The map's keys
// are GUEST_ followed by the old number; a number not found becomes the empty GUID. The entry
// "12:L3" keeps its code, while "12" and "12:" both get L5.
void TQV_Guest::MigrateIDs(const TQVIDMap& map)
{
    auto mapped = [&](const std::string& oldid) {
        const auto it = map.find("GUEST_" + std::string(TrimView(oldid)));
        return GUIDToIDString(it == map.end() ? TGUID{} : it->second);
    };
    for (const char* name : {"ESCORTLINK", "ESCORTLINKS", "GUESTLINKS"}) {
        const std::string value(TrimView(field(name)));
        if (value.empty())
            continue;
        std::vector<std::string> entries = SplitLinkList(value);
        for (std::string& e : entries) {
            const size_t colon = e.find(':');
            const std::string code = colon == std::string::npos ? std::string("L5") : e.substr(colon + 1);
            e = mapped(colon == std::string::npos ? e : e.substr(0, colon)) + ":" + (code.empty() ? "L5" : code);
        }
        FGuestData->SetFieldInternal(name, JoinLinkList(entries));
    }
    if (const std::string esc = field("ESCORT"); !esc.empty())
        FGuestData->SetFieldInternal("ESCORT", mapped(esc));
}

// ---------------------------------------------------------------------------------
// TQV_GuestGroup

TQV_GuestGroup::TQV_GuestGroup(IQVEvent* event) : TQV_GuestBase(event), FGroupData(std::make_unique<TGenericDataSet>())
{
}

void TQV_GuestGroup::bindRecord()
{
    FGroupData->SetOnDataChange([this](const std::string& f, const std::string& o, const std::string& n) {
        GroupDataChanged(f, o, n);
    });
}

// Takes the next hue for two pale shades of one colour, the one for entries with less than half
// the saturation. Each call moves the hue counter on, so it is to be called once per group.
void TQV_GuestGroup::makeColours(double entryValue)
{
    const double hue = NextGroupHue();
    FGroupColor = HSVToColor(hue, 0.1, 0.95);
    FGroupEntryColor = HSVToColor(hue, 0.045, entryValue);
}

// Without a role configuration the group simply stays without a role; only a configuration that
// cannot give one is logged.
void TQV_GuestGroup::addGroupRole(int32_t id)
{
    IQVRoleConfig* rc = OpenRoleConfig();
    FGroupRole = rc ? rc->AddGroupRole(this, id) : nullptr;
    if (rc && !FGroupRole)
        TQVLogger::Log(Format(GetUILText("LOG_MESSAGES", "GROUP_ROLE_NONE",
                                         "Group \"%s\" gets no role: no role id is free"),
                              FName));
}

// Numbers already in use are passed over, as IDs read from a file may have taken them. The number
// found is handed out through used, so that CreateEmpty can put the same one into the name. The
// limit turns an endless search into an exception.
std::string TQV_GuestGroup::nextGroupID(int32_t* used)
{
    const std::string mask = NumberingMask(GetUILText("DEFAULT_DESCRIPTIONS", "GROUPID_MASK", "group%d"), "group%d");
    for (int tries = 0; tries < 1000000; ++tries) {
        const int32_t n = FEvent ? FEvent->TakeNextGroupIndex() : tries + 1;
        std::string id = Format(mask, n);
        if (!FEvent || !FEvent->GetGroupByGroupID(id)) {
            if (used)
                *used = n;
            return id;
        }
    }
    throw std::runtime_error("no free group id");
}

TQV_GuestGroup::TQV_GuestGroup(IQVEvent* event, const TGenericDataSet& guestds) : TQV_GuestGroup(event)
{
    NewGUID();
    const std::string id = nextGroupID();
    if (event)
        if (auto rec = event->NewGroupRecord())
            FGroupData = std::move(rec);
    FGroupData->SetField("guestgroup_ID", guidText(FGUID));
    FGroupData->SetField("FK_event_ID", event ? guidText(event->GetEGUID()) : std::string());
    FGroupData->SetField("GROUPID", id);
    FGroupData->SetField("GROUPNAME", guestds.GetField("GROUPNAME"));
    FGroupData->SetField("GROUPINFO", guestds.GetField("GROUPINFO"));
    makeColours(0.9);
    FGroupData->SetField("Groupcolor", ColorToHexStr(FGroupColor));
    FGroupData->SetField("Groupentrycolor", ColorToHexStr(FGroupEntryColor));
    // The handler is bound after the group's own fields are written and before the defaulter runs,
    // so changes the defaulter reports are taken over by GroupDataChanged.
    bindRecord();
    if (IQVEventHost* h = GetEventHost())
        if (IQVDefaulter* d = h->GetDefaulter())
            d->DefaultGroupData(*FGroupData, "NEW_GROUP");
    addGroupRole();
}

std::unique_ptr<TQV_GuestGroup> TQV_GuestGroup::CreateGroupID(IQVEvent* event, const TGUID& guid,
                                                              const std::string& groupid, bool withRole)
{
    // For a group known by its ID only; the ID serves as its name as well. FName is set by hand
    // because the handler that would copy it is not bound yet. With withRole false the caller has
    // to see to the role.
    std::unique_ptr<TQV_GuestGroup> g(new TQV_GuestGroup(event));
    g->FGUID = guid;
    if (event)
        if (auto rec = event->NewGroupRecord())
            g->FGroupData = std::move(rec);
    g->FGroupData->SetField("Guestgroup_ID", guidText(guid));
    g->FGroupData->SetField("FK_event_ID", event ? guidText(event->GetEGUID()) : std::string());
    g->FGroupData->SetField("GROUPID", groupid);
    g->FGroupData->SetField("GROUPNAME", groupid);
    g->FName = groupid;
    g->bindRecord();
    if (IQVEventHost* h = GetEventHost())
        if (IQVDefaulter* d = h->GetDefaulter())
            d->DefaultGroupData(*g->FGroupData, "NEW_GROUP");
    g->makeColours(0.95);
    if (withRole)
        g->addGroupRole();
    return g;
}

std::unique_ptr<TQV_GuestGroup> TQV_GuestGroup::CreateEmpty(IQVEvent* event)
{
    std::unique_ptr<TQV_GuestGroup> g(new TQV_GuestGroup(event));
    const std::string nameMask = GetUILText("DEFAULT_DESCRIPTIONS", "NEW_GROUP_NAME", "<Group %d>");
    int32_t n = 0;
    // One number serves both texts: with the standard masks, ID group4 goes with the name <Group
    // 4>.
    const std::string id = g->nextGroupID(&n);
    if (event)
        if (auto rec = event->NewGroupRecord())
            g->FGroupData = std::move(rec);
    g->FGroupData->SetField("guestgroup_ID", guidText(g->FGUID));
    g->FGroupData->SetField("FK_event_ID", event ? guidText(event->GetEGUID()) : std::string());
    g->FGroupData->SetField("GROUPID", id);
    g->FGroupData->SetField("GROUPNAME", nameMask.find("%d") != std::string::npos ? Format(nameMask, n) : nameMask);
    g->UpdateGroupName();
    g->bindRecord();
    if (IQVEventHost* h = GetEventHost())
        if (IQVDefaulter* d = h->GetDefaulter())
            d->DefaultGroupData(*g->FGroupData, "NEW_GROUP");
    g->makeColours(0.95);
    g->addGroupRole();
    return g;
}

std::unique_ptr<TQV_GuestGroup> TQV_GuestGroup::CreateFromXML(IQVEvent* event, const TXmlAttributes& attrs)
{
    std::unique_ptr<TQV_GuestGroup> g(new TQV_GuestGroup(event));
    if (event)
        if (auto rec = event->NewGroupRecord())
            g->FGroupData = std::move(rec);
    g->bindRecord();
    const std::string text(TrimView(attrs.Value("guid")));
    g->SetGUID(IsGUIDText(text) ? TextToGUID(text) : TGUID::NewGUID());
    g->makeColours(0.95);
    int32_t roleid = -1;
    if (!TryTextToInt(attrs.Value("role-id"), roleid))
        roleid = -1;
    // The role saved with the group is taken if it exists and belongs to no other group, and then
    // role and group are tied in both directions. Otherwise a new role is asked for. Roles
    // therefore have to be known before the groups are read for the old number to be kept.
    IQVRole* role = FindRole(roleid);
    if (!role || role->GetGuestGroup()) {
        g->addGroupRole();
    } else {
        role->SetGuestGroup(g.get());
        g->FGroupRole = role;
    }
    g->FGroupData->SetFieldInternal("guestgroup_ID", guidText(g->FGUID));
    g->FGroupData->SetFieldInternal("FK_event_ID", event ? guidText(event->GetEGUID()) : std::string());
    return g;
}

TQV_GuestGroup::~TQV_GuestGroup()
{
    // Members are released first, as they would otherwise keep a pointer to a freed group. While
    // an event is loading, the role configuration is left alone. No exception may leave a
    // destructor.
    try {
        Clear();
        if (!(GetEventHost() && GetEventHost()->IsLoading()))
            if (IQVRoleConfig* rc = OpenRoleConfig())
                rc->RemoveGroupRole(this);
    } catch (...) {
    }
    if (FGroupData)
        FGroupData->SetOnDataChange(nullptr);
}

bool TQV_GuestGroup::LeaveUnstored()
{
    // Its members fall back to no group, a change of theirs that is sent.
    std::unique_ptr<TQV_GuestGroup> self = FEvent ? FEvent->TakeGroup(this) : nullptr;
    // The comparison is made before self frees the group at the end of the call, so no member may
    // be read after it. False means the event did not hand the group over and it lives on.
    return self != nullptr;
}

void TQV_GuestGroup::Consolidate() { FImageId = FGroupData->GetFieldAsGuid("IMAGE"); }

// Returns the new member's index, or -1 for null and for a guest already listed. FMembers maps
// each member to her slot in FGuests, which is the length before the push. Both entries have to
// exist before SetGroup is called, since it asks HasGuest to tell whether she still has to join.
int32_t TQV_GuestGroup::AddGuest(TQV_GuestBase* guest)
{
    FGroupStateDirty = true;
    if (!guest || !FMembers.emplace(guest, FGuests.size()).second)
        return -1;
    FGuests.push_back(guest);
    if (auto* g = dynamic_cast<TQV_Guest*>(guest))
        g->SetGroup(this);
    return GetGuestCount() - 1;
}

// Leaves a hole instead of moving all later members, so many removals in a row stay cheap; Members
// closes the holes when somebody reads. In A, B, C removing B leaves a hole at slot 1. Removing C
// then drops the end and the hole with it, and A alone remains with no gaps counted. An unknown
// guest changes nothing but the state flag.
void TQV_GuestGroup::removeGuest(TQV_GuestBase* guest)
{
    if (auto it = FMembers.find(guest); it != FMembers.end()) {
        ++FMemberProbes;
        const size_t slot = it->second;
        FMembers.erase(it);
        FGuests[slot] = nullptr;
        // Kept at the lowest hole, so that Members can leave everything before it untouched.
        FFirstGap = FGaps == 0 ? slot : std::min(FFirstGap, slot);
        ++FGaps;
        // A group emptied from its last member stays packed.
        while (!FGuests.empty() && !FGuests.back()) {
            FGuests.pop_back();
            --FGaps;
        }
    }
    FGroupStateDirty = true;
}

// The packed member list; code that walks the members has to come through here, as FGuests itself
// may hold null pointers. The reference is to the live list, so nobody may be added or removed
// while walking it. FMemberProbes merely counts the work done.
std::vector<TQV_GuestBase*>& TQV_GuestGroup::Members() const
{
    if (FGaps == 0)
        return FGuests;
    FMemberProbes += FGuests.size() - FFirstGap;
    FGuests.erase(std::remove(FGuests.begin() + std::ptrdiff_t(FFirstGap), FGuests.end(), nullptr), FGuests.end());
    FGaps = 0;
    // Members behind the first hole have moved up, so their slots are noted again. In A, hole, C,
    // D the slots of C and D become 1 and 2; without this removeGuest would clear the wrong entry.
    for (size_t i = FFirstGap; i < FGuests.size(); ++i)
        FMembers[FGuests[i]] = i;
    return FGuests;
}

void TQV_GuestGroup::Clear()
{
    // Leaving the group changes the member list: walk a copy.
    const std::vector<TQV_GuestBase*> members = Members();
    // Going backwards removes the last member each time, so no holes arise. A guest in an event
    // leaves by way of the event, which also clears her fields; if she still points here
    // afterwards, or has no event, the pointer alone is cut.
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        if (auto* g = dynamic_cast<TQV_Guest*>(*it)) {
            if (g->FEvent)
                g->SetGroupByGUID(TGUID{});
            if (g->FGroup == this)
                g->FGroup = nullptr;
        }
    FGuests.clear();
    FGaps = 0;
    FMembers.clear();
    FGroupStateDirty = true;
}

bool TQV_GuestGroup::HasGuest(const TQV_GuestBase* guest) const
{
    ++FMemberProbes;
    return FMembers.contains(guest);
}

// Throws for an index outside the list. The result can be null when the member is not a TQV_Guest.
TQV_Guest* TQV_GuestGroup::GetGuest(int32_t i) const
{
    const std::vector<TQV_GuestBase*>& members = Members();
    if (i < 0 || size_t(i) >= members.size())
        throw std::out_of_range("group member index " + std::to_string(i) + " out of range");
    return dynamic_cast<TQV_Guest*>(members[size_t(i)]);
}

// The state all members share, or csMixed as soon as two differ. An empty group is csMixed too.
TGroupGuestState TQV_GuestGroup::GetGuestState() const
{
    if (GetGuestCount() == 0)
        return csMixed;
    std::optional<TGroupGuestState> common;
    for (TQV_GuestBase* b : Members()) {
        auto* g = dynamic_cast<TQV_Guest*>(b);
        if (!g)
            continue;
        if (!common)
            common = g->FGuestState;
        else if (*common != g->FGuestState)
            return csMixed;
    }
    return common.value_or(csMixed);
}

// Packs three answers into one number and keeps it until FGroupStateDirty is set again. Whoever
// changes a guest's seat, invitation or state must therefore call groupStateChanged, or the old
// number stays. Members that are not TQV_Guest are not counted.
int32_t TQV_GuestGroup::GetStateIndex()
{
    if (!FGroupStateDirty)
        return FStateIndex;
    FGroupStateDirty = false;
    int32_t n = 0, k = 0, l = 0, j = 0, i = 0;
    for (TQV_GuestBase* b : Members()) {
        auto* g = dynamic_cast<TQV_Guest*>(b);
        if (!g)
            continue;
        ++n;
        k += g->GetSeat() ? 1 : 0;
        l += g->FInvited ? 1 : 0;
        j += g->FGuestState == csConfirmed ? 1 : 0;
        i += g->FGuestState == csCancelled ? 1 : 0;
    }
    if (n == 0)
        return FStateIndex = 0;
    // None, some or all seated gives 0, 1 or 2; for invited it is 0, 4 or 8. The parts use
    // separate bits and can simply be added.
    const int32_t seated = k == 0 ? 0 : k == n ? 2 : 1;
    const int32_t invited = l == 0 ? 0 : l == n ? 8 : 4;
    // 16 means some confirmed, 32 all, 64 some cancelled, 128 all; 160 says that everyone has
    // answered, but differently. Of four members, all invited, two seated, one confirmed and one
    // cancelled, the result is 1 + 8 + 80 = 89.
    int32_t answer = 0;
    if (j == 0)
        answer = i == 0 ? 0 : i == n ? 128 : 64;
    else if (j == n)
        answer = 32;
    else if (i == 0)
        answer = 16;
    else if (i + j == n)
        answer = 32 + 128;
    else
        answer = 16 + 64;
    return FStateIndex = seated + invited + answer;
}

void TQV_GuestGroup::populateGroup(int32_t male, int32_t female, int32_t undet)
{
    // At most 1000 guests are made per call, counted across all three kinds in the order male,
    // female, undetermined. Asked for 600 and 600, it makes 600 male and 400 female. The sum is
    // built in 64 bits, and negative numbers count as 0.
    constexpr int64_t kMax = 1000;
    const int64_t asked = int64_t(std::max(0, male)) + std::max(0, female) + std::max(0, undet);
    if (asked > kMax)
        TQVLogger::Log(Format(GetUILText("LOG_MESSAGES", "GROUP_POPULATE_LIMIT",
                                         "Group \"%s\": %s new guests asked for, %d made"),
                              FName, std::to_string(asked), int32_t(kMax)));
    // Brings FName up to the record first, as it becomes the surname of each new guest.
    SetGroupName(FGroupData->GetField("GROUPNAME"));
    const std::string mask = GetUILText("DEFAULT_DESCRIPTIONS", "NEW_GROUPGUEST_FIRSTNAME_MASK", "GUEST %d");
    // Numbering goes on behind the present members: in a group of three the first new guest is
    // GUEST 4 under the standard mask.
    int32_t c = GetGuestCount();
    int64_t made = 0;
    std::vector<std::unique_ptr<TGenericDataSet>> records;
    auto run = [&](int32_t count, const char* gender) {
        for (int32_t i = 0; i < count && made < kMax; ++i, ++made) {
            std::unique_ptr<TGenericDataSet> rec =
                FEvent ? FEvent->NewGuestRecord("") : std::make_unique<TGenericDataSet>();
            if (!rec)
                rec = std::make_unique<TGenericDataSet>();
            rec->SetField("SURNAME", FName);
            rec->SetField("FIRSTNAME", Format(mask, ++c));
            rec->SetField("GENDER", gender);
            if (IQVEventHost* h = GetEventHost())
                if (IQVDefaulter* d = h->GetDefaulter())
                    d->DefaultGuestData(*rec, "NEW_GUEST");
            records.push_back(std::move(rec));
        }
    };
    run(male, "MALE");
    run(female, "FEMALE");
    run(undet, "NOTDEF");
    if (!FEvent)
        return;
    // Added together: the list's listeners and the room filter see the group once.
    for (TQV_Guest* g : FEvent->AddNewGuestsInGroup(this, std::move(records)))
        if (g && TQVLogger::LogEnabled())
            TQVLogger::Log("IMPORT_GUEST_ADDED", {g->FGuestData->GetField("NAME"), g->FIndex});
}

std::string TQV_GuestGroup::GetGuestASCIIName()
{
    if (FASCIIName.empty()) {
        try {
            FASCIIName = TransliterateToASCII(FName);
        } catch (const std::exception&) {
            FASCIIName = FName;
        }
    }
    return FASCIIName;
}

// Writes the record and then refreshes the cached names itself, so it does not depend on the
// change handler.
void TQV_GuestGroup::SetGroupName(const std::string& value)
{
    FGroupData->SetFieldInternal("GROUPNAME", value);
    UpdateGroupName();
}

void TQV_GuestGroup::UpdateGroupName()
{
    FName = FGroupData->GetField("GROUPNAME");
    FASCIIName.clear();
}

std::string TQV_GuestGroup::GetGroupInfo() const { return FGroupData->GetField("GROUPINFO"); }
std::string TQV_GuestGroup::GetEGroupID() const { return FGroupData->GetField("GROUPID"); }
void TQV_GuestGroup::SetEGroupID(const std::string& value) { FGroupData->SetField("GROUPID", value); }
std::string TQV_GuestGroup::GetOldKey() const { return FGroupData->GetField("OLDID"); }

// Sets the identity and its copy in the record together; SetGUID alone leaves the field behind.
void TQV_GuestGroup::SetGroupGUID(const TGUID& guid)
{
    SetGUID(guid);
    FGroupData->SetField("guestgroup_ID", guidText(guid));
}

void TQV_GuestGroup::groupChanged()
{
    if (FOnGroupDataChange)
        FOnGroupDataChange(this);
}

void TQV_GuestGroup::SetImage(const TGUID& imageguid)
{
    FImageId = imageguid;
    FGroupData->SetField("IMAGE", guidText(imageguid));
    FGroupData->SetField("FK_image_ID", guidText(imageguid));
    groupChanged();
}

// Sets no member itself: FImageId and the picture's index follow through GroupDataChanged when
// IMAGE changes.
void TQV_GuestGroup::SetOwnImage(const TGUID& imageguid)
{
    FGroupData->SetField("IMAGE", guidText(imageguid));
    FGroupData->SetField("FK_image_ID", guidText(imageguid));
    groupChanged();
}

// Keeps the members in step with the record: picture, name with its cached ASCII form, and the
// info text, which the group's role shows as well. Each field written also marks the group for the
// service, even one without a branch here.
void TQV_GuestGroup::GroupDataChanged(const std::string& f, const std::string&, const std::string& newvalue)
{
    if (SameText(f, "IMAGE")) {
        FImageId = TextToGUID(newvalue);
        IQVEventHost* h = GetEventHost();
        SetImageIndex(h ? h->RoleImageIndexFromGUIDString(GUIDToString(FImageId)) : -1);
    } else if (SameText(f, "GROUPNAME")) {
        FName = newvalue;
        FASCIIName.clear();
    } else if (SameText(f, "GROUPINFO")) {
        if (FGroupRole)
            FGroupRole->SetRoleInfo(newvalue);
    }
    // As a guest's: an online group's change goes to the service, whichever road made it.
    if (!HostLoadingOrSyncing())
        MarkModified();
}

// Lets the planner edit the record in a dialog and then carries out what was asked for. Without a
// prompt service, or when the dialog is cancelled, nothing happens. As p can only be set when h
// is, h needs no further test below.
void TQV_GuestGroup::ShowGroupProperties()
{
    if (!FGroupData)
        return;
    IQVEventHost* h = GetEventHost();
    IQVGuestPrompts* p = h ? h->GetGuestPrompts() : nullptr;
    if (!p || !p->ShowDynamicPrompt("GROUPDATA", *FGroupData))
        return;
    if (FGroupData->GetFieldAsBoolean("_CREATE_GUESTS", false)) {
        populateGroup(FGroupData->GetFieldAsInteger("_GROUPMALES", 0), FGroupData->GetFieldAsInteger("_GROUPFEMALES", 0),
                      FGroupData->GetFieldAsInteger("_GROUPUNDET", 0));
        // These fields belong to the dialog only. Left set, they would create the same guests
        // again the next time it is confirmed.
        for (const char* f : {"_CREATE_GUESTS", "_GROUPMALES", "_GROUPFEMALES", "_GROUPUNDET"})
            FGroupData->SetFieldInternal(f, "0");
    }
    if (IQVRESTModule* m = GetRESTModule())
        m->UpdateRESTObject(this);
    h->SetEModified(true);
    h->RepaintRoleManager();
}

void TQV_GuestGroup::WriteXML(std::ostream& file) const
{
    // Attribute values are escaped, as group IDs are free text. A group without a role writes -1,
    // which CreateFromXML takes as no number and answers with a new role.
    auto a = [&](const char* name, const std::string& v) {
        file << name << "=\"" << modelutils::XMLEscape(v) << "\" ";
    };
    file << "<guest-group ";
    a("guid", GUIDToIDString(FGUID));
    a("groupid", GetEGroupID());
    a("imageindex", std::to_string(FImageIndex));
    a("role-id", std::to_string(FGroupRole ? FGroupRole->GetRoleID() : -1));
    // Window colours keep red in the low byte; the file takes ARGB.
    auto argb = [](uint32_t c) {
        // Swaps the first and third byte and sets full opacity: 0x00112233 becomes 0xFF332211.
        return TQVColor(0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
    };
    a("groupcolor", GPColorToHexStr(argb(FGroupColor)));
    a("groupentrycolor", GPColorToHexStr(argb(FGroupEntryColor)));
    file << ">\n";
    FGroupData->writexml(file);
    file << "</guest-group>\n";
}

std::string TQV_GuestGroup::GetRESTURI()
{
    if (!FGroupData->ERESTURI().empty())
        return FGroupData->ERESTURI();
    return "Guestgroups(FK_event_ID=" + GUIDToODataLiteral(FEvent ? FEvent->GetEGUID() : TGUID{}) +
           ",Guestgroup_ID=" + GUIDToODataLiteral(FGUID) + ")";
}

void TQV_GuestGroup::SetRESTURI(const std::string& uri)
{
    TReadingRow address(*this); // where the service keeps it, no change of its
    FGroupData->SetERESTURI(uri);
    FGroupData->SetDsetField("__resturi", uri);
}

// As for a guest, the members overwrite the copied record. The picture travels as FK_image_ID
// only, so the record's own IMAGE is taken out.
void TQV_GuestGroup::GetDBData(std::unique_ptr<TGenericDataSet>& dbdata)
{
    if (!dbdata)
        dbdata = std::make_unique<TGenericDataSet>();
    dbdata->Assign(FGroupData.get());
    dbdata->RemoveField("IMAGE");
    dbdata->SetField("Guestgroup_ID", GUIDToIDString(FGUID));
    dbdata->SetField("FK_event_ID", FEvent ? GUIDToIDString(FEvent->GetEGUID()) : std::string());
    dbdata->SetField("FK_image_ID", GUIDToIDString(FImageId));
    dbdata->SetField("Auth_role", std::to_string(int(FGuestAuth)));
    // Other roles, seats and guests name the group's role by its number.
    if (FGroupRole)
        dbdata->SetField(kGroupRoleField, std::to_string(FGroupRole->GetRoleID()));
}

// Takes over a row from the service, under the reading guard so that nothing is sent back. Unlike
// a guest's, a missing address or access category leaves the present one in place.
void TQV_GuestGroup::SetDBDataJson(const nlohmann::ordered_json& json)
{
    TReadingRow reading(*this);
    if (IQVRESTModule* m = GetRESTModule())
        m->UpdateDatasetFromJSON(this, *FGroupData, json);
    // The role's number is the role's, not a field of the group; a group read anew
    // takes its role under it where that number is free.
    int32_t roleid = -1;
    // Text that is no number becomes -1, the same value CreateFromXML uses for a missing role.
    if (!TryTextToInt(FGroupData->GetField(kGroupRoleField), roleid))
        roleid = -1;
    FGroupData->RemoveField(kGroupRoleField);
    // A group that already has a role keeps it when it is read again, whatever number the row
    // carries.
    if (!FGroupRole)
        addGroupRole(roleid);
    if (const auto it = json.find("__resturi"); it != json.end() && it->is_string())
        SetRESTURI(it->get<std::string>());
    if (const auto it = json.find("Auth_role"); it != json.end() && it->is_number_integer())
        FGuestAuth = TAuthCategory(CheckRange(it->get<int64_t>(), "Auth_role", 0, 4, 0));
    // The picture column is the record's picture, as for a group made here.
    if (const auto it = json.find("FK_image_ID"); it != json.end() && it->is_string()) {
        // The column is moved to IMAGE, the name the rest of the program reads, and FK_image_ID is
        // dropped so that the record does not hold two pictures. An empty GUID removes IMAGE
        // altogether. Only if the row has no such text does the record's own IMAGE decide.
        FImageId = TextToGUID(it->get<std::string>());
        FGroupData->RemoveField("FK_image_ID");
        if (FImageId.IsEmpty())
            FGroupData->RemoveField("IMAGE");
        else
            FGroupData->SetFieldInternal("IMAGE", GUIDToString(FImageId));
    } else {
        FImageId = FGroupData->GetFieldAsGuid("IMAGE");
    }
    UpdateGroupName();
    groupChanged();
}

} // namespace qv
