// File access by handle, whole-file operations, streams and the replacing write, against real
// files in a temporary folder.
#include "base/file.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/ptr.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace {

using OpenFn = int32_t (*)(const char*);

#if defined(_WIN32)
bool Inheritable(int32_t handle) {
    DWORD flags = 0;
    GetHandleInformation(reinterpret_cast<HANDLE>(_get_osfhandle(handle)), &flags);
    return (flags & HANDLE_FLAG_INHERIT) != 0;
}

DWORD Attributes(const std::string& path) { return GetFileAttributesA(path.c_str()); }
#else
bool Inheritable(int32_t handle) { return (fcntl(handle, F_GETFD) & FD_CLOEXEC) == 0; }

// Sets the process's umask for one test.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : saved_(umask(mask)) {}
    ~ScopedUmask() { umask(saved_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t saved_;
};

unsigned Mode(const std::string& path) {
    return static_cast<unsigned>(fs::status(path).permissions()) & 0777u;
}
#endif

// The names in a folder, sorted, one per line: shows temporary files left behind.
std::string Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string all;
    for (const auto& n : names) all += n + "\n";
    return all;
}

// The next handle the platform gives out: a handle left open shows as a higher number.
int32_t NextHandle(const TempDir& dir) {
    int32_t handle = FileCreate(dir.File("probe").c_str());
    FileClose(&handle);
    return handle;
}

TEST(FileOpen, ModesCreateTruncateOrKeep) {
    struct Case {
        const char* name;
        OpenFn open;
        bool present;
        bool opens;
        const char* after;  // the file after writing "X" at 0 where the handle allows it
    };
    // clang-format off
    const Case cases[] = {
        {"read, missing",       FileOpenRead,      false, false, nullptr},
        {"read, present",       FileOpenRead,      true,  true,  "abc"},
        {"write, missing",      FileOpenWrite,     false, false, nullptr},
        {"write, present",      FileOpenWrite,     true,  true,  "Xbc"},
        {"readwrite, missing",  FileOpenReadWrite, false, true,  "X"},
        {"readwrite, present",  FileOpenReadWrite, true,  true,  "Xbc"},
        {"create, missing",     FileCreate,        false, true,  "X"},
        {"create, present",     FileCreate,        true,  true,  "X"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = dir.File("f.bin");
        if (c.present) WriteFileBytes(path, "abc");
        int32_t handle = c.open(path.c_str());
        ASSERT_EQ(handle >= 0, c.opens) << handle;
        if (!c.opens) {
            EXPECT_FALSE(fs::exists(path));
            continue;
        }
        FileWriteAt(handle, 0, "X", 1);
        EXPECT_EQ(FileClose(&handle), 0);
        EXPECT_EQ(handle, -1);
        EXPECT_EQ(ReadFileBytes(path), c.after);
    }
}

#if defined(_WIN32)
// Windows: a new file is never marked read-only (there is no umask).
TEST(FileOpen, NewFileIsNotReadOnly) {
    TempDir dir;
    std::string path = dir.File("new.bin");
    int32_t handle = FileCreate(path.c_str());
    ASSERT_GE(handle, 0);
    FileClose(&handle);
    ASSERT_NE(Attributes(path), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Attributes(path) & FILE_ATTRIBUTE_READONLY, 0u);
}
#else
// Linux: read and write for all, less the umask.
TEST(FileOpen, NewFileIsReadWriteLessUmask) {
    ScopedUmask mask(027);
    TempDir dir;
    std::string path = dir.File("new.bin");
    int32_t handle = FileCreate(path.c_str());
    ASSERT_GE(handle, 0);
    FileClose(&handle);
    EXPECT_EQ(Mode(path), 0640u);
}
#endif

TEST(FileOpen, ShareModeDecidesInheritance) {
    TempDir dir;
    std::string path = dir.File("f");
    for (int16_t share : {int16_t{0}, int16_t{1}}) {
        SCOPED_TRACE(share);
        ScopedValue<int16_t> mode(FileShareMode, share);
        int32_t handle = FileCreate(path.c_str());
        ASSERT_GE(handle, 0);
        EXPECT_EQ(Inheritable(handle), share == 0);
        FileClose(&handle);
    }
}

// The hook sends every bare name into one folder.
std::string hookFolder;

void IntoHookFolder(char* path) {
    std::string full = hookFolder + "/" + path;
    std::strcpy(path, full.c_str());
}

TEST(FileOpen, PathHookRewritesEveryPath) {
    TempDir dir;
    hookFolder = dir.path().string();
    ScopedValue<FilePathFn> hook(FilePathHook, IntoHookFolder);
    WriteFileBytes(dir.File("a"), "A");
    EXPECT_EQ(FileExists("a"), 1);
    EXPECT_EQ(FileRename("a", "b"), 0);
    EXPECT_EQ(ReadFileBytes(dir.File("b")), "A");
    std::FILE* f = FileOpenStream("b", "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(ReadFileBytes(dir.File("b")), "");
    EXPECT_EQ(FileDelete("b"), 0);
    EXPECT_FALSE(fs::exists(dir.File("b")));
}

TEST(FileClose, SecondCloseOnSameVariableFails) {
    TempDir dir;
    int32_t handle = FileCreate(dir.File("f").c_str());
    ASSERT_GE(handle, 0);
    EXPECT_EQ(FileClose(&handle), 0);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(FileClose(&handle), -1);
    EXPECT_EQ(handle, -1);
}

TEST(FileExists, OnlyReadableFilesAndNothingLeftOpen) {
    TempDir dir;
    WriteFileBytes(dir.File("there.txt"), "x");
    fs::create_directory(dir.path() / "folder");
    int32_t before = NextHandle(dir);
    struct Case {
        std::string path;
        int16_t want;
    };
    const Case cases[] = {
        {dir.File("there.txt"), 1}, {dir.File("missing.txt"), 0}, {dir.File("folder"), 0}, {"", 0},
        {std::string(300, 'a'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileExists(c.path.c_str()), c.want);
    }
    EXPECT_EQ(NextHandle(dir), before);
}

TEST(FileReadKind, TellsWhatAPathNamesWithoutWaiting) {
    TempDir dir;
    WriteFileBytes(dir.File("plain"), "x");
    WriteFileBytes(dir.File("empty"), "");
    fs::create_directory(dir.path() / "folder");
#if !defined(_WIN32)
    // A pipe without a writer: an open for reading that waited would never come back.
    ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
#endif
    int32_t before = NextHandle(dir);
    struct Case {
        std::string path;
        int16_t kind;
        int32_t reason;  // FileErrorCode when the kind is FileKindUnreadable
    };
    const Case cases[] = {
        {dir.File("plain"), FileKindRegular, 0},
        {dir.File("empty"), FileKindRegular, 0},
        {dir.File("missing"), FileKindMissing, 0},
        {dir.File("no/such/file"), FileKindMissing, 0},
        {dir.File("plain/below"), FileKindMissing, 0},
        {"", FileKindMissing, 0},
        {dir.File("folder"), FileKindFolder, 0},
#if defined(_WIN32)
        {"NUL", FileKindOther, 0},  // devices are told by their names, never opened
#else
        {dir.File("pipe"), FileKindOther, 0},
        {"/dev/zero", FileKindOther, 0},
#endif
        {std::string(260, 'a'), FileKindUnreadable, ENAMETOOLONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 80));
        FileErrorCode = 0;
        EXPECT_EQ(FileReadKind(c.path.c_str()), c.kind);
        if (c.kind == FileKindUnreadable) {
            EXPECT_EQ(FileErrorCode, c.reason);
        }
    }
    EXPECT_EQ(NextHandle(dir), before);
#if !defined(_WIN32)
    // And a reader's open of the pipe does not wait either: it finds the pipe empty.
    int32_t handle = FileOpenRead(dir.File("pipe").c_str());
    ASSERT_GE(handle, 0);
    char byte = 0;
    EXPECT_EQ(FileReadBytes(handle, &byte, 1), 0);
    FileClose(&handle);
#endif
}

#if defined(_WIN32)
// Windows: a file another process holds without sharing does not open for reading.
TEST(FileReadKind, UnreadableFileGivesTheReason) {
    TempDir dir;
    WriteFileBytes(dir.File("locked"), "x");
    const HANDLE held = CreateFileA(dir.File("locked").c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(FileReadKind(dir.File("locked").c_str()), FileKindUnreadable);
    EXPECT_EQ(FileErrorCode, EACCES);
    CloseHandle(held);
}
#else
TEST(FileReadKind, UnreadableFileGivesTheReason) {
    if (geteuid() == 0) GTEST_SKIP() << "every file is readable for the superuser";
    TempDir dir;
    WriteFileBytes(dir.File("locked"), "x");
    fs::permissions(dir.File("locked"), fs::perms::none);
    EXPECT_EQ(FileReadKind(dir.File("locked").c_str()), FileKindUnreadable);
    EXPECT_EQ(FileErrorCode, EACCES);
}
#endif

// Linux: device and inode; Windows: the volume's serial number and the file index (symbolic
// links there need a privilege, so only hard links and other spellings of the path are tried).
TEST(FileSameFile, DeviceAndInodeWithLinksOfEitherKind) {
    TempDir dir;
    WriteFileBytes(dir.File("a"), "x");
    WriteFileBytes(dir.File("other"), "x");
    fs::create_hard_link(dir.path() / "a", dir.path() / "hard");
#if !defined(_WIN32)
    fs::create_symlink("a", dir.path() / "soft");
    fs::create_symlink("soft", dir.path() / "softer");
    fs::create_symlink("gone", dir.path() / "dangling");
#endif
    struct Case {
        const char* second;
        int16_t same;
    };
    const Case cases[] = {
        {"a", 1},
        {"./a", 1},
        {"hard", 1},
        {"other", 0},
        {"missing", 0},
#if defined(_WIN32)
        {".\\a", 1},
        {"A", 1},  // names are compared without case
#else
        {"soft", 1},
        {"softer", 1},
        {"dangling", 0},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        EXPECT_EQ(FileSameFile(dir.File("a").c_str(), dir.File(c.second).c_str()), c.same);
    }
}

TEST(FileErrorText, GermanForCommonFailuresTheSystemsWordsOtherwise) {
    struct Case {
        int16_t language;
        int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {0, ENOSPC, "Kein Platz mehr auf dem Datentr\xE4ger"},
        {1, ENOSPC, "No space left on device"},
        {0, EACCES, "Zugriff verweigert"},
        {1, EACCES, "Permission denied"},
        {0, EFBIG, "Datei zu gro\xDF"},
        {0, EPIPE, "Leser der Pipe beendet"},
        {0, EDOM, "Numerical argument out of domain"},  // rare: the system's words
        {1, FileErrorForeignLink,
         "symbolic link of another user in a sticky world-writable folder"},
        {0, FileErrorForeignLink,
         "symbolischer Link eines anderen Benutzers in einem f\xFCr alle beschreibbaren Ordner "
         "mit Sticky-Bit"},
        {0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ScopedValue<int16_t> language(MsgLanguage, c.language);
        EXPECT_STREQ(FileErrorText(c.code), c.text);
        EXPECT_EQ(FileErrorSuffix(c.code),
                  c.code == 0 ? std::string() : " (" + std::string(c.text) + ")");
    }
}

TEST(FileIo, PositionsLengthsAndShortTransfers) {
    TempDir dir;
    std::string path = dir.File("f.bin");
    int32_t handle = FileCreate(path.c_str());
    ASSERT_GE(handle, 0);
    EXPECT_EQ(FileLength(handle), 0);
    EXPECT_EQ(FileWriteAt(handle, 4, "abc", 3), 0);  // a gap of zero bytes in front
    EXPECT_EQ(FileLength(handle), 7);
    EXPECT_EQ(FileSeek(handle, 1), 1);
    EXPECT_EQ(FileWriteBytes(handle, "Z", 1), 1);
    char got[8] = {};
    EXPECT_EQ(FileReadAt(handle, 0, got, 7), 0);
    EXPECT_EQ(std::string(got, 7), std::string("\0Z\0\0abc", 7));
    EXPECT_EQ(FileReadAt(handle, 5, got, 3), -1);  // only two bytes left
    EXPECT_EQ(FileSeek(handle, 5), 5);
    EXPECT_EQ(FileReadBytes(handle, got, 8), 2);
    EXPECT_EQ(FileReadBytes(handle, got, 8), 0);  // at the end
    EXPECT_EQ(FileSeek(handle, -1), -1);
    EXPECT_EQ(FileWriteAt(handle, -1, "a", 1), -1);
    FileClose(&handle);

    handle = FileOpenRead(path.c_str());
    EXPECT_EQ(FileWriteAt(handle, 0, "a", 1), -2);  // read-only handle
    EXPECT_EQ(FileWriteBytes(handle, "a", 1), -1);
    FileClose(&handle);

    // A closed handle fails everywhere.
    EXPECT_EQ(FileLength(handle), -1);
    EXPECT_EQ(FileSeek(handle, 0), -1);
    EXPECT_EQ(FileReadBytes(handle, got, 1), -1);
    EXPECT_EQ(FileReadAt(handle, 0, got, 1), -1);
    EXPECT_EQ(FileDupClose(handle), -1);
}

// A reservation is only a request: granted or not, the length follows the bytes written, and
// a refusal leaves no reason behind for the next report.
TEST(FileIo, ReserveKeepsTheLengthAndTheLastReason) {
    TempDir dir;
    int32_t handle = FileCreate(dir.File("f.bin").c_str());
    ASSERT_GE(handle, 0);
    const int16_t granted = FileReserve(handle, 0, 1 << 20);
#if defined(__linux__)
    EXPECT_EQ(granted, 0);  // ext4, tmpfs and the like set the room aside
#else
    (void)granted;
#endif
    EXPECT_EQ(FileLength(handle), 0);
    EXPECT_EQ(FileWriteBytes(handle, "abc", 3), 3);
    EXPECT_EQ(FileLength(handle), 3);
    FileClose(&handle);
    EXPECT_EQ(ReadFileBytes(dir.File("f.bin")), "abc");

    FileErrorCode = 0;
    EXPECT_EQ(FileReserve(handle, 0, 1), -1);  // closed
    handle = FileOpenRead(dir.File("f.bin").c_str());
    EXPECT_EQ(FileReserve(handle, 0, 1), -1);  // read-only
    EXPECT_EQ(FileReserve(handle, 0, 0), -1);
    EXPECT_EQ(FileReserve(handle, -1, 1), -1);
    FileClose(&handle);
    EXPECT_EQ(FileErrorCode, 0);
}

TEST(FileIo, DupCloseLeavesOriginalOpen) {
    TempDir dir;
    int32_t handle = FileCreate(dir.File("f").c_str());
    EXPECT_EQ(FileDupClose(handle), 0);
    EXPECT_EQ(FileWriteBytes(handle, "ok", 2), 2);
    FileClose(&handle);
    EXPECT_EQ(ReadFileBytes(dir.File("f")), "ok");
}

TEST(FileDeleteRename, RenameNeverReplaces) {
    TempDir dir;
    std::string a = dir.File("a");
    std::string b = dir.File("b");
    WriteFileBytes(a, "A");
    WriteFileBytes(b, "B");
    EXPECT_EQ(FileRename(a.c_str(), b.c_str()), -1);
    EXPECT_EQ(ReadFileBytes(b), "B");
    EXPECT_EQ(FileDelete(b.c_str()), 0);
    EXPECT_EQ(FileDelete(b.c_str()), -1);
    EXPECT_EQ(FileRename(a.c_str(), b.c_str()), 0);
    EXPECT_EQ(ReadFileBytes(b), "A");
    EXPECT_FALSE(fs::exists(a));
}

TEST(FileRead, LongerThanBufferFillsReportsAndFails) {
    ScopedValue<int16_t> german(MsgLanguage, 0);
    TempDir dir;
    std::string path = dir.File("ten");
    WriteFileBytes(path, "0123456789");
    struct Case {
        int32_t size;
        int16_t want;
        const char* message;
    };
    const Case cases[] = {
        {4, -1, "FileRead: len=10 Buffer=4 ausserhalb des Bereichs\n"},
        {10, 0, ""},
        {12, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        MsgCapture capture;
        char buffer[12] = {};
        EXPECT_EQ(FileRead(path.c_str(), buffer, c.size), c.want);
        EXPECT_EQ(capture.Text(), c.message);
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::min(c.size, 10))),
                  std::string("0123456789").substr(0, static_cast<size_t>(c.size)));
        EXPECT_EQ(buffer[10], '\0');
    }
    MsgCapture capture;
    char buffer[4];
    EXPECT_EQ(FileRead(dir.File("missing").c_str(), buffer, 4), -1);
    EXPECT_EQ(capture.Text(), "");
}

TEST(FileWrite, CreatesOrTruncatesAndReportsFailures) {
    TempDir dir;
    std::string path = dir.File("out");
    WriteFileBytes(path, "much longer old content");
    EXPECT_EQ(FileWrite(path.c_str(), "new", 3), 0);
    EXPECT_EQ(ReadFileBytes(path), "new");
    EXPECT_EQ(FileWrite(dir.File("no/such/folder").c_str(), "x", 1), -1);
#if !defined(_WIN32)
    EXPECT_EQ(FileWrite("/dev/full", "x", 1), -2);  // Linux only: Windows has no full device
#endif
}

TEST(FileReadAlloc, HeadRoomDataAndZeroTail) {
    TempDir dir;
    std::string path = dir.File("f");
    WriteFileBytes(path, "abc");
    int32_t length = -7;
    auto* block = static_cast<char*>(FileReadAlloc(path.c_str(), 2, 3, &length));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(PtrSize(block), 8u);
    EXPECT_EQ(std::string(block, 8), std::string("\0\0abc\0\0\0", 8));
    PtrFree(&block);

    WriteFileBytes(path, "");
    block = static_cast<char*>(FileLoad(path.c_str()));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(PtrSize(block), 1u);
    EXPECT_EQ(block[0], '\0');
    PtrFree(&block);

    EXPECT_EQ(FileLoad(dir.File("missing").c_str()), nullptr);
}

TEST(FileReadAlloc, NoBlockMeansNullAndNothingLeft) {
    TempDir dir;
    std::string path = dir.File("f");
    WriteFileBytes(path, "abc");
    int32_t before = NextHandle(dir);
    int32_t live = PtrLiveBlocks;
    ScopedValue<int32_t> fail(PtrFailCountdown, 1);
    EXPECT_EQ(FileLoad(path.c_str()), nullptr);
    EXPECT_EQ(PtrLiveBlocks, live);
    EXPECT_EQ(NextHandle(dir), before);
}

TEST(FileOpenStream, ModeLetters) {
    TempDir dir;
    std::string path = dir.File("s.txt");
    WriteFileBytes(path, "old text");

    std::FILE* f = FileOpenStream(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(ReadFileBytes(path), "");

    f = FileOpenStream(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("one", f);
    std::fclose(f);
    f = FileOpenStream(path.c_str(), "a");
    std::fputs("two", f);
    std::fclose(f);
    EXPECT_EQ(ReadFileBytes(path), "onetwo");

    f = FileOpenStream(path.c_str(), "r+");
    ASSERT_NE(f, nullptr);
    std::fputs("ON", f);
    std::fclose(f);
    EXPECT_EQ(ReadFileBytes(path), "ONetwo");

    f = FileOpenStream(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[16] = {};
    EXPECT_NE(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "ONetwo");
    std::fclose(f);

    EXPECT_EQ(FileOpenStream(dir.File("missing").c_str(), "r"), nullptr);
    EXPECT_EQ(FileOpenStream(PathText(dir.path()).c_str(), "r"), nullptr);
}

// A stream without "b" is in text mode: on Windows a line feed goes out as CR LF and CR LF
// comes back as a line feed; on Linux nothing changes. With "b" the bytes stay as they are on
// both.
TEST(FileOpenStream, TextModeOfThePlatform) {
    TempDir dir;
    std::string path = dir.File("t.txt");
    for (const char* mode : {"w", "wb"}) {
        SCOPED_TRACE(mode);
        std::FILE* f = FileOpenStream(path.c_str(), mode);
        ASSERT_NE(f, nullptr);
        std::fputs("a\nb\n", f);
        std::fclose(f);
        const bool text = mode[1] != 'b';
#if defined(_WIN32)
        EXPECT_EQ(ReadFileBytes(path), text ? "a\r\nb\r\n" : "a\nb\n");
#else
        EXPECT_EQ(ReadFileBytes(path), "a\nb\n");
        (void)text;
#endif
    }
    WriteFileBytes(path, "x\r\ny\n");
    std::FILE* f = FileOpenStream(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[8] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
#if defined(_WIN32)
    EXPECT_STREQ(line, "x\n");
#else
    EXPECT_STREQ(line, "x\r\n");
#endif
}

// ---- replacing write ----

// Opens, writes `bytes` and closes with the given verdict; the close result.
int16_t ReplaceWith(const std::string& path, const std::string& bytes, int16_t ok) {
    FileReplace r;
    int32_t handle = FileReplaceOpen(&r, path.c_str());
    if (handle < 0) return -100;
    int32_t put = FileWriteBytes(handle, bytes.data(), static_cast<int32_t>(bytes.size()));
    if (put != static_cast<int32_t>(bytes.size())) ok = 0;
    return FileReplaceClose(&r, ok);
}

#if defined(_WIN32)
// Windows: a new file has no special attributes; a replaced one keeps its own.
TEST(FileReplace, NewFileAndReplacedFileKeepTheirAttributes) {
    TempDir dir;
    std::string path = dir.File("new.jpg");
    EXPECT_EQ(ReplaceWith(path, "data", 1), 0);
    EXPECT_EQ(ReadFileBytes(path), "data");
    EXPECT_EQ(Attributes(path) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);
    EXPECT_EQ(Listing(dir.path()), "new.jpg\n");

    ASSERT_NE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN), 0);
    EXPECT_EQ(ReplaceWith(path, "new", 1), 0);
    EXPECT_EQ(ReadFileBytes(path), "new");
    EXPECT_NE(Attributes(path) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(Listing(dir.path()), "new.jpg\n");
}

// Windows: a file another program holds open is never lost. Held without write sharing it
// refuses the open, so nothing is written; held with write sharing only (as every open of the
// library holds a file) it cannot be replaced at the end, and stays as it was.
TEST(FileReplace, TargetHeldOpenStaysAsItWas) {
    TempDir dir;
    std::string path = dir.File("held.jpg");
    WriteFileBytes(path, "old");
    struct Case {
        const char* name;
        DWORD share;
        int16_t want;
    };
    const Case cases[] = {
        {"no sharing", 0, -100},
        {"read sharing", FILE_SHARE_READ, -100},
        {"read and write sharing", FILE_SHARE_READ | FILE_SHARE_WRITE, -2},  // the rename
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        EXPECT_EQ(ReplaceWith(path, "new", 1), c.want);
        CloseHandle(held);
        EXPECT_EQ(ReadFileBytes(path), "old");
        EXPECT_EQ(Listing(dir.path()), "held.jpg\n");
    }
    int32_t reading = FileOpenRead(path.c_str());
    ASSERT_GE(reading, 0);
    EXPECT_EQ(ReplaceWith(path, "new", 1), -2);
    FileClose(&reading);
    EXPECT_EQ(ReadFileBytes(path), "old");
    EXPECT_EQ(ReplaceWith(path, "new", 1), 0);
    EXPECT_EQ(ReadFileBytes(path), "new");
}
#else
TEST(FileReplace, NewFileGetsDefaultModeAndNoTempRemains) {
    ScopedUmask mask(022);
    TempDir dir;
    std::string path = dir.File("new.jpg");
    EXPECT_EQ(ReplaceWith(path, "data", 1), 0);
    EXPECT_EQ(ReadFileBytes(path), "data");
    EXPECT_EQ(Mode(path), 0644u);
    EXPECT_EQ(Listing(dir.path()), "new.jpg\n");
}

TEST(FileReplace, ReplacedFileKeepsItsMode) {
    ScopedUmask mask(022);
    TempDir dir;
    std::string path = dir.File("old.tif");
    WriteFileBytes(path, "old content");
    fs::permissions(path, fs::perms(0604));
    EXPECT_EQ(ReplaceWith(path, "new", 1), 0);
    EXPECT_EQ(ReadFileBytes(path), "new");
    EXPECT_EQ(Mode(path), 0604u);
    EXPECT_EQ(Listing(dir.path()), "old.tif\n");
}
#endif

// A read-only file (on Windows the attribute) stays as it is.
TEST(FileReplace, ReadOnlyFileIsNotReplaced) {
#if !defined(_WIN32)
    if (geteuid() == 0) GTEST_SKIP() << "every file is writable for the superuser";
#endif
    TempDir dir;
    std::string path = dir.File("locked.jpg");
    WriteFileBytes(path, "old");
    fs::permissions(path, fs::perms(0444));
    EXPECT_EQ(ReplaceWith(path, "new", 1), -100);
    EXPECT_EQ(ReadFileBytes(path), "old");
    fs::permissions(path, fs::perms(0666));
}

TEST(FileReplace, FailureRemovesTempAndKeepsOldContent) {
    TempDir dir;
    std::string path = dir.File("keep.jpg");
    WriteFileBytes(path, "precious");
    EXPECT_EQ(ReplaceWith(path, "half a fi", 0), -1);
    EXPECT_EQ(ReadFileBytes(path), "precious");
    EXPECT_EQ(Listing(dir.path()), "keep.jpg\n");

    // Nothing existed: nothing is left.
    EXPECT_EQ(ReplaceWith(dir.File("never.jpg"), "x", 0), -1);
    EXPECT_EQ(Listing(dir.path()), "keep.jpg\n");
}

// A symbolic link named `link` to `target` (relative to the link's folder); false when the
// system makes none. Windows makes them only with a privilege, and Wine not at all.
bool MakeLink(const std::string& target, const fs::path& link) {
#if defined(_WIN32)
    const std::wstring from = fs::path(target).make_preferred().wstring();
    const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    return CreateSymbolicLinkW(link.wstring().c_str(), from.c_str(), flags) != 0 &&
           fs::is_symlink(fs::symlink_status(link));
#else
    fs::create_symlink(target, link);
    return true;
#endif
}

TEST(FileReplace, SymbolicLinkIsFollowedAndStays) {
    TempDir dir;
    fs::create_directory(dir.path() / "real");
    WriteFileBytes(dir.File("real/pic.jpg"), "old");
    if (!MakeLink("real/pic.jpg", dir.path() / "link.jpg")) {
        GTEST_SKIP() << "this system makes no symbolic links";
    }
    ASSERT_TRUE(MakeLink("link.jpg", dir.path() / "link2.jpg"));  // a chain of two
    EXPECT_EQ(ReplaceWith(dir.File("link2.jpg"), "new", 1), 0);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.jpg"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link2.jpg"));
    EXPECT_EQ(ReadFileBytes(dir.File("real/pic.jpg")), "new");
    EXPECT_EQ(Listing(dir.path() / "real"), "pic.jpg\n");

    // A link to a file that does not exist yet creates it where the link points.
    ASSERT_TRUE(MakeLink("real/later.jpg", dir.path() / "dangling.jpg"));
    EXPECT_EQ(ReplaceWith(dir.File("dangling.jpg"), "made", 1), 0);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling.jpg"));
    EXPECT_EQ(ReadFileBytes(dir.File("real/later.jpg")), "made");

    // A loop of links fails.
    ASSERT_TRUE(MakeLink("loop-b", dir.path() / "loop-a"));
    ASSERT_TRUE(MakeLink("loop-a", dir.path() / "loop-b"));
    EXPECT_EQ(ReplaceWith(dir.File("loop-a"), "x", 1), -100);
}

// The temporary name beside the target is longer than the target's own: paths near the limit
// of 259 characters must still work, and one over it is refused as too long.
TEST(FileReplace, EveryPathUpTo259CharactersWorks) {
    TempDir dir;
    for (size_t length : {size_t{243}, size_t{244}, size_t{258}, size_t{259}, size_t{260}}) {
        SCOPED_TRACE(length);
        // A folder of its own for each length, so that the file name is "x.jpg".
        const size_t folder = length - dir.path().string().size() - 2 - 5;
        const fs::path sub = dir.path() / std::string(folder, 'd');
        fs::create_directory(sub);
        const std::string path = (sub / "x.jpg").string();
        ASSERT_EQ(path.size(), length);
        if (length < 260) {
            WriteFileBytes(path, "old");
            EXPECT_EQ(ReplaceWith(path, "new", 1), 0);
            EXPECT_EQ(ReadFileBytes(path), "new");
        } else {
            EXPECT_EQ(ReplaceWith(path, "new", 1), -100);
            EXPECT_EQ(FileErrorCode, ENAMETOOLONG);
        }
        EXPECT_EQ(Listing(sub), length < 260 ? "x.jpg\n" : "");
        fs::remove_all(sub);
    }
}

TEST(FileReplace, FailedFinalRenameIsToldApart) {
    TempDir dir;
    const std::string path = dir.File("x.jpg");
    FileReplace r;
    int32_t handle = FileReplaceOpen(&r, path.c_str());
    ASSERT_GE(handle, 0);
    EXPECT_EQ(FileWriteBytes(handle, "data", 4), 4);
    // Meanwhile a folder took the name: the finished file cannot be renamed over it.
    fs::create_directory(path);
    WriteFileBytes(dir.File("x.jpg/inside"), "y");
    EXPECT_EQ(FileReplaceClose(&r, 1), -2);
    EXPECT_EQ(FileErrorCode, EISDIR);
    EXPECT_EQ(Listing(dir.path()), "x.jpg\n");
    EXPECT_EQ(Listing(path), "inside\n");
}

// The kernel follows a symbolic link in a sticky world-writable folder only when the follower
// or the folder's owner owns it; the replacing write, which reads links itself, keeps the same
// rule, so that a link planted in /tmp cannot send root's output anywhere on the system.
// Linux only: Windows folders have no sticky bit and their links no such rule.
#if !defined(_WIN32)
TEST(FileReplace, LinksInStickyWorldWritableFoldersFollowTheKernelsRule) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs the superuser";
    constexpr uid_t Other = 65534;  // nobody
    struct Case {
        const char* name;
        unsigned folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool followed;
    };
    // clang-format off
    const Case cases[] = {
        {"another user's link in a sticky world-writable folder", 01777, 0,     Other, false},
        {"the process's own link",                                 01777, 0,     0,     true},
        {"a link of the folder's owner",                           01777, Other, Other, true},
        {"not sticky",                                             00777, 0,     Other, true},
        {"sticky, not world-writable",                             01775, 0,     Other, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path shared = dir.path() / "shared";
        fs::create_directory(shared);
        ASSERT_EQ(chown(shared.c_str(), c.folderOwner, 0), 0);
        ASSERT_EQ(chmod(shared.c_str(), c.folderMode), 0);
        WriteFileBytes(dir.File("victim"), "old");
        fs::create_symlink(dir.path() / "victim", shared / "out.jpg");
        ASSERT_EQ(lchown((shared / "out.jpg").c_str(), c.linkOwner, 0), 0);
        FileErrorCode = 0;
        EXPECT_EQ(ReplaceWith((shared / "out.jpg").string(), "new", 1), c.followed ? 0 : -100);
        EXPECT_EQ(ReadFileBytes(dir.File("victim")), c.followed ? "new" : "old");
        if (!c.followed) {
            EXPECT_EQ(FileErrorCode, FileErrorForeignLink);
        }
        EXPECT_TRUE(fs::is_symlink(shared / "out.jpg"));
        EXPECT_EQ(Listing(shared), "out.jpg\n");
    }
}
#endif

TEST(FileReplace, DeviceIsWrittenInPlace) {
    FileReplace r;
#if defined(_WIN32)
    const char* nullDevice = "NUL";
#else
    // Linux only: a device that refuses every byte.
    int32_t handle = FileReplaceOpen(&r, "/dev/full");
    ASSERT_GE(handle, 0);
    EXPECT_EQ(r.inPlace, 1);
    EXPECT_EQ(FileWriteBytes(handle, "x", 1), -1);
    EXPECT_EQ(FileReplaceClose(&r, 0), -1);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    const char* nullDevice = "/dev/null";
#endif
    int32_t sink = FileReplaceOpen(&r, nullDevice);
    ASSERT_GE(sink, 0);
    EXPECT_EQ(r.inPlace, 1);
    EXPECT_EQ(FileWriteBytes(sink, "x", 1), 1);
    EXPECT_EQ(FileReplaceClose(&r, 1), 0);
}

TEST(FileReplace, UnusableTargetsFail) {
    TempDir dir;
    fs::create_directory(dir.path() / "folder");
    FileReplace r;
    EXPECT_LT(FileReplaceOpen(&r, dir.File("no/such/x.jpg").c_str()), 0);
    EXPECT_LT(FileReplaceOpen(&r, dir.File("folder").c_str()), 0);
    EXPECT_LT(FileReplaceOpen(&r, ""), 0);
    EXPECT_EQ(FileReplaceClose(&r, 1), -1);  // nothing open
    EXPECT_EQ(Listing(dir.path()), "folder\n");
}

}  // namespace
