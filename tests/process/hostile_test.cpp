// Both programs under hostile inputs, paths, streams and signals: files of other kinds given as
// the track file, outputs that are the input, broken pipes, full devices, file-size limits,
// long paths, planted links, the pixel limit, and interrupts during a conversion. Each run is
// a child of its own with the default signal actions and a time limit, so that a hang or a
// death by signal shows as such. On Windows the cases whose subject exists there run too; the
// programs' lines are then in the console's bytes (code page 437, CR LF).
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace {

const char* const Maze = "4\n2\nrg!b\nw*.A\n";

struct Options {
    std::vector<std::string> env;     // NAME=value, added to the environment
    unsigned long fileSizeLimit = 0;  // bytes; 0: none (Linux)
    bool stdoutBroken = false;        // standard output is a pipe that nobody reads (Linux)
    bool asNobody = false;  // the child drops to the user nobody (Linux, needs the superuser)
};

struct Outcome {
    int exitCode;  // 128 + the signal when one ended the process
    std::string out;
    std::string err;
};

#if defined(_WIN32)

// Windows: the program started directly in `dir`, with the options' environment entries set
// in this process for the while (the child inherits them), standard output and error in
// files (the Linux-only options are not looked at), and a time limit after which it is ended and
// its exit code is -1.
Outcome RunIn(const fs::path& dir, const std::vector<std::string>& args, const Options& o = {}) {
    Outcome r{-1, "", ""};
    TempDir capture;
    struct Saved {
        std::wstring name;
        bool set;
        std::wstring value;
    };
    std::vector<Saved> saved;
    for (const std::string& e : o.env) {
        const std::wstring entry = WideOf(e);
        const size_t eq = entry.find(L'=');
        Saved s{entry.substr(0, eq), false, std::wstring(32768, L'\0')};
        const DWORD n = GetEnvironmentVariableW(s.name.c_str(), s.value.data(), 32768);
        s.set = n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
        s.value.resize(n);
        SetEnvironmentVariableW(s.name.c_str(), entry.c_str() + eq + 1);
        saved.push_back(s);
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    auto create = [&](const std::string& path) {
        return CreateFileW(WideOf(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, 0, nullptr);
    };
    HANDLE out = create(capture.File("out"));
    HANDLE err = create(capture.File("err"));
    HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in;
    start.hStdOutput = out;
    start.hStdError = err;
    PROCESS_INFORMATION process{};
    std::wstring line = CommandLineOf(args);
    const std::wstring folder = dir.wstring();
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(),
                       &start, &process) != 0) {
        DWORD code = 0;
        if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
            TerminateProcess(process.hProcess, 255);
            WaitForSingleObject(process.hProcess, INFINITE);
        } else if (GetExitCodeProcess(process.hProcess, &code) != 0) {
            r.exitCode = static_cast<int>(code);
        }
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    for (HANDLE h : {out, err, in}) {
        if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
    }
    for (const Saved& s : saved)
        SetEnvironmentVariableW(s.name.c_str(), s.set ? s.value.c_str() : nullptr);
    r.out = ReadFileBytes(capture.File("out"));
    r.err = ReadFileBytes(capture.File("err"));
    return r;
}

#else

constexpr uid_t Nobody = 65534;

// A started program: standard output and error go to files outside the folder under test.
class Child {
  public:
    Child(const fs::path& dir, const std::vector<std::string>& args, const Options& o = {}) {
        const std::string outPath = capture_.File("out");
        const std::string errPath = capture_.File("err");
        int broken[2] = {-1, -1};
        if (o.stdoutBroken && pipe(broken) == 0) close(broken[0]);
        std::vector<std::string> words = args;
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = o.env;
        pid_ = fork();
        if (pid_ != 0) {
            if (broken[1] >= 0) close(broken[1]);
            return;
        }
        // The child: default signal actions whatever the test runner set, nothing blocked, and
        // a time limit, so that a program that hangs ends by SIGALRM.
        for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int out =
            o.stdoutBroken ? broken[1] : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
        for (auto& e : env) putenv(e.data());
        if (o.fileSizeLimit != 0) {
            const rlimit limit{rlim_t{o.fileSizeLimit}, rlim_t{o.fileSizeLimit}};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        if (o.asNobody &&
            (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0)) {
            _exit(126);
        }
        alarm(30);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // Whether the child has ended, without waiting.
    bool Ended() {
        if (ended_) return true;
        ended_ = waitpid(pid_, &status_, WNOHANG) == pid_;
        return ended_;
    }
    Outcome Wait() {
        if (!ended_) waitpid(pid_, &status_, 0);
        ended_ = true;
        const int code = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
        return {code, ReadFileBytes(capture_.File("out")), ReadFileBytes(capture_.File("err"))};
    }

  private:
    TempDir capture_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
};

Outcome RunIn(const fs::path& dir, const std::vector<std::string>& args, const Options& o = {}) {
    Child child(dir, args, o);
    return child.Wait();
}

#endif

// Every regular file below dir (links to regular files included), sorted.
std::vector<std::string> FilesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            names.push_back(entry.path().lexically_relative(dir).string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Temporary files of a replacing write left in dir (the Linux-only cases look for them).
[[maybe_unused]] std::vector<std::string> TempFilesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".rastrex-", 0) == 0) names.push_back(name);
    }
    return names;
}

[[maybe_unused]] std::string Track(int width, int height) {
    return std::to_string(width) + "\n" + std::to_string(height) + "\n";
}

// The first bytes of a JFIF file: binary, with no number at the start of its first "line".
constexpr char JpegStartBytes[] = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\n";
const std::string JpegStart(JpegStartBytes, sizeof JpegStartBytes - 1);

// A file of another kind given as the track file is refused with a message that says what it
// is, before anything is read or written; nothing in the folder changes.
TEST(Hostile, TrackFilesOfOtherKinds) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;  // makes `arg` in the folder
        std::string arg;
        std::string out;
    };
    const Case cases[] = {
        {"a JPEG given by mistake",
         [](const fs::path& d) { WriteFileBytes((d / "photo.jpg").string(), JpegStart); },
         "photo.jpg", "Fehler in TrackFileRead: file=photo.jpg width fehlt\n"},
        {"an empty first line",
         [](const fs::path& d) { WriteFileBytes((d / "e.trk").string(), "\n2\nrr\n"); }, "e.trk",
         "Fehler in TrackFileRead: file=e.trk width fehlt\n"},
        {"a height in words",
         [](const fs::path& d) { WriteFileBytes((d / "w.trk").string(), "2\nzwei\n"); }, "w.trk",
         "Fehler in TrackFileRead: file=w.trk height fehlt\n"},
        {"a megabyte without a line end",
         [](const fs::path& d) {
             WriteFileBytes((d / "z.trk").string(), std::string(1 << 20, '\0'));
         },
         "z.trk", "Fehler in TrackFileRead: file=z.trk width ausserhalb des Bereichs\n"},
#if defined(_WIN32)
        {"the null device", [](const fs::path&) {}, "NUL",
         "Fehler in File NUL ist keine gew\xC3\xB6hnliche Datei\n"},
#else
        // Linux only: a device file and a FIFO in the folder are POSIX files.
        {"a device of zeros", [](const fs::path&) {}, "/dev/zero",
         "Fehler in File /dev/zero ist keine gew\xC3\xB6hnliche Datei\n"},
        {"a pipe without writer", [](const fs::path& d) { mkfifo((d / "p.trk").c_str(), 0600); },
         "p.trk", "Fehler in File p.trk ist keine gew\xC3\xB6hnliche Datei\n"},
#endif
        {"a folder", [](const fs::path& d) { fs::create_directory(d / "maps.trk"); }, "maps.trk",
         "Fehler in File maps.trk ist ein Ordner\n"},
        {"a missing file", [](const fs::path&) {}, "none.trk",
         "Fehler in File none.trk doesn't exist\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.make(dir.path());
        const std::vector<std::string> before = FilesIn(dir.path());
        const std::string bytes = fs::is_regular_file(dir.path() / c.arg)
                                      ? ReadFileBytes(dir.File(c.arg))
                                      : std::string();
        Outcome r = RunIn(dir.path(), {RASTREX_EXE, c.arg});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, ConsoleBytes(c.out));
        EXPECT_EQ(FilesIn(dir.path()), before);
        if (!bytes.empty()) {
            EXPECT_EQ(ReadFileBytes(dir.File(c.arg)), bytes);
        }
    }
}

// Linux only: Wine keeps no access rights on files that could deny the owner reading.
#if !defined(_WIN32)
TEST(Hostile, UnreadableTrackFileSaysSo) {
    TempDir dir;
    WriteFileBytes(dir.File("locked.trk"), Maze);
    fs::permissions(dir.File("locked.trk"), fs::perms::none);
    // The superuser reads every file: the program then runs as nobody.
    Options o;
    o.asNobody = geteuid() == 0;
    Outcome r = RunIn(dir.path(), {RASTREX_EXE, "locked.trk"}, o);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Fehler in File locked.trk nicht lesbar (Zugriff verweigert)\n");
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"locked.trk"});
}
#endif

// An output that would replace the input itself (the same name, a hard or a symbolic link) is
// refused; the other output is still written, and the exit code tells.
TEST(Hostile, AnOutputThatIsTheInputIsRefused) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::vector<std::string> args;  // after the program
        bool convert;                   // rastrex-convert instead of rastrex
        const char* input;
        std::string out;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"track file named .jpg",
         [](const fs::path& d) { WriteFileBytes((d / "maze.jpg").string(), Maze); },
         {"maze.jpg"},
         false,
         "maze.jpg",
         "Fehler in File maze.jpg ist die Eingabedatei und wird nicht ersetzt\n",
         {"maze.jpg", "maze.tif"}},
        {"output a hard link of the input",
         [](const fs::path& d) {
             WriteFileBytes((d / "maze.trk").string(), Maze);
             fs::create_hard_link(d / "maze.trk", d / "maze.tif");
         },
         {"maze.trk"},
         false,
         "maze.trk",
         "Fehler in File maze.tif ist die Eingabedatei und wird nicht ersetzt\n",
         {"maze.jpg", "maze.tif", "maze.trk"}},
#if !defined(_WIN32)
        // Linux only: a symbolic link on Windows needs a privilege the tests do not have.
        {"output a symbolic link to the input",
         [](const fs::path& d) {
             WriteFileBytes((d / "maze.trk").string(), Maze);
             fs::create_symlink("maze.trk", d / "maze.jpg");
         },
         {"maze.trk"},
         false,
         "maze.trk",
         "Fehler in File maze.jpg ist die Eingabedatei und wird nicht ersetzt\n",
         {"maze.jpg", "maze.tif", "maze.trk"}},
#endif
        {"converter, the same name twice",
         [](const fs::path& d) { WriteFileBytes((d / "a.tif").string(), "II*\0"); },
         {"a.tif", "a.tif"},
         true,
         "a.tif",
         "Fehler in File a.tif ist die Eingabedatei und wird nicht ersetzt\n",
         {"a.tif"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.make(dir.path());
        const std::string input = ReadFileBytes(dir.File(c.input));
        std::vector<std::string> args{c.convert ? RASTREX_CONVERT_EXE : RASTREX_EXE};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome r = RunIn(dir.path(), args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, ConsoleBytes(c.out));
        EXPECT_EQ(ReadFileBytes(dir.File(c.input)), input);
        EXPECT_EQ(FilesIn(dir.path()), c.left);
    }
}

// Linux only for now: under Wine the refused line does not reach standard error yet.
#if !defined(_WIN32)
// Standard output that nobody reads: the process is not ended by SIGPIPE; the exit code still
// tells, and the first refused line is said once on standard error.
TEST(Hostile, BrokenStandardOutput) {
    TempDir dir;
    WriteFileBytes(dir.File("maze.trk"), Maze);
    fs::create_directory(dir.path() / "maze.jpg");  // two error lines: both outputs blocked
    fs::create_directory(dir.path() / "maze.tif");
    Options o;
    o.stdoutBroken = true;
    const char* const said =
        "Fehler in MsgPrintConsole: file=stdout beim Schreiben (Leser der Pipe beendet)\n";
    for (const char* arg : {"missing.trk", "maze.trk"}) {
        SCOPED_TRACE(arg);
        Outcome r = RunIn(dir.path(), {RASTREX_EXE, arg}, o);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, said);
    }
    Outcome r = RunIn(dir.path(), {RASTREX_CONVERT_EXE, "missing.tif", "x.jpg"}, o);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, said);
}
#endif

// A pipe as the TIFF output whose reader stops after a few bytes: the failed write is reported
// (one line naming the file) and the JPEG output is still written.
// Linux only (this and the next two): a FIFO in the folder, /dev/full and file-size limits
// (ulimit) are POSIX means.
#if !defined(_WIN32)
TEST(Hostile, PipeOutputWhoseReaderStopsEarly) {
    TempDir dir;
    WriteFileBytes(dir.File("big.trk"), Track(300, 300));  // a TIFF of 270 kB, over a pipe's room
    ASSERT_EQ(mkfifo(dir.File("big.tif").c_str(), 0600), 0);
    std::thread reader([&] {
        const int fd = open(dir.File("big.tif").c_str(), O_RDONLY);
        char first[10];
        if (fd >= 0 && read(fd, first, sizeof first) > 0) close(fd);
    });
    Outcome r = RunIn(dir.path(), {RASTREX_EXE, "big.trk"});
    reader.join();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "Fehler in FileWriteBufferFlush: file=big.tif beim Schreiben (Leser der Pipe "
              "beendet)\n");
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "big.jpg"));
}

// Writes that fail for want of room: one line per file, naming it and the system's reason; an
// old output stays as it was and no temporary file is left.
TEST(Hostile, FullDeviceAndFileSizeLimit) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    {
        SCOPED_TRACE("both outputs on a full device");
        TempDir dir;
        WriteFileBytes(dir.File("big.trk"), Track(300, 300));  // eight buffers of TIFF rows
        fs::create_symlink("/dev/full", dir.path() / "big.jpg");
        fs::create_symlink("/dev/full", dir.path() / "big.tif");
        Outcome r = RunIn(dir.path(), {RASTREX_EXE, "big.trk"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out,
                  "Fehler in JpegWrite: file=big.jpg Output file write error (Kein Platz mehr auf "
                  "dem Datentr\xC3\xA4ger)\n"
                  "Fehler in FileWriteBufferFlush: file=big.tif beim Schreiben (Kein Platz mehr "
                  "auf dem Datentr\xC3\xA4ger)\n");
    }
    {
        SCOPED_TRACE("a file-size limit below the TIFF's size");
        TempDir dir;
        WriteFileBytes(dir.File("big.trk"), Track(300, 300));
        WriteFileBytes(dir.File("big.tif"), "old tif");
        Options o;
        o.fileSizeLimit = 100000;  // the black JPEG fits, the 270 kB TIFF does not
        Outcome r = RunIn(dir.path(), {RASTREX_EXE, "big.trk"}, o);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out,
                  "Fehler in FileWriteBufferFlush: file=big.tif beim Schreiben (Datei zu "
                  "gro\xC3\x9F)\n");
        EXPECT_EQ(ReadFileBytes(dir.File("big.tif")), "old tif");
        EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"big.jpg", "big.tif", "big.trk"}));
        EXPECT_EQ(TempFilesIn(dir.path()), std::vector<std::string>{});
    }
}
#endif

// A folder of its own below dir, named so that folder/name has exactly `length` characters.
std::string PathOfLength(const TempDir& dir, size_t length, const std::string& name) {
    const size_t folder = length - dir.path().string().size() - 2 - name.size();
    const fs::path sub = dir.path() / std::string(folder, 'd');
    fs::create_directories(sub);
    return (sub / name).string();
}

// Every path the 259-character rule allows works, although the temporary name beside an output
// is longer than the output's own; a longer name is said to be too long.
TEST(Hostile, LongPaths) {
    // The converter's own outputs: up to 255 characters in (a file-name split holds no more),
    // and two more out where the extension grows.
    for (const char* name : {"maze.trk", "maze.t"}) {
        for (size_t length : {size_t{244}, size_t{255}}) {
            SCOPED_TRACE(std::to_string(length) + " " + name);
            TempDir dir;
            const std::string input = PathOfLength(dir, length, name);
            WriteFileBytes(input, Maze);
            Outcome r = RunIn(dir.path().root_path(), {RASTREX_EXE, input});
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(r.out, "");
            const std::string stem = input.substr(0, input.rfind('.') + 1);
            EXPECT_TRUE(fs::is_regular_file(stem + "jpg"));
            EXPECT_TRUE(fs::is_regular_file(stem + "tif"));
        }
    }
    TempDir dir;
    WriteFileBytes(dir.File("maze.trk"), Maze);
    ASSERT_EQ(RunIn(dir.path(), {RASTREX_EXE, "maze.trk"}).exitCode, 0);
    const std::string out = PathOfLength(dir, 259, "x.jpg");
    Outcome r = RunIn(dir.path(), {RASTREX_CONVERT_EXE, "maze.tif", out});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(fs::is_regular_file(out));

    const std::string tooLong = PathOfLength(dir, 260, "x.jpg");
    r = RunIn(dir.path(), {RASTREX_CONVERT_EXE, "maze.tif", tooLong});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, ConsoleBytes("Fehler in File " + tooLong +
                                  " Name zu lang (h\xC3\xB6"
                                  "chstens 259 Zeichen)\n"));
    EXPECT_FALSE(fs::exists(tooLong));
}

// Run by root in a sticky world-writable folder, an output name that is a link of another
// user is not followed (the kernel's rule for such folders); the link's target stays as it
// was. The process's own link is followed as always.
#if !defined(_WIN32)
// Linux only: sticky folders and links of other users are POSIX.
TEST(Hostile, PlantedLinkInAStickyFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs the superuser to make";
    TempDir dir;
    const fs::path shared = dir.path() / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    WriteFileBytes(dir.File("victim"), "precious");
    WriteFileBytes(dir.File("mine.jpg"), "old");
    WriteFileBytes((shared / "maze.trk").string(), Maze);
    fs::create_symlink(dir.path() / "victim", shared / "maze.tif");
    ASSERT_EQ(lchown((shared / "maze.tif").c_str(), Nobody, Nobody), 0);
    fs::create_symlink(dir.path() / "mine.jpg", shared / "maze.jpg");
    Outcome r = RunIn(shared, {RASTREX_EXE, "maze.trk"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "Fehler in ImageWriteFile: file=maze.tif beim \xC3\x96"
              "ffnen (symbolischer Link eines anderen Benutzers in einem f\xC3\xBCr alle "
              "beschreibbaren Ordner mit Sticky-Bit)\n");
    EXPECT_EQ(ReadFileBytes(dir.File("victim")), "precious");
    EXPECT_EQ(ReadFileBytes(dir.File("mine.jpg")).substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(TempFilesIn(shared), std::vector<std::string>{});
}
#endif

// The readers' pixel limit, from RASTREX_MAX_PIXELS (0: none) or by default 400 million.
TEST(Hostile, PixelLimit) {
    TempDir dir;
    WriteFileBytes(dir.File("maze.trk"), Maze);  // 4 x 2
    struct Case {
        const char* value;  // null: not set
        int exitCode;
        std::string out;
    };
    const Case cases[] = {
        {"7", 1,
         "Fehler in TrackFileRead: file=maze.trk pixels=4x2 ausserhalb des Bereichs (max 7)\n"},
        {"8", 0, ""},
        {"0", 0, ""},
        {"", 0, ""},
        {nullptr, 0, ""},
        {"99999999999999", 0, ""},
        {"8k", 1, "Fehler in RASTREX_MAX_PIXELS=8k nicht erlaubt\n"},
        {"-1", 1, "Fehler in RASTREX_MAX_PIXELS=-1 nicht erlaubt\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
        fs::remove(dir.path() / "maze.jpg");
        fs::remove(dir.path() / "maze.tif");
        Options o;
        if (c.value != nullptr) o.env.push_back(std::string("RASTREX_MAX_PIXELS=") + c.value);
        Outcome r = RunIn(dir.path(), {RASTREX_EXE, "maze.trk"}, o);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, ConsoleBytes(c.out));
        EXPECT_EQ(fs::exists(dir.path() / "maze.tif"), c.exitCode == 0);
    }

    // The converter: a TIFF over a limit that is set, and by default a grey JPEG of 17 bytes
    // declaring 20001 x 20000 pixels, more than any colour picture the record can hold.
    ASSERT_EQ(RunIn(dir.path(), {RASTREX_EXE, "maze.trk"}).exitCode, 0);
    Options o;
    o.env.push_back("RASTREX_MAX_PIXELS=7");
    Outcome r = RunIn(dir.path(), {RASTREX_CONVERT_EXE, "maze.tif", "out.jpg"}, o);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(
        r.out,
        ConsoleBytes("Fehler in ImageCreateTiff: pixels=4x2 ausserhalb des Bereichs (max 7)\n"));
    EXPECT_FALSE(fs::exists(dir.path() / "out.jpg"));
    WriteFileBytes(
        dir.File("huge.jpg"),
        std::string("\xFF\xD8\xFF\xC0\x00\x0B\x08\x4E\x20\x4E\x21\x01\x01\x11\x00\xFF\xD9", 17));
    r = RunIn(dir.path(), {RASTREX_CONVERT_EXE, "huge.jpg", "huge.tif"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              ConsoleBytes("Fehler in JpegRead_sof: pixels=20001x20000 ausserhalb des Bereichs "
                           "(max 400000000)\n"));
    EXPECT_FALSE(fs::exists(dir.path() / "huge.tif"));
}

// Ctrl-C or a terminate signal during a long conversion: the unfinished output's temporary
// file is removed, the previous outputs stay as they were, and the process ends by that signal
// (its exit status says so). Both writers are interrupted, the JPEG writer first, then the
// TIFF writer once the JPEG file is in place.
// Linux only: the signals are sent by kill.
#if !defined(_WIN32)
TEST(Hostile, InterruptedConversionLeavesNoTemporaryFile) {
    struct Case {
        int signal;
        bool duringTiff;
    };
    const Case cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGINT, true}, {SIGTERM, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.duringTiff ? ", TIFF" : ", JPEG"));
        bool interrupted = false;
        // The signal must land while a temporary file exists; a run that ends before it could
        // is tried again.
        for (int attempt = 0; attempt < 3 && !interrupted; ++attempt) {
            TempDir dir;
            WriteFileBytes(dir.File("big.trk"), Track(6000, 6000));  // 108 MB of TIFF rows
            WriteFileBytes(dir.File("big.jpg"), "old jpg");
            WriteFileBytes(dir.File("big.tif"), "old tif");
            Child child(dir.path(), {RASTREX_EXE, "big.trk"});
            bool sent = false;
            while (!sent && !child.Ended()) {
                std::error_code gone;
                const bool jpegDone = fs::file_size(dir.path() / "big.jpg", gone) != 7;
                if (!TempFilesIn(dir.path()).empty() && jpegDone == c.duringTiff) {
                    sent = kill(child.pid(), c.signal) == 0;
                } else {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            }
            Outcome r = child.Wait();
            if (!sent || r.exitCode == 0) continue;
            interrupted = true;
            EXPECT_EQ(r.exitCode, 128 + c.signal);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(TempFilesIn(dir.path()), std::vector<std::string>{});
            EXPECT_EQ(ReadFileBytes(dir.File("big.tif")), "old tif");
            if (c.duringTiff) {
                EXPECT_EQ(ReadFileBytes(dir.File("big.jpg")).substr(0, 2), "\xFF\xD8");
            } else {
                EXPECT_EQ(ReadFileBytes(dir.File("big.jpg")), "old jpg");
            }
        }
        EXPECT_TRUE(interrupted) << "no run could be interrupted while it wrote";
    }
}
#endif

}  // namespace

// The threads of a conversion, from RASTREX_THREADS: any whole number gives the same files, and
// anything else is refused before the input is read.
TEST(Hostile, ThreadCount) {
    TempDir dir;
    fs::copy_file(std::string(RASTREX_SOURCE_DIR) + "/examples/maze.trk", dir.path() / "maze.trk");
    std::string want;
    for (const char* value : {"1", "2", "3", "0", "", "99999999999"}) {
        SCOPED_TRACE(value);
        Options o;
        o.env.push_back(std::string("RASTREX_THREADS=") + value);
        Outcome r = RunIn(dir.path(), {RASTREX_EXE, "maze.trk"}, o);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "");
        const std::string jpeg = ReadFileBytes(dir.File("maze.jpg"));
        if (want.empty()) want = jpeg;
        EXPECT_TRUE(jpeg == want);
    }
    for (const char* value : {"x", "-1", "2 "}) {
        SCOPED_TRACE(value);
        Options o;
        o.env.push_back(std::string("RASTREX_THREADS=") + value);
        const std::vector<std::vector<std::string>> runs = {
            {RASTREX_EXE, "maze.trk"}, {RASTREX_CONVERT_EXE, "maze.trk", "out.jpg"}};
        for (const auto& args : runs) {
            const Outcome r = RunIn(dir.path(), args, o);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.out, ConsoleBytes(std::string("Fehler in RASTREX_THREADS=") + value +
                                          " nicht erlaubt\n"));
        }
    }
}
