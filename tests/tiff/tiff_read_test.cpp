// The TIFF reader on files built byte by byte: both byte orders, strips, sample kinds and the
// library's convention for bilevel and grey, resolution, several directories, scan-only mode,
// and hostile files (cut short, bytes flipped, sizes and offsets out of range).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/msg.h"
#include "base/ptr.h"
#include "image/reader.h"
#include "tests/support/support.h"
#include "tests/tiff/tiff_testing.h"
#include "tiff/tiff.h"
#include "tiff/tiff_dir.h"

using namespace tifftest;
using Field = Builder::Field;

namespace {

// Field type codes as directory entries store them. A RATIONAL takes two numbers from a field's
// values, so {100, 1} is one value of 100/1 and not two.
constexpr uint16_t SHORT = 3, LONG = 4, RATIONAL = 5;

// Owns one image for a scope. It also holds the null of a refused read, so ImageFree gets the
// address of a null pointer in those tests.
struct ImageGuard {
    Image* image;
    explicit ImageGuard(Image* i) : image(i) {}
    ~ImageGuard() { ImageFree(&image); }
};

// Reads bytes as a file; the path stays valid for the guard's life.
class FileFixture {
  public:
    // Overwrites the same file at each call, which lets the loops below read thousands of variants
    // in one folder. The caller owns the image that comes back.
    Image* Read(const std::string& bytes) {
        WriteFileBytes(path_, bytes);
        return ImageReadFile_TIF(path_.c_str());
    }
    const std::string& path() const { return path_; }

  private:
    TempDir dir_;
    // Must stay declared after dir_: members are initialised in order of declaration, and this one
    // asks dir_ for its path.
    std::string path_ = dir_.File("in.tif");
};

// Byte i is i * 7 + seed * 13 + 1 modulo 256, so seed 1 starts 14, 21, 28. As 7 is odd, 256 bytes
// in a row all differ, and a row or strip taken from the wrong place shows up in the comparison.
std::string Pattern(size_t size, int seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(i * 7 + static_cast<size_t>(seed) * 13 + 1);
    return s;
}

// A file of one directory with the given fields and pixel data in strips of rowsPerStrip rows;
// StripOffsets are computed (as LONG, out of line when more than one).
std::string OneDirectory(bool big, uint32_t width, uint32_t height, uint32_t bits,
                         uint32_t photometric, uint32_t rowBytes, uint32_t rowsPerStrip,
                         std::vector<Field> extra, const std::string& data) {
    // rowBytes is taken as given and not checked against width and bits. The refusal cases use
    // that to declare a width of 11000 over rows of 12 bytes. rowsPerStrip must not be 0, or the
    // loop never ends.
    Builder b(big);
    std::vector<uint32_t> offsets;
    for (uint32_t row = 0; row < height; row += rowsPerStrip) {
        // The last strip holds what is left: 5 rows at 3 per strip give strips of 3 and 2 rows.
        // With 100 rows per strip and 4 rows, the one strip has 4 while tag 278 still says 100.
        uint32_t rows = std::min(rowsPerStrip, height - row);
        offsets.push_back(b.Data(data.substr(row * rowBytes, rows * rowBytes)));
    }
    std::vector<Field> fields = {
        {256, SHORT, {width}},       {257, LONG, {height}}, {258, SHORT, {bits}},
        {262, SHORT, {photometric}}, {273, LONG, offsets},  {278, LONG, {rowsPerStrip}},
    };
    // Photometric 2 is RGB: the entry at index 2, BitsPerSample, becomes three values of 8
    // whatever `bits` says, and SamplesPerPixel is added. A case that wants other depths passes
    // its own tag 258 in `extra`.
    if (photometric == 2) {
        fields[2].values = {8, 8, 8};
        fields.push_back({277, SHORT, {3}});
    }
    // An extra field may repeat a tag already in the list. Cases such as "width 40000" rely on the
    // later value being the one the reader uses, so `extra` has to go in after the standard
    // fields.
    fields.insert(fields.end(), extra.begin(), extra.end());
    b.AddDirectory(fields);
    return b.Bytes();
}

// Writes a pattern image of each kind with the library's own writer, reads it back and compares
// header fields, palette and pixels.
TEST(TiffRead, OurOwnFilesReadBack) {
    // TiffDir outlives a read, and the writer takes its resolution unit from it. Clearing the unit
    // keeps the resolution of 300 expected below independent of what an earlier test read.
    TiffDir.resolutionUnit = 0;
    struct Case {
        const char* name;
        int16_t bits;
        uint8_t model;
        int16_t paletteCount;
        uint8_t wantModel;
    };
    // Only the BGR case changes its model: it comes back as RGB, so its pixels need the swap
    // further down.
    const Case cases[] = {
        {"24-bit BGR", 24, ImageModelBGR, 0, ImageModelRGB},
        {"24-bit RGB", 24, ImageModelRGB, 0, ImageModelRGB},
        {"8-bit palette", 8, ImageModelPalette, 256, ImageModelPalette},
        {"8-bit grey", 8, ImageModelGrey, 0, ImageModelGrey},
        {"4-bit palette", 4, ImageModelPalette, 16, ImageModelPalette},
        {"4-bit grey", 4, ImageModelGrey, 0, ImageModelGrey},
        {"1-bit", 1, ImageModelGrey, 0, ImageModelGrey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("round.tif");
        // A width of 23 leaves the last byte of packed rows partly used: 3 bytes for 1-bit rows
        // with one bit over, 12 bytes for 4-bit rows with half a byte over.
        ImageGuard in(PatternImage(23, 9, c.bits, c.model, c.paletteCount));
        ASSERT_EQ(ImageWriteFile_TIF(in.image, path.c_str()), 0);
        // Created after the write, so the text checked below comes from the read alone.
        MsgCapture capture;
        ImageGuard out(ImageReadFile_TIF(path.c_str()));
        ASSERT_NE(out.image, nullptr) << capture.Text();
        EXPECT_EQ(capture.Text(), "");
        EXPECT_EQ(out.image->width, 23);
        EXPECT_EQ(out.image->height, 9);
        EXPECT_EQ(out.image->bitsPerPixel, c.bits);
        EXPECT_EQ(out.image->colorModel, c.wantModel);
        EXPECT_EQ(out.image->resolution, 300);
        EXPECT_EQ(out.image->paletteCount, c.paletteCount);
        if (c.paletteCount > 0) {
            // A palette entry is three bytes, so 256 entries compare 768 bytes and 16 entries
            // compare 48.
            const auto size = static_cast<size_t>(3 * c.paletteCount);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out.image->palette), size),
                      std::string(reinterpret_cast<char*>(in.image->palette), size));
        }
        for (int16_t y = 0; y < 9; ++y) {
            for (int16_t x = 0; x < 23; ++x) {
                if (c.bits == 24) {
                    uint8_t a[3], b[3];
                    ImagePixelGet3(in.image, x, y, &a[0], &a[1], &a[2]);
                    ImagePixelGet3(out.image, x, y, &b[0], &b[1], &b[2]);
                    // The source pixel comes out as blue, green, red for a BGR image, while the
                    // image read back is RGB. Exchanging the outer two lines them up.
                    if (c.model == ImageModelBGR) std::swap(a[0], a[2]);
                    ASSERT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) << x << "," << y;
                } else {
                    ASSERT_EQ(Sample(out.image, x, y), Sample(in.image, x, y)) << x << "," << y;
                }
            }
        }
    }
}

// What a BlackIsZero file leaves behind must not change how the next bilevel image is written:
// read, write, read again keeps the picture.
TEST(TiffRead, BlackIsZeroFileReadWrittenAndReadAgainKeepsThePicture) {
    FileFixture f;
    const std::string data = Pattern(2 * 5, 1);
    ImageGuard first(f.Read(OneDirectory(false, 16, 5, 1, 1, 2, 5, {}, data)));
    ASSERT_NE(first.image, nullptr);
    // Proves that the read really leaves the flag set in the shared TiffDir; without that the
    // write below would not test what it is meant to.
    EXPECT_EQ(TiffDir.blackIsZero, 1);
    TempDir dir;
    const std::string again = dir.File("again.tif");
    ASSERT_EQ(ImageWriteFile_TIF(first.image, again.c_str()), 0);
    ImageGuard second(ImageReadFile_TIF(again.c_str()));
    ASSERT_NE(second.image, nullptr);
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t i = 0; i < 2; ++i)
            EXPECT_EQ(second.image->rows[y][i], first.image->rows[y][i]);
    }
}

// Each case builds a file, reads it without a message and compares the rows byte for byte. Grey
// and bilevel samples are held in memory as WhiteIsZero has them, so BlackIsZero files arrive
// complemented, while palette indexes and RGB samples are kept as they are.
TEST(TiffRead, ByteOrdersStripsAndSampleKinds) {
    struct Case {
        const char* name;
        bool big;
        uint32_t width, height, bits, photometric, rowsPerStrip;
        bool complemented;  // memory holds the file's bytes complemented
        uint8_t model;
    };
    // clang-format off
    const Case cases[] = {
        {"LE 1-bit WhiteIsZero, one strip",   false, 21, 6, 1, 0, 6, false, ImageModelGrey},
        {"BE 1-bit WhiteIsZero, one strip",   true,  21, 6, 1, 0, 6, false, ImageModelGrey},
        {"LE 1-bit BlackIsZero, 3 strips",    false, 21, 6, 1, 1, 2, true,  ImageModelGrey},
        {"BE 1-bit BlackIsZero, 3 strips",    true,  21, 6, 1, 1, 2, true,  ImageModelGrey},
        {"LE 8-bit BlackIsZero, 2 strips",    false, 7, 5, 8, 1, 3, true,  ImageModelGrey},
        {"BE 8-bit BlackIsZero, 2 strips",    true,  7, 5, 8, 1, 3, true,  ImageModelGrey},
        {"LE 8-bit WhiteIsZero",              false, 7, 5, 8, 0, 5, false, ImageModelGrey},
        {"BE 8-bit palette, 5 strips",        true,  7, 5, 8, 3, 1, false, ImageModelPalette},
        {"LE 4-bit palette, odd width",       false, 7, 5, 4, 3, 2, false, ImageModelPalette},
        {"BE 4-bit palette",                  true,  8, 3, 4, 3, 3, false, ImageModelPalette},
        {"LE 4-bit WhiteIsZero",              false, 9, 4, 4, 0, 4, false, ImageModelGrey},
        {"BE 4-bit BlackIsZero, 2 strips",    true,  9, 4, 4, 1, 2, true,  ImageModelGrey},
        {"LE RGB, 2 strips",                  false, 5, 4, 8, 2, 2, false, ImageModelRGB},
        {"BE RGB, 2 strips",                  true,  5, 4, 8, 2, 2, false, ImageModelRGB},
        {"RowsPerStrip beyond the image",     false, 5, 4, 8, 2, 100, false, ImageModelRGB},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows are packed and rounded up to whole bytes: 21 bilevel pixels take 28 / 8 = 3 bytes,
        // 7 pixels of 4 bits take 4, and 5 RGB pixels take 15.
        const uint32_t rowBytes = c.bits == 1   ? (c.width + 7) / 8
                                  : c.bits == 4 ? (c.width + 1) / 2
                                                : c.width * (c.photometric == 2 ? 3 : 1);
        const uint32_t entries = 1u << c.bits;
        const std::string data = Pattern(rowBytes * c.height, static_cast<int>(c.width));
        std::vector<Field> extra;
        if (c.photometric == 3) {
            // A TIFF colour map is three runs, first the reds, then the greens, then the blues,
            // each with one 16-bit value per palette entry.
            std::vector<uint32_t> map(3 * entries);
            // The wanted colour sits in the high byte and 0x7F in the low one, so i = 1 gives
            // 0x057F and must be read as 5. Dividing by 257 instead would turn 0xFF7F into 254
            // rather than 255.
            for (uint32_t i = 0; i < 3 * entries; ++i) map[i] = (i * 5 % 256) << 8 | 0x7F;
            extra.push_back({320, SHORT, map});
        }
        FileFixture f;
        MsgCapture capture;
        ImageGuard g(f.Read(OneDirectory(c.big, c.width, c.height, c.bits, c.photometric, rowBytes,
                                         c.rowsPerStrip, extra, data)));
        ASSERT_NE(g.image, nullptr) << capture.Text();
        EXPECT_EQ(capture.Text(), "");
        EXPECT_EQ(g.image->colorModel, c.model);
        // `bits` counts one sample; an RGB pixel of three 8-bit samples is reported as 24.
        EXPECT_EQ(g.image->bitsPerPixel, c.photometric == 2 ? 24 : c.bits);
        for (uint32_t y = 0; y < c.height; ++y) {
            for (uint32_t i = 0; i < rowBytes; ++i) {
                auto want = static_cast<uint8_t>(data[y * rowBytes + i]);
                // Whole bytes are compared, so the unused bits at the end of a row are expected
                // complemented too, such as the last 3 of the 24 in a 21-pixel row.
                if (c.complemented) want = static_cast<uint8_t>(~want);
                ASSERT_EQ(g.image->rows[y][i], want) << "row " << y << " byte " << i;
            }
        }
        if (c.photometric == 3) {
            ASSERT_EQ(g.image->paletteCount, static_cast<int16_t>(entries));
            for (uint32_t i = 0; i < entries; ++i) {
                // The three runs of the file become interleaved triples. With 16 entries, entry 1
                // takes map values 1, 17 and 33, which gives 5, 85 and 165.
                ASSERT_EQ(g.image->palette[3 * i], i * 5 % 256);
                ASSERT_EQ(g.image->palette[3 * i + 1], (entries + i) * 5 % 256);
                ASSERT_EQ(g.image->palette[3 * i + 2], (2 * entries + i) * 5 % 256);
            }
        }
    }
}

// Damage the picture survives: each is reported once, the image is still made, and what the
// file does hold is kept (rows of strips without an offset stay zero, colour map entries the
// file lacks are not invented).
TEST(TiffRead, DamageIsReportedAndTheSoundPartKept) {
    // Three strips of two rows by ImageLength and RowsPerStrip.
    const std::string data = Pattern(4 * 6, 3);
    // Builds a 4 x 6 image of 8-bit WhiteIsZero samples, so a row is 4 bytes and a strip 8.
    // Offsets are passed relative to the pixel data, as 0, 8 and 16, and moved to their place in
    // the file here; `extra` adds or overrides fields.
    auto file = [&](std::vector<uint32_t> offsets, std::vector<Field> extra) {
        Builder b(false);
        const uint32_t at = b.Data(data);
        for (uint32_t& o : offsets) o += at;
        std::vector<Field> fields = {{256, LONG, {4}},  {257, LONG, {6}},     {258, SHORT, {8}},
                                     {262, SHORT, {0}}, {273, LONG, offsets}, {278, SHORT, {2}}};
        fields.insert(fields.end(), extra.begin(), extra.end());
        b.AddDirectory(fields);
        return b.Bytes();
    };
    // A map for 16 colours, 48 values, where 8-bit pixels call for 768. The palette is expected to
    // keep the 16 entries that are there.
    std::vector<uint32_t> shortMap(3 * 16);
    for (uint32_t i = 0; i < shortMap.size(); ++i) shortMap[i] = i * 4000;
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
        // Rows from the top that must match the data. Two offsets of two rows each give 4; a bad
        // StripByteCounts costs no rows, as the offsets and the rows per strip still locate the
        // pixels.
        uint32_t rowsKept;
        int16_t paletteCount;
    };
    const Case cases[] = {
        {"two StripOffsets for three strips", file({0, 8}, {}),
         "ImageReadFile_TIF: StripOffsets=2 strips=3 nicht konsistent\n", 4, 0},
        {"StripByteCounts 0", file({0, 8, 16}, {{279, LONG, {8, 0, 8}}}),
         "ImageReadFile_TIF: strip=1 StripByteCounts=0 ausserhalb des Bereichs\n", 6, 0},
        {"StripByteCounts past the file", file({0, 8, 16}, {{279, LONG, {8, 8, 5000}}}),
         "ImageReadFile_TIF: strip=2 StripByteCounts=5000 ausserhalb des Bereichs\n", 6, 0},
        {"StripByteCounts shorter than the rows", file({0, 8, 16}, {{279, LONG, {7, 8, 8}}}),
         "ImageReadFile_TIF: strip=0 StripByteCounts=7 ausserhalb des Bereichs\n", 6, 0},
        {"one StripByteCount for three strips", file({0, 8, 16}, {{279, LONG, {8}}}),
         "ImageReadFile_TIF: StripByteCounts=1 strips=3 nicht konsistent\n", 6, 0},
        {"ColorMap of 16 entries for 8 bits",
         file({0, 8, 16}, {{262, SHORT, {3}}, {320, SHORT, shortMap}}),
         "ImageReadFile_TIF: ColorMap=48 bits=8 nicht konsistent\n", 6, 16},
        {"StripByteCounts as they should be", file({0, 8, 16}, {{279, LONG, {8, 8, 8}}}), "", 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileFixture f;
        MsgCapture capture;
        ImageGuard g(f.Read(c.bytes));
        ASSERT_NE(g.image, nullptr) << capture.Text();
        // Comparing the complete text also proves that the damage is reported once and that
        // nothing else is.
        EXPECT_EQ(capture.Text(), c.message);
        EXPECT_EQ(g.image->paletteCount, c.paletteCount);
        for (uint32_t y = 0; y < 6; ++y) {
            for (uint32_t x = 0; x < 4; ++x) {
                uint8_t want = y < c.rowsKept ? static_cast<uint8_t>(data[y * 4 + x]) : 0;
                EXPECT_EQ(g.image->rows[y][x], want) << y;
            }
        }
    }
}

TEST(TiffRead, Resolution) {
    struct Case {
        std::vector<uint32_t> xResolution;  // numerator, denominator; empty: no tag
        int unit;                           // 0: no tag
        int16_t want;
    };
    // The expected values follow the reader's own rules: unit 1 multiplies by 2.54, so 100 becomes
    // 254, while units 2 and 3 keep the number. 100/3 gives 33, a denominator of 0 counts as 1, a
    // missing tag gives 300, and a value too large for 16 bits is held at INT16_MAX.
    const Case cases[] = {
        {{100, 1}, 1, 254}, {{72, 1}, 2, 72}, {{118, 1}, 3, 118},           {{100, 3}, 2, 33},
        {{150, 0}, 2, 150}, {{}, 0, 300},     {{1000000, 1}, 2, INT16_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        std::vector<Field> extra;
        if (!c.xResolution.empty()) extra.push_back({282, RATIONAL, c.xResolution});
        if (c.unit != 0) extra.push_back({296, SHORT, {static_cast<uint32_t>(c.unit)}});
        FileFixture f;
        ImageGuard g(f.Read(OneDirectory(false, 3, 2, 8, 0, 3, 2, extra, Pattern(6, 0))));
        ASSERT_NE(g.image, nullptr);
        EXPECT_EQ(g.image->resolution, c.want);
    }
    // A written file takes the unit of the last read.
    TempDir dir;
    ImageGuard image(PatternImage(2, 2, 8, ImageModelGrey));
    FileFixture f;
    // This read has to come right before the write: it leaves unit 3 in TiffDir, which the written
    // file then carries. Its image is kept only to be freed.
    ImageGuard unused(
        f.Read(OneDirectory(false, 3, 2, 8, 0, 3, 2, {{296, SHORT, {3}}}, Pattern(6, 0))));
    ASSERT_EQ(ImageWriteFile_TIF(image.image, dir.File("u.tif").c_str()), 0);
    EXPECT_EQ(Find(Entries(ReadFileBytes(dir.File("u.tif"))), 296)->value, 3u);
    // Puts the shared unit back so that files written by later tests do not inherit the 3.
    TiffDir.resolutionUnit = 0;
}

// Tag 254 with value 1 marks a reduced copy, which must not displace the first picture, so the
// width stays 4. With 0 the second directory is a full picture and replaces the first, giving
// width 6.
TEST(TiffRead, SeveralDirectories) {
    struct Case {
        uint32_t secondSubfileType;
        int16_t wantWidth;
    };
    for (Case c : {Case{1, 4}, Case{0, 6}}) {
        SCOPED_TRACE(c.secondSubfileType);
        Builder b(true);
        uint32_t first = b.Data(Pattern(8, 1));
        uint32_t second = b.Data(Pattern(12, 2));
        b.AddDirectory({{256, SHORT, {4}},
                        {257, SHORT, {2}},
                        {258, SHORT, {8}},
                        {262, SHORT, {0}},
                        {273, LONG, {first}}});
        // Leaves out BitsPerSample. The comparison below wants six whole bytes for six pixels,
        // which holds only if the 8 bits of the first directory still apply here.
        b.AddDirectory({{254, LONG, {c.secondSubfileType}},
                        {256, SHORT, {6}},
                        {257, SHORT, {2}},
                        {273, LONG, {second}}});
        FileFixture f;
        ImageGuard g(f.Read(b.Bytes()));
        ASSERT_NE(g.image, nullptr);
        EXPECT_EQ(g.image->width, c.wantWidth);
        // The count is 2 in both cases: the reader walks on through the chain even when it keeps
        // the first picture.
        EXPECT_EQ(TiffDirNumber, 2);
        const std::string want = Pattern(c.wantWidth == 4 ? 8 : 12, c.wantWidth == 4 ? 1 : 2);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(g.image->rows[0]),
                              static_cast<size_t>(c.wantWidth)),
                  want.substr(0, static_cast<size_t>(c.wantWidth)));
    }
}

// The tag hook takes no arguments, so RecordTag reads the reader's module variables and collects
// here. "1:2:305" means directory 1, entry 2, tag 305.
std::vector<std::string> scanned;
void RecordTag() {
    scanned.push_back(std::to_string(TiffDirNumber) + ":" + std::to_string(TiffEntryIndex) + ":" +
                      std::to_string(TiffEntry.tag));
}

TEST(TiffRead, ScanOnlyShowsEveryEntryAndMakesNoImage) {
    Builder b(false);
    uint32_t at = b.Data(Pattern(4, 0));
    b.AddDirectory({{256, SHORT, {2}}, {257, SHORT, {2}}, {258, SHORT, {8}}, {273, LONG, {at}}});
    // This directory has neither size nor strips, which a scan must accept. The entry of type 7 is
    // not recorded but still uses up index 1, so tag 305 appears at index 2.
    b.AddDirectory({{254, LONG, {1}}, {999, 7, {1, 2, 3, 4, 5}}, {305, 2, {'a', 'b', 0}}});
    // Both variables are restored at the end of the test; left set, scan-only mode would make
    // later reads return null.
    ScopedValue<int16_t> scan(TiffScanOnly, 1);
    ScopedValue<TiffTagFn> hook(TiffTagHook, RecordTag);
    // The list is shared by the whole file, so a repeated run would otherwise add to the earlier
    // one.
    scanned.clear();
    FileFixture f;
    MsgCapture capture;
    EXPECT_EQ(f.Read(b.Bytes()), nullptr);
    // Getting no image is the normal result of a scan and must not be reported as an error.
    EXPECT_EQ(capture.Text(), "");
    // The entry of an unknown field type (7) ends before the hook.
    EXPECT_EQ(scanned, (std::vector<std::string>{"0:0:256", "0:1:257", "0:2:258", "0:3:273",
                                                 "1:0:254", "1:2:305"}));
}

int progressCalls = 0;
int16_t CountProgress(const Image*, uint16_t row, uint16_t rowCount) {
    // Comparing the row with the calls so far checks the order as well: rows 0 to 4 in turn, then
    // one last call with row equal to rowCount.
    EXPECT_EQ(row, progressCalls);
    EXPECT_EQ(rowCount, 5);
    ++progressCalls;
    return 0;
}

TEST(TiffRead, ProgressBeforeEveryRowAndAtTheEnd) {
    ScopedValue<ImageProgressFn> hook(ImageProgressHook, CountProgress);
    progressCalls = 0;
    FileFixture f;
    ImageGuard g(f.Read(OneDirectory(false, 3, 5, 8, 0, 3, 2, {}, Pattern(15, 0))));
    ASSERT_NE(g.image, nullptr);
    // Five rows and the closing call make 6, although the strips hold two rows each: progress goes
    // by row, not by strip.
    EXPECT_EQ(progressCalls, 6);
}

// Files the reader refuses, each with its one message and a null result.
TEST(TiffRead, RefusedFiles) {
    // 24 bytes, enough for two rows of four RGB pixels. OneDirectory cuts its strips out of this
    // with substr, which throws if a strip starts beyond the end.
    const std::string data = Pattern(3 * 4 * 2, 0);
    const std::string grey = OneDirectory(false, 4, 2, 8, 0, 4, 2, {}, data);
    // A 4 x 2 file that reads well apart from the one field under test, which is added last and so
    // overrides a standard one.
    auto withField = [&](Field f, uint32_t photometric = 0, uint32_t bits = 8) {
        return OneDirectory(false, 4, 2, bits, photometric, 4, 2, {f}, data);
    };
    std::string bigTiff = grey;
    // Bytes 2 and 3 hold the TIFF version, low byte first in a little-endian file. 42 is plain
    // TIFF and 43 is BigTIFF, which gets its own message; 41 is neither.
    bigTiff[2] = 43;
    std::string badMagic = grey;
    badMagic[2] = 41;
    Builder reduced(false);
    // The only directory is marked as a reduced copy, so the reader reaches the end of the chain
    // without a picture to return.
    reduced.AddDirectory({{254, LONG, {1}}, {256, SHORT, {4}}, {257, SHORT, {2}}});
    std::string noStrips;
    {
        Builder b(false);
        b.AddDirectory({{256, SHORT, {4}}, {257, SHORT, {2}}, {258, SHORT, {8}}});
        noStrips = b.Bytes();
    }
    std::string farDirectory = grey;
    // Bytes 4 to 7 are the offset of the first directory, low byte first. Setting the top one to
    // 0x10 points it at least 256 MB into a file of a few hundred bytes.
    farDirectory[4] = '\x7F';
    farDirectory[7] = '\x10';
    std::string loop;
    {
        Builder b(false);
        uint32_t at = b.Data(data);
        b.AddDirectory(
            {{256, SHORT, {4}}, {257, SHORT, {2}}, {258, SHORT, {8}}, {273, LONG, {at}}});
        loop = b.Bytes();
        // The file ends with the directory, whose last four bytes are the offset of the next one.
        // Copying the header's offset there makes the directory follow itself.
        loop.replace(loop.size() - 4, 4, loop.substr(4, 4));  // next directory: itself
    }
    Builder many(false);
    many.AddDirectory(
        {{256, SHORT, {4}}, {257, SHORT, {2}}, {273, LONG, std::vector<uint32_t>(40000, 8)}});
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;  // "@" stands for the file's path
    };
    // Several cases pin a limit or the order of checks. An RGB row of 11000 pixels needs 33000
    // bytes, over 32767, though the width itself fits. A length of 30000 is in range, but its rows
    // would need 120000 bytes. Compressed tiles are reported as tiles, so that check precedes the
    // one on compression. Offset 0xFFFFFFF0 would be -16 if taken as signed.
    const Case cases[] = {
        {"BigTIFF", bigTiff, "ImageReadFile_TIF: file=@ BigTIFF nicht unterst\xFCtzt\n"},
        {"not 42", badMagic, "ImageReadFile_TIF: file=@ kein TIFF\n"},
        {"empty", "", "ImageReadFile_TIF: file=@ kein TIFF\n"},
        {"JPEG bytes", "\xFF\xD8\xFF\xE0\x00\x10JFIF", "ImageReadFile_TIF: file=@ kein TIFF\n"},
        {"no full-resolution directory", reduced.Bytes(), "ImageReadFile_TIF: file=@ kein Bild\n"},
        {"2-bit", OneDirectory(false, 4, 2, 2, 0, 1, 2, {}, data), "ImageReadFile_TIF: bits=2\n"},
        {"16-bit", OneDirectory(false, 4, 2, 16, 1, 8, 2, {}, data),
         "ImageReadFile_TIF: bits=16\n"},
        {"4-bit RGB", OneDirectory(false, 4, 2, 4, 2, 6, 2, {{258, SHORT, {4, 4, 4}}}, data),
         "ImageReadFile_TIF: bits=4\n"},
        {"tiles", withField({322, SHORT, {16}}), "ImageReadFile_TIF: tiles nicht unterst\xFCtzt\n"},
        {"compressed tiles",
         OneDirectory(false, 4, 2, 8, 0, 4, 2, {{259, SHORT, {5}}, {324, LONG, {8}}}, data),
         "ImageReadFile_TIF: tiles nicht unterst\xFCtzt\n"},
        {"no StripOffsets", noStrips, "ImageReadFile_TIF: StripOffsets fehlt\n"},
        {"palette without ColorMap", withField({277, SHORT, {1}}, 3),
         "ImageReadFile_TIF: ColorMap fehlt\n"},
        {"floating-point samples", withField({339, SHORT, {3}}),
         "ImageReadFile_TIF: sampleformat=3 nicht unterst\xFCtzt\n"},
        {"signed RGB samples",
         OneDirectory(false, 4, 2, 8, 2, 12, 2, {{339, SHORT, {1, 2, 1}}}, data),
         "ImageReadFile_TIF: sampleformat=2 nicht unterst\xFCtzt\n"},
        {"bits from the low end", withField({266, SHORT, {2}}),
         "ImageReadFile_TIF: fillorder=2 nicht unterst\xFCtzt\n"},
        {"SamplesPerPixel 0", withField({277, SHORT, {0}}),
         "ImageReadFile_TIF: samples=0 nicht unterst\xFCtzt\n"},
        {"PackBits", withField({259, SHORT, {32773}}), "ImageCreateTiff: compression=32773\n"},
        {"planes of RGB", OneDirectory(false, 4, 2, 8, 2, 12, 2, {{284, SHORT, {2}}}, data),
         "ImageReadFile_TIF: planar=2 nicht unterst\xFCtzt\n"},
        {"four samples", OneDirectory(false, 2, 2, 8, 2, 8, 2, {{277, SHORT, {4}}}, data),
         "ImageReadFile_TIF: samples=4 nicht unterst\xFCtzt\n"},
        {"two grey samples", withField({277, SHORT, {2}}),
         "ImageReadFile_TIF: samples=2 nicht unterst\xFCtzt\n"},
        {"RGB of one sample", OneDirectory(false, 4, 2, 8, 2, 12, 2, {{277, SHORT, {1}}}, data),
         "ImageReadFile_TIF: samples=1 nicht unterst\xFCtzt\n"},
        {"CMYK", withField({277, SHORT, {1}}, 5),
         "ImageReadFile_TIF: photometric=5 nicht unterst\xFCtzt\n"},
        {"mixed bits", OneDirectory(false, 4, 2, 8, 2, 12, 2, {{258, SHORT, {8, 8, 16}}}, data),
         "ImageReadFile_TIF: bits=8 nicht unterst\xFCtzt\n"},
        {"width 40000", withField({256, LONG, {40000}}),
         "ImageReadFile_TIF: width=40000 ausserhalb des Bereichs\n"},
        {"width 0", withField({256, LONG, {0}}),
         "ImageReadFile_TIF: width=0 ausserhalb des Bereichs\n"},
        {"RGB row too long", OneDirectory(false, 11000, 1, 8, 2, 12, 1, {}, data),
         "ImageReadFile_TIF: width=11000 ausserhalb des Bereichs\n"},
        {"length 70000", withField({257, LONG, {70000}}),
         "ImageReadFile_TIF: length=70000 ausserhalb des Bereichs\n"},
        {"more rows than the file", withField({257, LONG, {30000}}),
         "ImageReadFile_TIF: length=30000 ausserhalb des Bereichs\n"},
        {"strip past the end", withField({273, LONG, {5000}}),
         "ImageReadFile_TIF: strip=0 ausserhalb des Bereichs\n"},
        {"strip offset near 4 GB", withField({273, LONG, {0xFFFFFFF0u}}),
         "ImageReadFile_TIF: strip=0 ausserhalb des Bereichs\n"},
        {"compression 5", withField({259, SHORT, {5}}), "ImageCreateTiff: compression=5\n"},
        {"directory past the end", farDirectory, "ImageReadFile_TIF\n"},
        {"directory loop", loop, ""},  // the image is made, then the chain is refused
        {"array beyond 32767 values", many.Bytes(),
         "ImageReadFile_TIF: count=40000 ausserhalb des Bereichs\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileFixture f;
        MsgCapture capture;
        ImageGuard g(f.Read(c.bytes));
        EXPECT_EQ(g.image, nullptr);
        // Only the start of the message is checked here, so the directory number at which the
        // reader gives up is left open.
        if (std::string(c.name) == "directory loop") {
            EXPECT_NE(capture.Text().find("ImageReadFile_TIF: directory="), std::string::npos);
        } else {
            std::string want = c.message;
            // The temporary folder differs from run to run, so the path is put into the expected
            // text only now.
            if (const size_t at = want.find('@'); at != std::string::npos) {
                want.replace(at, 1, f.path());
            }
            EXPECT_EQ(capture.Text(), want);
        }
        // Each way out of a refused read must close the file and mark the handle as closed.
        EXPECT_EQ(TiffDir.fileHandle, -1);
    }
    MsgCapture capture;
    EXPECT_EQ(ImageReadFile_TIF("/no/such/file.tif"), nullptr);
    // The literal is split after \xD6 because a hex escape takes in the hex digits that follow,
    // and the two f of the next word would become part of it.
    EXPECT_EQ(capture.Text(),
              "ImageReadFile_TIF: file=/no/such/file.tif beim \xD6"
              "ffnen (Datei oder Ordner nicht vorhanden)\n");
}

// Every cut of a file from its fifth byte on gives null with a message; flipped bytes never
// crash, hang or allocate without bound; afterwards reading and writing work as before.
TEST(TiffRead, TruncatedAndCorruptedFiles) {
    TempDir dir;
    ImageGuard ours(PatternImage(9, 7, 24, ImageModelBGR));
    ASSERT_EQ(ImageWriteFile_TIF(ours.image, dir.File("ours.tif").c_str()), 0);
    std::vector<uint32_t> map(768, 0x1234);
    // Three layouts: the writer's own RGB file, a big-endian palette file with a colour map and a
    // RATIONAL, and a little-endian bilevel file with a text of six bytes, too long to sit inside
    // its entry.
    const std::string files[] = {
        ReadFileBytes(dir.File("ours.tif")),
        OneDirectory(true, 7, 5, 8, 3, 7, 2, {{320, SHORT, map}, {282, RATIONAL, {7, 2}}},
                     Pattern(35, 4)),
        OneDirectory(false, 21, 6, 1, 1, 3, 2, {{305, 2, {'x', 'y', 'z', 'w', 'v', 0}}},
                     Pattern(18, 5)),
    };
    FileFixture f;
    for (const std::string& file : files) {
        for (size_t cut = 0; cut < file.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            MsgCapture capture;
            ImageGuard g(f.Read(file.substr(0, cut)));
            ASSERT_EQ(g.image, nullptr);
            if (cut >= 4) {
                ASSERT_NE(capture.Text(), "");
            }
        }
        for (size_t at = 0; at < file.size(); ++at) {
            // 0xFF inverts the byte, 0x01 moves a number by one, and 0x80 flips the top bit, which
            // makes counts and offsets huge or negative.
            for (int flip : {0xFF, 0x01, 0x80}) {
                std::string bad = file;
                bad[at] = static_cast<char>(bad[at] ^ flip);
                MsgCapture capture;
                ImageGuard g(f.Read(bad));
                // A damaged file may still give an image, for instance when only pixel data
                // changed. Then the dimensions must agree with each other and the memory must stay
                // in proportion to the file.
                if (g.image != nullptr) {
                    ASSERT_GT(g.image->width, 0);
                    ASSERT_EQ(g.image->rowCount, g.image->height);
                    // Allows roughly 16 bytes of rows for each byte of the file, so a flipped
                    // width or length cannot lead to a huge allocation.
                    ASSERT_LE(static_cast<size_t>(g.image->rowBytes / 4) *
                                  static_cast<size_t>(g.image->height),
                              4 * file.size());
                }
            }
        }
        // The undamaged file must still read after hundreds of failed reads, which shows that no
        // state of theirs is left in the module.
        ImageGuard good(f.Read(file));
        ASSERT_NE(good.image, nullptr);
        ASSERT_EQ(ImageWriteFile_TIF(good.image, dir.File("next.tif").c_str()), 0);
    }
}

// Each allocation failing in turn: null and one out-of-memory report, nothing leaked.
TEST(TiffRead, AllocationFailures) {
    std::vector<uint32_t> map(768, 0xFF00);
    const std::string file =
        OneDirectory(false, 7, 5, 8, 3, 7, 2, {{320, SHORT, map}}, Pattern(35, 4));
    FileFixture f;
    ImageReadFile_TIF("/no/such/file.tif");  // releases the strip lists of earlier reads
    // Taken after the missing-file read, because the strip lists stay allocated between reads and
    // would distort the count.
    int32_t live = PtrLiveBlocks;
    bool succeeded = false;
    // Each turn lets one more allocation succeed, until a read gets through without reaching the
    // failing one. The bound of 40 ends the loop should that never happen, and the check after it
    // then fails.
    for (int32_t k = 1; k < 40 && !succeeded; ++k) {
        SCOPED_TRACE(k);
        MsgCapture capture;
        Image* image = nullptr;
        {
            // The inner block ends the forced failure before anything else is allocated or
            // checked.
            ScopedValue<int32_t> fail(PtrFailCountdown, k);
            image = f.Read(file);
            // Has to be read inside the block, as leaving it restores the countdown. A value above
            // 0 means the read made fewer than k allocations.
            succeeded = PtrFailCountdown > 0;  // the k-th allocation never came
        }
        if (succeeded) {
            EXPECT_NE(image, nullptr);
            EXPECT_EQ(capture.Text(), "");
        } else {
            EXPECT_EQ(image, nullptr);
            ASSERT_EQ(capture.messages().size(), 1u);
            EXPECT_NE(capture.Text().find("Speichermangel"), std::string::npos) << capture.Text();
        }
        ImageFree(&image);
        // Frees the strip lists the read may have left, so that the block count can be compared
        // with the one taken before the loop.
        EXPECT_EQ(ImageReadFile_TIF("/no/such/file.tif"), nullptr);  // releases the strip lists
        EXPECT_EQ(PtrLiveBlocks, live);
    }
    EXPECT_TRUE(succeeded);
}

TEST(TiffRead, RowPutStaysInsideTheTarget) {
    ImageGuard g(ImageCreate(5, 2, 8));
    // Declared after the guard and therefore undone first, so ImageRowTarget no longer points to
    // the image when it is freed.
    ScopedValue<Image*> target(ImageRowTarget, g.image);
    const uint8_t row[16] = {1, 2, 3};
    EXPECT_EQ(ImageRowPut(1, row, 3), 0);
    EXPECT_EQ(g.image->rows[1][2], 3);
    // Row 2 is the first one past a two-row image. This call and the next try both ends of the row
    // range, and the last one asks for one byte more than a row holds.
    EXPECT_EQ(ImageRowPut(2, row, 3), -1);
    EXPECT_EQ(ImageRowPut(-1, row, 3), -1);
    EXPECT_EQ(ImageRowPut(0, row, g.image->rowBytes + 1), -1);
}

}  // namespace
