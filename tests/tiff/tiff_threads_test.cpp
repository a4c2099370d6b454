// The TIFF writer's rows on several threads against one thread, at every processor level this
// machine has: the same file bytes for 1, 2, 3 and all processors, over every depth and colour
// model and odd sizes, with bands of one row, a few rows and the whole picture; the progress
// hook's rows still rising, and a failed write reported once with the old file kept. Small
// pictures normally keep to one thread, so the tests lower that bound to none.
#include <gtest/gtest.h>
#include <signal.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/ptr.h"
#include "image/reader.h"
#include "platform/pool.h"
#include "tests/support/levels.h"
#include "tests/support/support.h"
#include "tests/support/threads.h"
#include "tiff/tiff.h"
#include "tiff/tiff_dir.h"
#include "tiff/tiff_forms.h"

namespace {

struct ImageGuard {
    Image* image;
    explicit ImageGuard(Image* i) : image(i) {}
    ~ImageGuard() { ImageFree(&image); }
};

Image* Noise(int16_t width, int16_t height, int16_t bits, uint8_t model, uint32_t seed) {
    Image* image = ImageCreate(width, height, bits);
    if (image == nullptr) return nullptr;
    image->colorModel = model;
    std::mt19937 random(seed);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < image->rowBytes; ++x) {
            image->rows[y][x] = static_cast<uint8_t>(random());
        }
    }
    if (model == ImageModelPalette) {
        image->palette = static_cast<uint8_t*>(PtrAlloc(768));
        image->paletteCount = 256;
        for (int32_t i = 0; i < 768; ++i) image->palette[i] = static_cast<uint8_t>(random());
    }
    return image;
}

std::string WriteBytes(const Image* image) {
    TempDir dir;
    const std::string path = dir.File("out.tif");
    EXPECT_EQ(ImageWriteFile_TIF(image, path.c_str()), 0);
    return ReadFileBytes(path);
}

std::vector<std::pair<int, int>> progress;
int16_t RecordProgress(const Image*, uint16_t row, uint16_t rowCount) {
    progress.emplace_back(row, rowCount);
    return 0;
}

class TiffThreads : public testing::TestWithParam<int16_t> {
  protected:
    void SetUp() override {
        TiffDir.resolutionUnit = 0;
        TiffDir.planarConfig = 0;
        TiffDir.blackIsZero = 0;
    }
    ScopedValue<int16_t> cap_{CpuLevelCap, GetParam()};
    ScopedValue<int32_t> small_{TiffRowsThreadsMinBytes, 0};
};

TEST_P(TiffThreads, SameBytesAsOneThread) {
    struct Case {
        int16_t width, height, bits;
        uint8_t model;
    };
    const Case cases[] = {
        {1, 1, 24, ImageModelBGR},      {333, 97, 24, ImageModelBGR},
        {5, 211, 24, ImageModelBGR},    {257, 63, 24, ImageModelRGB},
        {101, 77, 8, ImageModelGrey},   {99, 45, 8, ImageModelPalette},
        {63, 31, 4, ImageModelPalette}, {77, 53, 1, ImageModelGrey},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        ImageGuard g(Noise(c.width, c.height, c.bits, c.model, seed++));
        std::string want;
        {
            ScopedValue<int16_t> one(ImageThreads, 1);
            want = WriteBytes(g.image);
        }
        const size_t rowBytes = static_cast<size_t>(g.image->rowBytes);
        for (const size_t band : {size_t{1}, 3 * rowBytes + 1, size_t{4} << 20}) {
            ScopedValue<size_t> bytes(TiffBandBytes, band);
            for (const int16_t threads : TestThreadCounts(1)) {
                SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                             std::to_string(c.bits) + ", band " + std::to_string(band) +
                             ", threads " + std::to_string(threads));
                ScopedValue<int16_t> count(ImageThreads, threads);
                EXPECT_EQ(WriteBytes(g.image), want);
            }
        }
    }
}

RASTREX_AT_CPU_LEVELS(TiffThreads);

// The rows announced rise and end with the picture's height, band by band: the first bands a
// quarter, a half of a whole one (7 rows here), then whole ones.
TEST(TiffThreadsRows, ProgressRises) {
    ScopedValue<int32_t> small(TiffRowsThreadsMinBytes, 0);
    ScopedValue<size_t> band(TiffBandBytes, 3 * 40 * 7);
    ScopedValue<int16_t> threads(ImageThreads, 3);
    ImageGuard g(Noise(40, 30, 24, ImageModelBGR, 9));
    ScopedValue<ImageProgressFn> hook(ImageProgressHook, RecordProgress);
    progress.clear();
    WriteBytes(g.image);
    EXPECT_EQ(progress,
              (std::vector<std::pair<int, int>>{
                  {0, 30}, {1, 30}, {3, 30}, {7, 30}, {14, 30}, {21, 30}, {28, 30}, {30, 30}}));
}

// Linux only: Windows has no limit on the size of the files a process writes.
#if !defined(_WIN32)
// A file size limit cuts a band's write short: one report, as from one thread, the old file
// kept and no temporary file left.
TEST(TiffThreadsRows, ShortWriteKeepsTheExistingFile) {
    ScopedValue<int32_t> small(TiffRowsThreadsMinBytes, 0);
    ScopedValue<size_t> band(TiffBandBytes, 30000);
    ScopedValue<int16_t> threads(ImageThreads, 3);
    TempDir dir;
    const std::string path = dir.File("keep.tif");
    WriteFileBytes(path, "old contents");
    ImageGuard g(Noise(200, 200, 24, ImageModelBGR, 3));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previous = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 40000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    MsgCapture capture;
    const int16_t result = ImageWriteFile_TIF(g.image, path.c_str());
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(capture.Text(),
              "FileWriteBufferFlush: file=" + path + " beim Schreiben (Datei zu gro\xDF)\n");
    EXPECT_EQ(ReadFileBytes(path), "old contents");
    EXPECT_EQ(EntriesIn(dir.path()), 1);
}
#endif

}  // namespace
