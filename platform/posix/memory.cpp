// Memory blocks on the C++ runtime's allocator, and large pages. Each block carries a small
// header in front of the caller's bytes holding its size, so that a resize can keep the
// contents and zero-fill what it gains while the caller holds nothing but the address. Blocks
// of 4 MiB and more are mapped straight from the system at a large-page boundary (transparent
// huge pages through madvise), so that all of a picture can be large pages.
#include <sys/mman.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/sys.h"

namespace {

// The header keeps the caller's bytes aligned for any type.
struct alignas(16) BlockHeader {
    uint32_t size;
    uint32_t mapped;  // 1: the block was mapped from the system
};
constexpr size_t HeaderSize = sizeof(BlockHeader);

// Blocks of this size and more (pictures, mostly, filled right after) are mapped on large
// pages: their first touch then takes a few page faults instead of thousands. The sanitizer
// builds keep them on the runtime's allocator, which watches the edges of every block.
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
constexpr size_t kLargePage = size_t{2} << 20;

size_t PageRounded(size_t size) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

// The length mapped for a block of `size` bytes: whole pages, and whole large pages where the
// block fills more than half of its last one. A block ending in a large page's worth of small
// pages took 0.6-0.8 ms to give back (a 4 MiB band pair: 511 small pages behind three large
// ones) against about 0.1 ms as four large pages.
size_t MappedLength(size_t size) {
    const size_t length = PageRounded(size);
    const size_t tail = length % kLargePage;
    if (tail > kLargePage / 2 && length <= SIZE_MAX - kLargePage) return length - tail + kLargePage;
    return length;
}

// Fresh zero-filled memory of `size` bytes starting at a large-page boundary; null when
// refused. Mapped one large page longer, then cut to start at a boundary.
void* MapLarge(size_t size) {
    const size_t length = MappedLength(size);
    if (length < size || length > SIZE_MAX - kLargePage) return nullptr;
    void* raw = mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto begin = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (begin + kLargePage - 1) & ~(kLargePage - 1);
    if (aligned > begin) munmap(raw, aligned - begin);
    const uintptr_t end = begin + length + kLargePage;
    if (end > aligned + length) {
        munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    }
    void* block = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE)
    madvise(block, length, MADV_HUGEPAGE);
#endif
    return block;
}

// What the system is asked for: the header and the caller's bytes (at least one).
size_t TotalOf(uint32_t size) { return HeaderSize + (size == 0 ? 1 : size); }

// Gives a block's memory back to where it came from.
void Release(BlockHeader* header) {
    if (header->mapped != 0) {
        munmap(header, MappedLength(TotalOf(header->size)));
    } else {
        std::free(header);
    }
}

BlockHeader* HeaderOf(const void* block) {
    return static_cast<BlockHeader*>(const_cast<void*>(block)) - 1;
}

}  // namespace

void* SysBlockAlloc(uint32_t size, bool zero) {
    const size_t total = TotalOf(size);
    void* raw = kMapLarge && size >= kMappedFrom ? MapLarge(total) : nullptr;
    const bool mapped = raw != nullptr;
    if (!mapped) raw = zero ? std::calloc(1, total) : std::malloc(total);
    if (raw == nullptr) return nullptr;
    auto* header = static_cast<BlockHeader*>(raw);
    header->size = size;
    header->mapped = mapped ? 1 : 0;
    return header + 1;
}

// A mapped block moves to the runtime's allocator once; later resizes are the allocator's own.
void* SysBlockResize(void* block, uint32_t size) {
    BlockHeader* header = HeaderOf(block);
    const uint32_t oldSize = header->size;
    void* raw = nullptr;
    if (header->mapped == 0) {
        raw = std::realloc(header, TotalOf(size));
    } else {
        raw = std::malloc(TotalOf(size));
        if (raw != nullptr) {
            std::memcpy(static_cast<BlockHeader*>(raw) + 1, header + 1, std::min(oldSize, size));
            Release(header);
        }
    }
    if (raw == nullptr) return nullptr;
    header = static_cast<BlockHeader*>(raw);
    header->size = size;
    header->mapped = 0;
    auto* bytes = reinterpret_cast<uint8_t*>(header + 1);
    if (size > oldSize) std::memset(bytes + oldSize, 0, size - oldSize);
    return bytes;
}

void SysBlockFree(void* block) { Release(HeaderOf(block)); }

uint32_t SysBlockSize(const void* block) { return HeaderOf(block)->size; }

void SysMemorySmallBlocksOnHeap() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedFrom));
#endif
}

void SysMemoryPreferLargePages(void* data, size_t size) {
#if defined(MADV_HUGEPAGE)
    const auto begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t last = (begin + size) & ~(kLargePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}
