// File access by handle: opens with fixed modes on the platform's descriptors, transfers at the
// current or an absolute position, whole-file reads and writes, streams, the replacing write,
// and the current drive and directory. Only FileRead reports; every other failure is a result,
// with its reason kept in FileErrorCode for the caller's message.
#include "base/file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/msg.h"
#include "base/ptr.h"
#include "platform/sys.h"

static_assert(FileAccessRead == SysOpenRead && FileAccessWrite == SysOpenWrite &&
              FileAccessReadWrite == SysOpenReadWrite && FileModeAppend == SysOpenAppend &&
              FileModeCreate == SysOpenCreate && FileModeTruncate == SysOpenTruncate &&
              FileModeNoInherit == SysOpenNoInherit && FileModeText == SysOpenText &&
              FileModeBinary == SysOpenBinary);
static_assert(FilePermRead == SysPermRead && FilePermWrite == SysPermWrite);

constinit FilePathFn FilePathHook = nullptr;
constinit int16_t FileShareMode = 0;
constinit FileCurrentDirFn FileCurrentDirHook = FileCurrentDirSystem;
constinit int32_t FileErrorCode = 0;

namespace {

// The system's reason for the failure just met, kept for the caller's message.
void NoteFailure() {
    FileErrorCode = SysErrorCode();
    if (FileErrorCode == 0) FileErrorCode = EIO;
}

template <typename T>
T Noted(T result, bool failed) {
    if (failed) NoteFailure();
    return result;
}

// German words for the failures a file system commonly gives; the rest keep the system's.
struct Reason {
    int code;
    const char* german;  // code page 1252
};
// clang-format off
constexpr Reason GermanReasons[] = {
    {ENOSPC,       "Kein Platz mehr auf dem Datentr\xE4ger"},
#if defined(EDQUOT)
    {EDQUOT,       "Speicherkontingent ersch\xF6pft"},
#endif
    {EFBIG,        "Datei zu gro\xDF"},
    {EACCES,       "Zugriff verweigert"},
    {EPERM,        "Vorgang nicht erlaubt"},
    {EROFS,        "Dateisystem nur lesbar"},
    {EIO,          "Ein-/Ausgabefehler"},
    {ENOENT,       "Datei oder Ordner nicht vorhanden"},
    {ENOTDIR,      "Ein Teil des Pfads ist kein Ordner"},
    {EISDIR,       "Ist ein Ordner"},
    {ENAMETOOLONG, "Name zu lang"},
    {ELOOP,        "Zu viele symbolische Links"},
    {EEXIST,       "Datei existiert bereits"},
    {EBUSY,        "Belegt"},
    {EXDEV,        "Anderes Dateisystem"},
    {EPIPE,        "Leser der Pipe beendet"},
    {EMFILE,       "Zu viele offene Dateien"},
    {ENFILE,       "Zu viele offene Dateien im System"},
    {ENOMEM,       "Speichermangel"},
    {ENXIO,        "Ger\xE4t nicht vorhanden"},
    {ENODEV,       "Ger\xE4t nicht vorhanden"},
    {ETXTBSY,      "Programmdatei in Gebrauch"},
    {EINVAL,       "Ung\xFCltiges Argument"},
    {ESPIPE,       "Unzul\xE4ssiges Positionieren"},
};
// clang-format on

char suffix[300];

}  // namespace

const char* FileErrorText(int32_t code) {
    if (code == FileErrorForeignLink) {
        return MsgLanguage == 1 ? "symbolic link of another user in a sticky world-writable folder"
                                : "symbolischer Link eines anderen Benutzers in einem f\xFCr alle "
                                  "beschreibbaren Ordner mit Sticky-Bit";
    }
    if (code == 0) return "";
    if (MsgLanguage != 1) {
        for (const Reason& r : GermanReasons) {
            if (r.code == code) return r.german;
        }
    }
    return SysErrorText(code);
}

const char* FileErrorSuffix(int32_t code) {
    suffix[0] = '\0';
    if (code != 0) std::snprintf(suffix, sizeof suffix, " (%s)", FileErrorText(code));
    return suffix;
}

namespace {

constexpr int32_t PlatformModeMask = FileAccessWrite | FileAccessReadWrite | FileModeAppend |
                                     FileModeCreate | FileModeTruncate | FileModeNoInherit |
                                     FileModeText | FileModeBinary;

// Copies path into the work buffer and lets FilePathHook rewrite it; false when it is too long.
bool WorkPath(const char* path, char (&work)[FilePathSize]) {
    size_t length = std::strlen(path);
    if (length >= sizeof work) return false;
    std::memcpy(work, path, length + 1);
    if (FilePathHook != nullptr) {
        FilePathHook(work);
        work[FilePathSize - 1] = '\0';
    }
    return true;
}

int32_t InheritMode() { return FileShareMode != 0 ? FileModeNoInherit : 0; }

int32_t OpenMode(int32_t access, int32_t creation) {
    return FileModeBinary | access | creation | InheritMode();
}

// Closes a handle at the end of a scope unless it was closed already.
class HandleGuard {
  public:
    explicit HandleGuard(int32_t handle) : handle_(handle) {}
    ~HandleGuard() {
        if (handle_ >= 0) FileClose(&handle_);
    }
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;
    int32_t get() const { return handle_; }
    int16_t Close() { return FileClose(&handle_); }

  private:
    int32_t handle_;
};

}  // namespace

int16_t FileCurrentDirSystem(char* out, int32_t size) {
    return SysDirGetCurrent(out, size) == 0 ? 0 : -1;
}

int32_t FileOpenFlags(const char* path, int32_t mode, int32_t permission) {
    char work[FilePathSize];
    if (!WorkPath(path, work)) {
        FileErrorCode = ENAMETOOLONG;
        return -1;
    }
    int32_t handle = SysFileOpen(work, mode & PlatformModeMask, permission);
    return Noted(handle, handle < 0);
}

int32_t FileOpenRead(const char* path) {
    return FileOpenFlags(path, OpenMode(FileAccessRead, 0), FilePermReadWrite);
}

int32_t FileOpenWrite(const char* path) {
    return FileOpenFlags(path, OpenMode(FileAccessWrite, 0), FilePermReadWrite);
}

int32_t FileOpenReadWrite(const char* path) {
    return FileOpenFlags(path, OpenMode(FileAccessReadWrite, FileModeCreate), FilePermReadWrite);
}

int32_t FileCreate(const char* path) {
    return FileOpenFlags(path, OpenMode(FileAccessReadWrite, FileModeCreate | FileModeTruncate),
                         FilePermReadWrite);
}

int16_t FileClose(int32_t* handle) {
    if (*handle < 0) return -1;
    int32_t result = SysFileClose(*handle);
    *handle = -1;
    return Noted<int16_t>(result == 0 ? 0 : -1, result != 0);
}

int16_t FileDelete(const char* path) {
    char work[FilePathSize];
    if (!WorkPath(path, work)) {
        FileErrorCode = ENAMETOOLONG;
        return -1;
    }
    const bool failed = SysFileDelete(work) != 0;
    return Noted<int16_t>(failed ? -1 : 0, failed);
}

int16_t FileRename(const char* oldPath, const char* newPath) {
    char oldWork[FilePathSize];
    char newWork[FilePathSize];
    if (!WorkPath(oldPath, oldWork) || !WorkPath(newPath, newWork)) {
        FileErrorCode = ENAMETOOLONG;
        return -1;
    }
    const bool failed = SysFileRename(oldWork, newWork, 0) != 0;
    return Noted<int16_t>(failed ? -1 : 0, failed);
}

int16_t FileExists(const char* path) {
    int32_t handle = FileOpenRead(path);
    if (handle < 0) return 0;
    FileClose(&handle);
    return 1;
}

int16_t FileReadKind(const char* path) {
    char work[FilePathSize];
    if (!WorkPath(path, work)) {
        FileErrorCode = ENAMETOOLONG;
        return FileKindUnreadable;
    }
    switch (SysFileReadKind(work)) {
        case 0: return FileKindMissing;
        case 1: return FileKindRegular;
        case 2: return FileKindFolder;
        case 3: return FileKindOther;
        default: NoteFailure(); return FileKindUnreadable;
    }
}

int16_t FileSameFile(const char* path1, const char* path2) {
    char work1[FilePathSize];
    char work2[FilePathSize];
    if (!WorkPath(path1, work1) || !WorkPath(path2, work2)) return 0;
    return SysFileSame(work1, work2) != 0 ? 1 : 0;
}

int32_t FileDupClose(int32_t handle) {
    if (handle < 0) return -1;
    int32_t copy = SysFileDup(handle);
    if (copy < 0) return copy;
    return SysFileClose(copy);
}

int32_t FileWriteBytes(int32_t handle, const void* data, int32_t count) {
    if (handle < 0 || count < 0) return -1;
    int32_t written = SysFileWrite(handle, data, count);
    return Noted(written, written != count);
}

int32_t FileReadBytes(int32_t handle, void* buffer, int32_t count) {
    if (handle < 0 || count < 0) return -1;
    int32_t got = SysFileRead(handle, buffer, count);
    return Noted(got, got < 0);
}

int32_t FileSeek(int32_t handle, int32_t pos) {
    if (handle < 0) return -1;
    int32_t at = SysFileSeek(handle, pos);
    return Noted(at, at < 0);
}

int32_t FileLength(int32_t handle) {
    if (handle < 0) return -1;
    return SysFileLength(handle);
}

int16_t FileReserve(int32_t handle, int32_t pos, uint32_t count) {
    if (handle < 0 || pos < 0 || count == 0) return -1;
    return SysFileReserve(handle, pos, count) == 0 ? 0 : -1;
}

int16_t FileWriteAt(int32_t handle, int32_t pos, const void* data, int32_t count) {
    if (pos < 0 || FileSeek(handle, pos) != pos) return -1;
    return FileWriteBytes(handle, data, count) == count ? 0 : -2;
}

int16_t FileReadAt(int32_t handle, int32_t pos, void* buffer, int32_t count) {
    if (pos < 0 || FileSeek(handle, pos) != pos) return -1;
    return FileReadBytes(handle, buffer, count) == count ? 0 : -1;
}

int16_t FileRead(const char* path, void* buffer, int32_t size) {
    HandleGuard file(FileOpenRead(path));
    if (file.get() < 0) return -1;
    int32_t length = FileLength(file.get());
    if (length < 0) return -1;
    if (length > size) {
        MsgError("FileRead: len=%ld Buffer=%lu %s", static_cast<long>(length),
                 static_cast<unsigned long>(size < 0 ? 0 : size), MsgPhrase(MsgPhraseOutOfRange));
    }
    int32_t got = FileReadBytes(file.get(), buffer, size < 0 ? 0 : size);
    if (file.Close() != 0) return -1;
    return got == length ? 0 : -1;
}

int16_t FileWrite(const char* path, const void* data, int32_t count) {
    HandleGuard file(FileCreate(path));
    if (file.get() < 0) return -1;
    int32_t put = FileWriteBytes(file.get(), data, count);
    // A close that fails may have lost buffered data: that is a short write too.
    if (file.Close() != 0) return -2;
    return put == count ? 0 : -2;
}

void* FileReadAlloc(const char* path, uint32_t headRoom, uint32_t tail, int32_t* length) {
    HandleGuard file(FileOpenRead(path));
    if (file.get() < 0) return nullptr;
    int32_t size = FileLength(file.get());
    *length = size;
    if (size < 0) return nullptr;
    if (tail == 0) tail = 1;
    uint64_t total = uint64_t{headRoom} + static_cast<uint64_t>(size) + tail;
    if (total > UINT32_MAX) return nullptr;
    auto* block = static_cast<char*>(PtrAlloc(static_cast<uint32_t>(total)));
    if (block == nullptr) return nullptr;
    if (FileReadAt(file.get(), 0, block + headRoom, size) != 0) {
        PtrFree(&block);
        return nullptr;
    }
    return block;
}

void* FileLoad(const char* path) {
    int32_t length = 0;
    return FileReadAlloc(path, 0, 0, &length);
}

std::FILE* FileOpenStream(const char* path, const char* mode) {
    bool binary = std::strchr(mode, 'b') != nullptr;
    bool write = std::strchr(mode, 'w') != nullptr;
    bool append = std::strchr(mode, 'a') != nullptr;
    bool update = std::strchr(mode, '+') != nullptr;
    int32_t flags = InheritMode() | (binary ? FileModeBinary : FileModeText);
    if (write || append) {
        flags |= FileAccessReadWrite | FileModeCreate;
    } else if (update) {
        // "r+" updates an existing file; a read-only handle could not carry such a stream.
        flags |= FileAccessReadWrite;
    }
    if (append) flags |= FileModeAppend;
    if (write) {
        // Deleted first so that the open creates it; truncated as well, so that a file that
        // could not be deleted still starts empty instead of under old bytes.
        char work[FilePathSize];
        if (!WorkPath(path, work)) return nullptr;
        SysFileDelete(work);
        flags |= FileModeTruncate;
    }
    int32_t handle = FileOpenFlags(path, flags, FilePermReadWrite);
    if (handle < 0) return nullptr;
    std::FILE* stream = SysFileStream(handle, mode);
    if (stream == nullptr) FileClose(&handle);
    return stream;
}

int32_t FileReplaceOpen(FileReplace* r, const char* path) {
    r->target[0] = '\0';
    r->temp[0] = '\0';
    r->handle = -1;
    r->inPlace = 0;
    char work[FilePathSize];
    if (!WorkPath(path, work)) {
        FileErrorCode = ENAMETOOLONG;
        return -1;
    }
    if (work[0] == '\0') {
        FileErrorCode = ENOENT;
        return -1;
    }
    switch (SysFileFinalTarget(work, r->target, FileReplacePathSize)) {
        case 0: break;
        case -2: FileErrorCode = FileErrorForeignLink; return -1;
        default: NoteFailure(); return -1;
    }
    uint32_t mode = 0;
    switch (SysFileKind(r->target, &mode)) {
        case 0: mode = 0666 & ~SysUmask(); break;
        case 1:
            // A file the process may not write stays as it is, as an open for writing would.
            if (SysFileWritable(r->target) == 0) {
                NoteFailure();
                return -1;
            }
            break;
        case 2:
            // A device or a pipe cannot be renamed over; it takes the bytes as they come.
            r->inPlace = 1;
            r->handle = SysFileOpen(r->target, FileAccessWrite | InheritMode(), FilePermReadWrite);
            return Noted(r->handle, r->handle < 0);
        default: NoteFailure(); return -1;
    }
    // The stop signals wait while the temporary file comes into being and its name is handed
    // to their handler, so that an interrupt either finds no file or removes it.
    SysStopSignalsHold(1);
    r->handle = SysFileCreateBeside(r->target, r->temp, FileReplacePathSize, mode);
    if (r->handle < 0) NoteFailure();
    if (r->handle >= 0) SysStopRemoves(r->temp);
    SysStopSignalsHold(0);
    return r->handle;
}

int16_t FileReplaceClose(FileReplace* r, int16_t ok) {
    if (r->handle < 0) return -1;
    if (r->inPlace != 0) {
        int16_t closed = FileClose(&r->handle);
        return ok != 0 && closed == 0 ? 0 : -1;
    }
    // An existing file is replaced only by data that is on the device, so that a crash soon
    // after the rename cannot leave it empty; a new file has no old content to lose, and
    // waiting for the device would cost more than all the writing did.
    uint32_t mode = 0;
    const bool replacing = SysFileKind(r->target, &mode) != 0;
    bool good = ok != 0;
    if (good && replacing && SysFileSync(r->handle) != 0) {
        NoteFailure();
        good = false;
    }
    good = FileClose(&r->handle) == 0 && good;
    // The name goes from the temporary file to the target, or the file goes, with the stop
    // signals held: their handler must never remove a name that is the target by now.
    int16_t result = good ? 0 : -1;
    SysStopSignalsHold(1);
    if (good && SysFileRename(r->temp, r->target, 1) != 0) {
        NoteFailure();
        result = -2;
    }
    if (result != 0) {
        const int32_t reason = FileErrorCode;
        SysFileDelete(r->temp);
        FileErrorCode = reason;
    }
    SysStopRemoves(nullptr);
    SysStopSignalsHold(0);
    r->temp[0] = '\0';
    return result;
}

void FileReplaceCatchSignals() { SysStopSignalsCatch(); }

void FileWriteSignalsIgnore() { SysWriteSignalsIgnore(); }

char* DirGetCurrent(char* out) {
    if (FileCurrentDirHook == nullptr || FileCurrentDirHook(out, FilePathSize) != 0) {
        out[0] = '\0';
        return nullptr;
    }
    out[FilePathSize - 1] = '\0';
    return out;
}

namespace {

// The drive letter the current directory starts with, or 0.
char CurrentDriveLetter() {
    char current[FilePathSize];
    if (DirGetCurrent(current) == nullptr) return 0;
    char letter = current[0];
    bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
    if (!isLetter || current[1] != ':') return 0;
    return letter >= 'a' ? static_cast<char>(letter - 'a' + 'A') : letter;
}

}  // namespace

int16_t DriveGetNumber() {
    char letter = CurrentDriveLetter();
    return letter == 0 ? int16_t{-1} : static_cast<int16_t>(letter - 'A');
}

void DriveGetName(char* out) {
    char letter = CurrentDriveLetter();
    if (letter == 0) {
        out[0] = '\0';
        return;
    }
    out[0] = letter;
    out[1] = ':';
    out[2] = '\0';
}

int16_t DriveSetByLetter(const char* path) {
    char letter = path[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    char current = CurrentDriveLetter();
    if (current != 0 && letter == current) return 0;
    return SysDriveSetCurrent(letter) == 0 ? 0 : -1;
}

int16_t DirSetCurrent(const char* path) {
    if (path[0] != '\0' && path[1] == ':') {
        if (DriveSetByLetter(path) != 0) return -1;
        path += 2;
        if (path[0] == '\0') return 0;
    }
    return SysDirSetCurrent(path) == 0 ? 0 : -1;
}
