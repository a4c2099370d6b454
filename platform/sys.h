// Platform services the library calls: the only interface to the operating system.
// Implementations live in platform/posix/ (Linux) and platform/win32/ (Windows); nothing
// outside platform/ includes OS headers. Adding a service means one function here and one in
// each of the two folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- console and sound ----
// The character set a console line is written in, as base/msg.h numbers them: the OEM code
// page 437 of a Windows console program (1), UTF-8 on Linux (2).
#if defined(_WIN32)
inline constexpr int16_t SysConsoleCharSet = 1;
#else
inline constexpr int16_t SysConsoleCharSet = 2;
#endif
// Writes one line (the text's bytes and the platform's line end: LF on Linux, CR LF on
// Windows) to the console, i.e. standard output.
void SysConsoleLine(const char* text);
// The simple beep before an abort line (MessageBeep on Windows; the Linux console makes no
// sound).
void SysBeep();

// ---- files and folders ----
// The separator of the platform's own file names.
#if defined(_WIN32)
inline constexpr char SysPathSeparator = '\\';
#else
inline constexpr char SysPathSeparator = '/';
#endif
// Open flags; base/file.h gives the same bits to its callers.
inline constexpr int32_t SysOpenRead = 0x0000;
inline constexpr int32_t SysOpenWrite = 0x0001;
inline constexpr int32_t SysOpenReadWrite = 0x0002;
inline constexpr int32_t SysOpenAppend = 0x0008;
inline constexpr int32_t SysOpenNoInherit = 0x0080;
inline constexpr int32_t SysOpenCreate = 0x0100;
inline constexpr int32_t SysOpenTruncate = 0x0200;
// Line ends: text mode writes and reads CR LF where the platform has such a mode (Windows);
// binary mode, and every mode on Linux, moves the bytes as they are.
inline constexpr int32_t SysOpenText = 0x4000;
inline constexpr int32_t SysOpenBinary = 0x8000;
// Permission bits for a new file: read gives r--r--r--, write -w--w--w-, less the umask.
inline constexpr int32_t SysPermRead = 0x0100;
inline constexpr int32_t SysPermWrite = 0x0080;

// A descriptor, or -1. A directory is refused (as a file layer without directories does).
int32_t SysFileOpen(const char* path, int32_t flags, int32_t permission);
int32_t SysFileClose(int32_t fd);  // 0 or -1
// Transfers until count bytes, end of file or an error: the bytes moved, -1 when none moved
// because of an error.
int32_t SysFileRead(int32_t fd, void* buffer, int32_t count);
int32_t SysFileWrite(int32_t fd, const void* data, int32_t count);
int32_t SysFileSeek(int32_t fd, int32_t pos);  // absolute; the new position or -1
int32_t SysFileLength(int32_t fd);             // -1 also when the length exceeds 32 bits
int32_t SysFileDup(int32_t fd);
int32_t SysFileSync(int32_t fd);  // data on the device; 0 or -1
int32_t SysFileDelete(const char* path);
// replace == 0 refuses an existing newPath.
int32_t SysFileRename(const char* oldPath, const char* newPath, int32_t replace);
// A C stream on fd with an fopen mode; null on failure (fd stays open then).
std::FILE* SysFileStream(int32_t fd, const char* mode);
int32_t SysDirGetCurrent(char* out, int32_t size);  // 0, or -1 also when it does not fit
int32_t SysDirSetCurrent(const char* path);
// Makes the drive of an upper- or lower-case letter current, in the folder that was current
// on it last (its root when none was); 0, or -1 for a drive that does not exist or a platform
// without drives.
int32_t SysDriveSetCurrent(char letter);

// For the replacing write. The path a chain of symbolic links ends at (path itself when it is
// no link or does not exist); 0, or -1 on a loop, an error or a result over size - 1 bytes.
int32_t SysFileFinalTarget(const char* path, char* out, int32_t size);
// 0 missing, 1 regular file, 2 anything else that exists, -1 cannot be told. *mode gets the
// permission bits of an existing file.
int32_t SysFileKind(const char* path, uint32_t* mode);
// 1 when the process may write to the existing file at path, else 0.
int32_t SysFileWritable(const char* path);
uint32_t SysUmask();
// Creates a new, unique file in target's folder with exactly the given mode (and the owner of
// an existing target, where that is allowed) and writes its path into temp (size bytes): the
// descriptor (read and write), or -1.
int32_t SysFileCreateBeside(const char* target, char* temp, int32_t size, uint32_t mode);

// ---- clock, profile, disk space ----
struct SysTime {
    int16_t year;
    int16_t month;
    int16_t day;
    int16_t hour;
    int16_t minute;
    int16_t second;
};
// The current date and time of day, in local time or (utc) in universal time; false and
// zeros when the clock cannot be read.
bool SysClockNow(bool utc, SysTime* out);
// A value of the host's profile: on Windows the profile's own (GetProfileStringA); Linux has
// no profile file, so there a key of a section is the environment variable
// RASTREX_<SECTION>_<key> (section upper-cased). False when absent; the value is cut to
// size - 1 characters.
bool SysProfileString(const char* section, const char* key, char* out, size_t size);
// Free space of the file system that holds path: bytes available to the program and the size
// of one allocation block. On Windows that is the drive the path names (its letter, its
// network share, or the current drive); on Linux a path with a drive letter, like an empty
// one, means the file system of the current folder. False and zeros when the system cannot
// tell.
bool SysDiskSpace(const char* path, double* freeBytes, uint32_t* blockBytes);

// ---- memory ----
// The memory blocks under base/ptr.h: `size` bytes (at least one is taken) at an address
// aligned for any type, zero-filled when `zero` is set; null when refused. The address alone
// identifies a block to the calls below.
void* SysBlockAlloc(uint32_t size, bool zero);
// The block with room for `size` bytes: the contents up to the smaller size are kept, the
// bytes gained are zero, the address may change. Null when refused; the block is unchanged
// and still valid then.
void* SysBlockResize(void* block, uint32_t size);
void SysBlockFree(void* block);
uint32_t SysBlockSize(const void* block);  // the size last asked for
// A hint for a large block about to be filled: where the system can, it backs the block with
// large pages, so that its first touch takes a few page faults instead of thousands. Nothing
// changes where it cannot.
void SysMemoryPreferLargePages(void* data, size_t size);
