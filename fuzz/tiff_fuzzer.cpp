// TIFF files of any content: the reader gives a well-formed image or reports and gives none;
// it never overruns, leaks or hangs, whatever the directory, offsets and counts claim. The
// input's length picks the reader's settings (so a reproducer needs no more than its bytes):
// scan-only mode with a tag hook, and decoder hooks for the compressed kinds.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/msg.h"
#include "fuzz/fuzz.h"
#include "image/image.h"
#include "tiff/tiff.h"
#include "tiff/tiff_dir.h"

namespace {

// Every entry handed to the hook has the values it counts.
void SeeEntry() {
    if (TiffEntry.valueCount < 0) std::abort();
    if (TiffEntry.valueCount > 0) {
        if (TiffEntry.values == nullptr) std::abort();
        volatile uint32_t last = TiffEntry.values[TiffEntry.valueCount - 1];
        (void)last;
    }
}

// A decoder that delivers a row pattern: every row of the target once, and rows the sink
// must refuse (outside the image, longer than its rows).
int16_t Decode(TiffRowSink sink) {
    const Image* target = ImageRowTarget;
    if (target == nullptr) std::abort();
    std::vector<uint8_t> row(static_cast<size_t>(target->rowBytes) + 1, 0x5A);
    for (int32_t y = 0; y < target->rowCount; ++y) {
        if (sink(y, row.data(), target->rowBytes) != 0) std::abort();
    }
    if (sink(-1, row.data(), 1) == 0 || sink(target->rowCount, row.data(), 1) == 0 ||
        sink(0, row.data(), target->rowBytes + 1) == 0 || sink(0, row.data(), -1) == 0) {
        std::abort();
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MsgOutputHook = FuzzMessages;
    FuzzMessageCount = 0;
    const bool scanOnly = size % 4 == 1;
    const bool decoders = size % 4 == 2;
    TiffScanOnly = scanOnly ? 1 : 0;
    TiffTagHook = scanOnly ? SeeEntry : nullptr;
    TiffDecodeHook2 = TiffDecodeHook4 = TiffDecodeHook5 = decoders ? Decode : nullptr;

    std::string path = FuzzWriteScratch(data, size, ".tif");
    Image* image = ImageReadFile_TIF(path.c_str());
    if (image != nullptr) {
        int32_t rowBytes = ImageRowBytes(image->width, image->bitsPerPixel);
        if (scanOnly || image->width < 1 || image->height < 1 || rowBytes < 1 ||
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
    // A read that gives no image says why (scan-only mode never gives one).
    if (image == nullptr && !scanOnly && FuzzMessageCount == 0) std::abort();
    ImageFree(&image);
    TiffScanOnly = 0;
    TiffTagHook = nullptr;
    TiffDecodeHook2 = TiffDecodeHook4 = TiffDecodeHook5 = nullptr;
    FuzzCheckMessages(size);
    return 0;
}
