// rastrex-convert as a process: conversions between the formats, refusals and exit codes (the
// printed lines in the platform's console bytes, ConsoleBytes).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace {

class Convert : public testing::Test {
  protected:
    void SetUp() override {
        WriteFileBytes(dir_.File("maze.trk"), "4\n3\nrg!b\nw*.A\nZZZZ\n");
        ASSERT_EQ(RunProcess(Dir(), {RASTREX_EXE, "maze.trk"}).exitCode, 0);
    }
    ProcessResult Run(const std::vector<std::string>& args) {
        std::vector<std::string> all{RASTREX_CONVERT_EXE};
        all.insert(all.end(), args.begin(), args.end());
        return RunProcess(Dir(), all);
    }
    bool Exists(const std::string& name) { return std::filesystem::exists(dir_.path() / name); }
    std::string Dir() const { return dir_.path().string(); }

    TempDir dir_;
};

TEST_F(Convert, BetweenTheFormats) {
    struct Case {
        const char* in;
        const char* out;
        const char* magic;
    };
    const Case cases[] = {
        {"maze.jpg", "a.tif", "II*"},
        {"maze.tif", "b.JPG", "\xFF\xD8\xFF"},
        {"maze.tif", "c.Tif", "II*"},
        {"b.JPG", "d.jpg", "\xFF\xD8\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " -> " + c.out);
        ProcessResult result = Run({c.in, c.out});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(ReadFileBytes(dir_.File(c.out)).substr(0, 3), c.magic);
    }
    // Our TIFF file read and written again keeps every byte.
    EXPECT_EQ(ReadFileBytes(dir_.File("c.Tif")), ReadFileBytes(dir_.File("maze.tif")));
    EXPECT_EQ(ReadFileBytes(dir_.File("a.tif")).size(), 216u + 3 * 4 * 3);
}

TEST_F(Convert, RefusalsWriteNothing) {
    ProcessResult result = Run({"maze.tif", "out.png"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(
        result.out,
        ConsoleBytes("Fehler in rastrex-convert: file=out.png Format nicht unterst\xC3\xBCtzt\n"));
    EXPECT_FALSE(Exists("out.png"));

    result = Run({"missing.tif", "out.jpg"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out.substr(0, 10), "Fehler in ");
    EXPECT_FALSE(Exists("out.jpg"));

    result = Run({"maze.trk", "out.jpg"});  // no reader for this extension
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(
        result.out,
        ConsoleBytes("Fehler in ImageCreateFile: file=maze.trk Format nicht unterst\xC3\xBCtzt\n"));
    EXPECT_FALSE(Exists("out.jpg"));

    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"a"}, {"a", "b", "c"}}) {
        result = Run(args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, ConsoleBytes("syntax: rastrex-convert in out\n"));
    }
}

TEST_F(Convert, APartialJpegIsStillWritten) {
    std::string jpeg = ReadFileBytes(dir_.File("maze.jpg"));
    WriteFileBytes(dir_.File("cut.jpg"), jpeg.substr(0, jpeg.size() - 20));
    ProcessResult result = Run({"cut.jpg", "cut.tif"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.out, "");
    EXPECT_TRUE(Exists("cut.tif"));
}

}  // namespace
