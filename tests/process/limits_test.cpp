// Limits a user meets, as the README and the man pages state them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/support.h"

namespace {

// The JPEG writer takes at most 16384 rows; track files may have up to 32767. A taller track
// file gets its TIFF file, no JPEG file and exit code 1.
TEST(Limits, ATrackFileTallerThanAJpegGetsItsTiffOnly) {
    TempDir dir;
    WriteFileBytes(dir.File("tall.trk"), "2\n16385\nrg\n");
    const ProcessResult result = RunProcess(dir.path().string(), {RASTREX_EXE, "tall.trk"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, ConsoleBytes("Fehler in JpegWrite: image dimension overflow\n"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "tall.jpg"));
    EXPECT_EQ(ReadFileBytes(dir.File("tall.tif")).size(), 216u + 3 * 2 * 16385);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);

    // 16384 rows are still written.
    WriteFileBytes(dir.File("edge.trk"), "2\n16384\nrg\n");
    EXPECT_EQ(RunProcess(dir.path().string(), {RASTREX_EXE, "edge.trk"}).exitCode, 0);
    EXPECT_EQ(ReadFileBytes(dir.File("edge.jpg")).substr(0, 2), "\xFF\xD8");
}

}  // namespace
