// "PALETTE.FIL" of any content: the reader takes the lines that give an entry and its index,
// reports the others, and never writes outside the standard palette.
#include <cstdint>
#include <cstring>

#include "base/msg.h"
#include "fuzz/fuzz.h"
#include "image/palette.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MsgOutputHook = FuzzMessages;
    FuzzEnterScratchDir();
    FuzzWriteFile("PALETTE.FIL", data, size);
    if (PaletteRead() != 0) std::abort();  // the file is there: it must be read
    PaletteIsGrey(PaletteStandard, PaletteStandardCount);
    return 0;
}
