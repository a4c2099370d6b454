// JPEG forward DCT: takes 64 level-shifted samples, gives the T.81 A.3.3 coefficients rounded
// to integers, in place. The Loeffler-Ligtenberg-Moschytz factorisation with 13-bit constants;
// the hard thing is the exact shifts: two extra bits kept between the row and column passes.
#include "jpeg/dct_constants.h"
#include "jpeg/jpeg_state.h"

namespace {

constexpr int32_t Descale(int32_t x, int n) { return (x + (1 << (n - 1))) >> n; }

// One 8-point transform over data[0], data[stride], ... data[7 * stride]. Pass 1 (rows)
// keeps the results scaled up by 4; pass 2 (columns) removes that and the factor 8 of the
// two passes.
template <int Pass>
void Transform(int16_t* data, int stride) {
    constexpr int kShift = Pass == 1 ? 11 : 18;
    auto at = [&](int k) -> int16_t& { return data[k * stride]; };
    const int32_t tmp0 = at(0) + at(7);
    const int32_t tmp7 = at(0) - at(7);
    const int32_t tmp1 = at(1) + at(6);
    const int32_t tmp6 = at(1) - at(6);
    const int32_t tmp2 = at(2) + at(5);
    const int32_t tmp5 = at(2) - at(5);
    const int32_t tmp3 = at(3) + at(4);
    const int32_t tmp4 = at(3) - at(4);

    // Even part.
    const int32_t tmp10 = tmp0 + tmp3;
    const int32_t tmp13 = tmp0 - tmp3;
    const int32_t tmp11 = tmp1 + tmp2;
    const int32_t tmp12 = tmp1 - tmp2;
    if constexpr (Pass == 1) {
        at(0) = static_cast<int16_t>((tmp10 + tmp11) * 4);
        at(4) = static_cast<int16_t>((tmp10 - tmp11) * 4);
    } else {
        at(0) = static_cast<int16_t>(Descale(tmp10 + tmp11, 5));
        at(4) = static_cast<int16_t>(Descale(tmp10 - tmp11, 5));
    }
    const int32_t e1 = (tmp12 + tmp13) * kC0_541196100;
    at(2) = static_cast<int16_t>(Descale(e1 + tmp13 * kC0_765366865, kShift));
    at(6) = static_cast<int16_t>(Descale(e1 - tmp12 * kC1_847759065, kShift));

    // Odd part.
    int32_t z1 = tmp4 + tmp7;
    int32_t z2 = tmp5 + tmp6;
    int32_t z3 = tmp4 + tmp6;
    int32_t z4 = tmp5 + tmp7;
    const int32_t z5 = (z3 + z4) * kC1_175875602;
    const int32_t o4 = tmp4 * kC0_298631336;
    const int32_t o5 = tmp5 * kC2_053119869;
    const int32_t o6 = tmp6 * kC3_072711026;
    const int32_t o7 = tmp7 * kC1_501321110;
    z1 *= -kC0_899976223;
    z2 *= -kC2_562915447;
    z3 = z3 * -kC1_961570560 + z5;
    z4 = z4 * -kC0_390180644 + z5;
    at(7) = static_cast<int16_t>(Descale(o4 + z1 + z3, kShift));
    at(5) = static_cast<int16_t>(Descale(o5 + z2 + z4, kShift));
    at(3) = static_cast<int16_t>(Descale(o6 + z2 + z3, kShift));
    at(1) = static_cast<int16_t>(Descale(o7 + z1 + z4, kShift));
}

}  // namespace

void JpegFdct(int16_t* workspace) {
    for (int r = 0; r < 8; ++r) Transform<1>(workspace + 8 * r, 1);
    for (int c = 0; c < 8; ++c) Transform<2>(workspace + c, 8);
}
