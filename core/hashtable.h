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

// Hash code of a text under the secret of this process (the one GUIDs are hashed with),
// for indexes filled from files others make: under a rule anyone can work out, a file
// could be made whose names all share one slot. The code differs from run to run.
size_t SecretTextHash(std::string_view text, bool ignoreAsciiCase = false);

// The same as the hash of a standard container of texts filled from such files.
struct TSecretTextHasher {
    size_t operator()(std::string_view text) const { return SecretTextHash(text); }
};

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

// Text keys hash under the secret: names come from files others make, and the library's
// string hash is a rule anyone can aim at.
template <>
struct TDefaultEqualityComparer<std::string> {
    bool Equals(const std::string& a, const std::string& b) const { return a == b; }
    int32_t GetHashCode(const std::string& v) const
    {
        uint64_t h = uint64_t(SecretTextHash(v));
        return int32_t(uint32_t(h ^ (h >> 32)));
    }
};

// Text keys compared without regard to the case of A to Z.
struct TCaseInsensitiveStringComparer {
    static char Up(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
    bool Equals(std::string_view a, std::string_view b) const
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

namespace hashtable_detail {

// Separate chaining over one node array, nodes linked by position. A node keeps the
// hash it was stored with; its bucket is that hash modulo the capacity, and growing
// moves nodes by it without hashing any key again. Both hash maps of the program are
// built on this; they differ only in how a key's hash is made and keys are compared.
template <class K, class V>
class TChains {
public:
    struct TNode {
        uint32_t Hash = 0;
        int32_t Next = -1;
        K Key{};
        V Value{};
    };

    explicit TChains(int64_t capacity = 1, int64_t loadFactor = 75) { Init(capacity, loadFactor); }

    // Empty, with at least one bucket; threshold = capacity * load factor / 100. A load
    // factor below 1 counts as 1: with a threshold that never grows, storing would
    // grow the table for ever.
    void Init(int64_t capacity, int64_t loadFactor)
    {
        FCapacity = capacity < 1 ? 1 : uint32_t(capacity);
        FLoadFactor = loadFactor < 1 ? 1 : loadFactor;
        FThreshold = int64_t(FCapacity) * FLoadFactor / 100;
        FTable.assign(FCapacity, -1);
        FNodes.clear();
        FFree = -1;
        FCount = 0;
    }

    uint32_t Capacity() const { return FCapacity; }
    int64_t LoadFactor() const { return FLoadFactor; }
    int64_t Threshold() const { return FThreshold; }
    uint32_t Count() const { return FCount; }
    int32_t Head(uint32_t bucket) const { return FTable[bucket]; }
    const TNode& Node(int32_t n) const { return FNodes[size_t(n)]; }
    TNode& Node(int32_t n) { return FNodes[size_t(n)]; }

    // The first node of the hash's chain whose key `same` accepts; -1 when none.
    template <class Same>
    int32_t Find(uint32_t hash, Same&& same) const
    {
        for (int32_t n = FTable[hash % FCapacity]; n >= 0; n = FNodes[size_t(n)].Next) {
            const TNode& node = FNodes[size_t(n)];
            if (node.Hash == hash && same(node.Key))
                return n;
        }
        return -1;
    }

    // The node of the key; a new one at the head of its chain when the key is new
    // (found false), growing first while more than the threshold pairs are stored.
    // Replacing a value never grows the table.
    template <class Same, class MakeKey>
    int32_t FindOrInsert(uint32_t hash, Same&& same, MakeKey&& makeKey, bool& found)
    {
        int32_t n = Find(hash, same);
        found = n >= 0;
        if (found)
            return n;
        while (int64_t(FCount) > FThreshold)
            Rehash();
        int32_t& head = FTable[hash % FCapacity];
        head = NewNode(hash, makeKey(), V{}, head);
        ++FCount;
        return head;
    }

    // Unlinks the key's node and hands its value out; false when there is none.
    template <class Same>
    bool Remove(uint32_t hash, Same&& same, V& value)
    {
        int32_t* link = &FTable[hash % FCapacity];
        while (*link >= 0) {
            TNode& node = FNodes[size_t(*link)];
            if (node.Hash == hash && same(node.Key)) {
                int32_t idx = *link;
                *link = node.Next;
                value = std::move(node.Value);
                node.Key = K{};
                node.Value = V{};
                node.Next = FFree;
                FFree = idx;
                --FCount;
                return true;
            }
            link = &node.Next;
        }
        return false;
    }

    // Frees every node; the capacity stays. A table that once grew large and now holds
    // few nodes resets only their chains: a clear costs what it frees.
    void Clear()
    {
        if (FNodes.size() < FTable.size()) {
            for (const TNode& node : FNodes)
                FTable[node.Hash % FCapacity] = -1;
            FClearVisits += FNodes.size();
        } else {
            std::fill(FTable.begin(), FTable.end(), -1);
            FClearVisits += FTable.size();
        }
        FNodes.clear();
        FFree = -1;
        FCount = 0;
    }
    // Buckets and nodes clears touched, over the table's life.
    size_t ClearVisits() const { return FClearVisits; }
    // The nodes of the longest chain: what the slowest lookup walks.
    size_t LongestChain() const
    {
        size_t longest = 0;
        for (int32_t head : FTable) {
            size_t length = 0;
            for (int32_t n = head; n >= 0; n = FNodes[size_t(n)].Next)
                ++length;
            longest = std::max(longest, length);
        }
        return longest;
    }

    // Capacity, load factor, threshold, every chain in its order and the count of src.
    void CopyFrom(const TChains& src)
    {
        if (&src == this)
            return;
        FCapacity = src.FCapacity;
        FLoadFactor = src.FLoadFactor;
        FThreshold = src.FThreshold;
        FTable.assign(FCapacity, -1);
        FNodes.clear();
        FFree = -1;
        FNodes.reserve(src.FCount);
        for (uint32_t b = 0; b < FCapacity; ++b) {
            int32_t* tail = &FTable[b];
            for (int32_t n = src.FTable[b]; n >= 0; n = src.FNodes[size_t(n)].Next) {
                const TNode& from = src.FNodes[size_t(n)];
                int32_t idx = NewNode(from.Hash, from.Key, from.Value, -1);
                *tail = idx;
                tail = &FNodes[size_t(idx)].Next;
            }
        }
        FCount = src.FCount;
    }

    // The first node, bucket by bucket and each chain from its head, that `pred`
    // accepts; -1 when none.
    template <class Pred>
    int32_t FindIf(Pred&& pred) const
    {
        for (uint32_t b = 0; b < FCapacity; ++b)
            for (int32_t n = FTable[b]; n >= 0; n = FNodes[size_t(n)].Next)
                if (pred(FNodes[size_t(n)]))
                    return n;
        return -1;
    }

    // Gives every stored node a new hash (the rule of its keys changed) and
    // re-chains it; the capacity stays.
    template <class HashOf>
    void RehashKeys(HashOf&& hashOf)
    {
        Rechain(FCapacity, [&](TNode& node) { node.Hash = hashOf(node.Key); });
    }

    // A moved-from table is left empty and usable.
    void TakeFrom(TChains& other) noexcept
    {
        FCapacity = other.FCapacity;
        FLoadFactor = other.FLoadFactor;
        FThreshold = other.FThreshold;
        FCount = other.FCount;
        FFree = other.FFree;
        FTable = std::move(other.FTable);
        FNodes = std::move(other.FNodes);
        other.Init(1, other.FLoadFactor);
    }

private:
    // New capacity 2 * old + 1; each old bucket in index order, each chain from head
    // to tail, is moved to the head of its new bucket.
    void Rehash()
    {
        Rechain(FCapacity * 2 + 1, [](TNode&) {});
        FThreshold = int64_t(FCapacity) * FLoadFactor / 100;
    }
    template <class Touch>
    void Rechain(uint32_t capacity, Touch&& touch)
    {
        std::vector<int32_t> old(capacity, -1);
        old.swap(FTable);
        FCapacity = capacity;
        for (int32_t head : old) {
            for (int32_t n = head; n >= 0;) {
                TNode& node = FNodes[size_t(n)];
                int32_t next = node.Next;
                touch(node);
                int32_t& bucket = FTable[node.Hash % FCapacity];
                node.Next = bucket;
                bucket = n;
                n = next;
            }
        }
    }
    int32_t NewNode(uint32_t hash, const K& key, const V& value, int32_t next)
    {
        if (FFree >= 0) {
            int32_t idx = FFree;
            TNode& node = FNodes[size_t(idx)];
            FFree = node.Next;
            node.Hash = hash;
            node.Key = key;
            node.Value = value;
            node.Next = next;
            return idx;
        }
        FNodes.push_back(TNode{hash, next, key, value});
        return int32_t(FNodes.size() - 1);
    }

    uint32_t FCapacity = 1;
    std::vector<int32_t> FTable;   // bucket heads, -1 for an empty bucket
    std::vector<TNode> FNodes;     // node storage; links are positions
    int32_t FFree = -1;            // freed nodes, linked through Next
    size_t FClearVisits = 0;
    int64_t FLoadFactor = 75;
    int64_t FThreshold = 0;
    uint32_t FCount = 0;
};

} // namespace hashtable_detail

template <class K, class V, class KeyComparer = TDefaultEqualityComparer<K>,
          class ValueComparer = TDefaultEqualityComparer<V>>
class THashTable {
    using TChains = hashtable_detail::TChains<K, V>;

public:
    // Walks keys or values bucket by bucket, each chain from its head.
    template <bool IsKey>
    class TEnumerator {
    public:
        using value_type = std::conditional_t<IsKey, K, V>;
        TEnumerator(const THashTable* map) : FMap(map) {}
        bool MoveNext()
        {
            const TChains& c = FMap->FChains;
            if (FNode >= 0) {
                FNode = c.Node(FNode).Next;
                if (FNode >= 0)
                    return true;
            }
            while (++FIndex < int64_t(c.Capacity())) {
                FNode = c.Head(uint32_t(FIndex));
                if (FNode >= 0)
                    return true;
            }
            FIndex = c.Capacity();
            return false;
        }
        const value_type& Current() const
        {
            const auto& n = FMap->FChains.Node(FNode);
            if constexpr (IsKey)
                return n.Key;
            else
                return n.Value;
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
        int64_t FIndex = -1;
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
        int32_t GetCount() const { return FMap->Count(); }
        std::vector<value_type> ToArray() const
        {
            std::vector<value_type> r;
            r.reserve(size_t(FMap->Count()));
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
            e.FIndex = FMap->FChains.Capacity();
            return e;
        }

    private:
        const THashTable* FMap;
    };
    using TKeyCollection = TCollection<true>;
    using TValueCollection = TCollection<false>;

    // ---- Constructors -------------------------------------------------------------
    THashTable(KeyComparer keyComparer, ValueComparer valueComparer, int32_t Capacity, int32_t LoadFactor)
        : FChains(Capacity, LoadFactor), FKeyComparer(std::move(keyComparer)), FValueComparer(std::move(valueComparer))
    {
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
        : FKeyComparer(std::move(other.FKeyComparer)), FValueComparer(std::move(other.FValueComparer))
    {
        FChains.TakeFrom(other.FChains);
    }
    THashTable& operator=(THashTable&& other) noexcept
    {
        if (this != &other) {
            FChains.TakeFrom(other.FChains);
            FKeyComparer = std::move(other.FKeyComparer);
            FValueComparer = std::move(other.FValueComparer);
        }
        return *this;
    }
    ~THashTable() = default;

    // ---- Properties ---------------------------------------------------------------
    int32_t Count() const { return int32_t(FChains.Count()); }
    int32_t Size() const { return Count(); }
    bool IsEmpty() const { return Count() == 0; }
    int32_t Capacity() const { return int32_t(FChains.Capacity()); }
    int32_t LoadFactor() const { return int32_t(FChains.LoadFactor()); }
    int32_t Threshold() const { return int32_t(FChains.Threshold()); }
    TKeyCollection Keys() const { return TKeyCollection(this); }
    TValueCollection Values() const { return TValueCollection(this); }

    // ---- Operations ---------------------------------------------------------------
    bool ContainsKey(const K& Key) const { return FindNode(Key) >= 0; }
    bool ContainsValue(const V& Value) const
    {
        return FChains.FindIf([&](const auto& n) { return FValueComparer.Equals(n.Value, Value); }) >= 0;
    }
    bool GetValue(const K& Key, V& Value) const
    {
        int32_t n = FindNode(Key);
        if (n < 0)
            return false;
        Value = FChains.Node(n).Value;
        return true;
    }
    V Get(const K& Key, const V& DefaultValue) const
    {
        int32_t n = FindNode(Key);
        return n < 0 ? DefaultValue : FChains.Node(n).Value;
    }
    V Get(const K& Key, const V& DefaultValue, bool& Found) const
    {
        int32_t n = FindNode(Key);
        Found = n >= 0;
        return n < 0 ? DefaultValue : FChains.Node(n).Value;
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
        V value{};
        Found = FChains.Remove(SlotHash(Key), SameAs(Key), value);
        return Found ? value : DefaultValue;
    }
    void Clear() { FChains.Clear(); }
    // Buckets and nodes Clear touched, over the table's life.
    size_t ClearVisits() const { return FChains.ClearVisits(); }
    size_t LongestChain() const { return FChains.LongestChain(); }
    // Copies capacity, load factor, each chain in its order and the count; values
    // are shared, not duplicated. A source of none leaves the table empty.
    void Assign(const THashTable* map)
    {
        if (map == this)
            return;
        Clear();
        if (map)
            FChains.CopyFrom(map->FChains);
    }

    // Calls f(key, value) for each pair in enumeration order.
    template <class F>
    void ForEach(F&& f) const
    {
        FChains.FindIf([&](const auto& n) {
            f(n.Key, n.Value);
            return false;
        });
    }

private:
    uint32_t SlotHash(const K& Key) const
    {
        uint32_t h = uint32_t(FKeyComparer.GetHashCode(Key));
        return ((h & 0x7FFFFFFFu) + 1u) & 0x7FFFFFFFu;
    }
    auto SameAs(const K& Key) const
    {
        return [this, &Key](const K& stored) { return FKeyComparer.Equals(stored, Key); };
    }
    int32_t FindNode(const K& Key) const { return FChains.Find(SlotHash(Key), SameAs(Key)); }
    // Returns the replaced value when the key was stored (Found true).
    V Store(const K& Key, const V& Value, bool& Found)
    {
        int32_t n = FChains.FindOrInsert(SlotHash(Key), SameAs(Key), [&]() -> const K& { return Key; }, Found);
        V& slot = FChains.Node(n).Value;
        V old = std::move(slot);
        slot = Value;
        return old;
    }

    TChains FChains{500, 75};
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
