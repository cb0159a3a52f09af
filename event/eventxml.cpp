/*
 * Reads event documents, room plans and pasted objects from XML into the model, and writes an
 * event back out. TEventParser keeps one frame per open element: StartElement decides the frame's
 * kind, CharData gathers text by that kind, and EndElement stores fields and finishes objects,
 * with the current object and table handed down from frame to frame. Other modules join in through
 * registries of element handlers, reader hooks and section writers. An error stops the parse,
 * ParseText takes the added rooms, objects and reports out again, and the caller gets an
 * EEventXmlError. The functions after the parser differ in target, GUID handling and who owns the
 * result.
 */
#include "event/eventxml.h"

#include "core/hashtable.h"
#include "core/numbers.h"
#include "core/textdetail.h"
#include "core/texts.h"
#include "core/xmlescape.h"
#include "event/reportlist.h"
#include "event/rooms.h"
#include "model/eventhost.h"
#include "model/guests.h"
#include "model/helplines.h"
#include "model/printareas.h"
#include "model/seats.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <sstream>
#include <unordered_set>

namespace qv {

namespace {

// The registered report list, else the plain one that keeps reports as read.
std::unique_ptr<IQVReportList> NewReportList(TQV_Event& ev)
{
    if (const auto& make = EventPartFactories().Reports)
        return make(ev);
    return std::make_unique<TPlainReportList>();
}

// Keys are upper case, as StartElement looks them up that way. Open frames keep a pointer to their
// handler, which a std::map leaves valid when other names are registered; a name must not be
// unregistered while one of its elements is open.
std::map<std::string, TEventElementHandler>& exmlElementRegistry()
{
    static std::map<std::string, TEventElementHandler> r;
    return r;
}

// Keyed by owner, so registering again replaces that owner's hooks. Each loop over the hooks runs
// in the alphabetical order of the owners, not in the order of registration.
std::map<std::string, TEventReaderHooks>& exmlHookRegistry()
{
    static std::map<std::string, TEventReaderHooks> r;
    return r;
}

std::map<TEventXmlSection, TEventXmlWriter>& exmlWriterRegistry()
{
    static std::map<TEventXmlSection, TEventXmlWriter> r;
    return r;
}

// Which data set a data-set element fills; the stored text is converted by it.
enum TEventXmlDataKind { dkOther = 0, dkGuest = 1, dkGroup = 2 };

// Elements that only a whole event document may hold; pastes refuse them.
bool exmlIsEventElement(const std::string& upper)
{
    static const char* const names[] = {
        "QUORVEL-EVENT", "QUORVEL-REPORT", "ROOMS", "ROOM", "GUESTRELATIONS", "GUESTRELATION", "GUESTS", "GUEST",
        "GUEST-DATA", "GUEST-REF", "GUEST-GROUPS", "GUEST-GROUP", "GUESTGROUP-DATA", "GUESTGROUP-REF", "SEATINGS",
        "SEAT-LINK", "EVENT-DATA", "EVENT-PLAN", "EVENT-BUDGET", "REPORTS", "REPORT", "REPORT-DATA"};
    for (const char* n : names)
        if (upper == n)
            return true;
    // Elements with a registered handler count as event elements too, so a paste refuses them as
    // well.
    return exmlElementRegistry().count(upper) > 0;
}

bool exmlDeclaresUTF8(std::string_view text)
{
    // Only the first 200 bytes are searched, enough for the declaration without copying a large
    // document. Upper-casing them lets encoding="utf-8" match in any spelling.
    const std::string head = UpperAscii(text.substr(0, std::min<size_t>(text.size(), 200)));
    return head.find("ENCODING=\"UTF-8\"") != std::string::npos || head.find("ENCODING='UTF-8'") != std::string::npos;
}

// An old integer image number, or a GUID text, as GUID text; empty stays empty.
std::string exmlImageGUIDText(std::string_view text, int64_t add)
{
    if (text.empty() && add == 0)
        return {};
    if (IsGUIDText(text))
        return NormalizeGUIDString(text);
    int64_t n = 0;
    if (!text.empty()) {
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        if (ec == std::errc::result_out_of_range)
            throw std::range_error("image number \"" + std::string(text) + "\" is out of range");
        if (ec != std::errc() || p != text.data() + text.size())
            throw std::invalid_argument("image \"" + std::string(text) + "\" is neither a GUID nor a number");
    }
    // Added and checked in 64 bits before narrowing: 2147483647 with an add of 210 gives
    // 2147483857 and throws, where 32 bits would overflow. An empty text with a nonzero add
    // arrives here as 0 and yields the add itself.
    n += add;
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
        throw std::range_error("image number " + std::to_string(n) + " is out of range");
    return IntToGUIDString(int32_t(n));
}

std::string exmlUtf16ToUTF8(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        // A high and a low surrogate make one code point, and the low one is consumed by ++i. D83D
        // DE00 gives 10000 + (3D << 10 = F400) + 200 = 1F600, all in hex. A surrogate without its
        // partner becomes FFFD, so the output stays valid UTF-8.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
        else if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0xFFFD;
        text_detail::AppendUtf8(out, cp);
    }
    return out;
}

// The whole trimmed text has to be a number that fits 32 bits: " 12 " gives 12, while "12a", an
// empty text and 3000000000 give def. It does not throw, so it suits values whose absence is
// normal.
int32_t exmlTrimmedInt(std::string_view text, int32_t def)
{
    const std::string_view t = TrimView(text);
    int32_t v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    return ec == std::errc() && p == t.data() + t.size() && !t.empty() ? v : def;
}

// A guest element's guest with the event's own guest record, so that its fields keep
// their definitions and are written back inside guest-data.
std::unique_ptr<TQV_Guest> exmlGuestFromXML(TQV_Event& ev, const TXmlAttributes& attrs)
{
    std::unique_ptr<TGenericDataSet> record = ev.NewGuestRecord("");
    if (!record)
        return TQV_Guest::CreateFromXML(&ev, attrs);
    TGUID guid;
    const std::string key(TrimView(attrs.Value("key")));
    if (!key.empty()) {
        int64_t k = -1;
        auto [p, ec] = std::from_chars(key.data(), key.data() + key.size(), k);
        if (ec == std::errc::invalid_argument || p != key.data() + key.size())
            throw std::invalid_argument("guest key \"" + key + "\" is not a number");
        if (ec == std::errc::result_out_of_range || k < 0 || k > 65535)
            throw std::range_error("guest key " + key + " lies outside 0 .. 65535");
        // A guest known by key gets the event's GUID with D2 replaced by the key, so key 17 gives
        // D2 = 17; hence the limit of 65535, the most D2 can hold. GUEST-REF derives its GUID in
        // the same way to find the guest again, so both places must change together. The event's
        // own GUID has to be set before this.
        guid = ev.GetEGUID();
        guid.D2 = uint16_t(k);
        record->SetFieldInternal("OLDID", key);
    } else {
        guid = StrToGUIDOrNew(attrs.Value("guid"), true);
    }
    auto g = std::make_unique<TQV_Guest>(&ev, std::move(record));
    g->SetGUID(guid);
    // Role 0, a missing attribute and text that is not a number leave the new guest's role as it
    // is.
    if (const int32_t role = exmlTrimmedInt(attrs.Value("role"), 0); role != 0)
        g->SetRole(role);
    return g;
}

// The fields read from a data-set element stand first and in the file's order (and
// spelling), so a document read and written again comes out as it went in. Linear in
// the number of fields: a data set may carry tens of thousands.
void exmlKeepFileOrder(TGenericDataSet& ds, const std::vector<std::string>& fileFields)
{
    const std::vector<std::string> now = ds.GetFieldList();
    // The usual case ends here: the record already begins with the file's fields, in the same
    // order and spelling, and needs no rebuilding.
    if (now.size() >= fileFields.size() && std::equal(fileFields.begin(), fileFields.end(), now.begin()))
        return;
    std::unordered_set<std::string, TSecretTextHasher> inFile;
    inFile.reserve(fileFields.size());
    std::vector<std::pair<std::string, std::string>> first, rest;
    // Fields named twice, also in different case, are taken once under their first spelling. With
    // B, A in the file and A, B, C in the record, first becomes B, A and rest becomes C. The
    // values are copied out here because Clear below empties the record.
    for (const std::string& f : fileFields)
        if (inFile.insert(UpperAscii(f)).second)
            first.emplace_back(f, ds.TGenericDataSet::GetField(f));
    for (const std::string& n : now)
        if (!inFile.count(UpperAscii(n)))
            rest.emplace_back(n, ds.TGenericDataSet::GetField(n));
    // The qualified calls go to the base class directly, so overrides in a derived data set do not
    // run: this only reorders fields and must not look like new input.
    ds.TGenericDataSet::Clear();
    for (const auto& [n, v] : first)
        ds.TGenericDataSet::SetFieldInternal(n, v);
    for (const auto& [n, v] : rest)
        ds.TGenericDataSet::SetFieldInternal(n, v);
}

} // namespace

void RegisterEventElement(std::string_view name, TEventElementHandler handler)
{
    exmlElementRegistry()[UpperAscii(name)] = std::move(handler);
}
void UnregisterEventElement(std::string_view name) { exmlElementRegistry().erase(UpperAscii(name)); }

void RegisterEventReaderHooks(std::string_view owner, TEventReaderHooks hooks)
{
    exmlHookRegistry()[std::string(owner)] = std::move(hooks);
}
void UnregisterEventReaderHooks(std::string_view owner) { exmlHookRegistry().erase(std::string(owner)); }

void RegisterEventXmlWriter(TEventXmlSection section, TEventXmlWriter writer)
{
    // An empty writer removes the entry instead of being stored, because WriteEventXML calls the
    // writer it finds without testing it.
    if (writer)
        exmlWriterRegistry()[section] = std::move(writer);
    else
        exmlWriterRegistry().erase(section);
}

// ---------------------------------------------------------------------------------
// Reader

TEventParser::TEventParser() = default;
TEventParser::~TEventParser() = default;

std::unique_ptr<TEventParser> TEventParser::CreateDataSet(std::string_view root)
{
    auto p = std::make_unique<TEventParser>();
    // A reader for one data-set element ignores everything until an element of this name opens;
    // EndElement switches the skipping on again when it closes. Such a reader runs no hooks.
    p->FDataSetRoot = UpperAscii(root);
    p->FSkipping = true;
    return p;
}

TRoomList* TEventParser::rooms()
{
    // Without an event there is no list, and a ROOM element is then ignored. With one, the list is
    // made on first use, so a ROOM works without a ROOMS element around it.
    if (!FEventDataSet)
        return nullptr;
    if (!FEventDataSet->GetRoomList())
        FEventDataSet->SetRoomList(std::make_unique<TRoomList>(*FEventDataSet));
    return EventRooms(FEventDataSet);
}

// For handlers, called from their Start: the top frame is then the handler's own element, and from
// here on its children are read as fields of ds.
void TEventParser::BeginDataSet(TGenericDataSet* ds)
{
    if (!FStack.empty())
        FStack.back().data = ds;
}

void TEventParser::fail(const std::string& why)
{
    // The first reason wins; a later failure, met while the parse winds down, must not hide the
    // cause. The line number is taken now, while the parser still stands at the place.
    if (FStopReason.empty())
        FStopReason = "line " + std::to_string(CurrentLine()) + ": " + why;
    Stop();
}

// Reads the whole text or throws. The stack and the records of what was added are emptied first,
// so a reader can be used again. Hooks run only when a whole event is read: Begin before the
// parse, then Commit after success, or Abort after the rollback, so an owner's Abort finds the
// rooms, objects and reports already gone.
void TEventParser::ParseText(std::string_view text, bool utf8)
{
    FStack.clear();
    FRoomsRead.clear();
    FReportsRead.clear();
    FAddedToRoot.clear();
    FFree.clear();
    FStopReason.clear();
    FResult = nullptr;
    FFormat = 0;
    if (!FDataSetRoot.empty())
        FSkipping = true;
    // Print areas and help lines have no record of their own additions; the counts before the read
    // tell rollback where the new ones begin.
    if (FRootObject) {
        TQV_Object* room = FRootObject->GetTopGroup();
        FRootAreas = room->GetPrintAreas() ? room->GetPrintAreas()->Count() : 0;
        FRootLines = room->GetHelpLines() ? room->GetHelpLines()->Count() : 0;
    }
    // Text that is neither passed as UTF-8 nor declared so is read as windows-1252.
    SetDefaultEncoding(utf8 || exmlDeclaresUTF8(text) ? "UTF-8" : "windows-1252");
    LoadFromBuffer(text);
    const bool wholeEvent = FEventDataSet && FDataSetRoot.empty();
    if (wholeEvent)
        for (auto& [owner, h] : exmlHookRegistry())
            if (h.Begin)
                h.Begin(*this);
    bool ok = false;
    std::string why;
    try {
        ok = Execute();
        if (!ok)
            why = FStopReason.empty() ? LastError() : FStopReason;
    } catch (const std::exception& e) {
        why = FStopReason.empty() ? e.what() : FStopReason;
    }
    if (ok) {
        if (wholeEvent)
            for (auto& [owner, h] : exmlHookRegistry())
                if (h.Commit)
                    h.Commit(*this);
        FStack.clear();
        return;
    }
    rollback();
    if (wholeEvent)
        for (auto& [owner, h] : exmlHookRegistry())
            if (h.Abort)
                h.Abort(*this);
    throw EEventXmlError((FFileName.empty() ? std::string() : "\"" + FFileName + "\", ") + why);
}

void TEventParser::rollback()
{
    FStack.clear();
    FFree.clear();
    FResult = nullptr;
    FCurrentGuest = nullptr;
    FCurrentGroup = nullptr;
    FPendingGroup.reset();
    // Newest first, so each step undoes the latest addition still present. A label hangs on its
    // owner and not among the children, so it has to be removed through that owner.
    for (auto it = FAddedToRoot.rbegin(); it != FAddedToRoot.rend(); ++it) {
        if (TQV_Object* owner = (*it)->GetLabelOwner())
            owner->RemoveLabel(*it);
        else if (TQV_Object* p = (*it)->GetParent())
            p->DestroyChild(*it);
    }
    FAddedToRoot.clear();
    if (FRootObject) {
        TQV_Object* room = FRootObject->GetTopGroup();
        // Deleted from the end down to the old count: with 2 areas before and 5 now, 4, 3 and 2
        // go, and the first two keep their places.
        if (TPrintAreas* pa = room->GetPrintAreas())
            while (pa->Count() > FRootAreas)
                pa->Delete(pa->Count() - 1);
        if (THelpLines* hl = room->GetHelpLines())
            while (hl->Count() > FRootLines)
                hl->Delete(hl->Count() - 1);
    }
    if (TRoomList* rl = EventRooms(FEventDataSet)) {
        IQVEventSeating* seating = FEventDataSet->GetEventSeating();
        for (auto it = FRoomsRead.rbegin(); it != FRoomsRead.rend(); ++it) {
            // The seats leave the seating before the room is freed, as the seating would otherwise
            // keep pointers to destroyed seats.
            if (seating && (*it)->GetGroup()) {
                TQV_ObjectList seats;
                (*it)->GetGroup()->GetSeats(seats);
                for (TQV_Object* s : seats)
                    if (auto* seat = dynamic_cast<TQV_Seat*>(s))
                        seating->RemoveSeat(seat);
            }
            rl->TakeRoom(*it).reset();
        }
    }
    FRoomsRead.clear();
    if (FEventDataSet && FEventDataSet->GetReportList())
        for (auto it = FReportsRead.rbegin(); it != FReportsRead.rend(); ++it)
            FEventDataSet->GetReportList()->RemoveReportInternal(*it);
    FReportsRead.clear();
}

void TEventParser::StartElement(const std::string& name, const TXmlAttributes& rawAttrs)
{
    if (!FStopReason.empty())
        return;
    const std::string upper = UpperAscii(name);
    Frame f;
    f.upper = upper;
    // A child starts with its parent's current object and table; an element that opens a new
    // object overrides them in its own frame, so they fall back by themselves when it closes.
    if (!FStack.empty()) {
        f.current = FStack.back().current;
        f.table = FStack.back().table;
    } else {
        f.current = FRootObject;
    }
    if (Depth() > kMaxObjectXmlDepth) {
        fail("elements nested deeper than " + std::to_string(kMaxObjectXmlDepth) + " levels");
        return;
    }
    if (FSkipping) {
        // Skipped elements still get a frame, because EndElement pops one for each end tag.
        if (upper != FDataSetRoot) {
            f.kind = Kind::Ignored;
            FStack.push_back(std::move(f));
            return;
        }
        FSkipping = false;
    }
    // Inside a data-set element every child is a field, whatever its name.
    if (!FStack.empty()) {
        const Frame& parent = FStack.back();
        if (parent.data && (parent.kind == Kind::DataSet || parent.kind == Kind::Handler)) {
            f.kind = Kind::Field;
            f.data = parent.data;
            f.dataKind = parent.dataKind;
            f.field = name;
            FStack.push_back(std::move(f));
            return;
        }
        if (parent.kind == Kind::Field || (parent.kind == Kind::Ignored && parent.data)) {
            f.kind = Kind::Ignored;
            f.data = parent.data; // still inside a data set: deeper elements stay ignored
            FStack.push_back(std::move(f));
            return;
        }
    }
    if (FObjectsOnly && exmlIsEventElement(upper)) {
        fail("<" + name + "> belongs to an event, not to objects");
        return;
    }
    FAttributes.Clear();
    // An import drops the guid attributes, so the objects made below cannot take over the identity
    // of the ones they were copied from. ROOM does the same by asking for a new GUID itself.
    for (const auto& [n, v] : rawAttrs)
        if (!(FMode == TParserMode::modeImport && n == "guid"))
            FAttributes.Add(n, v);
    const TXmlAttributes& attrs = FAttributes;

    try {
        if (auto it = exmlElementRegistry().find(upper); it != exmlElementRegistry().end()) {
            f.kind = Kind::Handler;
            f.handler = &it->second;
            // The frame goes on the stack before Start runs, so that a BeginDataSet called from
            // Start marks this element and not its parent.
            FStack.push_back(std::move(f));
            if (it->second.Start)
                it->second.Start(*this, attrs);
            return;
        }
        startEventElement(upper, name, attrs, f);
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

void TEventParser::startEventElement(const std::string& upper, const std::string& name, const TXmlAttributes& attrs,
                                     Frame& f)
{
    TQV_Event* ev = FEventDataSet;
    // push moves the frame away, so obj, current, table and topLevel must be set before it, and f
    // must not be used after it.
    auto push = [&](Kind k) {
        f.kind = k;
        FStack.push_back(std::move(f));
    };
    auto dataSet = [&](TGenericDataSet* ds, int kind) {
        f.data = ds;
        f.dataKind = kind;
        push(ds ? Kind::DataSet : Kind::Ignored);
    };
    TQV_Object* current = f.current;

    if (upper == "QUORVEL-EVENT") {
        const std::string v = attrs.Value("version");
        // The version steers later steps. Formats 0 and 1 hold role names and group image numbers
        // that storeField converts, 1 and 2 seat guests through GUEST-REF, and 3 through
        // SEAT-LINK. A missing or unknown version gives 0.
        FFormat = v == "1.0" ? 1 : v == "2.0" ? 2 : v == "3.0" ? 3 : 0;
        if (ev) {
            ev->SetEEventID(StrToGUIDOrNew(attrs.Value("guid"), true));
            ev->GetGuestGroupList().Clear();
        }
        return push(Kind::None);
    }
    if (upper == "QUORVEL-ROOM" || (upper == "GROUP" && !current)) {
        std::unique_ptr<TQV_Group> g = TQV_Group::CreateFromXML(attrs);
        TQV_Object* raw = g.get();
        // Inside a current object the room plan becomes its child; otherwise FFree keeps it alive
        // until a caller such as ReadRoomTemplate takes it over.
        if (current) {
            raw = current->AddChild(std::move(g));
            if (current == FRootObject)
                FAddedToRoot.push_back(raw);
        } else {
            FFree.push_back(std::move(g));
        }
        f.obj = f.current = raw;
        f.topLevel = !current || current == FRootObject;
        return push(Kind::Object);
    }
    if (upper == "GROUP")
        return push(Kind::None); // a room's root group: its children go to the current object
    if (upper == "ROOMS") {
        rooms();
        return push(Kind::None);
    }
    if (upper == "ROOM") {
        TRoomList* rl = rooms();
        if (!rl)
            return push(Kind::Ignored);
        const TGUID guid = FMode == TParserMode::modeImport ? TGUID::NewGUID()
                                                            : StrToGUIDOrNew(attrs.Value("guid"), true);
        TQV_Group* g = rl->AddRoomInternal(guid, attrs.Value("description"));
        // Noted for rollback, and for the callers that add a view to each room after the read. The
        // room's seats reach the seating only when the element closes, in finishRoom.
        FRoomsRead.push_back(rl->GetRoomByGuid(guid));
        f.obj = f.current = g;
        f.table = nullptr;
        return push(Kind::Room);
    }
    if (upper == "HELP-LINE") {
        if (auto* g = dynamic_cast<TQV_Group*>(current); g && g->IsRoomRoot())
            g->AddHelpLineFromXML(attrs);
        return push(Kind::None);
    }
    if (upper == "PRINTAREA") {
        if (auto* g = dynamic_cast<TQV_Group*>(current); g && g->IsRoomRoot())
            g->AddPrintAreaFromXML(attrs);
        return push(Kind::None);
    }
    if (upper == "METADATA") {
        // An enclosing table comes before the current object as the owner of the metadata.
        TQV_Object* owner = f.table ? f.table : current;
        // Pasted text does not rewrite the target's own metadata.
        if (!owner || (FObjectsOnly && owner == FRootObject))
            return push(Kind::Ignored);
        return dataSet(&owner->GetOrCreateMetaData(), dkOther);
    }
    if (upper == "BR") {
        if (current)
            current->AddXMLLineBreak();
        return push(Kind::None);
    }
    if (upper == "GUESTRELATIONS") {
        if (ev)
            ev->GetGuestRelationList().Clear();
        return push(Kind::None);
    }
    if (upper == "GUESTRELATION") {
        if (ev)
            TGuestRelation::CreateFromXML(&ev->GetGuestRelationList(), attrs);
        return push(Kind::None);
    }
    if (upper == "GUESTS") {
        if (ev) {
            // Cleared before the hooks run, so BeforeGuests finds an empty list and still comes
            // ahead of the first guest.
            ev->GetGuestList().Clear();
            for (auto& [owner, h] : exmlHookRegistry())
                if (h.BeforeGuests)
                    h.BeforeGuests(*this);
        }
        return push(Kind::None);
    }
    if (upper == "GUEST") {
        if (!ev)
            return push(Kind::Ignored);
        // The guest joins the list at its start tag, with its data still to come, and
        // FCurrentGuest directs guest-data to it; the end tag calls Consolidate once the fields
        // are in.
        FCurrentGuest = ev->GetGuestList().AddGuest(exmlGuestFromXML(*ev, attrs));
        return push(Kind::None);
    }
    if (upper == "GUEST-DATA")
        return dataSet(FCurrentGuest ? FCurrentGuest->GetDataset() : nullptr, dkGuest);
    if (upper == "GUEST-REF") {
        auto* seat = dynamic_cast<TQV_Seat*>(current);
        if (ev && seat && (FFormat == 1 || FFormat == 2)) {
            TGUID guid;
            if (const std::string* key = attrs.Find("key")) {
                int64_t k = 0;
                const std::string_view t = TrimView(*key);
                auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), k);
                // Milder than the guest element: a key such as "abc" or "12x" counts as 0 instead
                // of ending the read. A number outside 0 .. 65535 still throws.
                if (ec != std::errc() || p != t.data() + t.size())
                    k = 0;
                if (ec == std::errc::result_out_of_range || k < 0 || k > 65535)
                    throw std::range_error("GUEST-REF key " + std::string(t) + " lies outside 0 .. 65535");
                guid = ev->GetEGUID();
                guid.D2 = uint16_t(k);
            } else {
                guid = StrToGUIDOrNew(attrs.Value("guid"), true);
            }
            // A reference to a guest who is not in the list seats nobody and is no error, so the
            // guests have to stand before the rooms in the document.
            if (TQV_Guest* g = ev->GetGuestList().GuestFromGUID(guid))
                if (IQVEventSeating* s = ev->GetEventSeating())
                    s->SeatGuest(seat, g);
        }
        return push(Kind::None);
    }
    if (upper == "GUEST-GROUPS") {
        if (ev)
            ev->GetGuestGroupList().Clear();
        return push(Kind::None);
    }
    if (upper == "GUEST-GROUP") {
        if (!ev)
            return push(Kind::Ignored);
        // Unlike a guest, a group waits in FPendingGroup and joins the list only at its end tag,
        // after Consolidate; when the read fails in between, rollback simply drops it.
        FPendingGroup = TQV_GuestGroup::CreateFromXML(ev, attrs);
        FCurrentGroup = FPendingGroup.get();
        return push(Kind::None);
    }
    if (upper == "GUESTGROUP-DATA")
        return dataSet(FCurrentGroup ? FCurrentGroup->GetDataset() : nullptr, dkGroup);
    if (upper == "GUESTGROUP-REF" || upper == "QUORVEL-REPORT" || upper == "SEATINGS")
        return push(Kind::None);
    if (upper == "SEAT-LINK") {
        if (ev && FFormat == 3)
            if (IQVEventSeating* s = ev->GetEventSeating())
                s->AddLink(RESTStringToGUIDOrEmpty(TrimView(attrs.Value("seat-id"))),
                           RESTStringToGUIDOrEmpty(TrimView(attrs.Value("guest-id"))));
        return push(Kind::None);
    }
    if (upper == "EVENT-DATA")
        return dataSet(ev, dkOther);
    if (upper == "EVENT-PLAN")
        return dataSet(ev ? &ev->GetEventPlanData() : nullptr, dkOther);
    if (upper == "EVENT-BUDGET")
        return dataSet(ev ? &ev->GetEventBudgetData() : nullptr, dkOther);
    if (upper == "REPORTS") {
        if (ev && !ev->GetReportList())
            ev->SetReportList(NewReportList(*ev));
        return push(Kind::None);
    }
    if (upper == "REPORT") {
        // A REPORT may stand without a REPORTS element around it, so the list is made here as
        // well.
        if (ev && !ev->GetReportList())
            ev->SetReportList(NewReportList(*ev));
        if (ev) {
            const TGUID guid = StrToGUIDOrNew(attrs.Value("guid"), true);
            ev->GetReportList()->AddReportInternal(guid, attrs.Value("template"), attrs.Value("description"));
            FReportsRead.push_back(guid);
            FCurrentReport = ev->GetReportList()->GetReportData(guid);
        }
        return push(Kind::None);
    }
    if (upper == "REPORT-DATA")
        return dataSet(FCurrentReport, dkOther);

    // Objects of the floor plan.
    if (const TQV_ElementClass* cls = FindObjectElement(name)) {
        TQV_Object* parent = nullptr;
        // Each class says where it may stand. A child without a current object becomes a free
        // object, a part of a table is ignored outside one, and a label needs something to hang
        // on.
        switch (cls->Place) {
        case TQV_ElementPlace::epChild: parent = current; break;
        case TQV_ElementPlace::epChildOfTable:
            parent = f.table;
            if (!parent)
                return push(Kind::Ignored);
            break;
        case TQV_ElementPlace::epLabel:
            if (!current)
                return push(Kind::Ignored);
            break;
        }
        const bool label = cls->Place == TQV_ElementPlace::epLabel;
        std::unique_ptr<TQV_Object> obj = cls->Create(*this, label ? current : parent, attrs);
        if (!obj)
            return push(Kind::Ignored);
        TQV_Object* raw = nullptr;
        if (label)
            raw = current->AddLabel(std::move(obj));
        else if (parent)
            raw = parent->AddChild(std::move(obj));
        else {
            raw = obj.get();
            FFree.push_back(std::move(obj));
        }
        // Only what hangs directly on the root is noted. Deeper objects go with their parents on a
        // rollback, and callers of ObjectsAdded want the outermost ones.
        if (FRootObject && (label ? current : parent) == FRootObject)
            FAddedToRoot.push_back(raw);
        f.obj = f.current = raw;
        if (cls->IsTable)
            f.table = raw;
        // Top-level objects set FResult when they close, so the last one closed is the result.
        f.topLevel = !label && (!parent || parent == FRootObject);
        return push(label ? Kind::Label : Kind::Object);
    }
    // An unknown element is passed over, but its frame carries no data set, so known elements
    // inside it are still read, with the current object handed through.
    push(Kind::Ignored);
}

void TEventParser::storeField(Frame& f)
{
    if (!f.data)
        return;
    std::string value = std::move(f.text);
    // These formats hold the role's name where the record needs its id. The hooks are asked in
    // turn until one answers 0 or more; when none knows the name, the field is stored empty.
    if (f.field == "EVENTROLE" && f.dataKind == dkGuest && FFormat <= 1) {
        const std::string roleName(TrimView(value));
        int32_t id = -1;
        for (auto& [owner, h] : exmlHookRegistry())
            if (h.RoleIdByName && id < 0)
                id = h.RoleIdByName(*this, roleName);
        value = id >= 0 ? std::to_string(id) : std::string();
    } else if (f.field == "IMAGE") {
        // Group pictures of these formats are numbers counted from 210: a stored 3 becomes the
        // GUID text of 213, and an empty or unreadable value that of 210.
        if (f.dataKind == dkGroup && FFormat <= 1)
            value = exmlImageGUIDText(std::to_string(exmlTrimmedInt(value, 0)), 210);
        else if (f.dataKind == dkGuest && FFormat == 0)
            value = exmlImageGUIDText(TrimView(value), 0);
        else
            value = exmlImageGUIDText(value, 0);
    }
    f.data->SetField(f.field, value);
}

void TEventParser::finishRoom(Frame& f)
{
    auto* g = static_cast<TQV_Group*>(f.obj);
    int32_t counter = 0;
    // Runs at the room's end tag, when all its seats exist: they are numbered from 0 and the size
    // is fitted, and only then does the seating receive them in one list.
    g->RenumSeats(counter);
    g->AdjustSize();
    if (FEventDataSet)
        if (IQVEventSeating* s = FEventDataSet->GetEventSeating()) {
            TQV_ObjectList list;
            g->GetSeats(list);
            std::vector<TQV_Seat*> seats;
            for (TQV_Object* o : list)
                if (auto* seat = dynamic_cast<TQV_Seat*>(o))
                    seats.push_back(seat);
            s->AddSeatList(seats);
        }
    FResult = g;
}

void TEventParser::EndElement(const std::string& /*name*/)
{
    if (FStack.empty())
        return;
    // Popped before the work, so that in endEventElement the top of the stack is the parent, which
    // is where a field records its name.
    Frame f = std::move(FStack.back());
    FStack.pop_back();
    if (!FStopReason.empty())
        return;
    try {
        endEventElement(f);
    } catch (const std::exception& e) {
        fail(e.what());
    }
    if (!FDataSetRoot.empty() && f.upper == FDataSetRoot)
        FSkipping = true;
}

void TEventParser::endEventElement(Frame& f)
{
    switch (f.kind) {
    case Kind::Field:
        storeField(f);
        if (!FStack.empty())
            FStack.back().fileFields.push_back(f.field);
        return;
    case Kind::DataSet:
        // The order can be restored only now that all fields are stored. Fields read under a
        // handler's element do not come through here and keep the record's order.
        if (f.data && !f.fileFields.empty())
            exmlKeepFileOrder(*f.data, f.fileFields);
        break;
    case Kind::Room: finishRoom(f); return;
    case Kind::Object:
    case Kind::Label:
        f.obj->UpdateObject();
        // A group's seats are numbered from 0 on their own; in a room, finishRoom numbers the
        // whole plan afterwards.
        if (f.upper == "OBJECT-GROUP") {
            int32_t counter = 0;
            f.obj->RenumSeats(counter);
        }
        if (f.topLevel)
            FResult = f.obj;
        return;
    case Kind::Handler:
        if (f.handler->End)
            f.handler->End(*this);
        return;
    default: break;
    }
    // These elements carry no data in their own frame, so they are told apart by name. Clearing
    // the current pointers keeps a stray data element that follows from writing into a finished
    // record.
    if (f.upper == "GUEST" && FCurrentGuest) {
        FCurrentGuest->Consolidate();
        FCurrentGuest = nullptr;
    } else if (f.upper == "GUEST-GROUP" && FPendingGroup) {
        FPendingGroup->Consolidate();
        FEventDataSet->GetGuestGroupList().AddGroup(std::move(FPendingGroup));
        FCurrentGroup = nullptr;
    } else if (f.upper == "REPORT") {
        FCurrentReport = nullptr;
    }
}

void TEventParser::CharData(const std::string& text)
{
    if (FStack.empty() || !FStopReason.empty())
        return;
    Frame& f = FStack.back();
    switch (f.kind) {
    case Kind::Field:
        // Appended as it comes, blanks included, and converted in storeField once the end tag is
        // reached. Object text below is trimmed instead, so the indentation between tags does not
        // become text.
        f.text += text;
        return;
    case Kind::Object:
    case Kind::Label: {
        const std::string_view t = TrimView(text);
        if (!t.empty())
            f.obj->AddXMLText(std::string(t));
        return;
    }
    case Kind::Handler:
        if (f.handler->Text)
            f.handler->Text(*this, text);
        return;
    default: return;
    }
}

// ---------------------------------------------------------------------------------
// Reader functions

std::unique_ptr<TQV_Event> LoadEventFromMemory(std::string_view document, const std::string& fileName)
{
    IQVEventMainForm* mf = GetEventMainForm();
    TQV_Event* previous = dynamic_cast<TQV_Event*>(OpenEvent());
    auto ev = std::make_unique<TQV_Event>();
    // Model objects made during the read look up the open event: it is the new one
    // while reading, and the previous one again when the read fails.
    if (mf)
        mf->SetOpenEvent(ev.get());
    TEventParser reader;
    reader.SetEvent(ev.get());
    reader.SetFileName(fileName);
    try {
        reader.ParseText(document);
    } catch (...) {
        if (mf)
            mf->SetOpenEvent(previous);
        throw;
    }
    // Views are made after the read, when each room has its objects and its final size.
    for (TRoom* r : reader.RoomsRead())
        if (TQV_Group* g = r->GetGroup()) {
            g->AddView();
            g->FitViewSize();
        }
    ev->SetFileFormat(reader.Format());
    // Ticket numbers continue after the highest one read.
    ev->ResetTicketNumber();
    // Cleared last, so that neither the read nor the steps above leave the fresh event marked as
    // changed.
    ev->SetModified(false);
    ev->SetAutoSaveModified(false);
    return ev;
}

std::unique_ptr<TQV_Object> CreateObjectFromXML(std::string_view text)
{
    TQV_Group temp{TQVRect::Create(0, 0, 600, 600)};
    TEventParser reader;
    reader.SetCurrentObject(&temp);
    reader.ParseText(text);
    if (reader.ObjectsAdded().empty())
        return nullptr;
    // Only the first object is detached and handed to the caller; any others are destroyed with
    // the temporary group.
    return temp.RemoveChild(reader.ObjectsAdded().front());
}

std::unique_ptr<TQV_Group> CreateRoomGroupFromXML(std::string_view text)
{
    auto group = std::make_unique<TQV_Group>(TQVRect::Create(0, 0, 600, 600));
    TEventParser reader;
    reader.SetCurrentObject(group.get());
    reader.SetObjectsOnly(true);
    reader.ParseText(text, true);
    int32_t counter = 0;
    group->RenumSeats(counter);
    return group;
}

std::unique_ptr<TQV_Group> ReadRoomTemplate(std::string_view text)
{
    TEventParser reader;
    reader.SetMode(TParserMode::modeImport);
    reader.SetObjectsOnly(true);
    reader.ParseText(text);
    for (auto& o : reader.FreeObjects())
        if (auto* g = dynamic_cast<TQV_Group*>(o.get())) {
            // Ownership moves from the reader's list to group under its derived type. The emptied
            // entry stays behind in the list, which does no harm as the function returns here.
            o.release();
            std::unique_ptr<TQV_Group> group(g);
            int32_t counter = 0;
            group->RenumSeats(counter);
            return group;
        }
    throw EEventXmlError("The room template holds no room plan");
}

// Who owns the result depends on the text. When it holds rooms, they already belong to the event
// and the group returned must not be deleted; a bare room plan is released from the reader and is
// the caller's to free. Null means that neither was found.
TQV_Object* ImportRoomFromXML(TQV_Event& event, std::string_view text)
{
    TEventParser reader;
    reader.SetEvent(&event);
    reader.SetMode(TParserMode::modeImport);
    reader.ParseText(text);
    for (TRoom* r : reader.RoomsRead())
        if (TQV_Group* g = r->GetGroup()) {
            g->AddView();
            g->FitViewSize();
        }
    // A room template (quorvel-room or a bare object tree) yields a root group without
    // a room record.
    if (!reader.RoomsRead().empty())
        return reader.Result();
    for (auto& o : reader.FreeObjects())
        if (dynamic_cast<TQV_Group*>(o.get()))
            return o.release();
    return nullptr;
}

// Keeps the GUIDs in the text, unlike the paste functions, so it suits restoring a plan but not
// adding a second copy of it.
void LoadXMLIntoGroup(TQV_Group& group, std::string_view text)
{
    TEventParser reader;
    reader.SetCurrentObject(&group);
    reader.SetObjectsOnly(true);
    reader.ParseText(text, true);
}

void ImportReportFromXML(TQV_Event& event, std::string_view text)
{
    TEventParser reader;
    reader.SetEvent(&event);
    reader.ParseText(text);
}

// The objects returned already belong to the group; the list only tells the caller what was added,
// for instance to select it. Text with event elements throws, and what was added before that point
// is taken out again.
TQV_ObjectList PasteXMLIntoGroupUTF8(TQV_Object& group, std::string_view text)
{
    TEventParser reader;
    reader.SetCurrentObject(&group);
    reader.SetMode(TParserMode::modeImport);
    reader.SetObjectsOnly(true);
    reader.ParseText(text, true);
    return reader.ObjectsAdded();
}

TQV_ObjectList PasteXMLIntoGroup(TQV_Object& group, std::u16string_view text)
{
    std::string utf8 = exmlUtf16ToUTF8(text);
    // The text is handed over as UTF-16 whatever its declaration says.
    if (const size_t decl = utf8.find("<?xml"); decl != std::string::npos && decl < 8) {
        // The declaration is cut out because the text is UTF-8 by now and a declared encoding
        // could contradict that. Looking within the first 8 bytes leaves room for a byte order
        // mark. With decl 0 and "?>" at 36, 38 bytes go.
        const size_t end = utf8.find("?>", decl);
        if (end != std::string::npos)
            utf8.erase(decl, end + 2 - decl);
    }
    return PasteXMLIntoGroupUTF8(group, utf8);
}

// ---------------------------------------------------------------------------------
// Writer

void WriteEventXML(TQV_Event& event, std::ostream& file)
{
    // The order suits a reader that works in one pass: groups, guests and rooms come before the
    // seatings that link them. Version 3.0 is the format in which StartElement accepts the seat
    // links. Missing parts are written as empty elements.
    const std::string guid = GUIDToRESTString(event.GetEGUID());
    file << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    file << "<quorvel-event version=\"3.0\" guid=\"" << guid << "\" >\n";
    auto& writers = exmlWriterRegistry();
    if (auto it = writers.find(TEventXmlSection::RoleConfig); it != writers.end())
        it->second(event, file);
    file << "<event-data guid=\"" << guid << "\" >\n";
    static_cast<TGenericDataSet&>(event).writexml(file);
    file << "</event-data>\n";
    file << "<event-plan>\n";
    event.GetEventPlanData().writexml(file);
    file << "</event-plan>\n";
    file << "<event-budget>\n";
    event.GetEventBudgetData().writexml(file);
    file << "</event-budget>\n";
    event.GetGuestGroupList().writexml(file);
    event.GetGuestList().writexml(file);
    event.GetGuestRelationList().WriteXML(file);
    if (TRoomList* rl = EventRooms(&event))
        rl->WriteXML(file);
    else
        file << "<rooms>\n</rooms>\n";
    if (IQVEventSeating* s = event.GetEventSeating())
        s->WriteXML(file);
    else
        file << "<seatings>\n</seatings>\n";
    if (auto it = writers.find(TEventXmlSection::Tickets); it != writers.end())
        it->second(event, file);
    if (IQVReportList* r = event.GetReportList())
        r->writexml(file);
    else
        file << "<reports>\n</reports>\n";
    file << "</quorvel-event>\n";
    // One check at the end is enough, as a stream that has failed stays failed and ignores later
    // output. By then part of the document may have been written, so the caller must not take the
    // target for a complete file.
    if (!file)
        throw std::ios_base::failure("writing the event failed");
}

std::string EventToXML(TQV_Event& event)
{
    std::ostringstream out;
    WriteEventXML(event, out);
    return out.str();
}

} // namespace qv
