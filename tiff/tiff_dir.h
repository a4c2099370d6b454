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
inline constexpr uint16_t TiffTypeShort = 3;
inline constexpr uint16_t TiffTypeLong = 4;
inline constexpr uint16_t TiffTypeRational = 5;
inline constexpr uint16_t TiffTypeCount = 6;

struct TiffType {
    const char* name;
    int16_t size;  // bytes per value
};

extern const TiffType TiffTypes[TiffTypeCount];
