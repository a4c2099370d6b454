// JPEG writer marker segments: takes the coder state, gives SOI, APP0, DQT, SOF, DHT, DRI, SOS
// and EOI byte for byte (T.81 B.2, JFIF 1.01). Segments go straight to the output stream, never
// through the buffer of coded data; the frame size limit is checked inside SOF.
#include "base/msg.h"
#include "jpeg/jpeg_messages.h"
#include "jpeg/jpeg_state.h"

namespace {

void WriteJfif() {
    const JpegStateRecord& s = JpegState;
    JpegWriteMarker(0xE0);
    // The length counts its own two bytes but not the marker: 2 + 5 identifier + 2 version + 1
    // unit + 4 density + 2 thumbnail = 16.
    JpegWriteWord(16);
    static constexpr uint8_t kIdentifier[5] = {'J', 'F', 'I', 'F', 0};
    JpegStreamWrite(kIdentifier, 5);
    JpegWriteByte(1);  // version 1.01
    JpegWriteByte(1);
    JpegWriteByte(s.densityUnit);
    JpegWriteWord(s.xDensity);
    JpegWriteWord(s.yDensity);
    JpegWriteByte(0);  // no thumbnail
    JpegWriteByte(0);
}

void WriteSof(int16_t code) {
    const JpegStateRecord& s = JpegState;
    JpegWriteMarker(code);
    // Eight fixed bytes, the length included, plus three for each component: 17 for three
    // components.
    JpegWriteWord(8 + 3 * s.numComponents);
    if (s.imageHeight > JpegMaxHeight || s.imageWidth > JpegMaxWidth) {
        JpegWriteAbort(JpegTextDimensionOverflow);
    }
    JpegWriteByte(s.dataPrecision);
    JpegWriteWord(s.imageHeight);
    JpegWriteWord(s.imageWidth);
    JpegWriteByte(s.numComponents);
    for (int i = 0; i < s.numComponents; ++i) {
        const JpegComponent& c = s.components[i];
        JpegWriteByte(c.componentId);
        // Both factors share one byte, horizontal in the high half: 2 × 1 sampling gives 0x21.
        JpegWriteByte(c.hSampling * 16 + c.vSampling);
        JpegWriteByte(c.quantTableNo);
    }
}

void WriteDri() {
    JpegWriteMarker(0xDD);
    JpegWriteWord(4);
    JpegWriteWord(JpegState.restartInterval);
}

void WriteSos() {
    const JpegStateRecord& s = JpegState;
    JpegWriteMarker(0xDA);
    // Length, count and the three closing bytes make 6, so three components give 12.
    JpegWriteWord(6 + 2 * s.numComponents);
    JpegWriteByte(s.numComponents);
    for (int i = 0; i < s.numComponents; ++i) {
        const JpegComponent& c = s.components[i];
        JpegWriteByte(c.componentId);
        JpegWriteByte(c.dcTableNo * 16 + c.acTableNo);
    }
    // A sequential scan carries all 64 coefficients at full precision, hence the fixed 0, 63, 0.
    JpegWriteByte(0);   // Ss
    JpegWriteByte(63);  // Se
    JpegWriteByte(0);   // Ah, Al
}

}  // namespace

void JpegWriteByte(int32_t value) {
    const uint8_t byte = static_cast<uint8_t>(value);
    JpegStreamWrite(&byte, 1);
}

void JpegWriteMarker(int16_t code) {
    const uint8_t bytes[2] = {0xFF, static_cast<uint8_t>(code)};
    JpegStreamWrite(bytes, 2);
}

void JpegWriteWord(int32_t value) {
    // High byte first, whatever the machine's byte order: 16 goes out as 00 10. Bits above the low
    // 16 are dropped.
    const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    JpegStreamWrite(bytes, 2);
}

// The quantisation tables have to go out before SOF, since what JpegWriteDqt returns helps choose
// the SOF code.
void JpegWriteHeaders() {
    const JpegStateRecord& s = JpegState;
    JpegWriteMarker(0xD8);
    if (s.writeJfif != 0) WriteJfif();

    bool wide = false;
    for (int16_t slot = 0; slot < JpegTableSlots; ++slot) {
        bool used = false;
        for (int i = 0; i < s.numComponents; ++i)
            used = used || s.components[i].quantTableNo == slot;
        // A slot shared by several components is written once, and an unused slot not at all.
        if (used && JpegWriteDqt(slot) != 0) wide = true;
    }

    // Baseline allows only 8-bit samples and Huffman table numbers 0 and 1.
    bool baseline = s.dataPrecision == 8;
    for (int i = 0; i < s.numComponents; ++i) {
        if (s.components[i].dcTableNo > 1 || s.components[i].acTableNo > 1) baseline = false;
    }
    // Warns only when the tables alone cost the file its baseline status.
    if (baseline && wide) {
        MsgWarning(JpegTextTablesTooCoarse);
        baseline = false;
    }
    WriteSof(baseline ? 0xC0 : 0xC1);
}

void JpegWriteScanHeaders() {
    const JpegStateRecord& s = JpegState;
    for (int i = 0; i < s.numComponents; ++i) {
        JpegWriteDht(s.components[i].dcTableNo, 0);
        JpegWriteDht(s.components[i].acTableNo, 1);
    }
    // Without DRI a reader expects no restart markers, so an interval of 0 needs no segment.
    if (s.restartInterval != 0) WriteDri();
    WriteSos();
}

// EOI bypasses the buffer of coded data, so that data must already be in the stream.
void JpegWriteTrailer() {
    JpegWriteMarker(0xD9);
    JpegStreamFinish();
}
