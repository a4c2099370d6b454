// TIFF files of any content: the reader gives a well-formed image or reports and gives none;
// it never overruns, leaks or hangs, whatever the directory, offsets and counts claim.
#include <cstdint>
#include <cstdlib>

#include "base/msg.h"
#include "fuzz/fuzz.h"
#include "image/image.h"
#include "tiff/tiff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MsgOutputHook = FuzzMessages;
    std::string path = FuzzWriteScratch(data, size, ".tif");
    Image* image = ImageReadFile_TIF(path.c_str());
    if (image != nullptr) {
        int32_t rowBytes = ImageRowBytes(image->width, image->bitsPerPixel);
        if (image->width < 1 || image->height < 1 || rowBytes < 1 ||
            image->rowCount != image->height || image->rowBytes != rowBytes) {
            std::abort();
        }
        for (int32_t y = 0; y < image->height; ++y) {
            volatile uint8_t last = image->rows[y][rowBytes - 1];
            (void)last;
        }
        if (image->paletteCount > 0) {
            volatile uint8_t last = image->palette[3 * image->paletteCount - 1];
            (void)last;
        }
    }
    ImageFree(&image);
    return 0;
}
