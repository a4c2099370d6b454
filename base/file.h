// Files and file names: handle-based file access on the platform's descriptors, whole-file
// reads and writes, a replacing write for the image writers, path strings split into parts
// and composed again, and the current drive and directory.
//
// Paths are split at '\' and at '/'; a result keeps the separator its path uses. A drive is a
// letter and a colon at the very start ("C:"); this platform has none of its own, so the
// current directory looks like /home/x and the current drive name is empty.
#pragma once

#include <cstdint>
#include <cstdio>

inline constexpr int FilePathSize = 260;   // path buffers, terminator included
inline constexpr int FileSplitSize = 256;  // the copy a split works on

// ---- settings ----
// May rewrite a path (a 260-byte buffer) in place before every open, delete and rename.
using FilePathFn = void (*)(char* path);
extern FilePathFn FilePathHook;  // none
// Nonzero: handles are not inherited by child processes.
extern int16_t FileShareMode;  // 0
// Writes the current directory (a full path, with a drive where the platform has drives) into
// out, at most size bytes with the terminator; 0, or -1 when it cannot be told. Tests set it to
// make the current directory look like C:\WORK; the default asks the platform.
using FileCurrentDirFn = int16_t (*)(char* out, int32_t size);
extern FileCurrentDirFn FileCurrentDirHook;  // FileCurrentDirSystem
int16_t FileCurrentDirSystem(char* out, int32_t size);

// ---- opening and closing ----
// Mode bits of FileOpenFlags.
inline constexpr int32_t FileAccessRead = 0x0000;
inline constexpr int32_t FileAccessWrite = 0x0001;
inline constexpr int32_t FileAccessReadWrite = 0x0002;
inline constexpr int32_t FileModeAppend = 0x0008;
inline constexpr int32_t FileModeCreate = 0x0100;    // create when missing
inline constexpr int32_t FileModeTruncate = 0x0200;  // length 0 when present
inline constexpr int32_t FileModeText = 0x4000;      // CR LF on Windows, as is on Linux
inline constexpr int32_t FileModeBinary = 0x8000;
inline constexpr int32_t FileModeNoInherit = 0x0080;
// Permission bits for a file that an open creates (less the process's umask).
inline constexpr int32_t FilePermRead = 0x0100;
inline constexpr int32_t FilePermWrite = 0x0080;
inline constexpr int32_t FilePermReadWrite = FilePermRead | FilePermWrite;

// Handles are 0 or more; negative means no file is open. A directory never opens.
int32_t FileOpenFlags(const char* path, int32_t mode, int32_t permission);
int32_t FileOpenRead(const char* path);       // existing file, read
int32_t FileOpenWrite(const char* path);      // existing file, write, content kept
int32_t FileOpenReadWrite(const char* path);  // created when missing, content kept
int32_t FileCreate(const char* path);         // read and write, created or truncated
// 0; -1 when *handle was already negative (nothing closed) or the platform's close failed.
// *handle is -1 afterwards.
int16_t FileClose(int32_t* handle);
int16_t FileDelete(const char* path);
// Never replaces an existing file: 0, or -1 (also when newPath exists).
int16_t FileRename(const char* oldPath, const char* newPath);
// 1 when path opens as an existing file for reading, else 0. Nothing stays open.
int16_t FileExists(const char* path);
// A duplicate of handle, closed at once: the close result, or the failed duplication's.
int32_t FileDupClose(int32_t handle);
// A buffered stream; mode letters 'w' (created empty), 'a' (appending), 'b', '+' as fopen.
// Returns null on failure.
std::FILE* FileOpenStream(const char* path, const char* mode);

// ---- reading and writing ----
int32_t FileWriteBytes(int32_t handle, const void* data, int32_t count);  // bytes or -1
int32_t FileReadBytes(int32_t handle, void* buffer, int32_t count);       // bytes or -1
int32_t FileSeek(int32_t handle, int32_t pos);  // absolute position, or -1
int32_t FileLength(int32_t handle);             // or -1
// 0; -1 when the seek did not land on pos; -2 when fewer bytes were written.
int16_t FileWriteAt(int32_t handle, int32_t pos, const void* data, int32_t count);
// 0; -1 when the seek failed or fewer bytes were read.
int16_t FileReadAt(int32_t handle, int32_t pos, void* buffer, int32_t count);

// ---- whole files ----
// 0 when the whole file was read into buffer; -1 otherwise. A file longer than the buffer
// fills it with its first bytes and is reported.
int16_t FileRead(const char* path, void* buffer, int32_t size);
// 0; -1 when the file could not be created; -2 when fewer bytes were written.
int16_t FileWrite(const char* path, const void* data, int32_t count);
// A new memory block: headRoom zero bytes, the file, tail zero bytes (0 means 1); *length gets
// the file's length. Null when the file cannot be opened or read or no block can be had.
void* FileReadAlloc(const char* path, uint32_t headRoom, uint32_t tail, int32_t* length);
// The file and a terminating zero byte in a new memory block, or null.
void* FileLoad(const char* path);

// ---- replacing write ----
// The output goes to a temporary file in the target's folder (a symbolic link is followed:
// its final target is replaced, the link stays) and is renamed over the target only when
// everything was written; on failure the temporary file is removed and an existing target is
// untouched. A target that exists and is not a regular file (/dev/full, a pipe) is written in
// place. A new file gets 0666 & ~umask, a replaced file keeps its own mode.
struct FileReplace {
    char target[FilePathSize];
    char temp[FilePathSize];
    int32_t handle;
    int16_t inPlace;
};
// The handle to write to, negative on failure (nothing reported).
int32_t FileReplaceOpen(FileReplace* r, const char* path);
// ok != 0: close and rename, 0 or -1; ok == 0: close and remove the temporary file, -1.
int16_t FileReplaceClose(FileReplace* r, int16_t ok);

// ---- file names ----
// The parts of the last path a split handled; every file-name operation splits again.
struct FileNamePartsRecord {
    char drive[FilePathSize];  // "X:" or empty
    char dir[FilePathSize];    // no trailing separator, except the root "\" or "/"
    char name[FilePathSize];   // without the extension
    char ext[FilePathSize];    // without its dot; "*" when the name has no dot
    char extDot;               // '.' when an extension dot was found, else 0
    int16_t wildcard;          // 1 when name or ext holds '*' or '?'
};
extern FileNamePartsRecord FileNameParts;

// The operations below return 0, or -1 when a path or a result does not fit its limit (a
// split copy of 255 characters, parts and results of 259): a path given in and out is then
// left unchanged and an out buffer gets an empty text. Out buffers hold 260 bytes.
int16_t FileNameSplit(const char* path, int16_t useCurrent);
int16_t FileNameCompose(char* out);

int16_t FileNameGetDrive(const char* path, char* out);
int16_t FileNameGetDir(const char* path, char* out);
int16_t FileNameGetName(const char* path, char* out);
int16_t FileNameGetExt(const char* path, char* out);
int16_t FileNameGetDotExt(const char* path, char* out);
int16_t FileNameGetNameExt(const char* path, char* out);
int16_t FileNameGetDriveDir(const char* path, char* out);

int16_t FileNameSetDrive(char* path, const char* drive);
int16_t FileNameSetDir(char* path, const char* dir);
int16_t FileNameSetName(char* path, const char* name);
int16_t FileNameSetExt(char* path, const char* ext);  // ext without its dot
int16_t FileNameSetNameExt(char* path, const char* other);

int16_t FileNamePrefixDir(char* path, const char* dir);
int16_t FileNameStripPrefix(char* path, const char* prefix);
// dotExt carries its dot; flags bit 0: keep an existing extension.
int16_t FileNameAppendExt(char* path, const char* dotExt, int16_t flags);
int16_t FileNameReplaceExt(char* path, const char* dotExt);
int16_t FileNameBuild(char* out, const char* dir, const char* name, const char* ext);

// ---- current drive and directory ----
// This platform has no drive letters: the current drive is the one the current directory
// names, if any. Without one DriveGetNumber gives -1 and DriveGetName an empty text.
int16_t DriveGetNumber();
void DriveGetName(char* out);
// 0 when the letter names the current drive, -1 otherwise (no drive can be made current).
int16_t DriveSetByLetter(const char* path);
// The current directory into out (260 bytes); out, or null when it cannot be told.
char* DirGetCurrent(char* out);
// A leading drive must be the current one; then changes directory. 0 or -1.
int16_t DirSetCurrent(const char* path);
