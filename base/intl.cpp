// International settings and disk space. Takes the host's profile section "intl" (absent keys
// give the German defaults) and the platform's file-system figures; gives the settings record
// and free bytes. Numbers that do not fit their fields fall back to the default.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/textfile.h"
#include "platform/sys.h"

namespace {

constexpr size_t ValueSize = 256;
constexpr size_t CurrencyMax = 4;

// The key's text, or the default when the profile has no such key.
void ReadKey(const char* key, const char* fallback, char* value) {
    if (!SysProfileString("intl", key, value, ValueSize)) {
        std::strncpy(value, fallback, ValueSize - 1);
        value[ValueSize - 1] = 0;
    }
}

long ReadNumber(const char* key, const char* fallback, long low, long high) {
    char value[ValueSize];
    ReadKey(key, fallback, value);
    errno = 0;
    long number = std::strtol(value, nullptr, 10);
    if (errno != 0 || number < low || number > high) number = std::strtol(fallback, nullptr, 10);
    return number;
}

char ReadChar(const char* key, const char* fallback) {
    char value[ValueSize];
    ReadKey(key, fallback, value);
    return value[0];
}

int16_t LanguageOf(int16_t country) {
    switch (country) {
        case 41:
        case 49: return 0;
        case 2:
        case 32:
        case 33: return 2;
        case 34: return 3;
        case 39: return 5;
        default: return 1;
    }
}

}  // namespace

void IntlRead(IntlSettings* settings) {
    std::memset(settings, 0, sizeof *settings);
    settings->country = static_cast<int16_t>(ReadNumber("iCountry", "49", INT16_MIN, INT16_MAX));
    settings->language = LanguageOf(settings->country);
    char currency[ValueSize];
    ReadKey("sCurrency", "DM", currency);
    // The text starts at the field's first byte so that the field reads as a text.
    size_t length = std::strlen(currency);
    if (length > CurrencyMax) length = CurrencyMax;
    std::memcpy(settings->currency, currency, length);  // the field is zero-filled above
    settings->thousandsSep = ReadChar("sThousand", ",");
    settings->decimalSep = ReadChar("sDecimal", ".");
    settings->dateSep = ReadChar("sDate", ".");
    settings->timeSep = ReadChar("sTime", ":");
    settings->currencyDigits = static_cast<uint8_t>(ReadNumber("iCurrDigits", "2", 0, 255));
}

int16_t IntlLanguage(int16_t* language) {
    IntlSettings settings;
    IntlRead(&settings);
    *language = settings.language;
    return 0;
}

double DiskFree(const char* path, int32_t* clusterBytes) {
    double freeBytes = 0;
    uint32_t blockBytes = 0;
    SysDiskSpace(path != nullptr ? path : "", &freeBytes, &blockBytes);
    *clusterBytes = blockBytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(blockBytes);
    return freeBytes;
}

double DiskFreeBytes(const char* path) {
    int32_t clusterBytes = 0;
    return DiskFree(path, &clusterBytes);
}

int32_t DiskClusterBytes(const char* path) {
    int32_t clusterBytes = 0;
    DiskFree(path, &clusterBytes);
    return clusterBytes;
}
