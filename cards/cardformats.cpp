// Card formats and layouts, the card configuration XML and its reader.

#include "cards/cardobjs.h"

#include "core/logger.h"
#include "core/numbers.h"
#include "core/texts.h"
#include "core/xmlescape.h"

#include <algorithm>
#include <tuple>
#include <cctype>
#include <map>
#include <set>
#include <sstream>

namespace qv {

namespace {

// Every live layout, so that a format going away never leaves one bound to it.
std::set<TQV_CardLayout*>& LiveLayouts()
{
    // Never destroyed: lists of the program may outlive other statics at exit.
    static auto* s = new std::set<TQV_CardLayout*>;
    return *s;
}

// Takes every entry of the object out: a key may be stale after a rename or a new GUID.
template <class T>
void EraseValue(std::map<std::string, T*>& map, const T* obj)
{
    // Searches by value through the whole map, so the cost grows with its size.
    std::erase_if(map, [&](const auto& kv) { return kv.second == obj; });
}

std::string GuidKey(const TGUID& g)
{
    return GUIDToRESTString(g);
}

// A missing, malformed or all-zero GUID gives a new one.
TGUID GuidFromAttr(const TXmlAttributes& a)
{
    TGUID g = StrToGUIDOrNew(a.Value("guid"), true);
    if (g.IsEmpty())
        g = TGUID::NewGUID();
    return g;
}

const TQV_CardFormat* FindOther(const TQV_CardFormats* list, const std::string& name, const TQV_CardFormat* gone)
{
    if (!list)
        return nullptr;
    TQV_CardFormat* f = list->FindItemByName(name);
    if (f && f != gone)
        return f;
    for (TQV_CardFormat* d : list->FormatList())
        if (d != gone && d->IsDefault())
            return d;
    return nullptr;
}

// Layouts bound to gone take the format of their name in list, else its default, else none.
void RebindLayoutsFrom(const TQV_CardFormat* gone, const TQV_CardFormats* list)
{
    // gone may already be destroyed here; its address is compared but not followed.
    for (TQV_CardLayout* l : LiveLayouts())
        if (l->FCardFormat == gone)
            l->SetCardFormat(const_cast<TQV_CardFormat*>(FindOther(list, l->FCardFormatName, gone)));
}

// Returns a copy of the bindings, for callers that free the format next: freeing rebinds the
// layouts, and afterwards nothing would tell which ones had used it.
std::vector<TQV_CardLayout*> LayoutsBoundTo(const TQV_CardFormat* f)
{
    std::vector<TQV_CardLayout*> out;
    for (TQV_CardLayout* l : LiveLayouts())
        if (l->FCardFormat == f)
            out.push_back(l);
    return out;
}

} // namespace

// ---- TQV_CardFormat ------------------------------------------------------------------

TQV_CardFormat::TQV_CardFormat(TQV_CardFormats* AOwner)
    : FOwner(AOwner), FFormatDataset(std::make_unique<TGenericDataSet>())
{
}

// Leaves the tables first, so that the search for a replacement cannot find the dying format.
// Without an owner the replacement comes from the main list, and with no main list the layouts end
// up without a format.
TQV_CardFormat::~TQV_CardFormat()
{
    if (FOwner) {
        EraseValue(FOwner->FCardFormatByNameMap, this);
        EraseValue(FOwner->FCardformatByIdMap, this);
    }
    RebindLayoutsFrom(this, FOwner ? FOwner : GetMainCardFormats());
}

// The table entry moves along only if it really points at this format. One that is not entered yet
// just changes its name and stays out of the table.
void TQV_CardFormat::SetName(const std::string& name)
{
    if (FOwner) {
        auto& byName = FOwner->FCardFormatByNameMap;
        auto it = byName.find(FName);
        const bool entered = it != byName.end() && it->second == this;
        if (entered)
            byName.erase(it);
        FName = name;
        if (entered)
            byName[FName] = this;
    } else {
        FName = name;
    }
}

// The name table follows through SetName, but the GUID table does not; the format must go through
// Enter afterwards to be found by its new GUID.
void TQV_CardFormat::setAttributes(const TXmlAttributes& a)
{
    FGUID = GuidFromAttr(a);
    SetName(a.Value("name"));
    FDefault = TextToBool(a.Value("default"), false);
}

std::string TQV_CardFormat::GetField(const std::string& fieldname) const
{
    return FFormatDataset->GetField(fieldname);
}
float TQV_CardFormat::GetFieldLength(const std::string& fieldname) const
{
    return LengthTextToMM(GetField(fieldname));
}
int32_t TQV_CardFormat::GetFieldNumeric(const std::string& fieldname) const
{
    return TextToInt(GetField(fieldname));
}

void TQV_CardFormat::WriteElement(std::ostream& file) const
{
    file << "<card-format name=\"" << XMLEscapeAttribute(FName) << "\" guid=\"" << GUIDToRESTString(FGUID) << '"';
    if (FDefault)
        file << " default=\"true\"";
    file << ">\n";
    FFormatDataset->writexml(file);
    file << "</card-format>\n";
}

// Skips built-in formats, so they do not get into the user's file. GetFormatXML calls WriteElement
// directly and gives the XML of either kind.
void TQV_CardFormat::WriteXML(std::ostream& file) const
{
    if (FUserDef)
        WriteElement(file);
}

std::string TQV_CardFormat::GetFormatXML() const
{
    std::ostringstream s;
    WriteElement(s);
    return s.str();
}

// Reads into this format instead of a new one. The dataset is set beforehand, so fields are
// accepted even without a card-format element around them; FCallerOwnsItem keeps the parser from
// freeing another format of the same name.
bool TQV_CardFormat::LoadCardformatdata(const std::string& xmltext)
{
    TCardParser p;
    p.FCurrentCardFormat = this;
    p.FCallerOwnsItem = true;
    p.FCardFormats = FOwner;
    p.FCurrentDataSet = FFormatDataset.get();
    return p.Run(xmltext);
}

// ---- TQV_CardFormats -----------------------------------------------------------------

TQV_CardFormats::~TQV_CardFormats()
{
    // The tables are emptied and the owners cleared before any format is destroyed. Each
    // destructor then leaves this list alone and looks for replacements in the main list.
    std::vector<std::unique_ptr<TQV_CardFormat>> owned = std::move(FOwned);
    FCardFormatByNameMap.clear();
    FCardformatByIdMap.clear();
    for (auto& f : owned)
        f->FOwner = nullptr;
    owned.clear();
}

// The new format knows its owner but is in neither the tables nor FOwned; it belongs to the caller
// until the other Add takes it.
std::unique_ptr<TQV_CardFormat> TQV_CardFormats::Add()
{
    return std::make_unique<TQV_CardFormat>(this);
}

// Moves the ownership and nothing else: table entries and FOwner are the caller's to clear.
// Answers null for a format this list does not own.
std::unique_ptr<TQV_CardFormat> TQV_CardFormats::Release(TQV_CardFormat* format)
{
    auto it = std::find_if(FOwned.begin(), FOwned.end(), [&](const auto& p) { return p.get() == format; });
    if (it == FOwned.end())
        return nullptr;
    std::unique_ptr<TQV_CardFormat> out = std::move(*it);
    FOwned.erase(it);
    return out;
}

// Table entries go even if the format is not owned here; in that case nothing is destroyed.
void TQV_CardFormats::Free(TQV_CardFormat* format)
{
    EraseValue(FCardFormatByNameMap, format);
    EraseValue(FCardformatByIdMap, format);
    std::unique_ptr<TQV_CardFormat> f = Release(format);
    if (f) {
        // Its destructor no longer touches the tables; layouts bind again here.
        f->FOwner = nullptr;
        f.reset();
        RebindLayoutsFrom(format, this);
    }
}

// Takes over the format and files it through Enter, which may free an older one with the same
// GUID, so pointers to that one must not be kept across this call.
TQV_CardFormat* TQV_CardFormats::Add(std::unique_ptr<TQV_CardFormat> format)
{
    TQV_CardFormat* f = format.get();
    if (f->FGUID.IsEmpty())
        f->FGUID = TGUID::NewGUID();
    f->FOwner = this;
    if (std::none_of(FOwned.begin(), FOwned.end(), [&](const auto& p) { return p.get() == f; }))
        FOwned.push_back(std::move(format));
    return Enter(f);
}

TQV_CardFormat* TQV_CardFormats::Enter(TQV_CardFormat* f)
{
    // A format entered again after a rename or a new GUID would otherwise stay findable under its
    // old keys.
    EraseValue(FCardFormatByNameMap, f);
    EraseValue(FCardformatByIdMap, f);
    if (f->FGUID.IsEmpty())
        f->FGUID = TGUID::NewGUID();
    const std::string key = GuidKey(f->FGUID);
    auto jt = FCardformatByIdMap.find(key);
    // Another format with the same GUID counts as an older state of this one. If "Small" is held
    // and "Large" arrives with its GUID, "Small" is freed, "Large" takes both entries and the
    // layouts of "Small" are bound to it.
    TQV_CardFormat* other = jt != FCardformatByIdMap.end() ? jt->second : nullptr;
    FCardformatByIdMap[key] = f;
    if (other && other != f) {
        // The name entry is removed only if it is the old format's own; a third format may hold
        // that name by now.
        auto it = FCardFormatByNameMap.find(other->FName);
        if (it != FCardFormatByNameMap.end() && it->second == other)
            FCardFormatByNameMap.erase(it);
        FCardFormatByNameMap[f->FName] = f;
        // The layouts of the replaced format take its successor.
        const std::vector<TQV_CardLayout*> bound = LayoutsBoundTo(other);
        Free(other);
        // Freeing has already bound these layouts to some other format or to none, so the
        // successor is set afterwards.
        for (TQV_CardLayout* l : bound)
            l->SetCardFormat(f);
    } else {
        // Just the name entry is overwritten here. StartElement frees an older format of the same
        // name before it enters the new one, unless the caller owns the item.
        FCardFormatByNameMap[f->FName] = f;
    }
    return f;
}

// Unlike Free, hands the format over alive. Its layouts are bound to another format of this list,
// so they no longer depend on how long the caller keeps it.
std::unique_ptr<TQV_CardFormat> TQV_CardFormats::Remove(TQV_CardFormat* format)
{
    EraseValue(FCardFormatByNameMap, format);
    EraseValue(FCardformatByIdMap, format);
    std::unique_ptr<TQV_CardFormat> out = Release(format);
    if (out)
        out->FOwner = nullptr;
    RebindLayoutsFrom(format, this);
    return out;
}

// Layouts stay bound to the formats handed over and are rebound when those are destroyed.
std::vector<std::unique_ptr<TQV_CardFormat>> TQV_CardFormats::Clear()
{
    FCardFormatByNameMap.clear();
    FCardformatByIdMap.clear();
    std::vector<std::unique_ptr<TQV_CardFormat>> out = std::move(FOwned);
    // A vector that was moved from has no guaranteed content, so it is emptied explicitly.
    FOwned.clear();
    for (auto& f : out)
        f->FOwner = nullptr;
    return out;
}

// The match is exact, upper and lower case included.
TQV_CardFormat* TQV_CardFormats::FindItemByName(const std::string& name) const
{
    auto it = FCardFormatByNameMap.find(name);
    return it == FCardFormatByNameMap.end() ? nullptr : it->second;
}

TQV_CardFormat* TQV_CardFormats::FindItemByGUID(const TGUID& guid) const
{
    auto it = FCardformatByIdMap.find(GuidKey(guid));
    return it == FCardformatByIdMap.end() ? nullptr : it->second;
}

// With several defaults the first in the table's name order wins, not the one read last.
TQV_CardFormat* TQV_CardFormats::GetDefault() const
{
    for (const auto& [name, f] : FCardFormatByNameMap)
        if (f->FDefault)
            return f;
    return nullptr;
}

// Sorted by name because the map is. The pointers still belong to the list and end with the next
// Free or replacement.
std::vector<TQV_CardFormat*> TQV_CardFormats::FormatList() const
{
    std::vector<TQV_CardFormat*> out;
    for (const auto& [name, f] : FCardFormatByNameMap)
        out.push_back(f);
    return out;
}

void TQV_CardFormats::WriteXML(std::ostream& file, bool userdef) const
{
    file << "<card-formats>\n";
    for (const auto& [name, f] : FCardFormatByNameMap)
        if (f->FUserDef == userdef)
            f->WriteXML(file);
    file << "</card-formats>\n";
}

// ---- TQV_CardLayout ------------------------------------------------------------------

TQV_CardLayout::TQV_CardLayout(TQV_CardLayouts* AOwner)
    : FOwner(AOwner), FCardCanvas(std::make_unique<TQV_CardCanvas>(nullptr, TQVRectF{})),
      FHelpLines(std::make_unique<THelpLines>())
{
    // Every layout is entered, also one that is in no list yet, so a format going away reaches it
    // too.
    LiveLayouts().insert(this);
}

TQV_CardLayout::~TQV_CardLayout()
{
    // Out of the set first, so that no rebinding can touch a layout that is being destroyed.
    LiveLayouts().erase(this);
    if (FOwner) {
        EraseValue(FOwner->FCardlayoutByNameMap, this);
        EraseValue(FOwner->FCardlayoutByIdMap, this);
    }
}

// Without a format the card is taken as 50 wide and 80 high.
float TQV_CardLayout::CardWidth() const
{
    return FCardFormat ? FCardFormat->CardWidth() : 50.0f;
}
float TQV_CardLayout::CardHeight() const
{
    return FCardFormat ? FCardFormat->CardHeight() : 80.0f;
}

// The canvas takes the size at the moment of this call. If the format's size fields change later,
// the call has to be repeated, as EndElement does for a format just read.
void TQV_CardLayout::SetCardFormat(TQV_CardFormat* format)
{
    FCardFormat = format;
    FCardCanvas->FRect = {0, 0, CardWidth(), CardHeight()};
}

// Binds by name alone, without falling back to a default, and leaves the canvas rectangle as it
// was.
void TQV_CardLayout::ResolveCardFormat(const TQV_CardFormats* cardformats)
{
    FCardFormat = cardformats ? cardformats->FindItemByName(FCardFormatName) : nullptr;
}

// The format is sought in the main list, not in the list the parser fills. FCardFormatName keeps
// the name asked for even if the default stands in, so a later rebinding can still find the right
// one. The owner's name table is not touched; Enter does that.
void TQV_CardLayout::setAttributes(const TXmlAttributes& a)
{
    FName = a.Value("name");
    FCardFormatName = a.Value("format");
    FDefault = TextToBool(a.Value("default"), false);
    TQV_CardFormats* main = GetMainCardFormats();
    TQV_CardFormat* f = main ? main->FindItemByName(FCardFormatName) : nullptr;
    if (!f && main)
        f = main->GetDefault();
    SetCardFormat(f);
}

// Copies the content but not the name, the default mark or the owner. The GUID is copied as well,
// so both layouts then carry the same one, and the format is shared by pointer. A null source
// changes nothing.
void TQV_CardLayout::SetCardLayout(const TQV_CardLayout* src)
{
    if (!src)
        return;
    FCardCanvas = src->FCardCanvas->CreateCanvasCopy();
    FCardFormatName = src->FCardFormatName;
    FCardFormat = src->FCardFormat;
    FGUID = src->FGUID;
    FHelpLines->Clear();
    for (size_t i = 0; i < src->FHelpLines->Count(); ++i) {
        const THelpLineItem& h = src->FHelpLines->GetItem(i);
        FHelpLines->AddHelpLine(h.HelpLineType, h.Position);
    }
}

// A layout without a format writes nothing, so GetLayoutXML then answers an empty text. The name
// written is that of the bound format: a layout that asked for "Large" but fell back to "Small" is
// saved with "Small".
void TQV_CardLayout::WriteXML(std::ostream& file) const
{
    if (!FCardFormat)
        return;
    file << "<card-layout name=\"" << XMLEscapeAttribute(FName) << "\" guid=\"" << GUIDToRESTString(FGUID)
         << "\" format=\"" << XMLEscapeAttribute(FCardFormat->FName) << "\">\n";
    FCardCanvas->WriteXML(file);
    FHelpLines->WriteXML(file);
    file << "</card-layout>\n";
}

std::string TQV_CardLayout::GetLayoutXML() const
{
    std::ostringstream s;
    WriteXML(s);
    return s.str();
}

bool TQV_CardLayout::LoadCardLayoutData(const std::string& xmltext, std::string* why)
{
    TCardParser p;
    // Set beforehand, so objects land on the canvas even if the text has no card-layout element
    // around them.
    p.FCurrentObject = FCardCanvas.get();
    p.FCurrentCardLayout = this;
    p.FCallerOwnsItem = true;
    p.FCardFormats = GetMainCardFormats();
    p.FCardLayouts = FOwner;
    const bool ok = p.Run(xmltext);
    // A refusal by the card parser itself goes before the XML error, because it names the actual
    // reason for stopping.
    if (why)
        *why = p.FRefusal.empty() ? p.LastError() : p.FRefusal;
    return ok;
}

// ---- TQV_CardLayouts -----------------------------------------------------------------

TQV_CardLayouts::~TQV_CardLayouts()
{
    // The owners are cleared because the layouts are destroyed when this local vector ends, and
    // their destructors would otherwise search the tables again.
    std::vector<std::unique_ptr<TQV_CardLayout>> owned = std::move(FOwned);
    FCardlayoutByNameMap.clear();
    FCardlayoutByIdMap.clear();
    for (auto& l : owned)
        l->FOwner = nullptr;
}

// Not filed yet: the caller holds the layout until it is passed to the other Add.
std::unique_ptr<TQV_CardLayout> TQV_CardLayouts::Add()
{
    return std::make_unique<TQV_CardLayout>(this);
}

std::unique_ptr<TQV_CardLayout> TQV_CardLayouts::Release(TQV_CardLayout* layout)
{
    auto it = std::find_if(FOwned.begin(), FOwned.end(), [&](const auto& p) { return p.get() == layout; });
    if (it == FOwned.end())
        return nullptr;
    std::unique_ptr<TQV_CardLayout> out = std::move(*it);
    FOwned.erase(it);
    return out;
}

// Destroys the layout only if this list owned it; Remove answers null otherwise.
void TQV_CardLayouts::Free(TQV_CardLayout* layout)
{
    std::unique_ptr<TQV_CardLayout> l = Remove(layout);
    l.reset();
}

// Here the name decides, where for formats it is the GUID: an older layout of the same name is
// freed. One with the same GUID but another name stays and just loses its GUID entry.
TQV_CardLayout* TQV_CardLayouts::Enter(TQV_CardLayout* l)
{
    // The layout's own entries go first, so the search by name below can only meet a different
    // layout.
    EraseValue(FCardlayoutByNameMap, l);
    EraseValue(FCardlayoutByIdMap, l);
    auto it = FCardlayoutByNameMap.find(l->FName);
    if (it != FCardlayoutByNameMap.end() && it->second != l)
        Free(it->second);
    FCardlayoutByNameMap[l->FName] = l;
    // The GUID has to exist before it can serve as a key.
    if (l->FGUID.IsEmpty())
        l->FGUID = TGUID::NewGUID();
    FCardlayoutByIdMap[GuidKey(l->FGUID)] = l;
    return l;
}

// Files the layout through Enter, which may free an older one of the same name. Code holding a
// pointer to that one must look it up again.
TQV_CardLayout* TQV_CardLayouts::Add(std::unique_ptr<TQV_CardLayout> layout)
{
    TQV_CardLayout* l = layout.get();
    if (l->FOwner && l->FOwner != this) {
        std::unique_ptr<TQV_CardLayout> mine = l->FOwner->Remove(l);
        if (mine)
            layout = std::move(mine);
    }
    if (l->FGUID.IsEmpty())
        l->FGUID = TGUID::NewGUID();
    l->FOwner = this;
    if (layout && std::none_of(FOwned.begin(), FOwned.end(), [&](const auto& p) { return p.get() == l; }))
        FOwned.push_back(std::move(layout));
    return Enter(l);
}

// The caller gets the layout alive and without an owner, or null if this list did not own it; the
// table entries are gone in both cases.
std::unique_ptr<TQV_CardLayout> TQV_CardLayouts::Remove(TQV_CardLayout* layout)
{
    EraseValue(FCardlayoutByNameMap, layout);
    EraseValue(FCardlayoutByIdMap, layout);
    std::unique_ptr<TQV_CardLayout> out = Release(layout);
    if (out)
        out->FOwner = nullptr;
    return out;
}

// The layouts handed over keep their formats, so they remain registered for rebinding.
std::vector<std::unique_ptr<TQV_CardLayout>> TQV_CardLayouts::Clear()
{
    FCardlayoutByNameMap.clear();
    FCardlayoutByIdMap.clear();
    std::vector<std::unique_ptr<TQV_CardLayout>> out = std::move(FOwned);
    FOwned.clear();
    for (auto& l : out)
        l->FOwner = nullptr;
    return out;
}

TQV_CardLayout* TQV_CardLayouts::FindItemByName(const std::string& name) const
{
    auto it = FCardlayoutByNameMap.find(name);
    return it == FCardlayoutByNameMap.end() ? nullptr : it->second;
}

// Of several defaults, the first in name order is answered.
TQV_CardLayout* TQV_CardLayouts::GetDefault() const
{
    for (const auto& [name, l] : FCardlayoutByNameMap)
        if (l->FDefault)
            return l;
    return nullptr;
}

std::vector<TQV_CardLayout*> TQV_CardLayouts::LayoutList() const
{
    std::vector<TQV_CardLayout*> out;
    for (const auto& [name, l] : FCardlayoutByNameMap)
        out.push_back(l);
    return out;
}

void TQV_CardLayouts::WriteXML(std::ostream& file, bool userdef) const
{
    file << "<card-layouts>\n";
    for (const auto& [name, l] : FCardlayoutByNameMap)
        if (l->FUserDef == userdef)
            l->WriteXML(file);
    file << "</card-layouts>\n";
}

// Reaches the layouts filed in this list, whereas RebindLayoutsFrom goes through every live one.
void TQV_CardLayouts::Rebind(const TQV_CardFormat* gone, const TQV_CardFormats* formats)
{
    for (const auto& [name, l] : FCardlayoutByNameMap)
        if (l->FCardFormat == gone)
            l->SetCardFormat(const_cast<TQV_CardFormat*>(FindOther(formats, l->FCardFormatName, gone)));
}

// Both sections are written even if a list is missing or empty. Formats come first, so that on
// reading they are known before the layouts look for them by name.
std::string WriteCardConfigXML(const TQV_CardFormats* formats, const TQV_CardLayouts* layouts, bool userdef)
{
    std::ostringstream s;
    s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<card-config>\n";
    if (formats)
        formats->WriteXML(s, userdef);
    else
        s << "<card-formats>\n</card-formats>\n";
    if (layouts)
        layouts->WriteXML(s, userdef);
    else
        s << "<card-layouts>\n</card-layouts>\n";
    s << "</card-config>\n";
    return s.str();
}

// ---- TCardParser ---------------------------------------------------------------------

TCardParser::TCardParser() = default;

namespace {

// Counts only if the declaration starts at the very first byte and names an encoding before "?>".
// Anything ahead of it gives false, and the check for valid UTF-8 decides.
bool DeclaresEncoding(const std::string& text)
{
    if (text.rfind("<?xml", 0) != 0)
        return false;
    const size_t end = text.find("?>");
    return text.substr(0, end).find("encoding") != std::string::npos;
}

// One bad sequence makes the whole text invalid; plain ASCII and an empty text pass.
bool IsValidUtf8(std::string_view s)
{
    size_t i = 0;
    uint32_t cp;
    while (i < s.size())
        if (!NextCodePoint(s, i, cp))
            return false;
    return true;
}

std::string Upper(std::string s)
{
    return UpperAscii(s);  // never the user's locale: a Turkish "i" must stay "I"
}

} // namespace

// Ends the reading for a reason of the parser's own. The current pointers are cleared because the
// layout behind them may just have been freed. A layout the caller owns is not freed here.
void TCardParser::Refuse(const std::string& why)
{
    FRefusal = why;
    // The layout being read goes; what came before it stays.
    if (FCurrentCardLayout && FCardLayouts && !FPendingLayout && !FCallerOwnsItem)
        FCardLayouts->Remove(FCurrentCardLayout).reset();
    FPendingLayout.reset();
    FCurrentCardLayout = nullptr;
    FCurrentObject = nullptr;
    Stop();
}

bool TCardParser::Run(const std::string& text)
{
    // Text without a declared encoding is read as windows-1252 if it is not valid UTF-8. A single
    // byte FC for "ü" in "Müller" is such a case; the same name in proper UTF-8 is left alone.
    if (!DeclaresEncoding(text) && !IsValidUtf8(text))
        SetDefaultEncoding("windows-1252");
    const bool ok = Parse(text);
    const std::string& error = FRefusal.empty() ? LastError() : FRefusal;
    if (!ok && !error.empty())
        TQVLogger::Log(FSourceName.empty() ? "card configuration: " + error : FSourceName + ": " + error);
    // An element left open by a damaged text is entered as read so far.
    if (FPendingLayout && FCardLayouts)
        FCardLayouts->Add(std::move(FPendingLayout));
    if (FPendingFormat && FCardFormats)
        FCardFormats->Add(std::move(FPendingFormat));
    return ok;
}

void TCardParser::StartElement(const std::string& name, const TXmlAttributes& a)
{
    // A new element ends the field before it, so text that follows cannot overwrite that field.
    FCurrentDataSetKey.clear();
    const std::string u = Upper(name);
    if (u == "CARD-CONFIG") {
    } else if (u == "CARD-LAYOUTS") {
        // The caller gave no list, so the parser makes one of its own; ParseCardConfig moves it
        // out to the caller afterwards.
        if (!FCardLayouts) {
            FOwnLayouts = std::make_unique<TQV_CardLayouts>();
            FCardLayouts = FOwnLayouts.get();
        }
    } else if (u == "CARD-LAYOUT") {
        if (!FCardLayouts)
            return;
        // The older layout goes before the new one is made, which is how a file read later wins. A
        // caller loading its own layout keeps others of that name.
        if (TQV_CardLayout* old = FCardLayouts->FindItemByName(a.Value("name"));
            old && old != FCurrentCardLayout && !FCallerOwnsItem)
            FCardLayouts->Remove(old).reset();
        // LoadCardLayoutData sets the layout beforehand, and then no new one is made.
        if (!FCurrentCardLayout) {
            FPendingLayout = FCardLayouts->Add();
            FCurrentCardLayout = FPendingLayout.get();
        }
        FCurrentCardLayout->FUserDef = FUserDef;
        // Set before the layout is entered, because Enter uses it as a key.
        FCurrentCardLayout->FGUID = GuidFromAttr(a);
        FCurrentCardLayout->setAttributes(a);
        // The raw pointer stays valid after the move, since the list now owns the same object.
        if (FPendingLayout)
            FCardLayouts->Add(std::move(FPendingLayout));
        else if (!FCallerOwnsItem)
            FCardLayouts->Enter(FCurrentCardLayout);
        // The canvas is the root under which the following objects are created.
        FCurrentObject = FCurrentCardLayout->FCardCanvas.get();
    } else if (u == "CARD-FORMATS") {
        if (!FCardFormats) {
            FOwnFormats = std::make_unique<TQV_CardFormats>();
            FCardFormats = FOwnFormats.get();
        }
    } else if (u == "CARD-FORMAT") {
        if (!FCardFormats)
            return;
        if (!FCurrentCardFormat) {
            FPendingFormat = FCardFormats->Add();
            FCurrentCardFormat = FPendingFormat.get();
        }
        FCurrentCardFormat->FUserDef = FUserDef;
        // A format of that name is replaced; its layouts take the new one.
        std::vector<TQV_CardLayout*> bound;
        if (TQV_CardFormat* old = FCardFormats->FindItemByName(a.Value("name"));
            old && old != FCurrentCardFormat && !FCallerOwnsItem) {
            // Noted before the old format is freed, as freeing binds these layouts elsewhere.
            bound = LayoutsBoundTo(old);
            FCardFormats->Free(old);
        }
        FCurrentCardFormat->setAttributes(a);
        if (FPendingFormat)
            FCardFormats->Add(std::move(FPendingFormat));
        else if (FCurrentCardFormat->FOwner == FCardFormats)
            FCardFormats->Enter(FCurrentCardFormat);
        // The new format has no fields from its text yet; EndElement repeats this call once they
        // have arrived, so the canvas gets the right size.
        for (TQV_CardLayout* l : bound)
            l->SetCardFormat(FCurrentCardFormat);
        FCurrentDataSet = FCurrentCardFormat->FFormatDataset.get();
    } else if (u == "CARD-OBJGROUP" || u == "TEXT-BLOCK" || u == "IMAGE" || u == "BARCODE") {
        if (!FCurrentObject)
            return;
        // Counts the current object and its parents up to the root, so directly on a canvas the
        // depth is 1. The walk stops one past the limit, which is enough to tell that it is
        // exceeded.
        int depth = 0;
        for (TQV_CardObject* o = FCurrentObject; o && depth <= kMaxCardObjectDepth; o = o->FParent)
            ++depth;
        if (depth > kMaxCardObjectDepth) {
            Refuse("objects are nested deeper than " + std::to_string(kMaxCardObjectDepth) + " levels (line " +
                   std::to_string(CurrentLine()) + ")");
            return;
        }
        // The new object becomes the current one, so elements inside it turn into its children
        // until its end tag.
        if (u == "CARD-OBJGROUP")
            FCurrentObject = TQV_CardObjectGroup::CreateFromXML(FCurrentObject, a);
        else if (u == "TEXT-BLOCK")
            FCurrentObject = TQV_CardTextObject::CreateFromXML(FCurrentObject, a);
        else if (u == "IMAGE")
            FCurrentObject = TQV_CardImageObject::CreateFromXML(FCurrentObject, a);
        else
            FCurrentObject = TQV_CardBarcodeObject::CreateFromXML(FCurrentObject, a);
    } else if (u == "HELP-LINE") {
        if (FCurrentCardLayout)
            FCurrentCardLayout->FHelpLines->AddHelpLineFromXML(a);
    } else if (u == "BR" || u == "CARD") {
    } else if (FCurrentDataSet) {
        // Any other element inside a format names a field, in the spelling of the file; CharData
        // stores the text under it.
        FCurrentDataSetKey = name;
    }
}

void TCardParser::EndElement(const std::string& name)
{
    const std::string u = Upper(name);
    if (u == "CARD-CONFIG" || u == "CARD-LAYOUTS" || u == "CARD-FORMATS" || u == "HELP-LINE" || u == "CARD") {
    } else if (u == "CARD-LAYOUT") {
        FCurrentCardLayout = nullptr;
        FCurrentDataSet = nullptr;
    } else if (u == "CARD-FORMAT") {
        if (FCurrentCardFormat)
            for (const auto& [field, what, held] :
                 {std::tuple{"CARD_COLCOUNT", "columns", FCurrentCardFormat->ColCount()},
                  std::tuple{"CARD_ROWCOUNT", "rows", FCurrentCardFormat->RowCount()}}) {
                // Compares the count asked for in the file with the one the format holds. A
                // difference reported here is logged and the format is kept.
                const std::string error =
                    CardGridCountError(FCurrentCardFormat->Name(), what, FCurrentCardFormat->GetFieldNumeric(field), held);
                if (!error.empty())
                    TQVLogger::Log((FSourceName.empty() ? std::string() : FSourceName + ": ") + error);
            }
        // Layouts that took this format before its fields arrived get its card size.
        for (TQV_CardLayout* l : LayoutsBoundTo(FCurrentCardFormat))
            l->SetCardFormat(FCurrentCardFormat);
        FCurrentCardFormat = nullptr;
        FCurrentDataSet = nullptr;
    } else if (u == "CARD-OBJGROUP" || u == "TEXT-BLOCK" || u == "IMAGE" || u == "BARCODE") {
        if (FCurrentObject) {
            // Runs when the children and the text are complete. Then the parent is current again:
            // after a text block inside a group, the next object joins the group.
            FCurrentObject->UpdateObject();
            FCurrentObject = FCurrentObject->FParent;
        }
    } else if (u == "BR") {
        // StartElement has cleared the field key, so the line break can only go to a text object.
        CharData("\n");
    } else {
        FCurrentDataSetKey.clear();
    }
}

void TCardParser::CharData(const std::string& text)
{
    // A field being read goes before a text object, and other text is dropped. White space between
    // two fields finds the key empty and overwrites nothing.
    if (FCurrentDataSet && !FCurrentDataSetKey.empty())
        FCurrentDataSet->SetField(FCurrentDataSetKey, text);
    else if (auto* t = dynamic_cast<TQV_CardTextObject*>(FCurrentObject))
        t->AddText(text);
}

// Lists the caller passes are filled in place. An empty pointer gets a list only if the text has
// that section, so it can still be null afterwards. On false, whatever was read before the error
// is kept.
bool ParseCardConfig(const std::string& text, std::unique_ptr<TQV_CardFormats>& formats,
                     std::unique_ptr<TQV_CardLayouts>& layouts, bool userdef, const std::string& sourceName)
{
    TCardParser p;
    p.FUserDef = userdef;
    p.FSourceName = sourceName;
    p.FCardFormats = formats.get();
    p.FCardLayouts = layouts.get();
    const bool ok = p.Run(text);
    if (!formats && p.FOwnFormats)
        formats = std::move(p.FOwnFormats);
    if (!layouts && p.FOwnLayouts)
        layouts = std::move(p.FOwnLayouts);
    return ok;
}

// With the canvas as current object, bare object elements are read straight onto it, without a
// layout around them.
bool ParseCardObjects(TQV_CardCanvas* canvas, const std::string& text)
{
    TCardParser p;
    p.FCurrentObject = canvas;
    return p.Run(text);
}

} // namespace qv
