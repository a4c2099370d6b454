// The JPEG writer and reader on several threads against one thread, at every processor level
// this machine has: the same bytes and the same pixels and reports for 1, 2, 3 and all
// processors, over the fixtures, random pictures of odd sizes, every depth and colour model,
// and damaged files; the progress hook and the failure paths as with one thread. Small pictures
// normally keep to one thread, so the tests lower that bound to none.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/ptr.h"
#include "image/image.h"
#include "image/reader.h"
#include "jpeg/jpeg.h"
#include "jpeg/jpeg_forms.h"
#include "jpeg/jpeg_read.h"
#include "platform/pool.h"
#include "tests/jpeg/jpeg_write_failures.h"
#include "tests/jpeg/jpeg_write_fixtures.h"
#include "tests/support/levels.h"
#include "tests/support/support.h"
#include "tests/support/threads.h"

namespace {

// Empty when the two agree, else where they first differ.
std::string FirstDifference(const std::string& have, const std::string& want) {
    const auto at = std::mismatch(have.begin(), have.end(), want.begin(), want.end());
    if (at.first == have.end() && at.second == want.end()) return "";
    return "first difference at byte " + std::to_string(at.first - have.begin()) + " of " +
           std::to_string(want.size()) + " (have " + std::to_string(have.size()) + ")";
}

// Random pixels of every kind: a picture whose coefficients take long codes and whose coded
// bytes hold many 0xFF.
Image* Noise(int16_t width, int16_t height, int16_t bits, uint32_t seed, bool palette) {
    Image* image = ImageCreatePlus(width, height, bits, nullptr);
    if (image == nullptr) return nullptr;
    image->colorModel = bits == 24 ? ImageModelBGR : palette ? ImageModelPalette : ImageModelGrey;
    std::mt19937 random(seed);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < image->rowBytes; ++x) {
            image->rows[y][x] = static_cast<uint8_t>(random());
        }
    }
    if (palette) {
        image->palette = static_cast<uint8_t*>(PtrAlloc(768));
        image->paletteCount = 256;
        for (int32_t i = 0; i < 768; ++i) image->palette[i] = static_cast<uint8_t>(random());
    }
    return image;
}

struct Picture {
    std::string name;
    Image* (*make)();
};

const Picture kPictures[] = {
    {"natural 4:4:4 RGB", [] { return FixtureNatural(203, 117, ImageModelRGB); }},
    {"natural BGR, many blocks", [] { return FixtureNatural(701, 203, ImageModelBGR); }},
    // 26 bands: more than the writer's ring has slots on two and three threads (8, 12), so
    // that the slots are used again.
    {"natural BGR, several chunks", [] { return FixtureNatural(701, 611, ImageModelBGR); }},
    {"track cells", [] { return FixtureTrack(256, 136, 7); }},
    {"track one-pixel cells", [] { return FixtureTrack(257, 77, 1); }},
    {"grey", [] { return FixtureGrey(150, 99); }},
    {"one pixel", [] { return FixtureNatural(1, 1); }},
    {"one row", [] { return FixtureNatural(3001, 1); }},
    {"one column of 16384 rows", [] { return FixtureGrey(3, 16384); }},
    {"noise 24-bit, odd sides", [] { return Noise(333, 97, 24, 1, false); }},
    // Over 256 KiB of coded data: the writer's bytes go in several writes.
    {"noise 24-bit, several writes", [] { return Noise(601, 301, 24, 6, false); }},
    {"noise 8-bit grey", [] { return Noise(129, 65, 8, 2, false); }},
    {"noise 8-bit palette", [] { return Noise(67, 131, 8, 3, true); }},
    {"noise 4-bit palette", [] { return Noise(45, 37, 4, 4, true); }},
    {"noise 1-bit", [] { return Noise(99, 41, 1, 5, false); }},
};

class JpegThreads : public AtCpuLevel {
  protected:
    ScopedValue<int32_t> everyPicture_{JpegBandsMinPixels, 0};
    ScopedValue<int32_t> everyFile_{JpegRowsMinPixels, 0};
};

// The file's bytes and the rows the progress hook was given.
struct Written {
    std::string bytes;
    std::vector<int32_t> rows;
};

std::vector<int32_t>* progressRows = nullptr;

int16_t RecordRow(const Image*, uint16_t row, uint16_t) {
    progressRows->push_back(row);
    return 0;
}

Written Write(const Picture& p, int16_t threads, const std::string& path) {
    ScopedValue<int16_t> count(ImageThreads, threads);
    Written w;
    progressRows = &w.rows;
    ScopedValue<ImageProgressFn> hook(ImageProgressHook, RecordRow);
    Image* image = p.make();
    EXPECT_EQ(ImageWriteFile_JPG(image, path.c_str()), 0);
    ImageFree(&image);
    progressRows = nullptr;
    w.bytes = ReadFileBytes(path);
    return w;
}

std::vector<std::pair<int16_t, int32_t>> ThreadsAndBands() {
    std::vector<std::pair<int16_t, int32_t>> out;
    for (int16_t threads : TestThreadCounts(2)) {
        for (int32_t blocks : {JpegBandBlocks, 1}) out.emplace_back(threads, blocks);
    }
    return out;
}

TEST_P(JpegThreads, WriterBytesAreTheOneThreadBytes) {
    TempDir dir;
    const std::string path = dir.File("out.jpg");
    for (const Picture& p : kPictures) {
        SCOPED_TRACE(p.name);
        const Written want = Write(p, 1, path);
        // Bands of the usual size, and of one MCU row: many bands, the ring's slots used again.
        for (const auto& [threads, bandBlocks] : ThreadsAndBands()) {
            SCOPED_TRACE(std::to_string(threads) + " threads, bands of " +
                         std::to_string(bandBlocks) + " blocks");
            ScopedValue<int32_t> bands(JpegBandBlocks, bandBlocks);
            const Written have = Write(p, threads, path);
            EXPECT_EQ(FirstDifference(have.bytes, want.bytes), "");
            // Rising rows from the first to the last, which says the write is over.
            ASSERT_FALSE(have.rows.empty());
            EXPECT_EQ(have.rows.front(), 0);
            EXPECT_EQ(have.rows.back(), want.rows.back());
            EXPECT_TRUE(std::is_sorted(have.rows.begin(), have.rows.end()));
        }
    }
}

// A read's pixels (without row padding), reports and progress rows.
struct Decoded {
    std::string pixels, messages;
    std::vector<int32_t> rows;
};

Decoded Read(const std::string& path, int16_t threads) {
    ScopedValue<int16_t> count(ImageThreads, threads);
    Decoded d;
    progressRows = &d.rows;
    ScopedValue<ImageProgressFn> hook(ImageProgressHook, RecordRow);
    MsgCapture capture;
    Image* image = JpegHeader(path.c_str());
    if (image != nullptr) {
        const auto bytes = static_cast<size_t>(image->width) * image->bitsPerPixel / 8u;
        for (int y = 0; y < image->height; ++y) {
            d.pixels.append(reinterpret_cast<const char*>(image->rows[y]), bytes);
        }
    }
    ImageFree(&image);
    progressRows = nullptr;
    d.messages = capture.Text();
    return d;
}

TEST_P(JpegThreads, ReaderPixelsAndReportsAreTheOneThreadOnes) {
    TempDir dir;
    std::vector<std::string> paths;
    for (const Picture& p : kPictures) {
        paths.push_back(dir.File("p" + std::to_string(paths.size()) + ".jpg"));
        const std::string bytes = Write(p, 1, paths.back()).bytes;
        // Damaged copies: cut in the coded data, and a run of bytes overwritten there.
        if (bytes.size() < 2000) continue;
        paths.push_back(dir.File("p" + std::to_string(paths.size()) + "cut.jpg"));
        WriteFileBytes(paths.back(), bytes.substr(0, bytes.size() * 2 / 3));
        std::string hit = bytes;
        std::mt19937 random(static_cast<uint32_t>(paths.size()));
        for (size_t i = hit.size() / 2; i < hit.size() / 2 + 40; ++i) {
            hit[i] = static_cast<char>(random());
        }
        paths.push_back(dir.File("p" + std::to_string(paths.size()) + "hit.jpg"));
        WriteFileBytes(paths.back(), hit);
    }
    // Files made by another encoder: 4:4:4, 4:2:0, 4:2:2 with restarts, grey.
    for (const char* peer :
         {"flat444.jpg", "grey16.jpg", "restart444.jpg", "ycc420.jpg", "ycc422_restart.jpg"}) {
        paths.push_back(std::string(RASTREX_SOURCE_DIR) + "/tests/data/jpeg/" + peer);
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const Decoded want = Read(path, 1);
        for (int16_t threads : TestThreadCounts(2)) {
            SCOPED_TRACE(threads);
            const Decoded have = Read(path, threads);
            EXPECT_EQ(FirstDifference(have.pixels, want.pixels), "");
            EXPECT_EQ(have.messages, want.messages);
            EXPECT_EQ(have.rows, want.rows);
        }
    }
}

// The coded data of a file of one scan: from behind the SOS segment to the last marker.
struct CodedSpan {
    size_t begin, end;
};

CodedSpan FindCoded(const std::string& bytes) {
    const size_t sos = bytes.find("\xFF\xDA");
    const auto length = static_cast<size_t>(static_cast<uint8_t>(bytes[sos + 2]) << 8 |
                                            static_cast<uint8_t>(bytes[sos + 3]));
    return {sos + 2 + length, bytes.rfind("\xFF\xD9")};
}

// Damaged copies of a file, each a kind of fault the split decoding must leave to one thread
// (or meet exactly as one thread does): cut, bits flipped, markers inserted, stuffing broken,
// bytes before the end marker.
std::vector<std::pair<std::string, std::string>> Damaged(const std::string& bytes) {
    const CodedSpan c = FindCoded(bytes);
    const size_t mid = c.begin + (c.end - c.begin) / 2;
    auto insert = [&](size_t at, const std::string& what) {
        std::string d = bytes;
        d.insert(at, what);
        return d;
    };
    auto flip = [&](size_t at, int bit) {
        std::string d = bytes;
        d[at] = static_cast<char>(d[at] ^ (1 << bit));
        return d;
    };
    std::vector<std::pair<std::string, std::string>> out = {
        {"cut at a third", bytes.substr(0, c.begin + (c.end - c.begin) / 3)},
        {"cut before the end marker", bytes.substr(0, c.end)},
        {"cut in the last coded byte", bytes.substr(0, c.end - 1)},
        {"a bit flipped early", flip(c.begin + 3, 5)},
        {"a bit flipped in the middle", flip(mid, 0)},
        {"a bit flipped in the last byte", flip(c.end - 1, 7)},
        {"a restart marker inserted", insert(mid, "\xFF\xD0")},
        {"an end marker inserted", insert(mid, "\xFF\xD9")},
        {"a table marker inserted", insert(mid, "\xFF\xC4")},
        {"one byte before the end marker", insert(c.end, "\x12")},
        {"bytes before the end marker", insert(c.end, std::string(9, '\x5A'))},
        {"fill bytes before the end marker", insert(c.end, "\xFF\xFF")},
    };
    // Stuffing: the zero behind a 0xFF dropped, or turned into a marker code.
    const size_t ff = bytes.find(std::string("\xFF\x00", 2), mid);
    if (ff != std::string::npos && ff < c.end) {
        std::string dropped = bytes;
        dropped.erase(ff + 1, 1);
        out.emplace_back("a stuffed zero dropped", dropped);
        std::string coded = bytes;
        coded[ff + 1] = '\x01';
        out.emplace_back("a stuffed zero made 0x01", coded);
    }
    // Damaged tables, the coded bits left as they are: the first AC table's shortest code
    // length gives one code to the next length, which leaves the codes that begin with as many
    // ones as that next length unused (bad codes within the first few bits); the first DC
    // table's first symbol becomes 16, a category the one-thread decoder refuses.
    bool dc = false, ac = false;
    for (size_t at = bytes.find("\xFF\xC4"); at != std::string::npos && at < c.begin;
         at = bytes.find("\xFF\xC4", at + 2)) {
        const size_t end = at + 2 +
                           (size_t{static_cast<uint8_t>(bytes[at + 2])} << 8 |
                            static_cast<uint8_t>(bytes[at + 3]));
        for (size_t table = at + 4; table + 17 <= end;) {
            const size_t counts = table + 1;
            size_t symbols = 0;
            for (size_t i = 0; i < 16; ++i) symbols += static_cast<uint8_t>(bytes[counts + i]);
            std::string d = bytes;
            if ((static_cast<uint8_t>(bytes[table]) >> 4) == 0 && !dc) {
                d[counts + 16] = '\x10';
                out.emplace_back("a DC symbol above 15", d);
                dc = true;
            } else if ((static_cast<uint8_t>(bytes[table]) >> 4) == 1 && !ac) {
                size_t shortest = counts;
                while (d[shortest] == 0) ++shortest;
                d[shortest] = static_cast<char>(d[shortest] - 1);
                d[shortest + 1] = static_cast<char>(d[shortest + 1] + 1);
                out.emplace_back("an AC code moved one length on", d);
                ac = true;
            }
            table = counts + 16 + symbols;
        }
    }
    return out;
}

// The split entropy decoding against one thread: the same pixels, reports and progress rows
// for every thread count and segment size, from segments of one byte (whose guessed starts
// fall in every place of a code, and many of which never meet their neighbour) up to four a
// thread, the unstuffing cut into parts of the same bytes (ends on stuffed zeros among them);
// for undamaged files the split form is shown to have decoded them. The split
// decoding is the same at every processor level (the reader test above takes it at each, in
// four segments a thread), so this runs at the machine's.
TEST(JpegSplitThreads, PixelsAndReportsAreTheOneThreadOnes) {
    ScopedValue<int32_t> everyFile(JpegRowsMinPixels, 0);
    TempDir dir;
    struct File {
        std::string path;
        bool whole;  // undamaged
        // Noise: no block ends before its 63rd coefficient, so a chain from a guessed start
        // seldom falls into step at an MCU start within the few hundred bytes that segments
        // of a few bytes keep; those files are left to one thread.
        bool late = false;
    };
    std::vector<File> files;
    const Picture* sources[] = {&kPictures[0], &kPictures[2], &kPictures[3], &kPictures[4],
                                &kPictures[7], &kPictures[8], &kPictures[10]};
    for (const Picture* p : sources) {
        files.push_back({dir.File("s" + std::to_string(files.size()) + ".jpg"), true});
        files.back().late = p == &kPictures[8];
        const std::string bytes = Write(*p, 1, files.back().path).bytes;
        if (p != &kPictures[0] && p != &kPictures[8]) continue;
        for (const auto& [name, damaged] : Damaged(bytes)) {
            files.push_back({dir.File("s" + std::to_string(files.size()) + ".jpg"), false});
            WriteFileBytes(files.back().path, damaged);
        }
    }
    for (const char* peer : {"ycc420.jpg", "grey16.jpg", "flat444.jpg"}) {
        files.push_back({std::string(RASTREX_SOURCE_DIR) + "/tests/data/jpeg/" + peer, true});
    }
    // 4:2:0 damaged as well.
    const std::string ycc420 = ReadFileBytes(files[files.size() - 3].path);
    for (const auto& [name, damaged] : Damaged(ycc420)) {
        files.push_back({dir.File("s" + std::to_string(files.size()) + ".jpg"), false});
        WriteFileBytes(files.back().path, damaged);
    }
    for (const File& f : files) {
        SCOPED_TRACE(f.path);
        const Decoded want = Read(f.path, 1);
        for (const int32_t segment : {1, 7, 64, 0}) {
            SCOPED_TRACE("segments of " + std::to_string(segment) + " bytes");
            ScopedValue<int32_t> bytes(JpegSplitSegmentBytes, segment);
            for (int16_t threads : TestThreadCounts(2)) {
                SCOPED_TRACE(threads);
                const int32_t scans = JpegSplitScans;
                const Decoded have = Read(f.path, threads);
                EXPECT_EQ(FirstDifference(have.pixels, want.pixels), "");
                EXPECT_EQ(have.messages, want.messages);
                EXPECT_EQ(have.rows, want.rows);
                if (f.whole && want.rows.size() > 2 && (!f.late || segment == 0 || segment >= 64)) {
                    EXPECT_EQ(JpegSplitScans, scans + 1);
                }
            }
        }
    }
}

// A frame of three components whose one scan holds only the first (the coded data of a grey
// file): the other two strips are never filled and the colour conversion reads them as the
// one-thread loop's, zeros. The split form's strips come from used memory: a colour picture of
// the same width is read first, so that its strips' blocks, full of samples, are taken again.
TEST(JpegSplitThreads, ComponentsTheScanLeavesOutReadAsWithOneThread) {
    ScopedValue<int32_t> everyFile(JpegRowsMinPixels, 0);
    TempDir dir;
    const std::string grey = dir.File("grey.jpg");
    std::string bytes = Write(kPictures[5], 1, grey).bytes;
    const size_t sof = bytes.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    ASSERT_EQ(bytes[sof + 9], '\x01');  // Nf
    bytes[sof + 3] = static_cast<char>(bytes[sof + 3] + 6);
    bytes[sof + 9] = '\x03';
    bytes.insert(sof + 13, std::string("\x02\x11\x00\x03\x11\x00", 6));
    const std::string path = dir.File("frame3scan1.jpg");
    WriteFileBytes(path, bytes);
    const std::string colour = dir.File("colour.jpg");
    Write({"colour", [] { return FixtureNatural(150, 99, ImageModelRGB); }}, 1, colour);
    const Decoded want = Read(path, 1);
    ASSERT_FALSE(want.pixels.empty()) << want.messages;
    for (int16_t threads : TestThreadCounts(2)) {
        SCOPED_TRACE(threads);
        Read(colour, 1);  // leaves its filled strips to the memory taken next
        const int32_t scans = JpegSplitScans;
        const Decoded have = Read(path, threads);
        EXPECT_EQ(JpegSplitScans, scans + 1);
        EXPECT_EQ(FirstDifference(have.pixels, want.pixels), "");
        EXPECT_EQ(have.messages, want.messages);
        EXPECT_EQ(have.rows, want.rows);
    }
}

// Memory running out at every allocation of a split read: where the split form's own blocks
// fail it leaves the scan to the pipeline form without a word, so the read is the whole one;
// elsewhere the read reports it as one thread does. Nothing is left allocated.
TEST(JpegSplitThreads, MemoryFailuresLeaveTheScanToTheOtherForms) {
    ScopedValue<int32_t> everyFile(JpegRowsMinPixels, 0);
    ScopedValue<int16_t> language(MsgLanguage, 1);
    TempDir dir;
    const std::string path = dir.File("in.jpg");
    Image* image = FixtureNatural(300, 200);
    ASSERT_EQ(ImageWriteFile_JPG(image, path.c_str()), 0);
    ImageFree(&image);
    const Decoded want = Read(path, 1);
    bool quiet = false, whole = false;
    for (int32_t k = 1; k < 400 && !whole; ++k) {
        SCOPED_TRACE(k);
        const int32_t live = PtrLiveBlocks;
        PtrFailCountdown = k;
        const Decoded have = Read(path, 3);
        const bool reached = PtrFailCountdown == 0;
        PtrFailCountdown = 0;
        EXPECT_EQ(PtrLiveBlocks, live);
        if (have.messages.empty()) {
            EXPECT_EQ(FirstDifference(have.pixels, want.pixels), "");
            EXPECT_EQ(have.rows, want.rows);
            quiet = quiet || reached;
            whole = !reached;
        } else {
            EXPECT_NE(have.messages.find("out of memory"), std::string::npos) << have.messages;
        }
    }
    EXPECT_TRUE(quiet);  // some failure was the split form's own
    EXPECT_TRUE(whole);
}

RASTREX_AT_CPU_LEVELS(JpegThreads);

// A band's bits placed after every carry of 0 ... 7 bits, by the reference and by the wider
// form where the processor has it: the bytes and the carry left over are those of the bits
// taken one at a time, a 0x00 behind every 0xFF byte, and nothing is stored past the room the
// whole bytes may take. Lengths below a byte, around the 32-bit and 32-byte steps and long;
// bits with many 0xFF bytes.
TEST(JpegThreadsStitching, BandBitsAfterEveryCarryAsBitByBit) {
    std::vector<std::pair<const char*, JpegStuffBitsFn>> forms = {{"reference", JpegStuffBits}};
#if RASTREX_X86 && defined(__x86_64__)
    if (CpuHasVbmi2()) forms.emplace_back("VBMI2", JpegStuffBitsVbmi2);
#endif
    std::mt19937 random(7);
    for (const int64_t bitCount :
         {int64_t{0}, int64_t{1}, int64_t{5}, int64_t{8}, int64_t{31}, int64_t{32}, int64_t{33},
          int64_t{71}, int64_t{263}, int64_t{264}, int64_t{520}, int64_t{1000}, int64_t{4099}}) {
        std::vector<uint8_t> bits(static_cast<size_t>(bitCount / 8 + 1));
        for (uint8_t& b : bits) b = random() % 3 == 0 ? 0xFF : static_cast<uint8_t>(random());
        // A band coder leaves zeros behind its last bit.
        if (bitCount % 8 != 0)
            bits[bits.size() - 1] &= static_cast<uint8_t>(0xFF00 >> (bitCount % 8));
        for (int32_t carried = 0; carried < 8; ++carried) {
            SCOPED_TRACE(std::to_string(bitCount) + " bits after " + std::to_string(carried));
            const JpegBitCarry in = {static_cast<uint32_t>(random()) & ((1u << carried) - 1),
                                     carried};
            std::vector<int> stream;
            for (int32_t i = carried - 1; i >= 0; --i) stream.push_back((in.bits >> i) & 1);
            for (int64_t i = 0; i < bitCount; ++i)
                stream.push_back((bits[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1);
            std::string want;
            size_t at = 0;
            for (; at + 8 <= stream.size(); at += 8) {
                int byte = 0;
                for (size_t i = at; i < at + 8; ++i) byte = 2 * byte + stream[i];
                want += static_cast<char>(byte);
                if (byte == 0xFF) want += '\0';
            }
            uint32_t rest = 0;
            for (size_t i = at; i < stream.size(); ++i)
                rest = 2 * rest + static_cast<uint32_t>(stream[i]);

            const size_t room = 2 * (stream.size() / 8);
            for (const auto& [name, stuff] : forms) {
                SCOPED_TRACE(name);
                std::vector<uint8_t> out(room + 64, 0xA5);
                const int64_t n = stuff(bits.data(), bitCount, in, out.data());
                EXPECT_EQ(
                    std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n)),
                    want);
                EXPECT_EQ(std::count(out.begin() + static_cast<ptrdiff_t>(room), out.end(), 0xA5),
                          64);
            }
            const JpegBitCarry after = JpegCarryAfter(bits.data(), bitCount, in);
            EXPECT_EQ(after.count, static_cast<int32_t>(stream.size() - at));
            EXPECT_EQ(after.bits, rest);
        }
    }
}

// More threads than bands and than the pool may get: 64 asked, the system refusing every new
// thread (the pool makes do with those it has, or none), then giving them. The writer's bytes
// and the reader's pixels and reports stay the one-thread ones.
TEST(JpegThreadsFailures, ThreadsTheSystemRefusesAndMoreThreadsThanBands) {
    ScopedValue<int32_t> everyPicture(JpegBandsMinPixels, 0);
    ScopedValue<int32_t> everyFile(JpegRowsMinPixels, 0);
    TempDir dir;
    const std::string path = dir.File("out.jpg");
    for (const Picture* p : {&kPictures[1], &kPictures[3], &kPictures[7], &kPictures[10]}) {
        SCOPED_TRACE(p->name);
        const Written want = Write(*p, 1, path);
        const Decoded wantRead = Read(path, 1);
        for (const int32_t refusals : {1000, 0}) {
            SCOPED_TRACE(refusals);
            ScopedValue<int32_t> refuse(SysThreadStartRefusals, refusals);
            const Written have = Write(*p, 64, path);
            EXPECT_EQ(FirstDifference(have.bytes, want.bytes), "");
            EXPECT_EQ(have.rows.back(), want.rows.back());
            const Decoded read = Read(path, 64);
            EXPECT_EQ(FirstDifference(read.pixels, wantRead.pixels), "");
            EXPECT_EQ(read.messages, wantRead.messages);
            EXPECT_EQ(read.rows, wantRead.rows);
        }
    }
}

// A write on several threads that fails for memory or on a full device says so as one thread
// does and leaves nothing behind.
TEST(JpegThreadsFailures, MemoryAndWriteErrorsAsWithOneThread) {
    ScopedValue<int32_t> everyPicture(JpegBandsMinPixels, 0);
    ScopedValue<int16_t> threads(ImageThreads, 3);
    ScopedValue<int16_t> language(MsgLanguage, 1);
    Image* image = FixtureNatural(300, 200);
    bool succeeded = false;
    for (int32_t k = 1; k < 200 && !succeeded; ++k) {
        SCOPED_TRACE(k);
        const FailingWrite w = JpegWriteFailingAt(image, k);
        EXPECT_EQ(w.leaked, 0);
        if (w.result == 0 && !w.reached) {
            EXPECT_EQ(w.messages, "");
            succeeded = true;
            continue;
        }
        EXPECT_EQ(w.result, -1);
        EXPECT_NE(w.messages.find("out of memory"), std::string::npos) << w.messages;
        EXPECT_FALSE(w.fileLeft);
    }
    EXPECT_TRUE(succeeded);
    if (std::filesystem::exists("/dev/full")) {
        // A write that fails while the workers still code ends the job without a wait for it
        // (the noise gives over 256 KiB of coded data, which the writer writes in pieces).
        Image* noise = Noise(901, 611, 24, 7, false);
        for (Image* picture : {image, noise}) {
            MsgCapture capture;
            EXPECT_EQ(ImageWriteFile_JPG(picture, "/dev/full"), -1);
            EXPECT_EQ(
                capture.Text(),
                "JpegWrite: file=/dev/full Output file write error (No space left on device)\n");
        }
        ImageFree(&noise);
    }
    ImageFree(&image);
}

}  // namespace
