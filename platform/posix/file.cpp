// Files and folders on POSIX descriptors: opens that refuse directories, transfers that
// survive interrupted and partial calls, and the pieces of the replacing write (following
// symbolic links, a unique file beside the target with an exact mode).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/sys.h"

namespace {

constexpr int MaxLinkHops = 40;

int OpenFlags(int32_t flags) {
    int os = O_RDONLY;
    if ((flags & SysOpenReadWrite) != 0) {
        os = O_RDWR;
    } else if ((flags & SysOpenWrite) != 0) {
        os = O_WRONLY;
    }
    if ((flags & SysOpenAppend) != 0) os |= O_APPEND;
    if ((flags & SysOpenCreate) != 0) os |= O_CREAT;
    if ((flags & SysOpenTruncate) != 0) os |= O_TRUNC;
    if ((flags & SysOpenNoInherit) != 0) os |= O_CLOEXEC;
    return os;
}

mode_t Permission(int32_t permission) {
    mode_t mode = 0;
    if ((permission & SysPermRead) != 0) mode |= S_IRUSR | S_IRGRP | S_IROTH;
    if ((permission & SysPermWrite) != 0) mode |= S_IWUSR | S_IWGRP | S_IWOTH;
    return mode;
}

bool CopyText(char* out, int32_t size, const char* text, size_t length) {
    if (size <= 0 || length >= static_cast<size_t>(size)) return false;
    std::memcpy(out, text, length);
    out[length] = '\0';
    return true;
}

}  // namespace

int32_t SysFileOpen(const char* path, int32_t flags, int32_t permission) {
    int fd;
    do {
        fd = open(path, OpenFlags(flags), Permission(permission));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

int32_t SysFileClose(int32_t fd) { return close(fd) == 0 ? 0 : -1; }

int32_t SysFileRead(int32_t fd, void* buffer, int32_t count) {
    if (count < 0) return -1;
    auto* at = static_cast<char*>(buffer);
    int32_t done = 0;
    while (done < count) {
        ssize_t n = read(fd, at + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done > 0 ? done : -1;
        if (n == 0) break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

int32_t SysFileWrite(int32_t fd, const void* data, int32_t count) {
    if (count < 0) return -1;
    const auto* at = static_cast<const char*>(data);
    int32_t done = 0;
    while (done < count) {
        ssize_t n = write(fd, at + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done > 0 ? done : -1;
        if (n == 0) break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

int32_t SysFileSeek(int32_t fd, int32_t pos) {
    if (pos < 0) return -1;
    off_t at = lseek(fd, pos, SEEK_SET);
    if (at < 0 || at > INT32_MAX) return -1;
    return static_cast<int32_t>(at);
}

int32_t SysFileLength(int32_t fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 0 || st.st_size > INT32_MAX) return -1;
    return static_cast<int32_t>(st.st_size);
}

int32_t SysFileDup(int32_t fd) { return dup(fd); }

int32_t SysFileSync(int32_t fd) {
    if (fsync(fd) == 0) return 0;
    // Devices and pipes cannot be synchronised; that is no failure of the data.
    return errno == EINVAL || errno == EROFS ? 0 : -1;
}

int32_t SysFileDelete(const char* path) { return unlink(path) == 0 ? 0 : -1; }

int32_t SysFileRename(const char* oldPath, const char* newPath, int32_t replace) {
    if (replace == 0) {
        if (renameat2(AT_FDCWD, oldPath, AT_FDCWD, newPath, RENAME_NOREPLACE) == 0) return 0;
        if (errno != EINVAL && errno != ENOSYS) return -1;
        // A file system that cannot refuse by itself: look first.
        struct stat st;
        if (lstat(newPath, &st) == 0 || errno != ENOENT) return -1;
    }
    return rename(oldPath, newPath) == 0 ? 0 : -1;
}

std::FILE* SysFileStream(int32_t fd, const char* mode) { return fdopen(fd, mode); }

int32_t SysDirGetCurrent(char* out, int32_t size) {
    if (size <= 0) return -1;
    if (getcwd(out, static_cast<size_t>(size)) == nullptr) {
        out[0] = '\0';
        return -1;
    }
    return 0;
}

int32_t SysDirSetCurrent(const char* path) { return chdir(path) == 0 ? 0 : -1; }

// One tree of folders, no drives.
int32_t SysDriveSetCurrent(char letter) {
    (void)letter;
    return -1;
}

int32_t SysFileFinalTarget(const char* path, char* out, int32_t size) {
    char current[PATH_MAX];
    if (!CopyText(current, PATH_MAX, path, std::strlen(path))) return -1;
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        struct stat st;
        if (lstat(current, &st) != 0) {
            if (errno != ENOENT) return -1;
            return CopyText(out, size, current, std::strlen(current)) ? 0 : -1;
        }
        if (!S_ISLNK(st.st_mode)) {
            return CopyText(out, size, current, std::strlen(current)) ? 0 : -1;
        }
        char link[PATH_MAX];
        ssize_t n = readlink(current, link, sizeof link - 1);
        if (n < 0) return -1;
        link[n] = '\0';
        if (link[0] == '/') {
            std::memcpy(current, link, static_cast<size_t>(n) + 1);
            continue;
        }
        // A relative link is read from the folder that holds the link.
        const char* slash = std::strrchr(current, '/');
        size_t folder = slash == nullptr ? 0 : static_cast<size_t>(slash - current) + 1;
        if (folder + static_cast<size_t>(n) >= sizeof current) return -1;
        std::memcpy(current + folder, link, static_cast<size_t>(n) + 1);
    }
    return -1;
}

int32_t SysFileKind(const char* path, uint32_t* mode) {
    struct stat st;
    *mode = 0;
    if (stat(path, &st) != 0) return errno == ENOENT ? 0 : -1;
    *mode = static_cast<uint32_t>(st.st_mode & 07777);
    return S_ISREG(st.st_mode) ? 1 : 2;
}

int32_t SysFileWritable(const char* path) { return access(path, W_OK) == 0 ? 1 : 0; }

uint32_t SysUmask() {
    mode_t old = umask(022);
    umask(old);
    return static_cast<uint32_t>(old);
}

int32_t SysFileCreateBeside(const char* target, char* temp, int32_t size, uint32_t mode) {
    static constexpr char Stem[] = ".rastrex-";
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const char* slash = std::strrchr(target, '/');
    size_t folder = slash == nullptr ? 0 : static_cast<size_t>(slash - target) + 1;
    size_t length = folder + sizeof Stem - 1 + 8 + 4;  // stem, 8 letters, ".tmp"
    if (size <= 0 || length >= static_cast<size_t>(size)) return -1;
    std::random_device seed;
    std::minstd_rand pick(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::memcpy(temp, target, folder);
        std::memcpy(temp + folder, Stem, sizeof Stem - 1);
        char* letters = temp + folder + sizeof Stem - 1;
        for (int i = 0; i < 8; ++i) letters[i] = Letters[pick() % (sizeof Letters - 1)];
        std::memcpy(letters + 8, ".tmp", 5);
        int fd = open(temp, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) break;
        // The file that is replaced keeps its owner where the process may give it away.
        struct stat st;
        if (stat(target, &st) == 0) {
            int refused = fchown(fd, st.st_uid, st.st_gid);  // then the process owns it
            (void)refused;
        }
        if (fchmod(fd, static_cast<mode_t>(mode)) != 0) {
            close(fd);
            unlink(temp);
            break;
        }
        return fd;
    }
    temp[0] = '\0';
    return -1;
}
