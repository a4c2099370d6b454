#include "base/ptr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/support.h"

namespace {

bool AllZero(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) {
        if (b[i] != 0) return false;
    }
    return true;
}

TEST(Ptr, AllocIsZeroAndFreeNullsTheVariable) {
    auto* p = static_cast<uint8_t*>(PtrAlloc(100));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllZero(p, 100));
    EXPECT_EQ(PtrSize(p), 100u);
    PtrFree(&p);
    EXPECT_EQ(p, nullptr);
    PtrFree(&p);  // a second free of the same variable is harmless
    EXPECT_EQ(p, nullptr);
}

TEST(Ptr, ReallocKeepsContentsAndZeroesGrowth) {
    uint8_t* p = nullptr;
    ASSERT_EQ(PtrRealloc(&p, 8), 0);  // a null variable gets a zero-filled block
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllZero(p, 8));
    std::memset(p, 0xAB, 8);
    ASSERT_EQ(PtrRealloc(&p, 4096), 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], 0xAB);
    EXPECT_TRUE(AllZero(p + 8, 4096 - 8));
    ASSERT_EQ(PtrRealloc(&p, 3), 0);
    EXPECT_EQ(p[2], 0xAB);
    ASSERT_EQ(PtrRealloc(&p, 6), 0);  // regrowing after a shrink zeroes again
    EXPECT_TRUE(AllZero(p + 3, 3));
    PtrFree(&p);
}

// Large blocks come from the system rather than the runtime's allocator; they behave alike,
// also when resized across that size either way.
TEST(Ptr, LargeBlocksAreZeroedKeptAndGivenBack) {
    constexpr uint32_t kLarge = 9u << 20;
    const int32_t live = PtrLiveBlocks;
    auto* p = static_cast<uint8_t*>(PtrAlloc(kLarge));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(PtrSize(p), kLarge);
    EXPECT_TRUE(AllZero(p, kLarge));
    for (uint32_t i = 0; i < kLarge; i += 4093) p[i] = static_cast<uint8_t>(i / 4093 + 1);
    ASSERT_EQ(PtrRealloc(&p, kLarge + 5000), 0);
    for (uint32_t i = 0; i < kLarge; i += 4093) {
        ASSERT_EQ(p[i], static_cast<uint8_t>(i / 4093 + 1)) << i;
    }
    EXPECT_TRUE(AllZero(p + kLarge, 5000));
    ASSERT_EQ(PtrRealloc(&p, 100), 0);
    EXPECT_EQ(p[0], 1);
    ASSERT_EQ(PtrRealloc(&p, kLarge), 0);
    EXPECT_EQ(p[0], 1);
    EXPECT_TRUE(AllZero(p + 100, kLarge - 100));
    auto* raw = static_cast<uint8_t*>(PtrAllocRaw(kLarge));
    ASSERT_NE(raw, nullptr);
    raw[kLarge - 1] = 7;
    EXPECT_EQ(PtrLiveBlocks, live + 2);
    PtrFree(&p);
    PtrFree(&raw);
    EXPECT_EQ(PtrLiveBlocks, live);
}

// Every block starts at a 16-byte boundary (the coder's tables need it; a platform heap may
// give 8), also after resizes that move it, and keeps its bytes and its size through them. Many
// blocks side by side, grown and shrunk in turns, so that moves to other boundaries happen.
TEST(Ptr, BlocksStayAlignedAndKeepTheirBytesThroughMoves) {
    constexpr int kBlocks = 40;
    constexpr uint32_t kSizes[] = {0, 1, 7, 24, 100, 1000, 5000, 70000, 33, 12};
    uint8_t* blocks[kBlocks] = {};
    uint32_t sizes[kBlocks] = {};
    for (int step = 0; step < 10; ++step) {
        for (int b = 0; b < kBlocks; ++b) {
            SCOPED_TRACE("step " + std::to_string(step) + " block " + std::to_string(b));
            const uint32_t size = kSizes[(step + b) % 10];
            ASSERT_EQ(PtrRealloc(&blocks[b], size), 0);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(blocks[b]) % 16, 0u);
            ASSERT_EQ(PtrSize(blocks[b]), size);
            const uint32_t kept = sizes[b] < size ? sizes[b] : size;
            for (uint32_t i = 0; i < kept; ++i) {
                ASSERT_EQ(blocks[b][i], static_cast<uint8_t>(static_cast<uint32_t>(b) * 7 + i))
                    << i;
            }
            ASSERT_TRUE(AllZero(blocks[b] + kept, size - kept));
            for (uint32_t i = 0; i < size; ++i)
                blocks[b][i] = static_cast<uint8_t>(static_cast<uint32_t>(b) * 7 + i);
            sizes[b] = size;
        }
    }
    for (auto*& block : blocks) PtrFree(&block);
}

TEST(Ptr, DupCopiesAndDupTextTerminates) {
    const char source[] = "abc";
    auto* copy = static_cast<char*>(PtrDup(source, 4));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "abc");
    char* text = PtrDupText("abcdef", 2);
    EXPECT_STREQ(text, "ab");
    char* empty = PtrDupText("x", 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], '\0');
    EXPECT_EQ(PtrDup(nullptr, 4), nullptr);
    EXPECT_EQ(PtrDupText(nullptr, 4), nullptr);
    PtrFree(&copy);
    PtrFree(&text);
    PtrFree(&empty);
}

int handlerCalls = 0;
int16_t RetryTwice(uint32_t) { return static_cast<int16_t>(++handlerCalls > 2 ? 1 : 0); }
int16_t Decline(uint32_t) {
    ++handlerCalls;
    return 1;
}

TEST(Ptr, HandlersAreAskedInOrderAndRetriedWhileOneAnswersZero) {
    ScopedValue h1(PtrNoMemHook1, &Decline);
    ScopedValue h2(PtrNoMemHook2, &RetryTwice);
    handlerCalls = 0;
    // The platform refuses one attempt: hook 1 declines, hook 2 asks for another attempt,
    // which succeeds.
    ScopedValue seam(PtrFailCountdown, int32_t{1});
    void* p = PtrAlloc(16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(handlerCalls, 2);  // hook 1 declined, hook 2 asked for another attempt
    PtrFree(&p);

    handlerCalls = 0;
    PtrFailCountdown = 1;
    ScopedValue none(PtrNoMemHook2, PtrNoMemFn{nullptr});
    EXPECT_EQ(PtrAlloc(16), nullptr);  // every set handler declines: null at once
    EXPECT_EQ(handlerCalls, 1);
}

TEST(Ptr, FailedResizeReportsAndKeepsTheBlock) {
    for (uint32_t size : {4u, 9u << 20}) {
        MsgCapture capture;
        auto* p = static_cast<uint8_t*>(PtrAlloc(size));
        p[0] = 9;
        uint8_t* before = p;
        PtrFailCountdown = 1;
        EXPECT_EQ(PtrRealloc(&p, size + 64), -1);
        EXPECT_EQ(p, before);
        EXPECT_EQ(p[0], 9);
        EXPECT_EQ(PtrSize(p), size);
        EXPECT_EQ(capture.Text(), "PtrRealloc: handle changed\n");
        PtrFree(&p);
    }
}

}  // namespace
