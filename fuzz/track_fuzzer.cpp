// Track files of any content: the reader reports or reads, never overruns or hangs, and the
// painting forms of every processor level give the same picture and markers.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/track.h"
#include "base/cpu.h"
#include "base/msg.h"
#include "fuzz/fuzz.h"
#include "image/image.h"

namespace {

bool SamePicture(const Image* a, const Image* b) {
    if (a->width != b->width || a->height != b->height || a->rowBytes != b->rowBytes) return false;
    for (int32_t y = 0; y < a->height; ++y) {
        if (std::memcmp(a->rows[y], b->rows[y], static_cast<size_t>(a->rowBytes)) != 0)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MsgOutputHook = FuzzMessages;
    FuzzMessageCount = 0;
    // Headers may declare up to 10921 x 32767 pixels; a gigabyte per input would starve the
    // fuzzer, and the pixel limit's refusal is itself a path worth covering.
    ImageMaxPixels = 1 << 22;
    std::string path = FuzzWriteScratch(data, size, ".trk");
    Image* image = TrackFileRead(path.c_str());
    const int32_t reports = FuzzMessageCount;
    TrackMarker markers[TrackMarkerSlots];
    const int16_t markerCount = TrackMarkerCount;
    std::memcpy(markers, TrackMarkers, sizeof markers);
    const int16_t cap = CpuLevelCap;
    for (int16_t level = CpuLevel(); level-- > CpuPlain;) {
        CpuLevelCap = level;
        Image* again = TrackFileRead(path.c_str());
        if ((again == nullptr) != (image == nullptr)) std::abort();
        if (again != nullptr && !SamePicture(again, image)) std::abort();
        if (TrackMarkerCount != markerCount) std::abort();
        for (int16_t i = 0; i < markerCount; ++i) {
            const TrackMarker& m = TrackMarkers[i];
            if (m.column != markers[i].column || m.row != markers[i].row ||
                m.marker != markers[i].marker) {
                std::abort();
            }
        }
        ImageFree(&again);
    }
    CpuLevelCap = cap;
    FuzzMessageCount = reports;
    ImageFree(&image);
    FuzzCheckMessages(size);
    return 0;
}
