#include "core/hashmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qv;

namespace {
struct Obj {
    int id;
};
} // namespace

TEST(HashMap, KeyHashIsTheFixedPolynomial)
{
    THashMap<Obj> m;
    EXPECT_EQ(m.HashOf("ab"), 2081u); // upper-cased first
    EXPECT_EQ(m.HashOf(""), 0u);
    EXPECT_EQ(m.HashOf("\xC3\xA4"), 0xE4u); // one UTF-16 unit, not folded
    m.SetCaseSensitive(true);
    EXPECT_EQ(m.HashOf("ab"), 3105u);
    EXPECT_EQ(m.HashOf("\xF0\x9F\x98\x80"), 0xD83Du * 31u + 0xDE00u); // surrogate pair
}

TEST(HashMap, CaseRules)
{
    Obj a{1}, b{2};
    THashMap<Obj> m;
    EXPECT_EQ(m.Put("ab", &a), nullptr);
    bool found = false;
    EXPECT_EQ(m.Put("AB", &b, found), &a);
    EXPECT_TRUE(found);
    EXPECT_EQ(m.Get("Ab"), &b);
    std::vector<std::string> keys;
    m.GetKeys(keys);
    EXPECT_EQ(keys, std::vector<std::string>{"ab"});

    m.Put("Ä", &a);
    m.Put("ä", &b);
    EXPECT_EQ(m.Size(), 3u);

    THashMap<Obj> exact;
    exact.SetCaseSensitive(true);
    exact.Put("ab", &a);
    exact.Put("AB", &b);
    EXPECT_EQ(exact.Size(), 2u);
    EXPECT_EQ(exact.Get("Ab", found), nullptr);
    EXPECT_FALSE(found);
}

TEST(HashMap, RemoveAndRemoveObject)
{
    Obj a{1}, b{2}, c{3};
    THashMap<Obj> m;
    m.Put("x", &a);
    m.Put("y", &a);
    m.Put("z", &b);
    bool found = true;
    EXPECT_EQ(m.Remove("missing", found), nullptr);
    EXPECT_FALSE(found);
    EXPECT_EQ(m.Size(), 3u);

    std::string key = "unchanged";
    EXPECT_FALSE(m.RemoveObject(&c, key));
    EXPECT_EQ(key, "unchanged");
    EXPECT_TRUE(m.RemoveObject(&a, key));
    EXPECT_TRUE(key == "x" || key == "y");
    EXPECT_EQ(m.Size(), 2u);
    EXPECT_TRUE(m.ContainsObject(&a)); // the second key stays
    EXPECT_EQ(m.Remove("z"), &b);
    EXPECT_FALSE(m.ContainsObject(&b));
}

TEST(HashMap, GrowsAndCopies)
{
    std::vector<Obj> objs(400);
    THashMap<Obj> m(500, 75);
    for (int i = 0; i < 376; ++i)
        m.Put("key" + std::to_string(i), &objs[size_t(i)]);
    EXPECT_EQ(m.Capacity(), 500u);
    m.Put("KEY0", &objs[0]); // replacing at the threshold never grows
    EXPECT_EQ(m.Capacity(), 500u);
    m.Put("key376", &objs[376]);
    EXPECT_EQ(m.Capacity(), 1001u);
    EXPECT_EQ(m.Size(), 377u);
    for (int i = 0; i < 377; ++i)
        ASSERT_EQ(m.Get("KEY" + std::to_string(i)), &objs[size_t(i)]);

    THashMap<Obj> copy = THashMap<Obj>::CreateCopy(m);
    std::vector<std::string> k1, k2;
    std::vector<Obj*> o1, o2;
    m.GetAll(k1, o1);
    copy.GetAll(k2, o2);
    EXPECT_EQ(k1, k2);
    EXPECT_EQ(o1, o2);
    EXPECT_EQ(copy.Capacity(), m.Capacity());
    std::vector<std::pair<std::string, Obj*>> sl;
    copy.GetAll_SL(sl);
    ASSERT_EQ(sl.size(), 377u);
    EXPECT_EQ(sl[0].first, k1[0]);
    EXPECT_EQ(sl[0].second, o1[0]);

    copy.Assign(nullptr);
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(copy.Capacity(), 1001u);
    m.Clear();
    EXPECT_EQ(m.Size(), 0u);
    EXPECT_EQ(m.Get("key1"), nullptr);
}

TEST(HashMap, CopiesAndSwitchesKeepKeysFindable)
{
    Obj a{1}, b{2};
    THashMap<Obj> exact;
    exact.SetCaseSensitive(true);
    exact.Put("ab", &a);
    exact.Put("AB", &b);
    THashMap<Obj> copy(exact);
    EXPECT_TRUE(copy.CaseSensitive());
    EXPECT_EQ(copy.Get("ab"), &a);
    EXPECT_EQ(copy.Get("AB"), &b);

    THashMap<Obj> m;
    m.Put("Key", &a);
    m.SetCaseSensitive(true);
    EXPECT_EQ(m.Get("Key"), &a);
    EXPECT_EQ(m.Get("KEY"), nullptr);
    m.SetCaseSensitive(false);
    EXPECT_EQ(m.Get("KEY"), &a);
}
