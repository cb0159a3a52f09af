// The engine's chained hash table and its key policies. Every registry of the engine is one
// of these; iteration order (bucket by bucket, each chain from its head) is part of the
// contract because output such as XML declarations follows it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "api/uwstring.h"

namespace qvt {

// A key policy tells the table how to hash and compare keys:
//   struct Probe { uint32_t hash; ... };   built once per operation from the probed key
//   using Extra = ...;                      cached per node (e.g. the folded key), may be empty
//   static Probe MakeProbe(const K&);
//   static bool Matches(const Probe&, const K& nodeKey, const Extra& nodeExtra);
//   static Extra MakeExtra(Probe&&);
// TPlainKeyPolicy builds one from a plain Hash and Equal.
template <class K, class Derived>
struct TPlainKeyPolicy {
  struct Probe {
    uint32_t hash;
    const K* key;
  };
  struct Extra {};
  static Probe MakeProbe(const K& key) { return Probe{Derived::Hash(key), &key}; }
  static bool Matches(const Probe& p, const K& nodeKey, const Extra&) { return Derived::Equal(*p.key, nodeKey); }
  static Extra MakeExtra(Probe&&) { return Extra{}; }
};

template <class K, class V, class Policy>
class THashTable {
public:
  static constexpr uint32_t kLoadPercent = 75;

  // loadPercent: the count (in percent of the buckets) past which a new key grows the table.
  explicit THashTable(uint32_t buckets, uint32_t loadPercent = kLoadPercent) : loadPercent_(loadPercent) {
    Init(buckets);
  }
  THashTable(const THashTable& other) { CopyFrom(other); }
  THashTable(THashTable&& other) noexcept { Steal(other); }
  THashTable& operator=(const THashTable& other) {
    if (this != &other) {
      THashTable copy(other);
      Release();
      Steal(copy);
    }
    return *this;
  }
  THashTable& operator=(THashTable&& other) noexcept {
    if (this != &other) {
      Release();
      Steal(other);
    }
    return *this;
  }
  virtual ~THashTable() { Release(); }

  // Replaces the value of a present key (returning the old one, replaced = true) or inserts
  // (returning notFound, replaced = false).
  V Put(const K& key, const V& value, const V& notFound, bool& replaced) {
    auto probe = Policy::MakeProbe(key);
    if (Node* n = Find(probe)) {
      V old = std::move(n->value);
      n->value = value;
      replaced = true;
      return old;
    }
    replaced = false;
    if (static_cast<uint32_t>(count_) > limit_) Grow();
    const uint32_t b = probe.hash % buckets_.size;
    const uint32_t h = probe.hash;
    Node* node = new Node{h, key, Policy::MakeExtra(std::move(probe)), value, buckets_.heads[b]};
    buckets_.heads[b] = node;
    ++count_;
    return notFound;
  }
  V Put(const K& key, const V& value) {
    bool replaced = false;
    return Put(key, value, V{}, replaced);
  }

  V Get(const K& key, const V& def, bool& found) const {
    if (const Node* n = Find(Policy::MakeProbe(key))) {
      found = true;
      return n->value;
    }
    found = false;
    return def;
  }
  V Get(const K& key, const V& def) const {
    bool found = false;
    return Get(key, def, found);
  }
  bool Contains(const K& key) const { return Find(Policy::MakeProbe(key)) != nullptr; }

  // The stored key equal to key, or nullptr; for tables that own their keys.
  const K* FindKey(const K& key) const {
    const Node* n = Find(Policy::MakeProbe(key));
    return n ? &n->key : nullptr;
  }

  void Remove(const K& key) {
    const auto probe = Policy::MakeProbe(key);
    Node** link = &buckets_.heads[probe.hash % buckets_.size];
    for (Node* n = *link; n; link = &n->next, n = n->next) {
      if (n->hash == probe.hash && Policy::Matches(probe, n->key, n->extra)) {
        *link = n->next;
        delete n;
        --count_;
        return;
      }
    }
  }

  void Clear() {
    // Stops after the last node: the heads beyond it were never touched (see TBuckets).
    for (Node** head = buckets_.begin(); count_ > 0 && head != buckets_.end(); ++head) {
      while (*head) {
        Node* next = (*head)->next;
        delete *head;
        *head = next;
        --count_;
      }
    }
    count_ = 0;
  }

  void GetKeys(std::vector<K>& keys) const {
    ForEach([&](const K& k, const V&) { keys.push_back(k); });
  }
  void GetValues(std::vector<V>& values) const {
    ForEach([&](const K&, const V& v) { values.push_back(v); });
  }

  // Walks all entries in iteration order: buckets upwards, each chain from its head.
  template <class F>
  void ForEach(F&& f) const {
    for (const Node* head : buckets_)
      for (const Node* n = head; n; n = n->next) f(n->key, n->value);
  }

  int32_t Count() const { return count_; }
  uint32_t BucketCount() const { return buckets_.size; }
  uint32_t LoadLimit() const { return limit_; }
  uint32_t LoadPercent() const { return loadPercent_; }

private:
  struct Node {
    uint32_t hash;
    K key;
    [[no_unique_address]] typename Policy::Extra extra;
    V value;
    Node* next;
  };

  template <class P>
  Node* Find(const P& probe) const {
    for (Node* n = buckets_.heads[probe.hash % buckets_.size]; n; n = n->next)
      if (n->hash == probe.hash && Policy::Matches(probe, n->key, n->extra)) return n;
    return nullptr;
  }

  uint32_t LimitFor(uint64_t buckets) const { return static_cast<uint32_t>(buckets * loadPercent_ / 100); }

  void Init(uint32_t buckets) {
    // A table of no buckets would divide by zero on the first lookup.
    if (buckets == 0) buckets = 1;
    buckets_ = TBuckets(buckets);
    limit_ = LimitFor(buckets);
    count_ = 0;
  }

  // 2n + 1 buckets, nodes relinked by their stored hash at the head of their new chain.
  void Grow() {
    const uint64_t grown = 2 * static_cast<uint64_t>(buckets_.size) + 1;
    if (grown > UINT32_MAX) return;
    TBuckets fresh(static_cast<uint32_t>(grown));
    for (Node* head : buckets_) {
      for (Node* n = head; n;) {
        Node* next = n->next;
        const uint32_t b = n->hash % static_cast<uint32_t>(grown);
        n->next = fresh.heads[b];
        fresh.heads[b] = n;
        n = next;
      }
    }
    buckets_ = std::move(fresh);
    limit_ = LimitFor(grown);
  }

  void CopyFrom(const THashTable& other) {
    buckets_ = TBuckets(other.buckets_.size);
    loadPercent_ = other.loadPercent_;
    limit_ = other.limit_;
    count_ = 0;
    try {
      for (uint32_t b = 0; b < other.buckets_.size; ++b) {
        // Rebuild each chain in the same order so that iteration order is kept.
        Node** tail = &buckets_.heads[b];
        for (const Node* n = other.buckets_.heads[b]; n; n = n->next) {
          *tail = new Node{n->hash, n->key, n->extra, n->value, nullptr};
          tail = &(*tail)->next;
          ++count_;
        }
      }
    } catch (...) {
      Clear();
      throw;
    }
  }

  void Steal(THashTable& other) noexcept {
    buckets_ = std::move(other.buckets_);
    loadPercent_ = other.loadPercent_;
    limit_ = other.limit_;
    count_ = other.count_;
    other.buckets_ = TBuckets(1);
    other.limit_ = 0;
    other.count_ = 0;
  }

  void Release() {
    Clear();
    buckets_ = TBuckets();
  }

  // The chain heads come zeroed from calloc: a large table (the character tables hold one
  // head per code unit) then costs only the pages its entries touch, not a cleared block
  // each, which is most of what loading the library used to cost.
  struct TBuckets {
    Node** heads = nullptr;
    uint32_t size = 0;
    TBuckets() = default;
    explicit TBuckets(uint32_t n) : heads(static_cast<Node**>(std::calloc(n, sizeof(Node*)))), size(n) {
      if (!heads) throw std::bad_alloc();
    }
    TBuckets(const TBuckets&) = delete;
    TBuckets& operator=(const TBuckets&) = delete;
    TBuckets(TBuckets&& other) noexcept : heads(other.heads), size(other.size) {
      other.heads = nullptr;
      other.size = 0;
    }
    TBuckets& operator=(TBuckets&& other) noexcept {
      if (this != &other) {
        std::free(heads);
        heads = other.heads;
        size = other.size;
        other.heads = nullptr;
        other.size = 0;
      }
      return *this;
    }
    ~TBuckets() { std::free(heads); }
    Node** begin() const { return heads; }
    Node** end() const { return heads + size; }
  };

  TBuckets buckets_;
  uint32_t loadPercent_ = kLoadPercent;
  uint32_t limit_ = 0;
  int32_t count_ = 0;
};

// --- key policies -------------------------------------------------------------------

inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// uwstring keys without regard to case: hashed and compared upper-cased independently of the
// library locale. The upper-cased key is kept in the node so a lookup folds only the probed key;
// an ASCII key (nearly every one) is folded on the fly, without ICU and without a copy.
struct TUWNoCaseKeyPolicy {
  struct Probe {
    uint32_t hash;
    const uwstring* key;  // ASCII: compared folded on the fly
    uwstring upper;       // otherwise: the key upper-cased by ICU
  };
  using Extra = uwstring;
  static char16_t AsciiUpper16(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c; }
  static uint32_t HashUpper(const icu::UnicodeString& upper) {
    uint32_t h = 5381;
    const char16_t* p = upper.getBuffer();
    for (int32_t i = 0, n = upper.length(); i < n; ++i) h = (h * 33) ^ static_cast<uint32_t>(p[i]);
    return h;
  }
  static Probe MakeProbe(const uwstring& key) {
    // Root upper-casing maps ASCII to ASCII exactly as below, so the hash is the same.
    const char16_t* p = key.getBuffer();
    const int32_t n = key.length();
    uint32_t h = 5381;
    int32_t i = 0;
    for (; p && i < n && p[i] < 0x80; ++i) h = (h * 33) ^ static_cast<uint32_t>(AsciiUpper16(p[i]));
    if (p && i == n) return Probe{h, &key, uwstring()};
    // Folded the same way whatever the library locale, so a key stored under one locale is
    // still found under another ("tr" upper-cases i to a dotted I).
    Probe probe{0, nullptr, key};
    probe.upper.toUpper(icu::Locale::getRoot());
    probe.hash = HashUpper(probe.upper);
    return probe;
  }
  static bool Matches(const Probe& p, const uwstring&, const Extra& nodeUpper) {
    if (!p.key) return p.upper == nodeUpper;
    const int32_t n = p.key->length();
    if (n != nodeUpper.length()) return false;
    const char16_t* a = p.key->getBuffer();
    const char16_t* b = nodeUpper.getBuffer();
    for (int32_t i = 0; i < n; ++i)
      if (AsciiUpper16(a[i]) != b[i]) return false;
    return true;
  }
  static Extra MakeExtra(Probe&& p) {
    if (!p.key) return std::move(p.upper);
    uwstring upper(*p.key);
    for (int32_t i = 0, n = upper.length(); i < n; ++i) {
      const char16_t c = upper.charAt(i);
      if (c != AsciiUpper16(c)) upper.setCharAt(i, AsciiUpper16(c));
    }
    return upper;
  }
};

// 8-bit keys without regard to ASCII case.
struct TStdNoCaseKeyPolicy : TPlainKeyPolicy<std::string, TStdNoCaseKeyPolicy> {
  static uint32_t Hash(const std::string& key) {
    uint32_t h = 5381;
    for (char c : key) h = (h * 33) ^ static_cast<uint32_t>(static_cast<unsigned char>(AsciiUpper(c)));
    return h;
  }
  static bool Equal(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
  }
};

// 8-bit keys compared byte for byte; bytes are sign-extended into the hash.
struct TStdExactKeyPolicy : TPlainKeyPolicy<std::string, TStdExactKeyPolicy> {
  static uint32_t Hash(const std::string& key) {
    uint32_t h = 5381;
    for (char c : key) h = (h * 33) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    return h;
  }
  static bool Equal(const std::string& a, const std::string& b) { return a == b; }
};

struct TInt32KeyPolicy : TPlainKeyPolicy<int32_t, TInt32KeyPolicy> {
  static uint32_t Hash(int32_t key) { return static_cast<uint32_t>(key) & 0x7FFFFFFFu; }
  static bool Equal(int32_t a, int32_t b) { return a == b; }
};

struct TIntAbsKeyPolicy : TPlainKeyPolicy<int32_t, TIntAbsKeyPolicy> {
  // Computed unsigned so that INT32_MIN has an absolute value too.
  static uint32_t Hash(int32_t key) {
    return key < 0 ? 0u - static_cast<uint32_t>(key) : static_cast<uint32_t>(key);
  }
  static bool Equal(int32_t a, int32_t b) { return a == b; }
};

struct TUIntKeyPolicy : TPlainKeyPolicy<uint32_t, TUIntKeyPolicy> {
  static uint32_t Hash(uint32_t key) { return key; }
  static bool Equal(uint32_t a, uint32_t b) { return a == b; }
};

struct TUWCharKeyPolicy : TPlainKeyPolicy<char16_t, TUWCharKeyPolicy> {
  static uint32_t Hash(char16_t key) { return key; }
  static bool Equal(char16_t a, char16_t b) { return a == b; }
};

// --- the table family -----------------------------------------------------------------

template <class T>
class TUWHashMap : public THashTable<uwstring, T, TUWNoCaseKeyPolicy> {
public:
  using THashTable<uwstring, T, TUWNoCaseKeyPolicy>::THashTable;
};

template <class T>
class THashMap : public THashTable<std::string, T, TStdNoCaseKeyPolicy> {
public:
  using THashTable<std::string, T, TStdNoCaseKeyPolicy>::THashTable;
};

template <class T>
class TCHashMap : public THashTable<std::string, T, TStdExactKeyPolicy> {
public:
  using THashTable<std::string, T, TStdExactKeyPolicy>::THashTable;
};

template <class T>
class TInt32HashTable : public THashTable<int32_t, T, TInt32KeyPolicy> {
public:
  using THashTable<int32_t, T, TInt32KeyPolicy>::THashTable;
};

template <class T>
class TIntHashTable : public THashTable<int32_t, T, TIntAbsKeyPolicy> {
public:
  using THashTable<int32_t, T, TIntAbsKeyPolicy>::THashTable;
};

template <class T>
class TUIntHashTable : public THashTable<uint32_t, T, TUIntKeyPolicy> {
public:
  using THashTable<uint32_t, T, TUIntKeyPolicy>::THashTable;
};

template <class T>
class TUWCharHashTable : public THashTable<char16_t, T, TUWCharKeyPolicy> {
public:
  using THashTable<char16_t, T, TUWCharKeyPolicy>::THashTable;
};

// Language tags (ISO 639-2, "zho_" + country) to the shaper's language codes.
class TLanguageMap : public TUWHashMap<int32_t> {
public:
  using TUWHashMap<int32_t>::TUWHashMap;
  int32_t Lookup(const uwstring& tag, int32_t def) const { return Get(tag, def); }
};

}  // namespace qvt
