// JPEG writer sample stages: takes one converted strip in the component buffers, gives the
// quantised blocks of each MCU to the entropy coder. Edge extension fills the buffers out to
// whole blocks, downsampling works in place, and each block is level-shifted, transformed and
// quantised.
#include <cstring>

#include "base/msg.h"
#include "jpeg/jpeg_messages.h"
#include "jpeg/jpeg_state.h"

namespace {

// Level shift of the 8 x 8 block at (top, left) into a row-major workspace.
void LoadBlock(const Image* buffer, int32_t top, int32_t left, int16_t* workspace) {
    for (int32_t r = 0; r < 8; ++r) {
        const uint8_t* row = buffer->rows[top + r] + left;
        int16_t* out = workspace + 8 * r;
        // Moves 0 ... 255 to -128 ... 127, so that the transform gets values centred on zero: 0
        // gives -128, 200 gives 72.
        for (int32_t j = 0; j < 8; ++j) out[j] = static_cast<int16_t>(row[j] - 128);
    }
}

}  // namespace

// Repeats the last real column and row to the buffer's edges, so partial blocks get no artificial
// step there. With inputWidth 13 and width 16, columns 13 ... 15 take the value of column 12. A
// zero inputWidth or rowCount has nothing to repeat, and that direction is skipped. Must run
// before downsampling, which averages over the full buffer.
void JpegEdgeExpand(Image* buffer, int16_t inputWidth, int16_t rowCount) {
    const int32_t width = buffer->width;
    const int32_t height = buffer->height;
    if (inputWidth < width && inputWidth > 0) {
        for (int32_t r = 0; r < rowCount; ++r) {
            uint8_t* row = buffer->rows[r];
            std::memset(row + inputWidth, row[inputWidth - 1],
                        static_cast<size_t>(width - inputWidth));
        }
    }
    // Comes after the columns: the copied row must already have its right edge filled.
    if (rowCount < height && rowCount > 0) {
        for (int32_t r = rowCount; r < height; ++r) {
            std::memcpy(buffer->rows[r], buffer->rows[rowCount - 1], static_cast<size_t>(width));
        }
    }
}

// Needs the sampling maxima from JpegSamplingInit. Ratios other than 1:1, 2:1 across, or 2:1 both
// ways are reported and give -1.
int16_t JpegSetDownSample() {
    JpegStateRecord& s = JpegState;
    for (int i = 0; i < s.numComponents; ++i) {
        JpegComponent& c = s.components[i];
        if (c.hSampling == s.maxHSampling && c.vSampling == s.maxVSampling) {
            c.downsample = JpegDownsampleFull;
        } else if (2 * c.hSampling == s.maxHSampling && c.vSampling == s.maxVSampling) {
            c.downsample = JpegDownsampleH2V1;
        } else if (2 * c.hSampling == s.maxHSampling && 2 * c.vSampling == s.maxVSampling) {
            c.downsample = JpegDownsampleH2V2;
        } else {
            MsgErrorText(JpegNameDownsample, JpegTextDownsampling);
            return -1;
        }
    }
    return 0;
}

void JpegDownsampleFull(Image*) {}

void JpegDownsampleH2V1(Image* buffer) {
    const int32_t half = buffer->width / 2;
    for (int32_t r = 0; r < buffer->height; ++r) {
        uint8_t* row = buffer->rows[r];
        for (int32_t x = 0; x < half; ++x) {
            // In place from the left: x never passes 2 * x, so no unread sample is overwritten.
            // Halves round up: 10 and 13 give 12.
            row[x] = static_cast<uint8_t>((row[2 * x] + row[2 * x + 1] + 1) >> 1);
        }
    }
}

void JpegDownsampleH2V2(Image* buffer) {
    const int32_t half = buffer->width / 2;
    for (int32_t r = 0; r < buffer->height / 2; ++r) {
        const uint8_t* in0 = buffer->rows[2 * r];
        const uint8_t* in1 = buffer->rows[2 * r + 1];
        // Row r is at or above row 2 * r, so the output covers only rows already read; for r = 0
        // it shares in0's row, where x stays at or left of 2 * x.
        uint8_t* out = buffer->rows[r];
        for (int32_t x = 0; x < half; ++x) {
            const int32_t sum = in0[2 * x] + in0[2 * x + 1] + in1[2 * x] + in1[2 * x + 1];
            // Adding 2 rounds to nearest: a sum of 47 gives 12, 45 gives 11.
            out[x] = static_cast<uint8_t>((sum + 2) >> 2);
        }
    }
}

void JpegForwardBlock(const Image* buffer, int16_t top, int16_t left, int16_t* coefficients,
                      const int16_t* quantTable) {
    int16_t workspace[64];
    LoadBlock(buffer, top, left, workspace);
    JpegFdct(workspace);
    JpegQuantise(workspace, coefficients, quantTable);
}

// Blocks go component by component, each left to right, then down, the order in which
// JpegScanSetup fills mcuMembership. Samplings 2 x 2, 1 x 1, 1 x 1 give six blocks.
void JpegEncodeMcuRow() {
    const JpegStateRecord& s = JpegState;
    int16_t blocks[JpegMaxBlocksInMcu][64];
    for (int32_t m = 0; m < s.mcusPerRow; ++m) {
        int b = 0;
        for (int i = 0; i < s.numComponents; ++i) {
            const JpegComponent& c = s.components[i];
            for (int32_t yi = 0; yi < c.vSampling; ++yi) {
                for (int32_t xi = 0; xi < c.hSampling; ++xi) {
                    // With hSampling 2, MCU 3 starts at column 48 and its second block at 56; with
                    // hSampling 1 it starts at 24, matching the halved rows.
                    JpegForwardBlock(JpegImages[1 + i], static_cast<int16_t>(8 * yi),
                                     static_cast<int16_t>(8 * (m * c.hSampling + xi)), blocks[b],
                                     JpegQuantSlots[c.quantTableNo]);
                    ++b;
                }
            }
        }
        JpegEncodeMcu(blocks);
    }
}
