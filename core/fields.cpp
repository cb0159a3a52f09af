/*
 * Keeps ordered lists of field settings and maps that pair program fields with those of outside
 * records, both read from comma lists. Vectors own the items and fix their order, while hash maps
 * hold plain pointers to them for lookup by name, so the two must be changed together. A map can
 * label the items of a list with their source fields, and it can copy values from one data set
 * into another. Field types and stored lists come from the main form, when there is one.
 */
#include "core/fields.h"

#include "core/dataset.h"
#include "core/inifiles.h"
#include "core/numbers.h"
#include "core/services.h"
#include "core/texts.h"

#include <algorithm>

namespace qv {

namespace {

// Pieces between the separators, empty pieces kept; always at least one piece.
std::vector<std::string> SplitByChar(std::string_view text, char c)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t p = text.find(c, start);
        if (p == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, p - start));
        // Steps over just one separator, so "a:" gives "a" and an empty piece. addField relies on
        // this to tell a part given as empty from one left out.
        start = p + 1;
    }
}

// Text that isn't a number gives 100. Negative widths become 0, since a plain cast to unsigned
// would turn -5 into 4294967291.
uint32_t WidthOf(const std::string& text)
{
    int32_t w = TextToIntDef(text, 100);
    return w < 0 ? 0u : uint32_t(w);
}

} // namespace

// ---- TFieldItem -------------------------------------------------------------------

std::string TFieldItem::toString() const
{
    std::string s = FFieldID + ":" + (FVisible ? "1" : "0") + ":" + std::to_string(FWidth);
    // Leaving the part out means enabled for a new item only. When the text is applied to an
    // existing disabled item, addField leaves that item disabled.
    if (!FEnabled)
        s += ":0";
    return s;
}

void TFieldItem::SetTypeInfo(const std::string& typeinfo)
{
    static const std::pair<const char*, TQVDatatype> names[] = {
        {"STRING", TQVDatatype::qvString},     {"STRING$", TQVDatatype::qvStringTranslate},
        {"BOOLEAN", TQVDatatype::qvBoolean},   {"INTEGER", TQVDatatype::qvInteger},
        {"DATE", TQVDatatype::qvDate},         {"DATETIME", TQVDatatype::qvDateTime},
        {"TIME", TQVDatatype::qvTime},         {"AMOUNT", TQVDatatype::qvAmount},
        {"ROLE", TQVDatatype::qvRole},
    };
    std::string upper = UpperAscii(typeinfo);
    // Reset first, so an unknown name clears an earlier type instead of keeping it. The name must
    // match in full, with no trimming.
    FType = TQVDatatype::qvUndefined;
    for (const auto& [name, type] : names)
        if (upper == name)
            FType = type;
}

std::string FieldName(const TFieldItem* item) { return item ? item->FieldID() : std::string(); }

// ---- TFieldItems ------------------------------------------------------------------

TFieldItems::TFieldItems() = default;
TFieldItems::~TFieldItems() = default;

TFieldItem* TFieldItems::addField(const std::string& field)
{
    std::vector<std::string> parts = SplitByChar(field, ':');
    // Blanks count only for this test; the id itself is stored and looked up exactly as written.
    if (TrimView(parts[0]).empty())
        return nullptr;
    const std::string& id = parts[0];
    bool hasVisible = parts.size() > 1, hasWidth = parts.size() > 2, hasEnabled = parts.size() > 3;
    std::string visible = hasVisible ? parts[1] : "0";
    std::string width = hasWidth ? parts[2] : "100";
    std::string enabled = hasEnabled ? parts[3] : "1";

    // Settings that are left out stay as they are: "NAME:1" shows an existing item of width 80
    // without touching the width. For a new item the same text gives width 100 and enabled. The
    // type isn't read again here.
    if (TFieldItem* item = FFieldHash.Get(id)) {
        if (hasVisible)
            item->FVisible = TextToIntDef(visible, 0) != 0;
        if (hasWidth)
            item->FWidth = WidthOf(width);
        if (hasEnabled)
            item->FEnabled = TextToIntDef(enabled, 1) != 0;
        return item;
    }

    auto item = std::make_unique<TFieldItem>(this);
    item->FFieldID = id;
    item->FVisible = TextToIntDef(visible, 0) != 0;
    item->FWidth = WidthOf(width);
    item->FEnabled = TextToIntDef(enabled, 1) != 0;
    // The type comes from the program configuration, keyed by field id. Without a main form or
    // configuration the item is still added, with type qvUndefined.
    const IQVMainForm* mf = CoreServices().MainForm;
    const TCustomIniFile* config = mf ? mf->ProgramConfig() : nullptr;
    item->SetTypeInfo(config ? config->ReadString("GUESTDATA Datatypes", id, "") : std::string());
    // Taken before the move empties the unique_ptr. The pointer stays valid while the vector
    // grows, because only the owning pointers move; it ends with ClearFields or the list itself.
    TFieldItem* raw = item.get();
    FItems.push_back(std::move(item));
    FFieldHash.Put(id, raw);
    return raw;
}

void TFieldItems::AddFields(const std::string& fieldlist)
{
    // The record of followed lists starts empty for each outer call, so a later call may follow
    // the same stored list again.
    std::vector<std::string> visiting;
    AddFields(fieldlist, visiting);
}

// Expands references in place, depth first, so their fields are added where the "@" entry stands.
// If A holds "X,@B" and B holds "Y,@A", then "@A" adds X and Y and stops.
void TFieldItems::AddFields(const std::string& fieldlist, std::vector<std::string>& visited)
{
    for (const auto& entry : CommaTextToList(fieldlist)) {
        if (!entry.empty() && entry[0] == '@') {
            std::string name = entry.substr(1);
            std::string upper = UpperAscii(name);
            // A stored list may name itself, directly or through others: follow each once.
            if (std::find(visited.begin(), visited.end(), upper) != visited.end())
                continue;
            // Recorded before the stored text is expanded; otherwise a list naming itself would
            // recurse without end. Names are compared in upper case.
            visited.push_back(upper);
            const IQVMainForm* mf = CoreServices().MainForm;
            if (!mf)
                continue;
            std::string value;
            bool found = false;
            mf->GetFieldValue(name, mf->LocalData(), value, found);
            if (found && !value.empty())
                AddFields(value, visited);
            continue;
        }
        if (!TrimView(entry.substr(0, entry.find(':'))).empty())
            addField(entry);
    }
}

TFieldItem* TFieldItems::GetField(int idx) const
{
    return idx >= 0 && size_t(idx) < FItems.size() ? FItems[size_t(idx)].get() : nullptr;
}

// idx counts visible items only, and it is lowered just when one is met. With the flags hidden,
// visible, visible, index 1 gives the third item.
TFieldItem* TFieldItems::GetVisibleField(int idx) const
{
    for (const auto& item : FItems)
        if (item->FVisible && idx-- == 0)
            return item.get();
    return nullptr;
}

std::string TFieldItems::FieldNames() const
{
    std::vector<std::string> names;
    for (const auto& item : FItems)
        names.push_back(item->FFieldID);
    return ListToCommaText(names);
}

std::string TFieldItems::toString() const
{
    std::string s;
    for (const auto& item : FItems) {
        if (!s.empty())
            s += ',';
        s += item->toString();
    }
    return s;
}

// Looks up each item's id as a target and keeps the matching source: with "GUEST=NAME" the item
// NAME gets GUEST. Items without a match lose any earlier mapping, and later changes to the map
// aren't seen until this is called again.
void TFieldItems::SetFieldMapping(const TFieldMap& map)
{
    for (const auto& item : FItems) {
        const TFieldMapItem* m = map.GetSourceByTarget(item->FFieldID);
        item->FMappedFieldID = m ? m->SourceField() : std::string();
    }
}

void TFieldItems::ClearFields()
{
    // The index goes first, as its pointers lead to items that the next line destroys. Item
    // pointers handed out earlier become invalid.
    FFieldHash.Clear();
    FItems.clear();
}

// ---- TFieldMap --------------------------------------------------------------------

TFieldMap::TFieldMap() = default;
TFieldMap::~TFieldMap() = default;

void TFieldMap::SetFieldMapping(const std::string& mappingdef)
{
    ClearMap();
    std::vector<std::string> entries = CommaTextToList(mappingdef);
    // The stable sort keeps entries that differ only in case in the order they were given.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const std::string& a, const std::string& b) { return UpperAscii(a) < UpperAscii(b); });
    for (const auto& e : entries) {
        // Splits at the first "=", so "A=B=C" has source A and target "B=C". An entry without "="
        // is kept with an empty target, which toString and SetQVData pass over.
        size_t eq = e.find('=');
        if (eq == std::string::npos)
            AddFieldMapping(e, "");
        else
            AddFieldMapping(e.substr(0, eq), e.substr(eq + 1));
    }
}

// Appends without looking for an earlier pair, so a source can stand in the list more than once.
// The returned item belongs to the map and lasts until ClearMap or the map's end.
TFieldMapItem* TFieldMap::AddFieldMapping(const std::string& source, const std::string& target, const void*)
{
    FItems.push_back(std::make_unique<TFieldMapItem>(source, target));
    TFieldMapItem* item = FItems.back().get();
    FSourceByTargetMap.Put(target, item);
    FTargetBySourceMap.Put(source, item);
    return item;
}

// Affects lookups by name alone: Count, toString and SetQVData still include the item, because
// they go through the list.
void TFieldMap::removeFieldMapping(TFieldMapItem* fmi)
{
    std::string key;
    FSourceByTargetMap.RemoveObject(fmi, key);
    FTargetBySourceMap.RemoveObject(fmi, key);
}

std::string TFieldMap::toString() const
{
    std::string s;
    for (const auto& item : FItems) {
        if (item->TargetField().empty())
            continue;
        if (!s.empty())
            s += ',';
        s += item->SourceField() + "=" + item->TargetField();
    }
    return s;
}

int TFieldMap::SetQVData(std::unique_ptr<TGenericDataSet>& qvdata, const TGenericDataSet& dbdata) const
{
    // An existing data set is reused, and fields that the map doesn't name are not touched here.
    if (!qvdata)
        qvdata = std::make_unique<TGenericDataSet>();
    return SetQVData(*qvdata, dbdata);
}

// Values run from target to source: "GUEST=NAME" reads NAME from dbdata and imports it as GUEST.
// Pairs are handled in list order, and the result counts the pairs passed on, whatever their
// values.
int TFieldMap::SetQVData(TGenericDataSet& qvdata, const TGenericDataSet& dbdata) const
{
    int count = 0;
    for (const auto& item : FItems) {
        if (item->TargetField().empty() || item->SourceField().empty())
            continue;
        qvdata.SetField_Import(item->SourceField(), dbdata.GetField(item->TargetField()));
        ++count;
    }
    return count;
}

void TFieldMap::ClearMap()
{
    // Both indexes are emptied before the items they point to are destroyed.
    FSourceByTargetMap.Clear();
    FTargetBySourceMap.Clear();
    FItems.clear();
}

TFieldMapItem* TFieldMap::Item(int idx) const
{
    return idx >= 0 && size_t(idx) < FItems.size() ? FItems[size_t(idx)].get() : nullptr;
}

} // namespace qv
