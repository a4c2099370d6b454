// Tests over the processor levels: a test parameterised with the levels this machine has
// (plain up to the detected one) runs each stage's forms of every such level, the SSE2 and
// SSSE3 forms on an AVX2 or AVX-512 machine too, by lowering the library's cap.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/cpu.h"
#include "tests/support/support.h"

// CpuPlain ... CpuLevelDetected().
inline std::vector<int16_t> CpuLevelsHere() {
    std::vector<int16_t> levels;
    for (int16_t level = CpuPlain; level <= CpuLevelDetected(); ++level) levels.push_back(level);
    return levels;
}

// The level's name as a test name: plain, SSE2, SSSE3, AVX2, AVX512.
inline std::string CpuLevelTestName(const testing::TestParamInfo<int16_t>& info) {
    std::string name = CpuLevelName(info.param);
    std::erase(name, '-');
    return name;
}

// A fixture whose test runs with the library capped at its level.
class AtCpuLevel : public testing::TestWithParam<int16_t> {
  protected:
    ScopedValue<int16_t> cap_{CpuLevelCap, GetParam()};
};

#define RASTREX_AT_CPU_LEVELS(fixture)                                               \
    INSTANTIATE_TEST_SUITE_P(CpuLevels, fixture, testing::ValuesIn(CpuLevelsHere()), \
                             CpuLevelTestName)
