// Entropy decoder: coded bytes of the scan in, dequantised 8 x 8 blocks in natural order out
// (T.81 F.2.2). Hard parts: the bit buffer stops at a marker and pushes it back, restart
// markers are checked and resynchronised, and damaged symbols never index past a table. This
// is the reference form, bit by bit; the fast decoder beside it (huff_dec_fast.cpp) makes the
// same decisions.
#include <cstdint>
#include <cstring>

#include "base/msg.h"
#include "jpeg/jpeg_forms.h"
#include "jpeg/jpeg_messages.h"

constinit uint32_t JpegInBits = 0;
constinit int16_t JpegInBitsLeft = 0;
constinit int16_t JpegInWarned = 0;

namespace {

// Where entry k of the zigzag sequence goes under the zigzag fault: JpegZigzag transposed.
struct TransposedZigzag {
    int16_t position[64];
};

TransposedZigzag MakeTransposedZigzag() {
    TransposedZigzag t{};
    for (int k = 0; k < 64; ++k) {
        const int z = JpegZigzag[k];
        t.position[k] = static_cast<int16_t>((z % 8) * 8 + z / 8);
    }
    return t;
}

// Built at start-up from JpegZigzag, which is constant-initialised.
const TransposedZigzag kTransposedZigzag = MakeTransposedZigzag();

}  // namespace

void JpegFillBits(int need) {
    while (JpegInBitsLeft < JpegInFillBits) {
        int b = JpegRetChr();
        if (b == 0xFF) {
            const int d = JpegRetChr();
            if (d != 0) {
                JpegPushBack(static_cast<uint8_t>(d));
                JpegPushBack(0xFF);
                if (JpegInBitsLeft >= need) return;
                JpegInWarned = 1;
                JpegReadAbort(JpegTextPrematureEnd);
            }
        }
        JpegInBits = (JpegInBits << 8) | static_cast<uint32_t>(b);
        JpegInBitsLeft = static_cast<int16_t>(JpegInBitsLeft + 8);
    }
}

void JpegHuffStartRead() {
    JpegInBitsLeft = 0;
    JpegInWarned = 0;
    for (int j = 0; j < JpegState.scanComponents; ++j) {
        JpegComponent& comp = JpegState.components[j];
        const bool dcOk = comp.dcTableNo >= 0 && comp.dcTableNo < JpegTableSlots &&
                          JpegDcHuffSlots[comp.dcTableNo] != nullptr;
        const bool acOk = comp.acTableNo >= 0 && comp.acTableNo < JpegTableSlots &&
                          JpegAcHuffSlots[comp.acTableNo] != nullptr;
        if (!dcOk || !acOk) JpegReadAbort(JpegTextUndefinedHuffRead);
        JpegHuffDeriveDecoder(JpegDcHuffSlots[comp.dcTableNo]);
        JpegHuffDeriveDecoder(JpegAcHuffSlots[comp.acTableNo]);
        JpegState.lastDc[j] = 0;
    }
    JpegState.restartsToGo = JpegState.restartInterval;
    JpegState.nextRestartNumber = 0;
}

void JpegHuffDeriveDecoder(JpegHuffTable* table) {
    // Canonical codes (T.81 Annex C): the codes of one length follow each other, and the first
    // code of the next length is twice the one after the last. Figure F.15's limits follow.
    int32_t code = 0;
    int p = 0;
    for (int len = 1; len <= 16; ++len) {
        const int n = table->counts[len];
        if (n > 0 && p + n <= 256) {
            table->firstIndex[len] = static_cast<int16_t>(p);
            table->minCode[len] = static_cast<uint16_t>(code);
            p += n;
            code += n;
            table->maxCode[len] = code - 1;
        } else {
            table->maxCode[len] = -1;
        }
        code <<= 1;
    }
    table->maxCode[17] = 0xFFFFF;
}

uint16_t JpegGetBits(int16_t n) {
    if (JpegInBitsLeft < n) JpegFillBits(n);
    JpegInBitsLeft = static_cast<int16_t>(JpegInBitsLeft - n);
    return static_cast<uint16_t>((JpegInBits >> JpegInBitsLeft) & JpegBitMask(n));
}

int16_t JpegHuffDecode(const JpegHuffTable* table) {
    const int32_t index =
        JpegHuffSearch(table, [] { return static_cast<int32_t>(JpegGetBits(1)); });
    if (index < 0) JpegReadAbort(JpegTextBadCode);
    return table->symbols[index];
}

void JpegProcessRestart() {
    // Whole bytes still in the bit buffer stood before the marker; only padding bits may.
    int32_t count = JpegInBitsLeft / 8;
    JpegInBitsLeft = 0;
    JpegInWarned = 0;
    const int16_t marker = JpegFindMarker(&count);
    if (count != 1) JpegReadAbort(JpegTextRestartExtraneous);
    if (marker != 0xD0 + JpegState.nextRestartNumber) JpegResync(marker);
    for (int j = 0; j < JpegState.scanComponents; ++j) JpegState.lastDc[j] = 0;
    JpegState.restartsToGo = JpegState.restartInterval;
    JpegState.nextRestartNumber = static_cast<int16_t>((JpegState.nextRestartNumber + 1) & 7);
}

void JpegResync(int16_t marker) {
    const int16_t expected = JpegState.nextRestartNumber;
    MsgError(JpegTextWrongRestart, marker, expected);
    for (;;) {
        if (marker < 0xC0) {
            marker = JpegReadNextMarker();
            continue;
        }
        if (marker < 0xD0 || marker > 0xD7) break;  // not a restart marker: leave it
        const int ahead = (marker - 0xD0 - expected) & 7;
        if (ahead == 1 || ahead == 2) break;  // a later interval: leave it for the decoder
        if (ahead == 6 || ahead == 7) {       // an earlier one: look further
            marker = JpegReadNextMarker();
            continue;
        }
        return;  // taken as the expected marker
    }
    JpegPushBack(static_cast<uint8_t>(marker));
    JpegPushBack(0xFF);
}

void JpegDecodeMcu(int16_t (*blocks)[64]) {
    if (JpegState.restartInterval != 0) {
        if (JpegState.restartsToGo == 0) JpegProcessRestart();
        --JpegState.restartsToGo;
    }
    const JpegDecodeBlockFn decode = JpegReaderForms.decodeBlock;
    for (int b = 0; b < JpegState.blocksInMcu; ++b) {
        const int i = JpegState.mcuMembership[b];
        decode(blocks[b], JpegState.components[i], &JpegState.lastDc[i]);
    }
}

const int16_t* JpegBlockStart(int16_t* block, int16_t dc, const int16_t* quant) {
    block[0] = static_cast<int16_t>(dc * quant[0]);
    return JpegReadFault == JpegFaultZigzag ? kTransposedZigzag.position : JpegZigzag;
}

void JpegDecodeBlock(int16_t* block, const JpegComponent& component, int16_t* lastDc) {
    const JpegHuffTable* dcTable = JpegDcHuffSlots[component.dcTableNo];
    const JpegHuffTable* acTable = JpegAcHuffSlots[component.acTableNo];
    const int16_t* q = JpegQuantSlots[component.quantTableNo];

    // DC: the size category, then the difference's value bits. Categories above 15 do not
    // exist for these samples and have no EXTEND entry.
    const int s = JpegHuffDecode(dcTable);
    if (s > 15) JpegReadAbort(JpegTextBadCode);
    const int32_t diff = s > 0 ? JpegExtend(JpegGetBits(static_cast<int16_t>(s)), s) : 0;
    *lastDc = static_cast<int16_t>(diff + *lastDc);
    std::memset(block, 0, 64 * sizeof(int16_t));
    const int16_t* natural = JpegBlockStart(block, *lastDc, q);

    // AC: a run of zeros and a size per symbol, then the value.
    for (int k = 1; k < 64; ++k) {
        const int rs = JpegHuffDecode(acTable);
        const int size = rs & 15;
        const int32_t v = size > 0 ? JpegExtend(JpegGetBits(static_cast<int16_t>(size)), size) : 0;
        if (!JpegAcPlace(rs, v, k, block, natural, q)) break;
    }
}
