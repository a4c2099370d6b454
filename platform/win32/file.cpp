// Files and folders on the C runtime's descriptors over the system's file handles. Paths are
// the library's code page 1252 texts, handed to the wide-character calls so that a name means
// the same file whatever the system's own code page is. Every open lets other processes read
// and write the file meanwhile; text mode (CR LF) is the runtime's. The replacing write ends
// in one rename, MoveFileExW with write-through, after the target's attributes (hidden,
// system, archive) were given to the new file, as owner and mode carry over on Linux. (ReplaceFileW
// would carry more, but it is several steps, and where one fails it may leave a file of its
// own beside the target.) The current folder of each drive is kept where the system looks
// for it (the "=X:" environment entries), so that changing to a drive comes back to its folder.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <random>

#include "platform/sys.h"

namespace {

// Paths of the library hold at most 259 characters; one byte of code page 1252 is one UTF-16
// unit, so this holds any of them with room to spare.
constexpr int WideSize = 1024;

// A code page 1252 text as UTF-16; empty (and not ok) when it does not fit.
class WidePath {
  public:
    explicit WidePath(const char* path) {
        const int length = static_cast<int>(std::strlen(path));
        text_[0] = L'\0';
        if (length == 0) {
            ok_ = true;
            return;
        }
        if (length >= WideSize) return;
        const int count = MultiByteToWideChar(1252, 0, path, length, text_, WideSize - 1);
        if (count <= 0) return;
        text_[count] = L'\0';
        ok_ = true;
    }
    bool ok() const { return ok_; }
    const wchar_t* get() const { return text_; }

  private:
    wchar_t text_[WideSize];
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

bool Missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

int32_t SysFileOpen(const char* path, int32_t flags, int32_t permission) {
    WidePath wide(path);
    if (!wide.ok() || wide.get()[0] == L'\0') return -1;
    // A folder does not open (the runtime refuses it by itself).
    return _wsopen(wide.get(), OpenFlags(flags), _SH_DENYNO, Permission(permission));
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
    return FlushFileBuffers(handle) != 0 ? 0 : -1;
}

int32_t SysFileDelete(const char* path) {
    WidePath wide(path);
    return wide.ok() && DeleteFileW(wide.get()) != 0 ? 0 : -1;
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
    return MoveFileExW(from.get(), to.get(), flags) != 0 ? 0 : -1;
}

std::FILE* SysFileStream(int32_t fd, const char* mode) { return _fdopen(fd, mode); }

int32_t SysDirGetCurrent(char* out, int32_t size) {
    if (size <= 0) return -1;
    out[0] = '\0';
    wchar_t current[WideSize];
    const DWORD n = GetCurrentDirectoryW(WideSize, current);
    if (n == 0 || n >= WideSize) return -1;
    return Narrow(current, out, size) ? 0 : -1;
}

int32_t SysDirSetCurrent(const char* path) {
    WidePath wide(path);
    if (!wide.ok() || wide.get()[0] == L'\0' || SetCurrentDirectoryW(wide.get()) == 0) return -1;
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
    if (IsDevice(wide.get())) return CopyText(out, size, path) ? 0 : -1;
    const DWORD attributes = GetFileAttributesW(wide.get());
    // Only a link (a reparse point) leads elsewhere; every other path is its own target.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return CopyText(out, size, path) ? 0 : -1;
    }
    const HANDLE handle = OpenForAttributes(wide.get());
    if (handle == INVALID_HANDLE_VALUE) {
        // A link whose target does not exist yet: the link's own name is written.
        return Missing(GetLastError()) && CopyText(out, size, path) ? 0 : -1;
    }
    wchar_t final[WideSize];
    const DWORD n = GetFinalPathNameByHandleW(handle, final, WideSize, FILE_NAME_NORMALIZED);
    CloseHandle(handle);
    if (n == 0 || n >= WideSize) return -1;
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
    return Narrow(name, out, size) ? 0 : -1;
}

int32_t SysFileKind(const char* path, uint32_t* mode) {
    *mode = 0;
    WidePath wide(path);
    if (!wide.ok()) return -1;
    if (IsDevice(wide.get())) return 2;
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (GetFileAttributesExW(wide.get(), GetFileExInfoStandard, &info) == 0) {
        return Missing(GetLastError()) ? 0 : -1;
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
    if (size <= 0 || length >= static_cast<size_t>(size)) return -1;
    std::random_device seed;
    std::minstd_rand pick(seed());
    const int permission = (mode & 0222) != 0 ? _S_IREAD | _S_IWRITE : _S_IREAD;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::memcpy(temp, target, folder);
        std::memcpy(temp + folder, Stem, sizeof Stem - 1);
        char* letters = temp + folder + sizeof Stem - 1;
        for (int i = 0; i < 8; ++i) letters[i] = Letters[pick() % (sizeof Letters - 1)];
        std::memcpy(letters + 8, ".tmp", 5);
        WidePath wide(temp);
        if (!wide.ok()) break;
        const int fd = _wsopen(wide.get(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                               _SH_DENYNO, permission);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    temp[0] = '\0';
    return -1;
}
