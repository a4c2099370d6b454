// JPEG files of any content: the reader gives a well-formed image of a depth and model it
// knows (holding at least one decoded strip), or reports and gives none; it never overruns,
// leaks or hangs, and the forms of every processor level agree with the reference forms pixel
// for pixel and report for report; so do the threaded forms (three threads, on pictures of any
// size, with segments of the entropy-coded data as short as the input's first byte says).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/cpu.h"
#include "base/msg.h"
#include "fuzz/fuzz.h"
#include "image/image.h"
#include "image/reader.h"
#include "jpeg/jpeg.h"
#include "jpeg/jpeg_read.h"
#include "jpeg/jpeg_state.h"

namespace {

bool SameImage(const Image* a, const Image* b) {
    if (a->width != b->width || a->height != b->height || a->bitsPerPixel != b->bitsPerPixel ||
        a->colorModel != b->colorModel || a->rowBytes != b->rowBytes) {
        return false;
    }
    for (int32_t y = 0; y < a->height; ++y) {
        if (std::memcmp(a->rows[y], b->rows[y], static_cast<size_t>(a->rowBytes)) != 0)
            return false;
    }
    return true;
}

// The reports of a read, in order, as the reads at every level must give them alike.
std::string reportLog;
int32_t LogReports(int16_t kind, char* text) {
    reportLog += text;
    reportLog += '\n';
    return FuzzMessages(kind, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MsgOutputHook = FuzzMessages;
    FuzzMessageCount = 0;
    std::string path = FuzzWriteScratch(data, size, ".jpg");
    Image* image = JpegHeader(path.c_str());
    const int32_t reports = FuzzMessageCount;
    // Every processor level's forms give the reference forms' pixels and reports. A read can
    // leave table slots behind that the next read of a damaged file starts from (a file may
    // use tables it does not define), so the compared reads all follow a first one, which
    // leaves the slots each of them starts from.
    MsgOutputHook = LogReports;
    const int16_t cap = CpuLevelCap;
    CpuLevelCap = CpuPlain;
    reportLog.clear();
    Image* reference = JpegHeader(path.c_str());
    const std::string referenceReports = reportLog;
    for (int16_t level = CpuPlain + 1; level <= CpuLevelDetected(); ++level) {
        CpuLevelCap = level;
        reportLog.clear();
        Image* form = JpegHeader(path.c_str());
        if (reportLog != referenceReports || (form == nullptr) != (reference == nullptr)) {
            std::abort();
        }
        if (form != nullptr && reference != nullptr && form->colorModel != ImageModelNone &&
            !SameImage(form, reference)) {
            std::abort();
        }
        ImageFree(&form);
    }
    CpuLevelCap = cap;
    {
        const int16_t threads = ImageThreads;
        const int32_t minPixels = JpegRowsMinPixels;
        const int32_t segment = JpegSplitSegmentBytes;
        ImageThreads = 3;
        JpegRowsMinPixels = 0;
        JpegSplitSegmentBytes = size > 0 ? 1 + data[0] % 97 : 0;
        reportLog.clear();
        Image* threaded = JpegHeader(path.c_str());
        ImageThreads = threads;
        JpegRowsMinPixels = minPixels;
        JpegSplitSegmentBytes = segment;
        if (reportLog != referenceReports || (threaded == nullptr) != (reference == nullptr)) {
            std::abort();
        }
        if (threaded != nullptr && reference != nullptr && threaded->colorModel != ImageModelNone &&
            !SameImage(threaded, reference)) {
            std::abort();
        }
        ImageFree(&threaded);
    }
    MsgOutputHook = FuzzMessages;
    ImageFree(&reference);
    FuzzMessageCount = reports;
    if (image == nullptr && reports == 0) std::abort();  // a read that gives no image says why
    if (image != nullptr) {
        const int32_t bits = image->bitsPerPixel;
        const int32_t model = image->colorModel;
        const bool known = (bits == 24 && model == ImageModelRGB) ||
                           (bits == 8 && model == ImageModelGrey) ||
                           ((bits == 24 || bits == 8) && model == ImageModelNone);
        const int32_t rowBytes = ImageRowBytes(image->width, bits);
        if (!known || image->width < 1 || image->height < 1 || image->rowCount != image->height ||
            image->rowBytes != rowBytes) {
            std::abort();
        }
        // Every row is there and as long as the record says; an image that never got its
        // model was never painted (checked on every row of small images, else on a few).
        const int32_t step = image->height * rowBytes > (1 << 24) ? 997 : 1;
        for (int32_t y = 0; y < image->height; ++y) {
            const uint8_t* row = image->rows[y];
            if (model == ImageModelNone && y % step == 0) {
                for (int32_t i = 0; i < rowBytes; ++i) {
                    if (row[i] != 0) std::abort();
                }
            }
            volatile uint8_t last = row[rowBytes - 1];
            (void)last;
        }
    }
    ImageFree(&image);
    FuzzCheckMessages(size);
    return 0;
}
