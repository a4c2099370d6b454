// The built program, run in a temporary folder: exit code, the exact bytes it prints and the
// files it leaves. The tables give the printed lines in UTF-8 with LF; ConsoleBytes turns them
// into the platform's console bytes (code page 437 and CR LF on Windows).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace {

const char* const Maze = "4\n2\nrg!b\nw*.A\n";

struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> inputs;  // files made before the run (a small track file each)
    int exitCode;
    std::string out;
    std::vector<std::string> left;  // every file in the folder after the run
};

std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            names.push_back(std::filesystem::relative(entry.path(), dir).string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the program on the case's inputs in a fresh folder ("bad.trk" holds a bad header, every
// other input the small maze) and compares what it prints and leaves.
void Check(const Case& c) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& input : c.inputs) {
        std::filesystem::create_directories((dir.path() / input).parent_path());
        WriteFileBytes(dir.File(input), input == "bad.trk" ? "-4\n2\n" : Maze);
    }
    std::vector<std::string> args{RASTREX_EXE};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult result = RunProcess(dir.path().string(), args);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.out, ConsoleBytes(c.out));
    EXPECT_EQ(FilesIn(dir.path()), c.left);
}

const std::string Syntax = "syntax: rastrex file\n";

TEST(Rastrex, CommandLineAndErrors) {
    const std::string longName(260, 'a');
    const Case cases[] = {
        {"no argument", {}, {}, 1, Syntax, {}},
        {"two names", {"a.trk", "b.trk"}, {"a.trk", "b.trk"}, 1, Syntax, {"a.trk", "b.trk"}},
        {"unknown option", {"-x", "maze.trk"}, {"maze.trk"}, 1, Syntax, {"maze.trk"}},
        {"question mark", {"/?", "maze.trk"}, {"maze.trk"}, 1, Syntax, {"maze.trk"}},
        {"lone dash", {"-", "maze.trk"}, {"maze.trk"}, 1, Syntax, {"maze.trk"}},
        {"lone slash", {"/", "maze.trk"}, {"maze.trk"}, 1, Syntax, {"maze.trk"}},
        {"slash option", {"/x", "maze.trk"}, {"maze.trk"}, 1, Syntax, {"maze.trk"}},
        {"name too long",
         {longName},
         {},
         1,
         "Fehler in File " + longName +
             " Name zu lang (h\xC3\xB6"
             "chstens 259 Zeichen)\n",
         {}},
        {"missing file, German, in the console's character set",
         {"m\xC3\xBCll.trk"},
         {},
         1,
         "Fehler in File m\xC3\xBCll.trk doesn't exist\n",
         {}},
        {"bad header",
         {"bad.trk"},
         {"bad.trk"},
         1,
         "Fehler in TrackFileRead: file=bad.trk width=-4 ausserhalb des Bereichs\n",
         {"bad.trk"}},
    };
    for (const Case& c : cases) Check(c);
}

// Successful conversions: outputs next to the input, nothing printed, exit code 0.
TEST(Rastrex, ConvertsNextToTheInput) {
    const Case cases[] = {
        {"plain", {"maze.trk"}, {"maze.trk"}, 0, "", {"maze.jpg", "maze.tif", "maze.trk"}},
        {"option before",
         {"-b", "maze.trk"},
         {"maze.trk"},
         0,
         "",
         {"maze.jpg", "maze.tif", "maze.trk"}},
        {"option after",
         {"maze.trk", "/B"},
         {"maze.trk"},
         0,
         "",
         {"maze.jpg", "maze.tif", "maze.trk"}},
        {"no extension", {"maze"}, {"maze"}, 0, "", {"maze", "maze.jpg", "maze.tif"}},
#if defined(_WIN32)
        // Windows: every argument that begins with '/' is an option, and a colon names a drive.
        {"slash option spelt out",
         {"/Bx", "maze.trk"},
         {"maze.trk"},
         0,
         "",
         {"maze.jpg", "maze.tif", "maze.trk"}},
        {"dots in folders, backslashes",
         {"maps.old\\sub\\maze.trk"},
         {"maps.old/sub/maze.trk"},
         0,
         "",
         {"maps.old\\sub\\maze.jpg", "maps.old\\sub\\maze.tif", "maps.old\\sub\\maze.trk"}},
#else
        {"dots and colons in folders",
         {"maps.old/a:b/maze.trk"},
         {"maps.old/a:b/maze.trk"},
         0,
         "",
         {"maps.old/a:b/maze.jpg", "maps.old/a:b/maze.tif", "maps.old/a:b/maze.trk"}},
#endif
    };
    for (const Case& c : cases) Check(c);
}

// The console lines are code page 437 on Windows, UTF-8 on Linux: the umlauts of a file name
// (given in the system's own character set) and of the German phrases, byte for byte.
TEST(Rastrex, UmlautsReachTheConsoleInItsCodePage) {
    TempDir dir;
    WriteFileBytes(dir.File("maze.trk"), Maze);
    std::filesystem::create_directory(dir.path() / "maze.tif");
    ProcessResult missing =
        RunProcess(dir.path().string(), {RASTREX_EXE, "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F.trk"});
    ProcessResult opening = RunProcess(dir.path().string(), {RASTREX_EXE, "maze.trk"});
#if defined(_WIN32)
    // ä 0x84, ö 0x94, ü 0x81, ß 0xE1, Ö 0x99; lines end in CR LF.
    EXPECT_EQ(missing.out, "Fehler in File \x84\x94\x81\xE1.trk doesn't exist\r\n");
    EXPECT_EQ(opening.out,
              "Fehler in ImageWriteFile: file=maze.tif beim \x99"
              "ffnen (Ist ein Ordner)\r\n");
#else
    EXPECT_EQ(missing.out, "Fehler in File \xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F.trk doesn't exist\n");
    EXPECT_EQ(opening.out,
              "Fehler in ImageWriteFile: file=maze.tif beim \xC3\x96"
              "ffnen (Ist ein Ordner)\n");
#endif
}

TEST(Rastrex, AbsolutePathAndReplacedOutputs) {
    TempDir dir;
    WriteFileBytes(dir.File("maze.trk"), Maze);
    WriteFileBytes(dir.File("maze.tif"), "old");
    WriteFileBytes(dir.File("maze.jpg"), "old");
    ProcessResult result = RunProcess("/", {RASTREX_EXE, dir.File("maze.trk")});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    std::string tif = ReadFileBytes(dir.File("maze.tif"));
    EXPECT_EQ(tif.size(), 216u + 3 * 4 * 2);
    EXPECT_EQ(tif.substr(0, 4), std::string("II*\0", 4));
    std::string jpg = ReadFileBytes(dir.File("maze.jpg"));
    EXPECT_EQ(jpg.substr(0, 4), "\xFF\xD8\xFF\xE0");
    EXPECT_EQ(jpg.substr(jpg.size() - 2), "\xFF\xD9");
}

TEST(Rastrex, AWriterFailureGivesExitCodeOneAndTheOtherWriterStillRuns) {
    struct Blocked {
        const char* blocked;  // an output name taken by a folder
        const char* written;
        const char* out;
    };
    const Blocked cases[] = {
        {"maze.jpg", "maze.tif",
         "Fehler in ImageWriteFile_JPG: file=maze.jpg beim \xC3\x96"
         "ffnen (Ist ein Ordner)\n"},
        {"maze.tif", "maze.jpg",
         "Fehler in ImageWriteFile: file=maze.tif beim \xC3\x96"
         "ffnen (Ist ein Ordner)\n"},
    };
    for (const Blocked& c : cases) {
        SCOPED_TRACE(c.blocked);
        TempDir dir;
        WriteFileBytes(dir.File("maze.trk"), Maze);
        std::filesystem::create_directory(dir.path() / c.blocked);
        ProcessResult result = RunProcess(dir.path().string(), {RASTREX_EXE, "maze.trk"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, ConsoleBytes(c.out));
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / c.written));
    }
}

}  // namespace
