// Keyed tables of the output drivers and fonts. The writers walk these tables in bucket
// order, so the hash functions, bucket counts and growth rule below decide the order of
// dictionary entries in written files: keep them exactly as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/hashtable.h"

namespace qvt {

// Case-insensitive hash of an 8-bit key (THashMap's): h = h * 33 XOR toupper(byte), from 5381.
inline uint32_t HashStringNoCase(const std::string& key) { return TStdNoCaseKeyPolicy::Hash(key); }
// Same length and equal bytes after ASCII upper-casing.
inline bool StringKeysEqual(const std::string& a, const std::string& b) { return TStdNoCaseKeyPolicy::Equal(a, b); }

// h = h * 31 + byte over the name's bytes; the cache keeps the result (0 = not computed,
// so an empty name is hashed again each time).
uint32_t HashNameBytes(int32_t& cache, const std::string& bytes);

// Works for any name object with a cached hash `hash` and its bytes `name`.
template <class Name>
uint32_t HashPDFName(Name* name) {
    return HashNameBytes(name->hash, name->name);
}
template <class Name>
bool PDFNamesEqual(const Name* a, const Name* b) {
    return a == b || (a && b && a->name == b->name);
}

// Separate chaining over a bucket array. A new node goes to the head of its chain; when a
// new key arrives while the count exceeds the limit, the table grows to 2n + 1 buckets
// and relinks every node (old buckets in order, each chain from its head) by its stored
// hash. Iteration: buckets upwards, each chain from its head. Owns its nodes only.
template <class K, class V, class Traits>
class TKeyedTable {
public:
    struct Node {
        uint32_t hash;
        K key;
        V value;
        Node* next;
    };

    TKeyedTable(uint32_t bucketCount, uint32_t loadPercent)
        : buckets_(bucketCount ? bucketCount : 1, nullptr),
          loadPercent_(loadPercent),
          limit_(static_cast<uint32_t>(buckets_.size()) * loadPercent / 100) {}
    virtual ~TKeyedTable() { Clear(); }

    TKeyedTable(const TKeyedTable&) = delete;
    TKeyedTable& operator=(const TKeyedTable&) = delete;

    V Get(const K& key, const V& defaultValue, bool& found) const {
        const Node* node = find(key, Traits::Hash(key));
        found = node != nullptr;
        return node ? node->value : defaultValue;
    }
    V Get(const K& key, const V& defaultValue) const {
        bool found = false;
        return Get(key, defaultValue, found);
    }

    bool Contains(const K& key) const { return find(key, Traits::Hash(key)) != nullptr; }

    // Replaces the value of an existing key (returning the old one) or inserts.
    V Put(const K& key, const V& value, const V& notFound, bool& replaced) {
        const uint32_t hash = Traits::Hash(key);
        if (Node* node = find(key, hash)) {
            V old = node->value;
            node->value = value;
            replaced = true;
            return old;
        }
        if (static_cast<uint32_t>(count_) > limit_) grow();
        Node*& head = buckets_[hash % buckets_.size()];
        head = new Node{hash, key, value, head};
        ++count_;
        replaced = false;
        return notFound;
    }
    V Put(const K& key, const V& value) {
        bool replaced = false;
        return Put(key, value, V{}, replaced);
    }

    // The stored key of an equal key, or nullptr (used where the table holds owned keys).
    const K* FindKey(const K& key) const {
        const Node* node = find(key, Traits::Hash(key));
        return node ? &node->key : nullptr;
    }

    void Remove(const K& key) {
        const uint32_t hash = Traits::Hash(key);
        for (Node** link = &buckets_[hash % buckets_.size()]; *link; link = &(*link)->next) {
            Node* node = *link;
            if (node->hash == hash && Traits::Equal(node->key, key)) {
                *link = node->next;
                delete node;
                --count_;
                return;
            }
        }
    }

    void Clear() {
        for (Node*& head : buckets_) {
            while (head) {
                Node* next = head->next;
                delete head;
                head = next;
            }
        }
        count_ = 0;
    }

    template <class Fn>
    void ForEach(Fn&& fn) const {
        for (const Node* head : buckets_)
            for (const Node* node = head; node; node = node->next) fn(node->key, node->value);
    }

    void GetKeys(std::vector<K>& keys) const {
        ForEach([&](const K& k, const V&) { keys.push_back(k); });
    }
    void GetValues(std::vector<V>& values) const {
        ForEach([&](const K&, const V& v) { values.push_back(v); });
    }

    uint32_t BucketCount() const { return static_cast<uint32_t>(buckets_.size()); }
    uint32_t LoadLimit() const { return limit_; }
    uint32_t LoadPercent() const { return loadPercent_; }
    int32_t Count() const { return count_; }

private:
    Node* find(const K& key, uint32_t hash) const {
        for (Node* node = buckets_[hash % buckets_.size()]; node; node = node->next)
            if (node->hash == hash && Traits::Equal(node->key, key)) return node;
        return nullptr;
    }

    void grow() {
        std::vector<Node*> fresh(buckets_.size() * 2 + 1, nullptr);
        for (Node* head : buckets_) {
            while (head) {
                Node* next = head->next;
                Node*& slot = fresh[head->hash % fresh.size()];
                head->next = slot;
                slot = head;
                head = next;
            }
        }
        buckets_.swap(fresh);
        limit_ = static_cast<uint32_t>(buckets_.size()) * loadPercent_ / 100;
    }

    std::vector<Node*> buckets_;
    uint32_t loadPercent_;
    uint32_t limit_;
    int32_t count_ = 0;
};

template <class Name>
struct TNameKeyTraits {
    static uint32_t Hash(Name* key) { return HashPDFName(key); }
    static bool Equal(const Name* a, const Name* b) { return PDFNamesEqual(a, b); }
};

// Entry table of a PDF or PostScript dictionary: always 60 buckets, limit 40 (67 percent).
template <class Name, class V>
class TNameHashTable : public TKeyedTable<Name*, V, TNameKeyTraits<Name>> {
public:
    static constexpr uint32_t kBuckets = 60;
    static constexpr uint32_t kLoadPercent = 67;
    TNameHashTable() : TKeyedTable<Name*, V, TNameKeyTraits<Name>>(kBuckets, kLoadPercent) {}
    // Sizes asked for by callers are ignored: the written order depends on these.
    TNameHashTable(uint32_t, uint32_t) : TNameHashTable() {}
};

class TPDFName;
class TPSName;
template <class V>
using TPdfHashTable = TNameHashTable<TPDFName, V>;
template <class V>
using TPsHashTable = TNameHashTable<TPSName, V>;

// Every unit below U+7530 gets a bucket of its own in a character table, so a lookup is one probe.
constexpr uint32_t kCharTableBuckets = 30000;

// Pointer keys (64-bit here, so never squeezed into a 32-bit key): the hash folds both halves.
struct TPtrKeyPolicy : TPlainKeyPolicy<const void*, TPtrKeyPolicy> {
    static uint32_t Hash(const void* key) {
        const auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key));
        return static_cast<uint32_t>(bits ^ (bits >> 32));
    }
    static bool Equal(const void* a, const void* b) { return a == b; }
};

template <class V>
class TPtrHashTable : public THashTable<const void*, V, TPtrKeyPolicy> {
public:
    using THashTable<const void*, V, TPtrKeyPolicy>::THashTable;
};

}  // namespace qvt
