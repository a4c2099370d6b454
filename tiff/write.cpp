// TIFF writer: takes an image of 1, 4, 8 or 24 bits per pixel and gives a little-endian TIFF
// with one directory and one strip, in one forward pass (header, directory with placeholders,
// rows, out-of-line values) followed by the rewrite of the entries known only at the end.
#include <cstring>

#include "base/cpu.h"

#if RASTREX_X86
#include <immintrin.h>
#endif

#include "base/buffer.h"
#include "base/file.h"
#include "base/msg.h"
#include "base/ptr.h"
#include "image/reader.h"
#include "tiff/tiff.h"
#include "tiff/tiff_dir.h"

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

namespace {

constexpr uint32_t WriteBufferSize = 32768;
constexpr uint32_t DefaultResolution = 300;

// Tags (TIFF 6.0 section 8 and the baseline fields).
constexpr uint16_t TagNewSubfileType = 254;
constexpr uint16_t TagImageWidth = 256;
constexpr uint16_t TagImageLength = 257;
constexpr uint16_t TagBitsPerSample = 258;
constexpr uint16_t TagCompression = 259;
constexpr uint16_t TagPhotometric = 262;
constexpr uint16_t TagStripOffsets = 273;
constexpr uint16_t TagSamplesPerPixel = 277;
constexpr uint16_t TagRowsPerStrip = 278;
constexpr uint16_t TagStripByteCounts = 279;
constexpr uint16_t TagXResolution = 282;
constexpr uint16_t TagYResolution = 283;
constexpr uint16_t TagPlanarConfig = 284;
constexpr uint16_t TagResolutionUnit = 296;
constexpr uint16_t TagPredictor = 317;
constexpr uint16_t TagColorMap = 320;

void PutShort(uint16_t value) {
    uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    FileWriteBufferWrite(bytes, 2);
}

void PutLong(uint32_t value) { FileWriteBufferLong(&value); }

uint16_t Narrow16(int32_t value) { return static_cast<uint16_t>(value); }

// Everything the directory needs to know about the image, decided before the file is opened.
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

// Chooses depth-specific values; false (reported) for an image the writer cannot describe.
bool PlanLayout(const Image* image, Layout* out) {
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
                    TiffDir.compression = TiffWriteCompression == 4 ? 4 : 2;
                    bilevelPhotometric = 1;
                    layout.writeExtras = false;
                    layout.resolutionAfterData = false;
                } else {
                    MsgError("ImageWriteFile_Tiff: Compression=%hd %s", TiffWriteCompression,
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
        case 24:
            layout.outRowBytes = 3 * image->width;
            layout.swapRB = image->colorModel == ImageModelBGR;
            break;
        default:
            MsgError("ImageWriteFile_TIF: bits=%d %s", layout.bits,
                     MsgPhrase(MsgPhraseNotSupported));
            return false;
    }
    if (TiffWriteCompression == 5) {
        if (TiffEncodeHook5 != nullptr) {
            TiffDir.compression = 5;
            layout.writeExtras = false;
            layout.resolutionAfterData = false;
        } else {
            MsgError("ImageWriteFile_TIFF Compression=5 %s", MsgPhrase(MsgPhraseNotImplemented));
        }
    }
    *out = layout;
    return true;
}

// The record must hold the rows it claims, each long enough for the samples written.
bool ImageConsistent(const Image* image) {
    return image->width > 0 && image->height > 0 && image->rows != nullptr &&
           image->rowCount == image->height && image->rowBytes > 0 &&
           ImageRowBytes(image->width, image->bitsPerPixel) == image->rowBytes;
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

namespace {

// Copies `length` bytes (a multiple of 3) with the first and third byte of each group of
// three exchanged.
void SwapCopyScalar(uint8_t* out, const uint8_t* in, uint32_t length) {
    for (uint32_t i = 0; i < length; i += 3) {
        out[i] = in[i + 2];
        out[i + 1] = in[i + 1];
        out[i + 2] = in[i];
    }
}

#if RASTREX_X86
// Five groups per 16-byte step; the 16th byte stored is rewritten by the next step.
[[gnu::target("ssse3")]] void SwapCopySsse3(uint8_t* out, const uint8_t* in, uint32_t length) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    uint32_t i = 0;
    for (; i + 16 <= length; i += 15) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_shuffle_epi8(v, order));
    }
    SwapCopyScalar(out + i, in + i, length - i);
}
#endif

// The exchange of the running write, chosen by ImageWriteFile_TIF for the processor level.
using SwapCopyFn = void (*)(uint8_t* out, const uint8_t* in, uint32_t length);
constinit SwapCopyFn swapCopy = SwapCopyScalar;

SwapCopyFn SwapCopyFor(int16_t level) {
#if RASTREX_X86
    if (level >= CpuSsse3) return SwapCopySsse3;
#endif
    (void)level;
    return SwapCopyScalar;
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

int16_t ImageWriteFile_TIF(const Image* image, const char* path) {
    if (image == nullptr || path == nullptr) {
        MsgErrorIn("ImageWriteFile_TIF");
        return -1;
    }
    const int32_t depth = image->bitsPerPixel;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24) {
        MsgError("ImageWriteFile_TIF: bits=%d %s", depth, MsgPhrase(MsgPhraseNotSupported));
        return -1;
    }
    if (!ImageConsistent(image)) {
        MsgError("ImageWriteFile_TIF: %s", MsgPhrase(MsgPhraseNotConsistent));
        return -1;
    }
    TiffInvert = 0;
    TiffDir.compression = 1;
    swapCopy = SwapCopyFor(CpuLevel());
    Layout layout;
    if (!PlanLayout(image, &layout)) return -1;
    TiffInvert = layout.invert ? 1 : 0;

    auto* rowBuffer = static_cast<uint8_t*>(PtrAlloc(static_cast<uint32_t>(image->rowBytes)));
    if (rowBuffer == nullptr) {
        MsgErrorMemory("ImageWriteFile_TIF");
        return -1;
    }
    if (BufferSetSize(&FileWriteBuffer, WriteBufferSize) != 0) {
        MsgErrorMemory("ImageWriteFile_TIF");
        PtrFree(&rowBuffer);
        return -1;
    }

    // The output goes to a temporary file beside the target, renamed over it only once
    // everything was written; the rewrites below seek on that file's handle.
    FileReplace replace = {};
    FileWriteHandle = FileReplaceOpen(&replace, path);
    if (FileWriteHandle < 0) {
        MsgError("ImageWriteFile: file=%s %s%s", path, MsgPhrase(MsgPhraseOnOpening),
                 FileErrorSuffix(FileErrorCode));
        FileWriteHandle = -1;
        PtrFree(&rowBuffer);
        return -1;
    }
    FileWriteBuffered = 1;
    FileWriteBase = 0;
    FileWriteBuffer.count = 0;
    FileWriteFailed = 0;
    FileWritePath = path;

    const int32_t bits = layout.bits;
    const auto width = static_cast<uint32_t>(image->width);
    const auto height = static_cast<uint32_t>(image->height);
    const int32_t rowCount = image->rowCount;
    uint32_t stripBytes =
        static_cast<uint32_t>(layout.outRowBytes) * static_cast<uint32_t>(rowCount);

    // Header: byte order "II", 42, directory at offset 8.
    const uint8_t header[4] = {0x49, 0x49, 0x2A, 0x00};
    FileWriteBufferWrite(header, sizeof header);
    TiffDir.ifdOffset = 8;
    PutLong(TiffDir.ifdOffset);

    const uint16_t entryCount =
        Narrow16(13 + (layout.writeExtras ? 2 : 0) + (layout.colorMapCount > 0 ? 1 : 0));
    TiffDir.entryCount = entryCount;
    PutShort(entryCount);
    uint32_t stripOffset = 14u + 12u * entryCount + (layout.resolutionAfterData ? 0u : 16u);

    TiffDir.subfileType = 0;
    TiffDir.imageWidth = width;
    TiffDir.imageLength = height;
    TiffDir.rowsPerStrip = height;
    TiffDir.bitsPerSample = Narrow16(bits > 8 ? bits / 3 : bits);
    TiffDir.samplesPerPixel = bits > 8 ? 3 : 1;
    TiffDir.photometric = layout.photometric;
    // The samples always lie contiguous, whatever the last file read had.
    TiffDir.planarConfig = 1;
    if (TiffDir.resolutionUnit < 1 || TiffDir.resolutionUnit > 3) TiffDir.resolutionUnit = 2;
    TiffDir.predictor = 1;
    TiffDir.xResolutionNum = image->resolution > 0 ? static_cast<uint32_t>(image->resolution) : 0;
    TiffDir.yResolutionNum = TiffDir.xResolutionNum;
    TiffDir.xResolutionDen = 1;
    TiffDir.yResolutionDen = 1;

    uint32_t bitsEntryAt = 0;
    TiffWriteEntry(TagNewSubfileType, TiffTypeLong, 0);
    TiffWriteEntry(TagImageWidth, TiffTypeLong, width);
    TiffWriteEntry(TagImageLength, TiffTypeLong, height);
    if (bits > 8) {
        bitsEntryAt = FileWriteBufferPos();
        TiffWriteEntryN(TagBitsPerSample, TiffTypeShort, 3, 0);
    } else {
        TiffWriteEntry(TagBitsPerSample, TiffTypeShort, static_cast<uint32_t>(bits));
    }
    TiffWriteEntry(TagCompression, TiffTypeShort, TiffDir.compression);
    TiffWriteEntry(TagPhotometric, TiffTypeShort, TiffDir.photometric);
    TiffWriteEntry(TagStripOffsets, TiffTypeLong, stripOffset);
    TiffWriteEntry(TagSamplesPerPixel, TiffTypeShort, TiffDir.samplesPerPixel);
    TiffWriteEntry(TagRowsPerStrip, TiffTypeLong, height);
    const uint32_t countEntryAt = FileWriteBufferPos();
    TiffWriteEntry(TagStripByteCounts, TiffTypeLong, stripBytes);
    const uint32_t resolutionEntryAt = FileWriteBufferPos();
    TiffWriteEntry(TagXResolution, TiffTypeRational, 0);
    TiffWriteEntry(TagYResolution, TiffTypeRational, 8);
    if (layout.writeExtras) TiffWriteEntry(TagPlanarConfig, TiffTypeShort, TiffDir.planarConfig);
    TiffWriteEntry(TagResolutionUnit, TiffTypeShort, TiffDir.resolutionUnit);
    if (layout.writeExtras) TiffWriteEntry(TagPredictor, TiffTypeShort, TiffDir.predictor);
    uint32_t colorMapEntryAt = 0;
    if (layout.colorMapCount > 0) {
        colorMapEntryAt = FileWriteBufferPos();
        TiffWriteEntry(TagColorMap, TiffTypeShort, 0);
    }
    TiffDir.ifdOffset = 0;
    PutLong(TiffDir.ifdOffset);
    uint32_t resolutionAt = 0;
    if (!layout.resolutionAfterData) resolutionAt = TiffWriteResolution();

    // Rows from the top, each copied once so that inversion and reordering leave the image be.
    const uint32_t dataStart = FileWriteBufferPos();
    const auto rowLength = static_cast<int16_t>(layout.outRowBytes);
    const auto hookRows = static_cast<int16_t>(rowCount);
    // The first failed write ends the rows: the file is lost, the rest would go nowhere.
    for (int32_t r = 0; r < rowCount && FileWriteFailed == 0; ++r) {
        if (r % 8 == 0) ImageProgress(image, r, rowCount);
        const auto rowIndex = static_cast<int16_t>(r);
        if (TiffDir.compression == 1 && TiffInvert == 0 && FileWriteBuffer.data != nullptr) {
            // Uncompressed rows go from the image to the write buffer in one pass.
            if (layout.swapRB) {
                PutRowSwapped(image->rows[r], rowLength);
            } else {
                FileWriteBufferWrite(image->rows[r], static_cast<uint16_t>(rowLength));
            }
            continue;
        }
        std::memcpy(rowBuffer, image->rows[r], static_cast<size_t>(image->rowBytes));
        if (TiffInvert != 0) {
            for (int32_t i = 0; i < image->rowBytes; ++i) {
                rowBuffer[i] = static_cast<uint8_t>(~rowBuffer[i]);
            }
        }
        switch (TiffDir.compression) {
            case 2: TiffEncodeHook2(rowBuffer, rowIndex, hookRows); break;
            case 4: TiffEncodeHook4(rowBuffer, rowIndex, hookRows); break;
            case 5:
                if (layout.swapRB) TiffSwapRB(rowBuffer, rowLength);
                TiffEncodeHook5(rowBuffer, rowIndex, hookRows);
                break;
            default:
                if (layout.swapRB) TiffSwapRB(rowBuffer, rowLength);
                FileWriteBufferWrite(rowBuffer, static_cast<uint16_t>(rowLength));
                break;
        }
    }
    ImageProgress(image, rowCount, rowCount);
    stripBytes = FileWriteBufferPos() - dataStart;

    if (layout.resolutionAfterData) resolutionAt = TiffWriteResolution();
    uint32_t bitsAt = 0;
    if (bits > 8) {
        bitsAt = FileWriteBufferPos();
        for (int i = 0; i < 3; ++i) PutShort(TiffDir.bitsPerSample);
    }
    uint32_t colorMapAt = 0;
    if (layout.colorMapCount > 0) {
        colorMapAt = FileWriteBufferPos();
        PutColorMap(image, layout.colorMapCount);
    }
    FileWriteBufferDirect();

    // Each rewrite lands on its noted offset; after a failed write or seek the file is lost
    // anyway and nothing more is put out.
    auto seekTo = [](uint32_t at) { return FileWriteFailed == 0 && FileWriteBufferSeek(at) == 0; };
    if (bits > 8 && seekTo(bitsEntryAt)) {
        TiffWriteEntryN(TagBitsPerSample, TiffTypeShort, 3, bitsAt);
    }
    if (seekTo(countEntryAt)) TiffWriteEntry(TagStripByteCounts, TiffTypeLong, stripBytes);
    if (seekTo(resolutionEntryAt)) {
        TiffWriteEntry(TagXResolution, TiffTypeRational, resolutionAt);
        TiffWriteEntry(TagYResolution, TiffTypeRational, resolutionAt + 8);
    }
    if (layout.colorMapCount > 0 && seekTo(colorMapEntryAt)) {
        TiffWriteEntryN(TagColorMap, TiffTypeShort, static_cast<uint32_t>(3 * layout.colorMapCount),
                        colorMapAt);
    }

    // Back to the initial output state for the next file or an encoder outside a write.
    const bool written = FileWriteFailed == 0;
    FileWriteBuffered = 1;
    FileWriteBase = 0;
    FileWritePath = nullptr;
    int16_t result = FileReplaceClose(&replace, written ? 1 : 0);
    FileWriteHandle = -1;
    if (written && result != 0) {
        // The data could not be made safe, or the finished file could not take the name.
        const char* step = result == -2 ? MsgSlotText("beim Umbenennen|on renaming")
                                        : MsgPhrase(MsgPhraseOnWriting);
        MsgError("ImageWriteFile: file=%s %s%s", path, step, FileErrorSuffix(FileErrorCode));
    }
    PtrFree(&rowBuffer);
    return written && result == 0 ? 0 : -1;
}
