// The twelve constants of the forward and inverse DCT (the Loeffler-Ligtenberg-Moschytz
// factorisation), each c x 8192 rounded, for both transforms and their SIMD forms.
#pragma once

#include <cstdint>

inline constexpr int32_t kC0_298631336 = 2446;
inline constexpr int32_t kC0_390180644 = 3196;
inline constexpr int32_t kC0_541196100 = 4433;
inline constexpr int32_t kC0_765366865 = 6270;
inline constexpr int32_t kC0_899976223 = 7373;
inline constexpr int32_t kC1_175875602 = 9633;
inline constexpr int32_t kC1_501321110 = 12299;
inline constexpr int32_t kC1_847759065 = 15137;
inline constexpr int32_t kC1_961570560 = 16069;
inline constexpr int32_t kC2_053119869 = 16819;
inline constexpr int32_t kC2_562915447 = 20995;
inline constexpr int32_t kC3_072711026 = 25172;

// The fixed-point bits of the constants, and the extra bits kept between the two passes.
inline constexpr int kDctConstBits = 13;
inline constexpr int kDctPass1Bits = 2;

// The forward transform's sums of two products regrouped for multiply-adds of interleaved
// lanes: z1 = (tmp12 + tmp13) c + tmp13 c' is tmp12 c + tmp13 (c + c'), and so on. The 32-bit
// results are the scalar form's exactly.
inline constexpr int16_t kEven2a = kC0_541196100;                  // tmp12 in out2
inline constexpr int16_t kEven2b = kC0_541196100 + kC0_765366865;  // tmp13 in out2
inline constexpr int16_t kEven6a = kC0_541196100 - kC1_847759065;  // tmp12 in out6
inline constexpr int16_t kEven6b = kC0_541196100;                  // tmp13 in out6
inline constexpr int16_t kZ3a = kC1_175875602 - kC1_961570560;     // z3 in z3'
inline constexpr int16_t kZ3b = kC1_175875602;                     // z4 in z3'
inline constexpr int16_t kZ4a = kC1_175875602;                     // z3 in z4'
inline constexpr int16_t kZ4b = kC1_175875602 - kC0_390180644;     // z4 in z4'
inline constexpr int16_t kOut7a = kC0_298631336 - kC0_899976223;   // tmp4 in out7
inline constexpr int16_t kOut7b = -kC0_899976223;                  // tmp7 in out7
inline constexpr int16_t kOut1a = -kC0_899976223;                  // tmp4 in out1
inline constexpr int16_t kOut1b = kC1_501321110 - kC0_899976223;   // tmp7 in out1
inline constexpr int16_t kOut5a = kC2_053119869 - kC2_562915447;   // tmp5 in out5
inline constexpr int16_t kOut5b = -kC2_562915447;                  // tmp6 in out5
inline constexpr int16_t kOut3a = -kC2_562915447;                  // tmp5 in out3
inline constexpr int16_t kOut3b = kC3_072711026 - kC2_562915447;   // tmp6 in out3
