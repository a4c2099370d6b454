// Track files of any content: the reader reports or reads, never overruns or hangs.
#include <cstdint>

#include "app/track.h"
#include "base/msg.h"
#include "fuzz/fuzz.h"

namespace {
int32_t Quiet(int16_t, char*) { return 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MsgOutputHook = Quiet;
    std::string path = FuzzWriteScratch(data, size, ".trk");
    Image* image = TrackFileRead(path.c_str());
    ImageFree(&image);
    return 0;
}
