// Dates and times: encoding, ISO 8601 texts and the fixed date format.
#include "core/dates.h"
#include "core/texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qv;

TEST(Dates, DatesAndTimes)
{
    // The millisecond part is padded to three digits, so 10 ms reads ".010" and not ".10".
    TDateTime v = EncodeDateTime(2024, 3, 5, 7, 8, 9, 10);
    EXPECT_EQ(DateTimeToISO8601Text(v), "2024-03-05T07:08:09.010");
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30), 0.0);
    // Values count days from 1899-12-30, which is 0.0, so the Unix epoch lies 25569 days later.
    EXPECT_DOUBLE_EQ(EncodeDateTime(1970, 1, 1), 25569.0);
    int y, m, d, h, n, s, ms;
    // The value is negative here; splitting it must still give 6:00 on the 29th, not an hour
    // counted back from the 30th.
    DecodeDateTime(EncodeDateTime(1899, 12, 29, 6), y, m, d, h, n, s, ms); // before day 0
    EXPECT_EQ((std::vector<int>{y, m, d, h}), (std::vector<int>{1899, 12, 29, 6}));
    EXPECT_THROW(EncodeDateTime(2023, 2, 29), EConvertError);

    // A value of 0 marks a text that is rejected. An offset is taken off to reach UTC: 08:08:09 at
    // +01:00 is 07:08:09, the same v as the text with Z.
    struct Case {
        const char* text;
        TDateTime value;
    } cases[] = {
        {"2024-03-05T07:08:09.010Z", v},
        {"2024-03-05T07:08:09.010", v},
        {"2024-03-05T08:08:09.010+01:00", v},
        {"20240305T070809.01", v},
        {"2024-03-05", EncodeDateTime(2024, 3, 5)},
        {"2024-3-5", EncodeDateTime(2024, 3, 5)},  // the fixed date format
        {"2024-02-30", 0},
        {"05.03.2024", 0},
        {"", 0},
    };
    // 1e-9 of a day is about 0.09 ms, so a result that is one millisecond off fails.
    for (const auto& c : cases)
        EXPECT_NEAR(TextToDate(c.text), c.value, 1e-9) << c.text;
    EXPECT_NEAR(TextToDateTime("2024-3-5 7:08:09"), EncodeDateTime(2024, 3, 5, 7, 8, 9), 1e-9);
    EXPECT_NEAR(TextToTime("2024-03-05T12:00:00Z"), 0.5, 1e-12);
    EXPECT_NEAR(TextToTime("18:00"), 0.75, 1e-12);
    EXPECT_EQ(TextToTime("2024-3-5 7:00"), 0);
    EXPECT_NEAR(TextToTime("T12:00:00"), 0.5, 1e-12);
    EXPECT_EQ(TextToDate("T12:00:00"), 0); // a time alone has no date
    // A value outside the years 1 to 9999 (a damaged file) shows as day 0, never as garbage.
    EXPECT_EQ(DateTimeToISO8601Text(1e300), "1899-12-30T00:00:00.000");
    // NAN compares false with both limits, so a test for "below or above" alone would let it
    // through.
    EXPECT_EQ(DateTimeToISO8601Text(NAN), "1899-12-30T00:00:00.000");
    EXPECT_EQ(DateTimeToISO8601Text(EncodeDateTime(9999, 12, 31, 23, 59, 59, 999)), "9999-12-31T23:59:59.999");
    EXPECT_EQ(DateTimeToISO8601Text(EncodeDateTime(1, 1, 1, 12)), "0001-01-01T12:00:00.000");
    EXPECT_FALSE(DateToText(v).empty());
    EXPECT_EQ(DateTimeToText(v), TimeToText(v) + " " + DateToText(v));
}
