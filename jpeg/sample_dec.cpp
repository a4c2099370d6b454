// Sample stage of the reader: decoded MCUs of one MCU row go through the inverse DCT into the
// component buffers, clamped to 0 ... 255; components with smaller sampling factors are then
// replicated up to full size in place. Hard part: the in-place upsampling walks backwards.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/msg.h"
#include "base/ptr.h"
#include "jpeg/jpeg_read.h"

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

void JpegStoreBlocks(int16_t (*blocks)[64], int16_t mcuIndex) {
    int b = 0;
    for (int j = 0; j < JpegState.scanComponents; ++j) {
        const JpegComponent& comp = JpegState.components[j];
        Image* buffer = JpegImages[1 + j];
        for (int k = 0; k < comp.vSampling; ++k) {
            for (int l = 0; l < comp.hSampling; ++l) {
                // A one-component scan of a frame with several components decodes one block
                // per MCU; never place more blocks than were decoded.
                if (b >= JpegState.blocksInMcu) return;
                int16_t* block = blocks[b++];
                JpegIdct(block);
                const int left = 8 * (mcuIndex * comp.hSampling + l);
                for (int r = 0; r < 8; ++r) {
                    uint8_t* out = buffer->rows[8 * k + r] + left;
                    for (int c = 0; c < 8; ++c) out[c] = JpegClampSample(block[8 * r + c]);
                }
            }
        }
    }
}

int16_t JpegSetUpSample() {
    const int maxH = JpegState.maxHSampling, maxV = JpegState.maxVSampling;
    for (int j = 0; j < JpegState.scanComponents; ++j) {
        JpegComponent& comp = JpegState.components[j];
        const int h = comp.hSampling, v = comp.vSampling;
        if (h == maxH && v == maxV) {
            comp.upsample = JpegUpsampleFull;
        } else if (2 * h == maxH && v == maxV) {
            comp.upsample = JpegUpsampleH2V1;
        } else if (2 * h == maxH && 2 * v == maxV) {
            comp.upsample = JpegUpsampleH2V2;
        } else {
            MsgError("JPEG: Upsampling");
            return -1;
        }
    }
    return 0;
}

void JpegUpsampleFull(Image*) {}

void JpegUpsampleH2V1(Image* buffer) {
    const int w = buffer->width / 2;
    for (int y = 0; y < buffer->height; ++y) {
        uint8_t* row = buffer->rows[y];
        // From the right: every write lands on a sample already replicated.
        for (int x = w - 1; x >= 0; --x) {
            row[2 * x + 1] = row[x];
            row[2 * x] = row[x];
        }
    }
}

void JpegUpsampleH2V2(Image* buffer) {
    const int w = buffer->width / 2, half = buffer->height / 2;
    const size_t bytes = static_cast<size_t>(buffer->rowBytes);
    for (int y = 0; y < half; ++y) {
        uint8_t* row = buffer->rows[y];
        for (int x = w - 1; x >= 0; --x) {
            row[2 * x + 1] = row[x];
            row[2 * x] = row[x];
        }
    }
    for (int k = half - 1; k >= 0; --k) {
        std::memcpy(buffer->rows[2 * k + 1], buffer->rows[k], bytes);
        if (k != 0) std::memcpy(buffer->rows[2 * k], buffer->rows[k], bytes);
    }
}
