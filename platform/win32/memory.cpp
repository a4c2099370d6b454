// Memory blocks on the process heap (HeapAlloc, HeapReAlloc, HeapFree): the heap zero-fills
// where asked, keeps the contents on a resize and knows each block's size (HeapSize), so the
// caller's address is all a block needs. The one hard thing is alignment: the heap gives
// 8-byte boundaries on 32-bit Windows and the library's blocks hold 16-byte aligned tables, so
// the caller's bytes start at the first 16-byte boundary past the heap block's start, and the
// byte just before them says how far that is.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "platform/sys.h"

namespace {

constexpr uintptr_t kAlign = 16;

HANDLE Heap() { return GetProcessHeap(); }

// The caller's start in a heap block: the first 16-byte boundary past the block's start.
uint8_t* AlignedIn(void* raw) {
    const auto start = reinterpret_cast<uintptr_t>(raw);
    return reinterpret_cast<uint8_t*>((start + kAlign) & ~(kAlign - 1));
}

uint8_t* UserOf(void* raw) {
    uint8_t* bytes = AlignedIn(raw);
    bytes[-1] = static_cast<uint8_t>(bytes - static_cast<uint8_t*>(raw));
    return bytes;
}

void* RawOf(const void* block) {
    const auto* bytes = static_cast<const uint8_t*>(block);
    return const_cast<uint8_t*>(bytes - bytes[-1]);
}

// What the heap is asked for: the caller's bytes and room to align them (a 0-byte block ends
// where its heap block does).
size_t TotalOf(uint32_t size) { return kAlign + size; }

}  // namespace

void* SysBlockAlloc(uint32_t size, bool zero) {
    void* raw = HeapAlloc(Heap(), zero ? HEAP_ZERO_MEMORY : 0, TotalOf(size));
    return raw != nullptr ? UserOf(raw) : nullptr;
}

void* SysBlockResize(void* block, uint32_t size) {
    const uint32_t oldSize = SysBlockSize(block);
    const size_t oldOffset = static_cast<const uint8_t*>(block)[-1];
    void* raw = HeapReAlloc(Heap(), 0, RawOf(block), TotalOf(size));
    if (raw == nullptr) return nullptr;
    // A block that moved may start at another remainder of 16: the bytes then move with the
    // caller's start, before the offset byte (which may lie inside them) is written.
    auto* start = static_cast<uint8_t*>(raw);
    uint8_t* bytes = AlignedIn(raw);
    const auto offset = static_cast<size_t>(bytes - start);
    if (offset != oldOffset)
        std::memmove(bytes, start + oldOffset, oldSize < size ? oldSize : size);
    bytes[-1] = static_cast<uint8_t>(offset);
    if (size > oldSize) std::memset(bytes + oldSize, 0, size - oldSize);
    return bytes;
}

void SysBlockFree(void* block) { HeapFree(Heap(), 0, RawOf(block)); }

uint32_t SysBlockSize(const void* block) {
    return static_cast<uint32_t>(HeapSize(Heap(), 0, RawOf(block)) - kAlign);
}

// Large pages need a privilege a program is not given by default; blocks stay as they are.
void SysMemoryPreferLargePages(void* data, size_t size) {
    (void)data;
    (void)size;
}

// The heap keeps blocks of every size to itself already.
void SysMemorySmallBlocksOnHeap() {}
