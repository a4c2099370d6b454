// JPEG quantisation tables: takes the quality figure, gives the scaled Annex K tables in slots
// 0 and 1 and their DQT segments. The hard thing is the clamping, which decides between 8-bit
// and 16-bit entries and so between a baseline and an extended sequential frame.
#include "base/msg.h"
#include "base/ptr.h"
#include "jpeg/jpeg_messages.h"
#include "jpeg/jpeg_state.h"

int16_t JpegQualityScale(int16_t quality) {
    int32_t q = quality;
    if (q <= 0) q = 1;
    if (q > 100) q = 100;
    return static_cast<int16_t>(q < 50 ? 5000 / q : 200 - 2 * q);
}

void j_add_quant_table(int16_t slot, const int16_t* baseTable, int16_t scale,
                       int16_t forceBaseline) {
    if (JpegQuantSlots[slot] == nullptr) {
        JpegQuantSlots[slot] = static_cast<int16_t*>(PtrAlloc(64 * sizeof(int16_t)));
        if (JpegQuantSlots[slot] == nullptr) {
            MsgErrorMemory(JpegNameQuantTable);
            JpegWriteAbort(JpegNameQuantTable);  // two lines, the name twice
        }
    }
    int16_t* table = JpegQuantSlots[slot];
    for (int k = 0; k < 64; ++k) {
        int32_t v = (baseTable[k] * static_cast<int32_t>(scale) + 50) / 100;
        if (v <= 0) v = 1;
        if (v > 32767) v = 32767;
        if (forceBaseline != 0 && v > 255) v = 255;
        table[k] = static_cast<int16_t>(v);
    }
}

void JpegSetQuality(int16_t quality, int16_t forceBaseline) {
    int16_t scale = JpegQualityScale(quality);
    j_add_quant_table(0, JpegLuminanceQuant, scale, forceBaseline);
    j_add_quant_table(1, JpegChrominanceQuant, scale, forceBaseline);
}

int16_t JpegWriteDqt(int16_t slot) {
    const int16_t* table = JpegQuantSlots[slot];
    int16_t precision = 0;
    for (int k = 0; k < 64; ++k) {
        if (table[k] > 255) precision = 1;
    }
    JpegWriteMarker(0xDB);
    JpegWriteWord(precision != 0 ? 131 : 67);
    JpegWriteByte(16 * precision + slot);
    uint8_t entries[128];
    int32_t n = 0;
    for (int k = 0; k < 64; ++k) {
        if (precision != 0) entries[n++] = static_cast<uint8_t>(table[k] >> 8);
        entries[n++] = static_cast<uint8_t>(table[k]);
    }
    JpegStreamWrite(entries, n);
    return precision;
}

void JpegQuantise(const int16_t* workspace, int16_t* out, const int16_t* table) {
    for (int k = 0; k < 64; ++k) {
        const int32_t x = workspace[JpegZigzag[k]];
        const int32_t q = table[k];
        const int32_t h = q >> 1;
        out[k] = static_cast<int16_t>(x >= 0 ? (x + h) / q : -((-x + h) / q));
    }
}

// The same rounding as a multiplication, for 0 <= n = |x| + q / 2 < 2^16: r is 1/q raised by
// 2^-20 (and by less than 2^-19 after rounding to float), so the float product n * r lies in
// [n/q, n/q * (1 + 2^-19)). It reaches the next integer only when n/q is within
// n/q * 2^-19 < 1/q of it, but a fraction n/q that is not whole is at least 1/q below the next
// integer; so truncation gives n / q exactly.
void JpegQuantDivisorsSet(JpegQuantDivisors* divisors, const int16_t* table) {
    for (int k = 0; k < 64; ++k) {
        const int32_t q = table[k] > 0 ? table[k] : 1;
        const int natural = JpegZigzag[k];
        divisors->reciprocal[natural] =
            static_cast<float>((1.0 + 1.0 / (1 << 20)) / static_cast<double>(q));
        divisors->halfNatural[natural] = static_cast<uint16_t>(q >> 1);
        // The integer form, for n = |x| + q / 2 < 2^15: |x| <= 16384 (a transform of 8-bit
        // samples gives little more than 8192) and q / 2 <= 16383. With L = ceil(log2 q) >= 1, k =
        // 15 + L and m = ceil(2^k / q) < 2^16, the error e = m q - 2^k lies in [0, q), so n m / 2^k
        // = n / q + n e / (q 2^k) with n e < 2^15 q <= 2^k: the excess stays below 1/q, and the
        // fraction of n / q is at most 1 - 1/q, so floor(n m / 2^k) = floor(n / q). It is taken as
        // two high halves: z = (2 n m) >> 16 = floor(n m / 2^15), then (z 2^(31 - k)) >> 16 =
        // floor(z / 2^(k - 15)). For q = 1 (k = 16) m = 65535 with the bias 1 gives floor((n + 1)
        // (1 - 2^-16)) = n.
        int32_t bits = 0;
        while ((1 << bits) < q) ++bits;
        uint16_t bias = static_cast<uint16_t>(q >> 1);
        uint32_t multiplier = 65535;
        if (q == 1) {
            bias = 1;
            bits = 1;
        } else {
            multiplier = static_cast<uint32_t>(((int64_t{1} << (15 + bits)) + q - 1) / q);
        }
        divisors->bias[natural] = bias;
        divisors->multiplier[natural] = static_cast<uint16_t>(multiplier);
        divisors->scale[natural] = static_cast<uint16_t>(1u << (16 - bits));
    }
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 16; ++v) {
            divisors->twice[0][u][v] = divisors->bias[8 * u + v % 8];
            divisors->twice[1][u][v] = divisors->multiplier[8 * u + v % 8];
            divisors->twice[2][u][v] = divisors->scale[8 * u + v % 8];
        }
    }
}
