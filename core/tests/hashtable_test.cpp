#include "core/hashtable.h"

#include "core/dataset.h"

#include "core_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

using namespace qv;

namespace {

// Hash code = the key itself, so buckets and enumeration order can be worked out by hand.
struct IdentityComparer {
    bool Equals(int a, int b) const { return a == b; }
    int32_t GetHashCode(int v) const { return v; }
};
using IntTable = THashTable<int, std::string, IdentityComparer>;

std::vector<int> KeysOf(const IntTable& t) { return t.Keys().ToArray(); }

} // namespace

TEST(HashTable, NewTableIsEmpty)
{
    THashTable<std::string, int> t;
    EXPECT_EQ(t.Count(), 0);
    EXPECT_EQ(t.Size(), 0);
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_EQ(t.Capacity(), 500);
    EXPECT_EQ(t.Threshold(), 375);
    EXPECT_TRUE(t.Keys().ToArray().empty());
    EXPECT_FALSE(t.Values().GetEnumerator().MoveNext());
}

TEST(HashTable, GrowsAtThresholdsAndKeepsEveryPair)
{
    THashTable<TGUID, int> t(500, 75);
    struct Step {
        int keys;
        int capacity;
    } steps[] = {{376, 500}, {377, 1001}, {751, 1001}, {752, 2003}, {1503, 2003}, {1504, 4007}};
    int added = 0;
    for (const auto& s : steps) {
        for (; added < s.keys; ++added)
            t.Add(IntToGUID(added + 1), added);
        EXPECT_EQ(t.Capacity(), s.capacity) << s.keys << " keys";
        EXPECT_EQ(t.Count(), s.keys);
    }
    for (int i = 0; i < added; ++i)
        ASSERT_EQ(t.Get(IntToGUID(i + 1), -1), i);

    // Replacing at the threshold never grows.
    THashTable<int, int> full(4, 75); // threshold 3
    for (int i = 0; i < 4; ++i)
        full.Add(i, i);
    full.Add(2, 20);
    EXPECT_EQ(full.Capacity(), 4);
    EXPECT_EQ(full.Count(), 4);
    EXPECT_EQ(full.Get(2, 0), 20);

    // A load factor of 0 would leave the threshold at 0 however far the table grew.
    THashTable<int, int> zero(2, 0);
    for (int i = 0; i < 50; ++i)
        zero.Add(i, i);
    EXPECT_EQ(zero.Count(), 50);
    EXPECT_EQ(zero.Get(49, -1), 49);
    EXPECT_LT(zero.Capacity(), 100000);
}

TEST(HashTable, EnumeratesBucketByBucketChainsFromHead)
{
    IntTable t(IdentityComparer(), 3, 100); // slot hash = key + 1, threshold 3
    for (int k : {0, 21, 2, 1})
        t.Add(k, "v" + std::to_string(k));
    // Bucket 0: 2; bucket 1: 21 then 0 (newest at the head); bucket 2: 1.
    EXPECT_EQ(KeysOf(t), (std::vector<int>{2, 21, 0, 1}));

    t.Add(5, "v5"); // 4 > 3: grows to 7 buckets, moving each chain head first
    EXPECT_EQ(t.Capacity(), 7);
    // Bucket 1 now holds 0 before 21 (moved in reverse); 5 lands in bucket 6.
    EXPECT_EQ(KeysOf(t), (std::vector<int>{0, 21, 1, 2, 5}));
    EXPECT_EQ(t.Values().ToArray(), (std::vector<std::string>{"v0", "v21", "v1", "v2", "v5"}));

    std::vector<int> walked;
    auto e = t.Keys().GetEnumerator();
    while (e.MoveNext())
        walked.push_back(e.Current());
    EXPECT_EQ(walked, KeysOf(t));
}

TEST(HashTable, PutRemoveAndGetValue)
{
    THashTable<std::string, int> t;
    bool found = true;
    EXPECT_EQ(t.Put("a", 1, -1, found), -1);
    EXPECT_FALSE(found);
    EXPECT_EQ(t.Put("a", 2, -1, found), 1);
    EXPECT_TRUE(found);
    EXPECT_EQ(t.Count(), 1);

    int out = 99;
    EXPECT_FALSE(t.GetValue("missing", out));
    EXPECT_EQ(out, 99);
    EXPECT_TRUE(t.GetValue("a", out));
    EXPECT_EQ(out, 2);
    EXPECT_EQ(t.Get("missing", 7, found), 7);
    EXPECT_FALSE(found);

    EXPECT_EQ(t.Remove("missing", -5, found), -5);
    EXPECT_FALSE(found);
    EXPECT_EQ(t.Count(), 1);
    EXPECT_EQ(t.Remove("a", -5, found), 2);
    EXPECT_TRUE(found);
    EXPECT_EQ(t.Count(), 0);

    // Freed nodes are reused without disturbing the others.
    for (int i = 0; i < 50; ++i)
        t.Add("k" + std::to_string(i), i);
    for (int i = 0; i < 50; i += 2)
        t.Remove("k" + std::to_string(i), -1);
    for (int i = 100; i < 110; ++i)
        t.Add("k" + std::to_string(i), i);
    EXPECT_EQ(t.Count(), 35);
    for (int i = 1; i < 50; i += 2)
        EXPECT_EQ(t.Get("k" + std::to_string(i), -1), i);
    EXPECT_TRUE(t.ContainsValue(105));
    EXPECT_FALSE(t.ContainsValue(4));

    t.Clear();
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_EQ(t.Capacity(), 500);
}

// A table that grew large keeps its buckets; a later clear of a few pairs touches only
// their chains and leaves no pair behind, whether they were removed first or not.
TEST(HashTable, ClearingFewPairsOfAGrownTableCostsWhatItFrees)
{
    THashTable<int, int> t(5, 75);
    for (int i = 0; i < 20000; ++i)
        t.Add(i, i);
    t.Clear();
    const int32_t grown = t.Capacity();
    ASSERT_GT(grown, 20000);
    for (int round = 0; round < 100; ++round) {
        const size_t before = t.ClearVisits();
        for (int i = 0; i < 3; ++i)
            t.Add(round * 7 + i, i);
        t.Remove(round * 7, -1);
        t.Clear();
        ASSERT_LE(t.ClearVisits() - before, 3u);
        ASSERT_TRUE(t.IsEmpty());
        for (int i = 0; i < 3; ++i)
            ASSERT_FALSE(t.ContainsKey(round * 7 + i));
        ASSERT_TRUE(t.Keys().ToArray().empty());
    }
    EXPECT_EQ(t.Capacity(), grown);
    t.Add(5, 5);
    EXPECT_EQ(t.Get(5, -1), 5);
}

TEST(HashTable, StringKeysAndComparers)
{
    THashTable<std::string, int> ordinal;
    ordinal.Add("abc", 1);
    ordinal.Add("ABC", 2);
    EXPECT_EQ(ordinal.Count(), 2);

    THashTable<std::string, int, TCaseInsensitiveStringComparer> folded(TCaseInsensitiveStringComparer(), 500, 75);
    folded.Add("abc", 1);
    folded.Add("ABC", 2);
    EXPECT_EQ(folded.Count(), 1);
    EXPECT_EQ(folded.Keys().ToArray(), std::vector<std::string>{"abc"});
    EXPECT_EQ(folded.Get("aBc", 0), 2);
}

TEST(HashTable, CopiesKeepCapacityCountAndOrder)
{
    IntTable src(IdentityComparer(), 3, 100);
    for (int k : {0, 21, 2, 1, 5, 8, 42})
        src.Add(k, "v" + std::to_string(k));

    IntTable assigned(IdentityComparer(), 11, 50);
    assigned.Add(99, "gone");
    assigned.Assign(&src);
    IntTable copied(src);
    IntTable copiedWith(IdentityComparer(), src);
    for (const IntTable* c : {&assigned, &copied, &copiedWith}) {
        EXPECT_EQ(c->Capacity(), src.Capacity());
        EXPECT_EQ(c->Count(), src.Count());
        EXPECT_EQ(KeysOf(*c), KeysOf(src));
        EXPECT_EQ(c->Values().ToArray(), src.Values().ToArray());
        EXPECT_FALSE(c->ContainsKey(99));
    }
    assigned.Assign(&assigned);
    EXPECT_EQ(KeysOf(assigned), KeysOf(src));
    assigned.Assign(nullptr);
    EXPECT_TRUE(assigned.IsEmpty());
    EXPECT_EQ(assigned.Capacity(), src.Capacity());

    IntTable moved(std::move(copied));
    EXPECT_EQ(KeysOf(moved), KeysOf(src));
    EXPECT_TRUE(copied.IsEmpty()); // NOLINT: a table moved from stays usable
    copied.Add(1, "again");
    EXPECT_EQ(copied.Get(1, ""), "again");
}

using qv::testing::TCounted;

TEST(HashTable, FreeTableValuesAndListItems)
{
    int deaths = 0;
    THashTable<int, TCounted*> t;
    for (int i = 0; i < 5; ++i)
        t.Add(i, new TCounted(&deaths));
    t.Add(2, t.Get(2, nullptr)); // same object again: still freed once
    TCounted* kept = t.Get(3, nullptr);
    EXPECT_EQ(t.Remove(3, nullptr), kept); // removing hands the object back, never frees it
    EXPECT_EQ(deaths, 0);
    delete kept;
    FreeTableValues(&t);
    EXPECT_EQ(deaths, 5);
    EXPECT_EQ(t.Count(), 4);
    FreeTableValues<int, TCounted>(static_cast<THashTable<int, TCounted*>*>(nullptr));

    std::vector<TCounted*> list{new TCounted(&deaths), new TCounted(&deaths)};
    FreeListItems(&list);
    EXPECT_EQ(deaths, 7);
    EXPECT_EQ(list, (std::vector<TCounted*>{nullptr, nullptr}));
}

TEST(HashTable, AgreesWithStdMapUnderRandomEdits)
{
    THashTable<int, int> t(7, 75);
    std::map<int, int> model;
    std::mt19937 rng(4711);
    for (int step = 0; step < 20000; ++step) {
        int key = int(rng() % 3000);
        int value = int(rng());
        if (rng() % 3 == 0) {
            bool found = false;
            int got = t.Remove(key, -1, found);
            auto it = model.find(key);
            ASSERT_EQ(found, it != model.end());
            if (found) {
                ASSERT_EQ(got, it->second);
                model.erase(it);
            }
        } else {
            t.Add(key, value);
            model[key] = value;
        }
    }
    ASSERT_EQ(t.Count(), int(model.size()));
    std::vector<int> keys = t.Keys().ToArray();
    std::sort(keys.begin(), keys.end());
    std::vector<int> expected;
    for (const auto& [k, v] : model) {
        expected.push_back(k);
        ASSERT_EQ(t.Get(k, -1), v);
    }
    EXPECT_EQ(keys, expected);
}

namespace {

TGUID GuidOf(uint64_t a, uint64_t b)
{
    TGUID g;
    g.D1 = uint32_t(a >> 32);
    g.D2 = uint16_t(a >> 16);
    g.D3 = uint16_t(a);
    for (int i = 0; i < 8; ++i)
        g.D4[i] = uint8_t(b >> (56 - 8 * i));
    return g;
}

// Undoes h ^= h >> 29.
uint64_t UnShift29(uint64_t y)
{
    uint64_t x = y;
    for (int i = 0; i < 3; ++i)
        x = y ^ (x >> 29);
    return x;
}

// GUIDs a file could hold, each family made to share one hash under a rule without a
// secret (the first two against the rule this program once had), or merely alike:
// numbered ones, and ones that differ in a single byte or in two.
std::vector<std::vector<TGUID>> GuidFamilies(size_t n)
{
    const uint64_t k = 0x9E3779B97F4A7C15ull, c = 0x632BE59BD9B4E019ull;
    std::vector<std::vector<TGUID>> families(6);
    for (uint64_t t = 1; t <= n; ++t) {
        // One 32-bit code: the same first half, the second chosen per key.
        const uint64_t a = 0x1234567800010002ull;
        const uint64_t h = UnShift29((t << 32) | (t ^ 0xABCDEFu));
        families[0].push_back(GuidOf(a, (h ^ (a * k)) - (c + (a << 6) + (a >> 2))));
        // One 64-bit hash, every first half different.
        const uint64_t h64 = UnShift29(0x0123456789ABCDEFull);
        const uint64_t a2 = t * 0x10001ull;
        families[1].push_back(GuidOf(a2, (h64 ^ (a2 * k)) - (c + (a2 << 6) + (a2 >> 2))));
        families[2].push_back(IntToGUID(int32_t(t)));
        families[3].push_back(GuidOf(0, t));
        families[4].push_back(GuidOf(t << 40, 0));
        families[5].push_back(GuidOf(0x5555, (t & 0xFF) | ((t >> 8) << 48)));
    }
    return families;
}

} // namespace

// Whatever GUIDs an event holds, no bucket gets more than a handful: one that took them
// all would make each lookup walk the whole event.
TEST(HashTable, GuidsMadeToShareAHashSpreadOverTheBuckets)
{
    const size_t n = 20000;
    int family = 0;
    for (const std::vector<TGUID>& keys : GuidFamilies(n)) {
        THashTable<TGUID, int> table(500, 75);
        std::unordered_set<TGUID> set;
        for (const TGUID& g : keys) {
            table.Put(g, 1, 0);
            set.insert(g);
        }
        ASSERT_EQ(table.Count(), int32_t(n)) << "family " << family;
        ASSERT_EQ(set.size(), n) << "family " << family;
        EXPECT_LE(table.LongestChain(), 16u) << "family " << family;
        size_t largest = 0;
        for (size_t b = 0; b < set.bucket_count(); ++b)
            largest = std::max(largest, set.bucket_size(b));
        EXPECT_LE(largest, 16u) << "family " << family;
        ++family;
    }
}

// Names a file could hold (pictures, roles), chosen to share one bucket of the table's
// final size under the library's string hash, which anyone can work out: they spread.
TEST(HashTable, TextKeysMadeToShareABucketSpreadOverTheBuckets)
{
    const size_t n = 1400; // a table of 500 buckets has grown to 2003 for them
    const uint32_t buckets = 2003;
    const std::hash<std::string> publicRule;
    THashTable<std::string, int> table(500, 75);
    for (uint64_t t = 0; table.Count() < int32_t(n); ++t) {
        const std::string key = "picture" + std::to_string(t);
        const uint64_t h = publicRule(key);
        if (((uint32_t(h ^ (h >> 32)) & 0x7FFFFFFFu) + 1u) % buckets == 0)
            table.Put(key, 1, 0);
    }
    ASSERT_EQ(table.Capacity(), int32_t(buckets));
    EXPECT_LE(table.LongestChain(), 16u);
}

// The standard containers filled from imports, event files and the service's answers:
// names chosen to share one bucket under the library's string hash spread under the
// secret one.
TEST(HashTable, TextsMadeToShareABucketOfAStandardSetSpreadUnderTheSecretHash)
{
    const size_t n = 1500;
    std::unordered_set<std::string> open;
    open.reserve(n);
    const size_t buckets = open.bucket_count();
    const std::hash<std::string> publicRule;
    std::vector<std::string> names;
    for (uint64_t t = 0; names.size() < n; ++t) {
        std::string name = "Guest " + std::to_string(t);
        if (publicRule(name) % buckets == 0)
            names.push_back(std::move(name));
    }
    std::unordered_set<std::string, TSecretTextHasher> keyed;
    keyed.reserve(n);
    for (const std::string& name : names) {
        open.insert(name);
        keyed.insert(name);
    }
    ASSERT_EQ(open.bucket_count(), buckets);
    ASSERT_EQ(open.bucket_size(0), n); // the public rule puts them all together
    size_t largest = 0;
    for (size_t b = 0; b < keyed.bucket_count(); ++b)
        largest = std::max(largest, keyed.bucket_size(b));
    EXPECT_LE(largest, 16u);
}
