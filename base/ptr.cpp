// Memory blocks on the C++ runtime's allocator. Each block carries a small header in front
// of the caller's bytes holding its size, so resizing can keep the contents and zero-fill
// what it gains while the caller holds nothing but the address.
#include "base/ptr.h"

#include <algorithm>
#include <cstdlib>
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

// The header keeps the caller's bytes aligned for any type.
struct alignas(16) BlockHeader {
    uint32_t size;
    uint32_t mapped;  // 1: the block came from SysMemoryMapLarge
};

// Blocks of this size and more (pictures, mostly, filled right after) are mapped straight from
// the system on large pages: their first touch then takes a few page faults instead of
// thousands. The sanitizer builds keep them on the runtime's allocator, which watches the
// edges of every block.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapLarge = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kMapLarge = false;
#else
constexpr bool kMapLarge = true;
#endif
#else
constexpr bool kMapLarge = true;
#endif
constexpr uint32_t kMappedFrom = uint32_t{4} << 20;
constexpr size_t HeaderSize = sizeof(BlockHeader);

// What the platform is asked for: the header and the caller's bytes (at least one).
size_t TotalOf(uint32_t size) { return HeaderSize + (size == 0 ? 1 : size); }

// Gives a block's memory back to where it came from.
void Release(BlockHeader* header) {
    if (header->mapped != 0) {
        SysMemoryUnmapLarge(header, TotalOf(header->size));
    } else {
        std::free(header);
    }
}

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
    const size_t total = TotalOf(size);
    void* raw = kMapLarge && size >= kMappedFrom ? SysMemoryMapLarge(total) : nullptr;
    const bool mapped = raw != nullptr;
    if (!mapped) raw = zero ? std::calloc(1, total) : std::malloc(total);
    if (raw == nullptr) return nullptr;
    auto* header = static_cast<BlockHeader*>(raw);
    header->size = size;
    header->mapped = mapped ? 1 : 0;
    ++PtrLiveBlocks;
    return header + 1;
}

// The block at `header` with room for `size` bytes, the contents up to the smaller size kept;
// null when refused (the block is then unchanged). A mapped block moves to the runtime's
// allocator once; later resizes are the allocator's own.
void* Resize(BlockHeader* header, uint32_t size) {
    if (header->mapped == 0) return std::realloc(header, TotalOf(size));
    void* raw = std::malloc(TotalOf(size));
    if (raw != nullptr) {
        std::memcpy(static_cast<BlockHeader*>(raw) + 1, header + 1, std::min(header->size, size));
        Release(header);
    }
    return raw;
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
    void* raw = SeamRefuses() ? nullptr : Resize(header, size);
    if (raw == nullptr) {
        MsgError("PtrRealloc: handle changed");
        return -1;
    }
    header = static_cast<BlockHeader*>(raw);
    header->size = size;
    header->mapped = 0;
    auto* bytes = reinterpret_cast<uint8_t*>(header + 1);
    if (size > oldSize) std::memset(bytes + oldSize, 0, size - oldSize);
    *slot = bytes;
    return 0;
}

void PtrFree(void* variable) {
    auto* slot = static_cast<void**>(variable);
    if (*slot == nullptr) return;
    Release(HeaderOf(*slot));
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
