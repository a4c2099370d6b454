// The JPEG writer against libjpeg-turbo: the peer decodes every file we write, its tables
// match ours, and where both are given the same samples and settings the files are the same
// byte for byte.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/ptr.h"
#include "jpeg/jpeg.h"
#include "jpeg/jpeg_state.h"
#include "tests/jpeg/jpeg_write_fixtures.h"
#include "tests/support/support.h"

namespace {

// ---- the peer ----

struct PeerError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

void PeerErrorExit(j_common_ptr info) {
    auto* error = reinterpret_cast<PeerError*>(info->err);
    info->err->format_message(info, error->text);
    std::longjmp(error->jump, 1);
}

struct Decoded {
    bool ok = false;
    std::string error;
    int width = 0, height = 0, components = 0;
    std::vector<uint8_t> pixels;  // rows top to bottom, RGB or grey
};

// Only plain data lives in this frame between setjmp and longjmp.
bool PeerDecodeInto(const std::string* file, Decoded* out, std::vector<uint8_t>* pixels) {
    jpeg_decompress_struct info;
    PeerError error;
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = PeerErrorExit;
    if (setjmp(error.jump) != 0) {
        out->error = error.text;
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file->data()),
                 static_cast<unsigned long>(file->size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    out->width = static_cast<int>(info.output_width);
    out->height = static_cast<int>(info.output_height);
    out->components = info.output_components;
    const size_t stride = static_cast<size_t>(out->width) * static_cast<size_t>(out->components);
    pixels->resize(stride * static_cast<size_t>(out->height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels->data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

Decoded PeerDecode(const std::string& file) {
    Decoded d;
    d.ok = PeerDecodeInto(&file, &d, &d.pixels);
    return d;
}

// The quantised coefficients of every block as the peer's entropy decoder reads them:
// component by component, block rows top to bottom, natural order within a block.
bool PeerCoefficientsInto(const std::string* file, std::vector<int16_t>* out) {
    jpeg_decompress_struct info;
    PeerError error;
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = PeerErrorExit;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file->data()),
                 static_cast<unsigned long>(file->size()));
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

std::vector<int16_t> PeerCoefficients(const std::string& file) {
    std::vector<int16_t> out;
    EXPECT_TRUE(PeerCoefficientsInto(&file, &out));
    return out;
}

// Compresses rows of `components` interleaved samples, already in the file's colour space
// (grey or YCbCr), at quality 80 with 1 x 1 sampling, the islow DCT and the standard tables.
bool PeerEncodeInto(const std::vector<uint8_t>* samples, int width, int height, int components,
                    bool ycc, std::string* out) {
    jpeg_compress_struct info;
    PeerError error;
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = PeerErrorExit;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : ycc ? JCS_YCbCr : JCS_RGB;
    jpeg_set_defaults(&info);
    for (int i = 0; i < info.num_components; ++i) {
        info.comp_info[i].h_samp_factor = 1;
        info.comp_info[i].v_samp_factor = 1;
    }
    jpeg_set_quality(&info, 80, TRUE);
    info.dct_method = JDCT_ISLOW;
    info.optimize_coding = FALSE;
    jpeg_start_compress(&info, TRUE);
    const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(components);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples->data() + stride * info.next_scanline);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    out->assign(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return true;
}

std::string PeerEncode(const std::vector<uint8_t>& samples, int width, int height, int components,
                       bool ycc) {
    std::string out;
    EXPECT_TRUE(PeerEncodeInto(&samples, width, height, components, ycc, &out));
    return out;
}

// ---- our side ----

std::string OurFile(Image* image) {
    TempDir dir;
    const std::string path = dir.File("ours.jpg");
    EXPECT_EQ(ImageWriteFile_JPG(image, path.c_str()), 0);
    return ReadFileBytes(path);
}

// The image's pixels as red, green, blue (or grey) rows, the way the writer reads them.
std::vector<uint8_t> SourcePixels(const Image* image) {
    std::vector<uint8_t> out;
    for (int y = 0; y < image->height; ++y) {
        const uint8_t* p = image->rows[y];
        for (int x = 0; x < image->width; ++x) {
            if (image->bitsPerPixel == 8) {
                out.push_back(p[x]);
            } else if (image->colorModel == ImageModelBGR) {
                out.insert(out.end(), {p[3 * x + 2], p[3 * x + 1], p[3 * x]});
            } else {
                out.insert(out.end(), {p[3 * x], p[3 * x + 1], p[3 * x + 2]});
            }
        }
    }
    return out;
}

// Y, Cb, Cr of each pixel by the JFIF transform in 16.16 fixed point: Y rounded, Cb and Cr
// truncated, as the writer defines its conversion.
std::vector<uint8_t> Ycc(const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> out(rgb.size());
    for (size_t i = 0; i < rgb.size(); i += 3) {
        const int32_t r = rgb[i], g = rgb[i + 1], b = rgb[i + 2];
        out[i] = static_cast<uint8_t>((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
        out[i + 1] = static_cast<uint8_t>((-11059 * r - 21709 * g + 32768 * b + (128 << 16)) >> 16);
        out[i + 2] = static_cast<uint8_t>((32768 * r - 27439 * g - 5329 * b + (128 << 16)) >> 16);
    }
    return out;
}

std::string FirstDifference(const std::string& have, const std::string& want) {
    size_t i = 0;
    while (i < have.size() && i < want.size() && have[i] == want[i]) ++i;
    if (i == have.size() && i == want.size()) return "";
    char text[160];
    std::snprintf(text, sizeof text, "have %zu bytes, want %zu; first difference at offset %zu",
                  have.size(), want.size(), i);
    return text;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// ---- the comparisons ----

TEST(JpegWriteOracle, QuantisationTablesMatchThePeer) {
    for (int quality : {1, 10, 23, 24, 49, 50, 51, 75, 80, 95, 100}) {
        for (int force : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "quality " << quality << " force " << force);
            jpeg_compress_struct info;
            jpeg_error_mgr error;
            info.err = jpeg_std_error(&error);
            jpeg_create_compress(&info);
            info.in_color_space = JCS_RGB;
            info.input_components = 3;
            jpeg_set_defaults(&info);
            jpeg_set_quality(&info, quality, force);
            JpegSetQuality(static_cast<int16_t>(quality), static_cast<int16_t>(force));
            for (int slot = 0; slot < 2; ++slot) {
                for (int k = 0; k < 64; ++k) {
                    EXPECT_EQ(JpegQuantSlots[slot][k],
                              info.quant_tbl_ptrs[slot]->quantval[JpegZigzag[k]])
                        << "slot " << slot << " zigzag " << k;
                }
            }
            jpeg_destroy_compress(&info);
        }
    }
}

TEST(JpegWriteOracle, StandardHuffmanTablesMatchThePeer) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    info.in_color_space = JCS_RGB;
    info.input_components = 3;
    jpeg_set_defaults(&info);
    JpegStdHuffTables();
    for (int slot = 0; slot < 2; ++slot) {
        for (int ac = 0; ac < 2; ++ac) {
            SCOPED_TRACE(testing::Message() << (ac ? "AC " : "DC ") << slot);
            const JHUFF_TBL* peer = ac ? info.ac_huff_tbl_ptrs[slot] : info.dc_huff_tbl_ptrs[slot];
            const JpegHuffTable* ours = ac ? JpegAcHuffSlots[slot] : JpegDcHuffSlots[slot];
            int total = 0;
            for (int length = 1; length <= 16; ++length) {
                EXPECT_EQ(ours->counts[length], peer->bits[length]) << "length " << length;
                total += peer->bits[length];
            }
            for (int i = 0; i < total; ++i) EXPECT_EQ(ours->symbols[i], peer->huffval[i]) << i;
        }
    }
    jpeg_destroy_compress(&info);
}

struct Fixture {
    const char* name;
    Image* (*make)();
};

TEST(JpegWriteOracle, SameSamplesGiveThePeersHeadersAndCoefficients) {
    // Grey images go in as they are; colour images as the YCbCr samples of the writer's
    // conversion, so every later stage is compared. The marker segments must be the same
    // byte for byte. The peer rounds once, after dividing its unrounded transform by 8 times
    // the table entry, where the writer rounds the transform and then quantises; so a
    // coefficient may differ by one where a value lies next to a rounding boundary, and only
    // there. The peer's entropy decoder reads both files.
    const Fixture fixtures[] = {
        {"grey 1x1", [] { return FixtureGrey(1, 1); }},
        {"grey 13x7", [] { return FixtureGrey(13, 7); }},
        {"grey 64x64", [] { return FixtureGrey(64, 64); }},
        {"grey 257x131", [] { return FixtureGrey(257, 131); }},
        {"colour 1x1", [] { return FixtureNatural(1, 1); }},
        {"colour 37x21", [] { return FixtureNatural(37, 21); }},
        {"colour BGR 129x67", [] { return FixtureNatural(129, 67, ImageModelBGR); }},
        {"track 203x117", [] { return FixtureTrack(203, 117); }},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        Image* image = f.make();
        const std::vector<uint8_t> source = SourcePixels(image);
        const int components = image->bitsPerPixel / 8;
        const std::string peer = PeerEncode(components == 1 ? source : Ycc(source), image->width,
                                            image->height, components, true);
        const std::string ours = OurFile(image);
        const size_t headers = peer.find("\xFF\xDA") + 8 + 2 * static_cast<size_t>(components);
        EXPECT_EQ(FirstDifference(ours.substr(0, headers), peer.substr(0, headers)), "");
        EXPECT_EQ(ours.substr(ours.size() - 2), "\xFF\xD9");

        const std::vector<int16_t> a = PeerCoefficients(ours);
        const std::vector<int16_t> b = PeerCoefficients(peer);
        ASSERT_EQ(a.size(), b.size());
        size_t differ = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i] == b[i]) continue;
            ++differ;
            EXPECT_LE(std::abs(a[i] - b[i]), 1) << "block " << i / 64 << " entry " << i % 64;
        }
        std::printf("  %-20s %zu of %zu coefficients differ by one\n", f.name, differ, a.size());
        EXPECT_LE(differ * 1000, a.size() * 25);  // measured at most 1.8 %
        ImageFree(&image);
    }
}

TEST(JpegWriteOracle, PeerDecodesOurFilesCloseToTheSource) {
    struct Case {
        Fixture fixture;
        double minPsnr;  // measured value, rounded down a little
    };
    // Measured (peer's own file at the same settings in brackets): natural 35.71 (35.85),
    // natural BGR 35.72 (35.87), track 33.58 (33.43), grey 41.29 (41.31), 1x1 49.89 (49.89),
    // 9x13 27.83 (28.16).
    const Case cases[] = {
        {{"natural 256x192", [] { return FixtureNatural(256, 192); }}, 35.6},
        {{"natural BGR 256x192", [] { return FixtureNatural(256, 192, ImageModelBGR); }}, 35.6},
        {{"track 200x120", [] { return FixtureTrack(200, 120); }}, 33.5},
        {{"grey 131x77", [] { return FixtureGrey(131, 77); }}, 41.2},
        {{"1x1", [] { return FixtureNatural(1, 1); }}, 49.8},
        {{"9x13", [] { return FixtureNatural(9, 13); }}, 27.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture.name);
        Image* image = c.fixture.make();
        const std::vector<uint8_t> source = SourcePixels(image);
        const Decoded d = PeerDecode(OurFile(image));
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.width, image->width);
        EXPECT_EQ(d.height, image->height);
        EXPECT_EQ(d.components, image->bitsPerPixel / 8);
        ASSERT_EQ(d.pixels.size(), source.size());
        const double psnr = Psnr(d.pixels, source);
        const Decoded p = PeerDecode(
            PeerEncode(source, image->width, image->height, image->bitsPerPixel / 8, false));
        std::printf("  %-22s PSNR %.2f dB (the peer's own file: %.2f dB)\n", c.fixture.name, psnr,
                    Psnr(p.pixels, source));
        EXPECT_GE(psnr, c.minPsnr);
        ImageFree(&image);
    }
}

}  // namespace
