// TIFF writer: takes an image of 1, 4, 8 or 24 bits per pixel and gives a little-endian TIFF
// with one directory and one strip, in one forward pass (header, directory with placeholders,
// rows, out-of-line values) followed by the rewrite of the entries known only at the end.
#include <cstring>

#include "base/buffer.h"
#include "base/cpu.h"
#include "base/file.h"
#include "base/msg.h"
#include "base/ptr.h"
#include "image/reader.h"
#include "platform/pool.h"
#include "tiff/tiff.h"
#include "tiff/tiff_dir.h"
#include "tiff/tiff_forms.h"
#include "tiff/tiff_messages.h"

TiffDirectory TiffDir = {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0,       0, 0,      0,
                         0,  0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr};
TiffEntryRecord TiffEntry = {};
// clang-format off
const TiffType TiffTypes[TiffTypeCount] = {
    {"NOTYPE", 1}, {"BYTE", 1}, {"ASCII", 1}, {"SHORT", 2}, {"LONG", 4}, {"RATIONAL", 8},
};
// clang-format on

int16_t TiffWriteCompression = 1;
int16_t TiffMinIsWhite = 1;
int16_t TiffInvert = 0;
TiffEncodeFn TiffEncodeHook2 = nullptr;
TiffEncodeFn TiffEncodeHook4 = nullptr;
TiffEncodeFn TiffEncodeHook5 = nullptr;
constinit int32_t TiffRowsThreadsMinBytes = 1 << 20;
constinit size_t TiffBandBytes = size_t{4} << 20;

namespace {

constexpr uint32_t WriteBufferSize = 32768;
constexpr uint32_t DefaultResolution = 300;

void PutShort(uint16_t value) {
    uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    FileWriteBufferWrite(bytes, 2);
}

void PutLong(uint32_t value) { FileWriteBufferLong(&value); }

uint16_t Narrow16(int32_t value) { return static_cast<uint16_t>(value); }

// ---- settings: what the file will say, decided before anything is taken or opened ----

// The record must hold the rows it claims, each long enough for the samples written.
bool ImageConsistent(const Image* image) {
    return image->width > 0 && image->height > 0 && image->rows != nullptr &&
           image->rowCount == image->height && image->rowBytes > 0 &&
           ImageRowBytes(image->width, image->bitsPerPixel) == image->rowBytes;
}

// An image the writer can describe: 1, 4, 8 or 24 bits per pixel in a consistent record.
bool Writable(const Image* image, const char* path) {
    if (image == nullptr || path == nullptr) {
        MsgErrorIn(TiffNameWriter);
        return false;
    }
    const int32_t depth = image->bitsPerPixel;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24) {
        MsgError(TiffTextWriterBits, depth, MsgPhrase(MsgPhraseNotSupported));
        return false;
    }
    if (!ImageConsistent(image)) {
        MsgError(TiffTextWriterRecord, MsgPhrase(MsgPhraseNotConsistent));
        return false;
    }
    return true;
}

// Everything the directory needs to know about the image.
struct Layout {
    int32_t bits;
    int32_t outRowBytes;
    uint16_t photometric;
    bool swapRB;
    bool writeExtras;          // PlanarConfiguration and Predictor entries
    bool resolutionAfterData;  // false when an encoder takes over
    bool invert;
    int32_t colorMapCount;  // 0: no ColorMap
};

// True when the first two palette entries are black and white, in either order (an entry
// beyond the palette counts as black): the only palette a bilevel photometric can carry.
bool BlackAndWhite(const Image* image) {
    auto level = [image](int32_t i) {
        if (i >= image->paletteCount) return 0;
        const uint8_t* e = image->palette + 3 * i;
        if (e[0] != e[1] || e[1] != e[2] || (e[0] != 0 && e[0] != 255)) return -1;
        return static_cast<int>(e[0]);
    };
    const int first = level(0), second = level(1);
    return first >= 0 && second >= 0 && first != second;
}

// An encoder hook takes over the samples (TiffDir.compression) and the order of the values.
void EncoderTakesOver(Layout* layout, uint16_t compression) {
    TiffDir.compression = compression;
    layout->writeExtras = false;
    layout->resolutionAfterData = false;
}

// Chooses the depth-specific values of a writable image; reports a compression asked for
// whose encoder is not installed (the file is then written uncompressed).
void PlanLayout(const Image* image, Layout* out) {
    Layout layout = {image->bitsPerPixel, image->width, 2, false, true, true, false, 0};
    const bool minIsWhite = TiffMinIsWhite != 0;
    const bool hasPalette = image->palette != nullptr && image->paletteCount > 0;
    // A 1-bit image without palette follows the in-memory convention, not the last file read.
    bool zeroIsBlack = !minIsWhite;
    if (hasPalette) zeroIsBlack = image->palette[0] <= 128;
    uint16_t bilevelPhotometric = minIsWhite ? 0 : 1;

    switch (layout.bits) {
        case 1:
            layout.outRowBytes = (image->width + 7) / 8;
            // A palette picture of other colours goes out as a palette, with its map.
            if (hasPalette && image->colorModel == ImageModelPalette && !BlackAndWhite(image)) {
                layout.photometric = 3;
                layout.colorMapCount = 2;
                break;
            }
            if (TiffWriteCompression == 2 || TiffWriteCompression == 3 ||
                TiffWriteCompression == 4) {
                TiffEncodeFn hook = TiffWriteCompression == 4 ? TiffEncodeHook4 : TiffEncodeHook2;
                if (hook != nullptr) {
                    EncoderTakesOver(&layout, TiffWriteCompression == 4 ? 4 : 2);
                    bilevelPhotometric = 1;
                } else {
                    MsgError(TiffTextNoEncoder, TiffWriteCompression,
                             MsgPhrase(MsgPhraseNotSupported));
                }
            }
            layout.photometric = bilevelPhotometric;
            layout.invert = zeroIsBlack != (bilevelPhotometric == 1);
            // Only a palette image carries its (ignored) map beside a bilevel photometric.
            if (hasPalette && image->colorModel == ImageModelPalette) layout.colorMapCount = 2;
            break;
        case 4:
        case 8:
            layout.outRowBytes = layout.bits == 4 ? (image->width + 1) / 2 : image->width;
            // With a palette the samples are indices into it; without one they are grey
            // levels in the in-memory convention.
            if (hasPalette) {
                layout.photometric = 3;
                layout.colorMapCount = 1 << layout.bits;
            } else {
                layout.photometric = bilevelPhotometric;
            }
            break;
        default:  // 24, the one depth left that Writable lets through
            layout.outRowBytes = 3 * image->width;
            layout.swapRB = image->colorModel == ImageModelBGR;
            break;
    }
    if (TiffWriteCompression == 5) {
        if (TiffEncodeHook5 != nullptr) {
            EncoderTakesOver(&layout, 5);
        } else {
            MsgError(TiffTextNoEncoder5, MsgPhrase(MsgPhraseNotImplemented));
        }
    }
    *out = layout;
}

// Colour map as TIFF 6.0 section 5 wants it: 2**BitsPerSample reds, then greens, then blues,
// each 16 bits in the range 0 ... 65535, so a palette byte v is v * 257 (255 is full intensity,
// and the high byte, which the reader takes, is v again); entries beyond the palette are black.
void PutColorMap(const Image* image, int32_t count) {
    for (int32_t channel = 0; channel < 3; ++channel) {
        for (int32_t i = 0; i < count; ++i) {
            int32_t value = i < image->paletteCount ? image->palette[3 * i + channel] : 0;
            PutShort(Narrow16(value * 257));
        }
    }
}

}  // namespace

void TiffWriteEntryN(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    TiffEntry.tag = tag;
    TiffEntry.type = type;
    TiffEntry.count = count;
    TiffEntry.value = value;
    uint8_t bytes[12];
    bytes[0] = static_cast<uint8_t>(tag);
    bytes[1] = static_cast<uint8_t>(tag >> 8);
    bytes[2] = static_cast<uint8_t>(type);
    bytes[3] = static_cast<uint8_t>(type >> 8);
    for (int i = 0; i < 4; ++i) {
        bytes[4 + i] = static_cast<uint8_t>(count >> (8 * i));
        bytes[8 + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    FileWriteBufferWrite(bytes, sizeof bytes);
}

void TiffWriteEntry(uint16_t tag, uint16_t type, uint32_t value) {
    TiffWriteEntryN(tag, type, 1, value);
}

uint32_t TiffWriteResolution() {
    if (TiffDir.xResolutionNum == 0) TiffDir.xResolutionNum = DefaultResolution;
    if (TiffDir.xResolutionDen == 0) TiffDir.xResolutionDen = 1;
    if (TiffDir.yResolutionNum == 0) TiffDir.yResolutionNum = DefaultResolution;
    if (TiffDir.yResolutionDen == 0) TiffDir.yResolutionDen = 1;
    uint32_t offset = FileWriteBufferPos();
    PutLong(TiffDir.xResolutionNum);
    PutLong(TiffDir.xResolutionDen);
    PutLong(TiffDir.yResolutionNum);
    PutLong(TiffDir.yResolutionDen);
    return offset;
}

// The reference form of the red and blue exchange: group by group.
void TiffSwapCopy(uint8_t* out, const uint8_t* in, uint32_t length) {
    for (uint32_t i = 0; i < length; i += 3) {
        out[i] = in[i + 2];
        out[i + 1] = in[i + 1];
        out[i + 2] = in[i];
    }
}

namespace {

// The exchange of the running write, chosen by ImageWriteFile_TIF for the processor level.
using SwapCopyFn = void (*)(uint8_t* out, const uint8_t* in, uint32_t length);
constinit SwapCopyFn swapCopy = TiffSwapCopy;

SwapCopyFn SwapCopyFor(int16_t level) {
#if RASTREX_X86
    if (level >= CpuSsse3) return TiffSwapCopySsse3;
#endif
    (void)level;
    return TiffSwapCopy;
}

// A 24-bit row with red and blue exchanged, put straight into the write buffer: the bytes of
// TiffSwapRB on a copy of the row followed by FileWriteBufferWrite, without the copy.
void PutRowSwapped(const uint8_t* row, int32_t length) {
    auto left = static_cast<uint32_t>(length);
    while (left >= 3) {
        if (FileWriteBuffer.count >= FileWriteBuffer.capacity) FileWriteBufferFlush();
        const uint32_t room = FileWriteBuffer.capacity - FileWriteBuffer.count;
        uint32_t piece = left < room ? left : room;
        piece -= piece % 3;
        if (piece == 0) {
            // A group across the buffer's end.
            const uint8_t group[3] = {row[2], row[1], row[0]};
            FileWriteBufferWrite(group, 3);
            piece = 3;
        } else {
            swapCopy(FileWriteBuffer.data + FileWriteBuffer.count, row, piece);
            FileWriteBuffer.count += piece;
        }
        row += piece;
        left -= piece;
    }
    if (left > 0) FileWriteBufferWrite(row, static_cast<uint16_t>(left));
}

}  // namespace

void TiffSwapRB(uint8_t* row, int16_t length) {
    for (int32_t i = 0; i + 3 <= length; i += 3) {
        uint8_t first = row[i];
        row[i] = row[i + 2];
        row[i + 2] = first;
    }
}

namespace {

// ---- memory and the output file ----

// The row buffer, with the write buffer's capacity set; null after reporting.
uint8_t* TakeMemory(const Image* image) {
    auto* rowBuffer = static_cast<uint8_t*>(PtrAlloc(static_cast<uint32_t>(image->rowBytes)));
    if (rowBuffer == nullptr) {
        MsgErrorMemory(TiffNameWriter);
        return nullptr;
    }
    if (BufferSetSize(&FileWriteBuffer, WriteBufferSize) != 0) {
        MsgErrorMemory(TiffNameWriter);
        PtrFree(&rowBuffer);
    }
    return rowBuffer;
}

// The output goes to a temporary file beside the target, renamed over it only once everything
// was written; the rewrites at the end seek on that file's handle. False after reporting.
bool OpenOutput(FileReplace* replace, const char* path) {
    FileWriteHandle = FileReplaceOpen(replace, path);
    if (FileWriteHandle < 0) {
        MsgError(TiffTextWriterFile, path, MsgPhrase(MsgPhraseOnOpening),
                 FileErrorSuffix(FileErrorCode));
        FileWriteHandle = -1;
        return false;
    }
    FileWriteBuffered = 1;
    FileWriteBase = 0;
    FileWriteBuffer.count = 0;
    FileWriteFailed = 0;
    FileWritePath = path;
    return true;
}

// Back to the initial output state for the next file or an encoder outside a write; the
// target replaced when every byte reached the file, an old file kept otherwise. 0, or -1
// (the first failed write has been reported; a failed close or rename is reported here).
int16_t CloseOutput(FileReplace* replace, const char* path) {
    const bool written = FileWriteFailed == 0;
    FileWriteBuffered = 1;
    FileWriteBase = 0;
    FileWritePath = nullptr;
    const int16_t closed = FileReplaceClose(replace, written ? 1 : 0);
    FileWriteHandle = -1;
    if (written && closed != 0) {
        // The data could not be made safe, or the finished file could not take the name.
        const char* step =
            closed == -2 ? MsgSlotText(TiffTextOnRenaming) : MsgPhrase(MsgPhraseOnWriting);
        MsgError(TiffTextWriterFile, path, step, FileErrorSuffix(FileErrorCode));
    }
    return written && closed == 0 ? 0 : -1;
}

// ---- the file, in the order it is written ----

// Where the entries whose values are known only at the end stand, and where the values went.
struct Patches {
    uint32_t bitsEntry = 0;        // BitsPerSample, when it has three values
    uint32_t countEntry = 0;       // StripByteCounts
    uint32_t resolutionEntry = 0;  // XResolution, YResolution right after it
    uint32_t colorMapEntry = 0;    // ColorMap, when there is one
    uint32_t bitsAt = 0;
    uint32_t resolutionAt = 0;
    uint32_t colorMapAt = 0;
    uint32_t stripBytes = 0;  // the strip as written
};

// Header: byte order "II", 42, the directory at offset 8.
void PutHeader() {
    const uint8_t header[4] = {0x49, 0x49, 0x2A, 0x00};
    FileWriteBufferWrite(header, sizeof header);
    TiffDir.ifdOffset = 8;
    PutLong(TiffDir.ifdOffset);
}

// The values the directory gives, mirrored into TiffDir.
void MirrorDirectory(const Image* image, const Layout& layout) {
    const auto height = static_cast<uint32_t>(image->height);
    TiffDir.subfileType = 0;
    TiffDir.imageWidth = static_cast<uint32_t>(image->width);
    TiffDir.imageLength = height;
    TiffDir.rowsPerStrip = height;
    TiffDir.bitsPerSample = Narrow16(layout.bits > 8 ? layout.bits / 3 : layout.bits);
    TiffDir.samplesPerPixel = layout.bits > 8 ? 3 : 1;
    TiffDir.photometric = layout.photometric;
    // The samples always lie contiguous, whatever the last file read had.
    TiffDir.planarConfig = 1;
    if (TiffDir.resolutionUnit < 1 || TiffDir.resolutionUnit > 3) TiffDir.resolutionUnit = 2;
    TiffDir.predictor = 1;
    TiffDir.xResolutionNum = image->resolution > 0 ? static_cast<uint32_t>(image->resolution) : 0;
    TiffDir.yResolutionNum = TiffDir.xResolutionNum;
    TiffDir.xResolutionDen = 1;
    TiffDir.yResolutionDen = 1;
}

// The directory, with placeholders where a value is known only at the end, and the resolution
// right after it when an encoder takes over. Gives where the placeholders stand.
Patches PutDirectory(const Image* image, const Layout& layout) {
    const uint16_t entryCount =
        Narrow16(13 + (layout.writeExtras ? 2 : 0) + (layout.colorMapCount > 0 ? 1 : 0));
    TiffDir.entryCount = entryCount;
    PutShort(entryCount);
    const uint32_t stripOffset = 14u + 12u * entryCount + (layout.resolutionAfterData ? 0u : 16u);
    const uint32_t provisionalBytes =
        static_cast<uint32_t>(layout.outRowBytes) * static_cast<uint32_t>(image->rowCount);
    MirrorDirectory(image, layout);

    Patches at;
    TiffWriteEntry(TiffTagNewSubfileType, TiffTypeLong, 0);
    TiffWriteEntry(TiffTagImageWidth, TiffTypeLong, TiffDir.imageWidth);
    TiffWriteEntry(TiffTagImageLength, TiffTypeLong, TiffDir.imageLength);
    if (layout.bits > 8) {
        at.bitsEntry = FileWriteBufferPos();
        TiffWriteEntryN(TiffTagBitsPerSample, TiffTypeShort, 3, 0);
    } else {
        TiffWriteEntry(TiffTagBitsPerSample, TiffTypeShort, static_cast<uint32_t>(layout.bits));
    }
    TiffWriteEntry(TiffTagCompression, TiffTypeShort, TiffDir.compression);
    TiffWriteEntry(TiffTagPhotometric, TiffTypeShort, TiffDir.photometric);
    TiffWriteEntry(TiffTagStripOffsets, TiffTypeLong, stripOffset);
    TiffWriteEntry(TiffTagSamplesPerPixel, TiffTypeShort, TiffDir.samplesPerPixel);
    TiffWriteEntry(TiffTagRowsPerStrip, TiffTypeLong, TiffDir.rowsPerStrip);
    at.countEntry = FileWriteBufferPos();
    TiffWriteEntry(TiffTagStripByteCounts, TiffTypeLong, provisionalBytes);
    at.resolutionEntry = FileWriteBufferPos();
    TiffWriteEntry(TiffTagXResolution, TiffTypeRational, 0);
    TiffWriteEntry(TiffTagYResolution, TiffTypeRational, 8);
    if (layout.writeExtras) {
        TiffWriteEntry(TiffTagPlanarConfig, TiffTypeShort, TiffDir.planarConfig);
    }
    TiffWriteEntry(TiffTagResolutionUnit, TiffTypeShort, TiffDir.resolutionUnit);
    if (layout.writeExtras) TiffWriteEntry(TiffTagPredictor, TiffTypeShort, TiffDir.predictor);
    if (layout.colorMapCount > 0) {
        at.colorMapEntry = FileWriteBufferPos();
        TiffWriteEntry(TiffTagColorMap, TiffTypeShort, 0);
    }
    TiffDir.ifdOffset = 0;  // no next directory
    PutLong(TiffDir.ifdOffset);
    if (!layout.resolutionAfterData) at.resolutionAt = TiffWriteResolution();
    return at;
}

// One row complemented or handed to an encoder: copied first, so that neither touches the
// image.
void PutRowPrepared(const Image* image, int32_t r, const Layout& layout, uint8_t* rowBuffer) {
    const auto rowLength = static_cast<int16_t>(layout.outRowBytes);
    const auto rowIndex = static_cast<int16_t>(r);
    const auto rowCount = static_cast<int16_t>(image->rowCount);
    std::memcpy(rowBuffer, image->rows[r], static_cast<size_t>(image->rowBytes));
    if (TiffInvert != 0) {
        for (int32_t i = 0; i < image->rowBytes; ++i)
            rowBuffer[i] = static_cast<uint8_t>(~rowBuffer[i]);
    }
    switch (TiffDir.compression) {
        case 2: TiffEncodeHook2(rowBuffer, rowIndex, rowCount); break;
        case 4: TiffEncodeHook4(rowBuffer, rowIndex, rowCount); break;
        case 5:
            if (layout.swapRB) TiffSwapRB(rowBuffer, rowLength);
            TiffEncodeHook5(rowBuffer, rowIndex, rowCount);
            break;
        default:
            if (layout.swapRB) TiffSwapRB(rowBuffer, rowLength);
            FileWriteBufferWrite(rowBuffer, static_cast<uint16_t>(rowLength));
            break;
    }
}

// ---- the rows on several threads ----

// The threads that prepare the row bands at most. Three helpers have a band's rows ready well
// before the calling thread has written the band before it (a band's copy takes about a third
// of its write on one thread), and each further thread only adds a wake-up per band to the
// calling thread's work: on the 15-core machines here the whole 4096 x 4096 run took 0.87-0.91
// of its time with four threads for the bands against all fifteen.
constexpr int32_t kRowsThreadsMost = 4;

// The threads for the rows of an image: ImageThreads (0: every processor online) up to
// kRowsThreadsMost, 1 for a small picture.
int32_t RowsThreads(const Image* image, const Layout& layout) {
    int32_t threads = ImageThreads > 0 ? ImageThreads : SysProcessorsOnline();
    if (threads > kRowsThreadsMost) threads = kRowsThreadsMost;
    if (int64_t{layout.outRowBytes} * image->rowCount < TiffRowsThreadsMinBytes) return 1;
    return threads < 1 ? 1 : threads;
}

// A band of rows being prepared: rows first ... first + rows - 1 of the image into `out`.
struct RowBand {
    const Image* image;
    int32_t rowBytes;  // as written
    bool swapRB;
    int32_t tasks;  // for this band
    int32_t first, rows;
    uint8_t* out;
};

// The rows of task k of the band, in the file's order, red and blue exchanged where needed.
void PrepareRows(void* context, int32_t k, int32_t) {
    const RowBand& b = *static_cast<const RowBand*>(context);
    const int32_t from = b.rows * k / b.tasks;
    const int32_t to = b.rows * (k + 1) / b.tasks;
    const auto length = static_cast<uint32_t>(b.rowBytes);
    for (int32_t r = from; r < to; ++r) {
        uint8_t* out = b.out + static_cast<size_t>(r) * length;
        const uint8_t* in = b.image->rows[b.first + r];
        if (b.swapRB) {
            swapCopy(out, in, length);
        } else {
            std::memcpy(out, in, length);
        }
    }
}

// Uncompressed rows kept as they are, band by band: the pool prepares the next band while the
// calling thread writes this one in calls of 1 MiB (one stream: several writers at their
// offsets were slower into the page cache). The same bytes as the row by row pass; the progress
// hook sees each band's first row. False, with nothing written, when the band buffers could not be
// had.
bool PutRowsInBands(const Image* image, const Layout& layout, int32_t threads) {
    const int32_t rowCount = image->rowCount;
    const auto rowBytes = static_cast<size_t>(layout.outRowBytes);
    auto bandRows =
        static_cast<int32_t>(TiffBandBytes / rowBytes < size_t{INT32_MAX} ? TiffBandBytes / rowBytes
                                                                          : size_t{INT32_MAX});
    if (bandRows < 1) bandRows = 1;
    if (bandRows > rowCount) bandRows = rowCount;
    const size_t bandBytes = rowBytes * static_cast<size_t>(bandRows);
    // Both band buffers in one block: at twice a band's size it lies on large pages, where two
    // blocks just under 4 MiB each took a thousand first-touch faults, the workers queueing for
    // their page-table lock.
    if (bandBytes > UINT32_MAX / 2) return false;
    uint8_t* both = static_cast<uint8_t*>(PtrAllocRaw(static_cast<uint32_t>(2 * bandBytes)));
    if (both == nullptr) return false;
    uint8_t* buffer[2] = {both, both + bandBytes};
    RowBand band[2];
    for (int i = 0; i < 2; ++i) {
        band[i] = {image, layout.outRowBytes, layout.swapRB, 1, 0, 0, buffer[i]};
    }
    // The file's first write waits for the first band: it is a quarter of a band, and each
    // band after it twice the one before up to a whole band, so that the writes start soon and
    // the later bands still keep the wake-ups few.
    int32_t rows = bandRows / 4 > 0 ? bandRows / 4 : 1;
    auto plan = [&](RowBand& b, int32_t first) {
        b.first = first;
        b.rows = rowCount - first < rows ? rowCount - first : rows;
        b.tasks = 2 * threads < b.rows ? 2 * threads : b.rows;
        rows = rows < bandRows / 2 ? 2 * rows : bandRows;
    };
    plan(band[0], 0);
    SysTasksRun(band[0].tasks, threads, PrepareRows, &band[0]);
    int current = 0;
    for (int32_t first = 0; first < rowCount && FileWriteFailed == 0;) {
        ImageProgress(image, first, rowCount);
        const RowBand& b = band[current];
        RowBand& next = band[1 - current];
        const bool more = first + b.rows < rowCount;
        if (more) {
            plan(next, first + b.rows);
            SysTasksStart(next.tasks, threads - 1, PrepareRows, &next);
        }
        FileWriteBufferBlock(b.out, static_cast<uint32_t>(rowBytes * static_cast<size_t>(b.rows)));
        if (more) SysTasksWait();
        first += b.rows;
        current = 1 - current;
    }
    PtrFree(&both);
    return true;
}

// The rows from the top. Uncompressed rows kept as they are go from the image to the file in
// one pass (red and blue exchanged on the way where needed): in bands on several threads for a
// large picture, else through the write buffer; the others through the row buffer. The first
// failed write ends the rows: the file is lost, the rest would go nowhere. Gives the bytes of
// the strip as written.
uint32_t PutRows(const Image* image, const Layout& layout, uint8_t* rowBuffer) {
    const uint32_t dataStart = FileWriteBufferPos();
    const int32_t rowCount = image->rowCount;
    const bool direct =
        TiffDir.compression == 1 && TiffInvert == 0 && FileWriteBuffer.data != nullptr;
    const int32_t threads = direct ? RowsThreads(image, layout) : 1;
    // The strip's room set aside before it is written: filling reserved blocks took about a
    // quarter less time than finding them write by write. Only a request; the writes report as
    // ever.
    const uint64_t stripBytes =
        static_cast<uint64_t>(rowCount) * static_cast<uint32_t>(layout.outRowBytes);
    if (direct && stripBytes <= UINT32_MAX && dataStart <= INT32_MAX) {
        FileReserve(FileWriteHandle, static_cast<int32_t>(dataStart),
                    static_cast<uint32_t>(stripBytes));
    }
    if (threads > 1 && PutRowsInBands(image, layout, threads)) {
        ImageProgress(image, rowCount, rowCount);
        return FileWriteBufferPos() - dataStart;
    }
    for (int32_t r = 0; r < rowCount && FileWriteFailed == 0; ++r) {
        if (r % 8 == 0) ImageProgress(image, r, rowCount);
        if (!direct) {
            PutRowPrepared(image, r, layout, rowBuffer);
        } else if (layout.swapRB) {
            PutRowSwapped(image->rows[r], layout.outRowBytes);
        } else {
            FileWriteBufferWrite(image->rows[r], static_cast<uint16_t>(layout.outRowBytes));
        }
    }
    ImageProgress(image, rowCount, rowCount);
    return FileWriteBufferPos() - dataStart;
}

// The values that stand after the rows: resolution, bits per sample, colour map.
void PutValues(const Image* image, const Layout& layout, Patches* at) {
    if (layout.resolutionAfterData) at->resolutionAt = TiffWriteResolution();
    if (layout.bits > 8) {
        at->bitsAt = FileWriteBufferPos();
        for (int i = 0; i < 3; ++i) PutShort(TiffDir.bitsPerSample);
    }
    if (layout.colorMapCount > 0) {
        at->colorMapAt = FileWriteBufferPos();
        PutColorMap(image, layout.colorMapCount);
    }
}

// Each placeholder entry rewritten in place, straight to the file. After a failed write or
// seek the file is lost anyway and nothing more is put out.
void PatchDirectory(const Layout& layout, const Patches& at) {
    auto seekTo = [](uint32_t offset) {
        return FileWriteFailed == 0 && FileWriteBufferSeek(offset) == 0;
    };
    if (layout.bits > 8 && seekTo(at.bitsEntry)) {
        TiffWriteEntryN(TiffTagBitsPerSample, TiffTypeShort, 3, at.bitsAt);
    }
    if (seekTo(at.countEntry)) TiffWriteEntry(TiffTagStripByteCounts, TiffTypeLong, at.stripBytes);
    if (seekTo(at.resolutionEntry)) {
        TiffWriteEntry(TiffTagXResolution, TiffTypeRational, at.resolutionAt);
        TiffWriteEntry(TiffTagYResolution, TiffTypeRational, at.resolutionAt + 8);
    }
    if (layout.colorMapCount > 0 && seekTo(at.colorMapEntry)) {
        TiffWriteEntryN(TiffTagColorMap, TiffTypeShort,
                        static_cast<uint32_t>(3 * layout.colorMapCount), at.colorMapAt);
    }
}

}  // namespace

int16_t ImageWriteFile_TIF(const Image* image, const char* path) {
    // Settings: what the directory says, decided before anything is taken or opened.
    if (!Writable(image, path)) return -1;
    TiffInvert = 0;
    TiffDir.compression = 1;
    swapCopy = SwapCopyFor(CpuLevel());
    Layout layout;
    PlanLayout(image, &layout);
    TiffInvert = layout.invert ? 1 : 0;

    uint8_t* rowBuffer = TakeMemory(image);
    if (rowBuffer == nullptr) return -1;
    FileReplace replace = {};
    if (!OpenOutput(&replace, path)) {
        PtrFree(&rowBuffer);
        return -1;
    }

    // One forward pass through the write buffer, then the rewrites straight to the file.
    PutHeader();
    Patches patches = PutDirectory(image, layout);
    patches.stripBytes = PutRows(image, layout, rowBuffer);
    PutValues(image, layout, &patches);
    FileWriteBufferDirect();
    PatchDirectory(layout, patches);

    // Clean-up, on success and after every failure: the target is replaced only when the
    // whole file was written; otherwise the temporary file goes and an old file stays.
    const int16_t result = CloseOutput(&replace, path);
    PtrFree(&rowBuffer);
    return result;
}
