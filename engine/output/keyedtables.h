// Keyed tables of the output drivers and fonts. The writers walk these tables in bucket
// order, so the hash functions, bucket counts and growth rule below decide the order of
// dictionary entries in written files: keep them exactly as they are.
#pragma once

#include <cstdint>
#include <string>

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

template <class Name>
struct TNameKeyPolicy : TPlainKeyPolicy<Name*, TNameKeyPolicy<Name>> {
    static uint32_t Hash(Name* key) { return HashPDFName(key); }
    static bool Equal(const Name* a, const Name* b) { return PDFNamesEqual(a, b); }
};

// Entry table of a PDF or PostScript dictionary: always 60 buckets, limit 40 (67 percent).
// The dictionaries own the keys, so a table is never copied.
template <class Name, class V>
class TNameHashTable : public THashTable<Name*, V, TNameKeyPolicy<Name>> {
public:
    static constexpr uint32_t kBuckets = 60;
    static constexpr uint32_t kLoadPercent = 67;
    TNameHashTable() : THashTable<Name*, V, TNameKeyPolicy<Name>>(kBuckets, kLoadPercent) {}
    // Sizes asked for by callers are ignored: the written order depends on these.
    TNameHashTable(uint32_t, uint32_t) : TNameHashTable() {}
    TNameHashTable(const TNameHashTable&) = delete;
    TNameHashTable& operator=(const TNameHashTable&) = delete;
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
