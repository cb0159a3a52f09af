#pragma once
// Language files: up to four UTF-8 ini files (main, user, partner, "pro") merged into
// one table of texts, answered by section and key from a flat cache. Section and key
// names match exactly. The layer added last wins for every key it holds, except that
// the user layer only fills gaps.

#include "core/hashtable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv {

class TUTF8IniFile;

enum class TQVLangType { qvlMain = 0, qvlUser = 1, qvlCustom = 2, qvlPro = 3 };

struct TLangKey {
    std::string Section;
    std::string Entry;
};

// Lets the flat cache be asked with views, without building a key.
struct TLangKeyView {
    std::string_view Section;
    std::string_view Entry;
};

struct TLangKeyComparer {
    using is_transparent = void;
    static size_t hashOf(std::string_view section, std::string_view entry)
    {
        return SecretTextHash(section) ^ (31 * SecretTextHash(entry));
    }
    size_t operator()(const TLangKey& k) const { return hashOf(k.Section, k.Entry); }
    size_t operator()(const TLangKeyView& k) const { return hashOf(k.Section, k.Entry); }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const
    {
        return std::string_view(a.Section) == std::string_view(b.Section) &&
               std::string_view(a.Entry) == std::string_view(b.Entry);
    }
};

// Orders names without regard to ASCII case; names that differ only in case stay apart.
struct TNoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using TSortedNames = std::set<std::string, TNoCaseLess>;

// Positions in a list of names, found by a hash of the name: open addressing over one
// small array, so that a probe touches that array and the one candidate it names, not a
// chain of nodes spread over the heap. With node tables, reading a large file and freeing
// it again were bound by cache misses and grew faster than the file.
class TLangNameIndex {
public:
    static constexpr size_t npos = size_t(-1);

    void Reserve(size_t count);
    void Clear();
    // A position added under this hash for which same(position) holds, or npos.
    template <class Same>
    size_t Find(size_t hash, Same&& same) const
    {
        if (FSlots.empty())
            return npos;
        const uint32_t h = fold(hash);
        const size_t mask = FSlots.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const TSlot& slot = FSlots[i];
            if (slot.position == kEmpty)
                return npos;
            if (slot.hash == h && same(size_t(slot.position)))
                return slot.position;
        }
    }
    // The caller has made sure that no equal name is there yet.
    void Add(size_t hash, size_t position);
    // Slots looked at to place names, over the index's life: a name placed after a run
    // of taken slots walks it, as finding it does.
    size_t Visits() const { return FVisits; }

private:
    struct TSlot {
        uint32_t position;
        uint32_t hash;
    };
    static constexpr uint32_t kEmpty = UINT32_MAX;
    static uint32_t fold(size_t hash) { return uint32_t(hash ^ (uint64_t(hash) >> 32)); }
    void place(TSlot slot);
    void grow(size_t size);

    std::vector<TSlot> FSlots;  // a power of two long, at most three quarters taken
    size_t FCount = 0;
    size_t FVisits = 0;
};

// An ini file read whole into memory; a missing file is empty. Section names are
// found without regard to case, as the file's own readers do.
class TQVLangLayerFile {
public:
    explicit TQVLangLayerFile(const std::string& fileName);
    const std::string& FileName() const { return FFileName; }
    void ReadSections(std::vector<std::string>& names) const;
    void ReadSection(const std::string& section, std::vector<std::string>& keys) const;
    bool ReadValue(const std::string& section, const std::string& key, std::string& value) const;
    // A section's keys with their texts, in file order, first of each key only; nullptr
    // when the file has no such section. Valid while the file lives.
    const std::vector<std::pair<std::string, std::string>>* SectionEntries(const std::string& section) const;
    // Name lookups made so far (reading and answering): each a hash probe, so a file of
    // n keys is read in about n of them.
    size_t Probes() const { return FProbes; }
    // Slots its key indexes looked at to place the keys.
    size_t SlotVisits() const;

private:
    struct TSection {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries;  // first of a key wins
        TLangNameIndex index;                                       // by key, ASCII case ignored
    };
    const TSection* find(const std::string& section) const;
    const std::pair<std::string, std::string>* findEntry(const TSection& s, std::string_view key) const;

    std::string FFileName;
    std::vector<TSection> FSections;
    std::unordered_map<std::string, size_t> FSectionIndex;  // ASCII-lowered name -> section
    mutable size_t FProbes = 0;
};

class TQVLangInifile;

class TQVLangSectionEntry {
public:
    TQVLangSectionEntry(std::string key, std::string value, TQVLangType layer)
        : FKey(std::move(key)), FValue(std::move(value)), FTyp(layer) {}
    void Include()
    {
        if (FTyp == TQVLangType::qvlUser)
            FTyp = TQVLangType::qvlMain;
    }
    void MarkDelete(bool flag) { FDelete = flag; }

    std::string FKey;
    std::string FValue;
    bool FDelete = false;
    bool FModified = false;
    TQVLangType FTyp;
};

class TQVLangSection {
public:
    TQVLangSection(TQVLangInifile* owner, TQVLangType layer, std::string sectionName);
    void ReadEntries(TQVLangType layer);
    void AddEntry(const std::string& key, const std::string& value, TQVLangType layer);

    const std::string& SectionName() const { return FSectionName; }
    // The keys in the order a save writes them: sorted when a save asks, not at every
    // key read (a sorted insert per key was a quarter of reading a language file).
    TSortedNames EntryKeys() const;
    // In the order first read; an entry keeps its place and its key when a later layer
    // replaces its text.
    const std::vector<std::unique_ptr<TQVLangSectionEntry>>& Entries() const { return FEntries; }
    const TQVLangSectionEntry* FindEntry(std::string_view key) const;
    size_t SlotVisits() const { return FIndex.Visits(); }

private:
    TQVLangSectionEntry* find(std::string_view key) const;

    TQVLangInifile* FOwner;
    std::string FSectionName;
    std::vector<std::unique_ptr<TQVLangSectionEntry>> FEntries;
    TLangNameIndex FIndex;  // FEntries by exact key
};

class TQVLangInifile {
public:
    TQVLangInifile();
    ~TQVLangInifile();
    TQVLangInifile(const TQVLangInifile&) = delete;
    TQVLangInifile& operator=(const TQVLangInifile&) = delete;

    void AddInifile(const std::string& path, TQVLangType layer);
    bool TryGetString(std::string_view section, std::string_view entry, std::string& value) const;
    // The cached text, or nullptr; valid until the layers change.
    const std::string* FindString(std::string_view section, std::string_view entry) const;
    std::string GetString(const std::string& section, const std::string& entry, const std::string& defaultText) const;
    void Reload();
    void Save();

    const TQVLangLayerFile* Inifile(TQVLangType layer) const { return FLayers[static_cast<size_t>(layer)].get(); }
    const std::map<std::string, std::unique_ptr<TQVLangSection>>& Sections() const { return FSections; }
    const TSortedNames& SectionKeys() const { return FSectionKeys; }
    const TUTF8IniFile* SaveIniFile() const { return FSaveIniFile.get(); }
    // Slots the merged sections' and the cache's indexes looked at to place names.
    size_t SlotVisits() const;

private:
    void ReadSections(TQVLangType layer);
    void RebuildFlatCache();

    std::map<std::string, std::unique_ptr<TQVLangSection>> FSections;
    TSortedNames FSectionKeys;
    // Every merged text with a copy of its value; section and key refer to the names held
    // by FSections and the entries, which stay in place until the object goes.
    struct TFlatText {
        std::string_view Section;
        std::string_view Entry;
        std::string Value;
    };
    std::vector<TFlatText> FFlatCache;
    TLangNameIndex FFlatIndex;  // FFlatCache by TLangKeyComparer's hash
    std::array<std::unique_ptr<TQVLangLayerFile>, 4> FLayers;  // indexed by TQVLangType
    std::unique_ptr<TUTF8IniFile> FSaveIniFile;
};

}  // namespace qv
