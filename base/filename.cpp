// File names: one split of a path into drive, directory, name and extension (FileNameParts)
// and one compose back, with the getters and setters built on the pair.
//
// Both '\' and '/' separate; a result keeps the separators its path has, joins the current
// directory with that directory's own, and where nothing shows one, uses the current
// directory's. A drive is a letter and a colon at the start only,
// so colons inside Linux folder names stay where they are. A relative directory is made
// absolute from the current directory; when that cannot be told, it stays relative, which
// still names the same file. Results that do not fit are refused, never cut.
#include <cstdint>
#include <cstring>

#include "base/chartab.h"
#include "base/file.h"
#include "platform/sys.h"

constinit FileNamePartsRecord FileNameParts = {};

namespace {

constexpr size_t PartSize = FilePathSize;

// The separator the last split found behind the directory (0 when its path had none) and
// the directory it gave: compose keeps that separator while the directory is unchanged.
char splitSeparator = 0;
char splitDir[FilePathSize] = {};

bool IsSep(char c) { return c == '\\' || c == '/'; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool HasDrive(const char* text) { return IsLetter(text[0]) && text[1] == ':'; }

bool IsBlank(const char* text) {
    while (*text == ' ') ++text;
    return *text == '\0';
}

const char* LastSep(const char* text) {
    const char* found = nullptr;
    for (const char* at = text; *at != '\0'; ++at) {
        if (IsSep(*at)) found = at;
    }
    return found;
}

const char* FirstSep(const char* text) {
    for (const char* at = text; *at != '\0'; ++at) {
        if (IsSep(*at)) return at;
    }
    return nullptr;
}

// Bounded text building: every piece is checked against the buffer's size; a piece that does
// not fit marks the whole result as failed.
class TextOut {
  public:
    TextOut(char* out, size_t size) : out_(out), size_(size) { out_[0] = '\0'; }
    TextOut& Add(const char* text) { return Add(text, std::strlen(text)); }
    TextOut& Add(const char* text, size_t length) {
        if (!ok_ || length >= size_ - used_) {
            ok_ = false;
            return *this;
        }
        std::memmove(out_ + used_, text, length);
        used_ += length;
        out_[used_] = '\0';
        return *this;
    }
    TextOut& Add(char c) { return Add(&c, 1); }
    bool ok() const { return ok_; }

  private:
    char* out_;
    size_t size_;
    size_t used_ = 0;
    bool ok_ = true;
};

bool CopyPart(char (&part)[PartSize], const char* text, size_t length) {
    return TextOut(part, sizeof part).Add(text, length).ok();
}

bool CopyPart(char (&part)[PartSize], const char* text) {
    return CopyPart(part, text, std::strlen(text));
}

// Writes text into out (260 bytes); an empty text and false when it does not fit.
bool Give(char* out, const char* text) {
    TextOut result(out, FilePathSize);
    if (!result.Add(text).ok()) out[0] = '\0';
    return result.ok();
}

int16_t Result(bool ok) { return ok ? 0 : -1; }

// The separator of the current directory; the platform's own when it shows none.
char CurrentSep() {
    char current[FilePathSize];
    if (DirGetCurrent(current) == nullptr) return SysPathSeparator;
    const char* sep = FirstSep(current);
    return sep != nullptr ? *sep : SysPathSeparator;
}

// The separator compose puts behind the directory: the one the split found there while the
// directory is the split's own; else the directory's own last one; else the path's; else the
// current directory's.
char DirSep(const char* dir) {
    if (splitSeparator != 0 && std::strcmp(dir, splitDir) == 0) return splitSeparator;
    const char* sep = LastSep(dir);
    if (sep != nullptr) return *sep;
    return splitSeparator != 0 ? splitSeparator : CurrentSep();
}

// Deletes the first of every two separators in a row.
void CollapseSeps(char* text) {
    char* to = text;
    for (const char* from = text; *from != '\0'; ++from) {
        if (IsSep(from[0]) && IsSep(from[1])) continue;
        *to++ = *from;
    }
    *to = '\0';
}

void ClearParts() {
    FileNameParts.drive[0] = '\0';
    FileNameParts.dir[0] = '\0';
    FileNameParts.name[0] = '\0';
    CopyPart(FileNameParts.ext, "*");
    FileNameParts.extDot = 0;
    FileNameParts.wildcard = 1;
    splitSeparator = 0;
}

bool SplitDir(char* rest, char*& fileName, int16_t useCurrent, bool driveNamed) {
    FileNamePartsRecord& p = FileNameParts;
    char current[FilePathSize];
    bool known = DirGetCurrent(current) != nullptr;
    // The drive DirGetCurrent puts in front of the current directory never goes into dir.
    const char* base = known && HasDrive(current) ? current + 2 : current;
    char* sep = const_cast<char*>(LastSep(rest));
    if (sep == nullptr) {
        fileName = rest;
        if (useCurrent == 0 || !known) {
            p.dir[0] = '\0';
            return true;
        }
        return CopyPart(p.dir, base);
    }
    splitSeparator = *sep;
    *sep = '\0';
    fileName = sep + 1;
    const char* dirText = rest;
    if (IsSep(dirText[0])) return CopyPart(p.dir, dirText);
    if (IsBlank(dirText)) return CopyPart(p.dir, &splitSeparator, 1);
    // A relative directory is put behind the current one, whatever useCurrent says and whatever
    // drive was named. Where the current directory has no drive, a leading "X:" is part of a
    // relative name, and the directory stays relative so that it names the same folder.
    if (!known || (driveNamed && !HasDrive(current))) return CopyPart(p.dir, dirText);
    const char* own = FirstSep(base);
    TextOut dir(p.dir, sizeof p.dir);
    dir.Add(base);
    size_t length = std::strlen(base);
    if (length == 0 || !IsSep(base[length - 1])) dir.Add(own != nullptr ? *own : splitSeparator);
    return dir.Add(dirText).ok();
}

bool ComposeInto(char* out, size_t size) {
    FileNamePartsRecord& p = FileNameParts;
    size_t dirLength = std::strlen(p.dir);
    if (!IsBlank(p.dir) && !IsSep(p.dir[dirLength - 1])) {
        char sep = DirSep(p.dir);
        if (dirLength + 1 >= sizeof p.dir) return false;
        p.dir[dirLength] = sep;
        p.dir[dirLength + 1] = '\0';
    }
    TextOut result(out, size);
    if (!result.Add(p.drive).Add(p.dir).Add(p.name).Add('.').Add(p.ext).ok()) return false;
    CollapseSeps(out);
    return true;
}

// Composes from the parts into path (260 bytes) only when the whole result fits.
int16_t ComposeIntoPath(char* path) {
    char result[FilePathSize];
    if (!ComposeInto(result, sizeof result)) return -1;
    std::memcpy(path, result, std::strlen(result) + 1);
    return 0;
}

// A getter whose split failed: an empty text.
int16_t Refuse(char* out) {
    out[0] = '\0';
    return -1;
}

}  // namespace

int16_t FileNameSplit(const char* path, int16_t useCurrent) {
    FileNamePartsRecord& p = FileNameParts;
    ClearParts();
    char work[FileSplitSize];
    size_t length = std::strlen(path);
    if (length >= sizeof work) return -1;
    std::memcpy(work, path, length + 1);
    while (length > 0 && work[length - 1] == ' ') work[--length] = '\0';

    char* rest = work;
    bool driveNamed = HasDrive(work);
    if (driveNamed) {
        p.drive[0] = work[0];
        p.drive[1] = ':';
        p.drive[2] = '\0';
        rest = work + 2;
    } else if (useCurrent != 0) {
        DriveGetName(p.drive);
    }

    char* fileName = nullptr;
    if (!SplitDir(rest, fileName, useCurrent, driveNamed)) {
        ClearParts();
        return -1;
    }
    std::memcpy(splitDir, p.dir, sizeof splitDir);

    // The extension dot is looked for in the file name alone: dots in folders never count.
    char* dot = std::strrchr(fileName, '.');
    if (dot != nullptr) {
        p.extDot = '.';
        *dot = '\0';
        CopyPart(p.ext, dot + 1);
    } else {
        CopyPart(p.ext, "*");
    }
    CopyPart(p.name, fileName);
    p.wildcard = std::strpbrk(p.name, "*?") != nullptr || std::strpbrk(p.ext, "*?") != nullptr;
    return 0;
}

int16_t FileNameCompose(char* out) {
    bool ok = ComposeInto(out, FilePathSize);
    if (!ok) out[0] = '\0';
    return Result(ok);
}

int16_t FileNameGetDrive(const char* path, char* out) {
    if (FileNameSplit(path, 1) != 0) return Refuse(out);
    return Result(Give(out, FileNameParts.drive));
}

int16_t FileNameGetDir(const char* path, char* out) {
    if (FileNameSplit(path, 1) != 0) return Refuse(out);
    return Result(Give(out, FileNameParts.dir));
}

int16_t FileNameGetName(const char* path, char* out) {
    if (FileNameSplit(path, 1) != 0) return Refuse(out);
    return Result(Give(out, FileNameParts.name));
}

int16_t FileNameGetExt(const char* path, char* out) {
    if (FileNameSplit(path, 1) != 0) return Refuse(out);
    return Result(Give(out, FileNameParts.ext));
}

int16_t FileNameGetDotExt(const char* path, char* out) {
    if (FileNameSplit(path, 1) != 0) return Refuse(out);
    TextOut result(out, FilePathSize);
    if (FileNameParts.extDot != 0) result.Add(FileNameParts.extDot);
    if (!result.Add(FileNameParts.ext).ok()) out[0] = '\0';
    return Result(result.ok());
}

int16_t FileNameGetNameExt(const char* path, char* out) {
    if (FileNameSplit(path, 1) != 0) return Refuse(out);
    TextOut result(out, FilePathSize);
    if (!result.Add(FileNameParts.name).Add('.').Add(FileNameParts.ext).ok()) out[0] = '\0';
    return Result(result.ok());
}

int16_t FileNameGetDriveDir(const char* path, char* out) {
    if (FileNameSplit(path, 1) != 0) return Refuse(out);
    TextOut result(out, FilePathSize);
    if (!result.Add(FileNameParts.drive).Add(FileNameParts.dir).ok()) out[0] = '\0';
    return Result(result.ok());
}

int16_t FileNameSetDrive(char* path, const char* drive) {
    if (FileNameSplit(path, 0) != 0 || !CopyPart(FileNameParts.drive, drive)) return -1;
    return ComposeIntoPath(path);
}

int16_t FileNameSetDir(char* path, const char* dir) {
    if (IsBlank(dir)) return 0;
    if (FileNameSplit(path, 0) != 0 || !CopyPart(FileNameParts.dir, dir)) return -1;
    return ComposeIntoPath(path);
}

int16_t FileNameSetName(char* path, const char* name) {
    if (FileNameSplit(path, 0) != 0 || !CopyPart(FileNameParts.name, name)) return -1;
    return ComposeIntoPath(path);
}

int16_t FileNameSetExt(char* path, const char* ext) {
    if (FileNameSplit(path, 0) != 0 || !CopyPart(FileNameParts.ext, ext)) return -1;
    return ComposeIntoPath(path);
}

int16_t FileNameSetNameExt(char* path, const char* other) {
    char name[FilePathSize];
    char ext[FilePathSize];
    if (FileNameGetName(other, name) != 0 || FileNameGetExt(other, ext) != 0) return -1;
    if (FileNameSplit(path, 0) != 0) return -1;
    CopyPart(FileNameParts.name, name);
    CopyPart(FileNameParts.ext, ext);
    return ComposeIntoPath(path);
}

int16_t FileNamePrefixDir(char* path, const char* dir) {
    if (HasDrive(path) || IsSep(path[0])) return 0;
    char result[FilePathSize];
    TextOut out(result, sizeof result);
    out.Add(dir);
    size_t length = std::strlen(dir);
    if (length == 0 || !IsSep(dir[length - 1])) {
        const char* sep = LastSep(dir);
        if (sep == nullptr) sep = FirstSep(path);
        out.Add(sep != nullptr ? *sep : CurrentSep());
    }
    if (!out.Add(path).ok()) return -1;
    std::memcpy(path, result, std::strlen(result) + 1);
    return 0;
}

int16_t FileNameStripPrefix(char* path, const char* prefix) {
    size_t length = std::strlen(prefix);
    if (length > std::strlen(path) || length > INT16_MAX) return 0;
    if (StrNCmpNoCase(path, prefix, static_cast<int16_t>(length)) == 0) {
        std::memmove(path, path + length, std::strlen(path + length) + 1);
    }
    return 0;
}

int16_t FileNameAppendExt(char* path, const char* dotExt, int16_t flags) {
    const char* sep = LastSep(path);
    const char* dot = std::strrchr(sep != nullptr ? sep : path, '.');
    if (dot != nullptr && (flags & 1) != 0) return 0;
    size_t keep = dot != nullptr ? static_cast<size_t>(dot - path) : std::strlen(path);
    if (keep + std::strlen(dotExt) >= FilePathSize) return -1;
    std::memcpy(path + keep, dotExt, std::strlen(dotExt) + 1);
    return 0;
}

int16_t FileNameReplaceExt(char* path, const char* dotExt) {
    return FileNameAppendExt(path, dotExt, 0);
}

int16_t FileNameBuild(char* out, const char* dir, const char* name, const char* ext) {
    TextOut result(out, FilePathSize);
    result.Add(dir);
    if (!IsBlank(dir)) {
        const char* sep = LastSep(dir);
        result.Add(sep != nullptr ? *sep : CurrentSep());
    }
    result.Add(IsBlank(name) ? "NONAME" : name);
    if (std::strchr(name, '.') == nullptr) result.Add('.').Add(ext);
    if (!result.ok()) {
        out[0] = '\0';
        return -1;
    }
    CollapseSeps(out);
    return 0;
}
