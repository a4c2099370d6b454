// Test helpers for the TIFF codec: images with a known pattern, little-endian field access in a
// file's bytes, and a small builder of TIFF files in either byte order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/ptr.h"
#include "image/image.h"

namespace tifftest {

// An image whose every sample byte depends on its position, palette entries i = (i, 255-i, 7i).
inline Image* PatternImage(int16_t width, int16_t height, int16_t bits, uint8_t model,
                           int16_t paletteCount = 0) {
    Image* image = ImageCreate(width, height, bits);
    if (image == nullptr) return nullptr;
    image->colorModel = model;
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t i = 0; i < image->rowBytes; ++i) {
            image->rows[r][i] = static_cast<uint8_t>(r * 37 + i * 11 + 5);
        }
    }
    if (paletteCount > 0) {
        image->palette = static_cast<uint8_t*>(PtrAlloc(static_cast<uint32_t>(3 * paletteCount)));
        for (int32_t i = 0; i < paletteCount; ++i) {
            image->palette[3 * i] = static_cast<uint8_t>(i);
            image->palette[3 * i + 1] = static_cast<uint8_t>(255 - i);
            image->palette[3 * i + 2] = static_cast<uint8_t>(7 * i);
        }
        image->paletteCount = paletteCount;
    }
    return image;
}

// Sample of pixel x in row y of a 1-, 4- or 8-bit image.
inline uint32_t Sample(const Image* image, int32_t x, int32_t y) {
    const uint8_t* row = image->rows[y];
    switch (image->bitsPerPixel) {
        case 1: return static_cast<uint32_t>(row[x / 8] >> (7 - x % 8)) & 1u;
        case 4: return static_cast<uint32_t>(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15);
        default: return row[x];
    }
}

inline uint32_t Le16(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b.at(at)) |
           static_cast<uint32_t>(static_cast<uint8_t>(b.at(at + 1))) << 8;
}

inline uint32_t Le32(const std::string& b, size_t at) {
    return Le16(b, at) | Le16(b, at + 2) << 16;
}

struct DirEntry {
    uint32_t tag, type, count, value;
};

// The entries of the first directory of a little-endian file.
inline std::vector<DirEntry> Entries(const std::string& b) {
    std::vector<DirEntry> out;
    size_t ifd = Le32(b, 4);
    uint32_t n = Le16(b, ifd);
    for (uint32_t i = 0; i < n; ++i) {
        size_t at = ifd + 2 + 12 * i;
        out.push_back({Le16(b, at), Le16(b, at + 2), Le32(b, at + 4), Le32(b, at + 8)});
    }
    return out;
}

inline const DirEntry* Find(const std::vector<DirEntry>& entries, uint32_t tag) {
    for (const auto& e : entries) {
        if (e.tag == tag) return &e;
    }
    return nullptr;
}

// Builds a TIFF file: blocks of data are placed after the header, then one directory per call
// of AddDirectory, chained in order. Values that do not fit in 4 bytes go out of line.
class Builder {
  public:
    explicit Builder(bool bigEndian) : big_(bigEndian) {
        bytes_ = big_ ? std::string("MM\0*", 4) : std::string("II*\0", 4);
        bytes_.append(4, '\0');
    }

    // Appends raw bytes (pixel data) and returns their offset.
    uint32_t Data(const std::string& data) {
        auto at = static_cast<uint32_t>(bytes_.size());
        bytes_ += data;
        return at;
    }

    struct Field {
        uint16_t tag;
        uint16_t type;
        std::vector<uint32_t> values;  // RATIONAL: numerator, denominator pairs
    };

    void AddDirectory(std::vector<Field> fields) {
        // Out-of-line values first, then the directory itself.
        std::vector<std::string> valueField(fields.size());
        for (size_t i = 0; i < fields.size(); ++i) {
            std::string packed = Pack(fields[i]);
            if (packed.size() > 4) {
                if (bytes_.size() % 2 != 0) bytes_ += '\0';
                Put32(valueField[i], static_cast<uint32_t>(bytes_.size()));
                bytes_ += packed;
            } else {
                packed.resize(4, '\0');
                valueField[i] = packed;
            }
        }
        if (bytes_.size() % 2 != 0) bytes_ += '\0';
        auto ifd = static_cast<uint32_t>(bytes_.size());
        Patch32(linkAt_, ifd);
        Put16(bytes_, static_cast<uint32_t>(fields.size()));
        for (size_t i = 0; i < fields.size(); ++i) {
            Put16(bytes_, fields[i].tag);
            Put16(bytes_, fields[i].type);
            uint32_t count = static_cast<uint32_t>(fields[i].values.size());
            if (fields[i].type == 5) count /= 2;
            Put32(bytes_, count);
            bytes_ += valueField[i];
        }
        linkAt_ = bytes_.size();
        bytes_.append(4, '\0');
    }

    const std::string& Bytes() const { return bytes_; }

  private:
    void Put16(std::string& out, uint32_t v) const {
        if (big_) {
            out += static_cast<char>(v >> 8);
            out += static_cast<char>(v);
        } else {
            out += static_cast<char>(v);
            out += static_cast<char>(v >> 8);
        }
    }
    void Put32(std::string& out, uint32_t v) const {
        if (big_) {
            Put16(out, v >> 16);
            Put16(out, v & 0xFFFF);
        } else {
            Put16(out, v & 0xFFFF);
            Put16(out, v >> 16);
        }
    }
    std::string Pack(const Field& f) const {
        std::string out;
        for (uint32_t v : f.values) {
            if (f.type == 1 || f.type == 2) {
                out += static_cast<char>(v);
            } else if (f.type == 3) {
                Put16(out, v);
            } else {
                Put32(out, v);
            }
        }
        return out;
    }
    void Patch32(size_t at, uint32_t v) {
        std::string packed;
        Put32(packed, v);
        bytes_.replace(at, 4, packed);
    }

    bool big_;
    std::string bytes_;
    size_t linkAt_ = 4;
};

}  // namespace tifftest
