// Entropy decoder: coded bytes of the scan in, dequantised 8 x 8 blocks in natural order out
// (T.81 F.2.2). Hard parts: the bit buffer stops at a marker and pushes it back, restart
// markers are checked and resynchronised, and damaged symbols never index past a table.
#include <cstdint>

#include "base/msg.h"
#include "jpeg/jpeg_read.h"

constinit uint32_t JpegInBits = 0;
constinit int16_t JpegInBitsLeft = 0;
constinit int16_t JpegInWarned = 0;

namespace {

// The buffer is refilled to this many bits, so any field of up to 16 bits fits after it.
constexpr int kFillBits = 25;

// EXTEND of T.81 Figure F.12 by table: a value v of s bits below threshold[s] is negative.
// clang-format off
constexpr int32_t kExtendThreshold[16] = {
    0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384};
constexpr int32_t kExtendOffset[16] = {
    0, -1, -3, -7, -15, -31, -63, -127, -255, -511, -1023, -2047, -4095, -8191, -16383, -32767};
// clang-format on

int32_t Extend(int32_t v, int s) { return v < kExtendThreshold[s] ? v + kExtendOffset[s] : v; }

uint32_t Mask(int n) { return (uint32_t{1} << n) - 1; }

// Reads coded bytes into the bit buffer until it holds kFillBits bits or a marker is met.
// A marker is pushed back for whoever reads on; it ends the read only when fewer than `need`
// bits are left.
void Fill(int need) {
    while (JpegInBitsLeft < kFillBits) {
        int b = JpegRetChr();
        if (b == 0xFF) {
            const int d = JpegRetChr();
            if (d != 0) {
                JpegPushBack(static_cast<uint8_t>(d));
                JpegPushBack(0xFF);
                if (JpegInBitsLeft >= need) return;
                JpegInWarned = 1;
                JpegReadAbort("JPEG: premature end of data segment");
            }
        }
        JpegInBits = (JpegInBits << 8) | static_cast<uint32_t>(b);
        JpegInBitsLeft = static_cast<int16_t>(JpegInBitsLeft + 8);
    }
}

int16_t NaturalPosition(int k) {
    const int z = JpegZigzag[k];
    return static_cast<int16_t>(JpegReadFault == JpegFaultZigzag ? (z % 8) * 8 + z / 8 : z);
}

void DecodeBlock(int16_t* block, const JpegComponent& comp, int16_t* lastDc) {
    const JpegHuffTable* dcTable = JpegDcHuffSlots[comp.dcTableNo];
    const JpegHuffTable* acTable = JpegAcHuffSlots[comp.acTableNo];
    const int16_t* q = JpegQuantSlots[comp.quantTableNo];

    const int s = JpegHuffDecode(dcTable);
    // Categories above 15 do not exist for these samples and have no EXTEND entry.
    if (s > 15) JpegReadAbort("JPEG: Corrupt data, bad Huffman code");
    const int32_t diff = s > 0 ? Extend(JpegGetBits(static_cast<int16_t>(s)), s) : 0;
    *lastDc = static_cast<int16_t>(diff + *lastDc);

    for (int i = 0; i < 64; ++i) block[i] = 0;
    block[0] = static_cast<int16_t>(*lastDc * q[0]);

    for (int k = 1; k < 64; ++k) {
        const int rs = JpegHuffDecode(acTable);
        const int r = rs >> 4, size = rs & 15;
        if (size > 0) {
            k += r;
            const int32_t v = Extend(JpegGetBits(static_cast<int16_t>(size)), size);
            // A run past the last position ends the block.
            if (k > 63) break;
            block[NaturalPosition(k)] = static_cast<int16_t>(v * q[k]);
        } else if (r == 15) {
            k += 15;  // sixteen zeros with the loop's step
        } else {
            break;  // end of block
        }
    }
}

}  // namespace

void JpegHuffStartRead() {
    JpegInBitsLeft = 0;
    JpegInWarned = 0;
    for (int j = 0; j < JpegState.scanComponents; ++j) {
        JpegComponent& comp = JpegState.components[j];
        const bool dcOk = comp.dcTableNo >= 0 && comp.dcTableNo < JpegTableSlots &&
                          JpegDcHuffSlots[comp.dcTableNo] != nullptr;
        const bool acOk = comp.acTableNo >= 0 && comp.acTableNo < JpegTableSlots &&
                          JpegAcHuffSlots[comp.acTableNo] != nullptr;
        if (!dcOk || !acOk) JpegReadAbort("JpegRead: Use of undefined Huffman table");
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
    if (JpegInBitsLeft < n) Fill(n);
    JpegInBitsLeft = static_cast<int16_t>(JpegInBitsLeft - n);
    return static_cast<uint16_t>((JpegInBits >> JpegInBitsLeft) & Mask(n));
}

int16_t JpegHuffDecode(const JpegHuffTable* table) {
    int32_t code = JpegGetBits(1);
    int len = 1;
    while (code > table->maxCode[len]) {
        code = 2 * code + JpegGetBits(1);
        ++len;
    }
    if (len > 16) JpegReadAbort("JPEG: Corrupt data, bad Huffman code");
    // A code at or below maxCode of its length is never below minCode; the check only keeps a
    // damaged table's index inside the symbol list.
    const int32_t index = table->firstIndex[len] + code - table->minCode[len];
    if (index < 0 || index > 255) JpegReadAbort("JPEG: Corrupt data, bad Huffman code");
    return table->symbols[index];
}

void JpegProcessRestart() {
    // Whole bytes still in the bit buffer stood before the marker; only padding bits may.
    int32_t count = JpegInBitsLeft / 8;
    JpegInBitsLeft = 0;
    JpegInWarned = 0;
    const int16_t marker = JpegFindMarker(&count);
    if (count != 1) JpegReadAbort("JPEG: Corrupt data: extraneous bytes before marker");
    if (marker != 0xD0 + JpegState.nextRestartNumber) JpegResync(marker);
    for (int j = 0; j < JpegState.scanComponents; ++j) JpegState.lastDc[j] = 0;
    JpegState.restartsToGo = JpegState.restartInterval;
    JpegState.nextRestartNumber = static_cast<int16_t>((JpegState.nextRestartNumber + 1) & 7);
}

void JpegResync(int16_t marker) {
    const int16_t expected = JpegState.nextRestartNumber;
    MsgError("Corrupt JPEG data: found 0x%02hx marker instead of RST%hd", marker, expected);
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
    for (int b = 0; b < JpegState.blocksInMcu; ++b) {
        const int i = JpegState.mcuMembership[b];
        DecodeBlock(blocks[b], JpegState.components[i], &JpegState.lastDc[i]);
    }
}
