// The Windows builds against this one: the converter and rastrex-convert, run under Wine from
// the Windows build named by RASTREX_WINDOWS_BUILD, give the same files byte for byte, the same
// exit codes and the same console lines (code page 437 and CR LF there, UTF-8 and LF here) as
// the programs of this build, on the bundled example and on the test fixtures: track files,
// JPEG files (damaged ones among them) and TIFF files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace {

struct Build {
    std::string rastrex;
    std::string convert;
    std::vector<std::string> runner;  // what starts a program of the build
};

Build Linux() { return {RASTREX_EXE, RASTREX_CONVERT_EXE, {}}; }

Build Windows() {
    const char* dir = std::getenv("RASTREX_WINDOWS_BUILD");
    if (dir == nullptr || dir[0] == '\0') return {};
    return {std::string(dir) + "/rastrex.exe",
            std::string(dir) + "/rastrex-convert.exe",
            {std::string(RASTREX_SOURCE_DIR) + "/cmake/wine-run.sh"}};
}

// Every file of a folder, by name, with its bytes.
std::map<std::string, std::string> Files(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            files[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
        }
    }
    return files;
}

// What one run of a program gives: its exit code, its console lines and the files it left.
struct Outcome {
    int exitCode;
    std::string out;
    std::map<std::string, std::string> files;
};

Outcome RunIn(const Build& build, const std::string& program, const std::vector<std::string>& args,
              const std::vector<fs::path>& inputs) {
    TempDir dir;
    for (const auto& input : inputs) fs::copy_file(input, dir.path() / input.filename());
    std::vector<std::string> command = build.runner;
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    ProcessResult result = RunProcess(dir.path().string(), command);
    return {result.exitCode, result.out, Files(dir.path())};
}

// Compares file by file, so that a difference names the file and its first differing offset.
void ExpectSame(const Outcome& linux, const Outcome& windows) {
    EXPECT_EQ(windows.exitCode, linux.exitCode);
    EXPECT_EQ(windows.out, WindowsConsoleBytes(linux.out, true));
    std::vector<std::string> names, windowsNames;
    for (const auto& [name, bytes] : linux.files) names.push_back(name);
    for (const auto& [name, bytes] : windows.files) windowsNames.push_back(name);
    EXPECT_EQ(windowsNames, names);
    for (const auto& [name, bytes] : linux.files) {
        auto other = windows.files.find(name);
        if (other == windows.files.end()) continue;
        const std::string& theirs = other->second;
        const auto at = std::mismatch(bytes.begin(), bytes.end(), theirs.begin(), theirs.end());
        EXPECT_TRUE(at.first == bytes.end() && at.second == theirs.end())
            << name << ": " << bytes.size() << " bytes here, " << theirs.size()
            << " on Windows, first difference at offset " << (at.first - bytes.begin());
    }
}

std::vector<fs::path> FilesWith(const fs::path& dir, const std::string& ext) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ext) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

class Parity : public testing::Test {
  protected:
    void SetUp() override {
        if (windows_.rastrex.empty()) FAIL() << "RASTREX_WINDOWS_BUILD names no Windows build";
        ASSERT_TRUE(fs::exists(windows_.rastrex)) << windows_.rastrex;
    }
    const fs::path source_ = RASTREX_SOURCE_DIR;
    const Build linux_ = Linux();
    const Build windows_ = Windows();
};

// The bundled example and the track files of the fuzz corpus (a bad header among them).
TEST_F(Parity, TrackFilesConvertToTheSameBytes) {
    std::vector<fs::path> tracks = FilesWith(source_ / "fuzz/corpus/track_fuzzer", ".trk");
    tracks.insert(tracks.begin(), source_ / "examples/maze.trk");
    for (const auto& track : tracks) {
        SCOPED_TRACE(track.string());
        const std::string name = track.filename().string();
        ExpectSame(RunIn(linux_, linux_.rastrex, {name}, {track}),
                   RunIn(windows_, windows_.rastrex, {name}, {track}));
    }
}

// The JPEG and TIFF fixtures of the tests and of the fuzz corpora, each converted to both
// formats: the readers (damaged files among the inputs) and the writers on the same pixels.
TEST_F(Parity, ImagesConvertToTheSameBytes) {
    std::vector<fs::path> images = FilesWith(source_ / "tests/data/jpeg", ".jpg");
    for (const char* corpus : {"jpeg_fuzzer", "tiff_fuzzer"}) {
        for (const char* ext : {".jpg", ".tif"}) {
            auto more = FilesWith(source_ / "fuzz/corpus" / corpus, ext);
            images.insert(images.end(), more.begin(), more.end());
        }
    }
    ASSERT_GT(images.size(), 20u);
    for (const auto& image : images) {
        for (const char* out : {"out.jpg", "out.tif"}) {
            SCOPED_TRACE(image.string() + " -> " + out);
            const std::vector<std::string> args{image.filename().string(), out};
            ExpectSame(RunIn(linux_, linux_.convert, args, {image}),
                       RunIn(windows_, windows_.convert, args, {image}));
        }
    }
}

}  // namespace
