// Entropy decoder: coded bytes of the scan in, dequantised 8 x 8 blocks in natural order out
// (T.81 F.2.2). Hard parts: the bit buffer stops at a marker and pushes it back, restart
// markers are checked and resynchronised, and damaged symbols never index past a table.
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Where entry k of the zigzag sequence goes: JpegZigzag, or its transpose under the zigzag
// fault. Looked up once per block.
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

// Clears the block, stores the dequantised DC and gives where each zigzag position goes.
const int16_t* StartBlock(int16_t* block, int16_t dc, const int16_t* q) {
#if defined(__SSE2__)
    // Eight plain stores; the compiler's own clearing of 128 bytes starts slowly.
    for (int i = 0; i < 64; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + i), _mm_setzero_si128());
    }
#else
    std::memset(block, 0, 64 * sizeof(int16_t));
#endif
    block[0] = static_cast<int16_t>(dc * q[0]);
    return JpegReadFault == JpegFaultZigzag ? kTransposedZigzag.position : JpegZigzag;
}

// The plain decoder of one block: each symbol through the module's bit buffer.
void DecodeBlockPlain(int16_t* block, const JpegComponent& comp, int16_t* lastDc) {
    const JpegHuffTable* dcTable = JpegDcHuffSlots[comp.dcTableNo];
    const JpegHuffTable* acTable = JpegAcHuffSlots[comp.acTableNo];
    const int16_t* q = JpegQuantSlots[comp.quantTableNo];

    const int s = JpegHuffDecode(dcTable);
    // Categories above 15 do not exist for these samples and have no EXTEND entry.
    if (s > 15) JpegReadAbort("JPEG: Corrupt data, bad Huffman code");
    const int32_t diff = s > 0 ? Extend(JpegGetBits(static_cast<int16_t>(s)), s) : 0;
    *lastDc = static_cast<int16_t>(diff + *lastDc);
    const int16_t* natural = StartBlock(block, *lastDc, q);

    for (int k = 1; k < 64; ++k) {
        // With kFillBits bits at hand a short code and its value bits (at most 9 + 15) are
        // taken straight from the buffer; everything else goes through JpegHuffDecode and
        // JpegGetBits. The early top-up stays inside the input block, as there.
        int rs = -1;
        int32_t value = 0;
        if (JpegInBitsLeft < kFillBits && JpegInFill >= 8) Fill(0);
        if (JpegInBitsLeft >= kFillBits) {
            int left = JpegInBitsLeft;
            const uint16_t entry =
                acTable
                    ->lookahead[(JpegInBits >> (left - JpegHuffLookBits)) & Mask(JpegHuffLookBits)];
            if (entry != 0) {
                left -= entry >> 8;
                rs = entry & 255;
                const int n = rs & 15;
                if (n > 0) {
                    left -= n;
                    value = Extend(static_cast<int32_t>((JpegInBits >> left) & Mask(n)), n);
                }
                JpegInBitsLeft = static_cast<int16_t>(left);
            }
        }
        const bool taken = rs >= 0;
        if (!taken) rs = JpegHuffDecode(acTable);
        const int r = rs >> 4, size = rs & 15;
        if (size > 0) {
            k += r;
            const int32_t v = taken ? value : Extend(JpegGetBits(static_cast<int16_t>(size)), size);
            // A run past the last position ends the block.
            if (k > 63) break;
            block[natural[k]] = static_cast<int16_t>(v * q[k]);
        } else if (r == 15) {
            k += 15;  // sixteen zeros with the loop's step
        } else {
            break;  // end of block
        }
    }
}

// Fill(0) four bytes at once, while the input block holds at least 8 bytes and none of the
// next four is 0xFF: the bytes Fill would take one by one (enough to reach 25 ... 32 bits).
// False, changing nothing, otherwise.
inline bool QuickFill(uint32_t& bits, int& left) {
    uint32_t word;
    std::memcpy(&word, JpegInCursor, 4);
    // A byte of the word is 0xFF exactly when the same byte of its complement is 0.
    const uint32_t inverse = ~word;
    if (((inverse - 0x01010101u) & ~inverse & 0x80808080u) != 0) return false;
    word = __builtin_bswap32(word);
    const int n = (32 - left) >> 3;
    bits = static_cast<uint32_t>(uint64_t{bits} << (8 * n) | word >> (32 - 8 * n));
    left += 8 * n;
    JpegInCursor += n;
    JpegInFill = static_cast<int16_t>(JpegInFill - n);
    return true;
}

// The same decisions as DecodeBlockPlain, in the same order, so the same bits are taken and the
// same bytes read at the same points; what differs is that the bit buffer stays in registers
// for the block (written back before every step that works on the module's buffer) and that a
// short code takes its value bits with it in one lookup.
void DecodeBlockFast(int16_t* block, const JpegComponent& comp, int16_t* lastDc) {
    const JpegHuffTable* dcTable = JpegDcHuffSlots[comp.dcTableNo];
    const JpegHuffTable* acTable = JpegAcHuffSlots[comp.acTableNo];
    const int16_t* q = JpegQuantSlots[comp.quantTableNo];

    uint32_t bits = JpegInBits;
    int left = JpegInBitsLeft;
    const auto save = [&] {
        JpegInBits = bits;
        JpegInBitsLeft = static_cast<int16_t>(left);
    };
    const auto load = [&] {
        bits = JpegInBits;
        left = JpegInBitsLeft;
    };
    const auto topUp = [&] {
        if (!QuickFill(bits, left)) {
            save();
            Fill(0);
            load();
        }
    };
    const auto peek = [&] { return (bits >> (left - JpegHuffLookBits)) & Mask(JpegHuffLookBits); };
    // A value field of n bits with EXTEND applied: from the registers' buffer where it holds
    // the field, else through JpegGetBits, which refills first.
    const auto takeValue = [&](int n) {
        if (n > left) {
            save();
            const int32_t v = Extend(JpegGetBits(static_cast<int16_t>(n)), n);
            load();
            return v;
        }
        left -= n;
        return Extend(static_cast<int32_t>((bits >> left) & Mask(n)), n);
    };
    const auto badCode = [&] {
        save();
        JpegReadAbort("JPEG: Corrupt data, bad Huffman code");
    };

    // DC: as JpegHuffDecode, then JpegGetBits.
    int s = 0;
    int32_t diff = 0;
    if (left < JpegHuffLookBits && JpegInFill >= 8) topUp();
    const int32_t dcEntry = left >= JpegHuffLookBits ? dcTable->lookaheadValue[peek()] : 0;
    if (dcEntry != 0) {
        left -= dcEntry & 31;
        s = (dcEntry >> 8) & 255;
        if (s > 15) badCode();
        if ((dcEntry & JpegHuffWithValue) != 0) {
            diff = dcEntry >> 16;
        } else if (s > 0) {
            diff = takeValue(s);
        }
    } else {
        save();
        s = JpegHuffDecode(dcTable);
        if (s > 15) JpegReadAbort("JPEG: Corrupt data, bad Huffman code");
        diff = s > 0 ? Extend(JpegGetBits(static_cast<int16_t>(s)), s) : 0;
        load();
    }
    *lastDc = static_cast<int16_t>(diff + *lastDc);
    const int16_t* natural = StartBlock(block, *lastDc, q);

    for (int k = 1; k < 64; ++k) {
        if (left < kFillBits && JpegInFill >= 8) topUp();
        int rs = 0;
        int32_t v = 0;
        const int32_t entry = left >= kFillBits ? acTable->lookaheadValue[peek()] : 0;
        if (entry != 0) {
            left -= entry & 31;
            rs = (entry >> 8) & 255;
            if ((entry & JpegHuffWithValue) != 0) {
                v = entry >> 16;
            } else {
                // A short code whose value bits reach past the lookahead; the buffer holds them.
                v = takeValue(rs & 15);
            }
        } else if (left >= kFillBits) {
            // A longer code: JpegHuffDecode's bit-by-bit search on the buffer, which holds any
            // code (16 bits and the one that shows there is none); its value bits as there.
            int32_t code = static_cast<int32_t>((bits >> --left) & 1);
            int len = 1;
            while (code > acTable->maxCode[len]) {
                code = 2 * code + static_cast<int32_t>((bits >> --left) & 1);
                ++len;
            }
            const int32_t index =
                len > 16 ? -1 : acTable->firstIndex[len] + code - acTable->minCode[len];
            if (index < 0 || index > 255) badCode();
            rs = acTable->symbols[index];
            if ((rs & 15) > 0) v = takeValue(rs & 15);
        } else {
            save();
            rs = JpegHuffDecode(acTable);
            const int n = rs & 15;
            if (n > 0) v = Extend(JpegGetBits(static_cast<int16_t>(n)), n);
            load();
        }
        const int r = rs >> 4, size = rs & 15;
        if (size > 0) {
            k += r;
            if (k > 63) break;  // a run past the last position ends the block
            block[natural[k]] = static_cast<int16_t>(v * q[k]);
        } else if (r == 15) {
            k += 15;  // sixteen zeros with the loop's step
        } else {
            break;  // end of block
        }
    }
    save();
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

    // The lookahead: each code of up to JpegHuffLookBits bits decoded once, as the bit-by-bit
    // loop of JpegHuffDecode would, for every value of the bits that follow it.
    for (uint32_t bits = 0; bits < (1u << JpegHuffLookBits); ++bits) {
        uint16_t entry = 0;
        int32_t c = static_cast<int32_t>(bits >> (JpegHuffLookBits - 1));
        int len = 1;
        while (len < JpegHuffLookBits && c > table->maxCode[len]) {
            ++len;
            c = 2 * c + static_cast<int32_t>((bits >> (JpegHuffLookBits - len)) & 1);
        }
        if (c <= table->maxCode[len]) {
            const int32_t index = table->firstIndex[len] + c - table->minCode[len];
            if (index >= 0 && index <= 255) {
                entry = static_cast<uint16_t>(table->symbols[index] | len << 8);
            }
        }
        table->lookahead[bits] = entry;

        // The value bits of the symbol too, where they follow the code inside the same bits.
        int32_t fused = 0;
        if (entry != 0) {
            const int codeLength = entry >> 8, symbol = entry & 255, size = symbol & 15;
            if (codeLength + size <= JpegHuffLookBits) {
                const int32_t raw = static_cast<int32_t>(
                    (bits >> (JpegHuffLookBits - codeLength - size)) & Mask(size));
                const int32_t value = size > 0 ? Extend(raw, size) : 0;
                fused = static_cast<int32_t>(static_cast<uint32_t>(value) << 16 |
                                             static_cast<uint32_t>(symbol) << 8) |
                        JpegHuffWithValue | (codeLength + size);
            } else {
                fused = symbol << 8 | codeLength;
            }
        }
        table->lookaheadValue[bits] = fused;
    }
}

uint16_t JpegGetBits(int16_t n) {
    if (JpegInBitsLeft < n) Fill(n);
    JpegInBitsLeft = static_cast<int16_t>(JpegInBitsLeft - n);
    return static_cast<uint16_t>((JpegInBits >> JpegInBitsLeft) & Mask(n));
}

int16_t JpegHuffDecode(const JpegHuffTable* table) {
    // Short codes through the lookahead. The buffer is topped up early only while the input
    // block holds enough bytes for any top-up, so no read of the file happens before the
    // bit-by-bit loop below would make it.
    if (JpegInBitsLeft < JpegHuffLookBits && JpegInFill >= 8) Fill(0);
    if (JpegInBitsLeft >= JpegHuffLookBits) {
        const uint32_t peek =
            (JpegInBits >> (JpegInBitsLeft - JpegHuffLookBits)) & Mask(JpegHuffLookBits);
        const uint16_t entry = table->lookahead[peek];
        if (entry != 0) {
            JpegInBitsLeft = static_cast<int16_t>(JpegInBitsLeft - (entry >> 8));
            return static_cast<int16_t>(entry & 255);
        }
    }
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
        if (JpegUseSimd != 0) {
            DecodeBlockFast(blocks[b], JpegState.components[i], &JpegState.lastDc[i]);
        } else {
            DecodeBlockPlain(blocks[b], JpegState.components[i], &JpegState.lastDc[i]);
        }
    }
}
