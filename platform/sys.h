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
// Windows) to the console, i.e. standard output, and hands it on at once; 0, or -1 when
// standard output did not take it (the system's reason in SysErrorCode()).
int32_t SysConsoleLine(const char* text);
// One line on the standard error stream, for the case that standard output failed.
void SysConsoleErrorLine(const char* text);
// The simple beep before an abort line (MessageBeep on Windows; the Linux console makes no
// sound).
void SysBeep();
// True when the descriptor (0 standard input, 1 standard output, 2 standard error) is a
// terminal a person watches, as opposed to a file or a pipe.
bool SysIsTerminal(int32_t fd);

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

// The system's error number of the last call that failed (0: none known), and its text in the
// system's words (English here: the program runs in the C locale).
int32_t SysErrorCode();
const char* SysErrorText(int32_t code);

// A descriptor, or -1. A directory is refused (as a file layer without directories does). An
// open for reading never waits: a pipe without a writer opens at once (and reads as empty).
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
// Asks the file system to set aside the blocks of `count` bytes from `pos` on, the file's
// length unchanged, so that the writes that fill them later need not find room block by block.
// Only a request: 0 when granted, -1 when refused or unsupported (a device, a pipe, a file
// system or a system without it), and the reason is not kept for the caller.
int32_t SysFileReserve(int32_t fd, int64_t pos, int64_t count);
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

// What path names for a reader, told without waiting on a pipe: 0 missing, 1 a regular file
// that opens for reading, 2 a folder, 3 something else (a device, a pipe, a socket), -1 it
// cannot be opened (the reason in SysErrorCode()).
int32_t SysFileReadKind(const char* path);
// 1 when both paths name the same file (device and inode on Linux, the volume's serial number
// and the file index on Windows; links followed), 0 when not or when either is missing.
int32_t SysFileSame(const char* path1, const char* path2);

// For the replacing write. The path a chain of symbolic links ends at (path itself when it is
// no link or does not exist); 0, -1 on a loop, an error or a result over size - 1 bytes, -2
// for a link that the kernel's rule for sticky world-writable folders would not follow (owned
// by neither the process nor the folder's owner).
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

// ---- signals ----
// Stop signals are interrupt, terminate, hang-up and quit. Catching them installs a handler
// for those the process does not ignore: it removes the file named by SysStopRemoves, if any,
// and ends the process by the same signal, so that the exit status still tells. An exit during
// a write (an abort) removes that file too.
void SysStopSignalsCatch();
// Holds the stop signals back (hold != 0) or lets them through again; one that came meanwhile
// arrives at the release. The replacing write holds them while it names or drops its file.
void SysStopSignalsHold(int32_t hold);
// The file the stop handler removes (copied; null or empty: none).
void SysStopRemoves(const char* path);
// A broken pipe and an exceeded file-size limit no longer end the process: the write that
// meets one fails (EPIPE, EFBIG) and is reported like any other.
void SysWriteSignalsIgnore();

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
// For a program whose threads' buffers come and go with each write: blocks smaller than those
// SysBlockAlloc maps itself come from the runtime's heap and are never mapped one by one, so
// that giving them back unmaps nothing (an unmapping waits for every processor the process's
// threads run on). Nothing changes where the runtime has no such setting.
void SysMemorySmallBlocksOnHeap();
