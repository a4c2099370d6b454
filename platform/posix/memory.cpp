// Memory hints: large pages for large blocks through madvise (transparent huge pages), on the
// whole 2 MiB units inside the block.
#include <sys/mman.h>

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
