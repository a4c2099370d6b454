// Reader driver: a file name in, a new image out. JpegHeader reads the headers up to the scan,
// creates the image and the strip buffers and picks the colour converter; JpegReadController
// then runs every MCU row through Huffman decoding, inverse DCT, upsampling and colour.
// Hard part: an abort anywhere leaves through one clean-up and keeps the rows decoded so far
// (a read that decoded none gives no image).
#include <algorithm>
#include <cstdint>

#include "base/file.h"
#include "base/msg.h"
#include "base/ptr.h"
#include "image/reader.h"
#include "jpeg/jpeg.h"
#include "jpeg/jpeg_forms.h"
#include "jpeg/jpeg_messages.h"

constinit JpegColorConvertFn JpegReadConverter = nullptr;

namespace {

// Set when an abort came from a failed allocation: the read then yields no image.
bool abortedForMemory = false;
// Image rows the colour stage has filled in this read. A read that filled none has no picture
// to give, whatever ended it, and yields null after its message.
int32_t rowsDecoded = 0;

// The image could not be made whole: discard it.
Image* Discard() {
    ImageFree(&JpegImages[0]);
    return nullptr;
}

Image* OutOfMemory() {
    MsgErrorMemory(JpegNameReader);
    return Discard();
}

// The steps of JpegHeader after the input is open; aborts leave from anywhere inside.
Image* ReadOpenFile() {
    JpegInBlock = static_cast<uint8_t*>(PtrAlloc(JpegInSpare + JpegInData));
    if (JpegInBlock == nullptr) return OutOfMemory();
    JpegInFill = 0;
    JpegInEnded = 0;

    if (JpegReadFileHeader() != 0) {
        MsgErrorIn(JpegNameHeader);
        return nullptr;
    }
    if (JpegRangeLimitInit() != 0) return OutOfMemory();

    int16_t bits = 24;
    uint8_t model = ImageModelRGB;
    if (JpegState.jpegColorSpace == JpegColorGrey) {
        JpegState.outColorSpace = JpegColorGrey;
        bits = 8;
        model = ImageModelGrey;
    }
    JpegImages[0] = ImageCreatePlus(JpegState.imageWidth, JpegState.imageHeight, bits, nullptr);
    if (JpegImages[0] == nullptr) return OutOfMemory();
    Image* image = JpegImages[0];

    const int16_t start = JpegReadScanStart();
    if (start == 0) {
        MsgErrorText(JpegNameCreate, JpegTextEmptyFile);
        return Discard();
    }
    if (start < 0) return Discard();
    // Every component needs a table from this file's DQT segments; a slot can still hold the
    // writer's or an earlier file's table.
    for (int i = 0; i < JpegState.numComponents; ++i) {
        if (JpegQuantDefined[JpegState.components[i].quantTableNo] == 0) {
            MsgError(JpegTextUndefinedQuant);
            return Discard();
        }
    }

    image->colorModel = model;
    if (bits == 8) {
        image->palette = static_cast<uint8_t*>(PtrAlloc(768));
        if (image->palette != nullptr) {
            for (int i = 0; i < 256; ++i) {
                std::fill_n(image->palette + 3 * i, 3, static_cast<uint8_t>(i));
            }
            image->paletteCount = 256;
        } else {
            MsgErrorMemory(JpegNameReader);  // the image is still usable without its palette
        }
    }

    JpegSamplingInit();
    const int32_t unit = 8 * JpegState.maxHSampling;
    const int32_t bufferWidth = (JpegState.imageWidth + unit - 1) / unit * unit;
    for (int i = 0; i < JpegState.numComponents; ++i) {
        JpegImages[1 + i] =
            ImageCreatePlus(static_cast<int16_t>(bufferWidth),
                            static_cast<int16_t>(8 * JpegState.maxVSampling), 8, nullptr);
        if (JpegImages[1 + i] == nullptr) return OutOfMemory();
    }

    if (JpegColorSpaceCheck(JpegState.jpegColorSpace, JpegState.numComponents) != 0) {
        MsgError(JpegTextColourConversionRead);
        return Discard();
    }
    const int32_t out = JpegState.outColorSpace, in = JpegState.jpegColorSpace;
    if (out == JpegColorGrey && (in == JpegColorGrey || in == JpegColorYCbCr)) {
        JpegReadConverter = JpegGrayCopy;
    } else if (out == JpegColorRGB && in == JpegColorYCbCr) {
        JpegReadConverter = JpegReaderForms.yccToRgb;
    } else if (out == JpegColorRGB && in == JpegColorRGB) {
        JpegReadConverter = JpegInterleave;
    } else {
        MsgError(JpegTextColourConversionRead);
        return Discard();
    }

    if (in == JpegColorYCbCr && JpegYccTablesInit() != 0) return OutOfMemory();
    if (JpegReadController() != 0) return Discard();
    return image;
}

void CleanUp() {
    if (JpegInHandle >= 0) FileClose(&JpegInHandle);
    JpegInHandle = -1;
    for (int i = 1; i <= JpegMaxComponents; ++i) ImageFree(&JpegImages[i]);
    JpegYccTablesFree();
    PtrFree(&JpegInBlock);
    PtrFree(&JpegInAhead);
    JpegInAheadSize = 0;
    JpegInAheadAt = 0;
    PtrFree(&JpegRangeLimit);
    JpegInFill = 0;
    JpegInEnded = 0;
    JpegInCursor = nullptr;
    JpegInBitsLeft = 0;
    JpegReadConverter = nullptr;
    JpegImages[0] = nullptr;  // the caller owns the image now
}

}  // namespace

[[noreturn]] void JpegReadAbort(const char* text) {
    MsgError("%s", text);
    throw JpegReadAbortSignal{};
}

[[noreturn]] void JpegReadAbortMemory() {
    MsgErrorMemory(JpegNameReader);
    abortedForMemory = true;
    throw JpegReadAbortSignal{};
}

Image* JpegHeader(const char* path) {
    JpegImages[0] = nullptr;
    JpegState.outColorSpace = JpegColorRGB;
    JpegState.jpegColorSpace = JpegColorUnknown;
    abortedForMemory = false;
    rowsDecoded = 0;
    // The form of every stage for this read, by processor level (forms.cpp).
    JpegReaderForms = JpegReadFormsFor(JpegLevel());

    JpegInHandle = FileOpenRead(path);
    if (JpegInHandle < 0) {
        MsgError(JpegTextOpenInput, path, MsgPhrase(MsgPhraseOnOpening),
                 FileErrorSuffix(FileErrorCode));
        JpegInHandle = -1;
        return nullptr;
    }

    Image* image = nullptr;
    try {
        image = ReadOpenFile();
    } catch (const JpegReadAbortSignal&) {
        // The recovery point: keep the rows decoded so far, unless memory ran out.
        image = abortedForMemory || rowsDecoded == 0 ? Discard() : JpegImages[0];
    }
    CleanUp();
    return image;
}

int16_t JpegReadScanSetup() {
    // The scan's components are the first frame components; there are no more than those.
    if (JpegState.scanComponents > JpegMaxComponents ||
        JpegState.scanComponents > JpegState.numComponents) {
        MsgErrorText(JpegNameRead, JpegTextComponentCount);
        return -1;
    }
    const int unitW = 8 * JpegState.maxHSampling, unitH = 8 * JpegState.maxVSampling;
    JpegState.mcusPerRow = static_cast<int16_t>((JpegState.imageWidth + unitW - 1) / unitW);
    JpegState.mcuRows = static_cast<int16_t>((JpegState.imageHeight + unitH - 1) / unitH);
    JpegState.blocksInMcu = 0;
    for (int j = 0; j < JpegState.scanComponents; ++j) {
        const JpegComponent& comp = JpegState.components[j];
        const int n = comp.hSampling * comp.vSampling;
        if (JpegState.blocksInMcu + n > JpegMaxBlocksInMcu) {
            MsgErrorText(JpegNameReadSampling, JpegTextSamplingCount);
            return -1;
        }
        for (int b = 0; b < n; ++b) {
            JpegState.mcuMembership[JpegState.blocksInMcu++] = static_cast<int16_t>(j);
        }
    }
    return 0;
}

int16_t JpegReadController() {
    if (JpegState.scanComponents == 1) {
        JpegState.blocksInMcu = 1;
        JpegState.mcuMembership[0] = 0;
    } else if (JpegReadScanSetup() != 0) {
        return -1;
    }
    if (JpegSetUpSample() != 0) return -1;
    JpegReaderForms.startScan();

    Image* image = JpegImages[0];
    const int height = JpegState.imageHeight;
    const int strip = 8 * JpegState.maxVSampling;
    // Which form decodes the rows, all with the same pixels and reports: one thread runs the
    // loop; several split the entropy decoding of a scan without restart markers where the scan
    // suits that (read_split.cpp), else they take the steps after it (read_rows.cpp).
    const int32_t threads = JpegReadThreads();
    if (threads == 1) {
        int row = 0;
        for (int r = 0; r < JpegState.mcuRows; ++r) {
            ImageProgress(image, row, height);
            JpegDecodeMcuRow();
            const int n = std::min(strip, height - row);
            for (int j = 0; j < JpegState.scanComponents; ++j) {
                JpegState.components[j].upsample(JpegImages[1 + j]);
            }
            JpegReadConverter(static_cast<int16_t>(row), static_cast<int16_t>(n));
            rowsDecoded += n;
            row += strip;
        }
    } else if (JpegState.restartInterval != 0 || !JpegDecodeRowsSplit(threads, &rowsDecoded)) {
        JpegDecodeRowsPiped(threads, &rowsDecoded);
    }
    ImageProgress(image, height, height);

    if (JpegReadScanStart() == 0) return 0;
    MsgErrorText(JpegNameController, JpegTextMoreScans);
    return -1;
}
