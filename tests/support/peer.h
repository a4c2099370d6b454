// The peers the oracle tests and the benchmarks measure against, set up in one place:
// libjpeg-turbo encoding rows into memory, decoding a file from memory and reading its
// coefficients; libtiff writing directories of rows and decoding a file as RGBA. A failure of
// the peer never ends the program: it comes back as false or an empty picture with the peer's
// text. Header only, so that the benchmarks use it without the test support library.
#pragma once

// clang-format off
#include <cstdio>  // before jpeglib.h, which needs FILE
#include <jpeglib.h>
// clang-format on
#include <tiffio.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "image/image.h"

// Where the rows come from: the samples of row y (top row 0), which the peer only reads.
using PeerRows = std::function<const uint8_t*(int y)>;

// Rows computed by sample(x, y, c), c = 0 ... components - 1, into one reused row.
inline PeerRows PeerSampleRows(int width, int components, uint8_t (*sample)(int x, int y, int c)) {
    auto row = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(width * components));
    return [=](int y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < components; ++c) {
                (*row)[static_cast<size_t>(x * components + c)] = sample(x, y, c);
            }
        }
        return row->data();
    };
}

// The rows of an image as they are in memory.
inline PeerRows PeerImageRows(const Image* image) {
    return [image](int y) { return static_cast<const uint8_t*>(image->rows[y]); };
}

// A picture as a peer decodes it: rows top to bottom, `components` samples a pixel.
struct PeerPicture {
    bool ok = false;
    std::string error;  // the peer's text when it failed
    int width = 0, height = 0, components = 0;
    std::vector<uint8_t> pixels;
    long warnings = 0;  // JPEG: the corrupt-data warnings the peer gave

    uint8_t at(int x, int y, int c) const {
        return pixels[static_cast<size_t>((y * width + x) * components + c)];
    }
};

// ---- libjpeg-turbo ----

// What a file is encoded from and how. The defaults are the settings the writer is compared
// at: quality 80, baseline tables, 1 x 1 sampling, accurate integer DCT, standard Huffman
// tables, a JFIF segment.
struct PeerJpegSettings {
    int width = 0, height = 0;
    int components = 3;                 // samples a pixel
    J_COLOR_SPACE input = JCS_UNKNOWN;  // JCS_UNKNOWN: grey, RGB or CMYK by the count
    J_COLOR_SPACE file = JCS_UNKNOWN;   // JCS_UNKNOWN: the peer's choice for the input
    int lumaH = 1, lumaV = 1;           // sampling of the first component; the others 1 x 1
    int quality = 80;
    bool forceBaseline = true;
    int restartMcus = 0, restartRows = 0;
    bool jfif = true;          // JFIF segment or none
    bool adobe = false;        // an Adobe segment also where the peer would leave it out
    bool numberedIds = false;  // component ids 1, 2, 3 instead of the peer's choice
    std::vector<std::pair<int, std::string>> markers = {};  // after the headers: code, contents
    bool optimize = false, progressive = false, arithmetic = false;
};

// A 24-bit image as it is (blue, green, red for ImageModelBGR) at the compared settings, the
// first component sampled lumaSampling x lumaSampling: what the benchmarks time the peer on.
inline PeerJpegSettings PeerJpegImageSettings(const Image* image, int lumaSampling) {
    return {.width = image->width,
            .height = image->height,
            .input = image->colorModel == ImageModelBGR ? JCS_EXT_BGR : JCS_RGB,
            .lumaH = lumaSampling,
            .lumaV = lumaSampling};
}

// How a file is decoded: by default as it was measured against, the accurate integer IDCT
// without interpolated chroma, grey files as grey and the others as RGB.
struct PeerJpegDecodeSettings {
    J_DCT_METHOD dct = JDCT_ISLOW;
    bool fancy = false;                  // interpolated chroma
    J_COLOR_SPACE output = JCS_UNKNOWN;  // JCS_UNKNOWN: grey for one component, RGB otherwise
};

// What the peer finds in a file's headers.
struct PeerJpegHeader {
    int components = 0;
    bool jfif = false;
    int adobeTransform = -1;  // -1: no Adobe segment
    int lumaH = 0;            // horizontal sampling of the first component
    int firstId = 0;          // id of the first component
};

namespace peer_detail {

// The peer's errors jump back to the function that set it up; its warnings are counted only.
struct JpegError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

[[noreturn]] inline void JpegErrorExit(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    info->err->format_message(info, error->text);
    std::longjmp(error->jump, 1);
}

inline void JpegQuiet(j_common_ptr) {}

inline jpeg_error_mgr* JpegErrors(JpegError* error) {
    jpeg_error_mgr* base = jpeg_std_error(&error->base);
    base->error_exit = JpegErrorExit;
    base->output_message = JpegQuiet;
    error->text[0] = '\0';
    return base;
}

inline void JpegApply(jpeg_compress_struct* info, const PeerJpegSettings& s) {
    jpeg_set_defaults(info);
    if (s.file != JCS_UNKNOWN) jpeg_set_colorspace(info, s.file);
    if (s.numberedIds) {
        for (int c = 0; c < info->num_components; ++c) info->comp_info[c].component_id = c + 1;
    }
    jpeg_set_quality(info, s.quality, s.forceBaseline ? TRUE : FALSE);
    for (int c = 0; c < info->num_components; ++c) {
        info->comp_info[c].h_samp_factor = c == 0 ? s.lumaH : 1;
        info->comp_info[c].v_samp_factor = c == 0 ? s.lumaV : 1;
    }
    info->write_JFIF_header = s.jfif ? TRUE : FALSE;
    if (s.adobe) info->write_Adobe_marker = TRUE;
    info->restart_interval = static_cast<unsigned>(s.restartMcus);
    info->restart_in_rows = s.restartRows;
    info->dct_method = JDCT_ISLOW;
    info->optimize_coding = s.optimize ? TRUE : FALSE;
    info->arith_code = s.arithmetic ? TRUE : FALSE;
    if (s.progressive) jpeg_simple_progression(info);
}

}  // namespace peer_detail

// Encodes into a block of the peer's (*out, which the caller frees with std::free, also after
// a failure): true, or false with the peer's text in *error. The peer's jumps leave only plain
// data behind in this frame.
inline bool PeerJpegEncodeBlock(const PeerJpegSettings& s, const PeerRows& rows,
                                unsigned char** out, unsigned long* size,
                                std::string* error = nullptr) {
    jpeg_compress_struct info;
    peer_detail::JpegError failure;
    info.err = peer_detail::JpegErrors(&failure);
    *out = nullptr;
    *size = 0;
    if (setjmp(failure.jump) != 0) {
        jpeg_destroy_compress(&info);
        if (error != nullptr) *error = failure.text;
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, size);
    info.image_width = static_cast<JDIMENSION>(s.width);
    info.image_height = static_cast<JDIMENSION>(s.height);
    info.input_components = s.components;
    info.in_color_space = s.input != JCS_UNKNOWN ? s.input
                          : s.components == 1    ? JCS_GRAYSCALE
                          : s.components == 4    ? JCS_CMYK
                                                 : JCS_RGB;
    peer_detail::JpegApply(&info, s);
    jpeg_start_compress(&info, TRUE);
    for (const auto& marker : s.markers) {
        jpeg_write_marker(&info, marker.first,
                          reinterpret_cast<const JOCTET*>(marker.second.data()),
                          static_cast<unsigned>(marker.second.size()));
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rows(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// The encoded file; empty when the peer failed (its text in *error).
inline std::string PeerJpegEncode(const PeerJpegSettings& s, const PeerRows& rows,
                                  std::string* error = nullptr) {
    unsigned char* block = nullptr;
    unsigned long size = 0;
    std::string file;
    if (PeerJpegEncodeBlock(s, rows, &block, &size, error)) {
        file.assign(reinterpret_cast<const char*>(block), size);
    }
    std::free(block);
    return file;
}

// Decodes size bytes into *out (header: what the headers say, when asked for); false with the
// peer's text in out->error.
inline bool PeerJpegDecodeInto(const void* data, size_t size, const PeerJpegDecodeSettings& s,
                               PeerPicture* out, PeerJpegHeader* header) {
    jpeg_decompress_struct info;
    peer_detail::JpegError failure;
    info.err = peer_detail::JpegErrors(&failure);
    if (setjmp(failure.jump) != 0) {
        out->error = failure.text;
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, static_cast<const unsigned char*>(data), static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (header != nullptr) {
        header->components = info.num_components;
        header->jfif = info.saw_JFIF_marker != 0;
        header->adobeTransform = info.saw_Adobe_marker != 0 ? info.Adobe_transform : -1;
        header->lumaH = info.comp_info[0].h_samp_factor;
        header->firstId = info.comp_info[0].component_id;
    }
    info.dct_method = s.dct;
    info.do_fancy_upsampling = s.fancy ? TRUE : FALSE;
    info.out_color_space = s.output != JCS_UNKNOWN    ? s.output
                           : info.num_components == 1 ? JCS_GRAYSCALE
                                                      : JCS_RGB;
    jpeg_start_decompress(&info);
    out->width = static_cast<int>(info.output_width);
    out->height = static_cast<int>(info.output_height);
    out->components = info.output_components;
    const size_t stride = static_cast<size_t>(out->width) * static_cast<size_t>(out->components);
    out->pixels.resize(stride * static_cast<size_t>(out->height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out->pixels.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    out->warnings = failure.base.num_warnings;
    jpeg_destroy_decompress(&info);
    return true;
}

inline PeerPicture PeerJpegDecode(const std::string& file, const PeerJpegDecodeSettings& s = {},
                                  PeerJpegHeader* header = nullptr) {
    PeerPicture picture;
    picture.ok = PeerJpegDecodeInto(file.data(), file.size(), s, &picture, header);
    return picture;
}

// The quantised coefficients of every block as the peer's entropy decoder reads them:
// component by component, block rows top to bottom, natural order within a block. False when
// the peer failed.
inline bool PeerJpegCoefficients(const std::string& file, std::vector<int16_t>* out) {
    jpeg_decompress_struct info;
    peer_detail::JpegError failure;
    info.err = peer_detail::JpegErrors(&failure);
    if (setjmp(failure.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file.data()),
                 static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& comp = info.comp_info[c];
        for (JDIMENSION row = 0; row < comp.height_in_blocks; ++row) {
            JBLOCKARRAY blocks = info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&info),
                                                              arrays[c], row, 1, FALSE);
            for (JDIMENSION col = 0; col < comp.width_in_blocks; ++col) {
                out->insert(out->end(), blocks[0][col], blocks[0][col] + DCTSIZE2);
            }
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// A compressor of RGB samples at the peer's defaults, for a look at the tables it makes.
class PeerJpegTables {
  public:
    PeerJpegTables() {
        info.err = jpeg_std_error(&error_);
        jpeg_create_compress(&info);
        info.in_color_space = JCS_RGB;
        info.input_components = 3;
        jpeg_set_defaults(&info);
    }
    ~PeerJpegTables() { jpeg_destroy_compress(&info); }
    PeerJpegTables(const PeerJpegTables&) = delete;
    PeerJpegTables& operator=(const PeerJpegTables&) = delete;

    jpeg_compress_struct info;

  private:
    jpeg_error_mgr error_;
};

// ---- libtiff ----

// One directory: its fields, all set as given (the optional ones only when given).
struct PeerTiffSettings {
    bool bigEndian = false;
    uint32_t width = 0, height = 0;
    uint16_t bits = 8, samples = 1;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint32_t rowsPerStrip = 0;            // 0: not given
    uint32_t tileSide = 0;                // tiles of this side; 0: none
    uint16_t sampleFormat = 0;            // 0: not given
    bool alpha = false;                   // the last sample is unassociated alpha
    int64_t subfileType = -1;             // -1: not given
    uint16_t resolutionUnit = 0;          // 0: no resolution fields
    float resolution = 0;                 // XResolution and YResolution
    std::vector<uint16_t> colorMap = {};  // all reds, then greens, then blues; empty: none
};

inline void PeerTiffFields(TIFF* tif, const PeerTiffSettings& s) {
    if (s.subfileType >= 0)
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, static_cast<uint32_t>(s.subfileType));
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
    if (s.sampleFormat != 0) TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, s.sampleFormat);
    if (s.alpha) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (s.tileSide != 0) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, s.tileSide);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, s.tileSide);
    }
    if (s.rowsPerStrip != 0) TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip);
    if (s.resolutionUnit != 0) {
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, s.resolutionUnit);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, s.resolution);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, s.resolution);
    }
    if (!s.colorMap.empty()) {
        const size_t n = s.colorMap.size() / 3;
        TIFFSetField(tif, TIFFTAG_COLORMAP, s.colorMap.data(), s.colorMap.data() + n,
                     s.colorMap.data() + 2 * n);
    }
}

// A directory of the fields and the rows as scanlines, closed so that another may follow:
// false when libtiff refused a row or the directory.
inline bool PeerTiffWriteDirectory(TIFF* tif, const PeerTiffSettings& s, const PeerRows& rows) {
    PeerTiffFields(tif, s);
    for (uint32_t y = 0; y < s.height; ++y) {
        auto* row = const_cast<uint8_t*>(rows(static_cast<int>(y)));
        if (TIFFWriteScanline(tif, row, y, 0) != 1) return false;
    }
    return TIFFWriteDirectory(tif) != 0;
}

// A file of one directory.
inline bool PeerTiffWrite(const std::string& path, const PeerTiffSettings& s,
                          const PeerRows& rows) {
    TIFF* tif = TIFFOpen(path.c_str(), s.bigEndian ? "wb" : "wl");
    if (tif == nullptr) return false;
    const bool written = PeerTiffWriteDirectory(tif, s, rows);
    TIFFClose(tif);
    return written;
}

// The peer's picture of a file through its RGBA interface, as red, green, blue, top row first;
// *xResolution as the file gives it, when asked for.
inline PeerPicture PeerTiffDecode(const std::string& path, float* xResolution = nullptr) {
    PeerPicture p;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) {
        p.error = "libtiff does not open " + path;
        return p;
    }
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    if (xResolution != nullptr) TIFFGetField(tif, TIFFTAG_XRESOLUTION, xResolution);
    std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
    if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0) == 1) {
        p.ok = true;
        p.width = static_cast<int>(w);
        p.height = static_cast<int>(h);
        p.components = 3;
        p.pixels.reserve(raster.size() * 3);
        for (uint32_t v : raster) {
            p.pixels.push_back(static_cast<uint8_t>(TIFFGetR(v)));
            p.pixels.push_back(static_cast<uint8_t>(TIFFGetG(v)));
            p.pixels.push_back(static_cast<uint8_t>(TIFFGetB(v)));
        }
    } else {
        p.error = "libtiff does not decode " + path;
    }
    TIFFClose(tif);
    return p;
}
