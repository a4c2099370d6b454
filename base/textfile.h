// Text files appended line by line, calendar dates as day numbers with German date texts and
// the MS-DOS date and time words, the host's international settings, and free disk space.
#pragma once

#include <cstdint>
#include <cstdio>

#include "../base/api.h"

RASTREX_API_BEGIN

// ---- text files ----
// The appending operations write every line feed as CR LF, the line end of the library's text
// files on every platform, so the files are the same bytes wherever they were written. The
// stream companions write to a caller's stream (from FileOpenStream) exactly what they get.
int16_t TextFileApp(const char* path, const char* text);
[[gnu::format(printf, 2, 3)]] int16_t TextFileAppF(const char* path, const char* format, ...);
int16_t TextFileAppLine(const char* path, const char* text);
int16_t TextFileClose(FILE** stream);
int16_t TextFilePuts(FILE* stream, const char* text);
[[gnu::format(printf, 2, 3)]] int32_t TextFilePrintf(FILE* stream, const char* format, ...);
int32_t TextFileLength(FILE* stream);

// ---- dates ----
// A day number is the proleptic Gregorian ordinal plus 366 (1.1.1900 = 693962); 0 is no date.
struct DateYmd {
    int16_t year;
    int16_t month;
    int16_t day;
};

// Month lengths by month (entry 0 unused); February is 29 only while a conversion runs.
extern int16_t DateMonthDays[13];
extern DateYmd DateRef;  // 1.1.1980: month and year of a date given as a day alone
inline constexpr int16_t DateCenturyBase = 1900;
inline constexpr int16_t DateCenturyPivot = 20;  // two-digit years below it are 20xx, else 19xx

// Bilingual names for display ("German|English"); index 0 = Monday, months from 1.
extern const char* const DateDayNames[7];
extern const char* const DateDayShort[7];
extern const char* const DateMonthNames[13];
extern const char* const DateMonthShort[13];

// Styles of DateFromText and DateToText.
inline constexpr int16_t DateStyleDotted = 0;   // DD.MM.YYYY and the shorter widths
inline constexpr int16_t DateStyleCompact = 1;  // YYYYMMDD

int16_t DateIsLeap(int16_t year);
int16_t DateLeapDays(int16_t year);
int16_t DateToDays(int32_t* out, int16_t day, int16_t month, int16_t year);
// -1 with zeros for a day number whose year does not fit 16 bits.
int16_t DaysToDate(const int32_t* days, int16_t* day, int16_t* month, int16_t* year);
int16_t DateWeekday(const int32_t* days);  // 0 Monday ... 6 Sunday
int16_t DateFromText(int32_t* out, int16_t width, int16_t style, const char* text);
int16_t DateFromTextStd(int32_t* out, const char* text);
// Writes exactly width characters and a NUL (width + 1 bytes).
int16_t DateToText(const int32_t* days, int16_t width, int16_t style, char* out);
int16_t DateToTextStd(int32_t days, char* out);      // 11 bytes
int16_t DateToTextCompact(int32_t days, char* out);  // 9 bytes

int16_t DateLocal(int16_t* day, int16_t* month, int16_t* year);
int16_t DateUtc(int16_t* day, int16_t* month, int16_t* year);
int16_t TimeLocal(int16_t* hour, int16_t* minute, int16_t* second);
int16_t TimeUtc(int16_t* hour, int16_t* minute, int16_t* second);
int16_t DateToday(int32_t* out);

// MS-DOS words: date = day | month << 5 | (year - 1980) << 9, time = second / 2 | minute << 5 |
// hour << 11.
int16_t DosDateUnpack(uint16_t word, int16_t* day, int16_t* month, int16_t* year);
int16_t DosDatePack(uint16_t* word, int16_t day, int16_t month, int16_t year);
int16_t DosTimeUnpack(uint16_t word, int16_t* hour, int16_t* minute, int16_t* second);
uint16_t DosTimePack(uint16_t* word, int16_t hour, int16_t minute, int16_t second);

// ---- international settings ----
// Read from the host's profile section "intl" (on this platform the environment variables
// RASTREX_INTL_<key>, e.g. RASTREX_INTL_sCurrency); absent keys give the defaults.
struct IntlSettings {
    int16_t country;         // iCountry, 49
    int16_t language;        // from the country: 0 German, 1 English, 2, 3, 5
    char currency[6];        // sCurrency, at most 4 characters, "DM"
    char thousandsSep;       // sThousand, ','
    char decimalSep;         // sDecimal, '.'
    char dateSep;            // sDate, '.'
    char timeSep;            // sTime, ':'
    uint8_t currencyDigits;  // iCurrDigits, 2
};

void IntlRead(IntlSettings* settings);
int16_t IntlLanguage(int16_t* language);

// ---- disk space ----
// Free bytes of the file system holding path (a drive-letter path or an empty one means the
// current folder); out = bytes per allocation block. 0 and 0 when the system cannot tell.
double DiskFree(const char* path, int32_t* clusterBytes);
double DiskFreeBytes(const char* path);
int32_t DiskClusterBytes(const char* path);

RASTREX_API_END
