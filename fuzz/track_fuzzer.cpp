// Track files of any content: the reader reports or reads, never overruns or hangs.
#include <cstdint>

#include "app/track.h"
#include "base/msg.h"
#include "fuzz/fuzz.h"
#include "image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MsgOutputHook = FuzzMessages;
    FuzzMessageCount = 0;
    // Headers may declare up to 10921 x 32767 pixels; a gigabyte per input would starve the
    // fuzzer, and the pixel limit's refusal is itself a path worth covering.
    ImageMaxPixels = 1 << 22;
    std::string path = FuzzWriteScratch(data, size, ".trk");
    Image* image = TrackFileRead(path.c_str());
    ImageFree(&image);
    FuzzCheckMessages(size);
    return 0;
}
