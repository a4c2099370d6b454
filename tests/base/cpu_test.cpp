/*
 * Checks the detected processor level against the flags the operating system lists, the cap that
 * lowers the level, the level names and the number of usable processors. The cap and the affinity
 * mask are shared state, so the tests that change them put the old values back.
 */
#include "base/cpu.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/pool.h"
#include "tests/support/support.h"

#if !defined(_WIN32)
#include <sched.h>
#endif

namespace {

// The processor's feature flags as the operating system lists them, or none.
std::set<std::string> OsCpuFlags() {
    // Where this file does not exist the loop does not run, and the empty set makes the caller
    // skip its test.
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // Only the first such line is used, which belongs to the first processor listed.
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        std::set<std::string> flags;
        for (std::string w; words >> w;) flags.insert(w);
        return flags;
    }
    return {};
}

// The level against the operating system's own list of the processor's features.
TEST(Cpu, DetectedLevelIsTheOneTheSystemLists) {
#if RASTREX_X86
    const std::set<std::string> flags = OsCpuFlags();
    if (flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo";
    const auto all = [&](std::initializer_list<const char*> names) {
        for (const char* n : names) {
            if (flags.count(n) == 0) return false;
        }
        return true;
    };
    // Each level builds on the one below. A processor that lists avx2 but not ssse3 stays at SSE2.
    int16_t want = CpuPlain;
    if (all({"sse2"})) want = CpuSse2;
    if (want == CpuSse2 && all({"pni", "ssse3"})) want = CpuSsse3;  // pni: SSE3
    if (want == CpuSsse3 &&
        all({"sse4_1", "sse4_2", "popcnt", "avx", "avx2", "bmi1", "bmi2", "abm"})) {  // abm: LZCNT
        want = CpuAvx2;
    }
    if (want == CpuAvx2 && all({"avx512f", "avx512bw", "avx512dq", "avx512vl"})) want = CpuAvx512;
    EXPECT_EQ(CpuLevelName(CpuLevelDetected()), std::string(CpuLevelName(want)));
#else
    EXPECT_EQ(CpuLevelDetected(), CpuPlain);
#endif
}

TEST(Cpu, CapLimitsTheLevel) {
    const int16_t detected = CpuLevelDetected();
    EXPECT_EQ(CpuLevel(), detected);  // the initial cap is the highest level
    // Runs past both ends: caps below plain count as plain, and caps above the detected level
    // change nothing.
    for (int16_t cap = -3; cap <= CpuLevelCount + 2; ++cap) {
        ScopedValue<int16_t> limit(CpuLevelCap, cap);
        const int16_t want = cap < CpuPlain ? CpuPlain : cap < detected ? cap : detected;
        EXPECT_EQ(CpuLevel(), want) << "cap " << cap;
    }
}

TEST(Cpu, LevelNames) {
    const char* want[] = {"plain", "SSE2", "SSSE3", "AVX2", "AVX-512"};
    for (int16_t level = 0; level < CpuLevelCount; ++level) {
        EXPECT_STREQ(CpuLevelName(level), want[level]);
    }
    EXPECT_STREQ(CpuLevelName(-1), "?");
    EXPECT_STREQ(CpuLevelName(CpuLevelCount), "?");
}

// "All cores" are those the process may run on: pinned to one processor it takes one thread.
TEST(Cpu, ProcessorsOnlineFollowTheAffinityMask) {
#if defined(_WIN32)
    GTEST_SKIP() << "the mask is set per process on Windows";
#else
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(SysProcessorsOnline(), CPU_COUNT(&saved));
    size_t first = 0;
    while (!CPU_ISSET(first, &saved)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // EXPECT and not ASSERT, so that a failure still reaches the line that restores the mask.
    EXPECT_EQ(SysProcessorsOnline(), 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
#endif
}

}  // namespace
