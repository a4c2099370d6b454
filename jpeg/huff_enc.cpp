// JPEG Huffman entropy encoder: takes the quantised blocks of each MCU, gives the entropy-coded
// segment (T.81 F.1.2) in the 4096-byte output buffer and the DHT segments. The hard things are
// the bit buffer, the 0x00 stuffed after every coded 0xFF, the 1-bit padding and restarts. This
// is the reference form, symbol by symbol; the fast coders beside it (huff_enc_fast.h) give
// the same bytes.
#include <bit>
#include <cstring>

#include "base/msg.h"
#include "base/ptr.h"
#include "jpeg/jpeg_messages.h"
#include "jpeg/jpeg_state.h"

namespace {

void LoadStandard(JpegHuffTable** slot, const JpegStdHuffData& data) {
    if (*slot == nullptr) {
        *slot = static_cast<JpegHuffTable*>(PtrAlloc(sizeof(JpegHuffTable)));
        if (*slot == nullptr) {
            MsgErrorMemory(JpegNameHuffTables);
            JpegWriteAbort(nullptr);
        }
    }
    JpegHuffTable* table = *slot;
    std::memcpy(table->counts, data.counts, sizeof table->counts);
    std::memcpy(table->symbols, data.symbols, static_cast<size_t>(data.symbolCount));
    table->written = 0;
}

// One byte into the output buffer, a full buffer written out first.
void AppendByte(uint8_t b) {
    if (JpegOutFill >= JpegOutBufferSize) JpegFlushBuffer();
    JpegOutBuffer[JpegOutFill++] = b;
}

// The size category of a coefficient (T.81 F.1.2.1): the number of significant bits of |v|.
int16_t SizeCategory(int32_t v) {
    return static_cast<int16_t>(std::bit_width(static_cast<uint32_t>(v < 0 ? -v : v)));
}

// The value bits behind a size category: the low bits of v, or of v - 1 when v is negative.
uint16_t ValueBits(int32_t v) { return static_cast<uint16_t>(v < 0 ? v - 1 : v); }

void PutSymbol(const JpegHuffTable* table, int32_t symbol) {
    JpegPutBits(table->codes[symbol], table->lengths[symbol]);
}

}  // namespace

void JpegStdHuffTables() {
    LoadStandard(&JpegDcHuffSlots[0], JpegStdDcLuminance);
    LoadStandard(&JpegAcHuffSlots[0], JpegStdAcLuminance);
    LoadStandard(&JpegDcHuffSlots[1], JpegStdDcChrominance);
    LoadStandard(&JpegAcHuffSlots[1], JpegStdAcChrominance);
}

void JpegHuffDerive(JpegHuffTable* table) {
    uint8_t sizes[256];
    uint16_t codes[256];
    const int16_t n = JpegHuffCodeList(table, sizes, codes);
    std::memset(table->lengths, 0, sizeof table->lengths);
    for (int p = 0; p < n; ++p) {
        table->codes[table->symbols[p]] = codes[p];
        table->lengths[table->symbols[p]] = sizes[p];
    }
    for (int symbol = 0; symbol < 256; ++symbol) {
        const uint64_t extra = static_cast<uint64_t>(symbol & 15);
        const uint64_t length = table->lengths[symbol];
        table->codeWords[symbol] =
            length == 0
                ? JpegNoCodeWord
                : static_cast<uint64_t>(table->codes[symbol]) << (8 + extra) | (length + extra);
    }
    int covered = 0;  // sizes with a code after every run
    for (int size = 1; size <= 15; ++size) {
        bool all = true;
        for (int run = 0; run < 16; ++run) all = all && table->lengths[16 * run + size] != 0;
        if (!all) break;
        covered = size;
    }
    table->acFastLimit = static_cast<uint16_t>(0xFFFF << covered);
}

void JpegHuffStart() {
    JpegStateRecord& s = JpegState;
    JpegBitBuffer = 0;
    JpegBitCount = 0;
    for (int i = 0; i < s.numComponents; ++i) {
        JpegHuffTable* dc = JpegDcHuffSlots[s.components[i].dcTableNo];
        JpegHuffTable* ac = JpegAcHuffSlots[s.components[i].acTableNo];
        if (dc == nullptr || ac == nullptr) JpegWriteAbort(JpegTextUndefinedHuffWrite);
        JpegHuffDerive(dc);
        JpegHuffDerive(ac);
        s.lastDc[i] = 0;
    }
    s.restartsToGo = s.restartInterval;
    s.nextRestartNumber = 0;
}

void JpegRestartStep() {
    JpegStateRecord& s = JpegState;
    if (s.restartInterval != 0) {
        if (s.restartsToGo == 0) JpegEmitRestart();
        --s.restartsToGo;
    }
}

void JpegEncodeMcu(int16_t (*blocks)[64]) {
    JpegRestartStep();
    for (int b = 0; b < JpegState.blocksInMcu; ++b) {
        const JpegComponent& c = JpegDcDifference(blocks[b], b);
        JpegEncodeBlock(blocks[b], JpegDcHuffSlots[c.dcTableNo], JpegAcHuffSlots[c.acTableNo]);
    }
}

void JpegEncodeBlock(const int16_t* block, const JpegHuffTable* dcTable,
                     const JpegHuffTable* acTable) {
    // DC: the difference's size category, then its value bits.
    const int16_t dcSize = SizeCategory(block[0]);
    PutSymbol(dcTable, dcSize);
    if (dcSize > 0) JpegPutBits(ValueBits(block[0]), dcSize);

    // AC: each nonzero coefficient as its run of zeros and size, then its value bits; runs
    // over 15 as ZRL (sixteen zeros); a block ending in zeros ends with EOB.
    int32_t run = 0;
    for (int k = 1; k < 64; ++k) {
        const int32_t a = block[k];
        if (a == 0) {
            ++run;
            continue;
        }
        while (run > 15) {
            PutSymbol(acTable, 0xF0);
            run -= 16;
        }
        const int16_t size = SizeCategory(a);
        PutSymbol(acTable, 16 * run + size);
        JpegPutBits(ValueBits(a), size);
        run = 0;
    }
    if (run > 0) PutSymbol(acTable, 0x00);
}

void JpegPutBits(uint16_t value, int16_t size) {
    if (size <= 0) JpegWriteAbort(JpegTextMissingCode);  // a symbol without a code
    // Pending bits stay left-aligned below bit 24; the next output byte is bits 23 ... 16.
    JpegBitCount = static_cast<int16_t>(JpegBitCount + size);
    JpegBitBuffer |= (static_cast<uint32_t>(value) & ((1u << size) - 1)) << (24 - JpegBitCount);
    while (JpegBitCount >= 8) {
        const auto b = static_cast<uint8_t>(JpegBitBuffer >> 16);
        AppendByte(b);
        if (b == 0xFF) AppendByte(0);
        JpegBitBuffer = (JpegBitBuffer << 8) & 0xFFFFFFu;
        JpegBitCount = static_cast<int16_t>(JpegBitCount - 8);
    }
}

void JpegFlushBits() {
    JpegPutBits(0x7F, 7);
    JpegBitBuffer = 0;
    JpegBitCount = 0;
}

void JpegFlushBuffer() {
    if (JpegOutFill > 0) {
        if (JpegStreamWrite(JpegOutBuffer, JpegOutFill) < JpegOutFill) {
            JpegOutFill = 0;
            JpegWriteAbort(JpegTextWriteError);
        }
    }
    JpegOutFill = 0;
}

void JpegEmitRestart() {
    JpegStateRecord& s = JpegState;
    JpegFlushBits();
    AppendByte(0xFF);
    AppendByte(static_cast<uint8_t>(0xD0 + s.nextRestartNumber));
    for (int i = 0; i < s.numComponents; ++i) s.lastDc[i] = 0;
    s.restartsToGo = s.restartInterval;
    s.nextRestartNumber = static_cast<int16_t>((s.nextRestartNumber + 1) & 7);
}

void JpegWriteDht(int16_t slot, int16_t isAc) {
    JpegHuffTable* table = isAc != 0 ? JpegAcHuffSlots[slot] : JpegDcHuffSlots[slot];
    if (table == nullptr) JpegWriteAbort(JpegTextHuffNotDefined);
    if (table->written != 0) return;
    int32_t m = 0;
    for (int length = 1; length <= 16; ++length) m += table->counts[length];
    JpegWriteMarker(0xC4);
    JpegWriteWord(19 + m);
    JpegWriteByte(isAc != 0 ? slot + 16 : slot);
    JpegStreamWrite(table->counts + 1, 16);
    JpegStreamWrite(table->symbols, m > 256 ? 256 : m);
    table->written = 1;
}
