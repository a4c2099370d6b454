// Colour stage of the reader: one strip of the component buffers into image rows, as RGB
// from YCbCr through lookup tables, as RGB unchanged, or as grey. The chroma tables centre
// the chroma on 127.5 (x2 = 2i - 255) with the JFIF coefficients halved.
#include <cstdint>
#include <cstring>

#include "base/ptr.h"
#include "jpeg/jpeg_forms.h"

// Turns one strip of decoded component rows into finished image rows. JpegImages[0] is the target
// and JpegImages[1] to [3] are the sources; source rows count from 0 within the strip, target rows
// from firstRow. JpegYccTablesInit must succeed before the YCbCr conversion runs, while
// interleaving and grey copying need no tables.
constinit int16_t* JpegRedFromCr = nullptr;
constinit int16_t* JpegBlueFromCb = nullptr;
constinit int32_t* JpegGreenFromCr = nullptr;
constinit int32_t* JpegGreenFromCb = nullptr;
constinit int16_t JpegReadFault = 0;

int16_t JpegYccTablesInit() {
    JpegRedFromCr = static_cast<int16_t*>(PtrAlloc(256 * sizeof(int16_t)));
    JpegBlueFromCb = static_cast<int16_t*>(PtrAlloc(256 * sizeof(int16_t)));
    JpegGreenFromCr = static_cast<int32_t*>(PtrAlloc(256 * sizeof(int32_t)));
    JpegGreenFromCb = static_cast<int32_t*>(PtrAlloc(256 * sizeof(int32_t)));
    if (JpegRedFromCr == nullptr || JpegBlueFromCb == nullptr || JpegGreenFromCr == nullptr ||
        JpegGreenFromCb == nullptr) {
        // One failed allocation gives up the others too, so no partial set is kept.
        JpegYccTablesFree();
        return -1;
    }
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t x2 = 2 * i - 255;
        // 1.402 / 2, 1.772 / 2, 0.71414 / 2 and 0.34414 / 2 in 16.16 fixed point.
        JpegRedFromCr[i] = static_cast<int16_t>((45941 * x2 + 32768) >> 16);
        JpegBlueFromCb[i] = static_cast<int16_t>((58065 * x2 + 32768) >> 16);
        JpegGreenFromCr[i] = -23401 * x2;
        // The rounding half sits in this table alone, so the green sum is rounded once, after both
        // chroma parts are added. With cb = cr = 128, x2 is 1 and the sum -23401 - 11277 + 32768 =
        // -1910 shifts down to -1.
        JpegGreenFromCb[i] = -11277 * x2 + 32768;
    }
    return 0;
}

void JpegYccTablesFree() {
    PtrFree(&JpegRedFromCr);
    PtrFree(&JpegBlueFromCb);
    PtrFree(&JpegGreenFromCr);
    PtrFree(&JpegGreenFromCb);
}

void JpegYccToRgb(int16_t firstRow, int16_t rowCount) {
    JpegYccToRgbRows(firstRow, rowCount, nullptr);
}

// rowForm returns how many pixels it wrote from the left, and the table loop finishes the row. At
// width 100, a form taking 16 at a time returns 96, so out moves on 288 bytes and four pixels
// remain. Both must compute equal values, or a seam would show there.
void JpegYccToRgbRows(int16_t firstRow, int16_t rowCount, JpegRgbRowFn rowForm) {
    Image* image = JpegImages[0];
    const uint8_t* limit = JpegRangeLimit + 256;  // y + d with d in -256 ... 511
    // Chosen before rowForm is called, so a swap reaches the vector forms as well.
    const int cbBuffer = JpegReadFault == JpegFaultSwapChroma ? 3 : 2;
    const int crBuffer = JpegReadFault == JpegFaultSwapChroma ? 2 : 3;
    for (int i = 0; i < rowCount; ++i) {
        uint8_t* out = image->rows[firstRow + i];
        const uint8_t* ys = JpegImages[1]->rows[i];
        const uint8_t* cbs = JpegImages[cbBuffer]->rows[i];
        const uint8_t* crs = JpegImages[crBuffer]->rows[i];
        int x = rowForm != nullptr ? rowForm(ys, cbs, crs, out, image->width) : 0;
        for (out += 3 * x; x < image->width; ++x) {
            const int y = ys[x], cb = cbs[x], cr = crs[x];
            out[0] = limit[y + JpegRedFromCr[cr]];
            out[1] = limit[y + ((JpegGreenFromCb[cb] + JpegGreenFromCr[cr]) >> 16)];
            out[2] = limit[y + JpegBlueFromCb[cb]];
            out += 3;
        }
    }
}

void JpegInterleave(int16_t firstRow, int16_t rowCount) {
    Image* image = JpegImages[0];
    for (int i = 0; i < rowCount; ++i) {
        uint8_t* out = image->rows[firstRow + i];
        const uint8_t* c0 = JpegImages[1]->rows[i];
        const uint8_t* c1 = JpegImages[2]->rows[i];
        const uint8_t* c2 = JpegImages[3]->rows[i];
        for (int x = 0; x < image->width; ++x) {
            *out++ = c0[x];
            *out++ = c1[x];
            *out++ = c2[x];
        }
    }
}

void JpegGrayCopy(int16_t firstRow, int16_t rowCount) {
    Image* image = JpegImages[0];
    for (int i = 0; i < rowCount; ++i) {
        // Copies rowBytes rather than width, so each component row must hold at least that many
        // bytes.
        std::memcpy(image->rows[firstRow + i], JpegImages[1]->rows[i],
                    static_cast<size_t>(image->rowBytes));
    }
}
