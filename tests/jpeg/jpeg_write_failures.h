// One JPEG write with its k-th allocation failing, for the tests that walk every allocation of
// a write (one thread and several): the tables a write keeps for the run are freed before and
// after it, so that the blocks still live can be compared with those before.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/ptr.h"
#include "jpeg/jpeg.h"
#include "jpeg/jpeg_state.h"
#include "tests/support/support.h"

inline void FreeJpegTableSlots() {
    JpegFreeHuffTables();
    for (int16_t*& slot : JpegQuantSlots) PtrFree(&slot);
}

struct FailingWrite {
    int32_t result;
    bool reached;    // the write made its k-th allocation (so it did fail)
    int32_t leaked;  // blocks live after the write that were not before
    bool fileLeft;   // the output exists afterwards
    std::string messages;
};

inline FailingWrite JpegWriteFailingAt(Image* image, int32_t k) {
    FreeJpegTableSlots();
    TempDir dir;
    const std::string path = dir.File("out.jpg");
    const int32_t live = PtrLiveBlocks;
    MsgCapture capture;
    PtrFailCountdown = k;
    FailingWrite w{};
    w.result = ImageWriteFile_JPG(image, path.c_str());
    w.reached = PtrFailCountdown == 0;
    PtrFailCountdown = 0;
    FreeJpegTableSlots();
    w.leaked = PtrLiveBlocks - live;
    w.fileLeft = std::filesystem::exists(path);
    w.messages = capture.Text();
    return w;
}
