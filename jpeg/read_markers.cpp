// Marker parser: file bytes in, coder state and table slots out. Buffered input with room to
// push a marker back, the marker search with its report of stray bytes, and one function per
// marker segment. Hard part: every count from the file is checked before it is used.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "base/file.h"
#include "base/msg.h"
#include "base/ptr.h"
#include "jpeg/jpeg_messages.h"
#include "jpeg/jpeg_read.h"

constinit int32_t JpegInHandle = -1;
constinit uint8_t* JpegInBlock = nullptr;
constinit int16_t JpegInFill = 0;
constinit uint8_t* JpegInCursor = nullptr;
constinit int16_t JpegInEnded = 0;
constinit uint8_t* JpegInAhead = nullptr;
constinit uint32_t JpegInAheadSize = 0;
constinit uint32_t JpegInAheadAt = 0;
constinit int16_t JpegQuantDefined[JpegTableSlots] = {0, 0, 0, 0};
constinit int16_t JpegAdobeTransform = -1;

namespace {

// A segment length counts its own two bytes; anything shorter cannot be skipped correctly.
uint16_t ReadSegmentLength() {
    const uint16_t length = JpegReadWord();
    if (length < 2) JpegReadAbort(JpegTextMarkerLength);
    return length;
}

// SOF0 ... SOF15 without DHT (0xC4) and DAC (0xCC); the reserved 0xC8 counts among them.
bool IsFrameMarker(int code) {
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xCC;
}

}  // namespace

// ---- byte input ----

int16_t JpegRetChr() {
    if (JpegInFill <= 0) {
        JpegInCursor = JpegInBlock + JpegInSpare;
        int32_t count = 0;
        if (JpegInAheadAt < JpegInAheadSize) {
            count = static_cast<int32_t>(
                std::min<uint32_t>(JpegInAheadSize - JpegInAheadAt, JpegInData));
            std::memcpy(JpegInCursor, JpegInAhead + JpegInAheadAt, static_cast<size_t>(count));
            JpegInAheadAt += static_cast<uint32_t>(count);
        } else if (JpegInEnded == 0) {
            count = FileReadBytes(JpegInHandle, JpegInCursor, JpegInData);
        }
        if (count <= 0) {
            if (JpegInEnded == 0) MsgErrorText(JpegNameRetChr, JpegTextUnexpectedEof);
            JpegInEnded = 1;
            JpegInCursor[0] = 0xFF;
            JpegInCursor[1] = 0xD9;
            count = 2;
        }
        JpegInFill = static_cast<int16_t>(count);
    }
    --JpegInFill;
    return *JpegInCursor++;
}

uint16_t JpegReadWord() {
    const int high = JpegRetChr();
    return static_cast<uint16_t>(high << 8 | JpegRetChr());
}

void JpegPushBack(uint8_t byte) {
    // At most one marker (two bytes) is ever outstanding; the spare bytes hold four.
    if (JpegInCursor <= JpegInBlock) JpegReadAbort(JpegTextPushBack);
    *--JpegInCursor = byte;
    ++JpegInFill;
}

void JpegSkipSegment() {
    const uint16_t n = static_cast<uint16_t>(ReadSegmentLength() - 2);
    for (uint16_t i = 0; i < n; ++i) JpegRetChr();
}

int16_t JpegFindMarker(int32_t* count) {
    for (;;) {
        int b;
        do {
            b = JpegRetChr();
            ++*count;
        } while (b != 0xFF);
        do {
            b = JpegRetChr();
        } while (b == 0xFF);
        if (b != 0) return static_cast<int16_t>(b);
        // 0xFF 0x00 is a stuffed data byte: keep looking.
    }
}

int16_t JpegReadNextMarker() {
    int32_t count = 0;
    const int16_t code = JpegFindMarker(&count);
    if (count != 1) {
        MsgError(JpegTextExtraneousBytes,
                 static_cast<int16_t>(std::min(count - 1, int32_t{INT16_MAX})), code);
    }
    return code;
}

// ---- table segments ----

int16_t JpegProcessTables() {
    for (;;) {
        const int16_t code = JpegReadNextMarker();
        if (IsFrameMarker(code) || code == 0xD8 || code == 0xD9 || code == 0xDA) return code;
        switch (code) {
            case 0xC4: JpegReadDht(); break;
            case 0xDB: JpegReadDqt(); break;
            case 0xDD: JpegReadDri(); break;
            case 0xE0: JpegReadJfif(); break;
            case 0xEE: JpegReadAdobe(); break;
            case 0xCC: JpegReadAbort(JpegTextUnexpectedDac);
            default:
                if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
                    JpegReadAbort(JpegTextUnexpectedTableMarker);
                }
                JpegSkipSegment();
                break;
        }
    }
}

void JpegReadDht() {
    uint16_t remaining = static_cast<uint16_t>(ReadSegmentLength() - 2);
    while (remaining > 0) {
        const int b = JpegRetChr();
        uint8_t counts[17] = {};
        int m = 0;
        for (int len = 1; len <= 16; ++len) {
            counts[len] = static_cast<uint8_t>(JpegRetChr());
            m += counts[len];
        }
        if (m > 256) JpegReadAbort(JpegTextBogusDhtCounts);
        uint8_t symbols[256] = {};
        for (int i = 0; i < m; ++i) symbols[i] = static_cast<uint8_t>(JpegRetChr());
        remaining = static_cast<uint16_t>(remaining - (m + 17));

        const bool isAc = (b & 0x10) != 0;
        const int slot = isAc ? b - 16 : b;
        if (slot < 0 || slot >= JpegTableSlots) JpegReadAbort(JpegTextBogusDhtIndex);
        JpegHuffTable*& table = isAc ? JpegAcHuffSlots[slot] : JpegDcHuffSlots[slot];
        if (table == nullptr) {
            table = static_cast<JpegHuffTable*>(PtrAlloc(sizeof(JpegHuffTable)));
            if (table == nullptr) JpegReadAbortMemory();
        }
        std::memcpy(table->counts, counts, sizeof counts);
        std::memcpy(table->symbols, symbols, sizeof symbols);
    }
}

void JpegReadDqt() {
    uint16_t remaining = static_cast<uint16_t>(ReadSegmentLength() - 2);
    while (remaining > 0) {
        const int b = JpegRetChr();
        const int precision = b >> 4, slot = b & 15;
        if (slot >= JpegTableSlots) JpegReadAbort(JpegTextBogusDqtNumber);
        if (JpegQuantSlots[slot] == nullptr) {
            JpegQuantSlots[slot] = static_cast<int16_t*>(PtrAlloc(64 * sizeof(int16_t)));
            if (JpegQuantSlots[slot] == nullptr) JpegReadAbortMemory();
        }
        int16_t* table = JpegQuantSlots[slot];
        for (int k = 0; k < 64; ++k) {
            const int high = precision != 0 ? JpegRetChr() : 0;
            table[k] = static_cast<int16_t>(high << 8 | JpegRetChr());
        }
        JpegQuantDefined[slot] = 1;
        remaining = static_cast<uint16_t>(remaining - (precision != 0 ? 129 : 65));
    }
}

void JpegReadDri() {
    if (JpegReadWord() != 4) JpegReadAbort(JpegTextBogusDri);
    JpegState.restartInterval = JpegReadWord();
}

void JpegReadJfif() {
    uint16_t n = static_cast<uint16_t>(ReadSegmentLength() - 2);
    if (n >= 14) {
        uint8_t b[14];
        for (uint8_t& byte : b) byte = static_cast<uint8_t>(JpegRetChr());
        n = static_cast<uint16_t>(n - 14);
        if (std::memcmp(b, "JFIF", 5) == 0) {
            JpegState.densityUnit = b[7];
            JpegState.xDensity = static_cast<int16_t>(b[8] << 8 | b[9]);
            JpegState.yDensity = static_cast<int16_t>(b[10] << 8 | b[11]);
            if (JpegState.jpegColorSpace == JpegColorUnknown) {
                JpegState.jpegColorSpace = JpegColorYCbCr;
            }
        }
    }
    for (uint16_t i = 0; i < n; ++i) JpegRetChr();
}

void JpegReadAdobe() {
    // "Adobe", version (2 bytes), two flag words, the transform byte; other APP14 segments are
    // skipped like any application segment.
    uint16_t n = static_cast<uint16_t>(ReadSegmentLength() - 2);
    if (n >= 12) {
        uint8_t b[12];
        for (uint8_t& byte : b) byte = static_cast<uint8_t>(JpegRetChr());
        n = static_cast<uint16_t>(n - 12);
        if (std::memcmp(b, "Adobe", 5) == 0) JpegAdobeTransform = b[11];
    }
    for (uint16_t i = 0; i < n; ++i) JpegRetChr();
}

namespace {

// Colour space of a three-component frame: JFIF says YCbCr; without it the Adobe segment's
// transform decides (0: the components are R, G, B as stored; 1: YCbCr; anything else is not
// a three-component space and stays unknown, which the reader refuses); without either the
// component identifiers R, G, B mark an RGB file, everything else is taken as YCbCr.
int32_t ThreeComponentSpace() {
    if (JpegState.jpegColorSpace == JpegColorYCbCr) return JpegColorYCbCr;  // JFIF
    if (JpegAdobeTransform == 0) return JpegColorRGB;
    if (JpegAdobeTransform == 1) return JpegColorYCbCr;
    if (JpegAdobeTransform > 1) return JpegColorUnknown;
    const JpegComponent* c = JpegState.components;
    if (c[0].componentId == 'R' && c[1].componentId == 'G' && c[2].componentId == 'B') {
        return JpegColorRGB;
    }
    return JpegColorYCbCr;
}

}  // namespace

// ---- frame and scan headers ----

int16_t JpegRead_sof() {
    const uint16_t length = JpegReadWord();
    JpegState.dataPrecision = JpegRetChr();
    JpegState.imageHeight = static_cast<int16_t>(JpegReadWord());
    JpegState.imageWidth = static_cast<int16_t>(JpegReadWord());
    JpegState.numComponents = JpegRetChr();
    const int n = JpegState.numComponents;

    if (JpegState.imageHeight <= 0 || JpegState.imageWidth <= 0 || n <= 0) {
        MsgErrorText(JpegNameSof, JpegTextEmptyImage);
        return -1;
    }
    if (JpegState.dataPrecision != 8) {
        MsgErrorText(JpegNameSof, JpegTextPrecision);
        return -1;
    }
    if (length != 8 + 3 * n) {
        MsgErrorText(JpegNameSof, JpegTextBogusSofLength);
        return -1;
    }
    // The component table has four places; refuse before storing any.
    if (n > JpegMaxComponents) {
        MsgErrorText(JpegNameSof, JpegTextComponentCount);
        return -1;
    }
    int maxH = 1, maxV = 1;
    for (int i = 0; i < n; ++i) {
        JpegComponent& comp = JpegState.components[i];
        comp.componentId = JpegRetChr();
        const int factors = JpegRetChr();
        comp.hSampling = static_cast<int16_t>(factors >> 4);
        comp.vSampling = static_cast<int16_t>(factors & 15);
        comp.quantTableNo = JpegRetChr();
        if (comp.quantTableNo >= JpegTableSlots) {
            MsgErrorText(JpegNameSof, JpegTextBogusTableNumber);
            return -1;
        }
        // A one-component frame has one block per MCU whatever its factors say (T.81 A.2.2).
        if (n == 1) comp.hSampling = comp.vSampling = 1;
        maxH = std::max<int>(maxH, comp.hSampling);
        maxV = std::max<int>(maxV, comp.vSampling);
    }
    // The image and the strip buffers must fit the image record before anything is allocated.
    const int32_t unit = 8 * maxH;
    const int32_t bufferWidth = (JpegState.imageWidth + unit - 1) / unit * unit;
    if (bufferWidth > ImageMaxSide || ImageRowBytes(bufferWidth, 8) < 0 ||
        ImageRowBytes(JpegState.imageWidth, n == 1 ? 8 : 24) < 0) {
        MsgErrorText(JpegNameSof, JpegTextSofDimension);
        return -1;
    }
    if (ImagePixelLimit(JpegNameSof, nullptr, JpegState.imageWidth, JpegState.imageHeight) != 0) {
        return -1;
    }
    return 0;
}

int16_t JpegReadFileHeader() {
    const int first = JpegRetChr();
    if (first != 0xFF || JpegRetChr() != 0xD8) {
        MsgErrorText(JpegNameFileHeader, JpegTextNotJpeg);
        return -1;
    }
    JpegState.restartInterval = 0;
    JpegState.densityUnit = 0;
    JpegState.xDensity = 1;
    JpegState.yDensity = 1;
    std::fill(std::begin(JpegQuantDefined), std::end(JpegQuantDefined), int16_t{0});
    JpegAdobeTransform = -1;

    const int16_t code = JpegProcessTables();
    if (code != 0xC0 && code != 0xC1) {
        MsgErrorText(JpegNameFileHeader, JpegTextUnsupportedSof);
        return -1;
    }
    if (JpegRead_sof() != 0) return -1;

    if (JpegState.numComponents == 1) {
        JpegState.jpegColorSpace = JpegColorGrey;
    } else if (JpegState.numComponents == 3) {
        JpegState.jpegColorSpace = ThreeComponentSpace();
    } else {
        JpegState.jpegColorSpace = JpegColorUnknown;
    }
    return 0;
}

void JpegReadSos() {
    const uint16_t length = JpegReadWord();
    const int n = JpegRetChr();
    JpegState.scanComponents = static_cast<int16_t>(n);
    if (length - 3 != 2 * n + 3 || n < 1 || n > 4) JpegReadAbort(JpegTextBogusSos);
    for (int i = 0; i < n; ++i) {
        const int id = JpegRetChr();
        const int tables = JpegRetChr();
        int found = -1;
        for (int c = 0; c < JpegState.numComponents && found < 0; ++c) {
            if (JpegState.components[c].componentId == id) found = c;
        }
        if (found < 0) JpegReadAbort(JpegTextSosComponent);
        JpegState.components[found].dcTableNo = static_cast<int16_t>(tables >> 4);
        JpegState.components[found].acTableNo = static_cast<int16_t>(tables & 15);
    }
    // Spectral selection and successive approximation: not examined.
    for (int i = 0; i < 3; ++i) JpegRetChr();
}

int16_t JpegReadScanStart() {
    const int16_t code = JpegProcessTables();
    if (code == 0xD9) return 0;
    if (code == 0xDA) {
        JpegReadSos();
        return 1;
    }
    MsgError(JpegTextUnexpectedMarker, code);
    return -1;
}
