// TIFF reader: takes a file in either byte order and gives an image of its last full-resolution
// directory (uncompressed strips of 1-, 4- or 8-bit samples: grey, palette or RGB). Its one hard
// thing is distrust: every size, count and offset from the file is checked against the file's
// length and the image record's range before anything is read or allocated, and every layout
// it cannot decode is refused by name rather than read as a black or partial picture.
#include <cstring>

#include "base/file.h"
#include "base/msg.h"
#include "base/ptr.h"
#include "image/reader.h"
#include "tiff/tiff.h"
#include "tiff/tiff_dir.h"
#include "tiff/tiff_messages.h"

uint8_t TiffColorMap[256][3] = {};
int16_t TiffColorMapCount = 0;
int16_t TiffDefaultBits = 1;
int16_t TiffScanOnly = 0;
TiffTagFn TiffTagHook = nullptr;
int16_t TiffDirNumber = 0;
int16_t TiffEntryIndex = 0;
TiffDecodeFn TiffDecodeHook2 = nullptr;
TiffDecodeFn TiffDecodeHook4 = nullptr;
TiffDecodeFn TiffDecodeHook5 = nullptr;
Image* ImageRowTarget = nullptr;
int16_t TiffReadFailed = 0;

namespace {

// More directories than this in one file are taken as a loop in a damaged chain.
constexpr int32_t MaxDirectories = 256;
// Arrays are held with a 16-bit count.
constexpr uint32_t MaxValues = 32767;

uint32_t FilePosition = 0;  // the reader's own record of the input position
uint32_t FileSize = 0;
bool BitsMixed = false;  // BitsPerSample values of one directory differ

// What the directory being read says beyond TiffDir: which tags it has (TiffDir keeps the
// values of an earlier directory where a later one has none) and values the reader refuses.
struct DirectoryNotes {
    bool stripOffsets;
    bool stripByteCounts;
    bool samples;
    bool tiles;               // any of TileWidth, TileLength, TileOffsets, TileByteCounts
    uint32_t colorMapValues;  // values of its ColorMap, 0 when it has none
    uint16_t sampleFormat;    // the first SampleFormat value other than 1, else 0
    uint16_t fillOrder;       // FillOrder, 0 when not given
};
DirectoryNotes Notes = {};

// Entry results beyond the described 0 and -1: the file cannot hold what the entry claims.
constexpr int16_t EntryDamaged = -2;

uint16_t Get16(const uint8_t* bytes) {
    return TiffDir.bigEndian != 0 ? static_cast<uint16_t>(bytes[0] << 8 | bytes[1])
                                  : static_cast<uint16_t>(bytes[1] << 8 | bytes[0]);
}

uint32_t Get32(const uint8_t* bytes) {
    if (TiffDir.bigEndian != 0) {
        return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
               static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    }
    return static_cast<uint32_t>(bytes[3]) << 24 | static_cast<uint32_t>(bytes[2]) << 16 |
           static_cast<uint32_t>(bytes[1]) << 8 | bytes[0];
}

bool ReadExact(void* buffer, uint32_t length) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        uint16_t piece = length > 65535 ? 65535 : static_cast<uint16_t>(length);
        if (TiffReadBytes(bytes, piece) != piece) {
            TiffReadFailed = 1;
            return false;
        }
        bytes += piece;
        length -= piece;
    }
    return true;
}

// True when length bytes from offset lie inside the file.
bool InFile(uint64_t offset, uint64_t length) { return offset + length <= FileSize; }

void ReportRange(const char* what, uint32_t value) {
    MsgError(TiffTextField, what, value, MsgPhrase(MsgPhraseOutOfRange));
}

void ReportUnsupported(const char* what, uint32_t value) {
    MsgError(TiffTextField, what, value, MsgPhrase(MsgPhraseNotSupported));
}

void ReportMissing(const char* tag) {
    MsgError(TiffTextMissing, tag, MsgPhrase(MsgPhraseIsMissing));
}

// Two values of the directory that do not fit together, such as a list shorter than needed.
void ReportMismatch(const char* what, uint32_t value, const char* other, uint32_t otherValue) {
    MsgError(TiffTextMismatch, what, value, other, otherValue, MsgPhrase(MsgPhraseNotConsistent));
}

void ReleaseEntryValues() {
    if (TiffEntry.valuesOwned != 0) PtrFree(&TiffEntry.values);
    TiffEntry.values = nullptr;
    TiffEntry.valuesOwned = 0;
    TiffEntry.valueCount = 0;
}

void ReleaseStrips() {
    PtrFree(&TiffDir.stripOffsets);
    PtrFree(&TiffDir.stripByteCounts);
    TiffDir.stripOffsetCount = 0;
    TiffDir.stripByteCountCount = 0;
}

uint32_t FirstValue() {
    return TiffEntry.valueCount > 0 && TiffEntry.values != nullptr ? TiffEntry.values[0] : 0;
}

uint16_t FirstShort() { return static_cast<uint16_t>(FirstValue()); }

// A SampleFormat code is a SHORT; a larger value still counts as one the reader refuses.
uint16_t Narrow(uint32_t value) { return value > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(value); }

// The values of a BYTE, SHORT or LONG entry, each widened to 32 bits, from the value field
// (raw, four bytes in file order) or from the offset it holds.
int16_t LoadValues(const uint8_t raw[4], uint32_t size) {
    const uint32_t count = TiffEntry.count;
    if (count == 0) return 0;
    if (count > MaxValues) {
        ReportRange(TiffFieldCount, count);
        return EntryDamaged;
    }
    auto* block = static_cast<uint32_t*>(PtrAlloc(4 * count));
    if (block == nullptr) {
        MsgErrorMemory(TiffNameEntry);
        return -1;
    }
    TiffEntry.values = block;
    TiffEntry.valuesOwned = 1;
    TiffEntry.valueCount = static_cast<int16_t>(count);
    const auto width = static_cast<uint32_t>(TiffTypes[TiffEntry.type].size);
    auto* bytes = reinterpret_cast<uint8_t*>(block);
    if (size > 4) {
        uint32_t back = FilePosition;
        if (TiffSeek(TiffEntry.value) < 0 || !ReadExact(bytes, size)) return EntryDamaged;
        TiffSeek(back);
    } else {
        std::memcpy(bytes, raw, size);
    }
    // Widen in place from the last value down: value i moves from i * width to i * 4, which
    // never overwrites a value not yet moved.
    for (uint32_t i = count; i-- > 0;) {
        const uint8_t* from = bytes + i * width;
        uint32_t v = width == 1 ? from[0] : width == 2 ? Get16(from) : Get32(from);
        std::memcpy(bytes + 4 * i, &v, 4);
    }
    return 0;
}

// The first rational of a RATIONAL entry, from the offset its value field holds.
void LoadRational() {
    if (TiffEntry.count == 0) return;
    const uint32_t back = FilePosition;
    TiffSeek(TiffEntry.value);
    TiffEntry.rationalNum = TiffRead32(0);
    TiffEntry.rationalDen = TiffRead32(0);
    TiffSeek(back);
}

// The characters of an ASCII entry, NUL-terminated, from the value field when they fit in it.
int16_t LoadText(const uint8_t raw[4], uint32_t size) {
    auto* text = static_cast<uint32_t*>(PtrAlloc(size / 4 * 4 + 4));
    if (text == nullptr) {
        MsgErrorMemory(TiffNameEntry);
        return -1;
    }
    TiffEntry.values = text;
    TiffEntry.valuesOwned = 1;
    TiffEntry.valueCount = 1;
    if (size <= 4) {
        std::memcpy(text, raw, size);
    } else {
        const uint32_t back = FilePosition;
        TiffSeek(TiffEntry.value);
        ReadExact(text, size);
        TiffSeek(back);
    }
    return 0;
}

void StoreColorMap() {
    std::memset(TiffColorMap, 0, sizeof TiffColorMap);
    uint32_t m = TiffEntry.count / 3;
    if (m > 256) m = 256;
    if (static_cast<uint32_t>(TiffEntry.valueCount) < 3 * m) m = 0;
    for (uint32_t i = 0; i < m; ++i) {
        TiffColorMap[i][0] = static_cast<uint8_t>(TiffEntry.values[i] >> 8);
        TiffColorMap[i][1] = static_cast<uint8_t>(TiffEntry.values[m + i] >> 8);
        TiffColorMap[i][2] = static_cast<uint8_t>(TiffEntry.values[2 * m + i] >> 8);
    }
    TiffColorMapCount = static_cast<int16_t>(m);
}

// Strips go over to TiffDir; the previous block of the same kind is freed.
void TakeStrips(uint32_t** list, int16_t* count) {
    PtrFree(list);
    *list = TiffEntry.values;
    *count = TiffEntry.valueCount;
    TiffEntry.valuesOwned = 0;
}

void StoreEntry() {
    switch (TiffEntry.tag) {
        case TiffTagNewSubfileType: TiffDir.subfileType = FirstValue(); break;
        case TiffTagImageWidth: TiffDir.imageWidth = FirstValue(); break;
        case TiffTagImageLength: TiffDir.imageLength = FirstValue(); break;
        case TiffTagBitsPerSample:
            TiffDir.bitsPerSample = FirstShort();
            for (int16_t i = 1; i < TiffEntry.valueCount; ++i) {
                if (TiffEntry.values[i] != TiffEntry.values[0]) BitsMixed = true;
            }
            break;
        case TiffTagCompression: TiffDir.compression = FirstShort(); break;
        case TiffTagPhotometric:
            TiffDir.photometric = FirstShort();
            TiffDir.blackIsZero = TiffDir.photometric == 1 ? 1 : 0;
            break;
        case TiffTagFillOrder: Notes.fillOrder = FirstShort(); break;
        case TiffTagStripOffsets:
            TakeStrips(&TiffDir.stripOffsets, &TiffDir.stripOffsetCount);
            Notes.stripOffsets = true;
            break;
        case TiffTagSamplesPerPixel:
            TiffDir.samplesPerPixel = FirstShort();
            Notes.samples = true;
            break;
        case TiffTagRowsPerStrip: TiffDir.rowsPerStrip = FirstValue(); break;
        case TiffTagStripByteCounts:
            TakeStrips(&TiffDir.stripByteCounts, &TiffDir.stripByteCountCount);
            Notes.stripByteCounts = true;
            break;
        case TiffTagXResolution:
            TiffDir.xResolutionNum = TiffEntry.rationalNum;
            TiffDir.xResolutionDen = TiffEntry.rationalDen;
            break;
        case TiffTagYResolution:
            TiffDir.yResolutionNum = TiffEntry.rationalNum;
            TiffDir.yResolutionDen = TiffEntry.rationalDen;
            break;
        case TiffTagPlanarConfig: TiffDir.planarConfig = FirstShort(); break;
        case TiffTagResolutionUnit: TiffDir.resolutionUnit = FirstShort(); break;
        case TiffTagPredictor: TiffDir.predictor = FirstShort(); break;
        case TiffTagColorMap:
            StoreColorMap();
            Notes.colorMapValues = TiffEntry.count;
            break;
        case TiffTagTileWidth:
        case TiffTagTileLength:
        case TiffTagTileOffsets:
        case TiffTagTileByteCounts: Notes.tiles = true; break;
        case TiffTagSampleFormat:
            for (int16_t i = 0; i < TiffEntry.valueCount && Notes.sampleFormat == 0; ++i) {
                if (TiffEntry.values[i] != 1) Notes.sampleFormat = Narrow(TiffEntry.values[i]);
            }
            break;
        default: break;
    }
}

// Row bytes in the file for the directory just read, or -1 for a depth the reader cannot take;
// 0 when the row would not fit the image record.
int32_t FileRowBytes() {
    int32_t bytes = 0;
    if (TiffDir.bitsPerSample == 1) {
        bytes = static_cast<int32_t>((static_cast<uint64_t>(TiffDir.imageWidth) + 7) / 8);
    } else if (TiffDir.bitsPerSample == 4 && TiffDir.photometric != 2) {
        // Two samples a byte, the left one in the high half, as the writer puts them.
        bytes = static_cast<int32_t>((static_cast<uint64_t>(TiffDir.imageWidth) + 1) / 2);
    } else if (TiffDir.bitsPerSample == 8) {
        uint64_t wide = TiffDir.imageWidth * (TiffDir.photometric == 2 ? 3ull : 1ull);
        bytes = wide > INT16_MAX ? 0 : static_cast<int32_t>(wide);
    } else {
        return -1;
    }
    return TiffDir.imageWidth > ImageMaxSide ? 0 : bytes;
}

// Rows of each strip as the directory gives them: without RowsPerStrip, one strip.
uint64_t RowsPerStrip() {
    return TiffDir.rowsPerStrip == 0 ? TiffDir.imageLength : TiffDir.rowsPerStrip;
}

// Rows of strip s of a directory with rows; 0 for a strip past the image.
uint64_t StripRows(uint64_t s) {
    const uint64_t perStrip = RowsPerStrip(), first = perStrip * s;
    if (first >= TiffDir.imageLength) return 0;
    return TiffDir.imageLength - first < perStrip ? TiffDir.imageLength - first : perStrip;
}

// Refuses what the image record or this reader cannot represent, before anything is allocated.
bool DirectoryReadable(int32_t bits) {
    // A directory without SamplesPerPixel has one sample (TIFF 6.0 section 8).
    const uint16_t samples = Notes.samples ? TiffDir.samplesPerPixel : uint16_t{1};
    if (Notes.tiles) {
        MsgError(TiffTextTiles, MsgPhrase(MsgPhraseNotSupported));
        return false;
    }
    if (TiffDir.photometric > 3 || (TiffDir.photometric == 2) != (bits == 24)) {
        ReportUnsupported(TiffFieldPhotometric, TiffDir.photometric);
        return false;
    }
    if (BitsMixed || (bits != 1 && bits != 4 && bits != 8 && bits != 24)) {
        ReportUnsupported(TiffFieldBits, TiffDir.bitsPerSample);
        return false;
    }
    if (Notes.sampleFormat != 0) {
        ReportUnsupported(TiffFieldSampleFormat, Notes.sampleFormat);
        return false;
    }
    // Bits stored from the low end of each byte would need every byte reversed.
    if (Notes.fillOrder > 1) {
        ReportUnsupported(TiffFieldFillOrder, Notes.fillOrder);
        return false;
    }
    if (samples != (bits == 24 ? 3 : 1)) {
        ReportUnsupported(TiffFieldSamples, samples);
        return false;
    }
    if (TiffDir.planarConfig > 1 && samples > 1) {
        ReportUnsupported(TiffFieldPlanar, TiffDir.planarConfig);
        return false;
    }
    if (TiffDir.imageWidth == 0 || TiffDir.imageWidth > ImageMaxSide || TiffDir.fileRowBytes <= 0 ||
        ImageRowBytes(static_cast<int32_t>(TiffDir.imageWidth), bits) < 0) {
        ReportRange(TiffFieldWidth, TiffDir.imageWidth);
        return false;
    }
    if (TiffDir.imageLength == 0 || TiffDir.imageLength > ImageMaxSide) {
        ReportRange(TiffFieldLength, TiffDir.imageLength);
        return false;
    }
    // Palette samples without their colours are no picture.
    if (TiffDir.photometric == 3 && TiffColorMapCount == 0) {
        ReportMissing(TiffFieldColorMap);
        return false;
    }
    if (TiffDir.compression != 1) return true;  // a decoder hook reads its own strips
    if (!Notes.stripOffsets || TiffDir.stripOffsetCount == 0) {
        ReportMissing(TiffFieldStripOffsets);
        return false;
    }
    // Uncompressed samples must be in the file: this bounds the image's size by the file's.
    const uint64_t rowBytes = static_cast<uint64_t>(TiffDir.fileRowBytes);
    if (rowBytes * TiffDir.imageLength > FileSize) {
        ReportRange(TiffFieldLength, TiffDir.imageLength);
        return false;
    }
    for (int32_t s = 0; s < TiffDir.stripOffsetCount; ++s) {
        const uint64_t rows = StripRows(static_cast<uint64_t>(s));
        if (rows == 0) break;
        if (!InFile(TiffDir.stripOffsets[s], rows * rowBytes)) {
            ReportRange(TiffFieldStrip, static_cast<uint32_t>(s));
            return false;
        }
    }
    return true;
}

// Damage the picture survives, reported once each: the rows of strips without an offset stay
// black, byte counts that disagree with the rows are not needed to read them, and colour map
// entries the file lacks are black. The image is still made; the report tells the caller.
void ReportDamage() {
    const uint64_t perStrip = RowsPerStrip();
    const uint64_t strips = (TiffDir.imageLength + perStrip - 1) / perStrip;
    const auto stripCount = static_cast<uint32_t>(strips);
    const auto offsets = static_cast<uint32_t>(TiffDir.stripOffsetCount);
    if (offsets < strips) {
        ReportMismatch(TiffFieldStripOffsets, offsets, TiffFieldStrips, stripCount);
    }
    if (Notes.stripByteCounts) {
        const auto counts = static_cast<uint32_t>(TiffDir.stripByteCountCount);
        const uint64_t rowBytes = static_cast<uint64_t>(TiffDir.fileRowBytes);
        if (counts < strips && counts < offsets) {
            ReportMismatch(TiffFieldStripByteCounts, counts, TiffFieldStrips, stripCount);
        }
        for (uint32_t s = 0; s < strips && s < offsets && s < counts; ++s) {
            const uint32_t count = TiffDir.stripByteCounts[s];
            if (count < StripRows(s) * rowBytes || !InFile(TiffDir.stripOffsets[s], count)) {
                MsgError(TiffTextStripBytes, s, count, MsgPhrase(MsgPhraseOutOfRange));
                break;
            }
        }
    }
    if (TiffDir.photometric == 3 && TiffColorMapCount < 1 << TiffDir.bitsPerSample) {
        ReportMismatch(TiffFieldColorMap, Notes.colorMapValues, TiffFieldBits,
                       TiffDir.bitsPerSample);
    }
}

// Resolution in dots per inch as the image record keeps it, held inside the 16-bit range.
int16_t Resolution() {
    double x = TiffDir.xResolutionNum;
    // The denominator is a whole number: above the real tolerance exactly when it is not 0.
    if (TiffDir.xResolutionDen != 0) x /= TiffDir.xResolutionDen;
    x *= TiffDir.resolutionUnit == 1 ? 2.54 : 1.0;
    x += 0.25;
    if (x >= INT16_MAX) return INT16_MAX;
    return static_cast<int16_t>(x);
}

// A file that does not begin like a classic TIFF: a BigTIFF (version 43) by name, anything
// else as not a TIFF file at all.
void ReportNotClassic(const char* path, const uint8_t mark[2], uint16_t version) {
    const bool order = (mark[0] == 'I' && mark[1] == 'I') || (mark[0] == 'M' && mark[1] == 'M');
    if (TiffReadFailed == 0 && order && version == 43) {
        MsgError(TiffTextBigTiff, path, MsgPhrase(MsgPhraseNotSupported));
    } else {
        MsgError(TiffTextNotTiff, path, path);
    }
}

}  // namespace

uint16_t TiffRead16() {
    uint8_t bytes[2] = {};
    if (!ReadExact(bytes, 2)) return 0;
    return Get16(bytes);
}

uint32_t TiffRead32(int16_t shortInValue) {
    uint8_t bytes[4] = {};
    if (!ReadExact(bytes, 4)) return 0;
    if (TiffDir.bigEndian != 0 && shortInValue != 0) return Get16(bytes);
    return Get32(bytes);
}

int32_t TiffSeek(uint32_t offset) {
    if (offset > INT32_MAX || FileSeek(TiffDir.fileHandle, static_cast<int32_t>(offset)) < 0) {
        TiffReadFailed = 1;
        return -1;
    }
    FilePosition = offset;
    return 0;
}

uint32_t TiffTell() { return FilePosition; }

int32_t TiffReadBytes(void* buffer, uint16_t length) {
    int32_t got = FileReadBytes(TiffDir.fileHandle, buffer, length);
    if (got > 0) FilePosition += static_cast<uint32_t>(got);
    return got;
}

int16_t TiffReadEntry() {
    ReleaseEntryValues();
    TiffEntry.rationalNum = 0;
    TiffEntry.rationalDen = 0;
    TiffReadFailed = 0;
    TiffEntry.tag = TiffRead16();
    TiffEntry.type = TiffRead16();
    TiffEntry.count = TiffRead32(0);
    uint8_t raw[4] = {};
    if (!ReadExact(raw, 4)) {
        ReportRange(TiffFieldEntry, static_cast<uint32_t>(TiffEntryIndex));
        return EntryDamaged;
    }
    // A SHORT standing in the value field is its first two bytes; SHORT values that do not fit
    // there leave a whole 32-bit offset in it, in either byte order.
    const bool shortInField = TiffEntry.type == TiffTypeShort && TiffEntry.count <= 2;
    TiffEntry.value = shortInField && TiffDir.bigEndian != 0 ? Get16(raw) : Get32(raw);
    if (TiffReadFailed != 0) {
        ReportRange(TiffFieldEntry, static_cast<uint32_t>(TiffEntryIndex));
        return EntryDamaged;
    }
    if (TiffEntry.type >= TiffTypeCount) return -1;

    const uint64_t size = static_cast<uint64_t>(TiffTypes[TiffEntry.type].size) * TiffEntry.count;
    if (size > 4 && !InFile(TiffEntry.value, size)) {
        ReportRange(TiffFieldTag, TiffEntry.tag);
        return EntryDamaged;
    }
    const auto size32 = static_cast<uint32_t>(size);
    int16_t loaded = 0;
    if (TiffEntry.type == TiffTypeRational) {
        LoadRational();
    } else if (TiffEntry.type == TiffTypeAscii) {
        loaded = LoadText(raw, size32);
    } else {
        loaded = LoadValues(raw, size32);
        if (loaded == 0 && TiffEntry.count == 1) TiffEntry.value = TiffEntry.values[0];
    }
    if (loaded != 0) return loaded;
    if (TiffReadFailed != 0) {
        ReportRange(TiffFieldTag, TiffEntry.tag);
        return EntryDamaged;
    }
    StoreEntry();
    if (TiffScanOnly != 0 && TiffTagHook != nullptr) TiffTagHook();
    return 0;
}

int32_t ImageRowPut(int32_t row, const uint8_t* data, int32_t length) {
    Image* image = ImageRowTarget;
    if (image == nullptr || row < 0 || row >= image->rowCount || length < 0 ||
        length > image->rowBytes) {
        return -1;
    }
    std::memcpy(image->rows[row], data, static_cast<size_t>(length));
    return 0;
}

int16_t TiffFindRowCall(TiffRowSink sink) {
    const uint32_t back = FilePosition;
    const int32_t rowBytes = TiffDir.fileRowBytes;
    auto* buffer =
        static_cast<uint8_t*>(PtrAlloc(static_cast<uint32_t>(rowBytes > 0 ? rowBytes : 1)));
    if (buffer == nullptr) {
        MsgErrorMemory(TiffNameRows);
        return -1;
    }
    const int32_t height = ImageRowTarget != nullptr ? ImageRowTarget->height : 0;
    if (TiffDir.rowsPerStrip == 0) TiffDir.rowsPerStrip = static_cast<uint32_t>(height);
    const uint64_t perStrip = TiffDir.rowsPerStrip == 0 ? 1 : TiffDir.rowsPerStrip;
    uint64_t strips = (TiffDir.imageLength + perStrip - 1) / perStrip;
    if (strips > static_cast<uint64_t>(TiffDir.stripOffsetCount)) {
        strips = static_cast<uint64_t>(TiffDir.stripOffsetCount);
    }
    int16_t result = 0;
    int32_t row = 0;
    // Rows follow one another from each strip's offset; the tail of the last strip beyond the
    // image is not read.
    for (uint64_t s = 0; s < strips && row < height && result == 0; ++s) {
        if (TiffSeek(TiffDir.stripOffsets[s]) < 0) result = -1;
        for (uint64_t k = 0; k < perStrip && row < height && result == 0; ++k, ++row) {
            ImageProgress(ImageRowTarget, row, height);
            if (!ReadExact(buffer, static_cast<uint32_t>(rowBytes))) {
                result = -1;
                break;
            }
            if (TiffInvert != 0) {
                for (int32_t i = 0; i < rowBytes; ++i) buffer[i] = static_cast<uint8_t>(~buffer[i]);
            }
            sink(row, buffer, rowBytes);
        }
    }
    if (result != 0) {
        MsgError(TiffTextRows, row, MsgPhrase(MsgPhraseOnReading));
    } else {
        ImageProgress(ImageRowTarget, height, height);
    }
    TiffSeek(back);
    PtrFree(&buffer);
    return result;
}

Image* ImageCreateTiff() {
    const int32_t bits = TiffDir.bitsPerSample * (TiffDir.photometric == 2 ? 3 : 1);
    const uint16_t compression = TiffDir.compression;
    TiffDecodeFn hook = nullptr;
    if (compression == 2 || compression == 3) hook = bits == 1 ? TiffDecodeHook2 : nullptr;
    if (compression == 4) hook = bits == 1 ? TiffDecodeHook4 : nullptr;
    if (compression == 5) hook = TiffDecodeHook5;
    if (!Notes.tiles && compression != 1 && hook == nullptr) {
        MsgError(TiffTextCompression, compression);
        return nullptr;
    }
    if (!DirectoryReadable(bits)) return nullptr;
    if (ImagePixelLimit(TiffNameCreate, nullptr, static_cast<int32_t>(TiffDir.imageWidth),
                        static_cast<int32_t>(TiffDir.imageLength)) != 0) {
        return nullptr;
    }
    if (compression == 1) ReportDamage();

    Image* image =
        ImageCreate(static_cast<int16_t>(TiffDir.imageWidth),
                    static_cast<int16_t>(TiffDir.imageLength), static_cast<int16_t>(bits));
    if (image == nullptr) {
        MsgErrorMemory(TiffNameCreate);
        return nullptr;
    }
    if (TiffColorMapCount > 0) {
        auto size = static_cast<uint32_t>(3 * TiffColorMapCount);
        image->palette = static_cast<uint8_t*>(PtrAlloc(size));
        if (image->palette == nullptr) {
            MsgErrorMemory(TiffNameCreate);
            ImageFree(&image);
            return nullptr;
        }
        std::memcpy(image->palette, TiffColorMap, size);
        image->paletteCount = TiffColorMapCount;
    }

    ImageRowTarget = image;
    int16_t filled = compression == 1 ? TiffFindRowCall(ImageRowPut) : hook(ImageRowPut);
    ImageRowTarget = nullptr;
    if (filled != 0 && compression != 1) MsgError(TiffTextCompression, compression);
    if (filled != 0) {
        ImageFree(&image);
        return nullptr;
    }
    if (bits == 1 || bits == 4 || bits == 8) {
        image->colorModel = TiffDir.photometric < 2 ? ImageModelGrey : ImageModelPalette;
    } else {
        image->colorModel = ImageModelRGB;
    }
    image->resolution = Resolution();
    return image;
}

namespace {

// How a read is going: the image so far, and what has been said about a missing one.
struct ReadState {
    Image* image = nullptr;  // of the last full-resolution directory read so far
    bool damaged = false;    // damage reported: the file gives no image at all
    bool said = false;       // a report tells why a directory gave no image
    int32_t directories = 0;
    uint32_t visited[MaxDirectories] = {};  // directory offsets, to tell a loop in the chain
};

// Damage ends the chain of directories: 0 as the next offset.
uint32_t Damaged(ReadState* read) {
    read->damaged = true;
    return 0;
}

// A read starts from a clear directory record holding the defaults a file may leave out.
void StartRead() {
    ReleaseStrips();
    TiffDir = {};
    TiffDir.fileHandle = -1;
    TiffDir.resolutionUnit = 2;
    TiffDir.xResolutionNum = 300;
    TiffDir.yResolutionNum = 300;
    TiffDir.xResolutionDen = 1;
    TiffDir.yResolutionDen = 1;
    TiffDir.compression = 1;
    TiffDirNumber = 0;
    TiffReadFailed = 0;
    FilePosition = 0;
}

// False after reporting that the file does not open, with the system's reason.
bool OpenInput(const char* path) {
    TiffDir.fileHandle = FileOpenRead(path);
    if (TiffDir.fileHandle < 0) {
        TiffDir.fileHandle = -1;
        MsgError(TiffTextOpenInput, path, MsgPhrase(MsgPhraseOnOpening),
                 FileErrorSuffix(FileErrorCode));
        return false;
    }
    const int32_t length = FileLength(TiffDir.fileHandle);
    FileSize = length > 0 ? static_cast<uint32_t>(length) : 0;
    return true;
}

// The byte order and the offset of the first directory; 0 after reporting a file that is no
// classic TIFF or ends inside its header.
uint32_t ReadHeader(const char* path, ReadState* read) {
    uint8_t mark[2] = {};
    if (ReadExact(mark, 2)) TiffDir.bigEndian = mark[0] == 'M' ? 1 : 0;
    const uint16_t version = TiffReadFailed == 0 ? TiffRead16() : 0;
    if (TiffReadFailed != 0 || version != 42) {
        ReportNotClassic(path, mark, version);
        read->said = true;
        return 0;
    }
    const uint32_t offset = TiffRead32(0);
    if (TiffReadFailed != 0) {
        MsgErrorIn(TiffNameReader);
        return Damaged(read);
    }
    return offset;
}

// False for an offset seen before, or one directory too many: a loop in a damaged chain.
bool FirstVisit(uint32_t offset, ReadState* read) {
    for (int32_t i = 0; i < read->directories; ++i) {
        if (read->visited[i] == offset) return false;
    }
    if (read->directories == MaxDirectories) return false;
    read->visited[read->directories++] = offset;
    return true;
}

// The entries of the directory at offset into TiffEntry and TiffDir. Unknown field types are
// skipped; damage and a failed allocation end the directory (false, reported).
bool ReadEntries(uint32_t offset, uint16_t entries) {
    for (uint16_t i = 0; i < entries; ++i) {
        TiffEntryIndex = static_cast<int16_t>(i);
        TiffSeek(offset + 2u + 12u * i);
        const int16_t entry = TiffReadEntry();
        if (entry == EntryDamaged || (entry == -1 && TiffEntry.type < TiffTypeCount)) return false;
    }
    return true;
}

// How the rows of the directory just read lie in the file: their length and whether they are
// complemented. False after reporting a depth the reader does not take.
bool PlanRows() {
    if (TiffDir.bitsPerSample == 0) TiffDir.bitsPerSample = static_cast<uint16_t>(TiffDefaultBits);
    const int32_t rowBytes = FileRowBytes();
    if (rowBytes < 0) {
        MsgError(TiffTextReaderBits, TiffDir.bitsPerSample);
        return false;
    }
    TiffDir.fileRowBytes = static_cast<int16_t>(rowBytes);
    // With the default convention, BlackIsZero files are complemented so that 0 is white.
    TiffInvert = TiffDir.photometric <= 1 && TiffDir.blackIsZero == TiffMinIsWhite ? 1 : 0;
    return true;
}

// One directory: its entries, its rows' layout, and its image when it is a full-resolution
// one (replacing the image of an earlier directory). Gives the offset of the next directory;
// 0 after the last one, and when the reading ends here.
uint32_t ReadDirectory(uint32_t offset, ReadState* read) {
    if (!FirstVisit(offset, read)) {
        ReportRange(TiffFieldDirectory, offset);
        return Damaged(read);
    }
    TiffColorMapCount = 0;
    BitsMixed = false;
    Notes = {};
    if (!InFile(offset, 2) || TiffSeek(offset) < 0) {
        MsgErrorIn(TiffNameReader);
        return Damaged(read);
    }
    const uint16_t entries = TiffRead16();
    if (!InFile(offset, 2u + 12u * entries + 4u)) {
        ReportRange(TiffFieldDirectory, offset);
        return Damaged(read);
    }
    if (!ReadEntries(offset, entries)) return Damaged(read);
    TiffSeek(offset + 2u + 12u * entries);
    const uint32_t next = TiffRead32(0);
    if (!PlanRows()) {
        read->said = true;
        return 0;
    }
    if (TiffDir.subfileType == 0 && TiffScanOnly == 0) {
        ImageFree(&read->image);
        read->image = ImageCreateTiff();
        if (read->image == nullptr) read->said = true;  // a directory refused has said why
    }
    ++TiffDirNumber;
    return next;
}

}  // namespace

Image* ImageReadFile_TIF(const char* path) {
    StartRead();
    if (path == nullptr || !OpenInput(path)) return nullptr;

    // The header, then the chain of directories in file order.
    ReadState read;
    uint32_t offset = ReadHeader(path, &read);
    while (offset != 0) offset = ReadDirectory(offset, &read);

    // Clean-up, after every path that opened the file. Damage has been reported; a read that
    // gives no image otherwise says why (a file of reduced images only, or no directory).
    if (read.damaged) ImageFree(&read.image);
    if (read.image == nullptr && !read.said && !read.damaged && TiffScanOnly == 0) {
        MsgError(TiffTextNoImage, path, path);
    }
    ReleaseEntryValues();
    FileClose(&TiffDir.fileHandle);
    TiffDir.fileHandle = -1;
    ImageRowTarget = nullptr;
    return read.image;
}
