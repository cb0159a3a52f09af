#pragma once
// THashTable<K, V>: the program's generic map with separate chaining. It only stores:
// it never frees what it holds. Capacity, load factor and growth are fixed rules
// (a table grows to 2 * capacity + 1 buckets once more than capacity * load / 100
// pairs are stored), and enumeration runs bucket by bucket, each chain from its head.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qv {

// Equality and hash code of a type: == and std::hash (ordinal for strings, all bytes
// for GUIDs, identity for pointers).
template <class T>
struct TDefaultEqualityComparer {
    bool Equals(const T& a, const T& b) const { return a == b; }
    int32_t GetHashCode(const T& v) const
    {
        uint64_t h = uint64_t(std::hash<T>{}(v));
        return int32_t(uint32_t(h ^ (h >> 32)));
    }
};

// Text keys compared without regard to the case of A to Z.
struct TCaseInsensitiveStringComparer {
    static char Up(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
    bool Equals(const std::string& a, const std::string& b) const
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (Up(a[i]) != Up(b[i]))
                return false;
        return true;
    }
    int32_t GetHashCode(const std::string& s) const
    {
        uint32_t h = 2166136261u;
        for (char c : s)
            h = (h ^ static_cast<unsigned char>(Up(c))) * 16777619u;
        return int32_t(h);
    }
};

template <class K, class V, class KeyComparer = TDefaultEqualityComparer<K>,
          class ValueComparer = TDefaultEqualityComparer<V>>
class THashTable {
    struct THashNode {
        uint32_t FHash = 0;
        int32_t FNext = -1;
        K FKey{};
        V FValue{};
    };

public:
    // Walks keys or values bucket by bucket, each chain from its head.
    template <bool IsKey>
    class TEnumerator {
    public:
        using value_type = std::conditional_t<IsKey, K, V>;
        TEnumerator(const THashTable* map) : FMap(map) {}
        bool MoveNext()
        {
            if (FNode >= 0) {
                FNode = FMap->FNodes[size_t(FNode)].FNext;
                if (FNode >= 0)
                    return true;
            }
            while (++FIndex < FMap->FCapacity) {
                FNode = FMap->FTable[size_t(FIndex)];
                if (FNode >= 0)
                    return true;
            }
            FIndex = FMap->FCapacity;
            return false;
        }
        const value_type& Current() const
        {
            const THashNode& n = FMap->FNodes[size_t(FNode)];
            if constexpr (IsKey)
                return n.FKey;
            else
                return n.FValue;
        }

        // Range-for support.
        const value_type& operator*() const { return Current(); }
        TEnumerator& operator++()
        {
            MoveNext();
            return *this;
        }
        bool operator!=(const TEnumerator& o) const { return FIndex != o.FIndex || FNode != o.FNode; }

    private:
        friend class THashTable;
        const THashTable* FMap;
        int32_t FIndex = -1;
        int32_t FNode = -1;
    };
    using TKeyEnumerator = TEnumerator<true>;
    using TValueEnumerator = TEnumerator<false>;

    template <bool IsKey>
    class TCollection {
    public:
        using value_type = std::conditional_t<IsKey, K, V>;
        explicit TCollection(const THashTable* map) : FMap(map) {}
        TEnumerator<IsKey> GetEnumerator() const { return TEnumerator<IsKey>(FMap); }
        int32_t GetCount() const { return FMap->FCount; }
        std::vector<value_type> ToArray() const
        {
            std::vector<value_type> r;
            r.reserve(size_t(FMap->FCount));
            for (const auto& v : *this)
                r.push_back(v);
            return r;
        }
        TEnumerator<IsKey> begin() const
        {
            TEnumerator<IsKey> e(FMap);
            e.MoveNext();
            return e;
        }
        TEnumerator<IsKey> end() const
        {
            TEnumerator<IsKey> e(FMap);
            e.FIndex = FMap->FCapacity;
            return e;
        }

    private:
        const THashTable* FMap;
    };
    using TKeyCollection = TCollection<true>;
    using TValueCollection = TCollection<false>;

    // ---- Constructors -------------------------------------------------------------
    THashTable(KeyComparer keyComparer, ValueComparer valueComparer, int32_t Capacity, int32_t LoadFactor)
        : FKeyComparer(std::move(keyComparer)), FValueComparer(std::move(valueComparer))
    {
        Init(Capacity, LoadFactor);
    }
    THashTable(KeyComparer keyComparer, int32_t Capacity, int32_t LoadFactor)
        : THashTable(std::move(keyComparer), ValueComparer(), Capacity, LoadFactor)
    {
    }
    explicit THashTable(int32_t Capacity = 500, int32_t LoadFactor = 75)
        : THashTable(KeyComparer(), ValueComparer(), Capacity, LoadFactor)
    {
    }
    THashTable(KeyComparer keyComparer, ValueComparer valueComparer, const THashTable& map)
        : FKeyComparer(std::move(keyComparer)), FValueComparer(std::move(valueComparer))
    {
        Init(1, 75);
        Assign(&map);
    }
    THashTable(KeyComparer keyComparer, const THashTable& map)
        : THashTable(std::move(keyComparer), ValueComparer(), map)
    {
    }
    THashTable(const THashTable& map) : THashTable(KeyComparer(), ValueComparer(), map) {}
    THashTable& operator=(const THashTable& map)
    {
        Assign(&map);
        return *this;
    }
    // A table moved from is left empty and usable.
    THashTable(THashTable&& other) noexcept
        : FCapacity(other.FCapacity), FTable(std::move(other.FTable)), FNodes(std::move(other.FNodes)),
          FFree(other.FFree), FLoadFactor(other.FLoadFactor), FThreshold(other.FThreshold), FCount(other.FCount),
          FKeyComparer(std::move(other.FKeyComparer)), FValueComparer(std::move(other.FValueComparer))
    {
        other.Reset();
    }
    THashTable& operator=(THashTable&& other) noexcept
    {
        if (this != &other) {
            FCapacity = other.FCapacity;
            FTable = std::move(other.FTable);
            FNodes = std::move(other.FNodes);
            FFree = other.FFree;
            FLoadFactor = other.FLoadFactor;
            FThreshold = other.FThreshold;
            FCount = other.FCount;
            FKeyComparer = std::move(other.FKeyComparer);
            FValueComparer = std::move(other.FValueComparer);
            other.Reset();
        }
        return *this;
    }
    ~THashTable() = default;

    // ---- Properties ---------------------------------------------------------------
    int32_t Count() const { return FCount; }
    int32_t Size() const { return FCount; }
    bool IsEmpty() const { return FCount == 0; }
    int32_t Capacity() const { return FCapacity; }
    int32_t LoadFactor() const { return FLoadFactor; }
    int32_t Threshold() const { return FThreshold; }
    TKeyCollection Keys() const { return TKeyCollection(this); }
    TValueCollection Values() const { return TValueCollection(this); }

    // ---- Operations ---------------------------------------------------------------
    bool ContainsKey(const K& Key) const { return FindNode(Key) >= 0; }
    bool ContainsValue(const V& Value) const
    {
        for (int32_t b = 0; b < FCapacity; ++b)
            for (int32_t n = FTable[size_t(b)]; n >= 0; n = FNodes[size_t(n)].FNext)
                if (FValueComparer.Equals(FNodes[size_t(n)].FValue, Value))
                    return true;
        return false;
    }
    bool GetValue(const K& Key, V& Value) const
    {
        int32_t n = FindNode(Key);
        if (n < 0)
            return false;
        Value = FNodes[size_t(n)].FValue;
        return true;
    }
    V Get(const K& Key, const V& DefaultValue) const
    {
        int32_t n = FindNode(Key);
        return n < 0 ? DefaultValue : FNodes[size_t(n)].FValue;
    }
    V Get(const K& Key, const V& DefaultValue, bool& Found) const
    {
        int32_t n = FindNode(Key);
        Found = n >= 0;
        return n < 0 ? DefaultValue : FNodes[size_t(n)].FValue;
    }
    void Add(const K& Key, const V& Value)
    {
        bool found = false;
        Store(Key, Value, found);
    }
    V Put(const K& Key, const V& Value, const V& DefaultValue)
    {
        bool found = false;
        return Put(Key, Value, DefaultValue, found);
    }
    V Put(const K& Key, const V& Value, const V& DefaultValue, bool& Found)
    {
        V old = Store(Key, Value, Found);
        return Found ? old : DefaultValue;
    }
    V Remove(const K& Key, const V& DefaultValue)
    {
        bool found = false;
        return Remove(Key, DefaultValue, found);
    }
    V Remove(const K& Key, const V& DefaultValue, bool& Found)
    {
        uint32_t h = SlotHash(Key);
        int32_t* link = &FTable[h % uint32_t(FCapacity)];
        while (*link >= 0) {
            THashNode& n = FNodes[size_t(*link)];
            if (n.FHash == h && FKeyComparer.Equals(n.FKey, Key)) {
                int32_t idx = *link;
                *link = n.FNext;
                V value = std::move(n.FValue);
                FreeNode(idx);
                --FCount;
                Found = true;
                return value;
            }
            link = &n.FNext;
        }
        Found = false;
        return DefaultValue;
    }
    void Clear()
    {
        FNodes.clear();
        FFree = -1;
        std::fill(FTable.begin(), FTable.end(), -1);
        FCount = 0;
    }
    // Copies capacity, load factor, each chain in its order and the count; values
    // are shared, not duplicated. A source of none leaves the table empty.
    void Assign(const THashTable* map)
    {
        if (map == this)
            return;
        Clear();
        if (!map)
            return;
        FCapacity = map->FCapacity;
        FLoadFactor = map->FLoadFactor;
        FThreshold = map->FThreshold;
        FTable.assign(size_t(FCapacity), -1);
        FNodes.reserve(size_t(map->FCount));
        for (int32_t b = 0; b < FCapacity; ++b) {
            int32_t* tail = &FTable[size_t(b)];
            for (int32_t s = map->FTable[size_t(b)]; s >= 0; s = map->FNodes[size_t(s)].FNext) {
                const THashNode& src = map->FNodes[size_t(s)];
                int32_t idx = NewNode(src.FHash, src.FKey, src.FValue, -1);
                *tail = idx;
                tail = &FNodes[size_t(idx)].FNext;
            }
        }
        FCount = map->FCount;
    }

    // Calls f(key, value) for each pair in enumeration order.
    template <class F>
    void ForEach(F&& f) const
    {
        for (int32_t b = 0; b < FCapacity; ++b)
            for (int32_t n = FTable[size_t(b)]; n >= 0; n = FNodes[size_t(n)].FNext)
                f(FNodes[size_t(n)].FKey, FNodes[size_t(n)].FValue);
    }

private:
    void Reset() noexcept
    {
        FNodes.clear();
        FFree = -1;
        FCount = 0;
        Init(1, FLoadFactor);
    }
    void Init(int32_t Capacity, int32_t LoadFactor)
    {
        FCapacity = Capacity < 1 ? 1 : Capacity;
        FLoadFactor = LoadFactor;
        FThreshold = int32_t(int64_t(FCapacity) * FLoadFactor / 100);
        FTable.assign(size_t(FCapacity), -1);
    }
    uint32_t SlotHash(const K& Key) const
    {
        uint32_t h = uint32_t(FKeyComparer.GetHashCode(Key));
        return ((h & 0x7FFFFFFFu) + 1u) & 0x7FFFFFFFu;
    }
    int32_t FindNode(const K& Key) const
    {
        uint32_t h = SlotHash(Key);
        for (int32_t n = FTable[h % uint32_t(FCapacity)]; n >= 0; n = FNodes[size_t(n)].FNext) {
            const THashNode& node = FNodes[size_t(n)];
            if (node.FHash == h && FKeyComparer.Equals(node.FKey, Key))
                return n;
        }
        return -1;
    }
    int32_t NewNode(uint32_t hash, const K& key, const V& value, int32_t next)
    {
        if (FFree >= 0) {
            int32_t idx = FFree;
            THashNode& n = FNodes[size_t(idx)];
            FFree = n.FNext;
            n.FHash = hash;
            n.FKey = key;
            n.FValue = value;
            n.FNext = next;
            return idx;
        }
        FNodes.push_back(THashNode{hash, next, key, value});
        return int32_t(FNodes.size() - 1);
    }
    void FreeNode(int32_t idx)
    {
        THashNode& n = FNodes[size_t(idx)];
        n.FKey = K{};
        n.FValue = V{};
        n.FNext = FFree;
        FFree = idx;
    }
    // Returns the replaced value when the key was stored (Found true).
    V Store(const K& Key, const V& Value, bool& Found)
    {
        uint32_t h = SlotHash(Key);
        for (;;) {
            for (int32_t n = FTable[h % uint32_t(FCapacity)]; n >= 0; n = FNodes[size_t(n)].FNext) {
                THashNode& node = FNodes[size_t(n)];
                if (node.FHash == h && FKeyComparer.Equals(node.FKey, Key)) {
                    V old = std::move(node.FValue);
                    node.FValue = Value;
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
        size_t bucket = h % uint32_t(FCapacity);
        FTable[bucket] = NewNode(h, Key, Value, FTable[bucket]);
        ++FCount;
        Found = false;
        return V{};
    }
    void Rehash()
    {
        std::vector<int32_t> old(size_t(FCapacity), -1);
        old.swap(FTable);
        FCapacity = FCapacity * 2 + 1;
        FThreshold = int32_t(int64_t(FCapacity) * FLoadFactor / 100);
        FTable.assign(size_t(FCapacity), -1);
        for (int32_t head : old) {
            for (int32_t n = head; n >= 0;) {
                THashNode& node = FNodes[size_t(n)];
                int32_t next = node.FNext;
                int32_t& bucket = FTable[node.FHash % uint32_t(FCapacity)];
                node.FNext = bucket;
                bucket = n;
                n = next;
            }
        }
    }

    int32_t FCapacity = 1;
    std::vector<int32_t> FTable;    // bucket heads, -1 for an empty bucket
    std::vector<THashNode> FNodes;  // node storage; links are positions
    int32_t FFree = -1;             // freed nodes, linked through FNext
    int32_t FLoadFactor = 75;
    int32_t FThreshold = 0;
    int32_t FCount = 0;
    KeyComparer FKeyComparer;
    ValueComparer FValueComparer;
};

// Frees every value object of a table whose values are owned through it; the table,
// its nodes and its count stay as they are (the caller clears or frees it next).
template <class K, class T, class KC, class VC>
void FreeTableValues(THashTable<K, T*, KC, VC>* table)
{
    if (!table)
        return;
    for (T* v : table->Values())
        delete v;
}

// Frees every object of a list in index order and empties each slot; the count stays.
template <class T>
void FreeListItems(std::vector<T*>* list)
{
    if (!list)
        return;
    for (auto& p : *list) {
        delete p;
        p = nullptr;
    }
}

} // namespace qv
