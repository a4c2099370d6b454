// Tests over thread counts: the threaded paths are compared with one thread at 2, 3 and every
// processor online (1 as well where the test wants the one-thread path run through its tables).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pool.h"

// `from` (1 or 2) up to 3, then the number of processors online when it is larger.
inline std::vector<int16_t> TestThreadCounts(int16_t from) {
    std::vector<int16_t> counts;
    for (int16_t n = from; n <= 3; ++n) counts.push_back(n);
    const auto all = static_cast<int16_t>(SysProcessorsOnline());
    if (all > 3) counts.push_back(all);
    return counts;
}
