// The TIFF directory record and the entry record, shared by the TIFF writer and reader (and
// seen by tag and decoder hooks). One directory is written or read at a time.
#pragma once

#include <cstdint>

// The values of the directory written or read last. The writer takes planarConfig and
// resolutionUnit from here; everything else it sets for the file it writes.
struct TiffDirectory {
    int32_t fileHandle;   // reader's input file, -1 when closed
    uint8_t bigEndian;    // 1 for an "MM" file
    uint8_t blackIsZero;  // 1 when the last PhotometricInterpretation read was 1
    uint16_t entryCount;
    uint32_t ifdOffset;
    uint32_t imageWidth;
    uint32_t imageLength;
    uint32_t rowsPerStrip;
    uint32_t subfileType;
    uint16_t bitsPerSample;
    uint16_t samplesPerPixel;
    uint16_t photometric;
    uint16_t compression;
    uint32_t xResolutionNum;
    uint32_t xResolutionDen;
    uint32_t yResolutionNum;
    uint32_t yResolutionDen;
    uint16_t planarConfig;
    uint16_t resolutionUnit;
    uint16_t predictor;
    int16_t fileRowBytes;  // bytes of one row in the file (reader)
    int16_t stripOffsetCount;
    uint32_t* stripOffsets;  // PtrAlloc block
    int16_t stripByteCountCount;
    uint32_t* stripByteCounts;  // PtrAlloc block
};

extern TiffDirectory TiffDir;

// The entry being read; its first four fields are also the 12 bytes the writer puts out.
struct TiffEntryRecord {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
    uint32_t rationalNum;
    uint32_t rationalDen;
    int16_t valuesOwned;  // 1 while values belongs to the entry, 0 once TiffDir took it
    int16_t valueCount;
    uint32_t* values;  // PtrAlloc block; every value widened to 32 bits (ASCII: the characters)
};

extern TiffEntryRecord TiffEntry;

// Field types (TIFF 6.0 section 2); a type of TiffTypeCount or more ends the entry.
inline constexpr uint16_t TiffTypeByte = 1;
inline constexpr uint16_t TiffTypeAscii = 2;
inline constexpr uint16_t TiffTypeShort = 3;
inline constexpr uint16_t TiffTypeLong = 4;
inline constexpr uint16_t TiffTypeRational = 5;
inline constexpr uint16_t TiffTypeCount = 6;

struct TiffType {
    const char* name;
    int16_t size;  // bytes per value
};

extern const TiffType TiffTypes[TiffTypeCount];

// Tags the writer puts out or the reader takes (TIFF 6.0 sections 8, 15 and 19), in tag order.
inline constexpr uint16_t TiffTagNewSubfileType = 254;
inline constexpr uint16_t TiffTagImageWidth = 256;
inline constexpr uint16_t TiffTagImageLength = 257;
inline constexpr uint16_t TiffTagBitsPerSample = 258;
inline constexpr uint16_t TiffTagCompression = 259;
inline constexpr uint16_t TiffTagPhotometric = 262;
inline constexpr uint16_t TiffTagFillOrder = 266;
inline constexpr uint16_t TiffTagStripOffsets = 273;
inline constexpr uint16_t TiffTagSamplesPerPixel = 277;
inline constexpr uint16_t TiffTagRowsPerStrip = 278;
inline constexpr uint16_t TiffTagStripByteCounts = 279;
inline constexpr uint16_t TiffTagXResolution = 282;
inline constexpr uint16_t TiffTagYResolution = 283;
inline constexpr uint16_t TiffTagPlanarConfig = 284;
inline constexpr uint16_t TiffTagResolutionUnit = 296;
inline constexpr uint16_t TiffTagPredictor = 317;
inline constexpr uint16_t TiffTagColorMap = 320;
inline constexpr uint16_t TiffTagTileWidth = 322;
inline constexpr uint16_t TiffTagTileLength = 323;
inline constexpr uint16_t TiffTagTileOffsets = 324;
inline constexpr uint16_t TiffTagTileByteCounts = 325;
inline constexpr uint16_t TiffTagSampleFormat = 339;
