/*
 * Tests the UTF-16 string class together with the library locale, the returned string buffer and
 * the exception family. Most checks convert the result to UTF-8 with U8 and compare it with a
 * literal. The locale is shared state: the case mapping follows it, and the tests expect en_GB at
 * the start, so each test that changes it must put it back. Conversions are tried with good
 * encodings, unknown names and null converters, as these differ in what they leave in the target.
 */
#include "api/uwstring.h"

#include <gtest/gtest.h>

#include <string>

#include "api/exceptions.h"

using qvt::uwstring;

namespace {

// Takes the ICU base type and wraps it, so plain ICU strings and uwstring results can both be
// compared.
std::string U8(const icu::UnicodeString& s) { return uwstring(s).ToUTF8(); }

TEST(UwstringTest, ConstructionAndAssignment) {
  EXPECT_TRUE(uwstring().IsEmpty());
  EXPECT_EQ(U8(uwstring(u"abc")), "abc");
  EXPECT_EQ(U8(uwstring(3, u'x')), "xxx");
  EXPECT_TRUE(uwstring(0, u'x').IsEmpty());
  uwstring s(u"long text");
  // Assigning a single character replaces the whole text and does not append.
  s = u'Q';
  EXPECT_EQ(U8(s), "Q");
  s = u"other";
  EXPECT_EQ(U8(s), "other");
  icu::UnicodeString base(u"from icu");
  s = base;
  EXPECT_EQ(U8(s), "from icu");
}

TEST(UwstringTest, Editing) {
  uwstring s(u"bc");
  s.Prepend(u"a");
  s += u"d";
  s += icu::UnicodeString(u"e");
  EXPECT_EQ(U8(s), "abcde");
  EXPECT_EQ(U8(s + u"!"), "abcde!");
  // The addition above made a new string and left its operand alone.
  EXPECT_EQ(U8(s), "abcde");
}

TEST(UwstringTest, SetLength) {
  uwstring s(u"12");
  s.SetLength(5, u'0');
  EXPECT_EQ(U8(s), "12000");
  s.SetLength(1, u'0');
  EXPECT_EQ(U8(s), "1");
  // The fill character is used only for growth, so setting the present length changes nothing.
  s.SetLength(1, u'9');
  EXPECT_EQ(U8(s), "1");
}

TEST(UwstringTest, MidAndSubStr) {
  struct Case {
    int start, count;
    const char* mid;
    const char* sub;
  } cases[] = {
      {1, -1, "bc", "bc"}, {0, 2, "ab", "ab"}, {1, 99, "bc", "bc"}, {3, 1, "", ""},
      {3, -1, "", ""},     {7, 2, "", ""},     {-2, 1, "a", "a"},
  };
  uwstring abc(u"abc");
  // A count of -1 means the rest, and a start at or past the end gives an empty text. A negative
  // start is moved to 0 without shortening the count: -2 with count 1 gives "a", not nothing.
  for (const auto& c : cases) {
    EXPECT_EQ(U8(abc.Mid(c.start, c.count)), c.mid) << c.start << "," << c.count;
    EXPECT_EQ(U8(qvt::SubStr(abc, c.start, c.count)), c.sub) << c.start << "," << c.count;
  }
}

TEST(UwstringTest, SurrogatePairs) {
  uwstring s(u"a\U0001F600b");
  // The emoji takes two units, at 1 and 2. Only the index of its first half counts as a pair.
  ASSERT_EQ(s.length(), 4);
  EXPECT_FALSE(s.IsSurrogatePairAt(0));
  EXPECT_TRUE(s.IsSurrogatePairAt(1));
  EXPECT_FALSE(s.IsSurrogatePairAt(2));
  EXPECT_FALSE(s.IsSurrogatePairAt(3));
  EXPECT_FALSE(s.IsSurrogatePairAt(-1));
  uwstring lone(u"x");
  lone += static_cast<char16_t>(0xD83D);
  // The check must not look for a second half beyond the end.
  EXPECT_FALSE(lone.IsSurrogatePairAt(1));  // high surrogate at the last index
}

TEST(UwstringTest, CaseMappingUsesLibraryLocale) {
  uwstring strasse(u"stra\u00DFe");
  uwstring up = strasse.ToUpper();
  EXPECT_EQ(U8(up), "STRASSE");
  // The sharp s becomes two letters, so six units grow to seven and the mapping cannot be done in
  // place unit by unit.
  EXPECT_EQ(up.length(), 7);
  EXPECT_EQ(U8(uwstring(u"ABC").ToLower()), "abc");

  uwstring s(u"MiXed");
  s.ChangeCase(0);
  EXPECT_EQ(U8(s), "MiXed");
  s.ChangeCase(1);
  EXPECT_EQ(U8(s), "mixed");
  s.ChangeCase(2);
  EXPECT_EQ(U8(s), "MIXED");

  // Turkish dotted capital I shows that the locale really is the library's.
  {
    // The scope object puts the previous locale back at the closing brace, which the check after
    // the block relies on.
    qvt::TLibraryLocaleScope scope("tr_TR");
    EXPECT_EQ(U8(uwstring(u"i").ToUpper()), "\u0130");
  }
  EXPECT_EQ(U8(uwstring(u"i").ToUpper()), "I");
}

TEST(UwstringTest, ConversionsToBytes) {
  EXPECT_EQ(uwstring(u"\u20AC").ToWindows1252(), "\x80");
  EXPECT_EQ(uwstring(u"\u00E9").ToUTF8(), "\xC3\xA9");
  EXPECT_EQ(uwstring().ToUTF8(), "");
  EXPECT_EQ(uwstring(u"\u00E9").ToEncoding(u"ISO-8859-1"), "\xE9");
  EXPECT_EQ(uwstring(u"abc").ToEncoding(u"no-such-charset"), "");

  // Starts with old content to show that a failed conversion clears the target.
  std::string out = "stale";
  uwstring(u"x").ToEncodingInto(out, u"no-such-charset");
  EXPECT_EQ(out, "");
  // A stateful encoding that needs more than four bytes a unit still converts whole.
  uwstring(u"\u3042").ToEncodingInto(out, u"ISO-2022-JP");
  // One unit becomes eight bytes: three to switch the character set, two for the character and
  // three to switch back.
  EXPECT_EQ(out, "\x1B$B$\"\x1B(B");

  std::string kept = "kept";
  uwstring(u"x").ToCodepage(kept, nullptr);
  // A null converter leaves the target untouched, unlike an unknown encoding name, which empties
  // it.
  EXPECT_EQ(kept, "kept");
  UErrorCode err = U_ZERO_ERROR;
  UConverter* conv = ucnv_open("UTF-8", &err);
  ASSERT_TRUE(U_SUCCESS(err));
  uwstring(u"\u00FC").ToCodepage(kept, conv);
  EXPECT_EQ(kept, "\xC3\xBC");
  // The conversion only borrows the converter, so whoever opened it has to close it.
  ucnv_close(conv);
}

TEST(UwstringTest, ConversionsFromBytes) {
  uwstring s;
  s.FromWindows1252("\x80x");
  EXPECT_EQ(U8(s), "\u20ACx");

  s.FromEncoding("\xC3\xA9", 2, u"UTF-8");
  EXPECT_EQ(U8(s), "\u00E9");
  s.FromEncoding("abc", 3, u"no-such-charset");
  // The text from the call before must be gone, so a failure cannot pass for old content.
  EXPECT_TRUE(s.IsEmpty());
  // Encoding names come from documents: long or non-ASCII ones are refused, not handed
  // to ICU (whose UTF-16 entry overran its name buffer on such a name).
  for (const std::u16string& bad : {std::u16string(59, u'\uFFFF'), std::u16string(200, u'a'), std::u16string(u"UTF-\u00E98")}) {
    s.FromEncoding("abc", 3, icu::UnicodeString(bad.data(), static_cast<int32_t>(bad.size())));
    EXPECT_TRUE(s.IsEmpty());
  }
  s.FromEncoding("abc", 3, u"utf-8");
  EXPECT_EQ(U8(s), "abc");

  UErrorCode err = U_ZERO_ERROR;
  UConverter* conv = ucnv_open("ISO-8859-1", &err);
  ASSERT_TRUE(U_SUCCESS(err));
  s.FromCodepage("\xFC", conv);
  EXPECT_EQ(U8(s), "\u00FC");
  s.FromCodepageBytes("ab", 2, conv);
  EXPECT_EQ(U8(s), "ab");
  s.FromCodepageBytes("zz", 2, nullptr);
  // With a null converter the earlier "ab" stays, and the new bytes are ignored.
  EXPECT_EQ(U8(s), "ab");
  ucnv_close(conv);
}

TEST(UwstringTest, LibraryLocaleSwap) {
  ASSERT_NE(qvt::GetCurrentLocale(), nullptr);
  // This holds only if the tests run earlier in the same process have restored the locale.
  EXPECT_STREQ(qvt::GetCurrentLocale()->getName(), "en_GB");

  std::unique_ptr<icu::Locale> prev;
  // The previous locale is handed over in prev, and the caller needs it for the later restore.
  qvt::SwapLibraryLocale("de_DE", prev);
  ASSERT_NE(prev, nullptr);
  EXPECT_STREQ(prev->getName(), "en_GB");
  EXPECT_STREQ(qvt::GetCurrentLocale()->getName(), "de_DE");

  // A bogus id installs en_GB and still hands the previous locale back.
  std::unique_ptr<icu::Locale> prev2;
  qvt::SwapLibraryLocale(std::string(400, 'x'), prev2);
  ASSERT_NE(prev2, nullptr);
  EXPECT_STREQ(prev2->getName(), "de_DE");
  EXPECT_STREQ(qvt::GetCurrentLocale()->getName(), "en_GB");

  // Restores run in the reverse order of the swaps: first back to de_DE, then to en_GB.
  qvt::RestoreLibraryLocale(std::move(prev2));
  EXPECT_STREQ(qvt::GetCurrentLocale()->getName(), "de_DE");
  qvt::RestoreLibraryLocale(std::move(prev));
  EXPECT_STREQ(qvt::GetCurrentLocale()->getName(), "en_GB");
}

TEST(UwstringTest, ReturnBuffer) {
  const char16_t* first = qvt::lyt_return_string(uwstring(u"first"));
  ASSERT_NE(first, nullptr);
  // Each text is read before the next call, so the test does not depend on how long an earlier
  // pointer stays valid.
  EXPECT_EQ(std::u16string(first), u"first");
  const char16_t* second = qvt::lyt_return_string(uwstring(u"2"));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(std::u16string(second), u"2");
  const char16_t* empty = qvt::lyt_return_string(uwstring());
  ASSERT_NE(empty, nullptr);
  // An empty string gives a pointer to a terminating zero, not a null pointer.
  EXPECT_EQ(empty[0], 0);
}

TEST(ExceptionsTest, FamilyCarriesMessage) {
  try {
    throw qvt::list_error(uwstring(u"TUWStringList: duplicate string"));
  } catch (const qvt::stdexception& e) {
    EXPECT_EQ(U8(e.GetMessage()), "TUWStringList: duplicate string");
    // The same message is available as UTF-16 and, through what(), as UTF-8.
    EXPECT_STREQ(e.what(), "TUWStringList: duplicate string");
  }
  const qvt::parse_error p(uwstring(u"caf\u00E9"));
  EXPECT_STREQ(p.what(), "caf\xC3\xA9");
  // Exceptions may be copied while they are thrown, so a copy must carry the full message.
  const qvt::parse_error copy(p);
  EXPECT_STREQ(copy.what(), "caf\xC3\xA9");

  // Catches by reference to the base class, which shows that each type derives from it. Any other
  // exception would escape and fail the test.
  auto caught = [](auto thrower) {
    try {
      thrower();
    } catch (const qvt::stdexception&) {
      return true;
    }
    return false;
  };
  EXPECT_TRUE(caught([] { throw qvt::parse_error(u"p"); }));
  EXPECT_TRUE(caught([] { throw qvt::format_error(u"f"); }));
  EXPECT_TRUE(caught([] { throw qvt::encoding_error(u"e"); }));
  EXPECT_TRUE(caught([] { throw qvt::load_error(u"l"); }));
  EXPECT_TRUE(caught([] { throw qvt::list_error(u"l"); }));
}

}  // namespace
