/*
 * Keeps a user's settings in memory, on the online service and in a local file at once. A write
 * goes to the local file first, then to the memory sections, then to a list of keyed entries whose
 * modified marks say what is still to be sent. Reads try memory and fall back to the local file.
 * UpdateFile sends removals, then syncs the list, then brings memory and file in line with what
 * the service settled on. FLocalBefore and FRemoved hold what is needed to undo a change that is
 * refused or given up.
 */
#include "online/restinifile.h"

#include "core/logger.h"
#include "core/odata.h"
#include "core/texts.h"
#include "event/eventsync.h"
#include "model/eventhost.h"
#include "online/restclient.h"
#include "online/restmodule.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <set>

namespace qv {

std::string UpperLinguistic(const std::string& text)
{
    // Names are folded alike in every user's locale: a Turkish "i" stays "I".
    std::string out;
    // The root locale applies full case mapping, so the result can be longer than the input:
    // "straße" becomes "STRASSE".
    icu::UnicodeString::fromUTF8(text).toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::string IniEntryKey(const std::string& context, const std::string& section, const std::string& entry)
{
    // Folding all three parts makes the key independent of spelling: "users", "View", "Zoom" and
    // "USERS", "VIEW", "ZOOM" both give "[USERS]:[VIEW]:[ZOOM]".
    return "[" + UpperLinguistic(context) + "]:[" + UpperLinguistic(section) + "]:[" + UpperLinguistic(entry) + "]";
}

namespace {
std::string IniJsonText(const nlohmann::ordered_json& json, const char* name)
{
    // A missing member, a JSON null or a number reads as an empty text instead of throwing.
    auto it = json.find(name);
    return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
}
} // namespace

// ---------------------------------------------------------------------------------
// TIniEntry

std::unique_ptr<TIniEntry> TIniEntry::CreateIniEntry(const std::string& context, const std::string& section,
                                                     const std::string& entry, const std::string& value)
{
    auto e = std::make_unique<TIniEntry>();
    e->FContext = UpperLinguistic(context);
    e->FSection = UpperLinguistic(section);
    e->FEntry = UpperLinguistic(entry);
    e->FValue = value;
    // Marked from the start, so the next sync sees an entry to send. No service address is set, so
    // GetRESTURI builds one from the key.
    e->FModified = true;
    return e;
}

std::unique_ptr<TIniEntry> TIniEntry::CreateFromJson(const nlohmann::ordered_json& json)
{
    auto e = std::make_unique<TIniEntry>();
    // The names keep the service's spelling. Lookups still work because Key() folds them, but code
    // comparing Section() or Entry() directly has to fold them itself, as EraseSection does.
    e->FContext = IniJsonText(json, "Context");
    e->FSection = IniJsonText(json, "Section");
    e->FEntry = IniJsonText(json, "Entry");
    e->FValue = IniJsonText(json, "Value");
    AuditDataFromJSON(e->FAuditData, json);
    e->FRESTURI = JSONToRESTUri(json);
    return e;
}

std::string TIniEntry::Key() const { return IniEntryKey(FContext, FSection, FEntry); }

// When this answers true, the list has already freed this very object, so the caller must not
// touch it again. An entry taken out of its list still points to it, but is not found there and
// gets false.
bool TIniEntry::LeaveUnstored() { return FOwner && FOwner->LeaveUnstored(this); }

void TIniEntry::GetDBData(std::unique_ptr<TGenericDataSet>& dbdata)
{
    // A data set handed in is reused, and emptied first so that no field of an earlier object
    // stays in it.
    if (!dbdata)
        dbdata = std::make_unique<TGenericDataSet>();
    else
        dbdata->Clear();
    dbdata->SetField("Context", FContext);
    dbdata->SetField("Section", FSection);
    dbdata->SetField("Entry", FEntry);
    dbdata->SetField("Value", FValue);
}

void TIniEntry::SetDBDataJson(const nlohmann::ordered_json& json)
{
    // Unlike IniJsonText, at() throws when a member is missing; a member that is there but is no
    // string, such as null, gives an empty text.
    auto text = [&](const char* name) {
        const auto& v = json.at(name);
        return v.is_string() ? v.get<std::string>() : std::string();
    };
    // Folding does not alter Key(), so the list's index keeps finding the entry as long as the
    // service answers with the same names. The index is not updated here.
    FContext = UpperLinguistic(text("Context"));
    FSection = UpperLinguistic(text("Section"));
    FEntry = UpperLinguistic(text("Entry"));
    FValue = text("Value");
    FRESTURI = json.at("__resturi").get<std::string>();
}

std::string TIniEntry::GetRESTURI()
{
    // An address from the service wins over the built one. For context USERS, section VIEW and
    // entry ZOOM the built one is Configs(Context='USERS',Entry='ZOOM',Section='VIEW').
    if (!FRESTURI.empty())
        return FRESTURI;
    // Quotes doubled here; the client percent-encodes the address on the wire.
    return "Configs(Context=" + ODataStringLiteral(FContext) + ",Entry=" + ODataStringLiteral(FEntry) +
           ",Section=" + ODataStringLiteral(FSection) + ")";
}

// ---------------------------------------------------------------------------------
// TIniEntryList

TIniEntryList::TIniEntryList(const std::string& context) : FContext(UpperLinguistic(context)) {}

TIniEntryList::~TIniEntryList() = default;

void TIniEntryList::AddEntry(std::unique_ptr<TIniEntry> entry)
{
    if (!entry)
        return;
    // The owner is what lets the entry leave the list by itself through LeaveUnstored.
    entry->FOwner = this;
    const std::string key = entry->Key();
    if (auto it = FIndex.find(key); it != FIndex.end()) {
        TIniEntry* old = it->second;
        for (auto& e : FEntries)
            if (e.get() == old) {
                // The new entry takes the old one's place, so the order of the list stays. The old
                // one is freed here, and pointers to it held elsewhere dangle from now on.
                e = std::move(entry);
                it->second = e.get();
                return;
            }
    }
    FIndex[key] = entry.get();
    FEntries.push_back(std::move(entry));
}

std::unique_ptr<TIniEntry> TIniEntryList::RemoveEntry(TIniEntry* entry)
{
    // Found by identity, not by key. Null matches nothing, since AddEntry takes no null entry.
    auto it = std::find_if(FEntries.begin(), FEntries.end(), [entry](const auto& e) { return e.get() == entry; });
    if (it == FEntries.end())
        return nullptr;
    std::unique_ptr<TIniEntry> out = std::move(*it);
    FEntries.erase(it);
    // The index line goes only if it still points to this entry; under the same key it could
    // belong to another.
    if (auto i = FIndex.find(out->Key()); i != FIndex.end() && i->second == out.get())
        FIndex.erase(i);
    return out;
}

bool TIniEntryList::LeaveUnstored(TIniEntry* entry)
{
    // Held in a local until the function returns, so the module is told of an object that still
    // exists. Dropping it before ObjectFreed would pass a dangling pointer.
    std::unique_ptr<TIniEntry> gone = RemoveEntry(entry);
    if (gone && FModule)
        FModule->ObjectFreed(gone.get());
    return gone != nullptr;
}

TIniEntry* TIniEntryList::GetEntry(const std::string& section, const std::string& entry) const
{
    auto it = FIndex.find(IniEntryKey(FContext, section, entry));
    return it == FIndex.end() ? nullptr : it->second;
}

void TIniEntryList::WriteString(const std::string& section, const std::string& entry, const std::string& value)
{
    TIniEntry* e = GetEntry(section, entry);
    if (!e) {
        auto made = TIniEntry::CreateIniEntry(FContext, section, entry, value);
        // The raw pointer stays valid after the move, because ownership changes hands and the
        // object does not.
        e = made.get();
        AddEntry(std::move(made));
    }
    // False for an entry just made: it already holds the value and its own mark. The list's mark
    // is then left to the caller, and TRESTIniFile::WriteString sets it. Writing an equal value
    // marks nothing, so it causes no sending.
    if (e->Value() != value) {
        e->SetValue(value);
        e->SetModified(true);
        FModified = true;
    }
}

void TIniEntryList::WriteTo(TCustomIniFile& ini) const
{
    // Copied first: writing may add entries.
    std::vector<std::array<std::string, 3>> rows;
    for (const auto& e : FEntries)
        rows.push_back({e->Section(), e->Entry(), e->Value()});
    for (const auto& r : rows)
        ini.WriteString(r[0], r[1], r[2]);
}

std::vector<IQV_RESTObject*> TIniEntryList::GetEntryList()
{
    std::vector<IQV_RESTObject*> out;
    for (const auto& e : FEntries)
        out.push_back(e.get());
    return out;
}

IQV_RESTObject* TIniEntryList::CreateObjectFromJSON(const nlohmann::ordered_json& json)
{
    if (json.is_null())
        return nullptr;
    // The list owns the result and the caller gets a plain pointer. An entry already held under
    // the same key is replaced and freed by AddEntry.
    std::unique_ptr<TIniEntry> e = TIniEntry::CreateFromJson(json);
    TIniEntry* raw = e.get();
    AddEntry(std::move(e));
    return raw;
}

std::string TIniEntryList::GetRESTURI() { return "Configs?$filter=Context eq " + ODataStringLiteral(FContext); }

void TIniEntryList::Delete(IQV_RESTObject* obj)
{
    // A null pointer or an object of another class casts to null, is not found, and nothing is
    // sent. The entry found lives until the end of this function, so the module can still read its
    // address.
    std::unique_ptr<TIniEntry> e = RemoveEntry(dynamic_cast<TIniEntry*>(obj));
    if (!e)
        return;
    if (IQVRESTModule* m = GetRESTModule())
        m->DeleteRESTObject(e.get());
}

// ---------------------------------------------------------------------------------
// TRESTIniFile

TRESTIniFile::TRESTIniFile(TQVRESTModule* module, TCustomIniFile& fallback, const std::string& context,
                           std::function<bool(const std::string&, const std::string&)> keepLocal)
    : TCustomIniFile(std::string()), FModule(module), FFallbackini(fallback), FKeepLocal(std::move(keepLocal)),
      FRESTEntries(context)
{
    FRESTEntries.SetModule(FModule);
    // Without a module or a connection the list stays empty, and reads are answered by the local
    // file through ReadString.
    if (!FModule || !FModule->GetERESTOnline())
        return;
    try {
        FModule->SyncObjectListFromREST(FRESTEntries);
    } catch (const std::exception& e) {
        // The local file serves alone until the next start.
        TQVLogger::Log(std::string("the settings kept on the online service cannot be read: ") + e.what());
        return;
    }
    // A setting that must stay local is never taken from the service either.
    std::vector<TIniEntry*> foreign;
    for (IQV_RESTObject* o : FRESTEntries.GetEntryList())
        if (auto* e = static_cast<TIniEntry*>(o); KeptLocal(e->Section(), e->Entry()))
            foreign.push_back(e);
    // The entry handed back is dropped and so freed. It does not go through TakeOut, so no removal
    // is queued and the service's row stays as it is.
    for (TIniEntry* e : foreign)
        FRESTEntries.RemoveEntry(e);
    // Held here even where the local file cannot hold it (another program's line break).
    for (IQV_RESTObject* o : FRESTEntries.GetEntryList()) {
        auto* e = static_cast<TIniEntry*>(o);
        PutLine(e->Section(), e->Entry(), e->Value());
        Mirror(e->Section(), e->Entry(), e->Value());
    }
    // With at least one entry the list starts out marked, and the next UpdateFile runs a sync
    // although no entry has changed.
    FRESTEntries.SetModified(FRESTEntries.Count() > 0);
    // Copying the service's values is no write of the planner's: what the local file held
    // before them is nothing to go back to.
    FLocalBefore.clear();
}

TRESTIniFile::~TRESTIniFile()
{
    // Last chance to send what is pending. The module and the local file are both used here, so
    // they must outlive this object. An exception must not leave a destructor, hence the log line
    // instead.
    try {
        if (Modified())
            UpdateFile();
    } catch (const std::exception& e) {
        TQVLogger::Log(std::string("the settings could not be sent to the online service: ") + e.what());
    }
}

bool TRESTIniFile::KeptLocal(const std::string& section, const std::string& name) const
{
    // The section is trimmed and compared without regard to ASCII case, so " authentication " is
    // kept local too. The caller's rule can add settings to that but cannot take the section out.
    return SameAsciiNoCase(TrimView(section), "Authentication") || (FKeepLocal && FKeepLocal(section, name));
}

TRESTIniFile::TSection* TRESTIniFile::FindSection(const std::string& name)
{
    // Stored names are upper case, so in case-sensitive mode "VIEW" is found and "View" is not.
    // The pointer returned goes into FSections and is valid until that vector changes.
    const std::string up = FCaseSensitive ? name : UpperLinguistic(name);
    for (auto& s : FSections)
        if (s.FName == up)
            return &s;
    return nullptr;
}

const TRESTIniFile::TSection* TRESTIniFile::FindSection(const std::string& name) const
{
    return const_cast<TRESTIniFile*>(this)->FindSection(name);
}

namespace {
template <class Lines>
auto FindLine(Lines& lines, const std::string& name, bool caseSensitive)
{
    // The result is an iterator of the container passed in, const or not, which lets both readers
    // and writers use this. Names are stored as first written, so without case sensitivity both
    // sides are folded.
    if (caseSensitive)
        return std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.first == name; });
    const std::string up = UpperLinguistic(name);
    return std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return UpperLinguistic(l.first) == up; });
}
} // namespace

std::string TRESTIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                     const std::string& Default) const
{
    // A line in memory counts even when its value is empty: the caller gets the empty text, not
    // the default.
    if (const TSection* s = FindSection(Section))
        if (auto it = FindLine(s->FLines, Ident, FCaseSensitive); it != s->FLines.end())
            return it->second;
    return FFallbackini.ReadString(Section, Ident, Default);
}

void TRESTIniFile::PutLine(const std::string& section, const std::string& ident, const std::string& value)
{
    TSection* s = FindSection(section);
    if (!s) {
        FSections.push_back({UpperLinguistic(section), {}});
        // Taken after the push_back, which may have moved the sections.
        s = &FSections.back();
    }
    // On a replacement the name keeps its first spelling: after "Zoom" and then "ZOOM" the line is
    // still called "Zoom", with the new value.
    if (auto it = FindLine(s->FLines, ident, FCaseSensitive); it != s->FLines.end())
        it->second = value;
    else
        s->FLines.emplace_back(ident, value);
}

void TRESTIniFile::Mirror(const std::string& section, const std::string& ident, const std::string& value)
{
    // Values from the service pass through here in loops, so one the file refuses must not stop
    // the others. Its key is deleted because an older value left there would be read as current at
    // a start without the service.
    try {
        FFallbackini.WriteString(section, ident, value);
    } catch (const std::exception& e) {
        TQVLogger::Log(std::string("a setting is kept in memory only: ") + e.what());
        FFallbackini.DeleteKey(section, ident);
    }
}

void TRESTIniFile::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value)
{
    const bool shared = !KeptLocal(Section, Ident);
    const std::string key = IniEntryKey(FRESTEntries.Context(), Section, Ident);
    std::optional<std::string> localBefore;
    // Read before the write below overwrites it. ValueExists separates a key with an empty value
    // from no key at all, which undoing must treat differently.
    if (shared && FFallbackini.ValueExists(Section, Ident))
        localBefore = FFallbackini.ReadString(Section, Ident, "");
    // The local file first: a value it refuses (a line break) changes nothing anywhere,
    // and goes to the service neither.
    FFallbackini.WriteString(Section, Ident, Value);
    PutLine(Section, Ident, Value);
    FRESTEntries.SetModified(true);
    if (!shared)
        return;
    // The first write since the last settled state counts. If the file holds 1 and then 2 and 3
    // are written, 1 stays recorded, so undoing skips the 2 that was never settled.
    if (!FLocalBefore.contains(key))
        FLocalBefore[key] = {Section, Ident, localBefore};
    // Written again after a deletion not yet sent: the stored row changes instead.
    if (auto it = std::find_if(FRemoved.begin(), FRemoved.end(), [&](const auto& e) { return e->Key() == key; });
        it != FRemoved.end()) {
        // The row comes back with its service address, so it is not taken for a new one. If it
        // held 5, unmodified, and 5 is written again, the comparison in the list's WriteString
        // leaves it unmarked.
        FRESTEntries.AddEntry(std::move(*it));
        FRemoved.erase(it);
    }
    FRESTEntries.WriteString(Section, Ident, Value);
}

void TRESTIniFile::ReadSection(const std::string& Section, std::vector<std::string>& Strings) const
{
    Strings.clear();
    // Lists the lines in memory; keys found just in the local file are not among them, though
    // ReadString would return their values.
    if (const TSection* s = FindSection(Section))
        for (const auto& l : s->FLines)
            Strings.push_back(l.first);
}

void TRESTIniFile::ReadSections(std::vector<std::string>& Strings) const
{
    Strings.clear();
    for (const auto& s : FSections)
        Strings.push_back(s.FName);
}

void TRESTIniFile::ReadSectionValues(const std::string& Section, std::vector<std::string>& Strings) const
{
    Strings.clear();
    if (const TSection* s = FindSection(Section))
        for (const auto& l : s->FLines)
            Strings.push_back(l.first + "=" + l.second);
}

void TRESTIniFile::TakeOut(TIniEntry* entry)
{
    std::unique_ptr<TIniEntry> e = FRESTEntries.RemoveEntry(entry);
    if (!e)
        return;
    // The local file has lost the key by now too, so there is no earlier value left to go back to.
    FLocalBefore.erase(e->Key());
    if (!e->Stored())
        return; // never on the service: nothing to remove there
    // Kept alive rather than freed, because the removal needs its address later, and both
    // WriteString and DropUnsent can put it back in the list.
    FRemoved.push_back(std::move(e));
    FRESTEntries.SetModified(true);
}

void TRESTIniFile::EraseSection(const std::string& Section)
{
    // The pointer difference turns the found element into an index for erase. It must be used
    // before FSections changes.
    if (TSection* found = FindSection(Section))
        FSections.erase(FSections.begin() + (found - FSections.data()));
    // Left in the local file, the keys would be read from there.
    FFallbackini.EraseSection(Section);
    const std::string up = UpperLinguistic(Section);
    std::vector<TIniEntry*> gone;
    for (IQV_RESTObject* o : FRESTEntries.GetEntryList())
        if (auto* e = static_cast<TIniEntry*>(o); UpperLinguistic(e->Section()) == up)
            gone.push_back(e);
    for (TIniEntry* e : gone)
        TakeOut(e);
}

void TRESTIniFile::DeleteKey(const std::string& Section, const std::string& Ident)
{
    if (TSection* s = FindSection(Section))
        if (auto it = FindLine(s->FLines, Ident, FCaseSensitive); it != s->FLines.end())
            s->FLines.erase(it);
    FFallbackini.DeleteKey(Section, Ident);
    // The entry may be freed inside TakeOut, so the pointer must not be used after it.
    if (TIniEntry* e = FRESTEntries.GetEntry(Section, Ident))
        TakeOut(e);
}

bool TRESTIniFile::ChangesToSend()
{
    const auto entries = FRESTEntries.GetEntryList();
    // Looks at the entries themselves, since the list's own mark is also set when there is nothing
    // to send.
    return !FRemoved.empty() ||
           std::any_of(entries.begin(), entries.end(), [](IQV_RESTObject* o) { return o->IsModified(); });
}

void TRESTIniFile::UpdateFile()
{
    // There is no service to send to, so the marks and pending removals are dropped; the values
    // are already in the local file.
    if (!FModule) {
        FRESTEntries.SetModified(false);
        FRemoved.clear();
        return;
    }
    if (!FRESTEntries.IsModified())
        return;
    if (!FModule->GetERESTOnline()) {
        // Kept for a moment the service is there again; the list's mark alone (the
        // service's copy, a setting kept local) is nothing to send.
        FUnsent = ChangesToSend();
        if (!FUnsent)
            FRESTEntries.SetModified(false);
        return;
    }
    // A removal sent while the event loads or syncs would be dropped unsent: kept.
    if (IQVEventHost* h = GetEventHost(); h && (h->IsLoading() || h->IsSyncing()))
        return;
    // A removal the service did not answer waits in the module's queue (counted there as
    // unsent) and keeps the row out of the list read below.
    std::vector<std::string> keptThere;
    for (const std::unique_ptr<TIniEntry>& e : FRemoved) {
        const int removed = FModule->DeleteRESTObject(e.get());
        // A 403 is a refusal, so the key is noted for showing the row again. A 404 means the row
        // is already gone, which is what was wanted. A 500 or a missing answer is not noted here.
        if (removed >= 400 && removed < 500 && removed != 404)
            keptThere.push_back(e->Key()); // refused, and the planner told
    }
    // Frees the removed entries, which is why keptThere holds keys and not pointers.
    FRemoved.clear();
    // By key: the synchronisation may free entries.
    std::set<std::string> written;
    for (IQV_RESTObject* o : FRESTEntries.GetEntryList())
        if (o->IsModified())
            written.insert(static_cast<TIniEntry*>(o)->Key());
    const int status = FModule->SyncRESTObjectList(FRESTEntries);
    // A write the service settled otherwise (another planner's value, a change refused for
    // good; the planner was told) shows here and in the file what the service holds.
    std::unordered_map<std::string, TIniEntry*> now;
    // Built after the sync, as pointers taken before it may be dangling.
    for (IQV_RESTObject* o : FRESTEntries.GetEntryList())
        now.emplace(static_cast<TIniEntry*>(o)->Key(), static_cast<TIniEntry*>(o));
    for (const std::string& key : written) {
        const auto it = now.find(key);
        TIniEntry* e = it == now.end() ? nullptr : it->second;
        // Still waiting to be sent: memory, file and the recorded earlier value stay, so the
        // change can still be undone.
        if (e && e->IsModified())
            continue;
        const auto before = FLocalBefore.find(key);
        // Say the file held 1, the user wrote 2 and the service settled on 3: the entry now holds
        // 3, and memory and file follow. Were the entry gone from the list, the file would get its
        // 1 back.
        if (e)
            ShowStored(e->Section(), e->Entry(), e->Value());
        else if (before != FLocalBefore.end())
            ShowLocalBefore(before->second); // it holds none
        if (before != FLocalBefore.end())
            FLocalBefore.erase(before);
    }
    // A refused removal leaves the service's row: shown again.
    for (const std::string& key : keptThere)
        if (const auto it = now.find(key); it != now.end()) {
            PutLine(it->second->Section(), it->second->Entry(), it->second->Value());
            Mirror(it->second->Section(), it->second->Entry(), it->second->Value());
        }
    // An entry the sync did not take stays marked; one refused for good the module told
    // the planner of, and it left the list of changes: nothing of it goes again.
    const auto entries = FRESTEntries.GetEntryList();
    // While an entry is still marked, the list's mark stays too, and with it Modified(), so a
    // later UpdateFile tries again.
    FUnsent = std::any_of(entries.begin(), entries.end(), [](IQV_RESTObject* o) { return o->IsModified(); });
    if (!FUnsent)
        FRESTEntries.SetModified(false);
    if (status < 200 || status >= 300)
        TQVLogger::Log("the settings could not all be sent to the online service (" + std::to_string(status) + ")");
}

void TRESTIniFile::ShowStored(const std::string& section, const std::string& ident, const std::string& value)
{
    TSection* s = FindSection(section);
    if (!s)
        return;
    // Searched without case even in case-sensitive mode, since an entry made here has an
    // upper-cased name while the line keeps the user's spelling. That spelling, it->first, goes to
    // the file. A line not in memory is not added.
    if (auto it = FindLine(s->FLines, ident, false); it != s->FLines.end() && it->second != value) {
        it->second = value;
        Mirror(section, it->first, value);
    }
}

void TRESTIniFile::ShowLocalBefore(const TLocalBefore& before)
{
    // With the line gone from memory, ReadString falls through to the local file, whose earlier
    // state is put back below. No earlier value means the key is deleted, not set to an empty
    // text.
    if (TSection* s = FindSection(before.FSection))
        if (auto it = FindLine(s->FLines, before.FIdent, false); it != s->FLines.end())
            s->FLines.erase(it);
    if (before.FValue)
        FFallbackini.WriteString(before.FSection, before.FIdent, *before.FValue);
    else
        FFallbackini.DeleteKey(before.FSection, before.FIdent);
}

void TRESTIniFile::DropUnsent()
{
    // Given up, a change is kept nowhere: what the service held when last read shows
    // again (the local file mirrors it), or where it holds none, the local file's own.
    std::vector<TIniEntry*> unstored;
    for (IQV_RESTObject* o : FRESTEntries.GetEntryList()) {
        auto* e = static_cast<TIniEntry*>(o);
        const bool unsent = e->IsModified();
        // Unmarked before the check below, so that entries without a recorded value are not sent
        // again either.
        e->SetModified(false);
        const auto before = FLocalBefore.find(e->Key());
        if (!unsent || before == FLocalBefore.end())
            continue;
        // If the file held 5 and 7 was written, the entry, memory and file all return to 5. If it
        // held nothing, the key disappears and the entry leaves the list.
        if (before->second.FValue) {
            e->SetValue(*before->second.FValue);
            ShowStored(e->Section(), e->Entry(), e->Value());
        } else {
            ShowLocalBefore(before->second);
            unstored.push_back(e);
        }
    }
    for (TIniEntry* e : unstored)
        FRESTEntries.LeaveUnstored(e);
    // A deletion given up: the row the service still holds shows again.
    for (std::unique_ptr<TIniEntry>& e : FRemoved) {
        e->SetModified(false);
        // Memory and file are filled from the entry before it is moved into the list; afterwards
        // the pointer in FRemoved is null.
        PutLine(e->Section(), e->Entry(), e->Value());
        Mirror(e->Section(), e->Entry(), e->Value());
        FRESTEntries.AddEntry(std::move(e));
    }
    FRemoved.clear();
    FRESTEntries.SetModified(false);
    FUnsent = false;
    FLocalBefore.clear();
}

void TRESTIniFile::Clear()
{
    // Entries and local file are untouched, so reads are answered from the file afterwards.
    if (!FSections.empty())
        FRESTEntries.SetModified(true);
    FSections.clear();
}

void TRESTIniFile::GetStrings(std::vector<std::string>& list) const
{
    list.clear();
    for (const auto& s : FSections) {
        list.push_back("[" + s.FName + "]");
        for (const auto& l : s.FLines)
            list.push_back(l.first + "=" + l.second);
        list.emplace_back();
    }
}

void TRESTIniFile::SetStrings(const std::vector<std::string>& list)
{
    Clear();
    TSection* current = nullptr;
    for (const std::string& raw : list) {
        const std::string line(TrimView(raw));
        // Blank lines and lines starting with a semicolon are not kept, so GetStrings does not
        // give them back.
        if (line.empty() || line[0] == ';')
            continue;
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            FSections.push_back({UpperLinguistic(std::string(TrimView(line.substr(1, line.size() - 2)))), {}});
            // Set anew for each section, because adding one may move those before it. Lines ahead
            // of the first section header have no place and are skipped.
            current = &FSections.back();
            continue;
        }
        if (!current)
            continue;
        // The first equals sign splits the line: " a = b=c " gives name "a" and value "b=c". A
        // line without one becomes a name with an empty value. Repeated names are all kept, and
        // lookups find the first.
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            current->FLines.emplace_back(line, std::string());
        else
            current->FLines.emplace_back(std::string(TrimView(line.substr(0, eq))),
                                         std::string(TrimView(line.substr(eq + 1))));
    }
    FRESTEntries.SetModified(true);
}

} // namespace qv
