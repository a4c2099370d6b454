/*
 * Checks the keyboard queue's capacity, order and overflow report, the Escape codes it can give
 * out when empty, and how the pointer position is read. Codes go in through InKeyBufPutChr or
 * InKeyBufPutStr and come out through InKeyBufGetChr, where 0 means that nothing is left. The
 * queue and its settings are shared by the tests, so the fixture resets them first.
 */
#include "win/keybuf.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/support.h"

namespace {

// The queue is module state: every test starts by emptying it.
class KeyBuf : public ::testing::Test {
  protected:
    // The members below are constructed before SetUp runs, so Escape codes are already switched
    // off and the loop reads just what an earlier test left queued.
    void SetUp() override {
        while (InKeyBufGetChr() != 0) {
        }
    }
    ScopedValue<int16_t> esc_{InKeyBufEscOnEmpty, 0};
    ScopedValue<int16_t> count_{InKeyBufEscCount, 8};
};

TEST_F(KeyBuf, HoldsAtMost160AndDropsTheRest) {
    MsgCapture capture;
    for (int16_t i = 1; i <= 160; ++i) ASSERT_EQ(InKeyBufPutChr(i), i);
    EXPECT_TRUE(capture.messages().empty());
    EXPECT_EQ(InKeyBufPutChr(999), 0);
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.messages()[0].kind, MsgKindError);
    EXPECT_EQ(capture.messages()[0].text, "InKeyBufPutChr: overflow");
    EXPECT_EQ(InKeyBufGetChr(), 1);
    EXPECT_EQ(InKeyBufPutChr(500), 500);  // exactly one more fits
    EXPECT_EQ(InKeyBufPutChr(501), 0);
    for (int16_t i = 2; i <= 160; ++i) ASSERT_EQ(InKeyBufGetChr(), i);
    EXPECT_EQ(InKeyBufGetChr(), 500);
    EXPECT_EQ(InKeyBufGetChr(), 0);
}

TEST_F(KeyBuf, PutStrQueuesBytesUnsignedAndReportsEachLoss) {
    MsgCapture capture;
    InKeyBufPutStr(std::string(200, 'a').c_str());
    // 200 characters for 160 places: the 40 that do not fit are reported one by one.
    EXPECT_EQ(capture.messages().size(), 40u);
    int count = 0;
    while (InKeyBufGetChr() == 'a') ++count;
    EXPECT_EQ(count, 160);

    // Where char is signed this byte is negative; it must come out as 252, not -4.
    InKeyBufPutStr("\xFC");
    EXPECT_EQ(InKeyBufGetChr(), 0xFC);
}

TEST_F(KeyBuf, KeepsOrderAcrossTheWrap) {
    // Move both indices near the end of the slots, then queue across slot 160 → 0.
    for (int i = 0; i < 150; ++i) {
        InKeyBufPutChr(1);
        InKeyBufGetChr();
    }
    for (int16_t i = 100; i < 130; ++i) ASSERT_EQ(InKeyBufPutChr(i), i);
    EXPECT_EQ(InKeyBufPeekChr(), 100);
    for (int16_t i = 100; i < 130; ++i) ASSERT_EQ(InKeyBufGetChr(), i);
    EXPECT_EQ(InKeyBufPeekChr(), 0);
}

TEST_F(KeyBuf, EscapeCodesFromAnEmptyQueue) {
    InKeyBufEscOnEmpty = 1;
    EXPECT_EQ(InKeyBufPeekChr(), 0);  // peeking hands out no Escape
    // The fixture sets the count to 8, and each Escape handed out lowers it by one until reads
    // give 0 again.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(InKeyBufGetChr(), 27) << i;
    EXPECT_EQ(InKeyBufGetChr(), 0);
    EXPECT_EQ(InKeyBufEscCount, 0);
    // Queued codes still come first.
    InKeyBufEscCount = 1;
    InKeyBufPutChr('x');
    EXPECT_EQ(InKeyBufGetChr(), 'x');
    EXPECT_EQ(InKeyBufGetChr(), 27);
}

TEST(InPointer, VariablesOrHook) {
    ScopedValue<int16_t> x(InPointerX, 12), y(InPointerY, -7);
    int16_t gotY = 0, gotX = 0;
    InPointerGet(&gotY, &gotX);
    EXPECT_EQ(gotX, 12);
    EXPECT_EQ(gotY, -7);
    // The hook receives y before x, like InPointerGet, and its values replace those of the two
    // variables.
    ScopedValue<InPointerFn> hook(InPointerHook, [](int16_t* py, int16_t* px) {
        *py = 100;
        *px = 200;
    });
    InPointerGet(&gotY, &gotX);
    EXPECT_EQ(gotX, 200);
    EXPECT_EQ(gotY, 100);
}

}  // namespace
