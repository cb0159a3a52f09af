#pragma once
// THashMap: chained hash map from text keys to object references it does not own.
// Keys compare without regard to the case of the letters A to Z unless CaseSensitive
// is set; the key hash is h = h * 31 + c over the key's UTF-16 code units (after
// upper-casing a to z), in 32 bits with wrap-around.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

namespace hashmap_detail {

// Calls f for each UTF-16 code unit of a UTF-8 text; bytes that are not valid
// UTF-8 count as one unit each, so every key still hashes deterministically.
template <class F>
void ForEachUtf16Unit(std::string_view s, F&& f)
{
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = c;
        size_t len = 1;
        if (c >= 0xC0 && c < 0xE0 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
            cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
            len = 2;
        } else if (c >= 0xE0 && c < 0xF0 && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
            cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            len = 3;
        } else if (c >= 0xF0 && c < 0xF8 && i + 3 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80 &&
                   (s[i + 3] & 0xC0) == 0x80) {
            cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
            len = 4;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            f(uint16_t(0xD800 + (cp >> 10)));
            f(uint16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            f(uint16_t(cp));
        }
        i += len;
    }
}

inline char UpperAZ(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

} // namespace hashmap_detail

template <class T = void>
class THashMap {
public:
    THashMap(uint32_t Capacity = 500, uint32_t LoadFactor = 75)
    {
        FCapacity = Capacity < 1 ? 1 : Capacity;
        FLoadFactor = LoadFactor;
        FThreshold = uint32_t(uint64_t(FCapacity) * FLoadFactor / 100);
        FTable.assign(FCapacity, nullptr);
    }
    static THashMap CreateCopy(const THashMap& map)
    {
        THashMap m(map.FCapacity, map.FLoadFactor);
        m.Assign(&map);
        return m;
    }
    THashMap(const THashMap& other) : THashMap(other.FCapacity, other.FLoadFactor) { Assign(&other); }
    THashMap& operator=(const THashMap& other)
    {
        Assign(&other);
        return *this;
    }
    THashMap(THashMap&& other) noexcept { Steal(other); }
    THashMap& operator=(THashMap&& other) noexcept
    {
        if (this != &other) {
            Clear();
            Steal(other);
        }
        return *this;
    }
    virtual ~THashMap() { Clear(); }

    // Copies capacity, load factor, every chain in order and the count. The copy
    // compares keys as its source does: the stored hashes were made by that rule.
    void Assign(const THashMap* map)
    {
        if (map == this)
            return;
        Clear();
        if (!map)
            return;
        FCaseSensitive = map->FCaseSensitive;
        FCapacity = map->FCapacity;
        FLoadFactor = map->FLoadFactor;
        FThreshold = map->FThreshold;
        FTable.assign(FCapacity, nullptr);
        for (uint32_t b = 0; b < FCapacity; ++b) {
            THashNode** tail = &FTable[b];
            for (const THashNode* n = map->FTable[b]; n; n = n->FNext) {
                *tail = new THashNode{n->FHash, n->FKey, n->FData, nullptr};
                tail = &(*tail)->FNext;
            }
        }
        FCount = map->FCount;
    }

    virtual uint32_t HashOf(std::string_view Key) const
    {
        uint32_t h = 0;
        bool fold = !FCaseSensitive;
        hashmap_detail::ForEachUtf16Unit(Key, [&](uint16_t c) {
            if (fold && c >= 'a' && c <= 'z')
                c = uint16_t(c - 'a' + 'A');
            h = h * 31u + c;
        });
        return h;
    }
    virtual bool KeysEqual(std::string_view a, std::string_view b) const
    {
        if (FCaseSensitive)
            return a == b;
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (hashmap_detail::UpperAZ(a[i]) != hashmap_detail::UpperAZ(b[i]))
                return false;
        return true;
    }
    virtual bool ObjectsEqual(const T* a, const T* b) const { return a == b; }

    bool ContainsKey(std::string_view Key) const { return FindNode(Key) != nullptr; }
    bool ContainsObject(const T* Obj) const
    {
        for (uint32_t b = 0; b < FCapacity; ++b)
            for (const THashNode* n = FTable[b]; n; n = n->FNext)
                if (ObjectsEqual(n->FData, Obj))
                    return true;
        return false;
    }
    T* Get(std::string_view Key) const
    {
        const THashNode* n = FindNode(Key);
        return n ? n->FData : nullptr;
    }
    T* Get(std::string_view Key, bool& Found) const
    {
        const THashNode* n = FindNode(Key);
        Found = n != nullptr;
        return n ? n->FData : nullptr;
    }

    void GetKeys(std::vector<std::string>& Keys) const
    {
        Keys.clear();
        ForEachNode([&](const THashNode* n) { Keys.push_back(n->FKey); });
    }
    void GetObjects(std::vector<T*>& Objs) const
    {
        Objs.clear();
        ForEachNode([&](const THashNode* n) { Objs.push_back(n->FData); });
    }
    void GetAll(std::vector<std::string>& Keys, std::vector<T*>& Objs) const
    {
        Keys.clear();
        Objs.clear();
        ForEachNode([&](const THashNode* n) {
            Keys.push_back(n->FKey);
            Objs.push_back(n->FData);
        });
    }
    // Keys with their objects attached.
    void GetAll_SL(std::vector<std::pair<std::string, T*>>& Keys) const
    {
        Keys.clear();
        ForEachNode([&](const THashNode* n) { Keys.emplace_back(n->FKey, n->FData); });
    }

    T* Put(std::string_view Key, T* Obj)
    {
        bool found = false;
        return Put(Key, Obj, found);
    }
    T* Put(std::string_view Key, T* Obj, bool& Found)
    {
        uint32_t h = HashOf(Key);
        for (;;) {
            for (THashNode* n = FTable[h % FCapacity]; n; n = n->FNext) {
                if (n->FHash == h && KeysEqual(n->FKey, Key)) {
                    T* old = n->FData;
                    n->FData = Obj;
                    Found = true;
                    return old;
                }
            }
            if (FCount > FThreshold) {
                Rehash();
                continue;
            }
            break;
        }
        THashNode*& head = FTable[h % FCapacity];
        head = new THashNode{h, std::string(Key), Obj, head};
        ++FCount;
        Found = false;
        return nullptr;
    }

    T* Remove(std::string_view Key)
    {
        bool found = false;
        return Remove(Key, found);
    }
    T* Remove(std::string_view Key, bool& Found)
    {
        uint32_t h = HashOf(Key);
        THashNode** link = &FTable[h % FCapacity];
        while (*link) {
            THashNode* n = *link;
            if (n->FHash == h && KeysEqual(n->FKey, Key)) {
                *link = n->FNext;
                T* obj = n->FData;
                delete n;
                --FCount;
                Found = true;
                return obj;
            }
            link = &n->FNext;
        }
        Found = false;
        return nullptr;
    }
    // Removes the first node (bucket order, chain order) holding Obj; Key receives
    // its key. False when no node holds it (Key unchanged) or the object is none.
    bool RemoveObject(const T* Obj, std::string& Key)
    {
        for (uint32_t b = 0; b < FCapacity; ++b)
            for (const THashNode* n = FTable[b]; n; n = n->FNext)
                if (ObjectsEqual(n->FData, Obj)) {
                    Key = n->FKey;
                    return Remove(Key) != nullptr;
                }
        return false;
    }

    void Clear()
    {
        for (auto& head : FTable) {
            while (head) {
                THashNode* next = head->FNext;
                delete head;
                head = next;
            }
        }
        FCount = 0;
    }

    bool IsEmpty() const { return FCount == 0; }
    uint32_t Size() const { return FCount; }
    uint32_t Capacity() const { return FCapacity; }
    bool CaseSensitive() const { return FCaseSensitive; }
    // Stored keys are hashed again by the new rule, so that they stay findable.
    void SetCaseSensitive(bool v)
    {
        if (v == FCaseSensitive)
            return;
        FCaseSensitive = v;
        std::vector<THashNode*> old(FCapacity, nullptr);
        old.swap(FTable);
        FTable.assign(FCapacity, nullptr);
        for (THashNode* n : old) {
            while (n) {
                THashNode* next = n->FNext;
                n->FHash = HashOf(n->FKey);
                THashNode*& head = FTable[n->FHash % FCapacity];
                n->FNext = head;
                head = n;
                n = next;
            }
        }
    }

private:
    struct THashNode {
        uint32_t FHash;
        std::string FKey;
        T* FData;
        THashNode* FNext;
    };

    const THashNode* FindNode(std::string_view Key) const
    {
        uint32_t h = HashOf(Key);
        for (const THashNode* n = FTable[h % FCapacity]; n; n = n->FNext)
            if (n->FHash == h && KeysEqual(n->FKey, Key))
                return n;
        return nullptr;
    }
    template <class F>
    void ForEachNode(F&& f) const
    {
        for (uint32_t b = 0; b < FCapacity; ++b)
            for (const THashNode* n = FTable[b]; n; n = n->FNext)
                f(n);
    }
    void Rehash()
    {
        std::vector<THashNode*> old(FCapacity, nullptr);
        old.swap(FTable);
        FCapacity = FCapacity * 2 + 1;
        FThreshold = uint32_t(uint64_t(FCapacity) * FLoadFactor / 100);
        FTable.assign(FCapacity, nullptr);
        for (THashNode* n : old) {
            while (n) {
                THashNode* next = n->FNext;
                THashNode*& head = FTable[n->FHash % FCapacity];
                n->FNext = head;
                head = n;
                n = next;
            }
        }
    }
    void Steal(THashMap& other)
    {
        FCapacity = other.FCapacity;
        FLoadFactor = other.FLoadFactor;
        FThreshold = other.FThreshold;
        FCount = other.FCount;
        FCaseSensitive = other.FCaseSensitive;
        FTable = std::move(other.FTable);
        other.FTable.assign(other.FCapacity, nullptr);
        other.FCount = 0;
    }

    uint32_t FCapacity = 1;
    std::vector<THashNode*> FTable; // bucket heads; nodes are owned by the map
    uint32_t FLoadFactor = 75;
    uint32_t FThreshold = 0;
    uint32_t FCount = 0;
    bool FCaseSensitive = false;
};

} // namespace qv
