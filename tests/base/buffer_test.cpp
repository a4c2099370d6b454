// Byte buffers: size changes, shifting, appending and inserting, files, sorting and the
// re-flowing of text files.
#include "base/buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/ptr.h"
#include "tests/support/support.h"

namespace {

std::string Bytes(const Buffer& b) {
    return std::string(reinterpret_cast<const char*>(b.data), b.count);
}

// A buffer released at the end of a test.
struct OwnedBuffer : Buffer {
    OwnedBuffer() : Buffer{nullptr, 0, 0} {}
    ~OwnedBuffer() { BufferRelease(this); }
    OwnedBuffer(const OwnedBuffer&) = delete;
    OwnedBuffer& operator=(const OwnedBuffer&) = delete;
};

TEST(BufferSetSize, GrowsZeroFilledShrinksAndRefuses) {
    OwnedBuffer b;
    ASSERT_EQ(BufferSetSize(&b, 8), 0);
    EXPECT_EQ(b.capacity, 8u);
    EXPECT_EQ(PtrSize(b.data), 8u);
    std::memset(b.data, 0xAB, 8);
    b.count = 8;
    ASSERT_EQ(BufferSetSize(&b, 4), 0);
    EXPECT_EQ(b.count, 8u);  // the caller keeps count within capacity
    b.count = 4;
    ASSERT_EQ(BufferSetSize(&b, 12), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data), 12),
              std::string(4, '\xAB') + std::string(8, '\0'));

    uint8_t* before = b.data;
    EXPECT_EQ(BufferSetSize(&b, 2000000001), -2);
    EXPECT_EQ(BufferSetSizeN(4, &b, 500000001), -2);  // element size × elements counts
    EXPECT_EQ(b.data, before);
    EXPECT_EQ(b.capacity, 12u);

    MsgCapture capture;
    ScopedValue<int32_t> fail(PtrFailCountdown, 1);
    EXPECT_EQ(BufferSetSize(&b, 100), -1);
    EXPECT_EQ(b.capacity, 12u);
    EXPECT_EQ(b.data[3], 0xAB);
}

TEST(BufferInsert, AppendsInsertsAndRespectsTheLimit) {
    OwnedBuffer b;
    ASSERT_EQ(BufferInit(&b, 2), 0);
    EXPECT_EQ(BufferAppend(&b, "hello", 5), 0);
    EXPECT_EQ(BufferInsert(&b, 100, "!", 1), 0);  // beyond count: appended
    EXPECT_EQ(BufferInsert(&b, 0, ">", 1), 0);
    EXPECT_EQ(BufferInsert(&b, 3, "--", 2), 0);
    EXPECT_EQ(Bytes(b), ">he--llo!");
    EXPECT_EQ(BufferAppendChar(&b, 'x'), 0);
    EXPECT_EQ(BufferAppendStr(&b, "yz"), 0);
    EXPECT_EQ(BufferPrintf(&b, "%03d", 7), 0);
    EXPECT_EQ(Bytes(b), ">he--llo!xyz007");
    EXPECT_EQ(BufferFreeSpace(&b), b.capacity - b.count);

    // From the buffer itself, across a resize.
    OwnedBuffer self;
    BufferAppend(&self, "abc", 3);
    EXPECT_EQ(BufferAppendBuffer(&self, &self), 0);
    EXPECT_EQ(BufferInsert(&self, 1, self.data + 3, 3), 0);
    EXPECT_EQ(Bytes(self), "aabcbcabc");

    // The count limit: nothing is appended.
    OwnedBuffer big;
    big.count = 16000000 - 2;
    EXPECT_EQ(BufferAppend(&big, "abc", 3), -1);
    EXPECT_EQ(big.count, 16000000u - 2);
    EXPECT_EQ(big.data, nullptr);
    big.count = 0;

    // A failed resize: -2 and the old bytes stay.
    MsgCapture capture;
    ScopedValue<int32_t> fail(PtrFailCountdown, 1);
    EXPECT_EQ(BufferAppend(&b, std::string(100, 'q').c_str(), 100), -2);
    EXPECT_EQ(Bytes(b), ">he--llo!xyz007");
}

}  // namespace
