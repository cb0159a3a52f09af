/*
 * Exercises the sorted and unsorted string lists, in their UTF-16 form and their 8-bit form. Most
 * cases add keys, sometimes sort them, and compare the order that Keys reads back, or the index
 * that Find writes. Sorting depends on state held in the list: the sorted flag, the duplicate
 * mode, the sort options and the sort descriptors, from which entries get their sort keys. Tests
 * with descriptors therefore add these before the keys. Copies and moves are checked for entries
 * that must refer to the new list's own options and descriptors.
 */
#include "api/stringlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace qvt;

namespace {

uwstring U(const char* utf8) { return uwstring(icu::UnicodeString::fromUTF8(utf8)); }
std::string S(const uwstring& s) { return s.ToUTF8(); }

// Reads the keys in list order as UTF-8. The key type is tested at compile time, so 8-bit keys are
// taken as they are and UTF-16 keys go through S.
template <class List>
std::vector<std::string> Keys(const List& list) {
  std::vector<std::string> keys;
  for (int32_t i = 0; i < list.Count(); ++i) {
    if constexpr (std::is_same_v<std::decay_t<decltype(list[i].key)>, std::string>)
      keys.push_back(list[i].key);
    else
      keys.push_back(S(list[i].key));
  }
  return keys;
}

// Returns the message of a list_error, or a fixed text when nothing was thrown, so one comparison
// checks both the throw and its wording. Exceptions of other types pass through.
std::string ListErrorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const list_error& e) {
    return e.what();
  }
  return "(no list_error)";
}

TEST(StringListTest, SortedListDuplicateModes) {
  TUWStringList<uwstring> ignore;
  // The flag is set while the list is empty, so each Add can place its key in order and no Sort
  // call is needed.
  ignore.sorted = true;
  EXPECT_TRUE(ignore.Add(U("Alpha"), U("old")));
  EXPECT_FALSE(ignore.Add(U("ALPHA"), U("new")));  // the default options ignore case
  EXPECT_EQ(ignore.Count(), 1);
  EXPECT_EQ(S(ignore[0].value), "old");

  TUWStringList<uwstring> accept;
  accept.sorted = true;
  accept.duplicates = kDupAccept;
  accept.Add(U("Alpha"), U("old"));
  EXPECT_TRUE(accept.Add(U("ALPHA"), U("new")));
  EXPECT_EQ(Keys(accept), (std::vector<std::string>{"ALPHA", "Alpha"}));  // the new one first

  TUWStringList<uwstring> error;
  error.sorted = true;
  error.duplicates = kDupError;
  error.Add(U("Alpha"), U("old"));
  EXPECT_EQ(ListErrorText([&] { error.Add(U("alpha"), U("new")); }), "TStringList: duplicate string");
  // The refused key must leave the list as it was.
  EXPECT_EQ(error.Count(), 1);

  TUWStringList<void*> keysOnly;
  keysOnly.sorted = true;
  keysOnly.duplicates = kDupError;
  keysOnly.Add(U("x"));
  // The key-only Add is expected to report a different prefix from the Add with a value above, so
  // the two texts are not interchangeable.
  EXPECT_EQ(ListErrorText([&] { keysOnly.Add(U("X")); }), "TUWStringList: duplicate string");
  EXPECT_EQ(keysOnly[0].value, nullptr);
}

TEST(StringListTest, SortedAddAndFindByBisection) {
  TUWStringList<void*> list;
  list.sorted = true;
  int32_t index = 99;
  // On an empty list the insertion place is the end, which Find reports as -1 and not as 0.
  EXPECT_FALSE(list.Find(U("a"), index));
  EXPECT_EQ(index, -1);
  for (const char* k : {"m", "C", "x", "a"}) list.Add(U(k));
  EXPECT_EQ(Keys(list), (std::vector<std::string>{"a", "C", "m", "x"}));
  const struct {
    const char* key;
    bool found;
    int32_t index;
  } cases[] = {
      {"A", true, 0}, {"c", true, 1}, {"x", true, 3}, {"b", false, 1}, {"n", false, 3}, {"z", false, -1}, {"", false, 0},
  };
  // For a missing key the index is the place to insert it: "b" belongs before "C" at 1. "z"
  // belongs after the last key and gives -1, not 4.
  for (const auto& c : cases) {
    EXPECT_EQ(list.Find(U(c.key), index), c.found) << c.key;
    EXPECT_EQ(index, c.index) << c.key;
  }

  // Every present key is found and every gap reports its insertion place, over many sizes.
  std::mt19937 rng(7);
  // The offset of 1000 keeps each key at four digits, so text order equals number order. The keys
  // are 1002, 1004 and so on; the odd number 1000 + 2i + 1 falls just before key i, so its
  // insertion place is i as well.
  for (int n : {1, 2, 3, 7, 64, 101}) {
    std::vector<int> values(n);
    for (int i = 0; i < n; ++i) values[i] = 2 * i + 2;
    std::shuffle(values.begin(), values.end(), rng);
    TUWStringList<void*> big;
    big.sorted = true;
    for (int v : values) big.Add(U(std::to_string(1000 + v).c_str()));
    ASSERT_EQ(big.Count(), n);
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(big.Find(U(std::to_string(1000 + 2 * i + 2).c_str()), index));
      EXPECT_EQ(index, i);
      EXPECT_FALSE(big.Find(U(std::to_string(1000 + 2 * i + 1).c_str()), index));
      EXPECT_EQ(index, i);
    }
    EXPECT_FALSE(big.Find(U("9999"), index));
    EXPECT_EQ(index, -1);
  }
}

TEST(StringListTest, UnsortedListKeepsOrderAndDuplicates) {
  TUWStringList<uwstring> list;
  list.duplicates = kDupError;  // only sorted lists refuse duplicates
  list.Add(U("b"), U("1"));
  list.Add(U("a"), U("2"));
  list.Add(U("B"), U("3"));
  EXPECT_EQ(Keys(list), (std::vector<std::string>{"b", "a", "B"}));
  // The start value is neither a valid index nor -1, so the checks show that Find wrote its
  // result.
  int32_t index = -5;
  EXPECT_TRUE(list.Find(U("B"), index));
  EXPECT_EQ(index, 0);  // the first equal entry
  EXPECT_FALSE(list.Find(U("c"), index));
  EXPECT_EQ(index, -1);
  EXPECT_TRUE(list.modified);

  list.InsertAt(1, U("q"), U("4"));
  // An index equal to Count() is allowed and appends.
  list.InsertAt(list.Count(), U("z"), U("5"));
  EXPECT_EQ(Keys(list), (std::vector<std::string>{"b", "q", "a", "B", "z"}));
}

TEST(StringListTest, SortOrdersByTheOptions) {
  TUWStringList<void*> list;
  for (const char* k : {"b", "C", "a", "B2"}) list.Add(U(k));
  // Sort sets the direction back to 1 and sorts upwards, so a descending order asked for here has
  // no effect.
  list.sortOpts.direction = -1;
  list.Sort();
  EXPECT_EQ(list.sortOpts.direction, 1);
  EXPECT_TRUE(list.sorted);
  EXPECT_EQ(Keys(list), (std::vector<std::string>{"a", "b", "B2", "C"}));

  TUWStringList<void*> exact;
  exact.sortOpts.ignoreCase = false;
  for (const char* k : {"b", "C", "a"}) exact.Add(U(k));
  exact.Sort();
  // With case respected, "C" (0x43) comes before "a" (0x61), and the lower-case "c" below is not
  // found.
  EXPECT_EQ(Keys(exact), (std::vector<std::string>{"C", "a", "b"}));
  int32_t index;
  EXPECT_FALSE(exact.Find(U("c"), index));
}

TEST(StringListTest, SetTextSplitsLines) {
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"one\r\ntwo\r\nthree", {"one", "two", "three"}},
      {"\n", {""}},
      {"a\n\nb", {"a", "", "b"}},
      {"", {}},
      {"a\n", {"a"}},
      {"a\r", {"a"}},
      {"x\r\r\n", {"x\r"}},
      {"\r", {}},
  };
  // SetText replaces the old entry and clears the sorted flag, as lines must keep their order. One
  // carriage return before a line feed belongs to the line end, so "x\r\r\n" keeps the other. A
  // line end closes a line and does not open a new one: "a\n" gives one line, and "\n" gives one
  // empty line.
  for (const auto& c : cases) {
    TUWStringList<void*> list;
    list.Add(U("old"));
    list.sorted = true;
    list.SetText(U(c.text));
    EXPECT_FALSE(list.sorted);
    EXPECT_EQ(Keys(list), c.lines) << c.text;
  }
  TUWStringList<void*> list;  // lines keep their order even when equal
  list.SetText(U("b\na\nb"));
  EXPECT_EQ(Keys(list), (std::vector<std::string>{"b", "a", "b"}));
}

// Builds a sort descriptor for AddSortDesc, which takes over its ownership. With the defaults the
// length is left open, the order is ascending and case counts.
std::unique_ptr<TUWSortDesc> Desc(int32_t source, int32_t type, int32_t start, int32_t length = -1,
                                  int32_t direction = 1, bool ignoreCase = false) {
  auto d = std::make_unique<TUWSortDesc>();
  d->source = source;
  d->type = type;
  d->start = start;
  d->length = length;
  d->direction = direction;
  d->ignoreCase = ignoreCase;
  return d;
}

TEST(StringListTest, NumericSortKeys) {
  TUWStringList<void*> list;
  list.AddSortDesc(Desc(kSortSourceSubstring, 2, 0));
  for (const char* k : {"40", "EUR -3.00", "7 pcs", "-12.5", "0", "0.5", "-0.5", "-12.55", "1e2", "99"}) list.Add(U(k));
  list.Sort();
  // The number is picked out of the text around it, and an exponent is understood: "1e2" is 100
  // and follows "99".
  EXPECT_EQ(Keys(list),
            (std::vector<std::string>{"-12.55", "-12.5", "EUR -3.00", "-0.5", "0", "0.5", "7 pcs", "40", "99", "1e2"}));
  int32_t index;
  // A text without a number counts as 0, so a sorted list finds it equal to "0".
  EXPECT_TRUE(list.Find(U("abc"), index));
  EXPECT_EQ(S(list[index].key), "0");
  // Since "abc" equals the entry "0", the default duplicate mode drops it.
  EXPECT_FALSE(list.Add(U("abc")));
  EXPECT_TRUE(list.Find(U("x 7 y"), index));  // compared by the number alone
  EXPECT_EQ(S(list[index].key), "7 pcs");

  EXPECT_EQ(MakeNumericSortKey(false, "125", 1), "P2125" + std::string(27, '0'));
  // For a negative number each digit is replaced by its difference from 9, so 125 becomes 874 and
  // the filling zeros become nines. A larger magnitude then sorts lower: -12.55 gives 8744 and
  // precedes -12.5 with 8749. As N comes before P, negative keys precede positive ones.
  EXPECT_EQ(MakeNumericSortKey(true, "125", 1), "NX874" + std::string(27, '9'));
}

TEST(StringListTest, FieldDateAndTextKeys) {
  TUWStringList<void*> list;
  list.AddSortDesc(Desc(kSortSourceField, 4, 1, -1, -1));       // date, newest first
  list.AddSortDesc(Desc(kSortSourceField, 0, 0, -1, 1, true));  // then name, any case
  for (const char* k : {"bob\t20240101", "Ann\t20240101", "cid\t20240229120000", "dan\tnot a date", "eve"}) list.Add(U(k));
  list.Sort();
  // "Ann" and "bob" tie on the date and are ordered by the second key. Entries with an unreadable
  // or missing date come last even though the dates run downwards.
  EXPECT_EQ(Keys(list), (std::vector<std::string>{"cid\t20240229120000", "Ann\t20240101", "bob\t20240101", "dan\tnot a date",
                                                  "eve"}));
  ASSERT_NE(list[0].sortKey, nullptr);
  ASSERT_EQ(list[0].sortKey->Count(), 2u);
  // The 14 digits given are filled with zeros to 17, so dates of different precision compare as
  // plain text.
  EXPECT_EQ(S(list[0].sortKey->At(0)->text), "20240229120000000");

  // Substring keys, with backslash escapes resolved in text keys.
  TUWStringList<void*> sub;
  sub.AddSortDesc(Desc(kSortSourceSubstring, 0, 2, 3));
  for (const char* k : {"xxc\\tz", "xxbzz", "x"}) sub.Add(U(k));
  sub.Sort();
  EXPECT_EQ(Keys(sub), (std::vector<std::string>{"x", "xxbzz", "xxc\\tz"}));
  // The three units from position 2 are cut out first and the escape is resolved afterwards,
  // leaving two characters. Resolving first would have kept the "z" too.
  EXPECT_EQ(S(sub[2].sortKey->At(0)->text), "c\t");
}

TEST(StringListTest, CopyIsIndependentOfTheOriginal) {
  auto original = std::make_unique<TUWStringList<uwstring>>();
  original->AddSortDesc(Desc(kSortSourceSubstring, 2, 0));
  original->Add(U("10"), U("ten"));
  original->Add(U("9"), U("nine"));
  // The flag is set by hand while the entries still stand as 10, 9; the Sort on the copy puts them
  // in order.
  original->sorted = true;
  original->duplicates = kDupAccept;

  TUWStringList<uwstring> copy;
  copy = *original;
  original.reset();  // the copy may not point into it any more
  copy.Sort();
  EXPECT_EQ(Keys(copy), (std::vector<std::string>{"9", "10"}));
  EXPECT_EQ(copy.duplicates, kDupAccept);
  ASSERT_EQ(copy.sortDescs.size(), 1u);
  // Sort keys and entries hold pointers to the descriptors and options of a list. After the
  // assignment they must point into the copy, since the original is gone.
  EXPECT_EQ(copy[0].sortKey->At(0)->desc, copy.sortDescs[0].get());
  EXPECT_EQ(copy[0].options, &copy.sortOpts);
  // "009.0" equals 9 by number, and the copied accept mode lets it in, which moves "10" to index
  // 2.
  copy.Add(U("009.0"), U("again"));
  EXPECT_EQ(copy.Count(), 3);

  TUWStringList<uwstring> moved(std::move(copy));
  // The options are a member of the list, so their address changes with a move and the entries
  // must be pointed to the new place.
  EXPECT_EQ(moved[0].options, &moved.sortOpts);
  int32_t index;
  EXPECT_TRUE(moved.Find(U("10"), index));
  EXPECT_EQ(index, 2);
}

TEST(StringListTest, EightBitTwin) {
  TStringList<int> list;
  list.sorted = true;
  list.duplicates = kDupError;
  list.Add("beta", 2);
  list.Add("Alpha", 1);
  EXPECT_EQ(Keys(list), (std::vector<std::string>{"Alpha", "beta"}));
  EXPECT_EQ(ListErrorText([&] { list.Add("ALPHA", 3); }), "TStringList: duplicate string");
  int32_t index;
  EXPECT_TRUE(list.Find("BETA", index));
  EXPECT_EQ(list[index].value, 2);

  TStringList<void*> numbers;
  auto d = std::make_unique<TSortDesc>();
  // The other descriptor fields keep their defaults, which are enough to sort whole keys by
  // number.
  d->type = 8;
  numbers.AddSortDesc(std::move(d));
  for (const char* k : {"40", "-3", "7", "-12.5", "0"}) numbers.Add(k);
  numbers.Sort();
  EXPECT_EQ(Keys(numbers), (std::vector<std::string>{"-12.5", "-3", "0", "7", "40"}));
  numbers.SetText("a\r\nb");
  EXPECT_EQ(Keys(numbers), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
