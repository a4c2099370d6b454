// JPEG writer driver: takes an Image and a path, gives a baseline JFIF file. The whole order
// of work is in ImageWriteFile_JPG; the hard thing is the abort path, which leaves any stage
// at once for the clean-up that closes the file without replacing the target.
#include <cstring>

#include "base/file.h"
#include "base/msg.h"
#include "base/ptr.h"
#include "image/reader.h"
#include "jpeg/jpeg.h"
#include "jpeg/jpeg_forms.h"
#include "jpeg/jpeg_messages.h"
#include "tiff/tiff.h"

constinit int16_t JpegQuality = 80;
constinit int16_t JpegForceBaseline = 0;

constinit int16_t JpegMaxHeight = 16384;
constinit int16_t JpegMaxWidth = 16384;
constinit int16_t JpegRgbOrder = 1;
constinit JpegColorConvertFn JpegColorConverter = nullptr;
constinit int32_t* JpegRgbYccTable = nullptr;
constinit uint8_t* JpegOutBuffer = nullptr;
constinit int16_t JpegOutFill = 0;
constinit int32_t JpegOutHandle = -1;
constinit uint32_t JpegBitBuffer = 0;
constinit int16_t JpegBitCount = 0;

namespace {

// Thrown by JpegWriteAbort, caught only in ImageWriteFile_JPG.
struct JpegWriteAborted {};

// Everything reaches the file through this stage, in the order of production: marker segments,
// so that a header is not a write call per byte, and the coder's 4096-byte blocks, so that the
// file gets few large write calls (on this system a file written in 4096-byte calls took 4 x
// the time of one written in 256 KiB calls). Data as large as the stage goes straight to the
// file behind what the stage holds. The first write that fails ends the file at once, with one
// report that names it and gives the system's reason.
constexpr int32_t kStageSize = 256 * 1024;
constinit uint8_t stage[kStageSize] = {};
constinit int32_t stageFill = 0;
constinit const char* outPath = nullptr;  // the file being written, for the report

[[noreturn]] void StreamFailed() {
    const char* reason = FileErrorSuffix(FileErrorCode);
    if (outPath != nullptr) {
        MsgError(JpegTextWriteErrorFile, outPath, reason);
    } else {
        MsgError(JpegTextWriteErrorReason, reason);
    }
    JpegWriteAbort(nullptr);
}

void StageFlush() {
    if (stageFill == 0) return;
    const int32_t fill = stageFill;
    stageFill = 0;
    if (FileWriteBytes(JpegOutHandle, stage, fill) != fill) StreamFailed();
}

int16_t Narrow16(int32_t value) { return static_cast<int16_t>(value); }

}  // namespace

void JpegWriteAbort(const char* text) {
    if (text != nullptr) MsgErrorIn(text);
    throw JpegWriteAborted{};
}

int32_t JpegStreamWrite(const uint8_t* data, int32_t count) {
    if (count > kStageSize - stageFill) StageFlush();
    if (count >= kStageSize) {
        if (FileWriteBytes(JpegOutHandle, data, count) != count) StreamFailed();
        return count;
    }
    std::memcpy(stage + stageFill, data, static_cast<size_t>(count));
    stageFill += count;
    return count;
}

void JpegStreamReset() { stageFill = 0; }

void JpegStreamFinish() { StageFlush(); }

void JpegSetDefaultsColor() {
    JpegStateRecord& s = JpegState;
    s.dataPrecision = 8;
    s.densityUnit = 0;
    s.xDensity = 1;
    s.yDensity = 1;
    s.writeJfif = 1;
    s.jpegColorSpace = JpegColorYCbCr;
    s.numComponents = 3;
    s.restartInterval = 0;
    s.restartInRows = 0;
    for (int16_t i = 0; i < 3; ++i) {
        JpegComponent& c = s.components[i];
        c.componentId = Narrow16(i + 1);
        c.hSampling = 1;
        c.vSampling = 1;
        c.quantTableNo = i == 0 ? 0 : 1;
        c.dcTableNo = i == 0 ? 0 : 1;
        c.acTableNo = i == 0 ? 0 : 1;
    }
    JpegStdHuffTables();
}

void JpegSetDefaultsGray() {
    JpegSetDefaultsColor();
    JpegState.jpegColorSpace = JpegColorGrey;
    JpegState.numComponents = 1;
    JpegState.components[0].hSampling = 1;
    JpegState.components[0].vSampling = 1;
}

void JpegScanSetup() {
    JpegStateRecord& s = JpegState;
    if (s.numComponents == 1) {
        s.blocksInMcu = 1;
        s.mcuMembership[0] = 0;
    } else {
        JpegSamplingInit();
        s.blocksInMcu = 0;
        for (int16_t i = 0; i < s.numComponents; ++i) {
            int32_t n = s.components[i].hSampling * s.components[i].vSampling;
            if (s.blocksInMcu + n > JpegMaxBlocksInMcu) {
                JpegWriteAbort(JpegTextSamplingTooLarge);
            }
            for (int32_t k = 0; k < n; ++k) s.mcuMembership[s.blocksInMcu++] = i;
        }
    }
    if (s.restartInRows > 0) {
        int32_t interval = s.restartInRows * s.mcusPerRow;
        s.restartInterval = static_cast<uint16_t>(interval > 65535 ? 65535 : interval);
    }
}

void JpegCompress() {
    JpegStateRecord& s = JpegState;
    Image* image = JpegImages[0];
    JpegScanSetup();
    int32_t stripHeight = 8 * s.maxVSampling;
    JpegWriteScanHeaders();
    JpegHuffStart();
    const int32_t threads = JpegWriteThreads();
    if (threads > 1) {
        // The same bytes in bands of strips on several threads (write_bands.cpp).
        JpegCompressBands(threads);
    } else {
        for (int32_t row = 0; row < s.imageHeight; row += stripHeight) {
            ImageProgress(image, row, s.imageHeight);
            int32_t n = s.imageHeight - row < stripHeight ? s.imageHeight - row : stripHeight;
            JpegColorConverter(Narrow16(row), Narrow16(n));
            for (int i = 0; i < s.numComponents; ++i) {
                JpegEdgeExpand(JpegImages[1 + i], s.imageWidth, Narrow16(n));
                s.components[i].downsample(JpegImages[1 + i]);
            }
            JpegWriterForms.encodeMcuRow();
        }
    }
    ImageProgress(image, s.imageHeight, s.imageHeight);
    JpegFlushBits();
    JpegFlushBuffer();
}

int32_t ImageWriteFile_JPG(Image* image, const char* path) {
    JpegStateRecord& s = JpegState;
    JpegImages[0] = image;
    s.inputComponents = Narrow16(image->bitsPerPixel / 8);
    s.imageWidth = image->width;
    s.imageHeight = image->height;
    s.dataPrecision = 8;

    // The form of every stage for this write, by processor level (forms.cpp).
    JpegWriterForms = JpegWriteFormsFor(JpegLevel());
    FileReplace target{};
    JpegOutHandle = -1;
    JpegStreamReset();
    int32_t result = -1;
    // 1-, 4- and 8-bit samples stand for colours: palette entries, or grey levels in the
    // convention the library keeps grey images in (the TIFF reader's and writer's).
    const bool indexed =
        image->bitsPerPixel == 1 || image->bitsPerPixel == 4 || image->bitsPerPixel == 8;
    try {
        if (image->bitsPerPixel == 24) {
            s.inColorSpace = JpegColorRGB;
            JpegRgbOrder = image->colorModel == ImageModelBGR ? 0 : 1;
        } else if (indexed) {
            s.inColorSpace = JpegIndexColorSpace(image);
            s.inputComponents = s.inColorSpace == JpegColorRGB ? 3 : 1;
        } else {
            JpegWriteAbort(JpegTextBits);
        }

        JpegOutHandle = FileReplaceOpen(&target, path);
        if (JpegOutHandle < 0) {
            JpegOutHandle = -1;
            MsgError(JpegTextFileFailed, path, MsgPhrase(MsgPhraseOnOpening),
                     FileErrorSuffix(FileErrorCode));
            return -1;
        }
        outPath = path;

        JpegOutFill = 0;
        JpegOutBuffer = static_cast<uint8_t*>(PtrAlloc(JpegOutBufferSize));
        if (JpegOutBuffer == nullptr) {
            MsgErrorMemory(JpegNameWriter);
            JpegWriteAbort(nullptr);
        }

        if (s.inColorSpace == JpegColorRGB) {
            JpegSetDefaultsColor();
        } else {
            JpegSetDefaultsGray();
        }
        JpegSetQuality(JpegQuality, JpegForceBaseline);
        JpegSamplingInit();

        if (JpegColorSpaceCheck(s.inColorSpace, s.inputComponents) != 0) {
            MsgErrorText(JpegNameWriter, JpegTextInputColourSpace);
            JpegWriteAbort(nullptr);
        }
        if (JpegColorSpaceCheck(s.jpegColorSpace, s.numComponents) != 0) {
            MsgErrorText(JpegNameWriter, JpegTextJpegColourSpace);
            JpegWriteAbort(nullptr);
        }

        if (s.jpegColorSpace == JpegColorGrey &&
            (s.inColorSpace == JpegColorGrey || s.inColorSpace == JpegColorYCbCr)) {
            JpegColorConverter = JpegCopyRows;
        } else if (s.jpegColorSpace == JpegColorGrey && s.inColorSpace == JpegColorRGB) {
            JpegColorConverter = JpegRgbToGray;
        } else if (s.jpegColorSpace == JpegColorYCbCr && s.inColorSpace == JpegColorRGB) {
            JpegColorConverter = JpegWriterForms.rgbToYcc;
        } else {
            MsgErrorText(JpegNameWriter, JpegTextColourConversion);
            JpegWriteAbort(nullptr);
        }

        // A strip buffer wider than an image record can hold belongs to a frame that the
        // size limit refuses anyway; it is refused here before the width would wrap.
        int32_t unit = 8 * s.maxHSampling;
        int32_t bufferWidth = (s.imageWidth + unit - 1) / unit * unit;
        if (bufferWidth > ImageMaxSide) JpegWriteAbort(JpegTextDimensionOverflow);
        for (int i = 0; i < s.numComponents; ++i) {
            JpegImages[1 + i] =
                ImageCreatePlus(Narrow16(bufferWidth), Narrow16(8 * s.maxVSampling), 8, nullptr);
            if (JpegImages[1 + i] == nullptr) {
                MsgErrorMemory(JpegNameWriter);
                JpegWriteAbort(nullptr);
            }
        }

        if (JpegSetDownSample() != 0) JpegWriteAbort(nullptr);
        if (rgb_ycc_init() != 0) JpegWriteAbort(nullptr);
        if (indexed) JpegColorConverter = JpegIndexMapInit(image, TiffMinIsWhite != 0);

        JpegWriteHeaders();
        JpegCompress();
        JpegWriteTrailer();
        result = 0;
    } catch (const JpegWriteAborted&) {
        result = -1;
    }

    // Clean-up, on success and after every failure: the target is replaced only when the
    // whole file was written; otherwise the temporary file goes and an old file stays.
    if (JpegOutHandle >= 0) {
        const int16_t closed = FileReplaceClose(&target, result == 0 ? 1 : 0);
        if (closed == -2 && result == 0) {
            MsgError(JpegTextFileFailed, path, MsgSlotText(JpegTextOnRenaming),
                     FileErrorSuffix(FileErrorCode));
        } else if (closed != 0 && result == 0) {
            MsgError(JpegTextWriteErrorFile, path, FileErrorSuffix(FileErrorCode));
        }
        if (closed != 0) result = -1;
        JpegOutHandle = -1;
    }
    outPath = nullptr;
    JpegStreamReset();
    PtrFree(&JpegRgbYccTable);
    for (int i = 1; i <= JpegMaxComponents; ++i) ImageFree(&JpegImages[i]);
    PtrFree(&JpegOutBuffer);
    return result;
}
