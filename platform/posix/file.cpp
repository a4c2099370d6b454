// Files and folders on POSIX descriptors: opens that refuse directories and never wait on a
// pipe, transfers that survive interrupted and partial calls, the pieces of the replacing
// write (following symbolic links as the kernel would, a unique file beside the target with an
// exact mode) and the signals around it (a stop handler that removes the file being written).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// Closes fd after a failure without losing the failure's error number.
void CloseKeepingError(int fd) {
    const int saved = errno;
    close(fd);
    errno = saved;
}

}  // namespace

int32_t SysErrorCode() { return errno; }

const char* SysErrorText(int32_t code) { return std::strerror(code); }

int32_t SysFileOpen(const char* path, int32_t flags, int32_t permission) {
    // A read-only open of a pipe would wait for a writer: it is made without waiting, and the
    // descriptor then reads as usual (a pipe without writer is at its end at once).
    const bool reading = (flags & (SysOpenWrite | SysOpenReadWrite | SysOpenCreate)) == 0;
    int fd;
    do {
        fd = open(path, OpenFlags(flags) | (reading ? O_NONBLOCK : 0), Permission(permission));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        CloseKeepingError(fd);
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        errno = EISDIR;
        return -1;
    }
    if (reading && !S_ISREG(st.st_mode)) {
        const int status = fcntl(fd, F_GETFL);
        if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
            CloseKeepingError(fd);
            return -1;
        }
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
        if (n == 0) {
            errno = EIO;  // a device that takes nothing and says nothing
            break;
        }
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

int32_t SysFileReserve(int32_t fd, int64_t pos, int64_t count) {
#if defined(__linux__)
    // Kept size: the length still follows the bytes written, whatever is set aside.
    const int saved = errno;
    const int result =
        fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(pos), static_cast<off_t>(count));
    errno = saved;
    return result == 0 ? 0 : -1;
#else
    (void)fd;
    (void)pos;
    (void)count;
    return -1;
#endif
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

namespace {

// The kernel's rule for sticky world-writable folders (such as /tmp): a symbolic link in one is
// followed only when the process or the folder's owner owns it, so that nobody can plant a
// link there that sends another user's output elsewhere. The kernel applies it when it follows
// a link itself; a link read with readlink gets the same rule here.
bool MayFollow(const char* link, const struct stat& linkStat) {
    if (linkStat.st_uid == geteuid()) return true;
    char folder[PATH_MAX];
    const char* slash = std::strrchr(link, '/');
    if (slash == nullptr) {
        std::memcpy(folder, ".", 2);
    } else if (slash == link) {
        std::memcpy(folder, "/", 2);
    } else {
        const auto length = static_cast<size_t>(slash - link);
        if (!CopyText(folder, PATH_MAX, link, length)) return false;
    }
    struct stat folderStat;
    if (stat(folder, &folderStat) != 0) return false;
    const mode_t open = S_ISVTX | S_IWOTH;
    if ((folderStat.st_mode & open) != open) return true;
    return folderStat.st_uid == linkStat.st_uid;
}

}  // namespace

int32_t SysFileFinalTarget(const char* path, char* out, int32_t size) {
    char current[PATH_MAX];
    if (!CopyText(current, PATH_MAX, path, std::strlen(path))) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        // A name that is missing or no link is where the chain ends.
        struct stat st;
        const bool present = lstat(current, &st) == 0;
        if (!present && errno != ENOENT) return -1;
        if (!present || !S_ISLNK(st.st_mode)) {
            if (CopyText(out, size, current, std::strlen(current))) return 0;
            errno = ENAMETOOLONG;
            return -1;
        }
        if (!MayFollow(current, st)) {
            errno = EACCES;
            return -2;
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
        if (folder + static_cast<size_t>(n) >= sizeof current) {
            errno = ENAMETOOLONG;
            return -1;
        }
        std::memcpy(current + folder, link, static_cast<size_t>(n) + 1);
    }
    errno = ELOOP;
    return -1;
}

int32_t SysFileReadKind(const char* path) {
    int fd;
    do {
        fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
    struct stat st;
    const int got = fstat(fd, &st);
    CloseKeepingError(fd);
    if (got != 0) return -1;
    if (S_ISREG(st.st_mode)) return 1;
    return S_ISDIR(st.st_mode) ? 2 : 3;
}

int32_t SysFileSame(const char* path1, const char* path2) {
    struct stat a;
    struct stat b;
    if (stat(path1, &a) != 0 || stat(path2, &b) != 0) return 0;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino ? 1 : 0;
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
    if (size <= 0 || length >= static_cast<size_t>(size)) {
        errno = ENAMETOOLONG;
        return -1;
    }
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
            const int saved = errno;
            close(fd);
            unlink(temp);
            errno = saved;
            break;
        }
        return fd;
    }
    temp[0] = '\0';
    return -1;
}

namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What the stop handler removes. Changed only while the stop signals are held, so the handler
// never sees half a name.
char removeOnStop[PATH_MAX];
volatile sig_atomic_t removing = 0;
sigset_t maskBeforeHold;

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : StopSignals) sigaddset(&set, s);
    return set;
}

// Only async-signal-safe calls: unlink and raise. The disposition went back to the default on
// entry, and the signal stays blocked while the handler runs, so the signal raised again ends
// the process as soon as the handler returns, with the status that signal gives.
extern "C" void OnStopSignal(int signal) {
    if (removing != 0) unlink(removeOnStop);
    raise(signal);
}

// An exit in the middle of a write (an abort message) removes the file as well.
extern "C" void RemoveAtExit() {
    if (removing != 0) unlink(removeOnStop);
    removing = 0;
}

}  // namespace

void SysStopSignalsCatch() {
    static const bool atExit = std::atexit(RemoveAtExit) == 0;
    (void)atExit;
    for (int s : StopSignals) {
        struct sigaction old {};
        // A signal the process was told to ignore (nohup, a background job) stays ignored.
        if (sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction act {};
        act.sa_handler = OnStopSignal;
        act.sa_mask = StopSet();
        act.sa_flags = static_cast<int>(SA_RESETHAND);
        sigaction(s, &act, nullptr);
    }
}

void SysStopSignalsHold(int32_t hold) {
    if (hold != 0) {
        sigset_t set = StopSet();
        sigprocmask(SIG_BLOCK, &set, &maskBeforeHold);
    } else {
        sigprocmask(SIG_SETMASK, &maskBeforeHold, nullptr);
    }
}

void SysStopRemoves(const char* path) {
    removing = 0;
    if (path == nullptr || path[0] == '\0') return;
    if (!CopyText(removeOnStop, PATH_MAX, path, std::strlen(path))) return;
    removing = 1;
}

void SysWriteSignalsIgnore() {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}
