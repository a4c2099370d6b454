// Memory blocks: the platform's blocks (platform/sys.h) with the out-of-memory handlers, the
// test seam and the count of live blocks in front of them. The caller holds nothing but the
// address; the platform finds its block, and the block's size, from it.
#include "base/ptr.h"

#include <cstring>
#include <initializer_list>

#include "base/msg.h"
#include "platform/sys.h"

PtrNoMemFn PtrNoMemHook1 = nullptr;
PtrNoMemFn PtrNoMemHook2 = nullptr;
PtrNoMemFn PtrNoMemHook3 = nullptr;
int32_t PtrFailCountdown = 0;
int32_t PtrLiveBlocks = 0;

namespace {

// One platform request, with the test seam in front of it.
bool SeamRefuses() {
    if (PtrFailCountdown <= 0) return false;
    --PtrFailCountdown;
    return PtrFailCountdown == 0;
}

void* PlatformAlloc(uint32_t size, bool zero) {
    if (SeamRefuses()) return nullptr;
    void* block = SysBlockAlloc(size, zero);
    if (block != nullptr) ++PtrLiveBlocks;
    return block;
}

// Asks the out-of-memory handlers in order; true when one of them wants another attempt.
bool HandlerRetries(uint32_t size) {
    for (PtrNoMemFn hook : {PtrNoMemHook1, PtrNoMemHook2, PtrNoMemHook3}) {
        if (hook != nullptr && hook(size) == 0) return true;
    }
    return false;
}

void* Allocate(uint32_t size, bool zero) {
    for (;;) {
        void* block = PlatformAlloc(size, zero);
        if (block != nullptr) return block;
        if (!HandlerRetries(size)) return nullptr;
    }
}

}  // namespace

void* PtrAlloc(uint32_t size) { return Allocate(size, true); }

void* PtrAllocRaw(uint32_t size) { return Allocate(size, false); }

int16_t PtrRealloc(void* variable, uint32_t size) {
    auto* slot = static_cast<void**>(variable);
    if (*slot == nullptr) {
        *slot = PtrAlloc(size);
        return *slot != nullptr ? 0 : -1;
    }
    void* moved = SeamRefuses() ? nullptr : SysBlockResize(*slot, size);
    if (moved == nullptr) {
        MsgError("PtrRealloc: handle changed");
        return -1;
    }
    *slot = moved;
    return 0;
}

void PtrFree(void* variable) {
    auto* slot = static_cast<void**>(variable);
    if (*slot == nullptr) return;
    SysBlockFree(*slot);
    --PtrLiveBlocks;
    *slot = nullptr;
}

void* PtrDup(const void* source, uint32_t size) {
    if (source == nullptr) return nullptr;
    void* block = PtrAllocRaw(size);
    if (block != nullptr && size > 0) std::memcpy(block, source, size);
    return block;
}

char* PtrDupText(const char* source, uint32_t length) {
    if (source == nullptr) return nullptr;
    if (length == UINT32_MAX) return nullptr;
    auto* block = static_cast<char*>(PtrAllocRaw(length + 1));
    if (block == nullptr) return nullptr;
    if (length > 0) std::memcpy(block, source, length);
    block[length] = '\0';
    return block;
}

uint32_t PtrSize(const void* block) { return block != nullptr ? SysBlockSize(block) : 0; }
