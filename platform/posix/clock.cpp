// Clock, profile and disk space: the date and time from the standard clock (local time through
// the C library's time zone rules), profile values from the environment, and free space from
// statvfs.
#include <sys/statvfs.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/sys.h"

namespace {

int16_t Narrow(long value) { return static_cast<int16_t>(value); }

// Paths with a drive letter name no folder on this platform; they, like an empty path, mean
// the file system of the current folder.
const char* DiskPath(const char* path) {
    if (path == nullptr || path[0] == 0 || path[1] == ':') return ".";
    return path;
}

}  // namespace

bool SysClockNow(bool utc, SysTime* out) {
    *out = SysTime{};
    auto now = std::chrono::system_clock::now();
    if (utc) {
        auto days = std::chrono::floor<std::chrono::days>(now);
        std::chrono::year_month_day date{days};
        std::chrono::hh_mm_ss time{std::chrono::floor<std::chrono::seconds>(now - days)};
        if (!date.ok()) return false;
        out->year = Narrow(int{date.year()});
        out->month = Narrow(long{unsigned{date.month()}});
        out->day = Narrow(long{unsigned{date.day()}});
        out->hour = Narrow(time.hours().count());
        out->minute = Narrow(time.minutes().count());
        out->second = Narrow(static_cast<long>(time.seconds().count()));
        return true;
    }
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return false;
    out->year = Narrow(local.tm_year + 1900L);
    out->month = Narrow(local.tm_mon + 1L);
    out->day = Narrow(local.tm_mday);
    out->hour = Narrow(local.tm_hour);
    out->minute = Narrow(local.tm_min);
    out->second = Narrow(local.tm_sec);
    return true;
}

bool SysProfileString(const char* section, const char* key, char* out, size_t size) {
    if (size > 0) out[0] = 0;
    char name[128];
    size_t length = 0;
    auto add = [&](const char* text, bool upper) {
        for (const char* p = text; *p != 0; ++p) {
            if (length + 1 >= sizeof name) return false;
            char c = *p;
            name[length++] = upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        }
        return true;
    };
    if (!add("RASTREX_", false) || !add(section, true) || !add("_", false) || !add(key, false)) {
        return false;
    }
    name[length] = 0;
    const char* value = std::getenv(name);
    if (value == nullptr) return false;
    if (size > 0) {
        size_t count = std::strlen(value);
        if (count > size - 1) count = size - 1;
        std::memcpy(out, value, count);
        out[count] = 0;
    }
    return true;
}

bool SysDiskSpace(const char* path, double* freeBytes, uint32_t* blockBytes) {
    *freeBytes = 0;
    *blockBytes = 0;
    struct statvfs info {};
    if (statvfs(DiskPath(path), &info) != 0) return false;
    unsigned long block = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    *freeBytes = static_cast<double>(info.f_bavail) * static_cast<double>(block);
    *blockBytes = block > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(block);
    return true;
}
