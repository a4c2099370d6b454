// JPEG writer, the fast MCU-row encoder: the blocks of one strip through the level's forward
// form into its entropy coder, both working in natural order, four or two neighbouring MCUs
// per transform call where there is a quad or a pair form. The same bits as JpegEncodeMcuRow: the
// forms give the reference's coefficients, and the coders share the bit buffer between MCUs.
#include <cstring>

#include "jpeg/jpeg_forms.h"

namespace {

// The divisors of one component's quantisation table with the table they were made from: a
// write's tables stay the same from strip to strip, so each strip only compares them.
struct CachedDivisors {
    int16_t table[64];
    bool valid;
    JpegQuantDivisors divisors;
};
CachedDivisors DivisorCache[JpegMaxComponents];

const JpegQuantDivisors* DivisorsFor(int component, const int16_t* table) {
    CachedDivisors& c = DivisorCache[component];
    if (!c.valid || std::memcmp(c.table, table, sizeof c.table) != 0) {
        JpegQuantDivisorsSet(&c.divisors, table);
        std::memcpy(c.table, table, sizeof c.table);
        c.valid = true;
    }
    return &c.divisors;
}

}  // namespace

void JpegEncodeMcuRowFast() {
    const JpegStateRecord& s = JpegState;
    const JpegWriteForms& forms = JpegWriterForms;
    // With 1 x 1 sampling an MCU is one block of each component; anything else is rare enough
    // for the reference form (no defaults of the writer give it).
    if (s.maxHSampling != 1 || s.maxVSampling != 1 || 2 * s.numComponents > JpegMaxBlocksInMcu) {
        JpegEncodeMcuRow();
        return;
    }
    // The divisions of the quantiser become multiplications, prepared once per table. The
    // strips' rows and the forms are taken once per row into locals, which the calls cannot
    // change.
    const int n = s.numComponents;
    const JpegQuantDivisors* divisors[JpegMaxComponents];
    uint8_t* const* rows[JpegMaxComponents];
    for (int i = 0; i < n; ++i) {
        divisors[i] = DivisorsFor(i, JpegQuantSlots[s.components[i].quantTableNo]);
        rows[i] = JpegImages[1 + i]->rows;
    }
    const JpegForwardFn forward = forms.forward;
    const JpegForwardPairFn forwardPair = forms.forwardPair;
    const JpegForwardQuadFn forwardQuad = forms.forwardQuad;
    const JpegEncodeMcuFn encodeMcu = forms.encodeMcu;
    const int32_t mcus = s.mcusPerRow;
    alignas(16) int16_t blocks[JpegMaxBlocksInMcu][64];
    int16_t(*next)[64] = blocks + n;
    int32_t m = 0;
    if (forwardQuad != nullptr) {
        alignas(16) int16_t quad[4][JpegMaxBlocksInMcu][64];
        for (; m + 3 < mcus; m += 4) {
            for (int i = 0; i < n; ++i) {
                int16_t* const out[4] = {quad[0][i], quad[1][i], quad[2][i], quad[3][i]};
                forwardQuad(rows[i], 8 * m, out, divisors[i]);
            }
            for (auto& mcu : quad) encodeMcu(mcu);
        }
    }
    if (forwardPair != nullptr) {
        for (; m + 1 < mcus; m += 2) {
            for (int i = 0; i < n; ++i)
                forwardPair(rows[i], 8 * m, blocks[i], next[i], divisors[i]);
            encodeMcu(blocks);
            encodeMcu(next);
        }
    }
    for (; m < mcus; ++m) {
        for (int i = 0; i < n; ++i) forward(rows[i], 8 * m, blocks[i], divisors[i]);
        encodeMcu(blocks);
    }
}
