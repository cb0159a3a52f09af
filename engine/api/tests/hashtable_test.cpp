#include "api/hashtable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

using namespace qvt;

namespace {

TEST(HashTableTest, GrowsToTwoNPlusOneAfterTheLimitIsPassed) {
  TIntHashTable<int> t(100);
  EXPECT_EQ(t.LoadLimit(), 75u);
  for (int i = 1; i <= 76; ++i) t.Put(i, i * 10);
  EXPECT_EQ(t.BucketCount(), 100u);
  t.Put(77, 770);
  EXPECT_EQ(t.BucketCount(), 201u);
  EXPECT_EQ(t.LoadLimit(), 150u);
  EXPECT_EQ(t.Count(), 77);
  for (int i = 1; i <= 77; ++i) EXPECT_EQ(t.Get(i, -1), i * 10) << i;
}

TEST(HashTableTest, PutReplacesAndReportsTheOldValue) {
  THashMap<int> t(10);
  bool replaced = true;
  EXPECT_EQ(t.Put("a", 1, -1, replaced), -1);
  EXPECT_FALSE(replaced);
  EXPECT_EQ(t.Put("A", 2, -1, replaced), 1);
  EXPECT_TRUE(replaced);
  EXPECT_EQ(t.Count(), 1);

  bool found = false;
  EXPECT_EQ(t.Get("a", 0, found), 2);
  EXPECT_TRUE(found);
  EXPECT_EQ(t.Get("b", 99, found), 99);
  EXPECT_FALSE(found);
}

TEST(HashTableTest, EmptyValueCountsAsFound) {
  TCHashMap<std::string> t(5);
  t.Put("k", "");
  bool found = false;
  EXPECT_EQ(t.Get("k", "def", found), "");
  EXPECT_TRUE(found);
}

TEST(HashTableTest, KeyPoliciesCompareAsTheirTableSays) {
  THashMap<int> noCase(10);
  noCase.Put("Helvetica", 1);
  EXPECT_EQ(noCase.Get("HELVETICA", 0), 1);

  TCHashMap<int> exact(10);
  exact.Put("Helvetica", 1);
  EXPECT_EQ(exact.Get("HELVETICA", 0), 0);
  EXPECT_EQ(exact.Get("Helvetica", 0), 1);

  TUWHashMap<int> uw(10);
  uw.Put(uwstring(u"stra\u00DFe"), 7);
  EXPECT_EQ(uw.Get(uwstring(u"STRASSE"), 0), 7);
  EXPECT_EQ(uw.Get(uwstring(u"Stra\u00DFe"), 0), 7);
  uw.Put(uwstring(u"STRASSE"), 8);
  EXPECT_EQ(uw.Count(), 1);

  // An ASCII key folded without ICU meets the same key folded by ICU, either way round.
  TUWHashMap<int> ascii(10);
  ascii.Put(uwstring(u"Strasse"), 1);
  ascii.Put(uwstring(u"font_weight"), 2);
  EXPECT_EQ(ascii.Get(uwstring(u"stra\u00DFe"), 0), 1);
  EXPECT_EQ(ascii.Get(uwstring(u"FONT_WEIGHT"), 0), 2);
  EXPECT_EQ(ascii.Get(uwstring(u"font_weigh"), 0), 0);
  EXPECT_EQ(ascii.Get(uwstring(u"font_weight\u00E9"), 0), 0);
  const uwstring* stored = ascii.FindKey(uwstring(u"FONT_weight"));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(*stored, uwstring(u"font_weight"));
  EXPECT_EQ(TUWNoCaseKeyPolicy::MakeProbe(uwstring(u"Stra\u00DFe")).hash,
            TUWNoCaseKeyPolicy::MakeProbe(uwstring(u"strasse")).hash);
}

TEST(HashTableTest, HashFunctionsPlaceKeysInTheirBuckets) {
  // (5381 * 33) ^ 'A' = 177573 ^ 65.
  EXPECT_EQ(TUWNoCaseKeyPolicy::MakeProbe(uwstring(u"a")).hash, 177636u);
  EXPECT_EQ(TStdNoCaseKeyPolicy::Hash("a"), 177636u);
  EXPECT_EQ(TStdExactKeyPolicy::Hash("A"), 177636u);
  // A byte above 0x7F is sign-extended: 5381 * 33 ^ 0xFFFFFF80.
  EXPECT_EQ(TStdExactKeyPolicy::Hash("\x80"), (5381u * 33u) ^ 0xFFFFFF80u);
  EXPECT_EQ(TInt32KeyPolicy::Hash(-1), 0x7FFFFFFFu);
  EXPECT_EQ(TIntAbsKeyPolicy::Hash(-5), 5u);
  EXPECT_EQ(TIntAbsKeyPolicy::Hash(INT_MIN), 0x80000000u);
}

TEST(HashTableTest, IntKeysOfOppositeSignShareABucketButStayApart) {
  TIntHashTable<int> t(7);
  t.Put(5, 1);
  t.Put(-5, 2);
  EXPECT_EQ(t.Count(), 2);
  EXPECT_EQ(t.Get(5, 0), 1);
  EXPECT_EQ(t.Get(-5, 0), 2);
  std::vector<int> keys;
  t.GetKeys(keys);
  EXPECT_EQ(keys, (std::vector<int>{-5, 5}));  // same chain, newest first
}

TEST(HashTableTest, IterationOrderIsBucketsThenChainHeads) {
  TUIntHashTable<char> t(5);  // limit 3
  t.Put(6, 'a');  // bucket 1
  t.Put(0, 'b');  // bucket 0
  t.Put(1, 'c');  // bucket 1, before 6
  t.Put(5, 'd');  // bucket 0, before 0
  std::vector<uint32_t> keys;
  t.GetKeys(keys);
  EXPECT_EQ(keys, (std::vector<uint32_t>{5, 0, 1, 6}));
  std::vector<char> values;
  t.GetValues(values);
  EXPECT_EQ(values, (std::vector<char>{'d', 'b', 'c', 'a'}));

  // The fifth insert grows to 11 buckets; 16 lands in bucket 5 ahead of 5.
  t.Put(16, 'e');
  EXPECT_EQ(t.BucketCount(), 11u);
  keys.clear();
  t.GetKeys(keys);
  EXPECT_EQ(keys, (std::vector<uint32_t>{0, 1, 16, 5, 6}));
}

TEST(HashTableTest, RemoveAndClear) {
  TUWCharHashTable<int> t(4);
  t.Put(u'a', 1);
  t.Put(u'e', 2);  // same bucket as 'a'
  t.Remove(u'z');
  EXPECT_EQ(t.Count(), 2);
  t.Remove(u'a');
  EXPECT_EQ(t.Count(), 1);
  EXPECT_FALSE(t.Contains(u'a'));
  EXPECT_EQ(t.Get(u'e', 0), 2);
  t.Clear();
  EXPECT_EQ(t.Count(), 0);
  EXPECT_EQ(t.BucketCount(), 4u);
  t.Put(u'x', 3);
  EXPECT_EQ(t.Get(u'x', 0), 3);
}

TEST(HashTableTest, CopyIsDeepAndKeepsOrder) {
  TUWHashMap<std::string> a(5);
  for (const char16_t* k : {u"one", u"two", u"three", u"four", u"five", u"six"}) a.Put(uwstring(k), "v");
  TUWHashMap<std::string> b(1);
  b = a;
  std::vector<uwstring> ka, kb;
  a.GetKeys(ka);
  b.GetKeys(kb);
  EXPECT_EQ(ka, kb);
  EXPECT_EQ(b.BucketCount(), a.BucketCount());
  b.Put(uwstring(u"ONE"), "changed");
  EXPECT_EQ(a.Get(uwstring(u"one"), ""), "v");
  EXPECT_EQ(b.Get(uwstring(u"one"), ""), "changed");
}

TEST(HashTableTest, ZeroBucketsIsUsable) {
  TCHashMap<int> t(0);
  t.Put("a", 1);
  t.Put("b", 2);
  EXPECT_EQ(t.Get("b", 0), 2);
}

TEST(LanguageMapTest, LookupFallsBackToTheDefault) {
  TLanguageMap m(500);
  bool replaced = true;
  m.Put(uwstring(u"deu"), 38, 0, replaced);
  EXPECT_FALSE(replaced);
  m.Put(uwstring(u"zho_TWN"), 29, 0, replaced);
  EXPECT_EQ(m.Lookup(uwstring(u"deu"), 0), 38);
  EXPECT_EQ(m.Lookup(uwstring(u"ZHO_twn"), 0), 29);
  EXPECT_EQ(m.Lookup(uwstring(u"xxx"), -4), -4);
}

}  // namespace
