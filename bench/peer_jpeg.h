// The peer's JPEG encoder at the settings the benchmarks compare with: quality 80, accurate
// integer DCT, baseline, standard tables, into memory. lumaSampling 1 gives 4:4:4, 2 gives 4:2:0.
#pragma once

#include <jpeglib.h>

#include "image/image.h"

// The encoded file in a block of the peer's that the caller frees with std::free; its size.
inline unsigned long PeerJpegEncode(const Image* image, int lumaSampling, unsigned char** out) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, out, &size);
    info.image_width = static_cast<JDIMENSION>(image->width);
    info.image_height = static_cast<JDIMENSION>(image->height);
    info.input_components = 3;
    info.in_color_space = image->colorModel == ImageModelBGR ? JCS_EXT_BGR : JCS_RGB;
    jpeg_set_defaults(&info);
    for (int i = 0; i < info.num_components; ++i) {
        info.comp_info[i].h_samp_factor = i == 0 ? lumaSampling : 1;
        info.comp_info[i].v_samp_factor = i == 0 ? lumaSampling : 1;
    }
    jpeg_set_quality(&info, 80, TRUE);
    info.dct_method = JDCT_ISLOW;
    info.optimize_coding = FALSE;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = image->rows[info.next_scanline];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return size;
}
