// Colour stage of the reader: one strip of the component buffers into image rows, as RGB
// from YCbCr through lookup tables, as RGB unchanged, or as grey. The chroma tables centre
// the chroma on 127.5 (x2 = 2i - 255) with the JFIF coefficients halved.
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "base/ptr.h"
#include "jpeg/jpeg_read.h"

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
        JpegYccTablesFree();
        return -1;
    }
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t x2 = 2 * i - 255;
        // 1.402 / 2, 1.772 / 2, 0.71414 / 2 and 0.34414 / 2 in 16.16 fixed point.
        JpegRedFromCr[i] = static_cast<int16_t>((45941 * x2 + 32768) >> 16);
        JpegBlueFromCb[i] = static_cast<int16_t>((58065 * x2 + 32768) >> 16);
        JpegGreenFromCr[i] = -23401 * x2;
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

namespace {

#if defined(__x86_64__) || defined(__i386__)
// The SSSE3 form, 16 pixels at a time: the table entries as multiply-adds of lane pairs (a
// factor above 32767 as 32768 - its rest, 32768 times x2 being -32768 times -x2), the clamp
// as saturating packs, byte shuffles to interleave the three colours. The same values as the
// tables, which the same formulas built.
using Vec = __m128i;

// Shuffle masks: output part p (16 bytes of 48) takes from colour c's 16 lanes.
struct InterleaveMasks {
    alignas(16) int8_t lane[3][3][16];  // part, colour, byte
};

constexpr InterleaveMasks MakeInterleaveMasks() {
    InterleaveMasks m{};
    for (int part = 0; part < 3; ++part) {
        for (int colour = 0; colour < 3; ++colour) {
            for (int j = 0; j < 16; ++j) {
                const int at = 16 * part + j;
                m.lane[part][colour][j] = static_cast<int8_t>(at % 3 == colour ? at / 3 : -128);
            }
        }
    }
    return m;
}

constexpr InterleaveMasks kInterleave = MakeInterleaveMasks();

[[gnu::target("ssse3")]] inline Vec Pair(int16_t a, int16_t b) {
    return _mm_set_epi16(b, a, b, a, b, a, b, a);
}

// ((a * ca + b * cb) + 32768) >> 16 in 16-bit lanes, for eight lane pairs.
[[gnu::target("ssse3")]] inline Vec Term(Vec a, Vec b, Vec c) {
    const Vec round = _mm_set1_epi32(32768);
    const Vec lo =
        _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), c), round), 16);
    const Vec hi =
        _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), c), round), 16);
    return _mm_packs_epi32(lo, hi);
}

[[gnu::target("ssse3")]] int32_t RowToRgbSsse3(const uint8_t* ys, const uint8_t* cbs,
                                               const uint8_t* crs, uint8_t* out, int32_t width) {
    const Vec zero = _mm_setzero_si128();
    const Vec v255 = _mm_set1_epi16(255);
    const Vec red = Pair(45941 - 32768, -32768);   // with (x2, -x2)
    const Vec blue = Pair(58065 - 32768, -32768);  // with (x2, -x2)
    const Vec green = Pair(-11277, -23401);        // with (x2 of cb, x2 of cr)
    int32_t x = 0;
    for (; x + 16 <= width; x += 16, out += 48) {
        const Vec y8 = _mm_loadu_si128(reinterpret_cast<const Vec*>(ys + x));
        const Vec cb8 = _mm_loadu_si128(reinterpret_cast<const Vec*>(cbs + x));
        const Vec cr8 = _mm_loadu_si128(reinterpret_cast<const Vec*>(crs + x));
        Vec rOut[2], gOut[2], bOut[2];
        for (int h = 0; h < 2; ++h) {
            const Vec y = h == 0 ? _mm_unpacklo_epi8(y8, zero) : _mm_unpackhi_epi8(y8, zero);
            const Vec cb = h == 0 ? _mm_unpacklo_epi8(cb8, zero) : _mm_unpackhi_epi8(cb8, zero);
            const Vec cr = h == 0 ? _mm_unpacklo_epi8(cr8, zero) : _mm_unpackhi_epi8(cr8, zero);
            const Vec cb2 = _mm_sub_epi16(_mm_add_epi16(cb, cb), v255);
            const Vec cr2 = _mm_sub_epi16(_mm_add_epi16(cr, cr), v255);
            rOut[h] = _mm_add_epi16(y, Term(cr2, _mm_sub_epi16(zero, cr2), red));
            bOut[h] = _mm_add_epi16(y, Term(cb2, _mm_sub_epi16(zero, cb2), blue));
            gOut[h] = _mm_add_epi16(y, Term(cb2, cr2, green));
        }
        const Vec colours[3] = {_mm_packus_epi16(rOut[0], rOut[1]),
                                _mm_packus_epi16(gOut[0], gOut[1]),
                                _mm_packus_epi16(bOut[0], bOut[1])};
        for (int part = 0; part < 3; ++part) {
            const auto* mask = reinterpret_cast<const Vec*>(kInterleave.lane[part]);
            Vec v = _mm_shuffle_epi8(colours[0], _mm_load_si128(mask));
            v = _mm_or_si128(v, _mm_shuffle_epi8(colours[1], _mm_load_si128(mask + 1)));
            v = _mm_or_si128(v, _mm_shuffle_epi8(colours[2], _mm_load_si128(mask + 2)));
            _mm_storeu_si128(reinterpret_cast<Vec*>(out + 16 * part), v);
        }
    }
    return x;
}

bool HaveSsse3() {
    static const bool have = __builtin_cpu_supports("ssse3") != 0;
    return have;
}
#endif

}  // namespace

void JpegYccToRgb(int16_t firstRow, int16_t rowCount) {
    Image* image = JpegImages[0];
    const uint8_t* limit = JpegRangeLimit + 256;  // y + d with d in -256 ... 511
    const int cbBuffer = JpegReadFault == JpegFaultSwapChroma ? 3 : 2;
    const int crBuffer = JpegReadFault == JpegFaultSwapChroma ? 2 : 3;
    for (int i = 0; i < rowCount; ++i) {
        uint8_t* out = image->rows[firstRow + i];
        const uint8_t* ys = JpegImages[1]->rows[i];
        const uint8_t* cbs = JpegImages[cbBuffer]->rows[i];
        const uint8_t* crs = JpegImages[crBuffer]->rows[i];
        int x = 0;
#if defined(__x86_64__) || defined(__i386__)
        if (JpegUseSimd != 0 && HaveSsse3()) {
            x = RowToRgbSsse3(ys, cbs, crs, out, image->width);
            out += 3 * x;
        }
#endif
        for (; x < image->width; ++x) {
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
        std::memcpy(image->rows[firstRow + i], JpegImages[1]->rows[i],
                    static_cast<size_t>(image->rowBytes));
    }
}
