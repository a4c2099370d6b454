// rastrex-convert as a process: conversions between the formats, refusals and exit codes (the
// printed lines in the platform's console bytes, ConsoleBytes).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "tests/tiff/tiff_testing.h"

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
    // The names in the folder, sorted: what a refused conversion must leave as it found it.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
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
        // The long and the short forms of the names, in any case.
        {"maze.tif", "e.jpeg", "\xFF\xD8\xFF"},
        {"e.jpeg", "f.TIFF", "II*"},
        {"f.TIFF", "g.JPE", "\xFF\xD8\xFF"},
        {"g.JPE", "h.tiff", "II*"},
        {"maze.tif", "i.Tiff", "II*"},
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
    EXPECT_EQ(ReadFileBytes(dir_.File("i.Tiff")), ReadFileBytes(dir_.File("maze.tif")));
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

// Inputs that give no picture: one line saying why, exit code 1, no output and nothing else
// left in the folder.
TEST_F(Convert, InputsWithoutAPictureWriteNothing) {
    const std::string jpeg = ReadFileBytes(dir_.File("maze.jpg"));
    // Cut after the frame header: the size is known, no row can be decoded.
    WriteFileBytes(dir_.File("cut.jpg"), jpeg.substr(0, jpeg.find("\xFF\xC0") + 2 + 17));
    WriteFileBytes(dir_.File("junk.tif"), "no picture here, only words");
    WriteFileBytes(dir_.File("photo.tif"), jpeg);  // a JPEG file under a TIFF name
    WriteFileBytes(dir_.File("empty.jpg"), "");
    std::filesystem::create_directory(dir_.File("folder.jpg"));
    std::filesystem::create_directory(dir_.File("folder.tif"));
    const struct {
        const char* in;
        const char* out;
        std::string message;
    } cases[] = {
        {"cut.jpg", "out.tif",
         "Fehler in JpegRetChr: unexpected EOF\nFehler in ImageCreateFile_JPG: Empty JPEG file\n"},
        {"junk.tif", "out.jpg", "Fehler in ImageReadFile_TIF: file=junk.tif kein TIFF\n"},
        {"photo.tif", "out.jpg", "Fehler in ImageReadFile_TIF: file=photo.tif kein TIFF\n"},
        {"missing.tif", "out.jpg",
         "Fehler in ImageReadFile_TIF: file=missing.tif beim \xC3\x96"
         "ffnen (Datei oder Ordner nicht vorhanden)\n"},
        {"missing.jpeg", "out.tif",
         "Fehler in ImageCreateFile_JPG: file=missing.jpeg beim \xC3\x96"
         "ffnen (Datei oder Ordner nicht vorhanden)\n"},
        {"folder.jpg", "out.tif",
         "Fehler in ImageCreateFile_JPG: file=folder.jpg beim \xC3\x96"
         "ffnen (Ist ein Ordner)\n"},
        {"folder.tif", "out.jpg",
         "Fehler in ImageReadFile_TIF: file=folder.tif beim \xC3\x96"
         "ffnen (Ist ein Ordner)\n"},
        {"empty.jpg", "out.tif",
         "Fehler in JpegRetChr: unexpected EOF\nFehler in JpegReadFileHeader: Not a JPEG file\n"
         "Fehler in JpegHeader\n"},
    };
    const std::vector<std::string> before = Listing();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        ProcessResult result = Run({c.in, c.out});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, ConsoleBytes(c.message));
        EXPECT_EQ(Listing(), before);
    }
    // An output that exists stays as it was.
    const std::string old = ReadFileBytes(dir_.File("maze.tif"));
    EXPECT_EQ(Run({"junk.tif", "maze.tif"}).exitCode, 1);
    EXPECT_EQ(ReadFileBytes(dir_.File("maze.tif")), old);
    EXPECT_EQ(Listing(), before);
}

// A JPEG file cut inside its scan after some strips were decoded gives those rows (the rest
// black): the TIFF file is written and the exit code says that the input was damaged.
TEST_F(Convert, APartialJpegIsStillWritten) {
    std::string track = "16\n40\n";
    for (int row = 0; row < 40; ++row) {
        for (int x = 0; x < 16; ++x) track += static_cast<char>('A' + (x * 7 + row * 3) % 26);
        track += '\n';
    }
    WriteFileBytes(dir_.File("tall.trk"), track);
    ASSERT_EQ(RunProcess(Dir(), {RASTREX_EXE, "tall.trk"}).exitCode, 0);
    const std::string jpeg = ReadFileBytes(dir_.File("tall.jpg"));
    const size_t scan = jpeg.find("\xFF\xDA");
    WriteFileBytes(dir_.File("cut.jpg"), jpeg.substr(0, scan + (jpeg.size() - scan) / 2));
    ProcessResult result = Run({"cut.jpg", "cut.tif"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, ConsoleBytes("Fehler in JpegRetChr: unexpected EOF\n"
                                       "Fehler in JPEG: premature end of data segment\n"));
    EXPECT_EQ(ReadFileBytes(dir_.File("cut.tif")).size(), 216u + 3 * 16 * 40);
}

// Damaged TIFF files: each damage gets one line. Where a picture is left (rows of the strips
// that are there, colours of the entries the map has) it is written and the exit code says that
// the input was damaged; without one nothing is written.
TEST_F(Convert, DamagedTiffFilesAreReported) {
    using Field = tifftest::Builder::Field;
    constexpr uint16_t SHORT = 3, LONG = 4;
    const std::string rows(4 * 6, '\x40');  // 4 x 6 grey, three strips of two rows
    auto file = [&](std::vector<uint32_t> offsets, std::vector<Field> extra) {
        tifftest::Builder b(false);
        const uint32_t at = b.Data(rows);
        for (uint32_t& o : offsets) o += at;
        std::vector<Field> fields = {{256, LONG, {4}},
                                     {257, LONG, {6}},
                                     {258, SHORT, {8}},
                                     {262, SHORT, {1}},
                                     {278, SHORT, {2}}};
        if (!offsets.empty()) fields.push_back({273, LONG, offsets});
        fields.insert(fields.end(), extra.begin(), extra.end());
        b.AddDirectory(fields);
        return b.Bytes();
    };
    const std::vector<uint32_t> strips = {0, 8, 16};
    const struct {
        const char* name;
        std::string bytes;
        std::string message;
        bool written;
    } cases[] = {
        {"no StripOffsets", file({}, {}), "ImageReadFile_TIF: StripOffsets fehlt", false},
        {"two StripOffsets for three strips", file({0, 8}, {}),
         "ImageReadFile_TIF: StripOffsets=2 strips=3 nicht konsistent", true},
        {"StripByteCounts 0", file(strips, {{279, LONG, {8, 0, 8}}}),
         "ImageReadFile_TIF: strip=1 StripByteCounts=0 ausserhalb des Bereichs", true},
        {"StripByteCounts past the file", file(strips, {{279, LONG, {8, 8, 90000}}}),
         "ImageReadFile_TIF: strip=2 StripByteCounts=90000 ausserhalb des Bereichs", true},
        {"palette without ColorMap", file(strips, {{262, SHORT, {3}}}),
         "ImageReadFile_TIF: ColorMap fehlt", false},
        {"ColorMap for 4 bits",
         file(strips, {{262, SHORT, {3}}, {320, SHORT, std::vector<uint32_t>(48, 0x8080)}}),
         "ImageReadFile_TIF: ColorMap=48 bits=8 nicht konsistent", true},
        {"SamplesPerPixel 0", file(strips, {{277, SHORT, {0}}}),
         "ImageReadFile_TIF: samples=0 nicht unterst\xC3\xBCtzt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(dir_.File("damaged.tif"), c.bytes);
        ProcessResult result = Run({"damaged.tif", "out.tif"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, ConsoleBytes("Fehler in " + c.message + "\n"));
        EXPECT_EQ(Exists("out.tif"), c.written);
        std::filesystem::remove(dir_.path() / "out.tif");
    }
}

}  // namespace
