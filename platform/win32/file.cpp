// Files and folders on the C runtime's descriptors over the system's file handles. Paths are
// the library's code page 1252 texts, handed to the wide-character calls so that a name means
// the same file whatever the system's own code page is. Every open lets other processes read
// and write the file meanwhile; text mode (CR LF) is the runtime's. The replacing write ends
// in one rename, MoveFileExW with write-through, after the target's attributes (hidden,
// system, archive) were given to the new file, as owner and mode carry over on Linux. (ReplaceFileW
// would carry more, but it is several steps, and where one fails it may leave a file of its
// own beside the target.) The current folder of each drive is kept where the system looks
// for it (the "=X:" environment entries), so that changing to a drive comes back to its folder.
// A failed system call's reason is given as the C runtime's error number (errno), as the
// runtime's own calls give it, so that the library words every reason the same way. Paths
// longer than the system's classic limit go to the system in their full "\\?\" form. The stop
// events of a console (Ctrl+C, Ctrl+Break, closing the window, logging off) remove the file of
// an unfinished replacing write.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <random>

#include "platform/sys.h"

namespace {

// Paths of the library hold at most 259 characters; one byte of code page 1252 is one UTF-16
// unit, so this holds any of them with room to spare.
constexpr int WideSize = 1024;

// The system's reason of the last failed call as the runtime's error number.
int Win32Errno(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA: return EPIPE;
        case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
        case ERROR_BUSY:
        case ERROR_DRIVE_LOCKED: return EBUSY;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_PARAMETER: return EINVAL;
        default: return EIO;
    }
}

// Sets errno from the system's last error; false, for a failed call's return.
bool Fail() {
    errno = Win32Errno(GetLastError());
    return false;
}

// A code page 1252 text as UTF-16; empty (and not ok, errno set) when it does not fit. A path
// near or over the system's classic limit of 260 characters is given in its full form with
// the "\\?\" prefix, which lifts the limit (a temporary name beside a long target is longer
// than the target).
class WidePath {
  public:
    explicit WidePath(const char* path) {
        const int length = static_cast<int>(std::strlen(path));
        text_[0] = L'\0';
        if (length == 0) {
            ok_ = true;
            return;
        }
        if (length >= WideSize) {
            errno = ENAMETOOLONG;
            return;
        }
        wchar_t plain[WideSize];
        const int count = MultiByteToWideChar(1252, 0, path, length, plain, WideSize - 1);
        if (count <= 0) {
            errno = EINVAL;
            return;
        }
        plain[count] = L'\0';
        const bool prefixed =
            std::wcsncmp(plain, L"\\\\", 2) == 0 && (plain[2] == L'?' || plain[2] == L'.');
        if (count < MAX_PATH - 16 || prefixed) {
            std::wmemcpy(text_, plain, static_cast<size_t>(count) + 1);
            ok_ = true;
            return;
        }
        wchar_t full[WideSize];
        const DWORD n = GetFullPathNameW(plain, WideSize, full, nullptr);
        if (n == 0 || n >= WideSize - 8) {
            errno = ENAMETOOLONG;
            return;
        }
        if (std::wcsncmp(full, L"\\\\", 2) == 0) {  // \\server\share\... as \\?\UNC\server\...
            std::wcscpy(text_, L"\\\\?\\UNC");
            std::wcscat(text_, full + 1);
        } else {
            std::wcscpy(text_, L"\\\\?\\");
            std::wcscat(text_, full);
        }
        ok_ = true;
    }
    bool ok() const { return ok_; }
    const wchar_t* get() const { return text_; }

  private:
    wchar_t text_[WideSize + 8];
    bool ok_ = false;
};

// UTF-16 back to code page 1252; false when a character has no byte there or it does not fit.
bool Narrow(const wchar_t* text, char* out, int32_t size) {
    if (size <= 0) return false;
    out[0] = '\0';
    const int length = static_cast<int>(std::wcslen(text));
    if (length == 0) return true;
    BOOL lost = FALSE;
    const int count = WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, text, length, out, size - 1,
                                          nullptr, &lost);
    if (count <= 0 || lost != FALSE) {
        out[0] = '\0';
        return false;
    }
    out[count] = '\0';
    return true;
}

// -1 for a result that does not fit the caller's buffer.
int32_t TooLong() {
    errno = ENAMETOOLONG;
    return -1;
}

bool CopyText(char* out, int32_t size, const char* text) {
    const size_t length = std::strlen(text);
    if (size <= 0 || length >= static_cast<size_t>(size)) return false;
    std::memcpy(out, text, length + 1);
    return true;
}

int OpenFlags(int32_t flags) {
    int os = _O_RDONLY;
    if ((flags & SysOpenReadWrite) != 0) {
        os = _O_RDWR;
    } else if ((flags & SysOpenWrite) != 0) {
        os = _O_WRONLY;
    }
    if ((flags & SysOpenAppend) != 0) os |= _O_APPEND;
    if ((flags & SysOpenCreate) != 0) os |= _O_CREAT;
    if ((flags & SysOpenTruncate) != 0) os |= _O_TRUNC;
    if ((flags & SysOpenNoInherit) != 0) os |= _O_NOINHERIT;
    os |= (flags & SysOpenText) != 0 ? _O_TEXT : _O_BINARY;
    return os;
}

int Permission(int32_t permission) {
    int mode = 0;
    if ((permission & SysPermRead) != 0) mode |= _S_IREAD;
    if ((permission & SysPermWrite) != 0) mode |= _S_IWRITE;
    return mode;
}

HANDLE OsHandle(int32_t fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Remembers the current folder as its drive's, where the system looks when a drive is named
// alone ("D:"): the environment entry "=D:".
void RememberDriveFolder() {
    wchar_t current[MAX_PATH];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH, current);
    if (n < 2 || n >= MAX_PATH || current[1] != L':') return;
    wchar_t letter = current[0];
    if (letter >= L'a' && letter <= L'z') letter = static_cast<wchar_t>(letter - L'a' + L'A');
    const wchar_t name[4] = {L'=', letter, L':', L'\0'};
    SetEnvironmentVariableW(name, current);
}

// Opens a path for its attributes only, which no other process's sharing can refuse.
HANDLE OpenForAttributes(const wchar_t* path) {
    return CreateFileW(path, FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// A device (NUL, CON, a named pipe) is known by its full name, "\\.\NAME". It is never
// opened to look at it: an open would take a pipe's one instance away from the writer.
bool IsDevice(const wchar_t* path) {
    wchar_t full[WideSize];
    const DWORD n = GetFullPathNameW(path, WideSize, full, nullptr);
    return n > 0 && n < WideSize && std::wcsncmp(full, L"\\\\.\\", 4) == 0;
}

bool IsFolder(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

int32_t SysFileOpen(const char* path, int32_t flags, int32_t permission) {
    WidePath wide(path);
    if (!wide.ok()) return -1;
    if (wide.get()[0] == L'\0') {
        errno = ENOENT;
        return -1;
    }
    // A folder does not open: the runtime refuses it by itself, as access denied, which is
    // said here as what it is.
    const int fd = _wsopen(wide.get(), OpenFlags(flags), _SH_DENYNO, Permission(permission));
    if (fd < 0 && errno == EACCES && IsFolder(wide.get())) errno = EISDIR;
    return fd;
}

int32_t SysFileClose(int32_t fd) { return _close(fd) == 0 ? 0 : -1; }

int32_t SysFileRead(int32_t fd, void* buffer, int32_t count) {
    if (count < 0) return -1;
    auto* at = static_cast<char*>(buffer);
    int32_t done = 0;
    while (done < count) {
        const int n = _read(fd, at + done, static_cast<unsigned>(count - done));
        if (n < 0) return done > 0 ? done : -1;
        if (n == 0) break;
        done += n;
    }
    return done;
}

int32_t SysFileWrite(int32_t fd, const void* data, int32_t count) {
    if (count < 0) return -1;
    const auto* at = static_cast<const char*>(data);
    int32_t done = 0;
    while (done < count) {
        const int n = _write(fd, at + done, static_cast<unsigned>(count - done));
        if (n < 0) return done > 0 ? done : -1;
        if (n == 0) break;
        done += n;
    }
    return done;
}

int32_t SysFileSeek(int32_t fd, int32_t pos) {
    if (pos < 0) return -1;
    // A pipe or a console has no position: said as such, as on Linux (the runtime would call
    // it an invalid argument).
    const HANDLE handle = OsHandle(fd);
    if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_DISK) {
        errno = ESPIPE;
        return -1;
    }
    const long long at = _lseeki64(fd, pos, SEEK_SET);
    if (at < 0 || at > INT32_MAX) return -1;
    return static_cast<int32_t>(at);
}

int32_t SysFileLength(int32_t fd) {
    const long long length = _filelengthi64(fd);
    if (length < 0 || length > INT32_MAX) return -1;
    return static_cast<int32_t>(length);
}

int32_t SysFileDup(int32_t fd) { return _dup(fd); }

int32_t SysFileSync(int32_t fd) {
    const HANDLE handle = OsHandle(fd);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    // Consoles and pipes cannot be synchronised; that is no failure of the data.
    if (GetFileType(handle) != FILE_TYPE_DISK) return 0;
    return FlushFileBuffers(handle) != 0 || Fail() ? 0 : -1;
}

int32_t SysFileReserve(int32_t fd, int64_t pos, int64_t count) {
    // Left to the system: the writes find their room as they come.
    (void)fd;
    (void)pos;
    (void)count;
    return -1;
}

int32_t SysFileDelete(const char* path) {
    WidePath wide(path);
    if (!wide.ok()) return -1;
    return DeleteFileW(wide.get()) != 0 || Fail() ? 0 : -1;
}

int32_t SysFileRename(const char* oldPath, const char* newPath, int32_t replace) {
    WidePath from(oldPath);
    WidePath to(newPath);
    if (!from.ok() || !to.ok()) return -1;
    DWORD flags = MOVEFILE_WRITE_THROUGH;
    if (replace != 0) {
        flags |= MOVEFILE_REPLACE_EXISTING;
        const DWORD kept = GetFileAttributesW(to.get());
        constexpr DWORD carried =
            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
        if (kept != INVALID_FILE_ATTRIBUTES && (kept & carried) != 0) {
            SetFileAttributesW(from.get(), kept & carried);
        }
    }
    if (MoveFileExW(from.get(), to.get(), flags) != 0) return 0;
    Fail();
    // A folder of the target's name refuses as access denied; it is said as what it is.
    if (errno == EACCES && IsFolder(to.get())) errno = EISDIR;
    return -1;
}

std::FILE* SysFileStream(int32_t fd, const char* mode) { return _fdopen(fd, mode); }

int32_t SysDirGetCurrent(char* out, int32_t size) {
    if (size <= 0) return -1;
    out[0] = '\0';
    wchar_t current[WideSize];
    const DWORD n = GetCurrentDirectoryW(WideSize, current);
    if (n == 0) return Fail() ? 0 : -1;
    if (n >= WideSize || !Narrow(current, out, size)) {
        errno = ERANGE;
        return -1;
    }
    return 0;
}

int32_t SysDirSetCurrent(const char* path) {
    WidePath wide(path);
    if (!wide.ok()) return -1;
    if (wide.get()[0] == L'\0') {
        errno = ENOENT;
        return -1;
    }
    if (SetCurrentDirectoryW(wide.get()) == 0) return Fail() ? 0 : -1;
    RememberDriveFolder();
    return 0;
}

int32_t SysDriveSetCurrent(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return -1;
    RememberDriveFolder();
    // The drive's own folder when it has one, else its root.
    const wchar_t name[4] = {L'=', static_cast<wchar_t>(letter), L':', L'\0'};
    wchar_t folder[WideSize];
    const DWORD n = GetEnvironmentVariableW(name, folder, WideSize);
    if (n == 0 || n >= WideSize || SetCurrentDirectoryW(folder) == 0) {
        const wchar_t root[4] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
        if (SetCurrentDirectoryW(root) == 0) return -1;
    }
    RememberDriveFolder();
    return 0;
}

int32_t SysFileFinalTarget(const char* path, char* out, int32_t size) {
    WidePath wide(path);
    if (!wide.ok()) return -1;
    if (IsDevice(wide.get())) return CopyText(out, size, path) ? 0 : TooLong();
    const DWORD attributes = GetFileAttributesW(wide.get());
    // Only a link (a reparse point) leads elsewhere; every other path is its own target.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return CopyText(out, size, path) ? 0 : TooLong();
    }
    const HANDLE handle = OpenForAttributes(wide.get());
    if (handle == INVALID_HANDLE_VALUE) {
        // A link whose target does not exist yet: the link's own name is written.
        if (!Missing(GetLastError())) return Fail() ? 0 : -1;
        return CopyText(out, size, path) ? 0 : TooLong();
    }
    wchar_t final[WideSize];
    const DWORD n = GetFinalPathNameByHandleW(handle, final, WideSize, FILE_NAME_NORMALIZED);
    if (n == 0) Fail();
    CloseHandle(handle);
    if (n == 0) return -1;
    if (n >= WideSize) return TooLong();
    // The system names it "\\?\C:\..." or "\\?\UNC\server\share\...".
    const wchar_t* name = final;
    wchar_t unc[WideSize];
    if (std::wcsncmp(name, L"\\\\?\\UNC\\", 8) == 0) {
        unc[0] = L'\\';
        std::wcscpy(unc + 1, name + 7);
        name = unc;
    } else if (std::wcsncmp(name, L"\\\\?\\", 4) == 0) {
        name += 4;
    }
    return Narrow(name, out, size) ? 0 : TooLong();
}

int32_t SysFileKind(const char* path, uint32_t* mode) {
    *mode = 0;
    WidePath wide(path);
    if (!wide.ok()) return -1;
    if (IsDevice(wide.get())) return 2;
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (GetFileAttributesExW(wide.get(), GetFileExInfoStandard, &info) == 0) {
        if (Missing(GetLastError())) return 0;
        return Fail() ? 0 : -1;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 2;
    *mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
    return 1;
}

int32_t SysFileWritable(const char* path) {
    WidePath wide(path);
    if (!wide.ok()) return 0;
    // A file marked read-only, or one another process holds without write sharing, refuses
    // this open; then nothing is written at all. (The attribute is looked at by itself too:
    // a system that maps it onto file modes may let a superuser open the file.)
    const DWORD attributes = GetFileAttributesW(wide.get());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return 0;
    }
    const HANDLE handle = CreateFileW(wide.get(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    CloseHandle(handle);
    return 1;
}

// No file-creation mask here: a new file is plainly readable and writable.
uint32_t SysUmask() { return 0; }

int32_t SysFileCreateBeside(const char* target, char* temp, int32_t size, uint32_t mode) {
    static constexpr char Stem[] = "~rastrex-";
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const char* slash = std::strrchr(target, '\\');
    const char* other = std::strrchr(target, '/');
    if (other != nullptr && (slash == nullptr || other > slash)) slash = other;
    if (slash == nullptr && target[0] != '\0' && target[1] == ':') slash = target + 1;
    const size_t folder = slash == nullptr ? 0 : static_cast<size_t>(slash - target) + 1;
    const size_t length = folder + sizeof Stem - 1 + 8 + 4;  // stem, 8 letters, ".tmp"
    if (size <= 0 || length >= static_cast<size_t>(size)) return TooLong();
    std::random_device seed;
    std::minstd_rand pick(seed());
    const DWORD attributes = (mode & 0222) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::memcpy(temp, target, folder);
        std::memcpy(temp + folder, Stem, sizeof Stem - 1);
        char* letters = temp + folder + sizeof Stem - 1;
        for (int i = 0; i < 8; ++i) letters[i] = Letters[pick() % (sizeof Letters - 1)];
        std::memcpy(letters + 8, ".tmp", 5);
        WidePath wide(temp);
        if (!wide.ok()) break;
        // Shared for deletion too, so that the stop handler, on a thread of its own, can remove
        // the file while the write still holds it open.
        const HANDLE handle = CreateFileW(wide.get(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, CREATE_NEW, attributes, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            Fail();
            if (errno == EEXIST) continue;
            break;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
        if (fd >= 0) return fd;
        const int saved = errno;
        CloseHandle(handle);
        DeleteFileW(wide.get());
        errno = saved;
        break;
    }
    temp[0] = '\0';
    return -1;
}

int32_t SysErrorCode() { return errno; }

const char* SysErrorText(int32_t code) { return std::strerror(code); }

int32_t SysFileReadKind(const char* path) {
    WidePath wide(path);
    if (!wide.ok()) return -1;
    if (wide.get()[0] == L'\0') return 0;
    // A device or a pipe is told by its name alone: opening a pipe would take it from its writer.
    if (IsDevice(wide.get())) return 3;
    const DWORD attributes = GetFileAttributesW(wide.get());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (Missing(GetLastError())) return 0;
        return Fail() ? 0 : -1;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 2;
    const HANDLE handle = CreateFileW(wide.get(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (Missing(GetLastError())) return 0;  // a link to nothing
        return Fail() ? 0 : -1;
    }
    const DWORD type = GetFileType(handle);
    CloseHandle(handle);
    return type == FILE_TYPE_DISK ? 1 : 3;
}

namespace {

// The volume's serial number and the file's index on it, which name one file however many
// paths and links lead to it; false for a device or a file that does not open.
bool FileIdentity(const char* path, BY_HANDLE_FILE_INFORMATION* info) {
    WidePath wide(path);
    if (!wide.ok() || wide.get()[0] == L'\0' || IsDevice(wide.get())) return false;
    const HANDLE handle = OpenForAttributes(wide.get());
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool got = GetFileInformationByHandle(handle, info) != 0;
    CloseHandle(handle);
    return got;
}

}  // namespace

int32_t SysFileSame(const char* path1, const char* path2) {
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    if (!FileIdentity(path1, &a) || !FileIdentity(path2, &b)) return 0;
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                   a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow
               ? 1
               : 0;
}

// ---- the stop events ----
// A console program is stopped by the console's events (Ctrl+C, Ctrl+Break, the window closed,
// logging off, shutting down), which the system hands to a handler on a thread of its own; the
// handler removes the file being written and lets the system's default end the process (exit
// code STATUS_CONTROL_C_EXIT). Holding the events is a lock the handler waits for, so that it
// never sees half a name and one that comes meanwhile is handled at the release. Windows has
// no broken-pipe or file-size signals: such a write simply fails.
namespace {

CRITICAL_SECTION stopLock;
INIT_ONCE stopLockOnce = INIT_ONCE_STATIC_INIT;
wchar_t removeOnStop[WideSize + 8];
volatile LONG removing = 0;

BOOL CALLBACK InitStopLock(PINIT_ONCE, PVOID, PVOID*) {
    InitializeCriticalSection(&stopLock);
    return TRUE;
}

CRITICAL_SECTION* StopLock() {
    InitOnceExecuteOnce(&stopLockOnce, InitStopLock, nullptr, nullptr);
    return &stopLock;
}

BOOL WINAPI OnStopEvent(DWORD event) {
    (void)event;
    EnterCriticalSection(StopLock());
    if (removing != 0) DeleteFileW(removeOnStop);
    removing = 0;
    LeaveCriticalSection(StopLock());
    return FALSE;  // the next handler, at last the system's, ends the process
}

// An exit in the middle of a write (an abort message) removes the file as well.
extern "C" void RemoveAtExit() {
    if (removing != 0) DeleteFileW(removeOnStop);
    removing = 0;
}

}  // namespace

void SysStopSignalsCatch() {
    static const bool atExit = std::atexit(RemoveAtExit) == 0;
    (void)atExit;
    static const bool handler = SetConsoleCtrlHandler(OnStopEvent, TRUE) != 0;
    (void)handler;
}

void SysStopSignalsHold(int32_t hold) {
    if (hold != 0) {
        EnterCriticalSection(StopLock());
    } else {
        LeaveCriticalSection(StopLock());
    }
}

void SysStopRemoves(const char* path) {
    removing = 0;
    if (path == nullptr || path[0] == '\0') return;
    WidePath wide(path);
    if (!wide.ok()) return;
    std::wcscpy(removeOnStop, wide.get());
    removing = 1;
}

void SysWriteSignalsIgnore() {}
