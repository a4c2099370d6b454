// The reader registry: look-up by upper-cased extension against keys stored as registered,
// the table limit, the clean-up of handed-over images, and the progress hook.
#include "image/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ptr.h"
#include "tests/support/support.h"
#include "tiff/tiff.h"

namespace {

// Holds the paths given to RecordingReader, in call order. It outlives each test, so a test that
// inspects it clears it first.
std::vector<std::string> calls;
// Returns null, so there is no image to free. A null result therefore doesn't show whether the
// reader ran; calls does.
Image* RecordingReader(const char* path) {
    calls.emplace_back(path);
    return nullptr;
}

// Restores the table's fill (entries beyond the count are never looked at).
struct RegistryGuard {
    // Sets the count to its own value; only the restore at scope end matters, as it drops what a
    // test registered.
    ScopedValue<int16_t> count{ImageReaderCount, ImageReaderCount};
    // Copied because some tests overwrite the reader of entry 0, which restoring the count would
    // not undo.
    ImageReaderEntry first = ImageReaders[0];
    ~RegistryGuard() { ImageReaders[0] = first; }
};

TEST(ImageReader, LookUpByExtension) {
    RegistryGuard guard;
    ASSERT_EQ(ImageReaderRegister("JPG", RecordingReader), 0);
    ImageReaders[0].reader = RecordingReader;  // stands in for the TIFF reader
    struct Case {
        const char* path;
        bool found;
    };
    // clang-format off
    const Case cases[] = {
        {"maze.tif", true}, {"maze.TIF", true}, {"maze.Tif", true}, {"dir.x/photo.jpg", true},
        {"maze.tiff", false}, {"maze.jpeg", false}, {"maze", false}, {"maze.", false},
        {"maze.abcdefghijklmnop", false}, {"maze.tif.bak", false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        calls.clear();
        MsgCapture capture;
        EXPECT_EQ(ImageCreateFile(c.path), nullptr);
        // "maze.tiff" misses although its first three letters are a key: a path's extension is not
        // cut to fit, unlike a registered key.
        if (c.found) {
            EXPECT_EQ(calls, std::vector<std::string>{c.path});  // the path as given
            EXPECT_EQ(capture.Text(), "");
        } else {
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(capture.Text(), "ImageCreateFile: file=" + std::string(c.path) +
                                          " Format nicht unterst\xFCtzt\n");
        }
    }
}

TEST(ImageReader, TifFilesReachTheTiffReader) {
    TempDir dir;
    const std::string path = dir.File("maze.TIF");
    Image* written = ImageCreate(3, 2, 24);
    ASSERT_EQ(ImageWriteFile_TIF(written, path.c_str()), 0);
    ImageFree(&written);
    Image* image = ImageCreateFile(path.c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 3);
    ImageFree(&image);
}

// No file name: null, and like every other null one message saying why.
TEST(ImageReader, BlankPathIsNullWithAMessage) {
    MsgCapture capture;
    EXPECT_EQ(ImageCreateFile(""), nullptr);
    EXPECT_EQ(ImageCreateFile("   "), nullptr);
    EXPECT_EQ(capture.Text(), "ImageCreateFile: file fehlt\nImageCreateFile: file fehlt\n");
}

TEST(ImageReader, KeysAreCutToThreeAndNeverUpperCased) {
    RegistryGuard guard;
    ASSERT_EQ(ImageReaderRegister("jpeg", RecordingReader), 0);
    EXPECT_STREQ(ImageReaders[ImageReaderCount - 1].extension, "jpe");
    calls.clear();
    MsgCapture capture;
    // The path's extension becomes "JPE", which does not equal the stored key "jpe", so the new
    // entry can't be reached even by its own spelling.
    EXPECT_EQ(ImageCreateFile("photo.jpe"), nullptr);
    EXPECT_TRUE(calls.empty());
    EXPECT_NE(capture.Text(), "");
}

TEST(ImageReader, TableHoldsSixteenReaders) {
    RegistryGuard guard;
    // Holds only if earlier tests put the count back, which is RegistryGuard's job.
    EXPECT_EQ(ImageReaderCount, 1);  // TIF from the start
    EXPECT_STREQ(ImageReaders[0].extension, "TIF");
    // Here i is the count after each call. The same key is accepted fifteen times, so duplicates
    // are not refused.
    for (int i = 2; i <= 16; ++i) EXPECT_EQ(ImageReaderRegister("X", RecordingReader), 0) << i;
    EXPECT_EQ(ImageReaderRegister("Y", RecordingReader), -1);
    EXPECT_EQ(ImageReaderCount, 16);
}

TEST(ImageReader, HandedOverImagesAreFreedBeforeTheReaderRuns) {
    RegistryGuard guard;
    ImageReaders[0].reader = RecordingReader;
    // Taken before the image is created, so equality at the end requires its blocks to be freed.
    int32_t live = PtrLiveBlocks;
    ImageTable[0] = {ImageCreate(4, 4, 8), 1, {}};
    // An entry without an image, counted in the table, which the clean-up has to pass over.
    ImageTable[1] = {nullptr, 0, {}};
    ImageTableCount = 2;
    ImageCreateFile("a.tif");
    EXPECT_EQ(PtrLiveBlocks, live);
    EXPECT_EQ(ImageTableCount, 0);
    EXPECT_EQ(ImageTable[0].image, nullptr);
}

std::vector<std::pair<int, int>> seen;
int16_t Record(const Image*, uint16_t row, uint16_t rowCount) {
    seen.emplace_back(row, rowCount);
    return 0;
}

TEST(ImageReader, ProgressReachesTheHookOnlyWhenSet) {
    seen.clear();
    // Relies on no hook being set at this point; the call must then do nothing.
    ImageProgress(nullptr, 3, 9);
    EXPECT_TRUE(seen.empty());
    ScopedValue<ImageProgressFn> hook(ImageProgressHook, Record);
    ImageProgress(nullptr, 3, 9);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{3, 9}}));
}

}  // namespace
