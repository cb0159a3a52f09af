/*
 * Checks THashMap, which maps text keys to object pointers, against worked-out hash values, small
 * edge cases and a std::map model. The objects belong to the tests, so results are compared by
 * address. Case folding ties the tests together: it decides the hash, which keys count as equal
 * and whether a stored key is still found after a copy or a switch of SetCaseSensitive.
 */
#include "core/hashmap.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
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
    // Each step multiplies by 31 and adds the next UTF-16 unit: 'A' is 65 and 'B' 66, so 65 * 31 +
    // 66 = 2081. Unfolded, 97 * 31 + 98 gives the 3105 below.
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
    // Replacing hands back the old object but keeps the key as first stored, so GetKeys still
    // lists "ab" after this Put of "AB".
    EXPECT_EQ(m.Put("AB", &b, found), &a);
    EXPECT_TRUE(found);
    EXPECT_EQ(m.Get("Ab"), &b);
    std::vector<std::string> keys;
    m.GetKeys(keys);
    EXPECT_EQ(keys, std::vector<std::string>{"ab"});

    m.Put("Ä", &a);
    m.Put("ä", &b);
    // Folding leaves umlauts alone, so Ä and ä are two keys next to "ab".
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
    // Both keys hold &a and either may be found first, so the test accepts whichever one
    // RemoveObject reports.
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
    // 75 percent of 500 puts the threshold at 375. A new key makes the map grow only when the
    // count before it is already above that: the 376th key goes in at a count of 375, while the
    // 377th meets 376 and takes the capacity to 2 * 500 + 1 = 1001.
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

    // Assigning null empties the map but keeps its capacity.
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
    // The copy must take over the case setting too; a folding copy would treat "ab" and "AB" as
    // one key.
    THashMap<Obj> copy(exact);
    EXPECT_TRUE(copy.CaseSensitive());
    EXPECT_EQ(copy.Get("ab"), &a);
    EXPECT_EQ(copy.Get("AB"), &b);

    THashMap<Obj> m;
    m.Put("Key", &a);
    // "Key" was hashed in upper case, so the switch has to place stored keys anew by their exact
    // text, or the next Get could look in the wrong bucket.
    m.SetCaseSensitive(true);
    EXPECT_EQ(m.Get("Key"), &a);
    EXPECT_EQ(m.Get("KEY"), nullptr);
    m.SetCaseSensitive(false);
    EXPECT_EQ(m.Get("KEY"), &a);
}

TEST(HashMap, AgreesWithAModelUnderRandomEdits)
{
    // The model: upper-cased key -> (key as first stored, object).
    std::map<std::string, std::pair<std::string, Obj*>> model;
    std::vector<Obj> objs(20);
    // A small start makes the map grow while the edits run, and the fixed seed repeats the same
    // edits in each run.
    THashMap<Obj> m(7, 75);
    std::mt19937 rng(99);
    auto upper = [](std::string s) {
        for (auto& c : s)
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
        return s;
    };
    for (int step = 0; step < 20000; ++step) {
        std::string key = "k" + std::to_string(rng() % 500);
        if (rng() % 2)
            key = upper(key);
        Obj* obj = &objs[rng() % objs.size()];
        switch (rng() % 3) {
        case 0: {
            bool found = false;
            Obj* old = m.Put(key, obj, found);
            auto it = model.find(upper(key));
            ASSERT_EQ(found, it != model.end());
            ASSERT_EQ(old, found ? it->second.second : nullptr);
            if (found)
                it->second.second = obj;
            else
                model[upper(key)] = {key, obj};
            break;
        }
        case 1: {
            bool found = false;
            Obj* got = m.Remove(key, found);
            auto it = model.find(upper(key));
            ASSERT_EQ(found, it != model.end());
            if (found) {
                ASSERT_EQ(got, it->second.second);
                model.erase(it);
            }
            break;
        }
        // Several keys may hold obj, so the test does not predict which one goes: it takes the key
        // the map reports and checks that the model has obj under it.
        default: {
            std::string removed;
            bool held = false;
            for (const auto& [k, v] : model)
                held = held || v.second == obj;
            ASSERT_EQ(m.RemoveObject(obj, removed), held);
            if (held) {
                auto it = model.find(upper(removed));
                ASSERT_NE(it, model.end());
                ASSERT_EQ(it->second.second, obj);
                ASSERT_EQ(it->second.first, removed); // the key as first stored
                model.erase(it);
            }
        }
        }
    }
    ASSERT_EQ(m.Size(), model.size());
    std::vector<std::string> keys;
    std::vector<Obj*> objects;
    m.GetAll(keys, objects);
    for (size_t i = 0; i < keys.size(); ++i) {
        auto it = model.find(upper(keys[i]));
        ASSERT_NE(it, model.end());
        EXPECT_EQ(it->second.first, keys[i]);
        EXPECT_EQ(it->second.second, objects[i]);
        EXPECT_EQ(m.Get(keys[i]), objects[i]);
    }
}
