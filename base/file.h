/// @file
/// Files and file names: handle-based file access on the platform's descriptors, whole-file
/// reads and writes, a replacing write for the image writers, path strings split into parts
/// and composed again, and the current drive and directory.
///
/// Paths are split at '\\' and at '/'; a result keeps the separator its path uses. A drive is a
/// letter and a colon at the very start ("C:"); this platform has none of its own, so the
/// current directory looks like /home/x and the current drive name is empty.
///
/// Nothing here reports a message except FileRead; results tell the failures apart.
#pragma once

#include <cstdint>
#include <cstdio>

#include "../base/api.h"

RASTREX_API_BEGIN

inline constexpr int FilePathSize = 260;   ///< path buffers, terminator included
inline constexpr int FileSplitSize = 256;  ///< the copy a split works on

// ---- settings ----
/// Rewrites a path (a 260-byte buffer) in place.
using FilePathFn = void (*)(char* path);
/// Called with the path before every open, delete and rename; none at start.
extern FilePathFn FilePathHook;
/// Nonzero: handles are not inherited by child processes. 0 at start.
extern int16_t FileShareMode;
/// Writes the current directory (a full path, with a drive where the platform has drives) into
/// @p out, at most @p size bytes with the terminator; 0, or -1 when it cannot be told.
using FileCurrentDirFn = int16_t (*)(char* out, int32_t size);
/// Tells the current directory; FileCurrentDirSystem at start. Tests set it to make the current
/// directory look like C:\\WORK.
extern FileCurrentDirFn FileCurrentDirHook;
/// The platform's current directory, as FileCurrentDirFn.
int16_t FileCurrentDirSystem(char* out, int32_t size);

// ---- opening and closing ----
/// @name Mode bits of FileOpenFlags
/// @{
inline constexpr int32_t FileAccessRead = 0x0000;       ///< read only
inline constexpr int32_t FileAccessWrite = 0x0001;      ///< write only
inline constexpr int32_t FileAccessReadWrite = 0x0002;  ///< read and write
inline constexpr int32_t FileModeAppend = 0x0008;       ///< every write at the end
inline constexpr int32_t FileModeCreate = 0x0100;       ///< create when missing
inline constexpr int32_t FileModeTruncate = 0x0200;     ///< length 0 when present
inline constexpr int32_t FileModeText = 0x4000;         ///< CR LF on Windows, as is on Linux
inline constexpr int32_t FileModeBinary = 0x8000;       ///< no translation
inline constexpr int32_t FileModeNoInherit = 0x0080;    ///< not inherited by child processes
/// @}
/// @name Permission bits
/// For a file that an open creates (less the process's umask).
/// @{
inline constexpr int32_t FilePermRead = 0x0100;                             ///< readable
inline constexpr int32_t FilePermWrite = 0x0080;                            ///< writable
inline constexpr int32_t FilePermReadWrite = FilePermRead | FilePermWrite;  ///< both
/// @}

/// @name Why a file operation failed
/// @{

/// The reason of the last failed file operation: the system's error number, or one of the
/// library's own reasons below; 0 when none is known (the start). Set by every operation here
/// that fails.
extern int32_t FileErrorCode;
/// The library's own reason: a symbolic link of another user in a sticky folder that everybody
/// may write (see FileReplaceOpen).
inline constexpr int32_t FileErrorForeignLink = -1;
/// The reason @p code in the current language (German for the common failures of a file
/// system, the system's own words for the rare ones).
const char* FileErrorText(int32_t code);
/// The reason as " (reason)" for the end of a message, or an empty text for 0. One module
/// buffer, overwritten by each call.
const char* FileErrorSuffix(int32_t code);
/// @}

/// Opens @p path with FileOpenFlags mode bits and, for a file it creates, permission bits.
/// Handles are 0 or more; negative means no file is open. A directory never opens, and an open
/// for reading never waits on a pipe.
/// @return the handle, or -1 (FileErrorCode says why).
int32_t FileOpenFlags(const char* path, int32_t mode, int32_t permission);
/// An existing file, for reading: the handle, or -1.
int32_t FileOpenRead(const char* path);
/// An existing file, for writing, its content kept: the handle, or -1.
int32_t FileOpenWrite(const char* path);
/// A file created when missing, for reading and writing, its content kept: the handle, or -1.
int32_t FileOpenReadWrite(const char* path);
/// A file created or truncated, for reading and writing: the handle, or -1.
int32_t FileCreate(const char* path);
/// Closes *handle and sets it to -1.
/// @return 0; -1 when *handle was already negative (nothing closed) or the platform's close
/// failed.
int16_t FileClose(int32_t* handle);
/// Deletes the file: 0, or -1.
int16_t FileDelete(const char* path);
/// Renames a file; never replaces an existing file: 0, or -1 (also when @p newPath exists).
int16_t FileRename(const char* oldPath, const char* newPath);
/// 1 when @p path opens as an existing file for reading, else 0. Nothing stays open.
int16_t FileExists(const char* path);
/// @name What a path names for a reader
/// Told without waiting (a pipe is not opened for reading).
/// @{
inline constexpr int16_t FileKindMissing = 0;  ///< nothing of that name
inline constexpr int16_t FileKindRegular = 1;  ///< a file that opens for reading
inline constexpr int16_t FileKindFolder = 2;   ///< a folder
inline constexpr int16_t FileKindOther = 3;    ///< a device, a pipe, a socket
inline constexpr int16_t FileKindUnreadable =
    4;  ///< a file that does not open; FileErrorCode says why
/// @}
/// What @p path names (FileKind...).
int16_t FileReadKind(const char* path);
/// 1 when both paths name the same file (links of either kind followed), 0 otherwise, also when
/// either does not exist.
int16_t FileSameFile(const char* path1, const char* path2);
/// A duplicate of @p handle, closed at once: the close result, or the failed duplication's.
int32_t FileDupClose(int32_t handle);
/// A buffered stream; mode letters 'w' (created empty), 'a' (appending), 'b', '+' as fopen.
/// @return the stream, or null on failure.
std::FILE* FileOpenStream(const char* path, const char* mode);

// ---- reading and writing ----
/// Writes @p count bytes: the bytes written, or -1.
int32_t FileWriteBytes(int32_t handle, const void* data, int32_t count);
/// Reads up to @p count bytes: the bytes read (fewer at the end of the file), or -1.
int32_t FileReadBytes(int32_t handle, void* buffer, int32_t count);
/// Moves to the absolute position @p pos: the new position, or -1.
int32_t FileSeek(int32_t handle, int32_t pos);
/// The file's length, or -1 (also for one above 2 GiB).
int32_t FileLength(int32_t handle);
/// Asks the file system to set aside room for @p count bytes from @p pos on before they are
/// written, the file's length unchanged, so that a large write goes faster. Only a request:
/// the writes behave and report as without it. 0 when granted, -1 otherwise (nothing noted).
int16_t FileReserve(int32_t handle, int32_t pos, uint32_t count);
/// Writes @p count bytes at @p pos.
/// @return 0; -1 when the seek did not land on @p pos; -2 when fewer bytes were written.
int16_t FileWriteAt(int32_t handle, int32_t pos, const void* data, int32_t count);
/// Reads @p count bytes at @p pos: 0; -1 when the seek failed or fewer bytes were read.
int16_t FileReadAt(int32_t handle, int32_t pos, void* buffer, int32_t count);

// ---- whole files ----
/// Reads the whole file into @p buffer of @p size bytes.
/// @return 0 when the whole file was read; -1 otherwise. A file longer than the buffer fills
/// it with its first bytes and is reported: "FileRead: len=%ld Buffer=%lu ausserhalb des
/// Bereichs" ("... out of range").
int16_t FileRead(const char* path, void* buffer, int32_t size);
/// Writes @p count bytes to a new or truncated file.
/// @return 0; -1 when the file could not be created; -2 when fewer bytes were written.
int16_t FileWrite(const char* path, const void* data, int32_t count);
/// A new memory block: @p headRoom zero bytes, the file, @p tail zero bytes (0 means 1);
/// *length gets the file's length. Null when the file cannot be opened or read or no block
/// can be had (nothing reported).
void* FileReadAlloc(const char* path, uint32_t headRoom, uint32_t tail, int32_t* length);
/// The file and a terminating zero byte in a new memory block, or null.
void* FileLoad(const char* path);

// ---- replacing write ----
/// The size of the replacing write's name buffers: the platform's own path size, since the
/// temporary name is longer than the target's; every target of up to 259 characters works.
inline constexpr int FileReplacePathSize = 4096;
/// A replacing write. The output goes to a temporary file in the target's folder (a symbolic
/// link is followed: its final target is replaced, the link stays) and is renamed over the
/// target only when everything was written; on failure the temporary file is removed and an
/// existing target is untouched. A target that exists and is not a regular file (/dev/full, a
/// pipe) is written in place. A new file gets 0666 & ~umask, a replaced file keeps its own
/// mode. In a sticky world-writable folder (/tmp) a link is followed only when it belongs to
/// the process or to the folder's owner, as the kernel rules for links it follows itself:
/// another one is refused (FileErrorForeignLink).
struct FileReplace {
    char target[FileReplacePathSize];  ///< the file to replace, links followed
    char temp[FileReplacePathSize];    ///< the temporary file beside it
    int32_t handle;                    ///< the file written to
    int16_t inPlace;                   ///< 1 when the target itself is written
};
/// Starts a replacing write of @p path.
/// @return the handle to write to, negative on failure (nothing reported; FileErrorCode says
/// why).
int32_t FileReplaceOpen(FileReplace* r, const char* path);
/// Ends a replacing write: with @p ok nonzero, closes the file and renames it over the target
/// (an existing target is replaced only by data already on the device): 0; -1 when the data
/// could not be made safe (sync, close); -2 when the final rename failed. With @p ok 0, closes
/// and removes the temporary file: -1. The temporary file is gone after every failure and the
/// target untouched.
int16_t FileReplaceClose(FileReplace* r, int16_t ok);

/// For a host program, once at its start. Catching the stop signals (interrupt, terminate,
/// hang-up, quit) makes an interrupted replacing write remove its temporary file before the
/// process ends by that signal (an exit in the middle of a write, by an abort, removes it too);
/// the old target stays as it was.
void FileReplaceCatchSignals();
/// For a host program, once at its start: a broken pipe or an exceeded file-size limit then
/// fails the write that met it (reported like any other) instead of ending the process without
/// a word.
void FileWriteSignalsIgnore();

// ---- file names ----
/// The parts of the last path a split handled; every file-name operation splits again.
struct FileNamePartsRecord {
    char drive[FilePathSize];  ///< "X:" or empty
    char dir[FilePathSize];    ///< no trailing separator, except the root "\\" or "/"
    char name[FilePathSize];   ///< without the extension
    char ext[FilePathSize];    ///< without its dot; "*" when the name has no dot
    char extDot;               ///< '.' when an extension dot was found, else 0
    int16_t wildcard;          ///< 1 when name or ext holds '*' or '?'
};
/// The parts of the last split.
extern FileNamePartsRecord FileNameParts;

/// @name File names
/// The operations below return 0, or -1 when a path or a result does not fit its limit (a
/// split copy of 255 characters, parts and results of 259): a path given in and out is then
/// left unchanged and an out buffer gets an empty text. Out buffers hold 260 bytes. Nothing is
/// reported.
/// @{

/// Splits @p path into FileNameParts; with @p useCurrent nonzero, a missing drive and folder
/// are taken from the current ones.
int16_t FileNameSplit(const char* path, int16_t useCurrent);
/// Puts FileNameParts together again into @p out.
int16_t FileNameCompose(char* out);

int16_t FileNameGetDrive(const char* path, char* out);     ///< the drive ("X:" or empty)
int16_t FileNameGetDir(const char* path, char* out);       ///< the folder
int16_t FileNameGetName(const char* path, char* out);      ///< the name without extension
int16_t FileNameGetExt(const char* path, char* out);       ///< the extension without its dot
int16_t FileNameGetDotExt(const char* path, char* out);    ///< the extension with its dot
int16_t FileNameGetNameExt(const char* path, char* out);   ///< name and extension
int16_t FileNameGetDriveDir(const char* path, char* out);  ///< drive and folder

int16_t FileNameSetDrive(char* path, const char* drive);  ///< replaces the drive in place
int16_t FileNameSetDir(char* path, const char* dir);      ///< replaces the folder in place
int16_t FileNameSetName(char* path, const char* name);    ///< replaces the name in place
/// Replaces or adds the extension in place (@p ext without its dot): maze.trk becomes maze.jpg.
int16_t FileNameSetExt(char* path, const char* ext);
/// Replaces name and extension by those of @p other.
int16_t FileNameSetNameExt(char* path, const char* other);

/// Puts the folder @p dir in front of a relative @p path.
int16_t FileNamePrefixDir(char* path, const char* dir);
/// Removes @p prefix from the front of @p path when it is there.
int16_t FileNameStripPrefix(char* path, const char* prefix);
/// Appends @p dotExt (with its dot); flags bit 0: keep an existing extension.
int16_t FileNameAppendExt(char* path, const char* dotExt, int16_t flags);
/// Replaces the extension by @p dotExt (with its dot).
int16_t FileNameReplaceExt(char* path, const char* dotExt);
/// Composes @p out from a folder, a name and an extension.
int16_t FileNameBuild(char* out, const char* dir, const char* name, const char* ext);
/// @}

// ---- current drive and directory ----
/// The number of the current drive (0 for A); -1 without one. This platform has no drive
/// letters: the current drive is the one the current directory names, if any.
int16_t DriveGetNumber();
/// The current drive's name ("C:") into @p out; empty without one.
void DriveGetName(char* out);
/// 0 when the letter at the start of @p path names the current drive, -1 otherwise (no drive
/// can be made current).
int16_t DriveSetByLetter(const char* path);
/// The current directory into @p out (260 bytes): @p out, or null when it cannot be told.
char* DirGetCurrent(char* out);
/// Changes the current directory; a leading drive must be the current one. 0 or -1.
int16_t DirSetCurrent(const char* path);

RASTREX_API_END
