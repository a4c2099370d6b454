// Which form of each JPEG stage runs at each processor level: the whole choice in one place,
// made by the writer and the reader once per call. Levels without forms of their own take the
// next lower level's.
#include "jpeg/jpeg_forms.h"

constinit int16_t JpegUseSimd = 1;
constinit JpegWriteForms JpegWriterForms = {};
constinit JpegReadForms JpegReaderForms = {};

int16_t JpegLevel() { return JpegUseSimd != 0 ? CpuLevel() : CpuPlain; }

JpegWriteForms JpegWriteFormsFor(int16_t level) {
    // The reference forms, with the fast row encoder's parts unused.
    JpegWriteForms f = {JpegRgbToYcc, JpegEncodeMcuRow, nullptr,        nullptr,
                        nullptr,      nullptr,          JpegEncodeBand, JpegStuffBits};
#if RASTREX_X86
    if (level >= CpuSse2) {
        f.encodeMcuRow = JpegEncodeMcuRowFast;
        f.forward = JpegForwardSse2;
        f.encodeMcu = JpegEncodeMcuSse2;
    }
    if (level >= CpuSsse3) f.rgbToYcc = JpegRgbToYccSsse3;
    if (level >= CpuAvx2) {
        f.rgbToYcc = JpegRgbToYccAvx2;
        f.forwardPair = JpegForwardPairAvx2;
        f.encodeMcu = JpegEncodeMcuAvx2;
        f.encodeBand = JpegEncodeBandAvx2;
    }
    if (level >= CpuAvx512) {
        f.rgbToYcc = JpegRgbToYccAvx512;
        f.forwardQuad = JpegForwardQuadAvx512;
        f.encodeMcu = JpegEncodeMcuAvx512;
        f.encodeBand = JpegEncodeBandAvx512;
#if defined(__x86_64__)
        if (CpuHasVbmi2()) f.stuffBits = JpegStuffBitsVbmi2;
#endif
    }
#endif
    (void)level;
    return f;
}

JpegReadForms JpegReadFormsFor(int16_t level) {
    JpegReadForms f = {JpegHuffStartRead, JpegDecodeBlock,  nullptr,     nullptr,
                       JpegUpsampleH2V1,  JpegUpsampleH2V2, JpegYccToRgb};
#if RASTREX_X86
    if (level >= CpuSse2) {
        f.startScan = JpegHuffStartReadFast;
        f.decodeBlock = JpegDecodeBlockFast;
        f.idctStore = JpegIdctStoreSse2;
        f.upsampleH2V1 = JpegUpsampleH2V1Sse2;
        f.upsampleH2V2 = JpegUpsampleH2V2Sse2;
    }
    if (level >= CpuSsse3) f.yccToRgb = JpegYccToRgbSsse3;
    if (level >= CpuAvx2) f.idctStorePair = JpegIdctStorePairAvx2;
#endif
    (void)level;
    return f;
}
