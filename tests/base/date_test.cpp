// Dates: day numbers against the proleptic Gregorian ordinal + 366, the texts in every width
// and style, the two-digit window, the MS-DOS words and the clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/textfile.h"
#include "tests/support/support.h"

namespace {

// Reads texts in each field width and style. A refused text must give -1 and also set the day
// number to 0. The year is checked before it is narrowed to 16 bits, so 67539 does not pass as
// 2003.
TEST(DateFromText, WidthsStylesAndWindow) {
    struct Case {
        int16_t width;
        int16_t style;
        const char* text;
        int32_t want;  // 0: refused (result -1)
    };
    // clang-format off
    const Case cases[] = {
        {10, 0, "28.06.2003", 731760},
        {10, 0, "1.1.1900",   693962},
        {10, 0, "1.1.99",     730121},   // two digits from 20 on: 19xx
        {10, 0, "1.1.20",     701266},
        {10, 0, "1.1.19",     737426},   // below 20: 20xx
        {10, 0, "1.1.100",    36526},    // three digits stay
        {10, 0, "1.1.00",     0},        // year 0 before the window
        {10, 0, "29.02.1900", 0},        // no leap year
        {10, 0, "29.02.2000", 730545},
        {10, 0, "31.04.2003", 0},
        {10, 0, "0.1.2000",   0},
        {10, 0, "1.13.2000",  0},
        {10, 0, "31.12.9999", 3652425},
        {10, 0, "1.1.10000",  0},
        {10, 0, "1.1.67539",  0},        // 67539 - 65536 = 2003: refused, not wrapped
        {10, 0, "1.1",        0},        // field 2 missing
        {10, 0, "15",         0},
        {8,  1, "20030628",   731760},
        {10, 1, "2003062899", 731760},   // characters after the eighth do not count
        {8,  1, "2003062",    0},
        {8,  1, "2003ab28",   0},
        {2,  0, "15",         723195},   // 15.1.1980 with the initial reference date
        {2,  1, "15.7.1999",  723195},   // width 2 wins over the style; the day alone counts
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " width " + std::to_string(c.width));
        // A value no case expects, so a result that was not written is noticed.
        int32_t days = -5;
        EXPECT_EQ(DateFromText(&days, c.width, c.style, c.text), c.want != 0 ? 0 : -1);
        EXPECT_EQ(days, c.want);
        // The month table is shared by all date functions. A leap year must not leave its February
        // at 29, or later dates would come out wrong.
        EXPECT_EQ(DateMonthDays[2], 28);
    }
    int32_t days = 0;
    // 300 digits are far more than any integer type holds; the field must be refused.
    EXPECT_EQ(DateFromText(&days, 10, 0, (std::string(300, '1') + ".1.2000").c_str()), -1);
}

// A day on its own means the next such day from the reference date on. The 15th is already past on
// the 20th, so the result moves to the following month, and from December into January of the next
// year.
TEST(DateFromText, DayAloneMovesPastReference) {
    int32_t days = 0;
    {
        ScopedValue<DateYmd> ref(DateRef, DateYmd{1980, 1, 20});
        DateFromText(&days, 2, 0, "15");
        EXPECT_EQ(days, 723226);  // 15.2.1980
    }
    {
        ScopedValue<DateYmd> ref(DateRef, DateYmd{1980, 12, 20});
        DateFromText(&days, 2, 0, "15");
        EXPECT_EQ(days, 723561);  // 15.1.1981
    }
}

// The text is cut or filled with blanks to exactly the width, and a NUL follows. Day number 0
// stands for no date and gives blanks only.
TEST(DateToText, EveryWidthAndStyle) {
    struct Case {
        int32_t days;
        int16_t width;
        int16_t style;
        const char* want;
    };
    // clang-format off
    const Case cases[] = {
        {730486, 10, 0, "01.01.2000"},
        {730486, 8,  0, "01.01.00"},
        {730486, 6,  0, "01.01."},
        {730486, 2,  0, " 1"},
        {730486, 8,  1, "20000101"},
        {730486, 12, 0, "01.01.2000  "},
        {730486, 4,  0, "01.0"},          // cut to the field
        {730486, 4,  1, "2000"},
        {731760, 10, 0, "28.06.2003"},
        {0,      10, 0, "          "},
        {0,      0,  0, ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.days) + " width " + std::to_string(c.width));
        char out[16];
        // The filling shows any write past the end. For the widest case, 12, the NUL is at index
        // 12 and the byte checked at 13.
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(DateToText(&c.days, c.width, c.style, out), 0);
        EXPECT_STREQ(out, c.want);
        EXPECT_EQ(out[c.width + 1], 'x');  // nothing beyond the field and its NUL
    }
    char out[16];
    DateToTextStd(730486, out);
    EXPECT_STREQ(out, "01.01.2000");
    DateToTextCompact(731760, out);
    EXPECT_STREQ(out, "20030628");
}

TEST(DayNumbers, AgreeWithTheCalendar) {
    int16_t day = 0;
    int16_t month = 0;
    int16_t year = 0;
    int32_t days = 730485;
    EXPECT_EQ(DaysToDate(&days, &day, &month, &year), 0);
    EXPECT_EQ(day, 31);
    EXPECT_EQ(month, 12);
    EXPECT_EQ(year, 1999);
    days = 731760;
    // Weekdays count from Monday as 0.
    EXPECT_EQ(DateWeekday(&days), 5);  // Saturday
    EXPECT_STREQ(DateDayNames[DateWeekday(&days)], "Samstag|Saturday");

    // Day by day from 1.1.1 (day number 367) across four centuries: every day number gives a
    // valid date that converts back, the dates follow each other and the week goes round.
    int32_t out = 0;
    ASSERT_EQ(DateToDays(&out, 1, 1, 1), 0);
    ASSERT_EQ(out, 367);
    int16_t lastDay = 0;
    // 146097 days are 400 × 365 + 97 leap days, one full cycle of the Gregorian calendar, so every
    // kind of century and leap year occurs.
    for (int32_t n = 367; n < 367 + 146097; ++n) {
        ASSERT_EQ(DaysToDate(&n, &day, &month, &year), 0);
        ASSERT_EQ(DateToDays(&out, day, month, year), 0) << n;
        ASSERT_EQ(out, n);
        // Each day must be one more than the last or start a month again. Starting lastDay at 0
        // lets the first day pass.
        ASSERT_TRUE(day == lastDay + 1 || day == 1) << n;
        lastDay = day;
    }
    EXPECT_EQ(DateMonthDays[2], 28);
    EXPECT_EQ(DateIsLeap(1900), 0);
    EXPECT_EQ(DateIsLeap(2000), 1);
    EXPECT_EQ(DateIsLeap(2004), 1);
    // 2000 / 4 - 2000 / 100 + 2000 / 400 = 500 - 20 + 5.
    EXPECT_EQ(DateLeapDays(2000), 485);
    EXPECT_EQ(DateToDays(&out, 29, 2, 2001), -1);
    EXPECT_EQ(out, 0);
}

// Day numbers that belong to no usable date. Only the two extremes must be refused; for the others
// it is enough that the calls return and stay within their ranges.
TEST(DayNumbers, OutsideTheCalendarDoNotCrash) {
    int16_t day = 0;
    int16_t month = 0;
    int16_t year = 0;
    for (int32_t n : {INT32_MAX, INT32_MIN, -1, 0, 1}) {
        SCOPED_TRACE(n);
        int16_t result = DaysToDate(&n, &day, &month, &year);
        if (n == INT32_MAX || n == INT32_MIN) {
            EXPECT_EQ(result, -1);
        }
        // A plain remainder would be negative for negative day numbers, and the weekday serves as
        // an index into the day names.
        EXPECT_GE(DateWeekday(&n), 0);
        EXPECT_LE(DateWeekday(&n), 6);
        char out[11];
        DateToText(&n, 10, 0, out);
        // Whether a date or blanks come out, the field keeps its width of 10, which with the NUL
        // fills the array.
        EXPECT_EQ(std::strlen(out), 10u);
    }
    EXPECT_EQ(DateMonthDays[2], 28);
}

TEST(DosWords, PackAndUnpack) {
    uint16_t word = 1;
    EXPECT_EQ(DosDatePack(&word, 28, 6, 2003), 0);
    // The day takes the low 5 bits, the month the next 4 and the years since 1980 the top 7: 28 +
    // 192 + 11776 = 11996.
    EXPECT_EQ(word, 28 | 6 << 5 | 23 << 9);
    int16_t day = 0;
    int16_t month = 0;
    int16_t year = 0;
    DosDateUnpack(word, &day, &month, &year);
    EXPECT_EQ(day, 28);
    EXPECT_EQ(month, 6);
    EXPECT_EQ(year, 2003);
    // Seven bits of year reach from 1980 to 2107. One year beyond either end is refused, and the
    // word is set to 0.
    for (int16_t bad : {int16_t{2108}, int16_t{1979}}) {
        word = 1;
        EXPECT_EQ(DosDatePack(&word, 1, 1, bad), -1);
        EXPECT_EQ(word, 0);
    }
    EXPECT_EQ(DosDatePack(&word, 31, 12, 2107), 0);
    EXPECT_EQ(word, 0xFF9F);

    // The word is also the return value. Seconds are stored halved in 5 bits, so 59 becomes 29 and
    // unpacks as 58.
    EXPECT_EQ(DosTimePack(&word, 13, 45, 59), 13 << 11 | 45 << 5 | 29);
    EXPECT_EQ(word & 0x1F, 29);
    int16_t hour = 0;
    int16_t minute = 0;
    int16_t second = 0;
    DosTimeUnpack(word, &hour, &minute, &second);
    EXPECT_EQ(hour, 13);
    EXPECT_EQ(minute, 45);
    EXPECT_EQ(second, 58);
}

TEST(Clock, TodayFromTheSystemClock) {
    using namespace std::chrono;
    auto utcDay = [] { return year_month_day{floor<days>(system_clock::now())}; };
    // The date is taken before and after the call, since midnight may pass in between; either one
    // is accepted.
    year_month_day before = utcDay();
    int16_t day = 0;
    int16_t month = 0;
    int16_t year = 0;
    EXPECT_EQ(DateUtc(&day, &month, &year), 0);
    year_month_day after = utcDay();
    year_month_day got{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                       std::chrono::day{static_cast<unsigned>(day)}};
    EXPECT_TRUE(got == before || got == after);

    int16_t hour = -1;
    int16_t minute = -1;
    int16_t second = -1;
    EXPECT_EQ(TimeUtc(&hour, &minute, &second), 0);
    // The bound of 61 leaves room for a leap second.
    EXPECT_TRUE(hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 61);
    EXPECT_EQ(TimeLocal(&hour, &minute, &second), 0);
    EXPECT_TRUE(hour >= 0 && hour < 24 && minute >= 0 && minute < 60);
    // The local date is at most a day away from the universal one.
    int32_t today = 0;
    EXPECT_EQ(DateToday(&today), 0);
    int32_t utcToday = 0;
    DateToDays(&utcToday, day, month, year);
    // Local time is at most 14 hours from universal time, so the two dates can differ by one day
    // but not by two.
    EXPECT_LE(std::abs(today - utcToday), 1);
}

}  // namespace
