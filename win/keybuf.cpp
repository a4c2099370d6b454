// Key ring buffer: 161 slots, the read and write indices name the slot of the last code taken
// out and put in, so equal indices mean empty and one slot always stays free.
#include "win/keybuf.h"

#include <array>
#include <cstddef>

#include "base/msg.h"

constinit int16_t InKeyBufEscOnEmpty = 0;
constinit int16_t InKeyBufEscCount = 8;
constinit int16_t InPointerX = 0;
constinit int16_t InPointerY = 0;
constinit InPointerFn InPointerHook = nullptr;

namespace {

constinit std::array<int16_t, InKeyBufSlots> slots{};
constinit int16_t readIndex = 0;
constinit int16_t writeIndex = 0;

int16_t Next(int16_t index) { return static_cast<int16_t>((index + 1) % InKeyBufSlots); }

}  // namespace

int16_t InKeyBufPutChr(int16_t code) {
    int16_t next = Next(writeIndex);
    if (next == readIndex) {
        MsgError("InKeyBufPutChr: overflow");
        return 0;
    }
    writeIndex = next;
    slots[static_cast<size_t>(next)] = code;
    return code;
}

void InKeyBufPutStr(const char* text) {
    if (text == nullptr) return;
    for (const char* p = text; *p != '\0'; ++p) {
        InKeyBufPutChr(static_cast<int16_t>(static_cast<unsigned char>(*p)));
    }
}

int16_t InKeyBufGetChr() {
    if (readIndex == writeIndex) {
        if (InKeyBufEscOnEmpty != 0 && InKeyBufEscCount > 0) {
            --InKeyBufEscCount;
            return 27;
        }
        return 0;
    }
    readIndex = Next(readIndex);
    return slots[static_cast<size_t>(readIndex)];
}

int16_t InKeyBufPeekChr() {
    if (readIndex == writeIndex) return 0;
    return slots[static_cast<size_t>(Next(readIndex))];
}

void InPointerGet(int16_t* y, int16_t* x) {
    if (InPointerHook != nullptr) {
        InPointerHook(y, x);
        return;
    }
    *y = InPointerY;
    *x = InPointerX;
}
