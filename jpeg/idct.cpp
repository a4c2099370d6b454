// Inverse DCT: 64 dequantised coefficients in natural order in, 64 samples minus 128 out, in
// place. The integer Loeffler-Ligtenberg-Moschytz factorisation that inverts the writer's
// forward DCT: rows first, then columns, with two extra bits kept between the passes.
#include <cstdint>

#include "jpeg/dct_constants.h"
#include "jpeg/jpeg_read.h"

namespace {

int64_t Descale(int64_t x, int n) { return (x + (int64_t{1} << (n - 1))) >> n; }

// Coefficients from a damaged file can drive the sums past 16 (and 32) bits; the arithmetic
// runs in 64 bits and the stored values saturate, so such results clamp instead of wrapping.
int16_t Saturate(int64_t x) {
    if (x > INT16_MAX) return INT16_MAX;
    if (x < INT16_MIN) return INT16_MIN;
    return static_cast<int16_t>(x);
}

// One 8-point transform of the values at p[0], p[step], ... p[7 * step], written back to the
// same places, each output descaled by `shift`.
void Idct8(int16_t* p, int step, int shift) {
    const int64_t d0 = p[0], d1 = p[step], d2 = p[2 * step], d3 = p[3 * step];
    const int64_t d4 = p[4 * step], d5 = p[5 * step], d6 = p[6 * step], d7 = p[7 * step];

    // Even part.
    int64_t z1 = (d2 + d6) * kC0_541196100;
    const int64_t tmp2 = z1 - d6 * kC1_847759065;
    const int64_t tmp3 = z1 + d2 * kC0_765366865;
    const int64_t tmp0 = (d0 + d4) << kDctConstBits;
    const int64_t tmp1 = (d0 - d4) << kDctConstBits;
    const int64_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
    const int64_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;

    // Odd part.
    int64_t t0 = d7, t1 = d5, t2 = d3, t3 = d1;
    z1 = t0 + t3;
    int64_t z2 = t1 + t2, z3 = t0 + t2, z4 = t1 + t3;
    const int64_t z5 = (z3 + z4) * kC1_175875602;
    t0 *= kC0_298631336;
    t1 *= kC2_053119869;
    t2 *= kC3_072711026;
    t3 *= kC1_501321110;
    z1 *= -kC0_899976223;
    z2 *= -kC2_562915447;
    z3 = z3 * -kC1_961570560 + z5;
    z4 = z4 * -kC0_390180644 + z5;
    t0 += z1 + z3;
    t1 += z2 + z4;
    t2 += z2 + z3;
    t3 += z1 + z4;

    p[0] = Saturate(Descale(tmp10 + t3, shift));
    p[7 * step] = Saturate(Descale(tmp10 - t3, shift));
    p[step] = Saturate(Descale(tmp11 + t2, shift));
    p[6 * step] = Saturate(Descale(tmp11 - t2, shift));
    p[2 * step] = Saturate(Descale(tmp12 + t1, shift));
    p[5 * step] = Saturate(Descale(tmp12 - t1, shift));
    p[3 * step] = Saturate(Descale(tmp13 + t0, shift));
    p[4 * step] = Saturate(Descale(tmp13 - t0, shift));
}

bool AcZero(const int16_t* p, int step) {
    for (int i = 1; i < 8; ++i) {
        if (p[i * step] != 0) return false;
    }
    return true;
}

}  // namespace

void JpegIdct(int16_t* block) {
    // Pass 1: rows. A row without AC terms is its DC value, scaled up by the extra bits.
    for (int r = 0; r < 8; ++r) {
        int16_t* row = block + 8 * r;
        if (AcZero(row, 1)) {
            const int16_t dc = Saturate(int64_t{row[0]} * (1 << kDctPass1Bits));
            for (int c = 0; c < 8; ++c) row[c] = dc;
        } else {
            Idct8(row, 1, kDctConstBits - kDctPass1Bits);
        }
    }
    // Pass 2: columns, removing the extra bits and the factor 8 of the two passes.
    for (int c = 0; c < 8; ++c) {
        int16_t* column = block + c;
        if (AcZero(column, 8)) {
            const int16_t dc = Saturate(Descale(column[0], kDctPass1Bits + 3));
            for (int r = 0; r < 8; ++r) column[8 * r] = dc;
        } else {
            Idct8(column, 8, kDctConstBits + kDctPass1Bits + 3);
        }
    }
}
