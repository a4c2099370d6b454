// File names: the split and compose rules with drive letters and backslashes (current
// directory C:\WORK: on Linux through the hook, on Windows the real one), and the same rules on
// Linux paths (through the hook on both).
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstring>
#include <filesystem>
#include <string>

#include "base/file.h"
#include "tests/support/support.h"

namespace {

// What the current directory looks like to the file-name operations.
std::string currentDir;

// Stands in for the system's current directory. A directory as long as the buffer is refused,
// because strcpy also writes the terminating zero: with size 260 the longest one copied has 259
// characters. On refusal out is left untouched.
int16_t FakeCurrentDir(char* out, int32_t size) {
    if (currentDir.size() >= static_cast<size_t>(size)) return -1;
    std::strcpy(out, currentDir.c_str());
    return 0;
}

// Plays the system that cannot tell its current directory: out becomes empty and the result is an
// error. The "folder unknown" case uses it to see what happens to a relative path then.
int16_t NoCurrentDir(char* out, int32_t /*size*/) {
    out[0] = '\0';
    return -1;
}

// Restores the process's current directory at the end of a scope.
class SavedCurrentDir {
  public:
    // Reads the directory at construction, so an object must exist before the first change it is
    // meant to undo. Copying is deleted because each copy would restore the directory once more at
    // its own end.
    SavedCurrentDir() : saved_(std::filesystem::current_path()) {}
    ~SavedCurrentDir() { std::filesystem::current_path(saved_); }
    SavedCurrentDir(const SavedCurrentDir&) = delete;
    SavedCurrentDir& operator=(const SavedCurrentDir&) = delete;

  private:
    std::filesystem::path saved_;
};

#if defined(_WIN32)
// A drive letter that names no drive here (D … Z), or 0.
char AbsentDrive() {
    // Bit 0 of the mask stands for A:, bit 1 for B: and so on. With only C: and D: present the
    // mask is 0xC, bit 3 (D) is set, bit 4 is clear, and the result is 'E'.
    const DWORD drives = GetLogicalDrives();
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
        if ((drives & (1u << (letter - 'A'))) == 0) return letter;
    }
    // Every letter from D to Z is taken. Callers assert that the result is not 0 before they build
    // a path from it.
    return 0;
}
#endif

// Gives each test the current directory C:\WORK to start from, and SetDir to change it. On Windows
// the member order matters: saved_ is declared first, so it reads the process's directory before
// the constructor body moves it, and it is destroyed last.
class FileNameTest : public ::testing::Test {
  protected:
#if defined(_WIN32)
    // Windows: a directory with a drive becomes the real current directory (C:\WORK is made
    // for the tests when it is missing); a Linux-style one is shown through the hook.
    FileNameTest() {
        // The error_code overload reports a failure instead of throwing. A directory that cannot
        // be made shows up in SetDir, whose DirSetCurrent check then fails.
        std::error_code ignored;
        std::filesystem::create_directory("C:\\WORK", ignored);
        // The dir_ member has only put the text into currentDir. This call also switches the hook
        // to the system's version and moves the process there.
        SetDir("C:\\WORK");
    }
    void SetDir(const std::string& dir) {
        currentDir = dir;
        // The size test comes first so that "/" and the empty text are not read past their
        // characters. "C:\WORK" has the colon at index 1 and is real; "/home/x" has 'h' there and
        // goes through FakeCurrentDir.
        const bool real = dir.size() >= 2 && dir[1] == ':';
        FileCurrentDirHook = real ? FileCurrentDirSystem : FakeCurrentDir;
        if (real) {
            // The process really has to move, since FileCurrentDirSystem does not look at
            // currentDir. A failure prints the directory that was asked for.
            EXPECT_EQ(DirSetCurrent(dir.c_str()), 0) << dir;
        }
    }
    SavedCurrentDir saved_;
#else
    // Changing the text is enough here: hook_ has already installed FakeCurrentDir, which reads
    // currentDir at every call.
    void SetDir(const std::string& dir) { currentDir = dir; }
#endif
    // Both values are replaced for the lifetime of the fixture object, and googletest makes a new
    // one for each test, so a SetDir in one test does not carry over into the next.
    ScopedValue<FileCurrentDirFn> hook_{FileCurrentDirHook, FakeCurrentDir};
    ScopedValue<std::string> dir_{currentDir, "C:\\WORK"};
};

// FileNameSetExt on a 260-byte copy of path; the result text, or "refused: <path>".
std::string SetExt(const std::string& path, const char* ext) {
    // The buffer starts as zeros and strncpy fills at most 259 bytes, so the last byte remains the
    // terminator even for a path that has to be cut.
    char buffer[FilePathSize] = {};
    std::strncpy(buffer, path.c_str(), sizeof buffer - 1);
    // The text after "refused: " is the buffer as the call left it, not the argument. Comparing it
    // with the original path therefore also checks that a refused call changes nothing.
    if (FileNameSetExt(buffer, ext) != 0) return "refused: " + std::string(buffer);
    return buffer;
}

// One row for the SetExt tables: SetDir gets currentDir, SetExt gets path, and the result must
// equal want. The name only labels a failure through SCOPED_TRACE.
struct PathCase {
    const char* name;
    const char* currentDir;
    std::string path;
    std::string want;
};

// A bare name stays bare, but a relative folder is completed from the current directory. In
// C:\WORK, "maps\maze.trk" becomes "\WORK\maps\maze.jpg" without a drive, because the input named
// none, while "C:maps\maze.trk" keeps its drive and becomes "C:\WORK\maps\maze.jpg". Only a dot in
// the last part starts an extension, so "maps.old\maze" gains ".jpg" and its folder keeps its
// name.
TEST_F(FileNameTest, SetExtWithDrivesAndBackslashes) {
    // clang-format off
    const PathCase cases[] = {
        {"bare",              "C:\\WORK", "maze.trk",              "maze.jpg"},
        {"no extension",      "C:\\WORK", "maze",                  "maze.jpg"},
        {"case kept",         "C:\\WORK", "MAZE.TRK",              "MAZE.jpg"},
        {"last dot",          "C:\\WORK", "a.b.trk",               "a.b.jpg"},
        {"trailing spaces",   "C:\\WORK", "maze.trk   ",           "maze.jpg"},
        {"drive and dir",     "C:\\WORK", "C:\\maps\\maze.trk",    "C:\\maps\\maze.jpg"},
        {"drive relative",    "C:\\WORK", "C:maze.trk",            "C:maze.jpg"},
        {"drive root",        "C:\\WORK", "C:\\maze.trk",          "C:\\maze.jpg"},
        {"root",              "C:\\WORK", "\\maze.trk",            "\\maze.jpg"},
        {"relative dir",      "C:\\WORK", "maps\\maze.trk",        "\\WORK\\maps\\maze.jpg"},
        {"relative at root",  "C:\\",     "maps\\maze.trk",        "\\maps\\maze.jpg"},
        {"dot in dir",        "C:\\WORK", "maps.old\\maze",        "\\WORK\\maps.old\\maze.jpg"},
        {"network",           "C:\\WORK", "\\\\srv\\share\\maze.trk", "\\srv\\share\\maze.jpg"},
        {"empty",             "C:\\WORK", "",                      ".jpg"},
        {"drive, relative",   "C:\\WORK", "C:maps\\maze.trk",     "C:\\WORK\\maps\\maze.jpg"},
    };
    // clang-format on
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetDir(c.currentDir);
        EXPECT_EQ(SetExt(c.path, "jpg"), c.want);
    }
    // An empty extension still leaves the dot. The directory is the C:\WORK set by the last row.
    EXPECT_EQ(SetExt("maze.trk", ""), "maze.");
}

// With a current directory that starts with '/', a backslash is an ordinary character of a name,
// and so is a colon further along the path. "." and ".." are carried along unresolved:
// "../maze.trk" in /home/x gives "/home/x/../maze.jpg". Runs of slashes shrink to one. A single
// letter with a colon at the very start is the exception: "a:b/maze.trk" is not completed with the
// current directory.
TEST_F(FileNameTest, SetExtOnLinuxPathsNamesTheFileNextToTheInput) {
    // clang-format off
    const PathCase cases[] = {
        {"bare",             "/home/x", "maze.trk",            "maze.jpg"},
        {"absolute",         "/home/x", "/tmp/x/maze.trk",     "/tmp/x/maze.jpg"},
        {"colon in folder",  "/home/x", "/data/a:b/maze.trk",  "/data/a:b/maze.jpg"},
        {"dot in folder",    "/home/x", "maps.old/maze",       "/home/x/maps.old/maze.jpg"},
        {"relative",         "/home/x", "maps/maze.trk",       "/home/x/maps/maze.jpg"},
        {"dot folder",       "/home/x", "./maze.trk",          "/home/x/./maze.jpg"},
        {"parent",           "/home/x", "../maze.trk",         "/home/x/../maze.jpg"},
        {"at root",          "/",       "maps/maze.trk",       "/maps/maze.jpg"},
        {"root file",        "/home/x", "/maze.trk",           "/maze.jpg"},
        {"doubled slashes",  "/home/x", "/tmp//x/maze.trk",    "/tmp/x/maze.jpg"},
        {"colon in name",    "/home/x", "/d/a:b.trk",          "/d/a:b.jpg"},
        {"hidden folder",    "/home/x", "/d/.cache/maze",      "/d/.cache/maze.jpg"},
        {"backslash in name", "/home/x", "/data/a\\b.trk",     "/data/a\\b.jpg"},
        {"backslash, bare",  "/home/x", "a\\b.trk",           "/home/x/a\\b.jpg"},
        {"letter colon",     "/home/x", "a:b/maze.trk",        "a:b/maze.jpg"},
        {"folder unknown",   "",        "maps/maze.trk",       "maps/maze.jpg"},
    };
    // clang-format on
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetDir(c.currentDir);
        // An empty directory in the table marks the case where the current one cannot be found
        // out. The path then stays relative: "maps/maze.trk" gives "maps/maze.jpg".
        if (std::strlen(c.currentDir) == 0) {
            // This must come after SetDir, which on Windows assigns the hook itself and would
            // replace NoCurrentDir. The hook is needed only for this block.
            ScopedValue<FileCurrentDirFn> none(FileCurrentDirHook, NoCurrentDir);
            EXPECT_EQ(SetExt(c.path, "jpg"), c.want);
        } else {
            EXPECT_EQ(SetExt(c.path, "jpg"), c.want);
        }
    }
}

TEST_F(FileNameTest, ResultsThatDoNotFitAreRefused) {
    // The directory has 201 characters. In the "made absolute" row the path alone is short, 66
    // characters, but the completed folder would need 201 + 1 + 60 = 262.
    SetDir("/" + std::string(200, 'c'));
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        // The split copy holds 255 characters.
        {"path over 255", "/" + std::string(250, 'a') + "/m.trk"},
        // The relative folder no longer fits once the current one is put in front.
        {"made absolute", std::string(60, 'd') + "/m.trk"},
        // The new extension makes the result longer than 259 characters.
        {"longer result", "/" + std::string(251, 'a') + "/m.t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One comparison checks two things: the call reported an error, and the path came back
        // unchanged. The paths have at most 257 characters, so the 260-byte copy in SetExt does
        // not cut them and blur the result.
        EXPECT_EQ(SetExt(c.path, "jpeg-longer"), "refused: " + c.path);
    }
    // The longest path a split takes.
    std::string longest = "/" + std::string(248, 'a') + "/m.trk";
    // 1 + 248 + 6 = 255 characters, which together with the terminator fill 256 bytes.
    EXPECT_EQ(longest.size(), 256u - 1);
    // The first 252 characters end with the dot; only the three letters of "trk" are exchanged, so
    // the result again has 255 characters.
    EXPECT_EQ(SetExt(longest, "jpg"), longest.substr(0, 252) + "jpg");

    char out[FilePathSize];
    std::strcpy(out, "keep");
    // A getter that cannot split the path, here one of 257 characters, empties the output. "keep"
    // is put there first to make that visible.
    EXPECT_EQ(FileNameGetExt(cases[0].path.c_str(), out), -1);
    EXPECT_STREQ(out, "");
}

// Unlike FileNameSetExt, the getters complete even a bare name: in C:\WORK, "maze.trk" has the
// drive "C:" and the directory "\WORK". A drive given in the path wins and keeps its case, as "d:"
// shows. A missing extension is reported as "*", with no dot from FileNameGetDotExt either. With a
// Linux-style current directory the drive is empty.
TEST_F(FileNameTest, GettersSplitWithTheCurrentDirectory) {
    using GetFn = int16_t (*)(const char*, char*);
    struct Case {
        const char* name;
        // All the getters share one signature, so a single table can drive them through this
        // pointer.
        GetFn get;
        const char* currentDir;
        const char* path;
        const char* want;
    };
    // clang-format off
    const Case cases[] = {
        {"ext",           FileNameGetExt,      "C:\\WORK", "maze.trk",         "trk"},
        {"ext none",      FileNameGetExt,      "C:\\WORK", "maze",             "*"},
        {"dot ext",       FileNameGetDotExt,   "C:\\WORK", "maze.trk",         ".trk"},
        {"dot ext none",  FileNameGetDotExt,   "C:\\WORK", "maze",             "*"},
        {"name ext none", FileNameGetNameExt,  "C:\\WORK", "maze",             "maze.*"},
        {"name",          FileNameGetName,     "C:\\WORK", "C:\\a\\b.c.d",     "b.c"},
        {"drive",         FileNameGetDrive,    "C:\\WORK", "maze.trk",         "C:"},
        {"drive named",   FileNameGetDrive,    "C:\\WORK", "d:maze.trk",       "d:"},
        {"dir",           FileNameGetDir,      "C:\\WORK", "maze.trk",         "\\WORK"},
        {"drive dir",     FileNameGetDriveDir, "C:\\WORK", "maze.trk",         "C:\\WORK"},
        {"linux drive",   FileNameGetDrive,    "/home/x",  "maze.trk",         ""},
        {"linux dir",     FileNameGetDir,      "/home/x",  "maze.trk",         "/home/x"},
        {"linux rel dir", FileNameGetDriveDir, "/home/x",  "a/b/maze.trk",     "/home/x/a/b"},
        {"linux ext",     FileNameGetExt,      "/home/x",  "/d/v1.2/maze",     "*"},
        {"linux colon",   FileNameGetDir,      "/home/x",  "/data/a:b/m.trk",  "/data/a:b"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetDir(c.currentDir);
        // Left uninitialised on purpose of the check: the getter has to write a terminated text
        // even when the answer is empty, as for "linux drive".
        char out[FilePathSize];
        EXPECT_EQ(c.get(c.path, out), 0);
        EXPECT_STREQ(out, c.want);
    }
}

// FileNameSplit leaves its result in the global record FileNameParts, which the checks read
// directly. The current directory is the fixture's C:\WORK.
TEST_F(FileNameTest, SplitFillsThePartsAndWildcard) {
    struct Case {
        const char* path;
        int16_t useCurrent;
        const char* drive;
        const char* dir;
        const char* name;
        const char* ext;
        // 0 when the path had no dot. That tells a missing extension, which is stored as "*", from
        // one that was written out.
        char extDot;
        // 1 when the name holds '*' or '?', and also when the extension is missing and "*" takes
        // its place, as for "b".
        int16_t wildcard;
    };
    // clang-format off
    const Case cases[] = {
        {"C:\\a\\b.txt", 0, "C:", "\\a",     "b",    "txt", '.', 0},
        {"b.txt",        1, "C:", "\\WORK",  "b",    "txt", '.', 0},
        {"b.txt",        0, "",   "",        "b",    "txt", '.', 0},
        {"b",            0, "",   "",        "b",    "*",   0,   1},
        {"*.trk",        0, "",   "",        "*",    "trk", '.', 1},
        {"a?.t",         0, "",   "",        "a?",   "t",   '.', 1},
        {"  x\\y.z",     0, "",   "\\WORK\\  x", "y", "z",  '.', 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The checks below read the shared record, so they mean something only if this call has
        // filled it; hence ASSERT and not EXPECT.
        ASSERT_EQ(FileNameSplit(c.path, c.useCurrent), 0);
        EXPECT_STREQ(FileNameParts.drive, c.drive);
        EXPECT_STREQ(FileNameParts.dir, c.dir);
        EXPECT_STREQ(FileNameParts.name, c.name);
        EXPECT_STREQ(FileNameParts.ext, c.ext);
        EXPECT_EQ(FileNameParts.extDot, c.extDot);
        EXPECT_EQ(FileNameParts.wildcard, c.wildcard);
    }
}

// Each setter exchanges one part and puts the path together again. A missing extension comes back
// as "*", so "maze" with the name "x" gives "x.*". FileNameSetNameExt takes only the last part of
// its argument: "x\n.jpg" puts "n.jpg" into the old folder. The separator follows the path if it
// shows one ("x/m.trk" gives "out/m.trk" even in C:\WORK), otherwise the current directory.
TEST_F(FileNameTest, Setters) {
    using SetFn = int16_t (*)(char*, const char*);
    struct Case {
        const char* name;
        SetFn set;
        const char* currentDir;
        const char* path;
        const char* arg;
        const char* want;
    };
    // clang-format off
    const Case cases[] = {
        {"name, no ext",   FileNameSetName,    "C:\\WORK", "maze",           "x",        "x.*"},
        {"name",           FileNameSetName,    "C:\\WORK", "C:\\a\\m.trk",   "x",        "C:\\a\\x.trk"},
        {"drive",          FileNameSetDrive,   "C:\\WORK", "\\a\\m.trk",     "D:",       "D:\\a\\m.trk"},
        {"dir",            FileNameSetDir,     "C:\\WORK", "C:\\a\\m.trk",   "\\out",    "C:\\out\\m.trk"},
        {"dir blank",      FileNameSetDir,     "C:\\WORK", "m.trk  ",        "  ",       "m.trk  "},
        {"dir no sep",     FileNameSetDir,     "C:\\WORK", "m.trk",          "out",      "out\\m.trk"},
        {"name and ext",   FileNameSetNameExt, "C:\\WORK", "C:\\a\\m.trk",   "x\\n.jpg", "C:\\a\\n.jpg"},
        {"linux dir",      FileNameSetDir,     "/home/x",  "m.trk",          "out",      "out/m.trk"},
        {"path's sep",     FileNameSetDir,     "C:\\WORK", "x/m.trk",        "out",      "out/m.trk"},
        {"linux dir path", FileNameSetDir,     "/home/x",  "/a/m.trk",       "/b/c/",    "/b/c/m.trk"},
        {"linux name",     FileNameSetName,    "/home/x",  "/a.d/m.trk",     "q",        "/a.d/q.trk"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetDir(c.currentDir);
        char path[FilePathSize];
        std::strcpy(path, c.path);
        // A blank argument counts as success too: "dir blank" returns 0 and leaves even the
        // trailing spaces of "m.trk  " in place.
        EXPECT_EQ(c.set(path, c.arg), 0);
        EXPECT_STREQ(path, c.want);
    }
}

TEST_F(FileNameTest, ComposeCollapsesSeparatorRuns) {
    // The parts are written by hand instead of by FileNameSplit, so the directory reaches
    // FileNameCompose with its runs of two and three backslashes intact.
    std::strcpy(FileNameParts.drive, "");
    std::strcpy(FileNameParts.dir, "\\\\a\\\\\\b");
    std::strcpy(FileNameParts.name, "n");
    std::strcpy(FileNameParts.ext, "e");
    char out[FilePathSize];
    EXPECT_EQ(FileNameCompose(out), 0);
    // The runs shrink in the output only. In the record the directory keeps them and merely gains
    // the separator at its end.
    EXPECT_STREQ(out, "\\a\\b\\n.e");
    EXPECT_STREQ(FileNameParts.dir, "\\\\a\\\\\\b\\");  // the record gets the separator
}

TEST_F(FileNameTest, AppendReplaceStripPrefixBuild) {
    // Flag 0 replaces an extension that is already there, flag 1 keeps it; a name without one gets
    // the new one. The extension is passed with its dot here, whereas FileNameSetExt takes it
    // without.
    auto append = [](const char* path, const char* ext, int16_t flags) {
        char buffer[FilePathSize];
        std::strcpy(buffer, path);
        FileNameAppendExt(buffer, ext, flags);
        return std::string(buffer);
    };
    // The results are computed while the table is being filled, before the loop runs, so a row
    // depends on the current directory at that moment.
    struct Row {
        const char* name;
        std::string got;
        const char* want;
    };
    // A path that starts with a separator or holds a drive is left alone. "a:b/c" counts as one
    // with a drive, even with a Linux folder in front.
    auto prefix = [](const char* path, const char* dir) {
        char buffer[FilePathSize];
        std::strcpy(buffer, path);
        FileNamePrefixDir(buffer, dir);
        return std::string(buffer);
    };
    // Letter case is ignored: "c:\WORK\" is taken off "C:\Work\a.txt". A prefix that does not
    // match, or is longer than the path, changes nothing.
    auto strip = [](const char* path, const char* text) {
        char buffer[FilePathSize];
        std::strcpy(buffer, path);
        FileNameStripPrefix(buffer, text);
        return std::string(buffer);
    };
    // An empty name becomes "NONAME", and a name with its own extension keeps it: "a.txt" with
    // "bmp" stays "a.txt". A separator at the end of the folder is not doubled.
    auto build = [](const char* dir, const char* name, const char* ext) {
        char buffer[FilePathSize];
        FileNameBuild(buffer, dir, name, ext);
        return std::string(buffer);
    };
    auto replace = [](const char* path, const char* ext) {
        char buffer[FilePathSize];
        std::strcpy(buffer, path);
        FileNameReplaceExt(buffer, ext);
        return std::string(buffer);
    };
    // Rows are evaluated in order; `in` sets the current directory for one of them. The
    // separator of a result that shows none comes from the current directory.
    auto in = [this](const char* dir, auto run) {
        // The directory has to be set before the path is built, which is why the row passes a
        // callable and not a finished text. It stays set for the rows that follow, until the next
        // such call.
        SetDir(dir);
        return run();
    };
    // clang-format off
    const Row rows[] = {
        {"append none",       append("maze", ".jpg", 0),           "maze.jpg"},
        {"append replace",    append("maze.trk", ".jpg", 0),       "maze.jpg"},
        {"append keep",       append("maze.trk", ".jpg", 1),       "maze.trk"},
        {"append dot dir",    append("dir.x\\maze", ".jpg", 0),    "dir.x\\maze.jpg"},
        {"append linux dir",  append("maps.old/maze", ".jpg", 0),  "maps.old/maze.jpg"},
        {"replace",           replace("a/b.c.d", ".e"),            "a/b.c.e"},
        {"prefix",            prefix("a.txt", "C:\\out"),          "C:\\out\\a.txt"},
        {"prefix drive",      prefix("C:a.txt", "C:\\out"),        "C:a.txt"},
        {"prefix rooted",     prefix("\\a.txt", "C:\\out"),        "\\a.txt"},
        {"prefix empty",      in("C:\\WORK", [&] { return prefix("a.txt", ""); }), "\\a.txt"},
        {"prefix linux",      prefix("a.txt", "/out"),             "/out/a.txt"},
        {"prefix linux end",  prefix("a.txt", "/out/"),            "/out/a.txt"},
        {"prefix linux root", prefix("/a.txt", "/out"),            "/a.txt"},
        {"prefix colon",      prefix("a:b/c", "/out"),             "a:b/c"},
        {"prefix empty lx",   in("/home/x", [&] { return prefix("a.txt", ""); }), "/a.txt"},
        {"strip",             strip("C:\\Work\\a.txt", "c:\\WORK\\"), "a.txt"},
        {"strip no match",    strip("C:\\Work\\a.txt", "D:\\"),    "C:\\Work\\a.txt"},
        {"strip longer",      strip("ab", "abc"),                  "ab"},
        {"build noname",      build("", "", "bmp"),                "NONAME.bmp"},
        {"build name ext",    build("C:\\out", "a.txt", "bmp"),    "C:\\out\\a.txt"},
        {"build dir sep",     build("C:\\out\\", "a", "bmp"),      "C:\\out\\a.bmp"},
        {"build linux",       build("/out", "a", "bmp"),           "/out/a.bmp"},
        {"build bare dir",    in("/home/x", [&] { return build("out", "a", "b"); }), "out/a.b"},
        {"build bare dir w",  in("C:\\WORK", [&] { return build("out", "a", "b"); }), "out\\a.b"},
    };
    // clang-format on
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.got, r.want);
    }
}

TEST_F(FileNameTest, AppendAndBuildRefuseResultsOverTheLimit) {
    std::string longName(255, 'a');
    char path[FilePathSize];
    std::strcpy(path, longName.c_str());
    // 255 + 5 = 260 characters, one more than a 260-byte buffer can hold beside its terminator.
    // The path must come back unchanged, and the next call relies on it still having 255.
    EXPECT_EQ(FileNameAppendExt(path, ".jpeg", 0), -1);
    EXPECT_EQ(std::string(path), longName);
    EXPECT_EQ(FileNamePrefixDir(path, "/somewhere"), -1);
    EXPECT_EQ(std::string(path), longName);
    char out[FilePathSize];
    // 10 for the folder, 1 for the separator, 255 for the name and 2 for ".x" make 268. There is
    // no input text to preserve here, so the refusal leaves an empty output.
    EXPECT_EQ(FileNameBuild(out, "/somewhere", longName.c_str(), "x"), -1);
    EXPECT_STREQ(out, "");
}

#if defined(_WIN32)
// Windows: the real current drive and directory, and one current directory per drive.
TEST(DriveAndDir, WindowsDrivesKeepTheirCurrentDirectories) {
    TempDir dir;
    // Declared after dir, so it is destroyed first: the process leaves the temporary directory
    // before that object ends.
    SavedCurrentDir saved;
    std::filesystem::create_directory(dir.path() / "sub");
    const std::string target = PathText(std::filesystem::canonical(dir.path()));
    // The drive letter and every substr(2) below rely on a path of the form "X:\...", so the test
    // stops if there is none.
    ASSERT_EQ(target[1], ':');
    ASSERT_EQ(DirSetCurrent(target.c_str()), 0);
    char now[FilePathSize];
    EXPECT_STREQ(DirGetCurrent(now), target.c_str());
    // DriveGetNumber counts from A = 0, so C: is 2. The cast to unsigned char is needed because
    // toupper is undefined for negative values.
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(target[0])));
    EXPECT_EQ(DriveGetNumber(), letter - 'A');
    char drive[4] = "xx";
    DriveGetName(drive);
    const std::string driveName{letter, ':'};
    EXPECT_EQ(drive, driveName);

    char out[FilePathSize];
    EXPECT_EQ(FileNameGetDir("maze.trk", out), 0);
    // The directory comes without its drive, hence the two characters dropped from target.
    EXPECT_EQ(out, target.substr(2));
    char path[FilePathSize] = "sub\\maze.trk";
    EXPECT_EQ(FileNameSetExt(path, "jpg"), 0);
    EXPECT_EQ(path, target.substr(2) + "\\sub\\maze.jpg");

    // A drive that does not exist is refused, and nothing changes.
    const char absent = AbsentDrive();
    ASSERT_NE(absent, 0);
    const std::string gone{absent, ':', '\\'};
    EXPECT_EQ(DriveSetByLetter(gone.c_str()), -1);
    EXPECT_EQ(DirSetCurrent((gone + "x").c_str()), -1);
    EXPECT_STREQ(DirGetCurrent(now), target.c_str());

    // Relative to the drive's own directory.
    EXPECT_EQ(DirSetCurrent((driveName + "sub").c_str()), 0);
    EXPECT_STREQ(DirGetCurrent(now), (target + "\\sub").c_str());
    EXPECT_EQ(DirSetCurrent(target.c_str()), 0);

    // Another drive, and back: each keeps its own current directory.
    const DWORD drives = GetLogicalDrives();
    char other = 0;
    for (char c = 'Z'; c >= 'A'; --c) {
        // The first match on the way down from Z is kept by the test for 0. Only fixed disks
        // count, so an empty removable or optical drive is not chosen.
        if (c != letter && (drives & (1u << (c - 'A'))) != 0 && other == 0) {
            const std::string root{c, ':', '\\'};
            if (GetDriveTypeA(root.c_str()) == DRIVE_FIXED) other = c;
        }
    }
    if (other == 0) GTEST_SKIP() << "one fixed drive only: nothing to change to";
    const std::string otherRoot{other, ':', '\\'};
    ASSERT_EQ(DirSetCurrent(otherRoot.c_str()), 0);
    EXPECT_EQ(DriveGetNumber(), other - 'A');
    EXPECT_STREQ(DirGetCurrent(now), otherRoot.c_str());
    const std::string lower(1, static_cast<char>(letter + 'a' - 'A'));
    // A lower-case letter works too, and the change leads back to target, not to the root: the
    // drive has remembered its directory.
    EXPECT_EQ(DriveSetByLetter(lower.c_str()), 0);
    EXPECT_STREQ(DirGetCurrent(now), target.c_str());
    // "D:" without a backslash likewise selects the drive with the directory it last had, here its
    // root.
    EXPECT_EQ(DirSetCurrent(otherRoot.substr(0, 2).c_str()), 0);
    EXPECT_STREQ(DirGetCurrent(now), otherRoot.c_str());
    EXPECT_EQ(DirSetCurrent(driveName.c_str()), 0);
    EXPECT_STREQ(DirGetCurrent(now), target.c_str());
}
#else
// Linux: the real current directory has no drive and '/' separators.
TEST(DriveAndDir, LinuxCurrentDirectoryHasNoDrive) {
    TempDir dir;
    SavedCurrentDir saved;
    // canonical resolves symbolic links. The system reports the current directory in that form, so
    // a temporary folder reached through a link would otherwise not compare equal.
    std::string target = std::filesystem::canonical(dir.path()).string();
    ASSERT_EQ(DirSetCurrent(target.c_str()), 0);
    char now[FilePathSize];
    EXPECT_STREQ(DirGetCurrent(now), target.c_str());
    // Without a drive the number is -1 and the name is empty, and requests that name a drive are
    // refused.
    EXPECT_EQ(DriveGetNumber(), -1);
    char drive[4] = "xx";
    DriveGetName(drive);
    EXPECT_STREQ(drive, "");
    EXPECT_EQ(DriveSetByLetter("C:\\"), -1);
    EXPECT_EQ(DirSetCurrent("C:\\WORK"), -1);
    EXPECT_EQ(DirSetCurrent((target + "/missing").c_str()), -1);

    char out[FilePathSize];
    EXPECT_EQ(FileNameGetDir("maze.trk", out), 0);
    EXPECT_EQ(out, target);
    char path[FilePathSize] = "sub/maze.trk";
    EXPECT_EQ(FileNameSetExt(path, "jpg"), 0);
    EXPECT_EQ(path, target + "/sub/maze.jpg");
}
#endif

// Whatever the path looks like, the new name is in the folder of the input, on the real disk.
TEST(DriveAndDir, SetExtNamesTheFileNextToTheInputOnDisk) {
    TempDir dir;
    SavedCurrentDir saved;
    namespace fs = std::filesystem;
#if defined(_WIN32)
    // Windows: a colon names a drive, so no folder holds one; a backslash separates folders.
    const char* folders[] = {"work", "maps.old", "c\\d", "work/sub", "work/x"};
    // The folder "work/x" exists for "x\y.trk", which on Windows means a file in a folder. The
    // inputs themselves are never created; only their folders are.
    const char* inputs[] = {
        "maze.trk",      "sub/maze.trk", "./sub//maze",          "../maps.old/maze", "sub\\m.trk",
        "../c\\d/m.trk", "x\\y.trk",     "../work/sub/../m.trk", "sub/.hidden",      "sub/v1.2",
    };
#else
    // Here "x\y.trk" is one file name in "work", so no folder "x" is needed, while "a:b" and "c\d"
    // are folders with unusual names.
    const char* folders[] = {"work", "maps.old", "a:b", "c\\d", "work/sub"};
    const char* inputs[] = {
        "maze.trk",      "sub/maze.trk", "./sub//maze",          "../maps.old/maze", "../a:b/m.trk",
        "../c\\d/m.trk", "x\\y.trk",     "../work/sub/../m.trk", "sub/.hidden",      "sub/v1.2",
    };
#endif
    for (const char* folder : folders) fs::create_directories(dir.path() / folder);
    ASSERT_EQ(DirSetCurrent(PathText(dir.path() / "work").c_str()), 0);
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        char path[FilePathSize];
        std::strcpy(path, input);
        ASSERT_EQ(FileNameSetExt(path, "jpg"), 0);
        // Taken from the untouched input, since path has been rewritten. Both sides are made
        // absolute because the result may be bare ("maze.jpg") or already complete.
        fs::path in = fs::absolute(input);
        fs::path out = fs::absolute(path);
        // weakly_canonical accepts parts that do not exist and resolves "..", so two spellings of
        // one folder compare equal: "../work/sub/.." and "work" are the same.
        EXPECT_EQ(fs::weakly_canonical(out.parent_path()), fs::weakly_canonical(in.parent_path()));
        std::string name = in.filename().string();
        // Cut at the last dot by hand because path::stem treats a leading dot differently: it
        // returns ".hidden" whole, while the rule tested here gives an empty stem and the name
        // ".jpg".
        std::string stem =
            name.rfind('.') == std::string::npos ? name : name.substr(0, name.rfind('.'));
        EXPECT_EQ(out.filename().string(), stem + ".jpg");
    }
}

TEST_F(FileNameTest, DrivesFromAWindowsStyleCurrentDirectory) {
    SetDir("c:\\WORK");
    // The letter is lower case in the directory, yet it counts as C = 2, and DriveGetName returns
    // it in upper case.
    EXPECT_EQ(DriveGetNumber(), 2);
    char drive[4];
    DriveGetName(drive);
    EXPECT_STREQ(drive, "C:");
    EXPECT_EQ(DriveSetByLetter("c"), 0);
#if defined(_WIN32)
    const char absent = AbsentDrive();  // Windows: D: may be a drive of this machine
    ASSERT_NE(absent, 0);
#else
    const char absent = 'D';
#endif
    // Only a drive that exists can be selected. On Linux the one drive is that of the directory
    // shown by the hook, so D: is refused while "c" and "C:" succeed.
    EXPECT_EQ(DriveSetByLetter((std::string{absent} + ":\\").c_str()), -1);
    EXPECT_EQ(DirSetCurrent((std::string{absent} + ":\\x").c_str()), -1);
    EXPECT_EQ(DirSetCurrent("C:"), 0);
}

}  // namespace
