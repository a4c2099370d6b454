// Dates as day numbers: conversion from and to day, month and year, from and to German date
// texts (day first, full stops, two-digit years completed by a fixed window), today's date and
// time from the platform clock, and the packed MS-DOS date and time words.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/str.h"
#include "base/textfile.h"
#include "platform/sys.h"

// Entry 0 is a filler, so months 1 to 12 index the table directly. The February entry is shared,
// changing state: DateToDays and DaysToDate set it through FebruaryFor while they run, so between
// conversions it reads 28 even for a leap year.
constinit int16_t DateMonthDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Supplies the month and year for texts that hold only a day; DateFromText reads it when the width
// is 2.
constinit DateYmd DateRef = {1980, 1, 1};

// clang-format off
constinit const char* const DateDayNames[7] = {
    "Montag|Monday", "Dienstag|Tuesday", "Mittwoch|Wednesday", "Donnerstag|Thursday",
    "Freitag|Friday", "Samstag|Saturday", "Sonntag|Sunday"};
constinit const char* const DateDayShort[7] = {"Mo", "Di|Tu", "Mi|We", "Do|Th", "Fr", "Sa", "So|Su"};
// A bar separates the German from the English text, and an entry without one serves both. The
// escapes end only because the next letter is no hex digit; a letter from a to f there would be
// read as part of the escape.
constinit const char* const DateMonthNames[13] = {
    "", "J\xE4nner|January", "Februar|February", "M\xE4rz|March", "April", "Mai|May",
    "Juni|June", "Juli|July", "August", "September", "Oktober|October", "November",
    "Dezember|December"};
constinit const char* const DateMonthShort[13] = {
    "", "Jan", "Feb", "Mar", "Apr", "Mai|May", "Jun", "Jul", "Aug", "Sep", "Okt|Oct", "Nov",
    "Dez|Dec"};
// clang-format on

namespace {

constexpr int32_t DosYearBase = 1980;
constexpr int32_t TextMax = 255;  // longer date texts are refused: every field fits 256 bytes

bool IsLeap(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// February has 29 days while one conversion runs, and 28 again afterwards on every path.
class FebruaryFor {
  public:
    // Must stand before the first read of the February entry. Two of these must not overlap, since
    // the inner one's end would put 28 back while the outer conversion still runs.
    explicit FebruaryFor(int32_t year) { DateMonthDays[2] = IsLeap(year) ? 29 : 28; }
    ~FebruaryFor() { DateMonthDays[2] = 28; }
    FebruaryFor(const FebruaryFor&) = delete;
    FebruaryFor& operator=(const FebruaryFor&) = delete;
};

// Leap days before 1 January of the year, with 1 added for year 0. For 1980: 1 + 494 - 19 + 4 =
// 480.
int32_t LeapDays(int32_t year) { return 1 + (year - 1) / 4 - (year - 1) / 100 + (year - 1) / 400; }

int16_t Narrow(int32_t value) { return static_cast<int16_t>(value); }

// The digits of `count` characters from text, as the runtime's text-to-long reads them.
long NumberAt(const char* text, int count) {
    // The zeroed array supplies the closing NUL, so count may be at most 7.
    char part[8] = {};
    std::memcpy(part, text, static_cast<size_t>(count));
    return std::strtol(part, nullptr, 10);
}

bool InRange(long value, long low, long high) { return value >= low && value <= high; }

}  // namespace

int16_t DateIsLeap(int16_t year) { return IsLeap(year) ? 1 : 0; }

int16_t DateLeapDays(int16_t year) { return Narrow(LeapDays(year)); }

int16_t DateToDays(int32_t* out, int16_t day, int16_t month, int16_t year) {
    FebruaryFor february(year);
    *out = 0;
    if (month < 1 || month > 12 || day < 1 || day > DateMonthDays[month]) return -1;
    // 1 January 1980 becomes 480 + 722700 + 1 = 723181. Valid dates from year 1 on give positive
    // numbers, which leaves 0 free to mean no date.
    int32_t days = LeapDays(year) + 365 * int32_t{year} + day;
    for (int m = 1; m < month; ++m) days += DateMonthDays[m];
    *out = days;
    return 0;
}

int16_t DaysToDate(const int32_t* days, int16_t* day, int16_t* month, int16_t* year) {
    int32_t n = *days;
    // Dividing by 365 ignores leap days, so the guess can be too high and the loop steps it back.
    // For 723181 the guess is 1981, where 116 - 481 is below 1; 1980 leaves 1, the first day of
    // that year.
    int32_t y = n / 365;
    while (n - 365 * y - LeapDays(y) < 1) --y;
    // Checked before the year is narrowed, so a year beyond 16 bits gives three zeros and -1
    // instead of a wrapped value.
    if (y < INT16_MIN || y > INT16_MAX) {
        *day = *month = *year = 0;
        return -1;
    }
    int32_t dayOfYear = n - 365 * y - LeapDays(y);
    FebruaryFor february(y);
    int32_t m = 1;
    while (m < 12 && dayOfYear > DateMonthDays[m]) dayOfYear -= DateMonthDays[m++];
    *day = Narrow(dayOfYear);
    *month = Narrow(m);
    *year = Narrow(y);
    return 0;
}

int16_t DateWeekday(const int32_t* days) {
    int32_t weekday = (*days % 7 + 4) % 7;  // (n + 4) mod 7, without overflow near the top
    // The remainder keeps the sign of a negative day number: -5 gives -1, which becomes 6. Result
    // 0 is Monday, matching the order of DateDayNames; 723181 gives 1, Tuesday.
    return Narrow(weekday < 0 ? weekday + 7 : weekday);
}

int16_t DateFromText(int32_t* out, int16_t width, int16_t style, const char* text) {
    *out = 0;
    size_t length = std::strlen(text);
    if (length > TextMax) return -1;
    long day = 0;
    long month = 0;
    long year = 0;
    if (width == 2) {
        day = std::strtol(text, nullptr, 10);  // stops at the first full stop, if any
        month = DateRef.month;
        year = DateRef.year;
        // A day before the reference day belongs to the next month. With a reference of 20
        // December 1995, "5" means 5 January 1996, while "20" stays in December.
        if (day < DateRef.day && ++month > 12) {
            month = 1;
            ++year;
        }
    } else if (style == DateStyleCompact) {
        // The fixed offsets below need eight characters; whatever follows them is ignored.
        if (length < 8) return -1;
        year = NumberAt(text, 4);
        month = NumberAt(text + 4, 2);
        day = NumberAt(text + 6, 2);
    } else {
        char field[TextMax + 1];
        StrFieldChar(text, '.', 0, field);
        day = std::strtol(field, nullptr, 10);
        if (StrFieldChar(text, '.', 1, field) != 0) return -1;
        month = std::strtol(field, nullptr, 10);
        if (StrFieldChar(text, '.', 2, field) != 0) return -1;
        year = std::strtol(field, nullptr, 10);
    }
    // Ranges are checked on the values read, before they are narrowed to 16 bits.
    if (!InRange(year, 1, 9999) || !InRange(month, 1, 12) || !InRange(day, 1, 31)) return -1;
    // Years below the pivot go to the century after the base, the rest up to 99 to the base
    // century, and years from 100 on stand as written. This applies to the compact form too, where
    // "0095" reads as 95.
    if (year < DateCenturyPivot) {
        year += DateCenturyBase + 100;
    } else if (year < 100) {
        year += DateCenturyBase;
    }
    // The range check lets 31 April through; DateToDays refuses it by the month's real length and
    // leaves 0 in out.
    return DateToDays(out, static_cast<int16_t>(day), static_cast<int16_t>(month),
                      static_cast<int16_t>(year));
}

int16_t DateFromTextStd(int32_t* out, const char* text) { return DateFromText(out, 10, 0, text); }

// The out buffer needs width + 1 bytes. Day number 0, or one whose year does not fit 16 bits,
// gives a blank field and still returns 0. The compact style is tested before the width here,
// whereas DateFromText looks for width 2 first.
int16_t DateToText(const int32_t* days, int16_t width, int16_t style, char* out) {
    int32_t fieldWidth = width < 0 ? 0 : width;
    char text[32] = {};
    int16_t day = 0;
    int16_t month = 0;
    int16_t year = 0;
    if (*days != 0 && DaysToDate(days, &day, &month, &year) == 0) {
        if (style == DateStyleCompact) {
            std::snprintf(text, sizeof text, "%04hd%02hd%02hd", year, month, day);
        } else if (width == 2) {
            std::snprintf(text, sizeof text, "%2hd", day);
        } else if (width == 6) {
            std::snprintf(text, sizeof text, "%02hd.%02hd.", day, month);
        } else if (width == 8) {
            std::snprintf(text, sizeof text, "%02hd.%02hd.%02hd", day, month, Narrow(year % 100));
        } else {
            // Also serves widths without a form of their own, by cutting: width 5 keeps "24.12" of
            // "24.12.1995".
            std::snprintf(text, sizeof text, "%02hd.%02hd.%04hd", day, month, year);
        }
    }
    // Only what fits the field reaches the caller's buffer; the pad cuts or fills to width.
    size_t copy = std::strlen(text);
    if (copy > static_cast<size_t>(fieldWidth)) copy = static_cast<size_t>(fieldWidth);
    std::memcpy(out, text, copy);
    out[copy] = 0;
    StrPadRight(out, static_cast<uint32_t>(fieldWidth));
    return 0;
}

int16_t DateToTextStd(int32_t days, char* out) { return DateToText(&days, 10, 0, out); }

int16_t DateToTextCompact(int32_t days, char* out) { return DateToText(&days, 8, 1, out); }

namespace {

int16_t ClockDate(bool utc, int16_t* day, int16_t* month, int16_t* year) {
    // Zeroed first because the fields are copied out even when the clock call fails.
    SysTime now{};
    bool ok = SysClockNow(utc, &now);
    *day = now.day;
    *month = now.month;
    *year = now.year;
    return ok ? 0 : -1;
}

int16_t ClockTime(bool utc, int16_t* hour, int16_t* minute, int16_t* second) {
    SysTime now{};
    bool ok = SysClockNow(utc, &now);
    *hour = now.hour;
    *minute = now.minute;
    *second = now.second;
    return ok ? 0 : -1;
}

}  // namespace

int16_t DateLocal(int16_t* day, int16_t* month, int16_t* year) {
    return ClockDate(false, day, month, year);
}

int16_t DateUtc(int16_t* day, int16_t* month, int16_t* year) {
    return ClockDate(true, day, month, year);
}

int16_t TimeLocal(int16_t* hour, int16_t* minute, int16_t* second) {
    return ClockTime(false, hour, minute, second);
}

int16_t TimeUtc(int16_t* hour, int16_t* minute, int16_t* second) {
    return ClockTime(true, hour, minute, second);
}

int16_t DateToday(int32_t* out) {
    int16_t day = 0;
    int16_t month = 0;
    int16_t year = 0;
    DateLocal(&day, &month, &year);
    // The clock's result is not looked at; should the date come back as zeros, month 0 is refused
    // here, giving -1 and day number 0.
    return DateToDays(out, day, month, year);
}

// Day in bits 0 to 4, month in 5 to 8, years since 1980 in 9 to 15. Nothing is validated: word 0
// gives day 0, month 0, 1980.
int16_t DosDateUnpack(uint16_t word, int16_t* day, int16_t* month, int16_t* year) {
    *day = Narrow(word & 0x1F);
    *month = Narrow((word >> 5) & 0x0F);
    *year = Narrow((word >> 9) + DosYearBase);
    return 0;
}

int16_t DosDatePack(uint16_t* word, int16_t day, int16_t month, int16_t year) {
    // Seven bits hold the year, so 1980 to 2107 fit. Day and month are merely masked, so the
    // caller must pass valid ones. 24 December 1995 packs to 7680 + 384 + 24 = 8088.
    if (year < DosYearBase || year > DosYearBase + 127) {
        *word = 0;
        return -1;
    }
    *word = static_cast<uint16_t>((day & 0x1F) | (month & 0x0F) << 5 | (year - DosYearBase) << 9);
    return 0;
}

int16_t DosTimeUnpack(uint16_t word, int16_t* hour, int16_t* minute, int16_t* second) {
    *second = Narrow(2 * (word & 0x1F));
    *minute = Narrow((word >> 5) & 0x3F);
    *hour = Narrow(word >> 11);
    return 0;
}

// Returns the packed word, not a status like its neighbours. Five bits hold seconds in steps of
// two, so an odd second is lost: 13:45:31 packs to 26624 + 1440 + 15 = 28079 and unpacks as
// 13:45:30.
uint16_t DosTimePack(uint16_t* word, int16_t hour, int16_t minute, int16_t second) {
    *word =
        static_cast<uint16_t>((hour & 0x1F) << 11 | (minute & 0x3F) << 5 | ((second / 2) & 0x1F));
    return *word;
}
