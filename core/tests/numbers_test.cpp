// Numbers read from and written as texts: integers, Booleans, floats, lengths, currency.
#include "core/numbers.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <clocale>

using namespace qv;

TEST(Numbers, IntegersBooleansFloats)
{
    // Hexadecimal digits fill 32 bits as a pattern, so $FFFFFFFF is -1, while a decimal beyond
    // INT32_MAX such as 2147483648 and a 33-bit hexadecimal value fail.
    struct IntCase {
        const char* text;
        bool ok;
        int32_t value;
    } ints[] = {
        {"42", true, 42},          {"-7", true, -7},        {"+3", true, 3},
        {"$1F", true, 31},         {"0x10", true, 16},      {"$FFFFFFFF", true, -1},
        {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},  {"$1FFFFFFFF", false, 0}, {"12a", false, 0},
        {"", false, 0},            {"0x", false, 0},        {"1.5", false, 0},
    };
    for (const auto& c : ints) {
        int32_t v = 0;
        EXPECT_EQ(TryTextToInt(c.text, v), c.ok) << c.text;
        // -99 is no value in the table, so getting it back shows that the default was used.
        EXPECT_EQ(TextToIntDef(c.text, -99), c.ok ? c.value : -99) << c.text;
    }
    EXPECT_EQ(TextToInt("nope"), 0);

    // Words match in any case, numbers are true unless zero, and other text gives back the
    // default.
    EXPECT_TRUE(TextToBool("TRUE", false));
    EXPECT_FALSE(TextToBool("fAlse", true));
    EXPECT_TRUE(TextToBool("-2", false));
    EXPECT_FALSE(TextToBool("0", true));
    EXPECT_TRUE(TextToBool("0.5", false));
    EXPECT_FALSE(TextToBool("0.0", true));
    EXPECT_TRUE(TextToBool("yes", true));
    EXPECT_FALSE(TextToBool("yes", false));

    EXPECT_FLOAT_EQ(TextToFloat("3,5", 0), 3.5f);
    EXPECT_FLOAT_EQ(TextToFloat("-1.25e2", 0), -125.0f);
    EXPECT_FLOAT_EQ(TextToFloat("3,5kg", 9), 9.0f);
    EXPECT_FLOAT_EQ(TextToFloat("inf", 9), 9.0f);
    EXPECT_FLOAT_EQ(TextToFloat("1e300", 9), 9.0f); // no float holds it
    double d = 0;
    EXPECT_TRUE(TryTextToFloat(" 1,25 ", d));
    EXPECT_DOUBLE_EQ(d, 1.25);
    EXPECT_FALSE(TryTextToFloat("1,2,3", d));
}

TEST(Numbers, LengthsAndMillimetres)
{
    // The unit sets the factor: 10pt is 10 / 72 * 25.4 = 3.52778 and 1440TW is one inch. A bare
    // number, a percentage or a value too large for a float gives 0.
    struct Case {
        const char* text;
        float mm;
    } cases[] = {
        {"1in", 25.4f}, {"10pt", 3.52778f}, {"2,5cm", 25.0f}, {"12mm", 12.0f}, {" 1440TW ", 25.4f},
        {"12", 0.0f},   {"50%", 0.0f},      {"", 0.0f},       {"xxcm", 0.0f},       {"1e300mm", 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(LengthTextToMM(c.text), c.mm, 1e-3) << c.text;
    EXPECT_EQ(FormatMillimetres(12.5), "12.50mm");

    // Texts we write keep "." whatever the user's number format is.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string the pointer refers to.
    std::string saved = old ? old : "C";
    // Skipped where the German locale is not installed.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        // 0.125 is exact in binary, so the tie rounds to the even digit and gives 0.12.
        EXPECT_EQ(FormatMillimetres(0.125), "0.12mm");
        EXPECT_NEAR(LengthTextToMM("2.5cm"), 25.0f, 1e-3);
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Numbers, CurrencyInTheUsersNumberFormat)
{
    // ICU's default locale is shared by the whole process, so it is put back at the end.
    icu::Locale saved = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    // The amount is rounded to four decimals, so 1234.56789 becomes 1234.5679.
    EXPECT_DOUBLE_EQ(TextToCurrency("1.234,56789", -1), 1234.5679);
    EXPECT_DOUBLE_EQ(TextToCurrency("12 Euro", -1), -1);
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    EXPECT_DOUBLE_EQ(TextToCurrency("1,234.5", -1), 1234.5);
    EXPECT_DOUBLE_EQ(TextToCurrency("", -1), -1);
    icu::Locale::setDefault(saved, status);
}
