// Memory blocks on the C++ runtime's allocator. Each block carries a small header in front
// of the caller's bytes holding its size, so resizing can keep the contents and zero-fill
// what it gains while the caller holds nothing but the address.
#include "base/ptr.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/msg.h"

PtrNoMemFn PtrNoMemHook1 = nullptr;
PtrNoMemFn PtrNoMemHook2 = nullptr;
PtrNoMemFn PtrNoMemHook3 = nullptr;
int32_t PtrFailCountdown = 0;
int32_t PtrLiveBlocks = 0;

namespace {

// The header keeps the caller's bytes aligned for any type.
struct alignas(16) BlockHeader {
    uint32_t size;
};
constexpr size_t HeaderSize = sizeof(BlockHeader);

BlockHeader* HeaderOf(const void* block) {
    return static_cast<BlockHeader*>(const_cast<void*>(block)) - 1;
}

// One platform request, with the test seam in front of it.
bool SeamRefuses() {
    if (PtrFailCountdown <= 0) return false;
    --PtrFailCountdown;
    return PtrFailCountdown == 0;
}

void* PlatformAlloc(uint32_t size, bool zero) {
    if (SeamRefuses()) return nullptr;
    size_t total = HeaderSize + (size == 0 ? 1 : size);
    void* raw = zero ? std::calloc(1, total) : std::malloc(total);
    if (raw == nullptr) return nullptr;
    auto* header = static_cast<BlockHeader*>(raw);
    header->size = size;
    ++PtrLiveBlocks;
    return header + 1;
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
    BlockHeader* header = HeaderOf(*slot);
    uint32_t oldSize = header->size;
    void* raw = SeamRefuses() ? nullptr : std::realloc(header, HeaderSize + (size == 0 ? 1 : size));
    if (raw == nullptr) {
        MsgError("PtrRealloc: handle changed");
        return -1;
    }
    header = static_cast<BlockHeader*>(raw);
    header->size = size;
    auto* bytes = reinterpret_cast<uint8_t*>(header + 1);
    if (size > oldSize) std::memset(bytes + oldSize, 0, size - oldSize);
    *slot = bytes;
    return 0;
}

void PtrFree(void* variable) {
    auto* slot = static_cast<void**>(variable);
    if (*slot == nullptr) return;
    std::free(HeaderOf(*slot));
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

uint32_t PtrSize(const void* block) { return block != nullptr ? HeaderOf(block)->size : 0; }
