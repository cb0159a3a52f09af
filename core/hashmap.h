#pragma once
// THashMap: chained hash map from text keys to object references it does not own.
// Keys compare without regard to the case of the letters A to Z unless CaseSensitive
// is set; the key hash is h = h * 31 + c over the key's UTF-16 code units (after
// upper-casing a to z), in 32 bits with wrap-around.

#include "core/hashtable.h"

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

inline char UpperAZ(char c) { return TCaseInsensitiveStringComparer::Up(c); }

} // namespace hashmap_detail

template <class T = void>
class THashMap {
    using TChains = hashtable_detail::TChains<std::string, T*>;

public:
    THashMap(uint32_t Capacity = 500, uint32_t LoadFactor = 75) : FChains(Capacity, LoadFactor) {}
    static THashMap CreateCopy(const THashMap& map)
    {
        THashMap m(map.Capacity(), uint32_t(map.FChains.LoadFactor()));
        m.Assign(&map);
        return m;
    }
    THashMap(const THashMap& other) : THashMap(other.Capacity(), uint32_t(other.FChains.LoadFactor()))
    {
        Assign(&other);
    }
    THashMap& operator=(const THashMap& other)
    {
        Assign(&other);
        return *this;
    }
    THashMap(THashMap&& other) noexcept : FCaseSensitive(other.FCaseSensitive) { FChains.TakeFrom(other.FChains); }
    THashMap& operator=(THashMap&& other) noexcept
    {
        if (this != &other) {
            FCaseSensitive = other.FCaseSensitive;
            FChains.TakeFrom(other.FChains);
        }
        return *this;
    }
    virtual ~THashMap() = default;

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
        FChains.CopyFrom(map->FChains);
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
        return FCaseSensitive ? a == b : TCaseInsensitiveStringComparer().Equals(a, b);
    }
    virtual bool ObjectsEqual(const T* a, const T* b) const { return a == b; }

    bool ContainsKey(std::string_view Key) const { return FindNode(Key) >= 0; }
    bool ContainsObject(const T* Obj) const { return FindObject(Obj) >= 0; }
    T* Get(std::string_view Key) const
    {
        bool found = false;
        return Get(Key, found);
    }
    T* Get(std::string_view Key, bool& Found) const
    {
        int32_t n = FindNode(Key);
        Found = n >= 0;
        return n >= 0 ? FChains.Node(n).Value : nullptr;
    }

    void GetKeys(std::vector<std::string>& Keys) const
    {
        Keys.clear();
        ForEachNode([&](const auto& n) { Keys.push_back(n.Key); });
    }
    void GetObjects(std::vector<T*>& Objs) const
    {
        Objs.clear();
        ForEachNode([&](const auto& n) { Objs.push_back(n.Value); });
    }
    void GetAll(std::vector<std::string>& Keys, std::vector<T*>& Objs) const
    {
        Keys.clear();
        Objs.clear();
        ForEachNode([&](const auto& n) {
            Keys.push_back(n.Key);
            Objs.push_back(n.Value);
        });
    }
    // Keys with their objects attached.
    void GetAll_SL(std::vector<std::pair<std::string, T*>>& Keys) const
    {
        Keys.clear();
        ForEachNode([&](const auto& n) { Keys.emplace_back(n.Key, n.Value); });
    }

    T* Put(std::string_view Key, T* Obj)
    {
        bool found = false;
        return Put(Key, Obj, found);
    }
    T* Put(std::string_view Key, T* Obj, bool& Found)
    {
        int32_t n = FChains.FindOrInsert(HashOf(Key), SameAs(Key), [&] { return std::string(Key); }, Found);
        T* old = FChains.Node(n).Value;
        FChains.Node(n).Value = Obj;
        return Found ? old : nullptr;
    }

    T* Remove(std::string_view Key)
    {
        bool found = false;
        return Remove(Key, found);
    }
    T* Remove(std::string_view Key, bool& Found)
    {
        T* obj = nullptr;
        Found = FChains.Remove(HashOf(Key), SameAs(Key), obj);
        return obj;
    }
    // Removes the first node (bucket order, chain order) holding Obj; Key receives
    // its key. False when no node holds it (Key unchanged) or the object is none.
    bool RemoveObject(const T* Obj, std::string& Key)
    {
        int32_t n = FindObject(Obj);
        if (n < 0)
            return false;
        Key = FChains.Node(n).Key;
        return Remove(Key) != nullptr;
    }

    void Clear() { FChains.Clear(); }

    bool IsEmpty() const { return Size() == 0; }
    uint32_t Size() const { return FChains.Count(); }
    uint32_t Capacity() const { return FChains.Capacity(); }
    bool CaseSensitive() const { return FCaseSensitive; }
    // Stored keys are hashed again by the new rule, so that they stay findable.
    void SetCaseSensitive(bool v)
    {
        if (v == FCaseSensitive)
            return;
        FCaseSensitive = v;
        FChains.RehashKeys([this](const std::string& key) { return HashOf(key); });
    }

private:
    auto SameAs(std::string_view Key) const
    {
        return [this, Key](const std::string& stored) { return KeysEqual(stored, Key); };
    }
    int32_t FindNode(std::string_view Key) const { return FChains.Find(HashOf(Key), SameAs(Key)); }
    int32_t FindObject(const T* Obj) const
    {
        return FChains.FindIf([&](const auto& n) { return ObjectsEqual(n.Value, Obj); });
    }
    template <class F>
    void ForEachNode(F&& f) const
    {
        FChains.FindIf([&](const auto& n) {
            f(n);
            return false;
        });
    }

    TChains FChains;
    bool FCaseSensitive = false;
};

} // namespace qv
