/*
 * Checks the hash tables behind fonts, names and document information: how keys are hashed and
 * compared, what a lookup returns for an absent key, and in which order entries are listed. The
 * listing goes bucket by bucket, so the bucket count and the hash decide the order, and growth
 * changes it. Name keys are passed as pointers but compared by content.
 */
#include "output/keyedtables.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "output/pdfobjects.h"

using namespace qvt;

TEST(KeyedTables, StringNoCaseHashAndEquality) {
    // The hash starts at 5381, multiplies by 33 and mixes in each character in upper case: 65 is
    // 'A', and "a" gives the same value.
    EXPECT_EQ(HashStringNoCase("A"), (5381u * 33u) ^ 65u);
    EXPECT_EQ(HashStringNoCase("a"), HashStringNoCase("A"));
    EXPECT_TRUE(StringKeysEqual("Title", "TITLE"));
    EXPECT_FALSE(StringKeysEqual("Title", "Titles"));

    THashMap<std::string> info(50);
    info.Put("Title", "Plan");
    bool found = false;
    EXPECT_EQ(info.Get("TITLE", "", found), "Plan");
    EXPECT_TRUE(found);
    EXPECT_EQ(info.Get("title", ""), "Plan");
}

TEST(KeyedTables, NameHashIsCachedInTheName) {
    TPDFName a("A"), ab("AB"), empty("");
    EXPECT_EQ(HashPDFName(&a), 65u);
    // Each further byte multiplies the hash by 31: 65 * 31 + 66 = 2081.
    EXPECT_EQ(HashPDFName(&ab), 2081u);
    EXPECT_EQ(ab.hash, 2081);
    EXPECT_EQ(HashPDFName(&empty), 0u);
    EXPECT_EQ(empty.hash, 0);

    // A stale cache wins: names are not re-hashed once computed.
    TPDFName cached("B");
    cached.hash = 7;
    EXPECT_EQ(HashPDFName(&cached), 7u);
}

TEST(KeyedTables, EqualNamesAreOneKey) {
    TPdfHashTable<int> table;
    TPDFName first("Font"), second("Font"), other("font");
    table.Put(&first, 1);
    bool replaced = false;
    // Put hands back the value it replaced, here 1. The second name is another object with the
    // same text, so the count stays at 1.
    EXPECT_EQ(table.Put(&second, 2, -1, replaced), 1);
    EXPECT_TRUE(replaced);
    EXPECT_EQ(table.Get(&first, 0), 2);
    EXPECT_EQ(table.Get(&other, -1), -1);  // case matters for names
    EXPECT_EQ(table.Count(), 1);
}

TEST(KeyedTables, NameTableGrowsAfterFortyOneEntries) {
    // Single-byte names hash to their byte, so the order is checkable by hand.
    std::vector<std::unique_ptr<TPDFName>> names;
    TPdfHashTable<int> table(500, 90);  // sizes are fixed whatever the caller asks
    auto keyOrder = [&] {
        std::vector<TPDFName*> keys;
        table.GetKeys(keys);
        std::string order;
        for (auto* k : keys) order += k->name;
        return order;
    };
    for (char c = '!'; c <= 'I'; ++c) {  // 41 names, bytes 33..73
        names.push_back(std::make_unique<TPDFName>(std::string(1, c)));
        table.Put(names.back().get(), c);
    }
    EXPECT_EQ(table.BucketCount(), 60u);
    EXPECT_EQ(table.LoadLimit(), 40u);
    // Bytes 60..73 fall in buckets 0..13 and come first.
    EXPECT_EQ(keyOrder(), "<=>?@ABCDEFGHI!\"#$%&'()*+,-./0123456789:;");

    names.push_back(std::make_unique<TPDFName>("J"));
    table.Put(names.back().get(), 'J');
    // The 41st entry was still taken with 60 buckets; the 42nd makes it 60 * 2 + 1 = 121. The
    // bytes 33 to 74 are now all below the bucket count, so the keys come out in plain byte order.
    EXPECT_EQ(table.BucketCount(), 121u);
    EXPECT_EQ(table.LoadLimit(), 81u);
    EXPECT_EQ(keyOrder(), "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJ");
}

TEST(KeyedTables, NewestKeyOfABucketComesFirst) {
    TPDFName ab("AB"), e("e");  // 2081 and 101: both bucket 41
    TPdfHashTable<int> table;
    table.Put(&ab, 1);
    table.Put(&e, 2);
    std::vector<int> values;
    table.GetValues(values);
    EXPECT_EQ(values, (std::vector<int>{2, 1}));
}

TEST(KeyedTables, CharTableReturnsCallersDefault) {
    TUWCharHashTable<char16_t> table(kCharTableBuckets);
    table.Put(u'\u20AC', 0x80);
    // Starts as true so that the lookup has to clear it.
    bool found = true;
    EXPECT_EQ(table.Get(u'\u20AD', 0, found), 0);
    EXPECT_FALSE(found);
    EXPECT_EQ(table.Get(u'\u20AC', 0), 0x80);
    EXPECT_EQ(table.BucketCount(), 30000u);
}

TEST(KeyedTables, PointerKeysKeepAllBits) {
    // Two addresses 4 GiB apart must stay two keys.
    const auto* a = reinterpret_cast<const void*>(uintptr_t{0x100000010});
    // Cut to 32 bits both addresses would be 0x10 and the second Put would overwrite the first.
    const auto* b = reinterpret_cast<const void*>(uintptr_t{0x000000010});
    TPtrHashTable<int> table(500);
    table.Put(a, 1);
    table.Put(b, 2);
    EXPECT_EQ(table.Count(), 2);
    EXPECT_EQ(table.Get(a, 0), 1);
    EXPECT_EQ(table.Get(b, 0), 2);
}
