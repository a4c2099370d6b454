// Track files of any content: the reader reports or reads, never overruns or hangs.
#include <cstdint>

#include "app/track.h"
#include "base/msg.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MsgOutputHook = FuzzMessages;
    FuzzMessageCount = 0;
    std::string path = FuzzWriteScratch(data, size, ".trk");
    Image* image = TrackFileRead(path.c_str());
    ImageFree(&image);
    FuzzCheckMessages(size);
    return 0;
}
