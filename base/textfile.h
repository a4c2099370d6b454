/// @file
/// Text files appended line by line, calendar dates as day numbers with German date texts and
/// the MS-DOS date and time words, the host's international settings, and free disk space.
#pragma once

#include <cstdint>
#include <cstdio>

#include "../base/api.h"

RASTREX_API_BEGIN

// ---- text files ----
// The appending operations write every line feed as CR LF, the line end of the library's text
// files on every platform, so the files are the same bytes wherever they were written. The
// stream companions write to a caller's stream (from FileOpenStream) exactly what they get.

/// Appends @p text to the file at @p path (created when missing), every line feed as CR LF.
/// @return 0; -1 when the text could not be written or the close failed. A file that cannot be
/// opened is reported, "TextFileApp: file=%s beim Öffnen" ("... on opening"), nothing is
/// written, and the result is -1.
int16_t TextFileApp(const char* path, const char* text);
/// Formats at most 255 characters, then TextFileApp.
[[gnu::format(printf, 2, 3)]] int16_t TextFileAppF(const char* path, const char* format, ...);
/// TextFileApp of the text and a line end.
int16_t TextFileAppLine(const char* path, const char* text);
/// Closes *stream and sets it to null: 0, or the close's failure.
int16_t TextFileClose(FILE** stream);
/// Writes @p text to the stream as it is: 0, or -1.
int16_t TextFilePuts(FILE* stream, const char* text);
/// Formatted output to the stream: what the runtime's formatted output returns.
[[gnu::format(printf, 2, 3)]] int32_t TextFilePrintf(FILE* stream, const char* format, ...);
/// The length in bytes of the file behind the stream.
int32_t TextFileLength(FILE* stream);

// ---- dates ----
// A day number is the proleptic Gregorian ordinal plus 366 (1.1.1900 = 693962); 0 is no date.
// Date operations return 0, or -1 (and day number 0) for texts or values outside their rules;
// nothing is reported.

/// A calendar date.
struct DateYmd {
    int16_t year;   ///< 1 ... 9999
    int16_t month;  ///< 1 ... 12
    int16_t day;    ///< 1 ... 31
};

/// Month lengths by month (entry 0 unused); February is 29 only while a conversion runs.
extern int16_t DateMonthDays[13];
extern DateYmd DateRef;  ///< 1.1.1980: month and year of a date given as a day alone
inline constexpr int16_t DateCenturyBase = 1900;  ///< the century of two-digit years from 20
inline constexpr int16_t DateCenturyPivot = 20;   ///< two-digit years below it are 20xx, else 19xx

/// @name Names
/// Bilingual names for display ("German|English"); index 0 = Monday, months from 1.
/// @{
extern const char* const DateDayNames[7];     ///< "Montag|Monday" ...
extern const char* const DateDayShort[7];     ///< "Mo|Mo" ...
extern const char* const DateMonthNames[13];  ///< "Januar|January" ... (entry 0 unused)
extern const char* const DateMonthShort[13];  ///< "Jan|Jan" ... (entry 0 unused)
/// @}

/// Styles of DateFromText and DateToText.
inline constexpr int16_t DateStyleDotted = 0;   ///< DD.MM.YYYY and the shorter widths
inline constexpr int16_t DateStyleCompact = 1;  ///< YYYYMMDD

/// 1 for a leap year of the Gregorian calendar, else 0.
int16_t DateIsLeap(int16_t year);
/// 1 + (year - 1) / 4 - (year - 1) / 100 + (year - 1) / 400: the leap days before the year,
/// plus one.
int16_t DateLeapDays(int16_t year);
/// The day number of a date: 0, or -1 and 0 for an invalid date.
int16_t DateToDays(int32_t* out, int16_t day, int16_t month, int16_t year);
/// -1 with zeros for a day number whose year does not fit 16 bits.
int16_t DaysToDate(const int32_t* days, int16_t* day, int16_t* month, int16_t* year);
int16_t DateWeekday(const int32_t* days);  ///< 0 Monday ... 6 Sunday
/// The day number of a date text: width 2 a day alone (month and year from DateRef, the next
/// month when the day lies before DateRef's), DateStyleCompact YYYYMMDD, otherwise D.M.Y with
/// two-digit years placed by DateCenturyPivot. 0, or -1 and 0.
int16_t DateFromText(int32_t* out, int16_t width, int16_t style, const char* text);
/// DateFromText with width 10 and DateStyleDotted.
int16_t DateFromTextStd(int32_t* out, const char* text);
/// Writes exactly width characters and a NUL (width + 1 bytes).
int16_t DateToText(const int32_t* days, int16_t width, int16_t style, char* out);
int16_t DateToTextStd(int32_t days, char* out);      ///< 11 bytes
int16_t DateToTextCompact(int32_t days, char* out);  ///< 9 bytes

/// Today's date in local time: 0, or -1 and zeros when the clock cannot be read.
int16_t DateLocal(int16_t* day, int16_t* month, int16_t* year);
/// Today's date in universal time, as DateLocal.
int16_t DateUtc(int16_t* day, int16_t* month, int16_t* year);
/// The time of day in local time, as DateLocal.
int16_t TimeLocal(int16_t* hour, int16_t* minute, int16_t* second);
/// The time of day in universal time, as DateLocal.
int16_t TimeUtc(int16_t* hour, int16_t* minute, int16_t* second);
/// Today's day number: DateLocal, then DateToDays.
int16_t DateToday(int32_t* out);

// MS-DOS words: date = day | month << 5 | (year - 1980) << 9, time = second / 2 | minute << 5 |
// hour << 11.

/// The day, month and year of an MS-DOS date word. @return 0.
int16_t DosDateUnpack(uint16_t word, int16_t* day, int16_t* month, int16_t* year);
/// The MS-DOS date word of a date: 0, or -1 and word 0 for a year outside 1980 ... 2107.
int16_t DosDatePack(uint16_t* word, int16_t day, int16_t month, int16_t year);
/// The hour, minute and second of an MS-DOS time word. @return 0.
int16_t DosTimeUnpack(uint16_t word, int16_t* hour, int16_t* minute, int16_t* second);
/// The MS-DOS time word of a time (no range check). @return the word.
uint16_t DosTimePack(uint16_t* word, int16_t hour, int16_t minute, int16_t second);

// ---- international settings ----
/// The host's international settings, read from its profile section "intl" (on this platform
/// the environment variables RASTREX_INTL_<key>, e.g. RASTREX_INTL_sCurrency); absent keys give
/// the defaults.
struct IntlSettings {
    int16_t country;         ///< iCountry, 49
    int16_t language;        ///< from the country: 0 German, 1 English, 2, 3, 5
    char currency[6];        ///< sCurrency, at most 4 characters, "DM"
    char thousandsSep;       ///< sThousand, ','
    char decimalSep;         ///< sDecimal, '.'
    char dateSep;            ///< sDate, '.'
    char timeSep;            ///< sTime, ':'
    uint8_t currencyDigits;  ///< iCurrDigits, 2
};

/// Fills @p settings from the profile.
void IntlRead(IntlSettings* settings);
/// The language of the settings into *language. @return 0.
int16_t IntlLanguage(int16_t* language);

// ---- disk space ----
/// Free bytes of the file system holding path (a drive-letter path or an empty one means the
/// current folder); out = bytes per allocation block. 0 and 0 when the system cannot tell.
double DiskFree(const char* path, int32_t* clusterBytes);
double DiskFreeBytes(const char* path);      ///< DiskFree, the free bytes only
int32_t DiskClusterBytes(const char* path);  ///< DiskFree, the bytes per block only

RASTREX_API_END
