/*
 * Holds one event in memory and ties its parts together: guests, groups, relations, rooms,
 * reports, seating, ticketing, plan and budget. The registered factories must be filled before an
 * event is constructed, because construction reads them once and a missing one leaves that part
 * null. Fields live in the base dataset, but counts and cost sums are worked out at each read and
 * refused on writing. A change to the event's values, plan or budget runs through one handler to
 * the REST module, unless the change comes from loading, syncing or a row just read. Free
 * functions at the end serve list notices and relation lookups on the open event.
 */
#include "event/eventdata.h"

#include "core/amounts.h"

#include "core/logger.h"
#include "core/numbers.h"
#include "core/odata.h"
#include "core/restmodule.h"
#include "core/scopedvalue.h"
#include "core/services.h"
#include "core/texts.h"
#include "core/uil.h"
#include "event/eventservices.h"
#include "event/eventsync.h"
#include "model/eventhost.h"

#include <unicode/decimfmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/fmtable.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>

namespace qv {

// The function-local static is built at the first call, so a module may register its factories
// from its own static initialisation whatever the order of the translation units.
TEventPartFactories& EventPartFactories()
{
    static TEventPartFactories factories;
    return factories;
}

namespace {

// Names whose computed value wins over a caller's default in GetField. Each needs its branch in
// ComputedField; without one the lookup falls through to the stored field.
const char* const kCountNames[] = {"COUNT_PERSONS", "COUNT_GUESTS", "COUNT_SEATED", "COUNT_CANCELLED",
                                   "COUNT_CONFIRMED"};

// Decides which names SetField and SetFieldInternal refuse. It tests the prefix alone, so a COUNT_
// name that ComputedField does not know is refused on writing too, while reading it goes on to the
// stored fields.
bool IsComputedPrefix(const std::string& name)
{
    return name.starts_with("COUNT_") || name.starts_with("COSTSUM_");
}

// Price text to ten-thousandths; false beyond the largest amount.
bool PriceToFixed(const std::string& text, int64_t& value)
{
    double amount = StoredTextToCurrency(text, 0);
    // Most decimal prices have no exact binary form, so the product for 19.99 can land just beside
    // 199900; rounding to the nearest whole number keeps a cut to 199899 out of the sums.
    double scaled = std::nearbyint(amount * 10000.0);
    // The finite test has to stand beside the limit test, since a comparison with NaN is false and
    // would let it pass. Converting a NaN or an out-of-range double to int64_t is undefined, so
    // the cast happens only after both.
    if (!std::isfinite(scaled) || std::fabs(scaled) > double(kAmountLimit))
        return false;
    value = int64_t(scaled);
    return true;
}

// Sums of amounts within the largest amount each stop at that amount, as a form's sums do.
bool AddClamped(int64_t& sum, int64_t part)
{
    // The addition is done in 128 bits so that it cannot overflow before the clamp sees the
    // result.
    __extension__ using TWide = __int128;
    const TWide next = TWide(sum) + part;
    const TWide limited = std::clamp<TWide>(next, -kAmountLimit, kAmountLimit);
    sum = int64_t(limited);
    // False means the sum was cut to the limit, not that the part was left out. Later parts still
    // count from the limit, so the order of parts matters once it has been reached.
    return limited == next;
}

// Adds a price to the sum; a price beyond the largest amount counts 0, a sum beyond it
// stops there; both are logged.
void AddPrice(int64_t& sum, const std::string& field, const std::string& text)
{
    int64_t v = 0;
    if (!PriceToFixed(text, v) || !AddClamped(sum, v))
        TQVLogger::Log("EVENT_PRICE_OUT_OF_RANGE", {field, text});
}

// The steady clock does not jump when the computer's time is set. Its values have no tie to a
// calendar date, so they serve only for comparing moments within one run.
uint64_t MonotonicMs()
{
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

// Turns a fixed-point sum into text with the user's separators and two decimals. With a comma for
// thousands and a point for decimals, 12345678 becomes the decimal text 1234.5678 and then
// 1,234.57.
std::string FormatCostSum(int64_t tenThousandths)
{
    // The exact decimal value goes to ICU, so no binary rounding creeps in.
    bool negative = tenThousandths < 0;
    // Negating in unsigned arithmetic is defined even for the smallest int64_t, whose positive
    // counterpart does not fit the signed type.
    uint64_t mag = negative ? uint64_t(0) - uint64_t(tenThousandths) : uint64_t(tenThousandths);
    std::string digits = std::to_string(mag / 10000);
    std::string frac = std::to_string(mag % 10000);
    // The fraction needs its leading zeros back: 10050 splits into 1 and 50, and without the
    // padding it would read 1.50 instead of 1.0050.
    std::string decimal = (negative ? "-" : "") + digits + "." + std::string(4 - frac.size(), '0') + frac;

    const TQVFormatSettings& fs = UserFormatSettings();
    UErrorCode status = U_ZERO_ERROR;
    // The root locale fixes everything but the two separators, which are the user's.
    icu::DecimalFormatSymbols symbols(icu::Locale::getRoot(), status);
    symbols.setSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol,
                      icu::UnicodeString::fromUTF8(fs.DecimalSeparator));
    symbols.setSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol,
                      icu::UnicodeString::fromUTF8(fs.ThousandSeparator));
    icu::DecimalFormat format(icu::UnicodeString("#,##0.00"), symbols, status);
    // A tie goes to the even digit: 0.0050 gives 0.00 and 0.0150 gives 0.02.
    format.setRoundingMode(icu::DecimalFormat::kRoundHalfEven);
    icu::Formattable number(icu::StringPiece(decimal), status);
    icu::UnicodeString out;
    format.format(number, out, status);
    // ICU calls that receive a failed status do nothing and pass it on, so one test at the end
    // covers the steps above that take it. On failure the caller gets the plain text with a point
    // and four decimals.
    if (U_FAILURE(status))
        return decimal;
    std::string result;
    out.toUTF8String(result);
    return result;
}

// ---- construction ---------------------------------------------------------------------

TQV_Event::TQV_Event()
{
    // The new ids are written before CreateParts installs the change handler, so these writes do
    // not reach ValuesChanged. The location id goes under both names, as GetDBData also sends it.
    SetEGUID(TGUID::NewGUID());
    SetFieldInternal("event_ID", GUIDToRESTString(EGUID()));
    FLocationID = TGUID::NewGUID();
    SetFieldInternal("location_ID", GUIDToRESTString(FLocationID));
    SetFieldInternal("FK_location_ID", GUIDToRESTString(FLocationID));
    CreateParts(false);
    LoadDefaults("EVENTDATA");
}

// Builds an event whose id is already known. It becomes the main window's open event before its
// parts exist, so whatever SetOpenEvent sets off meets null part pointers. No location id is made
// here; SetDBDataJson takes it from the row.
TQV_Event::TQV_Event(const TGUID& guid)
{
    SetEGUID(guid);
    if (IQVEventMainForm* mf = GetEventMainForm())
        mf->SetOpenEvent(this);
    if (EventPartFactories().ModifTracking)
        FModifTracking = EventPartFactories().ModifTracking(*this);
    CreateParts(true);
    LoadDefaults("EVENTDATA");
    // Written after the defaults, so a default stored under the same name cannot replace the
    // event's id.
    SetFieldInternal("event_ID", GUIDToRESTString(EGUID()));
}

void TQV_Event::CreateParts(bool /*online*/)
{
    FGuestGroupList = std::make_unique<TGuestGroupList>(this);
    // The event's id is asked for at each call, so a later SetEEventID takes effect here as well.
    // The guest lookup tests the pointer because the relation list is made before the guest list
    // and is destroyed after it.
    FGuestRelationList =
        std::make_unique<TGuestRelationList>([this] { return EGUID(); }, [this](const TGUID& g) {
            return FGuestList ? FGuestList->GuestFromGUID(g) : nullptr;
        });
    FGuestRelationList->FOnNotified = [this] { FGuestList->ClearFreed(); };
    FGuestList = std::make_unique<TGuestList>(this);
    const TEventPartFactories& f = EventPartFactories();
    if (f.Rooms)
        FRoomList = f.Rooms(*this);
    if (f.Reports)
        FReportList = f.Reports(*this);
    FSeating = CreateEventSeating(this);
    if (f.Ticketing)
        FTicketing = f.Ticketing(*this);
    FEventPlanData = std::make_unique<TGenericDataSet>();
    FEventBudgetData = std::make_unique<TGenericDataSet>();
    FNextTicketNumber = 0;
    // Whichever window or command changes the event's own values, its plan or its
    // budget, the change goes to the service from here.
    auto changed = [this](const std::string&, const std::string&, const std::string&) { ValuesChanged(); };
    SetOnDataChange(changed);
    FEventPlanData->SetOnDataChange(changed);
    FEventBudgetData->SetOnDataChange(changed);
}

void TQV_Event::ValuesChanged()
{
    // Without these tests, values that just arrived from a file or the service would be marked as
    // modified and sent back. FReadingRow is set while SetDBDataJson runs; an event that is not
    // the open one never reports.
    if (FReadingRow || HostLoading() || HostSyncing() || !IsOpenEvent())
        return;
    if (IQVRESTModule* m = GetRESTModule())
        m->MarkModified(this);
}

TQV_Event::~TQV_Event()
{
    // Nothing may reach the service while the event goes. One that is not the open event
    // (a read that failed, the event an open replaced) goes without touching the open
    // one's roles or its online state.
    if (IsOpenEvent()) {
        if (IQVRESTModule* m = GetRESTModule())
            m->SetERESTOnline(false);
        Clear();
    } else {
        IQVEventHost* host = GetEventHost();
        // The loading flag is borrowed only when the host is not loading already. Otherwise the
        // reset after Clear would end a loading state that somebody else began.
        IQVEventSyncHost* sync = host && host->IsLoading() ? nullptr : GetEventSyncHost();
        if (sync)
            sync->SetLoading(true);
        Clear();
        if (sync)
            sync->SetLoading(false);
    }
    // The parts go in a fixed order instead of the order in which the members are declared. The
    // guest list goes first, and from then on lookups through the relation list and calls to
    // RegisterFreed find a null pointer.
    FGuestList.reset();
    FGuestGroupList.reset();
    FGuestRelationList.reset();
    FRoomList.reset();
    FReportList.reset();
    FEventPlanData.reset();
    FEventBudgetData.reset();
    FSeating.reset();
    FTicketing.reset();
    FModifTracking.reset();
}

// Empties the parts but keeps the objects, so pointers to the parts stay valid and the event can
// be filled again without CreateParts. The null tests cover parts that had no factory.
void TQV_Event::Clear()
{
    TGenericDataSet::Clear();
    if (FTicketing)
        FTicketing->Clear();
    if (FSeating)
        FSeating->Clear();
    if (FRoomList)
        FRoomList->Clear();
    if (FGuestList)
        FGuestList->Clear();
    if (FGuestGroupList)
        FGuestGroupList->Clear();
    if (FGuestRelationList)
        FGuestRelationList->Clear();
    if (FReportList)
        FReportList->Clear();
    if (FEventPlanData)
        FEventPlanData->Clear();
    if (FEventBudgetData)
        FEventBudgetData->Clear();
    FNextTicketNumber = 0;
    if (IQVEventMainForm* mf = GetEventMainForm(); mf && IsOpenEvent())
        mf->ResetRoleConfig();
}

bool TQV_Event::IsOpenEvent() const
{
    // Without an event host there is no notion of an open event, so every event then counts as the
    // open one. The cast brings this to the same base type as the other side before the addresses
    // are compared.
    return !GetEventHost() || OpenEvent() == static_cast<const IQVEvent*>(this);
}

// ---- guests ---------------------------------------------------------------------------

TQV_Guest* TQV_Event::AddNewGuest() { return AddNewGuestInGroup(nullptr); }

// The guest list takes ownership and the caller gets a borrowed pointer. The invitation is set
// before the REST module is told, so the guest is already invited when that call reads it.
TQV_Guest* TQV_Event::AddNewGuestInGroup(TQV_GuestGroup* group)
{
    auto guest = TQV_Guest::CreateEmpty(this);
    guest->UpdateGuestName();
    TQV_Guest* g = FGuestList->AddGuestInGroup(std::move(guest), group);
    g->SetInvited(true);
    if (IQVRESTModule* m = GetRESTModule())
        m->UpdateRESTObject(g);
    return g;
}

// Like AddNewGuestInGroup, but from a filled record, which the guest takes over; a null record
// becomes an empty one.
TQV_Guest* TQV_Event::AddNewGuestInGroup2(TQV_GuestGroup* group, std::unique_ptr<TGenericDataSet> guestdata)
{
    if (!guestdata)
        guestdata = NewGuestRecord("");
    auto guest = std::make_unique<TQV_Guest>(this, std::move(guestdata));
    // The record's IMAGE field holds a role's GUID as text, and only the host can turn that into
    // an image index. Without a host the index keeps its initial value.
    if (IQVEventHost* h = GetEventHost())
        guest->SetImageIndex(h->RoleImageIndexFromGUIDString(guest->GetDataset()->GetField("IMAGE")));
    TQV_Guest* g = FGuestList->AddGuestInGroup(std::move(guest), group);
    g->SetInvited(true);
    if (IQVRESTModule* m = GetRESTModule())
        m->UpdateRESTObject(g);
    return g;
}

std::vector<TQV_Guest*> TQV_Event::AddNewGuestsInGroup(TQV_GuestGroup* group,
                                                       std::vector<std::unique_ptr<TGenericDataSet>> records)
{
    // Lives until the function returns, so it spans the insertion of every record and not each one
    // singly. The result keeps the order of the records, and a null record still yields a guest.
    TGuestListBatch batch(*FGuestList);
    std::vector<TQV_Guest*> added;
    added.reserve(records.size());
    for (auto& rec : records)
        added.push_back(AddNewGuestInGroup2(group, std::move(rec)));
    return added;
}

int32_t TQV_Event::GetPersonCount() { return FGuestList ? FGuestList->GetCount() : 0; }
int32_t TQV_Event::GetGuestCount() { return FGuestList ? FGuestList->GetInvitedCount() : 0; }
int32_t TQV_Event::GetSeatedCount() { return FGuestList ? FGuestList->GetSeatedCount() : 0; }
int32_t TQV_Event::GetConfirmedCount() { return FGuestList ? FGuestList->GetConfirmedCount() : 0; }
int32_t TQV_Event::GetCancelledCount() { return FGuestList ? FGuestList->GetCancelledCount() : 0; }

int32_t TQV_Event::GetUnconfirmedCount()
{
    // Ten invited, three cancelled and five confirmed leave two. The counts are taken separately,
    // so cancelled and confirmed can together exceed the invited: 2 - 1 - 2 would give -1, which
    // is raised to 0.
    return std::max(0, GetGuestCount() - GetCancelledCount() - GetConfirmedCount());
}

// ---- computed fields ------------------------------------------------------------------

int64_t TQV_Event::SumGuestChoiceCosts(const std::string& field) const
{
    // The guest's choice is part of the name of the event field that holds its price: MENUE with
    // the value M1 leads to EVT_M1_COST. Two such guests at 25.50 add 255000 each, 510000 in all,
    // shown as 51.00. A guest without a choice, or a choice without a price, adds nothing.
    int64_t sum = 0;
    if (!FGuestList)
        return sum;
    for (int32_t i = 0; i < FGuestList->GetCount(); ++i) {
        TGenericDataSet* ds = FGuestList->GetGuest(i)->GetDataset();
        std::string value = ds ? ds->GetField(field) : std::string();
        if (value.empty())
            continue;
        const std::string price = TGenericDataSet::GetField("EVT_" + value + "_COST");
        if (!price.empty())
            AddPrice(sum, "EVT_" + value + "_COST", price);
    }
    return sum;
}

int64_t TQV_Event::SumEventPrices(std::initializer_list<const char*> fields) const
{
    int64_t sum = 0;
    for (const char* name : fields) {
        std::string value;
        bool found = false;
        // When there is a main form, its answer decides both the price and whether there is one;
        // the stored field is read only without it.
        if (IQVMainForm* mf = CoreServices().MainForm)
            mf->GetFieldValue(name, this, value, found);
        else
            value = TGenericDataSet::GetField(name, found);
        if (found && !value.empty())
            AddPrice(sum, name, value);
    }
    return sum;
}

bool TQV_Event::ComputedField(const std::string& fieldname, std::string& value) const
{
    auto* self = const_cast<TQV_Event*>(this); // the counts are cached on first use
    // Names are matched in any letter case. For an unknown name the function returns false and
    // leaves value untouched, and the callers then turn to the stored fields.
    const std::string name = UpperAscii(fieldname);
    if (name == "COUNT_PERSONS")
        value = std::to_string(self->GetPersonCount());
    else if (name == "COUNT_GUESTS")
        value = std::to_string(self->GetGuestCount());
    else if (name == "COUNT_SEATED")
        value = std::to_string(self->GetSeatedCount());
    else if (name == "COUNT_CANCELLED")
        value = std::to_string(self->GetCancelledCount());
    else if (name == "COUNT_CONFIRMED")
        value = std::to_string(self->GetConfirmedCount());
    else if (name == "COSTSUM_DRINKS")
        value = FormatCostSum(SumGuestChoiceCosts("DRINK"));
    else if (name == "COSTSUM_MENUES")
        value = FormatCostSum(SumGuestChoiceCosts("MENUE"));
    else if (name == "COSTSUM_DJ")
        value = FormatCostSum(SumEventPrices({"EVT_DJ_PRICE", "EVT_PHO_PRICE"}));
    else if (name == "COSTSUM_TOTAL") {
        // The total adds the unrounded parts and rounds once at the end, so it can differ from the
        // sum of the displayed parts: two parts of 0.0050 each show as 0.00, while their total
        // shows as 0.01.
        int64_t total = 0;
        for (int64_t part : {SumGuestChoiceCosts("MENUE"), SumGuestChoiceCosts("DRINK"),
                             SumEventPrices({"EVT_DJ_PRICE", "EVT_PHO_PRICE"})})
            if (!AddClamped(total, part))
                TQVLogger::Log("EVENT_PRICE_OUT_OF_RANGE", {"COSTSUM_TOTAL", std::to_string(part)});
        value = FormatCostSum(total);
    } else
        return false;
    return true;
}

std::string TQV_Event::GetField(const std::string& fieldname) const
{
    std::string value;
    if (IsComputedPrefix(fieldname) && ComputedField(fieldname, value))
        return value;
    return TGenericDataSet::GetField(fieldname);
}

std::string TQV_Event::GetField(const std::string& fieldname, bool& bfound) const
{
    std::string value;
    if (ComputedField(fieldname, value)) {
        // A computed field counts as found even when its value is zero.
        bfound = true;
        return value;
    }
    return TGenericDataSet::GetField(fieldname, bfound);
}

// The default applies only to stored fields: an event without guests answers 0 for COUNT_GUESTS,
// not the caller's default.
std::string TQV_Event::GetField(const std::string& fieldname, const std::string& Default) const
{
    std::string value;
    const std::string upper = UpperAscii(fieldname);
    bool isCount = false;
    for (const char* n : kCountNames)
        isCount = isCount || upper == n;
    if ((isCount || fieldname.starts_with("COSTSUM")) && ComputedField(fieldname, value))
        return value;
    return TGenericDataSet::GetField(fieldname, Default);
}

bool TQV_Event::SetField(const std::string& fieldname, const std::string& value)
{
    // Refusing the write keeps a stored copy from existing beside the computed value, where it
    // would go stale with the next guest. SetFieldInternal drops such a write without a result to
    // tell the caller.
    if (IsComputedPrefix(fieldname))
        return false;
    return TGenericDataSet::SetField(fieldname, value);
}

void TQV_Event::SetFieldInternal(const std::string& fieldname, const std::string& value)
{
    if (IsComputedPrefix(fieldname))
        return;
    TGenericDataSet::SetFieldInternal(fieldname, value);
}

// ---- modification state ---------------------------------------------------------------

void TQV_Event::SetLastModified()
{
    // Strictly rising, even for two changes within one millisecond.
    FLastModified = std::max(MonotonicMs(), FLastModified + 1);
}

// Both flags move together, so clearing the state after a save also withdraws the pending
// automatic save. The stamp advances for false as well as for true.
void TQV_Event::SetModified(bool bValue)
{
    FModified = bValue;
    FAutoSaveModified = bValue;
    SetLastModified();
}

// ---- ids ------------------------------------------------------------------------------

void TQV_Event::MigrateIDs()
{
    if (FFileFormat >= kCurrentEventFormat)
        return;
    // Maps the keys of an older file format to the GUIDs of the loaded objects. The prefix keeps
    // the kinds apart: a group and a guest that both had the key 5 become GUESTGROUP_5 and
    // GUEST_5.
    TQVIDMap map;
    map.reserve(500);
    for (int32_t i = 0; i < FGuestGroupList->GetCount(); ++i) {
        TQV_GuestGroup* g = FGuestGroupList->GetGroup(i);
        if (std::string key = g->GetOldKey(); !key.empty())
            map["GUESTGROUP_" + key] = g->GetGUID();
    }
    for (int32_t i = 0; i < FGuestList->GetCount(); ++i) {
        TQV_Guest* g = FGuestList->GetGuest(i);
        if (std::string key = g->GetOldKey(); !key.empty())
            map["GUEST_" + key] = g->GetGUID();
    }
    // This needs a second pass, because a guest may refer to one that stands later in the list,
    // and the map is complete only now.
    for (int32_t i = 0; i < FGuestList->GetCount(); ++i)
        FGuestList->GetGuest(i)->MigrateIDs(map);
}

void TQV_Event::SetEEventID(const TGUID& guid)
{
    SetEGUID(guid);
    SetFieldInternal("event_ID", GUIDToRESTString(guid));
}

// The event's own counter serves only when there is no ticketing part. It is raised before it is
// returned, so the first number after a reset is 1.
int32_t TQV_Event::GetNextTicketNumber() { return FTicketing ? FTicketing->GetNextTicketNumber() : ++FNextTicketNumber; }

void TQV_Event::ResetTicketNumber()
{
    if (FTicketing)
        FTicketing->ResetTicketNumber();
    FNextTicketNumber = 0;
}

// ---- IQVEvent -------------------------------------------------------------------------

TQV_Guest* TQV_Event::GetGuest(const TGUID& guid) { return FGuestList ? FGuestList->GuestFromGUID(guid) : nullptr; }

// Ownership of the group passes to the caller. When the list hands nothing back, no change notice
// goes out.
std::unique_ptr<TQV_GuestGroup> TQV_Event::TakeGroup(TQV_GuestGroup* group)
{
    if (!FGuestGroupList)
        return nullptr;
    std::unique_ptr<TQV_GuestGroup> owned = FGuestGroupList->Delete(group);
    if (owned)
        FGuestGroupList->NotifyChange();
    return owned;
}

TQV_GuestGroup* TQV_Event::GetGroup(const TGUID& guid)
{
    return FGuestGroupList ? FGuestGroupList->GetGroupByGuid(guid) : nullptr;
}

TQV_GuestGroup* TQV_Event::GetGroupByGroupID(const std::string& groupid)
{
    return FGuestGroupList ? FGuestGroupList->GetGroupByGroupID(groupid) : nullptr;
}

TQV_GuestGroup* TQV_Event::AddGuestToGroup(const TGUID& groupguid, TQV_Guest* guest)
{
    return FGuestGroupList->AddGuestToGroup(groupguid, guest);
}

TQV_GuestGroup* TQV_Event::AddGuestToGroupByID(const std::string& groupid, TQV_Guest* guest)
{
    return FGuestGroupList->AddGuestToGroup(groupid, guest);
}

std::unique_ptr<TGenericDataSet> TQV_Event::NewGuestRecord(const std::string& dataline)
{
    const auto& make = EventPartFactories().GuestRecord;
    auto ds = make ? make() : std::make_unique<TGenericDataSet>();
    // The values in dataline must stand in exactly this order of fields; an empty line leaves the
    // record as the factory made it.
    if (!dataline.empty())
        ds->SetDataSet("FIRSTNAME,SURNAME,SYMNAME,CITY,COUNTRY,PHONE,EMAIL", dataline);
    return ds;
}

std::unique_ptr<TGenericDataSet> TQV_Event::NewGroupRecord()
{
    const auto& make = EventPartFactories().GroupRecord;
    return make ? make() : std::make_unique<TGenericDataSet>();
}

void TQV_Event::RegisterFreed(const TQV_GuestBase* obj)
{
    if (FGuestList)
        FGuestList->RegisterFreed(obj);
}

// The removed guest belongs to the caller, and dropping the result destroys it.
std::unique_ptr<TQV_Guest> TQV_Event::RemoveGuest(TQV_Guest* guest)
{
    return FGuestList ? FGuestList->RemoveGuest(guest) : nullptr;
}

// Fills the list with borrowed pointers that the relation list still owns, so they must not be
// deleted or kept beyond a removal. False means that the list is empty.
bool TQV_Event::GetGuestRelations(const TQV_Guest* guest, std::vector<IQVGuestRelation*>& list)
{
    list.clear();
    if (!guest || !FGuestRelationList)
        return false;
    for (TGuestRelation* rel : FGuestRelationList->GetRelationsForGuest(guest->GetGUID()))
        list.push_back(rel);
    return !list.empty();
}

void TQV_Event::SetRelation(const TGUID& guid1, const TGUID& guid2, TPreference pref, const std::string& reltype)
{
    FGuestRelationList->SetRelation(guid1, guid2, reltype, pref, false);
}

void TQV_Event::RemoveRelations(const TGUID& guid, const std::string& typeprefix)
{
    FGuestRelationList->RemoveRelations(guid, typeprefix);
}

void TQV_Event::RemoveRelation(const TGUID& guid1, const TGUID& guid2, bool bothdirections)
{
    // The two directions are separate entries, so removing the relation from guid1 to guid2 leaves
    // the opposite one in place unless bothdirections asks for it.
    FGuestRelationList->RemoveRelation(guid1, guid2, true);
    if (bothdirections)
        FGuestRelationList->RemoveRelation(guid2, guid1, true);
}

void TQV_Event::RemoveGuestRelations(const TQV_Guest* guest)
{
    if (guest && FGuestRelationList)
        FGuestRelationList->RemoveGuest(guest->GetGUID());
}

IQVGuestRelation* TQV_Event::FindEscort0Relation(const TQV_Guest* guest)
{
    if (!guest || !FGuestRelationList)
        return nullptr;
    for (TGuestRelation* rel : FGuestRelationList->GetRelationsForGuest(guest->GetGUID()))
        if (rel->reltype() == "ESCORT0")
            return rel;
    return nullptr;
}

// ---- the main window's list notices ------------------------------------------------------

void NotifyGuestListChange(TQVListenerLists& lists, TQV_Event* event, bool force)
{
    // An unforced notice during loading or syncing is dropped here and not kept for later, so
    // whoever loads has to send one afterwards.
    if (!force && (HostLoading() || HostSyncing()))
        return;
    if (force)
        lists.SendNow(TListenerKind::GuestList, TListNotice::GuestListChange);
    else
        lists.Send(TListenerKind::GuestList, TListNotice::GuestListChange);
    // Comes after the notice has been handed to the listeners. When the function returns early
    // above, the registered objects stay registered until a later call.
    if (event)
        event->GetGuestList().ClearFreed();
}

void NotifySeatListChange(TQVListenerLists& lists, bool force)
{
    // Here force only overrides the loading and syncing test; the notice still takes the ordinary
    // Send route, unlike a forced guest list notice.
    if (!force && (HostLoading() || HostSyncing()))
        return;
    lists.Send(TListenerKind::SeatList, TListNotice::SeatListChange);
}

// ---- relations of the open event --------------------------------------------------------

namespace {
TGuestRelationList* OpenRelations()
{
    // The cast gives null both when no event is open and when the open one is of another class.
    // The functions below therefore search the open event's relations by the guest's GUID,
    // whichever event the guest belongs to.
    auto* ev = dynamic_cast<TQV_Event*>(OpenEvent());
    return ev ? &ev->GetGuestRelationList() : nullptr;
}
} // namespace

bool GetGuestRelations(const TQV_Guest* guest, TGuestRelations& list)
{
    list.clear();
    if (TGuestRelationList* rl = OpenRelations(); rl && guest)
        list = rl->GetRelationsForGuest(guest->GetGUID());
    return !list.empty();
}

bool GetEscortRelations(const TQV_Guest* guest, TGuestRelations& list)
{
    GetGuestRelations(guest, list);
    // Keeps every relation whose type begins with ESCORT in any letter case, while
    // FindEscort0Relation wants exactly ESCORT0.
    std::erase_if(list, [](const TGuestRelation* r) { return !UpperAscii(r->reltype()).starts_with("ESCORT"); });
    return !list.empty();
}

TGuestRelation* FindEscort0Relation(const TQV_Guest* guest)
{
    TGuestRelations list;
    GetGuestRelations(guest, list);
    for (TGuestRelation* r : list)
        if (r->reltype() == "ESCORT0")
            return r;
    return nullptr;
}

// ---- IQV_RESTObject -------------------------------------------------------------------

namespace {

// The plan and the budget travel with the event's other fields as one text each.
const char* const kPlanField = "EVENTPLAN_DATA";
const char* const kBudgetField = "EVENTBUDGET_DATA";

std::string DatasetAsJsonText(const TGenericDataSet& ds)
{
    nlohmann::json fields = nlohmann::json::object();
    for (const std::string& name : ds.GetFieldList())
        fields[name] = ds.GetField(name);
    // By default dump throws on text that is not valid UTF-8; the replace handler puts the
    // replacement character there instead, so one bad field cannot stop the row. An empty dataset
    // gives an empty object.
    return fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void DatasetFromJsonText(TGenericDataSet& ds, const std::string& text)
{
    ds.Clear();
    const nlohmann::ordered_json fields = nlohmann::ordered_json::parse(text, nullptr, false);
    if (!fields.is_object())
        return;
    // Only string members are taken, which is what DatasetAsJsonText writes; get would throw on a
    // number or a nested object. The handler that these writes may fire is held back by
    // FReadingRow while a row is read.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        if (it.value().is_string())
            ds.SetField(it.key(), it.value().get<std::string>());
}

} // namespace

void TQV_Event::GetDBData(std::unique_ptr<TGenericDataSet>& dbdata)
{
    if (!dbdata)
        dbdata = std::make_unique<TGenericDataSet>();
    dbdata->Assign(this);
    // The ids are written after Assign, so the members win over whatever the copied text fields
    // say.
    dbdata->SetFieldAsGuid("event_ID", EGUID());
    dbdata->SetFieldAsGuid("location_ID", FLocationID);
    dbdata->SetFieldAsGuid("FK_location_ID", FLocationID);
    // Sent even when empty: a row silent on them tells nothing and leaves them.
    if (FEventPlanData)
        dbdata->SetField(kPlanField, DatasetAsJsonText(*FEventPlanData));
    if (FEventBudgetData)
        dbdata->SetField(kBudgetField, DatasetAsJsonText(*FEventBudgetData));
}

void TQV_Event::SetDBDataJson(const nlohmann::ordered_json& json)
{
    if (json.is_null())
        return;
    // What the service holds is no change of this program's.
    const TScopedValue<bool> reading(FReadingRow, true);
    // Texts left from an earlier row must go first. Otherwise the loop below would find them in a
    // row that is silent on plan and budget, and apply them again.
    for (const char* name : {kPlanField, kBudgetField})
        RemoveField(name);
    if (IQVRESTModule* m = GetRESTModule())
        m->UpdateDatasetFromJSON(this, *this, json);
    // Its rooms are stored under its location: new ones join them there.
    if (const TGUID location = RESTStringToGUIDOrEmpty(GetField("location_ID")); !location.IsEmpty())
        FLocationID = location;
    // Only a row that carries the plan or the budget says what it is; an empty,
    // spoiled or silent carried text (another client's, an earlier program's) leaves it.
    for (auto [name, data] : {std::pair{kPlanField, FEventPlanData.get()}, std::pair{kBudgetField, FEventBudgetData.get()}}) {
        bool found = false;
        const std::string text = GetField(name, found);
        if (data && found)
            DatasetFromJsonText(*data, text);
        // The text has done its work once the dataset is filled. Kept as a field it would be a
        // second, ageing copy; GetDBData writes it anew from the datasets.
        RemoveField(name);
    }
}

std::string TQV_Event::GetRESTURI()
{
    // An address set through SetRESTURI goes before the one built from the id, and setting an
    // empty one brings the built form back.
    if (!FRESTURIValue.empty())
        return FRESTURIValue;
    return "Events(" + GUIDToODataLiteral(EGUID()) + ")";
}

void TQV_Event::SetRESTURI(const std::string& uri)
{
    FRESTURIValue = uri;
    SetFieldInternal("__resturi", uri);
}

} // namespace qv
