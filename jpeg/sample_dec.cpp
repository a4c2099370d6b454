// Sample stage of the reader: decoded MCUs of one MCU row go through the inverse DCT into the
// component buffers, clamped to 0 ... 255; components with smaller sampling factors are then
// replicated up to full size in place. Hard part: the in-place upsampling walks backwards.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/msg.h"
#include "base/ptr.h"
#include "jpeg/jpeg_forms.h"
#include "jpeg/jpeg_messages.h"

constinit uint8_t* JpegRangeLimit = nullptr;

namespace {

constexpr int32_t kRangeLimitSize = 768;
// A sample x + 128 is found at index x + 384.
constexpr int32_t kSampleOffset = 384;

// The MCU being decoded: 10 blocks of 64 coefficients in natural order.
int16_t mcuBlocks[JpegMaxBlocksInMcu][64];

}  // namespace

int16_t JpegRangeLimitInit() {
    JpegRangeLimit = static_cast<uint8_t*>(PtrAlloc(kRangeLimitSize));
    if (JpegRangeLimit == nullptr) return -1;
    for (int32_t i = 0; i < kRangeLimitSize; ++i) {
        JpegRangeLimit[i] = static_cast<uint8_t>(std::clamp(i - 256, 0, 255));
    }
    return 0;
}

uint8_t JpegClampSample(int32_t x) {
    // The inverse DCT of damaged data can leave the table's range; such values clamp too.
    return JpegRangeLimit[std::clamp(x + kSampleOffset, 0, kRangeLimitSize - 1)];
}

void JpegDecodeMcuRow() {
    for (int j = 0; j < JpegState.scanComponents; ++j) {
        Image* buffer = JpegImages[1 + j];
        for (int y = 0; y < buffer->height; ++y) {
            std::memset(buffer->rows[y], 0, static_cast<size_t>(buffer->rowBytes));
        }
    }
    for (int16_t m = 0; m < JpegState.mcusPerRow; ++m) {
        JpegDecodeMcu(mcuBlocks);
        JpegStoreBlocks(mcuBlocks, m);
    }
}

namespace {

struct BlockPlace {
    int16_t* block;
    uint8_t* const* rows;  // the block's 8 rows in its component buffer
    int32_t left;
};

// The inverse DCT and the clamp: the form of the running read where it takes the block, else
// the reference form.
void StoreOne(const BlockPlace& p, JpegIdctStoreFn fast) {
    if (fast != nullptr && fast(p.block, p.rows, p.left)) return;
    JpegIdct(p.block);
    for (int r = 0; r < 8; ++r) {
        uint8_t* out = p.rows[r] + p.left;
        for (int c = 0; c < 8; ++c) out[c] = JpegClampSample(p.block[8 * r + c]);
    }
}

}  // namespace

void JpegStoreBlocks(int16_t (*blocks)[64], int16_t mcuIndex) {
    BlockPlace places[JpegMaxBlocksInMcu];
    int n = 0;
    for (int j = 0; j < JpegState.scanComponents && n < JpegState.blocksInMcu; ++j) {
        const JpegComponent& comp = JpegState.components[j];
        Image* buffer = JpegImages[1 + j];
        for (int k = 0; k < comp.vSampling; ++k) {
            for (int l = 0; l < comp.hSampling; ++l) {
                // A one-component scan of a frame with several components decodes one block
                // per MCU; never place more blocks than were decoded.
                if (n >= JpegState.blocksInMcu) break;
                places[n] = {blocks[n], buffer->rows + 8 * k, 8 * (mcuIndex * comp.hSampling + l)};
                ++n;
            }
        }
    }
    // Independent blocks, two at a time where the running read has a form for pairs.
    const JpegIdctStoreFn one = JpegReaderForms.idctStore;
    const JpegIdctStorePairFn pair = JpegReaderForms.idctStorePair;
    int i = 0;
    if (pair != nullptr) {
        for (; i + 1 < n; i += 2) {
            const BlockPlace& a = places[i];
            const BlockPlace& b = places[i + 1];
            if (!pair(a.block, a.rows, a.left, b.block, b.rows, b.left)) {
                StoreOne(a, one);
                StoreOne(b, one);
            }
        }
    }
    for (; i < n; ++i) StoreOne(places[i], one);
}

int16_t JpegSetUpSample() {
    const int maxH = JpegState.maxHSampling, maxV = JpegState.maxVSampling;
    for (int j = 0; j < JpegState.scanComponents; ++j) {
        JpegComponent& comp = JpegState.components[j];
        const int h = comp.hSampling, v = comp.vSampling;
        if (h == maxH && v == maxV) {
            comp.upsample = JpegUpsampleFull;
        } else if (2 * h == maxH && v == maxV) {
            comp.upsample = JpegReaderForms.upsampleH2V1;
        } else if (2 * h == maxH && 2 * v == maxV) {
            comp.upsample = JpegReaderForms.upsampleH2V2;
        } else {
            MsgError(JpegTextUpsampling);
            return -1;
        }
    }
    return 0;
}

namespace {

// Doubles the first w samples of a row in place, from the right so that every write lands on
// a sample already replicated.
void DoubleRow(uint8_t* row, int32_t w) {
    for (int32_t x = w; x > 0; --x) {
        row[2 * x - 1] = row[x - 1];
        row[2 * x - 2] = row[x - 1];
    }
}

using DoubleRowFn = void (*)(uint8_t* row, int32_t w);

void UpsampleH2V1(Image* buffer, DoubleRowFn doubleRow) {
    const int32_t w = buffer->width / 2;
    for (int y = 0; y < buffer->height; ++y) doubleRow(buffer->rows[y], w);
}

void UpsampleH2V2(Image* buffer, DoubleRowFn doubleRow) {
    const int32_t w = buffer->width / 2, half = buffer->height / 2;
    const size_t bytes = static_cast<size_t>(buffer->rowBytes);
    for (int y = 0; y < half; ++y) doubleRow(buffer->rows[y], w);
    for (int k = half - 1; k >= 0; --k) {
        std::memcpy(buffer->rows[2 * k + 1], buffer->rows[k], bytes);
        if (k != 0) std::memcpy(buffer->rows[2 * k], buffer->rows[k], bytes);
    }
}

}  // namespace

void JpegUpsampleFull(Image*) {}

void JpegUpsampleH2V1(Image* buffer) { UpsampleH2V1(buffer, DoubleRow); }

void JpegUpsampleH2V2(Image* buffer) { UpsampleH2V2(buffer, DoubleRow); }

#if RASTREX_X86
void JpegUpsampleH2V1Sse2(Image* buffer) { UpsampleH2V1(buffer, JpegDoubleRowSse2); }

void JpegUpsampleH2V2Sse2(Image* buffer) { UpsampleH2V2(buffer, JpegDoubleRowSse2); }
#endif
