/*
 * Turns table rows or ready-made datasets into guests and guest groups of an event, and can take a
 * run back when it is cancelled or throws. Text is read into rows, SetImportRecord writes the
 * mapped cells of a row into a record, and the record then becomes a new guest or group or changes
 * a guest found by key; guest rows end with the escort steps. The import functions open a
 * TImportRunScope and then a TImportJournal, so whatever is undone is undone while the list
 * notices are still held. The journal finds added objects by the list counts at its start, so
 * until a run can no longer fail it may append to the lists but not remove from them.
 */
#include "event/guestimport.h"

#include "core/hashtable.h"
#include "core/logger.h"
#include "core/longjob.h"
#include "core/numbers.h"
#include "core/restmodule.h"
#include "core/services.h"
#include "core/texts.h"
#include "core/uil.h"
#include "event/eventdata.h"
#include "event/guestrecords.h"
#include "event/importhost.h"
#include "event/roledata.h"
#include "model/eventhost.h"
#include "model/guests.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace qv {

namespace {

// Not owned, and null until SetImportHost is called; the import then runs without progress window
// or prompts, so users of it test for null.
IQVImportHost* gImportHost = nullptr;

// The most escorts one guest, or members one group row, may ask for.
constexpr int64_t kImpMaxEscortsPerGuest = 1000;

std::string ImpTrim(std::string_view s) { return std::string(TrimView(s)); }

// Column and field lists: split at "," keeping empty entries (an empty column name
// skips its column), each name trimmed.
std::vector<std::string> ImpNameList(const std::string& text)
{
    // "A,,B" gives "A", "", "B", and "A," gives "A", "": positions must survive, because a column
    // name is paired with the cell of the same index.
    std::vector<std::string> names;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        names.push_back(ImpTrim(std::string_view(text).substr(start, comma == std::string::npos ? comma : comma - start)));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // An empty text yields one empty name from the loop and is returned as no names at all; ","
    // still gives two empty ones.
    if (names.size() == 1 && names[0].empty())
        names.clear();
    return names;
}

// A row without fields counts as blank too, since all_of over nothing is true.
bool ImpRowBlank(const TImportRow& row)
{
    return std::all_of(row.Fields.begin(), row.Fields.end(), [](const std::string& f) { return TrimView(f).empty(); });
}

// Reads a setting of the import window's dataset; the fallback also stands in when there is no
// main window or no import data.
std::string ImpSetting(const std::string& field, const std::string& fallback = "")
{
    const IQVMainForm* mf = CoreServices().MainForm;
    const TGenericDataSet* ds = mf ? mf->ImportData() : nullptr;
    return ds ? ds->GetField(field, fallback) : fallback;
}

bool ImpFlag(const TGenericDataSet* ds, const std::string& field)
{
    return ds && ds->GetFieldAsBoolean(field, false);
}

// Without a main window the value stays empty, which callers treat as nothing configured.
std::string ImpValueSet(const std::string& key)
{
    std::string value;
    bool found = false;
    if (const IQVMainForm* mf = CoreServices().MainForm)
        mf->GetFieldValue("VALUESET." + key, nullptr, value, found);
    return value;
}

// Lets the event host's defaulter complete a record for an import; without host or defaulter the
// record stays as it is. Call it after the row's own values are in, so that the defaulter sees
// them.
void ImpDefault(TGenericDataSet& record)
{
    if (IQVEventHost* h = GetEventHost())
        if (IQVDefaulter* d = h->GetDefaulter())
            d->DefaultGuestData(record, "IMPORT");
}

// Answers -1, no picture, when there is no event host.
int32_t ImpRoleImageIndex(const std::string& guidText)
{
    IQVEventHost* h = GetEventHost();
    return h ? h->RoleImageIndexFromGUIDString(guidText) : -1;
}

// The picture of a new guest: IMAGE and FK_image_ID both become the 36-character text
// of the GUID that IMAGE names (the empty GUID for none).
void ImpSetNewGuestImage(TQV_Guest& guest)
{
    TGenericDataSet* ds = guest.GetDataset();
    const TGUID image = TextToGUID(ds->GetField("IMAGE"));
    ds->SetField("IMAGE", GUIDToIDString(image));
    ds->SetField("FK_image_ID", GUIDToIDString(image));
    guest.Consolidate();
    guest.SetImageIndex(ImpRoleImageIndex(GUIDToString(image)));
}

// Without a name analysis the whole text becomes the surname and the first name stays empty. Both
// outputs are cleared before full is read, so full must not refer to the same string as first or
// last.
void ImpSplitName(const std::string& full, std::string& first, std::string& last)
{
    first.clear();
    last.clear();
    if (INameAnalysis* na = CoreServices().NameAnalysis)
        na->SplitName(full, first, last);
    else
        last = full;
}

// The row's cells are written over what NewGuestRecord puts in, so a mapped column wins over a
// preset value.
std::unique_ptr<TGenericDataSet> ImpNewRecord(TQV_Event& event, const std::vector<std::string>& values,
                                              const std::vector<std::string>& columns)
{
    std::unique_ptr<TGenericDataSet> rec = event.NewGuestRecord("");
    SetImportRecord(*rec, values, columns);
    return rec;
}

// A guest made from first and last name (escorts named in rows or generated).
std::unique_ptr<TQV_Guest> ImpMakeNamedGuest(TQV_Event& event, std::unique_ptr<TGenericDataSet> rec,
                                             const std::string& first, const std::string& last)
{
    // Both names are written over whatever the record already holds, so a first name or surname
    // copied from another guest does not survive here.
    rec->SetField("FIRSTNAME", first);
    rec->SetField("SURNAME", last);
    ImpDefault(*rec);
    // The record moves into the guest, so from here on it is reached through GetDataset.
    auto guest = std::make_unique<TQV_Guest>(&event, std::move(rec));
    guest->UpdateGuestName();
    guest->Consolidate();
    guest->SetImageIndex(ImpRoleImageIndex(GUIDToString(guest->GetDataset()->GetFieldAsGuid("IMAGE"))));
    return guest;
}

// The steady clock does not jump when the system time is set, so the pump interval stays true.
int64_t ImpSteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Lets pending messages run when 50 ms have passed, not per row: a fast import spends
// its time on rows, a slow one still repaints and sees Cancel.
class TImportPump {
public:
    // The clock is kept by reference and must outlive the pump. FLast is initialized by calling
    // Now, which reads FClock, so FClock has to stay declared before FLast.
    TImportPump(IQVImportProgress* progress, const TImportClock& clock)
        : FProgress(progress), FClock(clock), FLast(Now())
    {
    }
    // True once Cancel was pressed. position < 0 leaves the bar as it is.
    bool Poll(int32_t position)
    {
        // Without a progress window there is nothing to press: the answer is false and the clock
        // is not even read.
        if (!FProgress)
            return false;
        const int64_t now = Now();
        if (now - FLast >= kImportPumpIntervalMs) {
            FLast = now;
            if (position >= 0)
                FProgress->SetEPosition(position);
            FProgress->UpdateTime();
            FProgress->ProcessMessages();
        }
        // Asked on each call, also between two pumps, so a press already seen stops the run at the
        // next row.
        return FProgress->CancelPressed();
    }

private:
    // An empty clock function means the real steady clock; a given one lets the caller control the
    // time.
    int64_t Now() const { return FClock ? FClock() : ImpSteadyMs(); }

    IQVImportProgress* FProgress;
    const TImportClock& FClock;
    int64_t FLast;
};

// One import run: the long-job guard, the import flag, the held list notices and the
// busy cursor; at the end (however it ends) the window closes, the flags reset and
// the guest-list and group-list notices go out once.
class TImportRunScope {
public:
    // The host is read once here, so the flags set at the start are reset on the same host at the
    // end.
    explicit TImportRunScope(TQV_Event& event) : FEvent(event), FHost(GetImportHost())
    {
        if (FHost) {
            FHost->SetInImport(true);
            FHost->BeginListUpdate();
            FHost->SetBusyCursor(true);
        }
    }
    // May run while an exception unwinds the stack, where a second one leaving the destructor
    // would end the program; hence the catch that swallows everything.
    ~TImportRunScope()
    {
        try {
            if (FProgress)
                FProgress->Close();
            if (FHost) {
                // The import flag must fall before the two NotifyChange calls below: the guest
                // list holds its notice back while importing, so in the other order its
                // renumbering and change notice would be lost.
                FHost->SetInImport(false);
                FHost->EndListUpdate();
                FHost->SetBusyCursor(false);
            }
            FEvent.GetGuestList().NotifyChange();
            FEvent.GetGuestGroupList().NotifyChange();
        } catch (...) {
        }
    }
    TImportRunScope(const TImportRunScope&) = delete;
    TImportRunScope& operator=(const TImportRunScope&) = delete;

    // Shows the progress window (none without host or window).
    IQVImportProgress* ShowProgress(int32_t maximum)
    {
        // Kept in the member so that the destructor closes the window on whichever way the run
        // ends; when it stays null, nothing is closed.
        FProgress = FHost ? FHost->ImportProgress() : nullptr;
        if (!FProgress)
            return nullptr;
        FProgress->Show();
        FProgress->StartTime();
        FProgress->SetEMinValue(0);
        FProgress->SetEMaxValue(maximum);
        FProgress->SetEPosition(0);
        return FProgress;
    }

private:
    // An import is one command: its rows reach the online service as it leaves them,
    // in one change set, once it ends.
    TRESTAction FAction;
    // The destructor body runs before the members go, so the closing notices are sent with the
    // guard still held. Members are destroyed in reverse order, so the guard is released before
    // FAction ends.
    TLongJobScope FGuard;
    TQV_Event& FEvent;
    IQVImportHost* FHost;
    IQVImportProgress* FProgress = nullptr;
};

// What a run changed, so that Cancel or an error can take it back: guests and groups
// are appended, so whatever lies beyond the counts at the start is the run's; changed
// records and relations keep their earlier state.
class TImportJournal {
public:
    // The counts are taken here, so the journal must exist before the first guest or group is
    // added; anything added earlier would be left in place by TakeBack.
    explicit TImportJournal(TQV_Event& event)
        : FEvent(event), FGuestsBefore(event.GetGuestList().GetCount()),
          FGroupsBefore(event.GetGuestGroupList().GetCount())
    {
    }

    // Call this before the guest's record is written. The first call for a guest saves its state
    // and later ones do nothing: when two rows hit the same guest, a second snapshot would hold
    // the first row's values instead of the original ones.
    void NoteUpdate(TQV_Guest* guest)
    {
        if (!FUpdatedSet.insert(guest).second)
            return;
        const TGenericDataSet* ds = guest->GetDataset();
        auto snap = std::make_unique<TGenericDataSet>();
        // The qualified calls go straight to the base class even where a derived dataset overrides
        // them, so the snapshot holds the fields as stored.
        for (const std::string& name : ds->TGenericDataSet::GetFieldList())
            snap->SetFieldInternal(name, ds->TGenericDataSet::GetField(name));
        FUpdated.push_back({guest, std::move(snap), guest->GetImageIndex()});
    }

    // Call this before the relation is set, once for each direction. The same pair may be noted
    // repeatedly, since TakeBack replays the notes backwards.
    void NoteRelation(const TGUID& a, const TGUID& b)
    {
        TRelationState st{a, b, false, {}, 0};
        if (TGuestRelation* rel = FEvent.GetGuestRelationList().Find(a, b)) {
            st.Existed = true;
            st.Type = rel->reltype();
            st.Pref = rel->GetEPreference();
        }
        FRelations.push_back(std::move(st));
    }

    // Undoes the run from the outside in: relations while both guests still exist, then changed
    // records, then added guests, and the added groups last, when the added guests have already
    // left them.
    void TakeBack()
    {
        TGuestRelationList& rels = FEvent.GetGuestRelationList();
        // Newest first, so that the oldest note of a pair has the last word. If a pair was noted
        // as absent and, after being set, as existing, the second note sets it once more and the
        // first then removes it.
        for (auto it = FRelations.rbegin(); it != FRelations.rend(); ++it) {
            if (it->Existed)
                rels.SetRelation(it->A, it->B, it->Type, it->Pref, false);
            else
                rels.RemoveRelation(it->A, it->B, true);
        }
        for (auto it = FUpdated.rbegin(); it != FUpdated.rend(); ++it)
            Restore(*it);
        TGuestList& guests = FEvent.GetGuestList();
        // With 40 guests at the start and 43 now, this frees the guests at 42, 41 and 40. Working
        // from the end keeps the positions below unchanged, and the count is read again on each
        // pass.
        while (guests.GetCount() > FGuestsBefore) {
            TQV_Guest* g = guests.GetGuest(guests.GetCount() - 1);
            // Relations and ticketing let go of the guest first, since RemoveGuest frees it and
            // they would be left with a dangling pointer.
            FEvent.RemoveGuestRelations(g);
            if (IQVTicketing* t = FEvent.GetTicketing())
                t->RemoveGuest(g);
            FEvent.RemoveGuest(g); // freed here
        }
        TGuestGroupList& groups = FEvent.GetGuestGroupList();
        // The groups are collected before the first one goes, because removing a group shifts the
        // positions of those behind it.
        std::vector<TQV_GuestGroup*> made;
        for (int32_t i = FGroupsBefore; i < groups.GetCount(); ++i)
            made.push_back(groups.GetGroup(i));
        groups.RemoveGroups(made);
    }

private:
    // Declared ahead because the signature of Restore names it before its definition below.
    struct TUpdatedGuest;

    // The record gets its fields back in their old order; then the guest hears of
    // each field that differed, so names, state, group and picture follow.
    static void Restore(const TUpdatedGuest& entry)
    {
        TGenericDataSet* ds = entry.Guest->GetDataset();
        // Pairs of field name and the value the run left there. If SURNAME was "Berg" and the run
        // wrote "Bergmann", the pair is SURNAME and "Bergmann", and the handler later hears of a
        // change from "Bergmann" to "Berg".
        std::vector<std::pair<std::string, std::string>> changed;
        for (const std::string& name : ds->TGenericDataSet::GetFieldList())
            if (ds->TGenericDataSet::GetField(name) != entry.Fields->GetField(name))
                changed.emplace_back(name, ds->TGenericDataSet::GetField(name));
        // Fields the run removed are missing from the walk above; they are noted with an empty
        // former value so that the guest hears of their return.
        for (const std::string& name : entry.Fields->GetFieldList())
            if (!ds->ContainsField(name))
                changed.emplace_back(name, std::string());
        // The handler is taken off while the record is rebuilt; otherwise it would react to a
        // half-filled record, field by field.
        const TDataChangeEvent handler = ds->OnDataChange();
        ds->SetOnDataChange(nullptr);
        const TGenericDataSet none;
        // Assigning an empty dataset first makes the loop below add the fields afresh, which is
        // what brings back their order.
        ds->TGenericDataSet::Assign(&none);
        for (const std::string& name : entry.Fields->GetFieldList())
            ds->SetFieldInternal(name, entry.Fields->GetField(name));
        ds->SetOnDataChange(handler);
        // The handler is called only once the whole record is back, so if it reads other fields it
        // finds their restored values too.
        if (handler)
            for (const auto& [name, was] : changed)
                handler(name, was, ds->TGenericDataSet::GetField(name));
        entry.Guest->Consolidate();
        // Set last, because the handler calls and Consolidate above may touch the picture.
        entry.Guest->SetImageIndex(entry.ImageIndex);
    }

    // Type and Pref carry the earlier state only when Existed is true; otherwise undoing means
    // removing the relation and they are not read.
    struct TRelationState {
        TGUID A, B;
        bool Existed;
        std::string Type;
        TPreference Pref;
    };
    // The guest is not owned. It was in the list before the run, and TakeBack frees only guests
    // added later, so the pointer is still good when Restore uses it.
    struct TUpdatedGuest {
        TQV_Guest* Guest;
        std::unique_ptr<TGenericDataSet> Fields;
        int32_t ImageIndex;
    };

    TQV_Event& FEvent;
    int32_t FGuestsBefore, FGroupsBefore;
    std::vector<TRelationState> FRelations;
    std::vector<TUpdatedGuest> FUpdated;
    // Answers quickly whether a guest already has its snapshot in FUpdated.
    std::unordered_set<const TQV_Guest*> FUpdatedSet;
};

// Captions of the declared guest fields (language texts of "DATA_TEXT") to field ids,
// ignoring case: escort masks may name a field by what the user sees.
std::map<std::string, std::string> BuildFieldCaptionMap()
{
    // When two fields share a caption, emplace keeps the first one declared. A field without a
    // text is filed under its own id.
    std::map<std::string, std::string> map;
    for (const std::string& id : CommaTextToList(GuestDatasetFields().GetFieldNames()))
        map.emplace(UpperAscii(GetUILText("DATA_TEXT", id, id)), id);
    return map;
}

// Works in two passes, first the number, then the fields. With k = 2 and the surname "Berg",
// "{SURNAME} {#}" becomes "{SURNAME} 2" and then "Berg 2". A number may also complete a field
// name: "{FIELD{#}}" turns into "{FIELD2}" before fields are looked up.
std::string ExpandEscortMask(const std::string& mask, int k, const TQV_Guest& guest,
                             const std::map<std::string, std::string>& captions)
{
    std::string text;
    const std::string number = std::to_string(k);
    for (size_t i = 0; i < mask.size();) {
        if (mask.compare(i, 3, "{#}") == 0) {
            text += number;
            i += 3;
        } else {
            text += mask[i++];
        }
    }
    std::string out;
    for (size_t i = 0; i < text.size();) {
        // A brace without a closing partner is copied as plain text. Inserted field values go
        // straight to out and are not scanned again, so braces in a guest's data have no effect.
        size_t close = text[i] == '{' ? text.find('}', i + 1) : std::string::npos;
        if (close == std::string::npos) {
            out += text[i++];
            continue;
        }
        const std::string name = text.substr(i + 1, close - i - 1);
        auto it = captions.find(UpperAscii(name));
        // A name that is no known caption is taken as the field id itself.
        out += guest.GetFieldValue(it != captions.end() ? it->second : name);
        i = close + 1;
    }
    return out;
}

// The parts of ImportData after the rows: generated escorts and escorts by name.
class TEscortMaker {
public:
    // Event, journal and pump are kept by reference and must outlive the maker. Captions, mask and
    // copy list are read once here, not per escort.
    TEscortMaker(TQV_Event& event, TImportJournal& journal, TImportResultData* result, TImportPump& pump)
        : FEvent(event), FJournal(journal), FResult(result), FPump(pump), FCaptions(BuildFieldCaptionMap())
    {
        FMask = ImpSetting("IMP_GENERATENAMEMASK");
        // A mask of blanks counts as not set and gives way to the language text, since it would
        // produce nameless escorts.
        if (TrimView(FMask).empty())
            FMask = GetUILText("UI_LABELS", "AUTOIMPORT_NAMEMASK", "Escort {#}");
        FCopyFields = ImpNameList(ImpValueSet("IMPORTAUTOESCORT_COPYFIELDS"));
        FAddToGroup = ImpFlag(CoreServices().MainForm ? CoreServices().MainForm->ImportData() : nullptr,
                              "IMP_ADDESCORTTOGROUP");
    }

    // The entries of the escorts to make: the names given, filled up with the surname.
    static std::vector<std::string> EscortEntries(const TQV_Guest& guest, int64_t n, const std::string& names)
    {
        std::vector<std::string> list;
        for (const std::string& entry : ImpNameList(names))
            if (!entry.empty())
                list.push_back(entry);
        // Rows may ask for absurd numbers; the group model caps its members the same way.
        n = std::min<int64_t>(n, kImpMaxEscortsPerGuest);
        // The list only grows here: names given beyond n are kept. With n = 3, names "Eva Berg,
        // Tom" and the surname "Berg", the result is "Eva Berg", "Tom", "Berg"; with n = 1 both
        // names stay.
        if (int64_t(list.size()) < n)
            list.resize(size_t(n), guest.GetDataset()->GetField("SURNAME"));
        return list;
    }

    // False when Cancel was pressed.
    bool GenerateEscorts(TQV_Guest* guest, const std::vector<std::string>& list, int32_t position)
    {
        // Stays null when escorts are not to join a group; the guest's own group is used when it
        // has one.
        TQV_GuestGroup* group = nullptr;
        if (FAddToGroup) {
            group = guest->GetGroup();
            if (!group) {
                auto made = TQV_GuestGroup::CreateEmpty(&FEvent);
                // A guest without a group gets one named after the guest, and joins it before the
                // escorts do. The caller passes no empty list, so no group is made for a guest
                // without escorts.
                made->SetGroupName(guest->GetGuestName());
                group = FEvent.GetGuestGroupList().AddGroup(std::move(made));
                guest->SetGroupByGUID(group->GetGUID());
            }
        }
        // Counts only the names made from the mask, not the entries: after a first entry with a
        // full name, the next one filled from the mask still gets number 1.
        int k = 0;
        for (const std::string& entry : list) {
            std::string first, last;
            ImpSplitName(entry, first, last);
            // An entry that yields no first name, such as a bare surname that filled up the list,
            // is replaced by a name from the mask. Without a name analysis that holds for each
            // entry, as the split then leaves the first name empty.
            if (TrimView(first).empty())
                ImpSplitName(ExpandEscortMask(FMask, ++k, *guest, FCaptions), first, last);
            std::unique_ptr<TGenericDataSet> rec = FEvent.NewGuestRecord("");
            const TGenericDataSet* src = guest->GetDataset();
            // Copied before the guest is made, so ImpMakeNamedGuest still puts the escort's own
            // name over a copied one.
            for (const std::string& f : FCopyFields)
                if (!f.empty())
                    rec->SetField(f, src->GetField(f));
            TQV_Guest* escort = FEvent.GetGuestList().AddGuest(ImpMakeNamedGuest(FEvent, std::move(rec), first, last));
            TQVLogger::Log("IMPORT_AUTOGUEST_ADDED", {guest->GetGuestName(), position});
            if (FResult)
                FResult->FAddedKeyList.emplace_back(escort->GetDataset()->GetField("NAME"), escort);
            if (group)
                escort->SetGroupByGUID(group->GetGUID());
            // The bar counts rows, not escorts, so -1 leaves it alone while Cancel is still
            // noticed.
            if (FPump.Poll(-1))
                return false;
        }
        return true;
    }

    // Escorts named in ESCORT_NAME or ESCORT_FIRSTNAME/ESCORT_SURNAME: a missing escort
    // is added, and both are related as escorts.
    // False when Cancel was pressed.
    bool LinkEscortsByName()
    {
        // Runs over the whole guest list, not only over the guests of this import, so an escort
        // named by an earlier guest is linked as well.
        TGuestList& guests = FEvent.GetGuestList();
        std::unordered_map<std::string, TQV_Guest*, TSecretTextHasher> byName;
        // Of several guests with one name the first in the list is the one found. The comparison
        // is exact, including case.
        for (int32_t i = 0; i < guests.GetCount(); ++i)
            byName.emplace(guests.GetGuest(i)->GetGuestName(), guests.GetGuest(i));
        // Guests appended meanwhile are visited too.
        for (int32_t i = 0; i < guests.GetCount(); ++i) {
            TQV_Guest* guest = guests.GetGuest(i);
            const TGenericDataSet* ds = guest->GetDataset();
            const std::string e = ImpTrim(ds->GetField("ESCORT_NAME"));
            std::string first = ImpTrim(ds->GetField("ESCORT_FIRSTNAME"));
            std::string last = ImpTrim(ds->GetField("ESCORT_SURNAME"));
            const std::string f = ImpTrim(first + " " + last);
            // ESCORT_NAME wins over the two separate fields. Trimming the joined text means that a
            // lone surname matches without a leading blank, and that two empty fields give an
            // empty name, which skips the guest.
            const std::string name = e.empty() ? f : e;
            if (name.empty())
                continue;
            TQV_Guest* escort = nullptr;
            if (auto it = byName.find(name); it != byName.end())
                escort = it->second;
            if (!escort) {
                // Split only when the full name was given; otherwise first and last already hold
                // the two separate fields.
                if (!e.empty())
                    ImpSplitName(e, first, last);
                escort = guests.AddGuest(ImpMakeNamedGuest(FEvent, FEvent.NewGuestRecord(""), first, last));
                // Filed under the name as it was asked for, so a later guest naming the same
                // escort finds this one instead of adding another.
                byName.emplace(name, escort);
                if (FResult)
                    FResult->FAddedKeyList.emplace_back(escort->GetDataset()->GetField("NAME"), escort);
            }
            // A guest who names itself gets no relation.
            if (escort != guest) {
                // Both directions are noted, and before SetRelation runs; noted afterwards, the
                // new relation would pass for an old one and survive an undo.
                FJournal.NoteRelation(guest->GetGUID(), escort->GetGUID());
                FJournal.NoteRelation(escort->GetGUID(), guest->GetGUID());
                FEvent.GetGuestRelationList().SetRelation(guest, escort, "ESCORT0", 5, true);
            }
            if (FPump.Poll(-1))
                return false;
        }
        return true;
    }

private:
    TQV_Event& FEvent;
    TImportJournal& FJournal;
    TImportResultData* FResult;
    TImportPump& FPump;
    std::map<std::string, std::string> FCaptions;
    std::string FMask;
    std::vector<std::string> FCopyFields;
    bool FAddToGroup = false;
};

// Steps 5 and 6 of a guest import, over the guests the rows added or updated. The
// escorts asked for are counted first, so a run over the bound makes none of them.
TImportStatus FinishEscorts(TQV_Event& event, TImportJournal& journal, TImportResultData* result,
                            const std::vector<std::pair<TQV_Guest*, int32_t>>& imported, TImportPump& pump)
{
    TEscortMaker maker(event, journal, result, pump);
    const IQVMainForm* mf = CoreServices().MainForm;
    if (ImpFlag(mf ? mf->ImportData() : nullptr, "IMP_GENERATEESCORTS")) {
        // Runs parallel to imported: lists[i] belongs to imported[i]. An empty list means that no
        // escorts were asked for.
        std::vector<std::vector<std::string>> lists(imported.size());
        int64_t asked = 0;
        for (size_t i = 0; i < imported.size(); ++i) {
            TGenericDataSet* ds = imported[i].first->GetDataset();
            // A negative number counts as none.
            const int64_t n = std::max<int64_t>(ds->GetFieldAsInteger("NUM_OF_AUTOESCORTS", 0), 0);
            const std::string names = ds->GetField("NAMES_OF_AUTOESCORTS");
            if (n > 0 || !TrimView(names).empty())
                lists[i] = TEscortMaker::EscortEntries(*imported[i].first, n, names);
            asked += int64_t(lists[i].size());
            // The throw comes before the second loop has made a single escort; the caller's
            // handler takes the rows' own changes back.
            if (asked > kImportMaxGeneratedGuests)
                throw EImportLimitError(asked);
            if (pump.Poll(-1))
                return TImportStatus::Cancelled;
        }
        for (size_t i = 0; i < imported.size(); ++i) {
            const auto& [guest, position] = imported[i];
            if (!lists[i].empty() && !maker.GenerateEscorts(guest, lists[i], position))
                return TImportStatus::Cancelled;
            // The two fields are orders for this run. Left in the record, they would make a later
            // update of the same guest generate its escorts again.
            guest->GetDataset()->RemoveField("NUM_OF_AUTOESCORTS");
            guest->GetDataset()->RemoveField("NAMES_OF_AUTOESCORTS");
        }
    }
    return maker.LinkEscortsByName() ? TImportStatus::Done : TImportStatus::Cancelled;
}

// Finds the guest for each row by a key made of the match fields and overwrites the mapped fields.
// Blank rows are skipped, and rows without a match are reported and add nobody.
TImportStatus ImportUpdates(TQV_Event& event, const std::vector<TImportRow>& rows, size_t first,
                            const std::vector<std::string>& columns, const std::vector<std::string>& matches,
                            TImportResultData* result, TImportJournal& journal, const TImportClock& clock)
{
    std::unordered_map<std::string, TQV_Guest*, TSecretTextHasher> byKey;
    TGuestList& guests = event.GetGuestList();
    for (int32_t i = 0; i < guests.GetCount(); ++i) {
        TQV_Guest* g = guests.GetGuest(i);
        std::string key = g->GetDataset()->MakeKeyFromFields(matches);
        // The first guest in the list keeps a shared key and is the one updated; those behind it
        // are reported as conflicts and left alone.
        if (!byKey.emplace(key, g).second && result)
            result->FConflictKeyList.emplace_back(key, g);
    }
    std::vector<std::pair<TQV_Guest*, int32_t>> imported;
    for (size_t r = first; r < rows.size(); ++r) {
        if (ImpRowBlank(rows[r]))
            continue;
        // The row goes through the same conversion as a real import before its key is built, so a
        // NAME column, for example, can match on FIRSTNAME and SURNAME.
        TGuestDataset probe;
        SetImportRecord(probe, rows[r].Fields, columns);
        const std::string key = probe.MakeKeyFromFields(matches);
        auto it = byKey.find(key);
        if (it == byKey.end()) {
            if (result)
                result->FUnmatchedKeyList.push_back(key);
            continue;
        }
        TQV_Guest* g = it->second;
        if (result)
            result->FUpdatedKeyList.emplace_back(key, g);
        // Must come before SetImportRecord, which overwrites what the snapshot has to save.
        journal.NoteUpdate(g);
        TGenericDataSet* ds = g->GetDataset();
        SetImportRecord(*ds, rows[r].Fields, columns);
        g->SetImageIndex(ImpRoleImageIndex(ds->GetField("IMAGE")));
        // Read before Consolidate, so the picture index and FK_image_ID below both rest on the
        // GUID the row left in IMAGE.
        const TGUID image = TextToGUID(ds->GetField("IMAGE"));
        g->Consolidate();
        g->SetImageIndex(ImpRoleImageIndex(GUIDToString(image)));
        ds->SetField("FK_image_ID", GUIDToIDString(image));
        TQVLogger::Log("IMPORT_GUEST_UPDATED", {g->GetGuestName()});
        imported.emplace_back(g, g->FIndex);
    }
    // With no progress window the pump never reports Cancel, so this path ends as done or by an
    // exception, and the latter is taken back by ImportData.
    TImportPump pump(nullptr, clock);
    return FinishEscorts(event, journal, result, imported, pump);
}

// Holds the guest list's batch update for a scope, so that BeginBatchUpdate is matched on each way
// out, including returns and exceptions. Create it after the run scope: it then ends first, and
// the list is filtered before the closing notices go out.
class TImportGuestBatch {
public:
    explicit TImportGuestBatch(TGuestList& guests) : FGuests(guests) { FGuests.BeginBatchUpdate(); }
    ~TImportGuestBatch()
    {
        try {
            FGuests.EndBatchUpdate();
        } catch (...) {
        }
    }
    TImportGuestBatch(const TImportGuestBatch&) = delete;
    TImportGuestBatch& operator=(const TImportGuestBatch&) = delete;

private:
    TGuestList& FGuests;
};

// Works in three stages: make the guests, add them to the event with their groups and states, then
// do the escorts. From the second stage on, Cancel must call TakeBack before returning, because
// ImportData undoes only what ends in an exception.
TImportStatus ImportInserts(TQV_Event& event, const std::vector<TImportRow>& rows, size_t first,
                            const std::vector<std::string>& columns, TImportResultData* result,
                            TImportJournal& journal, TImportRunScope& run, const TImportClock& clock)
{
    // The caller limits first to the number of rows, so this unsigned subtraction cannot wrap.
    const int32_t count = int32_t(rows.size() - first);
    IQVImportProgress* progress = count > 0 ? run.ShowProgress(count) : nullptr;
    TImportPump pump(progress, clock);

    // The rows become guests before any joins the event: Cancel while they are made
    // leaves the event and the online service as they were.
    std::vector<std::unique_ptr<TQV_Guest>> made;
    for (size_t r = first; r < rows.size(); ++r) {
        std::unique_ptr<TGenericDataSet> rec = ImpNewRecord(event, rows[r].Fields, columns);
        if (rec->FieldCount() > 0) {
            ImpDefault(*rec);
            auto guest = std::make_unique<TQV_Guest>(&event, std::move(rec));
            guest->UpdateGuestName();
            ImpSetNewGuestImage(*guest);
            made.push_back(std::move(guest));
        }
        // Counted from 1: the first row made moves the bar to 1, the last to count. Returning here
        // needs no undo, since the guests exist only in made and are freed with it.
        if (pump.Poll(int32_t(r - first + 1)))
            return TImportStatus::Cancelled;
    }

    const TGenericDataSet* sys = nullptr;
    if (IQVEventHost* h = GetEventHost())
        sys = h->GetSystemData();
    const bool autoInvite = ImpFlag(sys, "SYS_AUTOINVITE");
    const bool autoConfirm = ImpFlag(sys, "SYS_AUTOCONFIRM");
    TGuestList& guests = event.GetGuestList();
    // The added guests' own changes below would re-filter the whole list once each.
    TImportGuestBatch batch(guests);
    std::vector<std::pair<TQV_Guest*, int32_t>> imported;
    for (auto& owned : made) {
        // Sends no change notice of its own; the run scope sends one for the whole import.
        TQV_Guest* g = guests.AddGuestFromImport(std::move(owned));
        const int32_t position = guests.GetCount() - 1;
        // Written by hand because ReIndex, which numbers the guests, is held back with the notices
        // until the run ends.
        g->FIndex = position;
        TGenericDataSet* ds = g->GetDataset();
        const std::string groupid = ds->GetField("GROUPID");
        // The guest joins its group after entering the list, so the journal's guest count already
        // covers it if this or a later step fails.
        if (!groupid.empty())
            g->SetGroupByGroupID(groupid);
        TQVLogger::Log("IMPORT_GUEST_ADDED", {g->GetGuestName(), position});
        if (autoInvite)
            g->SetInvited(true);
        if (autoConfirm)
            ds->SetField("CONFIRMED", "1");
        imported.emplace_back(g, position);
        if (result)
            result->FAddedKeyList.emplace_back(ds->GetField("NAME"), g);
        if (pump.Poll(-1)) {
            journal.TakeBack();
            return TImportStatus::Cancelled;
        }
    }
    if (FinishEscorts(event, journal, result, imported, pump) == TImportStatus::Cancelled) {
        journal.TakeBack();
        return TImportStatus::Cancelled;
    }
    return TImportStatus::Done;
}

// maxFields: the columns the import maps; the fields beyond are not kept.
TImportRows ImpReadRows(std::string_view text, const std::string& file, const std::string& colsep,
                        size_t maxFields = SIZE_MAX)
{
    // The default maximum keeps every field, as ReadImportLine needs; importing callers pass their
    // column count. Rows that cannot be read leave as an EImportRowsError.
    TImportRowsOptions options;
    options.Separator = colsep;
    options.File = file;
    options.MaxFields = maxFields;
    TImportRows rows;
    TImportRowsError error;
    if (!ReadImportRows(text, options, rows, error))
        throw EImportRowsError(error);
    return rows;
}

} // namespace

// Asked holds the count at which the bound was passed, not the full demand, because counting stops
// there.
EImportLimitError::EImportLimitError(int64_t asked)
    : std::runtime_error("The import asks for more than " + std::to_string(kImportMaxGeneratedGuests) +
                         " new escorts and group members, the most one import makes; nothing was imported."),
      Asked(asked)
{
}

// Does not take ownership. A running import keeps the pointer it read at its start, so a host must
// not be replaced or freed during a run.
void SetImportHost(IQVImportHost* host) { gImportHost = host; }
IQVImportHost* GetImportHost() { return gImportHost; }

namespace {

// The guest export writes a role by the name it shows; the role of that name (exact,
// else ignoring ASCII case) turns it back into the role id a guest keeps. An id stays
// as it is; an unknown name is left to the guest, which reads it as no role.
std::string ImpRoleValue(const std::string& value)
{
    const std::string_view name = TrimView(value);
    int32_t id = 0;
    // An empty value or a number is returned untouched. A role whose name is itself a number can
    // therefore not be found by name.
    if (name.empty() || TryTextToInt(std::string(name), id))
        return value;
    auto* config = dynamic_cast<TRoleConfig*>(OpenRoleConfig());
    if (!config)
        return value;
    TQV_RoleList& roles = config->RoleList();
    // The exact pass covers the whole list before case is ignored: with roles "vip" and "VIP" in
    // that order, the value "VIP" finds the second one.
    TQV_Role* found = nullptr;
    for (int32_t i = 0; i < roles.count() && !found; ++i)
        if (roles.GetRole(i)->GetDisplayName() == name)
            found = roles.GetRole(i);
    for (int32_t i = 0; i < roles.count() && !found; ++i)
        if (SameAsciiNoCase(roles.GetRole(i)->GetDisplayName(), name))
            found = roles.GetRole(i);
    return found ? std::to_string(found->GetRoleID()) : value;
}

} // namespace

// Pairs cells and columns by index and stops at the shorter list. With three columns and two cells
// the third field stays untouched, whereas an empty cell that is present is still written, so it
// can blank a field during an update.
void SetImportRecord(TGenericDataSet& record, const std::vector<std::string>& values,
                     const std::vector<std::string>& columns)
{
    for (size_t i = 0; i < columns.size() && i < values.size(); ++i) {
        const std::string& col = columns[i];
        if (TrimView(col).empty())
            continue;
        // The guest export guards formula-like cells with an apostrophe.
        const std::string value = UnguardFormulaCell(values[i]);
        // NAME is not stored as such: it is split into the two name fields the guest's name is
        // built from.
        if (SameAsciiNoCase(col, "NAME")) {
            std::string first, last;
            ImpSplitName(value, first, last);
            record.SetField("FIRSTNAME", first);
            record.SetField("SURNAME", last);
        } else if (SameAsciiNoCase(col, "EVENTROLE")) {
            // The value mapping comes first, so it may translate a cell into a role name that is
            // then turned into the id.
            record.SetField(col, ImpRoleValue(MapImportValue(col, value)));
        } else {
            record.SetField(col, MapImportValue(col, value));
        }
    }
}

// Reads a single line by the import's own rules. Only the first row found is returned, and an
// empty list when there is none.
std::vector<std::string> ReadImportLine(const std::string& line, const std::string& colsep)
{
    TImportRows rows = ImpReadRows(line, "", colsep);
    return rows.Rows.empty() ? std::vector<std::string>{} : std::move(rows.Rows.front().Fields);
}

// Builds the caption map on each call; a run uses TEscortMaker instead, which builds it once.
std::string MakeEscortName(const std::string& mask, int k, const TQV_Guest& guest)
{
    return ExpandEscortMask(mask, k, guest, BuildFieldCaptionMap());
}

bool IsOwnExportHeader(const TImportRow& row, const std::vector<std::string>& columns)
{
    // Each mapped cell names its own column, as the guest export heads it (the field's
    // text, or its id), and at least two do: no guest is named like that.
    int named = 0, mapped = 0;
    for (size_t i = 0; i < columns.size() && i < row.Fields.size(); ++i) {
        const std::string_view col = TrimView(columns[i]);
        if (col.empty())
            continue;
        ++mapped;
        const std::string_view cell = TrimView(row.Fields[i]);
        // An empty cell is no contradiction, but it still counts as mapped and so raises what the
        // final test asks for.
        if (cell.empty())
            continue;
        const std::string id(col);
        if (!SameAsciiNoCase(std::string(cell), GetUILText("DATA_TEXT", id, id)) && !SameAsciiNoCase(std::string(cell), id))
            return false;
        ++named;
    }
    // With one mapped column a single matching cell is enough. With three mapped columns and only
    // one heading filled, 1 is less than 2 and the row is a guest. No mapped column at all gives
    // false through the second condition.
    return named >= std::min(mapped, 2) && named > 0;
}

TImportStatus ImportData(TQV_Event& event, const std::vector<TImportRow>& rows, const std::string& colmatches,
                         const std::string& colmapping, bool bSkipFirst, bool bUpdateExisting,
                         TImportResultData* importresult, const TImportClock& clock)
{
    const std::vector<std::string> columns = ImpNameList(colmapping);
    // The program's own export read back with the first line kept: its header is no guest.
    if (!bSkipFirst && !rows.empty() && IsOwnExportHeader(rows.front(), columns))
        bSkipFirst = true;
    // Bounded by the row count, so skipping the first line of an empty table gives 0 and not a
    // position past the end.
    const size_t first = std::min(rows.size(), size_t(bSkipFirst ? 1 : 0));
    // Must precede the journal and enclose the try block: the handler below then takes changes
    // back while notices are held, and listeners hear only of the final state.
    TImportRunScope run(event);
    TImportJournal journal(event);
    TImportStatus status = TImportStatus::Done;
    try {
        if (bUpdateExisting) {
            std::vector<std::string> matches;
            for (const std::string& m : ImpNameList(colmatches))
                if (!m.empty())
                    matches.push_back(m);
            status = ImportUpdates(event, rows, first, columns, matches, importresult, journal, clock);
        } else {
            status = ImportInserts(event, rows, first, columns, importresult, journal, run, clock);
        }
    } catch (...) {
        journal.TakeBack();
        // The result lists point to guests that TakeBack may just have freed, so they are emptied
        // before the exception goes on.
        if (importresult)
            importresult->Clear();
        throw;
    }
    // Here the undo has already been done where Cancel was noticed; only the result still has to
    // be emptied.
    if (status == TImportStatus::Cancelled && importresult)
        importresult->Clear();
    return status;
}

TImportStatus ImportData(TQV_Event& event, std::string_view text, const std::string& file,
                         const std::string& colmatches, const std::string& colmapping, const std::string& colsep,
                         bool bSkipFirst, bool bUpdateExisting, TImportResultData* importresult,
                         const TImportClock& clock)
{
    // Reading comes before the run is opened, so text that cannot be read throws with the event
    // unchanged and no window shown.
    const TImportRows rows = ImpReadRows(text, file, colsep, ImpNameList(colmapping).size());
    return ImportData(event, rows.Rows, colmatches, colmapping, bSkipFirst, bUpdateExisting, importresult, clock);
}

// Makes a group for each row, or takes the existing one its GUID names, and fills it with the
// number of members asked for. Unlike guest rows, these have no later escort step.
TImportStatus ImportDataGroup(TQV_Event& event, const std::vector<TImportRow>& rows, const std::string& colmapping,
                              bool bSkipFirst, TImportResultData* importresult, const TImportClock& clock)
{
    const std::vector<std::string> columns = ImpNameList(colmapping);
    const size_t first = std::min(rows.size(), size_t(bSkipFirst ? 1 : 0));
    TImportRunScope run(event);
    TImportJournal journal(event);
    TGuestGroupList& groups = event.GetGuestGroupList();
    // Each row's new members would re-filter the whole list once per row.
    TImportGuestBatch batch(event.GetGuestList());
    const int32_t count = int32_t(rows.size() - first);
    TImportPump pump(count > 0 ? run.ShowProgress(count) : nullptr, clock);
    // Members asked for so far over all rows, compared with the limit for one import.
    int64_t made = 0;
    // Each row logs its group's place in the list: read once, not looked for per row.
    std::unordered_map<const TQV_GuestGroup*, int32_t> positions;
    for (int32_t i = 0; i < groups.GetCount(); ++i)
        positions[groups.GetGroup(i)] = i;
    try {
        for (size_t r = first; r < rows.size(); ++r) {
            // Asked before the row is worked on, so the bar shows the rows finished: 0 at the
            // first one.
            if (pump.Poll(int32_t(r - first))) {
                journal.TakeBack();
                if (importresult)
                    importresult->Clear();
                return TImportStatus::Cancelled;
            }
            std::unique_ptr<TGenericDataSet> rec = event.NewGroupRecord();
            SetImportRecord(*rec, rows[r].Fields, columns);
            if (rec->FieldCount() == 0)
                continue;
            TQV_GuestGroup* group = nullptr;
            const TGUID guid = rec->GetFieldAsGuid("guestgroup_ID");
            // An empty GUID means a new group. One that names a listed group adds members to it,
            // and one not found makes a new group from the record.
            if (guid != TGUID())
                group = groups.GetGroupByGuid(guid);
            if (!group) {
                group = groups.AddGroup(std::make_unique<TQV_GuestGroup>(&event, *rec));
                // A new group goes to the end of the list, so its position is the count less one
                // and the other entries stay right.
                positions[group] = groups.GetCount() - 1;
            }
            // New members are appended: those past this count are the row's.
            const int32_t before = group->GetGuestCount();
            const auto number = [&](const char* field) {
                // Each number is brought into 0 to 1000 first, so the sum of the three below stays
                // small.
                return int32_t(std::clamp<int64_t>(rec->GetFieldAsInteger(field, 0), 0, kImpMaxEscortsPerGuest));
            };
            const int32_t males = number("NUM_OF_GROUPMALES"), females = number("NUM_OF_GROUPFEMALES"),
                          mixed = number("NUM_OF_GROUPMIXED");
            // A row asking for 600 males and 600 females counts as 1000, not 1200, the cap for one
            // row. The test comes before populateGroup, so a row that passes the limit makes no
            // members.
            made += std::min<int64_t>(int64_t(males) + females + mixed, kImpMaxEscortsPerGuest);
            if (made > kImportMaxGeneratedGuests)
                throw EImportLimitError(made);
            group->populateGroup(males, females, mixed);
            const auto at = positions.find(group);
            TQVLogger::Log("IMPORT_GROUP_ADDED", {group->GetGuestName(), at != positions.end() ? at->second : 0});
            for (int32_t i = before; importresult && i < group->GetGuestCount(); ++i)
                if (TQV_Guest* g = group->GetGuest(i))
                    importresult->FAddedKeyList.emplace_back(g->GetDataset()->GetField("NAME"), g);
        }
    } catch (...) {
        journal.TakeBack();
        if (importresult)
            importresult->Clear();
        throw;
    }
    return TImportStatus::Done;
}

TImportStatus ImportDataGroup(TQV_Event& event, std::string_view text, const std::string& file,
                              const std::string& colmapping, const std::string& colsep, bool bSkipFirst,
                              TImportResultData* importresult, const TImportClock& clock)
{
    const TImportRows rows = ImpReadRows(text, file, colsep, ImpNameList(colmapping).size());
    return ImportDataGroup(event, rows.Rows, colmapping, bSkipFirst, importresult, clock);
}

// Adds ready-made records as guests and asks about names the event already has. The datasets are
// moved out of entries as they are reached; after Cancel the slots not yet reached still hold
// theirs.
TImportStatus ImportDBEntries(TQV_Event& event, std::vector<std::unique_ptr<TGenericDataSet>>& entries)
{
    TGuestList& guests = event.GetGuestList();
    // Read once before the run starts, so looking for duplicates does not walk the guest list for
    // each entry.
    std::unordered_set<std::string, TSecretTextHasher> names;
    for (int32_t i = 0; i < guests.GetCount(); ++i)
        names.insert(guests.GetGuest(i)->GetGuestName());
    TImportRunScope run(event);
    TImportJournal journal(event);
    IQVImportHost* host = GetImportHost();
    // The answers for all carry over to later entries: addAll skips the name check, skipAll drops
    // duplicates without asking, and new names are added in either case.
    bool addAll = false, skipAll = false;
    try {
        for (auto& slot : entries) {
            std::unique_ptr<TGenericDataSet> source = std::move(slot);
            if (!source || source->FieldCount() == 0)
                continue;
            std::unique_ptr<TGenericDataSet> rec = event.NewGuestRecord("");
            rec->Assign(source.get());
            ImpDefault(*rec);
            auto guest = std::make_unique<TQV_Guest>(&event, std::move(rec));
            guest->UpdateGuestName();
            const std::string name = guest->GetGuestName();
            bool keep = addAll || !names.count(name);
            bool stop = false;
            if (!keep && !skipAll) {
                // Without a main window a duplicate is left out: nothing is added unasked.
                TImportAnswer answer = TImportAnswer::No;
                if (host) {
                    // The busy cursor is lifted while the user has to answer and put back
                    // afterwards.
                    host->SetBusyCursor(false);
                    answer = host->PromptYesNoAll("PROMPT_IMPORT_DUPLICATE", {name});
                    host->SetBusyCursor(true);
                }
                keep = answer == TImportAnswer::Yes || answer == TImportAnswer::YesToAll;
                addAll = answer == TImportAnswer::YesToAll;
                skipAll = answer == TImportAnswer::NoToAll;
                stop = answer == TImportAnswer::Cancel;
            }
            if (stop) {
                journal.TakeBack();
                return TImportStatus::Cancelled;
            }
            // The guest was made but not added; it is freed here with its unique_ptr.
            if (!keep)
                continue;
            guest->Consolidate();
            guest->SetImageIndex(ImpRoleImageIndex(guest->GetDataset()->GetField("IMAGE")));
            TQV_Guest* g = guests.AddGuest(std::move(guest));
            TQVLogger::Log("IMPORT_GUEST_ADDED", {name, guests.GetCount() - 1});
            (void)g;
        }
    } catch (...) {
        journal.TakeBack();
        throw;
    }
    return TImportStatus::Done;
}

// Brings the guest list in line with a set of datasets, matched by code. With guests A and B and
// datasets B and C, B is updated, C is added and A is removed after a question. False means that
// the removals were not confirmed and nothing has changed.
bool ImportDatasets(TQV_Event& event, std::vector<std::unique_ptr<TGenericDataSet>>& entries)
{
    static const std::string kCode = "EVENT_Anmeldecode";
    TGuestList& guests = event.GetGuestList();
    // Later guests with the same code win, as in the file's own order.
    std::unordered_map<std::string, TQV_Guest*, TSecretTextHasher> byCode;
    for (int32_t i = 0; i < guests.GetCount(); ++i) {
        TQV_Guest* g = guests.GetGuest(i);
        const std::string code = g->GetDataset()->GetField(kCode);
        // Guests without a code stay out of the map, so they are neither updated nor removed.
        if (!code.empty())
            byCode[code] = g;
    }
    // Which guests the file no longer holds is known before anything changes, so the
    // user decides on the removals while declining still changes nothing.
    std::unordered_set<std::string, TSecretTextHasher> fileCodes;
    for (const auto& e : entries)
        if (e && e->FieldCount() > 0 && !e->GetField(kCode).empty())
            fileCodes.insert(e->GetField(kCode));
    std::unordered_set<const TQV_Guest*> leaving;
    for (const auto& [code, g] : byCode)
        if (!fileCodes.count(code))
            leaving.insert(g);
    // Collected by walking the guest list, so removals follow its order and not the arbitrary one
    // of the hash set.
    std::vector<TQV_Guest*> removals;
    for (int32_t i = 0; i < guests.GetCount(); ++i)
        if (leaving.count(guests.GetGuest(i)))
            removals.push_back(guests.GetGuest(i));
    if (!removals.empty()) {
        IQVImportHost* host = GetImportHost();
        // Without a host nobody can agree to removals, which counts as declining.
        if (!host || !host->PromptYesNo("IMPORT_REMOVE_GUESTS", {int64_t(removals.size())}))
            return false;
    }

    TImportRunScope run(event);
    TImportJournal journal(event);
    try {
        for (const auto& e : entries) {
            if (!e || e->FieldCount() == 0)
                continue;
            const std::string code = e->GetField(kCode);
            if (code.empty())
                continue;
            std::unique_ptr<TGenericDataSet> rec = event.NewGuestRecord("");
            rec->Assign(e.get());
            ImpDefault(*rec);
            TQV_Guest* g = nullptr;
            if (auto it = byCode.find(code); it != byCode.end()) {
                g = it->second;
                journal.NoteUpdate(g);
                g->GetDataset()->UpdateFrom(rec.get(), "");
                // Each guest takes at most one dataset; a second one with the same code no longer
                // finds it and is added as a new guest.
                byCode.erase(it);
            } else {
                auto guest = std::make_unique<TQV_Guest>(&event, std::move(rec));
                guest->UpdateGuestName();
                g = guests.AddGuest(std::move(guest));
            }
            g->Consolidate();
            g->SetImageIndex(ImpRoleImageIndex(g->GetDataset()->GetField("IMAGE")));
        }
    } catch (...) {
        journal.TakeBack();
        throw;
    }
    // Removals wait until the datasets are through, outside the reach of the journal. It finds
    // added guests by the starting count: with 10 guests, 2 added and 3 removed, the count of 9
    // would make it take back none.
    for (TQV_Guest* g : removals) {
        // As in TakeBack, relations and tickets go before the guest they refer to is freed.
        event.RemoveGuestRelations(g);
        if (IQVTicketing* t = event.GetTicketing())
            t->RemoveGuest(g);
        event.RemoveGuest(g); // freed here
    }
    return true;
}

} // namespace qv
