// Memory for large blocks: large pages through madvise (transparent huge pages) on the whole
// 2 MiB units inside a block, and blocks mapped straight from the system at such a boundary, so
// that all of them can be large pages.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/sys.h"

void SysMemoryPreferLargePages(void* data, size_t size) {
#if defined(MADV_HUGEPAGE)
    constexpr uintptr_t kLarge = uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (begin + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t last = (begin + size) & ~(kLarge - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

namespace {

constexpr size_t kLargePage = size_t{2} << 20;

size_t PageRounded(size_t size) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

}  // namespace

void* SysMemoryMapLarge(size_t size) {
    const size_t length = PageRounded(size);
    if (length < size || length > SIZE_MAX - kLargePage) return nullptr;
    // Mapped one large page longer, then cut to start at a boundary.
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

void SysMemoryUnmapLarge(void* block, size_t size) {
    if (block != nullptr) munmap(block, PageRounded(size));
}
