/*
 * Loads the program's texts from ini files in layers and answers lookups by section and key.
 * AddInifile parses a file into a TQVLangLayerFile, merges it into the TQVLangSection objects and
 * rebuilds one flat table, which FindString searches. The tables are found through TLangNameIndex,
 * a hash index that stores positions only, while the texts stay in the vectors beside it. Lookups
 * see a merged change only after RebuildFlatCache, so each merge must end with it. Save writes the
 * merged texts to a separate file beside the main one.
 */
#include "core/qvlangini.h"

#include "core/inifiles.h"
#include "core/texts.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qv {

namespace {

// Names that differ only in case hash alike.
size_t noCaseHash(std::string_view a) { return SecretTextHash(a, true); }

}  // namespace

// Orders names without regard to case, a shorter name before a longer one that starts with it. The
// plain comparison at the end separates names that differ only in case: "Key" comes before "key",
// so a set can hold both.
bool TNoCaseLess::operator()(const std::string& a, const std::string& b) const
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char x = LowerAsciiChar(a[i]), y = LowerAsciiChar(b[i]);
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

// --- TLangNameIndex -----------------------------------------------------------------

void TLangNameIndex::Reserve(size_t count)
{
    // Sizes start at 16 and double, so they stay powers of two, which the mask in place() needs.
    // At most three quarters are filled: 16 slots hold 12 names, and a count of 13 leads to 32.
    // The table never shrinks here.
    size_t wanted = FSlots.empty() ? 16 : FSlots.size();
    while (wanted / 4 * 3 < count)
        wanted *= 2;
    if (wanted != FSlots.size())
        grow(wanted);
}

void TLangNameIndex::Clear()
{
    FSlots.clear();
    FCount = 0;
}

void TLangNameIndex::Add(size_t hash, size_t position)
{
    // kEmpty marks a free slot, so a position has to stay below it; this also keeps the cast to 32
    // bits from losing anything.
    if (position >= kEmpty)
        throw std::length_error("too many names for one language table");
    // Room is made before placing, because place() needs a free slot. Duplicates are not detected
    // here: the caller must look the name up first or know that it is new.
    Reserve(FCount + 1);
    place({uint32_t(position), fold(hash)});
    ++FCount;
}

void TLangNameIndex::place(TSlot slot)
{
    const size_t mask = FSlots.size() - 1;
    size_t i = slot.hash & mask;
    ++FVisits;
    // Tries the following slots until one is free and wraps at the end: with 16 slots, a taken
    // slot 15 leads to slot 0. The loop ends because Reserve leaves a quarter of the slots free.
    while (FSlots[i].position != kEmpty) {
        i = (i + 1) & mask;
        ++FVisits;
    }
    FSlots[i] = slot;
}

void TLangNameIndex::grow(size_t size)
{
    std::vector<TSlot> old(size, TSlot{kEmpty, 0});
    old.swap(FSlots);
    // Each slot carries its hash, so the names themselves are not needed to place it again. The
    // mask has changed with the size, which is why slots cannot simply be copied.
    for (const TSlot& slot : old)
        if (slot.position != kEmpty)
            place(slot);
}

// --- TQVLangLayerFile ---------------------------------------------------------------

TQVLangLayerFile::TQVLangLayerFile(const std::string& fileName) : FFileName(fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    // A file that cannot be opened leaves an object without sections and raises no error.
    if (!in)
        return;
    // In blocks, not a character at a time through iterators.
    std::ostringstream whole;
    whole << in.rdbuf();
    std::string text = std::move(whole).str();
    // A UTF-8 byte order mark would otherwise stick to the first line and hide its "[" from the
    // section test.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    TSection* current = nullptr;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line = TrimView(std::string_view(text).substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            // A header without "]" takes the rest of the line as its name.
            const size_t close = line.find(']');
            const std::string name(TrimView(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1)));
            ++FProbes;
            // The index key is lower case, so [Main] and [MAIN] are one section that keeps the
            // first spelling. The position stored is the one the push_back below will fill; for a
            // repeated header the old position stays and its lines are added to that section.
            const auto [it, added] = FSectionIndex.emplace(LowerAscii(name), FSections.size());
            if (added)
                FSections.push_back({name, {}, {}});
            // Set after the push_back, since growing FSections may move the section that current
            // pointed to.
            current = &FSections[it->second];
            continue;
        }
        const size_t eq = line.find('=');
        // Lines before the first header or without "=" are ignored. The split is at the first "=",
        // so "a=b=c" gives the key "a" and the value "b=c".
        if (!current || eq == std::string_view::npos)
            continue;
        const std::string key(TrimView(line.substr(0, eq)));
        if (key.empty())
            continue;
        // The first of several equal keys wins, regardless of case. The index entry is made before
        // the pair is appended, so entries.size() is the position the pair will get.
        if (!findEntry(*current, key)) {
            current->index.Add(noCaseHash(key), current->entries.size());
            current->entries.emplace_back(key, std::string(TrimView(line.substr(eq + 1))));
        }
    }
}

const TQVLangLayerFile::TSection* TQVLangLayerFile::find(const std::string& section) const
{
    ++FProbes;
    const auto it = FSectionIndex.find(LowerAscii(section));
    return it == FSectionIndex.end() ? nullptr : &FSections[it->second];
}

const std::pair<std::string, std::string>* TQVLangLayerFile::findEntry(const TSection& s, std::string_view key) const
{
    ++FProbes;
    const size_t at =
        s.index.Find(noCaseHash(key), [&](size_t i) { return SameAsciiNoCase(s.entries[i].first, key); });
    return at == TLangNameIndex::npos ? nullptr : &s.entries[at];
}

size_t TQVLangLayerFile::SlotVisits() const
{
    size_t visits = 0;
    for (const TSection& s : FSections)
        visits += s.index.Visits();
    return visits;
}

const std::vector<std::pair<std::string, std::string>>*
TQVLangLayerFile::SectionEntries(const std::string& section) const
{
    const TSection* s = find(section);
    return s ? &s->entries : nullptr;
}

void TQVLangLayerFile::ReadSections(std::vector<std::string>& names) const
{
    names.clear();
    for (const auto& s : FSections)
        names.push_back(s.name);
}

void TQVLangLayerFile::ReadSection(const std::string& section, std::vector<std::string>& keys) const
{
    keys.clear();
    if (const TSection* s = find(section))
        for (const auto& kv : s->entries)
            keys.push_back(kv.first);
}

bool TQVLangLayerFile::ReadValue(const std::string& section, const std::string& key, std::string& value) const
{
    // value is left untouched when nothing is found, whereas TQVLangInifile::TryGetString clears
    // it.
    if (const TSection* s = find(section))
        if (const auto* kv = findEntry(*s, key)) {
            value = kv->second;
            return true;
        }
    return false;
}

// --- TQVLangSection -----------------------------------------------------------------

TQVLangSection::TQVLangSection(TQVLangInifile* owner, TQVLangType layer, std::string sectionName)
    : FOwner(owner), FSectionName(std::move(sectionName))
{
    ReadEntries(layer);
}

void TQVLangSection::ReadEntries(TQVLangType layer)
{
    const TQVLangLayerFile* file = FOwner->Inifile(layer);
    if (!file)
        return;
    // The section's pairs as the file holds them: asking the file again for each key's
    // text was a second lookup per key, in an order that jumps through memory.
    const auto* entries = file->SectionEntries(FSectionName);
    if (!entries)
        return;
    // Enough for the case that every key is new; keys already present are replaced and use no
    // further room.
    FEntries.reserve(FEntries.size() + entries->size());
    FIndex.Reserve(FEntries.size() + entries->size());
    for (const auto& [key, value] : *entries) {
        // So a user text never replaces one already loaded, while the other layers overwrite what
        // they find, a user text included.
        if (layer == TQVLangType::qvlUser && find(key))
            continue;  // the user layer only fills gaps
        AddEntry(key, value, layer);
    }
}

TQVLangSectionEntry* TQVLangSection::find(std::string_view key) const
{
    const size_t at =
        FIndex.Find(SecretTextHash(key), [&](size_t i) { return FEntries[i]->FKey == key; });
    return at == TLangNameIndex::npos ? nullptr : FEntries[at].get();
}

const TQVLangSectionEntry* TQVLangSection::FindEntry(std::string_view key) const
{
    return find(key);
}

void TQVLangSection::AddEntry(const std::string& key, const std::string& value, TQVLangType layer)
{
    if (TQVLangSectionEntry* entry = find(key)) {
        // As a new entry of this layer would be; the key's text stays where the flat
        // cache refers to it.
        entry->FValue = value;
        entry->FTyp = layer;
        entry->FDelete = false;
        entry->FModified = false;
        return;
    }
    FIndex.Add(SecretTextHash(key), FEntries.size());
    // Each entry has its own allocation, so its address and its key stay put when FEntries grows.
    FEntries.push_back(std::make_unique<TQVLangSectionEntry>(key, value, layer));
}

TSortedNames TQVLangSection::EntryKeys() const
{
    TSortedNames keys;
    for (const auto& entry : FEntries)
        keys.insert(entry->FKey);
    return keys;
}

// --- TQVLangInifile -----------------------------------------------------------------

TQVLangInifile::TQVLangInifile() = default;
TQVLangInifile::~TQVLangInifile() = default;

void TQVLangInifile::AddInifile(const std::string& path, TQVLangType layer)
{
    // The layer has to be in place before ReadSections, which fetches it through Inifile(layer).
    // Among the main, custom and pro layers the one added last wins, so add them in the order
    // Reload uses to get the same texts from both.
    FLayers[static_cast<size_t>(layer)] = std::make_unique<TQVLangLayerFile>(path);
    if (layer == TQVLangType::qvlMain) {
        std::filesystem::path save(path);
        // Saved texts go to a file beside the main one: "en.ini" leads to "en.mod.ini".
        save.replace_extension(".mod.ini");
        FSaveIniFile = std::make_unique<TUTF8IniFile>(save.string());
    }
    ReadSections(layer);
    RebuildFlatCache();
}

void TQVLangInifile::ReadSections(TQVLangType layer)
{
    const TQVLangLayerFile* file = Inifile(layer);
    if (!file)
        return;
    std::vector<std::string> names;
    file->ReadSections(names);
    for (const auto& name : names) {
        // A known section takes the layer's entries on top of its own; a new one reads them in its
        // constructor. FSections and FSectionKeys must hold the same names, because Save looks up
        // each key with at().
        auto it = FSections.find(name);
        if (it != FSections.end()) {
            it->second->ReadEntries(layer);
        } else {
            FSections.emplace(name, std::make_unique<TQVLangSection>(this, layer, name));
            FSectionKeys.insert(name);
        }
    }
}

void TQVLangInifile::RebuildFlatCache()
{
    FFlatCache.clear();
    FFlatIndex.Clear();
    // Counting first lets the table and its index get their full size at once, instead of growing
    // while they are filled.
    size_t count = 0;
    for (const auto& [name, section] : FSections)
        count += section->Entries().size();
    FFlatCache.reserve(count);
    FFlatIndex.Reserve(count);
    // Section names and the keys within a section are unique: nothing to merge here.
    for (const auto& [name, section] : FSections)
        for (const auto& entry : section->Entries()) {
            // The hash must be built from section and key just as FindString does it. The position
            // is taken before the push_back and is thus the one of the new item.
            FFlatIndex.Add(TLangKeyComparer::hashOf(name, entry->FKey), FFlatCache.size());
            FFlatCache.push_back({name, entry->FKey, entry->FValue});
        }
}

size_t TQVLangInifile::SlotVisits() const
{
    size_t visits = FFlatIndex.Visits();
    for (const auto& [name, section] : FSections)
        visits += section->SlotVisits();
    return visits;
}

const std::string* TQVLangInifile::FindString(std::string_view section, std::string_view entry) const
{
    const size_t at = FFlatIndex.Find(TLangKeyComparer::hashOf(section, entry), [&](size_t i) {
        return FFlatCache[i].Section == section && FFlatCache[i].Entry == entry;
    });
    // The pointer leads into the loaded texts; do not keep it past the next AddInifile or Reload.
    return at == TLangNameIndex::npos ? nullptr : &FFlatCache[at].Value;
}

bool TQVLangInifile::TryGetString(std::string_view section, std::string_view entry, std::string& value) const
{
    if (const std::string* found = FindString(section, entry)) {
        value = *found;
        return true;
    }
    value.clear();
    return false;
}

std::string TQVLangInifile::GetString(const std::string& section, const std::string& entry,
                                      const std::string& defaultText) const
{
    const std::string* found = FindString(section, entry);
    return found ? *found : defaultText;
}

void TQVLangInifile::Reload()
{
    // Merges the layer files already held in memory again, without reading the disk. The order
    // matters: custom replaces main, and pro replaces both.
    for (TQVLangType layer : {TQVLangType::qvlMain, TQVLangType::qvlUser, TQVLangType::qvlCustom, TQVLangType::qvlPro})
        ReadSections(layer);
    RebuildFlatCache();
}

void TQVLangInifile::Save()
{
    // Without a main layer there is neither a file to save to nor a base to save.
    if (!FSaveIniFile || !Inifile(TQVLangType::qvlMain))
        return;
    // Writes every merged entry, whichever layer it came from and whether changed or not, in
    // sorted order; entries marked with FDelete are removed from the file instead.
    for (const auto& sectionName : FSectionKeys) {
        const TQVLangSection& section = *FSections.at(sectionName);
        for (const auto& key : section.EntryKeys()) {
            const TQVLangSectionEntry& entry = *section.FindEntry(key);
            try {
                if (entry.FDelete)
                    FSaveIniFile->DeleteKey(sectionName, key);
                else
                    FSaveIniFile->WriteString(sectionName, key, entry.FValue);
            } catch (const std::exception&) {
                // One text that cannot be written does not stop the others.
            }
        }
    }
    // Called once after all entries and outside the try block, so an exception from it reaches the
    // caller.
    FSaveIniFile->UpdateFile();
}

}  // namespace qv
