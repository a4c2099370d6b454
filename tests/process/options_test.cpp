// Both programs as processes: --help and --version, what every other spelling still gives, and
// the progress line, which shows on standard error only when that is a terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace {

const char* const Maze = "4\n2\nrg!b\nw*.A\n";
const std::string RastrexSyntax = "syntax: rastrex file\n";
const std::string ConvertSyntax = "syntax: rastrex-convert in out\n";

struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    int exitCode;
    std::string out;  // the whole of standard output, or its first line for a usage text
    bool firstLineOnly;
};

TEST(Options, HelpVersionAndEverythingElseAsBefore) {
    const std::string rastrexVersion = std::string("rastrex ") + RASTREX_PROJECT_VERSION + "\n";
    const std::string convertVersion =
        std::string("rastrex-convert (rastrex) ") + RASTREX_PROJECT_VERSION + "\n";
    const Case cases[] = {
        {"help", RASTREX_EXE, {"--help"}, 0, "Usage: rastrex [-B] FILE", true},
        {"help wins over a name",
         RASTREX_EXE,
         {"maze.trk", "--help"},
         0,
         "Usage: rastrex [-B] FILE",
         true},
        {"help after a bad option",
         RASTREX_EXE,
         {"-x", "--help"},
         0,
         "Usage: rastrex [-B] FILE",
         true},
        {"version", RASTREX_EXE, {"--version"}, 0, rastrexVersion, false},
        {"the first decides", RASTREX_EXE, {"--version", "--help"}, 0, rastrexVersion, false},
        {"-h", RASTREX_EXE, {"-h"}, 1, RastrexSyntax, false},
        {"-V", RASTREX_EXE, {"-V"}, 1, RastrexSyntax, false},
        {"/?", RASTREX_EXE, {"/?"}, 1, RastrexSyntax, false},
        {"-help", RASTREX_EXE, {"-help"}, 1, RastrexSyntax, false},
        {"abbreviated", RASTREX_EXE, {"--hel"}, 1, RastrexSyntax, false},
        {"upper case", RASTREX_EXE, {"--HELP"}, 1, RastrexSyntax, false},
        {"with a value", RASTREX_EXE, {"--help=all"}, 1, RastrexSyntax, false},
        {"convert help", RASTREX_CONVERT_EXE, {"--help"}, 0, "Usage: rastrex-convert IN OUT", true},
        {"convert help among names",
         RASTREX_CONVERT_EXE,
         {"a.tif", "--help", "b.jpg"},
         0,
         "Usage: rastrex-convert IN OUT",
         true},
        {"convert version", RASTREX_CONVERT_EXE, {"--version"}, 0, convertVersion, false},
        {"convert -h", RASTREX_CONVERT_EXE, {"-h"}, 1, ConvertSyntax, false},
        {"convert --versions", RASTREX_CONVERT_EXE, {"--versions"}, 1, ConvertSyntax, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFileBytes(dir.File("maze.trk"), Maze);
        std::vector<std::string> args{c.program};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcessResult result = RunProcess(dir.path().string(), args);
        EXPECT_EQ(result.exitCode, c.exitCode);
        std::string out = result.out;
        if (c.firstLineOnly) {
            out = out.substr(0, out.find('\n'));
            if (!out.empty() && out.back() == '\r') out.pop_back();  // Windows: CR LF
            EXPECT_EQ(out, c.out);
        } else {
            EXPECT_EQ(out, ConsoleBytes(c.out));
        }
        // Nothing was converted.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "maze.jpg"));
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "maze.tif"));
    }
}

TEST(Options, UsageNamesEveryOptionAndAFullOutputFails) {
    ProcessResult result = RunProcess("/", {RASTREX_EXE, "--help"});
    for (const char* option : {"-B, /B", "--help", "--version"}) {
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(result.out.back(), '\n');
#if !defined(_WIN32)
    // Linux only: a full device (/dev/full) as standard output.
    for (const char* program : {RASTREX_EXE, RASTREX_CONVERT_EXE}) {
        for (const char* option : {"--help", "--version"}) {
            std::string command = ShellQuote(program) + " " + option + " >/dev/full 2>/dev/null";
            int status = std::system(command.c_str());
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << program << option;
        }
    }
#endif
}

// Linux only: the pseudo-terminal (`script`) and the named pipe are POSIX means.
#if !defined(_WIN32)
// The JPEG output is a named pipe that the test opens only after 1.5 s, so the writer waits
// there and its rows come after the progress line's quiet second. One run has standard error
// on a terminal (a pseudo-terminal from `script`), one in a file; standard output is a file in
// both.
TEST(Options, ProgressOnlyOnATerminalAndNeverOnStandardOutput) {
    if (std::system("script --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script";
    TempDir dir;
    for (const char* run : {"tty", "file"}) {
        std::filesystem::create_directory(dir.path() / run);
        WriteFileBytes((dir.path() / run / "maze.trk").string(), Maze);
    }
    const std::string exe = ShellQuote(RASTREX_EXE);
    const std::string command = "cd " + ShellQuote(dir.path().string()) +
                                " && mkfifo tty/maze.jpg file/maze.jpg"
                                " && { (cd tty && script -qec " +
                                ShellQuote(exe + " maze.trk >out.txt") +
                                " /dev/null </dev/null >terminal.txt; echo $? >rc.txt) &"
                                " (cd file && " +
                                exe +
                                " maze.trk >out.txt 2>err.txt </dev/null; echo $? >rc.txt) &"
                                " sleep 1.5; timeout 20 cat tty/maze.jpg >tty/got.jpg;"
                                " timeout 20 cat file/maze.jpg >file/got.jpg; wait; }";
    ASSERT_EQ(std::system(command.c_str()), 0);

    auto in = [&](const char* run, const char* name) {
        return ReadFileBytes((dir.path() / run / name).string());
    };
    // Each pass (JPEG, then TIFF) draws its first piece and rubs the line out at its end.
    const std::string line = "\rrastrex: row 0 of 2 (0%)";
    const std::string blank = "\r" + std::string(line.size() - 1, ' ') + "\r";
    EXPECT_EQ(in("tty", "terminal.txt"), line + blank + line + blank);
    EXPECT_EQ(in("file", "err.txt"), "");
    for (const char* run : {"tty", "file"}) {
        SCOPED_TRACE(run);
        EXPECT_EQ(in(run, "rc.txt"), "0\n");
        EXPECT_EQ(in(run, "out.txt"), "");
        EXPECT_EQ(in(run, "got.jpg").substr(0, 3), "\xFF\xD8\xFF");
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / run / "maze.tif"));
    }
}
#endif

}  // namespace
