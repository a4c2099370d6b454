// Clock, profile and disk space from the system's own calls: GetLocalTime and GetSystemTime,
// the profile (GetProfileStringA, the section "intl" and the others of WIN.INI) and
// GetDiskFreeSpaceA on the root of the drive or share that holds a path.
#include <windows.h>

#include <cstring>

#include "platform/sys.h"

namespace {

int16_t Narrow(WORD value) { return static_cast<int16_t>(value); }

// The root GetDiskFreeSpaceA takes for a path: "X:\" for a drive letter, "\\server\share\" for
// a network name, and the current drive's root for everything else (a relative path, or one
// from the root of the current drive). False when the path names neither.
bool RootOf(const char* path, char* root, size_t size) {
    const bool slash0 = path[0] == '\\' || path[0] == '/';
    const bool slash1 = slash0 && (path[1] == '\\' || path[1] == '/');
    if (slash1) {
        // Server and share: the text up to the separator after the share.
        size_t at = 2;
        int parts = 0;
        while (path[at] != 0) {
            if (path[at] == '\\' || path[at] == '/') {
                if (++parts == 2) break;
            }
            ++at;
        }
        if (at + 2 > size) return false;
        std::memcpy(root, path, at);
        root[at] = '\\';
        root[at + 1] = 0;
        return parts >= 1;
    }
    if (size < 4) return false;
    char letter = path[0] != 0 && path[1] == ':' ? path[0] : 0;
    if (letter == 0) {
        char current[MAX_PATH];
        DWORD n = GetCurrentDirectoryA(sizeof current, current);
        if (n == 0 || n >= sizeof current || current[1] != ':') return false;
        letter = current[0];
    }
    root[0] = letter;
    root[1] = ':';
    root[2] = '\\';
    root[3] = 0;
    return true;
}

}  // namespace

bool SysClockNow(bool utc, SysTime* out) {
    SYSTEMTIME now{};
    if (utc) {
        GetSystemTime(&now);
    } else {
        GetLocalTime(&now);
    }
    out->year = Narrow(now.wYear);
    out->month = Narrow(now.wMonth);
    out->day = Narrow(now.wDay);
    out->hour = Narrow(now.wHour);
    out->minute = Narrow(now.wMinute);
    out->second = Narrow(now.wSecond);
    return true;
}

bool SysProfileString(const char* section, const char* key, char* out, size_t size) {
    if (size > 0) out[0] = 0;
    // The profile gives the default for a key it does not hold: a key is absent when it gives
    // each of two different defaults back.
    char value[256];
    static constexpr const char* Absent[] = {"\x01", "\x02"};
    bool present = false;
    for (const char* fallback : Absent) {
        GetProfileStringA(section, key, fallback, value, sizeof value);
        if (std::strcmp(value, fallback) != 0) {
            present = true;
            break;
        }
    }
    if (!present) return false;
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
    char root[MAX_PATH];
    if (path == nullptr || !RootOf(path, root, sizeof root)) return false;
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    if (GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters,
                          &totalClusters) == 0) {
        return false;
    }
    const double cluster = static_cast<double>(sectorsPerCluster) * bytesPerSector;
    *freeBytes = static_cast<double>(freeClusters) * cluster;
    *blockBytes = static_cast<uint32_t>(cluster > UINT32_MAX ? UINT32_MAX : cluster);
    return true;
}
