// Byte buffers: size changes, shifting, appending and inserting, files, sorting and the
// re-flowing of text files.
#include "base/buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/ptr.h"
#include "tests/support/support.h"

namespace {

// The length comes from count and not from a terminator, so NUL bytes inside the content take part
// in the comparisons.
std::string Bytes(const Buffer& b) {
    return std::string(reinterpret_cast<const char*>(b.data), b.count);
}

// Makes the buffer capacity bytes large and puts the bytes at its front. The copy has no bound of
// its own, so capacity must be at least the length of bytes. A failing ASSERT leaves only this
// helper, and the calling test runs on.
void Fill(Buffer& b, const std::string& bytes, uint32_t capacity) {
    ASSERT_EQ(BufferSetSize(&b, capacity), 0);
    std::memcpy(b.data, bytes.data(), bytes.size());
    b.count = static_cast<uint32_t>(bytes.size());
}

// A buffer released at the end of a test.
struct OwnedBuffer : Buffer {
    // Null data with capacity and count 0 is the empty state from which the functions under test
    // allocate their first block.
    OwnedBuffer() : Buffer{nullptr, 0, 0} {}
    // Running the release in the destructor also covers tests that an ASSERT leaves early.
    ~OwnedBuffer() { BufferRelease(this); }
    // A copy would hold the same data pointer, and both destructors would release the block.
    OwnedBuffer(const OwnedBuffer&) = delete;
    OwnedBuffer& operator=(const OwnedBuffer&) = delete;
};

// Follows one buffer through 8, 4 and 12 bytes and then through requests that must fail. Each
// refused request has to leave the buffer as it was.
TEST(BufferSetSize, GrowsZeroFilledShrinksAndRefuses) {
    OwnedBuffer b;
    ASSERT_EQ(BufferSetSize(&b, 8), 0);
    EXPECT_EQ(b.capacity, 8u);
    EXPECT_EQ(PtrSize(b.data), 8u);
    std::memset(b.data, 0xAB, 8);
    b.count = 8;
    ASSERT_EQ(BufferSetSize(&b, 4), 0);
    EXPECT_EQ(b.count, 8u);  // the caller keeps count within capacity
    // Brings count back within the 4 bytes left by hand, because shrinking did not touch it.
    b.count = 4;
    ASSERT_EQ(BufferSetSize(&b, 12), 0);
    // The four 0xAB bytes survive both size changes. Bytes 4 to 11 must read as zero, although 4
    // to 7 held 0xAB before the buffer shrank.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data), 12),
              std::string(4, '\xAB') + std::string(8, '\0'));

    uint8_t* before = b.data;
    // A size beyond the limit gives -2, apart from the -1 of a failed allocation below. In the
    // next call 4 × 500000001 = 2000000004 bytes is too much, although the element count alone
    // would pass.
    EXPECT_EQ(BufferSetSize(&b, 2000000001), -2);
    EXPECT_EQ(BufferSetSizeN(4, &b, 500000001), -2);  // element size × elements counts
    EXPECT_EQ(b.data, before);
    EXPECT_EQ(b.capacity, 12u);

    MsgCapture capture;
    // With the countdown at 1 the next allocation fails. Growing from 12 to 100 needs one, so the
    // call gives -1 and the old block with its bytes stays in use.
    ScopedValue<int32_t> fail(PtrFailCountdown, 1);
    EXPECT_EQ(BufferSetSize(&b, 100), -1);
    EXPECT_EQ(b.capacity, 12u);
    EXPECT_EQ(b.data[3], 0xAB);
}

// Builds a text step by step through the append and insert calls, then tries the awkward sources
// and limits: the buffer's own bytes, a full count and an allocation that fails.
TEST(BufferInsert, AppendsInsertsAndRespectsTheLimit) {
    OwnedBuffer b;
    ASSERT_EQ(BufferInit(&b, 2), 0);
    EXPECT_EQ(BufferAppend(&b, "hello", 5), 0);
    EXPECT_EQ(BufferInsert(&b, 100, "!", 1), 0);  // beyond count: appended
    EXPECT_EQ(BufferInsert(&b, 0, ">", 1), 0);
    // The text is \">hello!\" here, so position 3 lies between \"he\" and \"llo!\".
    EXPECT_EQ(BufferInsert(&b, 3, "--", 2), 0);
    EXPECT_EQ(Bytes(b), ">he--llo!");
    EXPECT_EQ(BufferAppendChar(&b, 'x'), 0);
    EXPECT_EQ(BufferAppendStr(&b, "yz"), 0);
    EXPECT_EQ(BufferPrintf(&b, "%03d", 7), 0);
    EXPECT_EQ(Bytes(b), ">he--llo!xyz007");
    EXPECT_EQ(BufferFreeSpace(&b), b.capacity - b.count);

    // From the buffer itself, across a resize.
    OwnedBuffer self;
    // Appending the buffer to itself turns \"abc\" into \"abcabc\". The insert then takes the
    // second \"abc\" as its source and opens a gap at 1, which moves that source 3 bytes back,
    // perhaps into a new block. The right result is a + abc + bcabc.
    BufferAppend(&self, "abc", 3);
    EXPECT_EQ(BufferAppendBuffer(&self, &self), 0);
    EXPECT_EQ(BufferInsert(&self, 1, self.data + 3, 3), 0);
    EXPECT_EQ(Bytes(self), "aabcbcabc");

    // The count limit: nothing is appended.
    OwnedBuffer big;
    // 15999998 + 3 is one past the limit of 16000000. The count is set without any data behind it,
    // so the limit has to be checked before the content is touched.
    big.count = 16000000 - 2;
    EXPECT_EQ(BufferAppend(&big, "abc", 3), -1);
    EXPECT_EQ(big.count, 16000000u - 2);
    EXPECT_EQ(big.data, nullptr);
    // Makes the record agree with its null data again before the destructor releases it.
    big.count = 0;

    // A failed resize: -2 and the old bytes stay.
    MsgCapture capture;
    ScopedValue<int32_t> fail(PtrFailCountdown, 1);
    EXPECT_EQ(BufferAppend(&b, std::string(100, 'q').c_str(), 100), -2);
    EXPECT_EQ(Bytes(b), ">he--llo!xyz007");
}

// Moves the bytes starting at from so that they start at to, and the count changes by to - from.
// From 4 to 2 drops bytes 2 and 3 and leaves 8; from 4 to 6 gives 12, with the old \"45\" still in
// the gap. The shift does not enlarge the buffer: 12 bytes in a capacity of 10 give -1 and no
// change.
TEST(BufferShift, DeletesOrOpensAGapWithinTheCapacity) {
    struct Case {
        const char* name;
        uint32_t capacity;
        uint32_t from;
        uint32_t to;
        int16_t want;
        // A std::string and not a char pointer, since one expected content ends in two NULs.
        std::string after;
    };
    // clang-format off
    const Case cases[] = {
        {"backwards deletes",  10, 4, 2, 0,  "01456789"},
        {"over the capacity",  10, 4, 6, -1, "0123456789"},
        {"forwards, old gap",  12, 4, 6, 0,  "012345456789"},
        {"same place",         10, 4, 4, 0,  "0123456789"},
        {"from the end",       12, 10, 12, 0, std::string("0123456789\0\0", 12)},
        {"all to the front",   10, 10, 0, 0, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedBuffer b;
        Fill(b, "0123456789", c.capacity);
        EXPECT_EQ(BufferShift(&b, c.from, c.to), c.want);
        EXPECT_EQ(Bytes(b), c.after);
        EXPECT_EQ(b.capacity, c.capacity);
    }
}

// Positions, count and capacity are in elements here, so a shift from 1 to 0 removes four bytes.
TEST(BufferShift, InElementsOfFourBytes) {
    OwnedBuffer b;
    ASSERT_EQ(BufferInitN(4, &b, 4), 0);
    std::memcpy(b.data, "aaaabbbbcccc", 12);
    b.count = 3;
    EXPECT_EQ(BufferShiftN(4, &b, 1, 0), 0);
    EXPECT_EQ(b.count, 2u);
    EXPECT_EQ(b.capacity, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data), 8), "bbbbcccc");
    EXPECT_EQ(BufferShiftN(4, &b, 0, 3), -1);  // 5 elements do not fit 4
    // Two elements moved up by 2 make 4, which just fills the capacity.
    EXPECT_EQ(BufferShiftN(4, &b, 0, 2), 0);
    EXPECT_EQ(b.count, 4u);
}

// A start equal to count is allowed, as the case \"from the end\" shows. With 10 bytes, 11 is the
// first start that ends the program, with exit code 1. The death test runs the call in a child
// process, so the other tests go on.
TEST(BufferShiftDeathTest, StartBeyondCountEndsTheProgram) {
    OwnedBuffer b;
    Fill(b, "0123456789", 20);
    EXPECT_EXIT(BufferShift(&b, 11, 0), ::testing::ExitedWithCode(1), "");
}

// Takes a heap record through its whole life and compares the number of live blocks at the end, so
// a block left behind by any step shows, the failed allocations included.
TEST(BufferRecord, NewClearReleaseDelete) {
    int32_t live = PtrLiveBlocks;
    Buffer* b = BufferNew(16);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->capacity, 16u);
    BufferAppendStr(b, "text");
    BufferClear(b);
    EXPECT_EQ(b->count, 0u);
    // Clearing wipes the old bytes as well as the count; reading data after the clear also shows
    // that the block is still there.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b->data), 4), std::string(4, '\0'));
    BufferDelete(&b);
    EXPECT_EQ(b, nullptr);
    // The first delete set the pointer to null, and a second one must accept that.
    BufferDelete(&b);
    EXPECT_EQ(PtrLiveBlocks, live);

    {
        // The record is allocated first and the data block second. When only the second fails,
        // BufferNew still returns a record, with null data and capacity 0, so a non-null result
        // alone does not mean there is room.
        ScopedValue<int32_t> fail(PtrFailCountdown, 2);  // the data block fails
        b = BufferNew(16);
    }
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->data, nullptr);
    EXPECT_EQ(b->capacity, 0u);
    BufferDelete(&b);
    {
        ScopedValue<int32_t> fail(PtrFailCountdown, 1);  // the record fails
        EXPECT_EQ(BufferNew(16), nullptr);
    }
    EXPECT_EQ(PtrLiveBlocks, live);

    // Init forgets whatever the variables held.
    uint8_t* data = reinterpret_cast<uint8_t*>(&live);
    uint32_t capacity = 99;
    uint32_t count = 98;
    EXPECT_EQ(BufferGenInit(2, &data, &capacity, &count, 3), 0);
    EXPECT_EQ(capacity, 3u);
    EXPECT_EQ(count, 0u);
    // 3 elements of 2 bytes each.
    EXPECT_EQ(PtrSize(data), 6u);
    // No record owns this block, so it is freed by hand.
    PtrFree(&data);
}

// Formatted text may be 255 characters long and is refused at 256; appended strings are refused at
// 32768. The final count of 255 shows that the refused texts added nothing, not even a cut part.
TEST(BufferText, TooLongTextsAreRefused) {
    OwnedBuffer b;
    EXPECT_EQ(BufferPrintf(&b, "%s", std::string(255, 'x').c_str()), 0);
    EXPECT_EQ(BufferPrintf(&b, "%s", std::string(256, 'x').c_str()), -1);
    EXPECT_EQ(BufferAppendStr(&b, std::string(32768, 'x').c_str()), -1);
    EXPECT_EQ(b.count, 255u);
}

TEST(BufferFile, ReadAtLoadSave) {
    TempDir dir;
    std::string path = dir.File("ten");
    WriteFileBytes(path, "0123456789");
    OwnedBuffer b;
    int32_t handle = FileOpenRead(path.c_str());
    ASSERT_GE(handle, 0);
    EXPECT_EQ(BufferReadAt(&b, handle, 0, 10), 0);
    // One byte more than was read, for the NUL behind the content that the next checks look at.
    // That NUL is not part of count.
    EXPECT_EQ(b.capacity, 11u);
    EXPECT_EQ(b.count, 10u);
    EXPECT_EQ(b.data[10], 0);
    // A second read replaces the content instead of adding to it.
    EXPECT_EQ(BufferReadAt(&b, handle, 6, 4), 0);
    EXPECT_EQ(Bytes(b), "6789");
    EXPECT_EQ(b.data[4], 0);
    // 6 + 5 = 11 is one byte more than the file has.
    EXPECT_EQ(BufferReadAt(&b, handle, 6, 5), -2);  // past the end
    FileClose(&handle);

    EXPECT_EQ(BufferLoad(&b, path.c_str()), 0);
    EXPECT_EQ(Bytes(b), "0123456789");
    EXPECT_EQ(BufferLoad(&b, dir.File("missing").c_str()), -1);
    // A directory gives the same result as a missing file.
    EXPECT_EQ(BufferLoad(&b, PathText(dir.path()).c_str()), -1);
    {
        MsgCapture capture;
        OwnedBuffer empty;
        // The file can be read, but memory for it cannot be had: -3, apart from the -1 for a path
        // that cannot be loaded.
        ScopedValue<int32_t> fail(PtrFailCountdown, 1);
        EXPECT_EQ(BufferLoad(&empty, path.c_str()), -3);
    }

    std::string out = dir.File("out");
    EXPECT_EQ(BufferSave(&b, out.c_str()), 0);
    EXPECT_EQ(ReadFileBytes(out), "0123456789");
    // Saving a buffer without data still truncates the file, which held ten bytes from the save
    // before.
    OwnedBuffer none;
    EXPECT_EQ(BufferSave(&none, out.c_str()), 0);
    EXPECT_EQ(ReadFileBytes(out), "");
    // Here the file cannot be created, which gives -1. On the next line /dev/full opens, but each
    // write to it fails for lack of space, which gives -2.
    EXPECT_EQ(BufferSave(&b, dir.File("no/such").c_str()), -1);
    EXPECT_EQ(BufferSave(&b, "/dev/full"), -2);
}

// Width 0 keeps the file's lines and puts a blank before each. Other widths join lines into
// paragraphs, and the leading blank counts: \" aaaa bbbb cccc dddd\" is exactly 20 wide, so
// \"eeee\" goes to the next line. A word that is too long is cut, at width 5 into pieces of four
// letters. Width 1 still puts one letter on each line, so the output always advances.
TEST(BufferLoadText, ReflowsIntoLinesOfTheWidth) {
    struct Case {
        const char* name;
        int16_t width;
        std::string file;
        std::string want;
    };
    // clang-format off
    const Case cases[] = {
        {"width 0 as read",     0,  "a b\nc",                     " a b\n c"},
        {"width 0 crlf",        0,  "a\r\nb\r\n",                 " a\n b\n"},
        {"break at a blank",    20, "aaaa bbbb cccc dddd eeee\n",  " aaaa bbbb cccc dddd\r\n eeee"},
        {"column carries on",   20, "aaaa bbbb cccc dddd eeee\nffff\n",
                                    " aaaa bbbb cccc dddd\r\n eeee ffff"},
        {"blank line",          20, "one\n\ntwo\n",               " one\r\n\r\n two"},
        {"blank line at start", 20, "   \none\n",                 "\r\n one"},
        {"clean line ends",     20, "x\ty  \r\n",                 " x y"},
        {"end-of-file mark",    20, "x\x1a",                       " x"},
        {"leading blank kept",  20, "  x\n",                       "  x"},
        {"break behind column", 10, "abc\nde fghij\n",             " abc de\r\n fghij"},
        {"nothing fits behind", 10, "abc\nlongword\n",             " abc\r\n longword"},
        {"word over the width", 5,  "abcdefghijkl\n",              " abcd\r\n efgh\r\n ijkl"},
        {"width 1",             1,  "abc\n",                       " a\r\n b\r\n c"},
    };
    // clang-format on
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(dir.File("t.txt"), c.file);
        OwnedBuffer b;
        EXPECT_EQ(BufferLoadText(&b, dir.File("t.txt").c_str(), c.width), 0);
        EXPECT_EQ(Bytes(b), c.want);
    }
    OwnedBuffer b;
    EXPECT_EQ(BufferLoadText(&b, dir.File("missing").c_str(), 20), -1);
}

// The key is what gets sorted; the tag remembers the starting place, so that elements with equal
// keys can be told apart.
struct Item {
    int16_t key;
    int16_t tag;
};

// Compares the keys as int and returns only -1, 0 or 1. A difference such as 30000 - (-30000)
// would not fit the 16-bit result.
int16_t CompareKeys(const void* a, const void* b) {
    int ka = static_cast<const Item*>(a)->key;
    int kb = static_cast<const Item*>(b)->key;
    return static_cast<int16_t>(ka < kb ? -1 : ka > kb ? 1 : 0);
}

// The fixed seed makes the contradictory answers the same on every run. The state carries over
// from call to call.
std::mt19937 noise(7);

// Ignores both elements and answers -1, 0 or 1 from the generator, so the same pair can compare
// differently each time.
int16_t CompareAtRandom(const void*, const void*) {
    return static_cast<int16_t>(static_cast<int>(noise() % 3) - 1);
}

// Sorts the keys as four-byte items through the element-size interface and returns only the keys;
// their tags play no part in the result.
std::vector<int16_t> SortKeys(std::vector<int16_t> keys) {
    OwnedBuffer b;
    EXPECT_EQ(BufferInitN(sizeof(Item), &b, static_cast<uint32_t>(keys.size())), 0);
    auto* items = reinterpret_cast<Item*>(b.data);
    for (size_t i = 0; i < keys.size(); ++i) items[i] = {keys[i], static_cast<int16_t>(i)};
    b.count = static_cast<uint32_t>(keys.size());
    EXPECT_EQ(BufferSortN(sizeof(Item), &b, CompareKeys), 0);
    std::vector<int16_t> sorted;
    for (size_t i = 0; i < keys.size(); ++i) sorted.push_back(items[i].key);
    return sorted;
}

TEST(BufferSort, OrdersLikeTheStandardSort) {
    std::mt19937 random(1);
    std::vector<std::vector<int16_t>> inputs = {
        {},
        {5},
        {2, 1},
        {1, 2, 3, 4, 5},
        {5, 4, 3, 2, 1},
        {3, 3, 3, 1, 3, 3},
        {1, 5, 2, 4, 3, 3, 4, 2, 5, 1},  // organ pipe
    };
    std::vector<int16_t> many(40000);  // more elements than 16-bit indices reach
    // Only 1000 different values for 40000 elements, so there are long runs of equal keys too.
    for (auto& k : many) k = static_cast<int16_t>(random() % 1000);
    inputs.push_back(many);
    for (const auto& keys : inputs) {
        SCOPED_TRACE(keys.size());
        std::vector<int16_t> want = keys;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(SortKeys(keys), want);
    }
}

// The Gen form takes data, capacity and count as separate variables, so a plain array can be
// sorted in place without a buffer record. With five equal keys, any needless exchange would show
// in the tags.
TEST(BufferSort, EqualElementsStayWhereTheyAre) {
    Item items[] = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}};
    uint8_t* data = reinterpret_cast<uint8_t*>(items);
    uint32_t capacity = 5;
    uint32_t count = 5;
    EXPECT_EQ(BufferGenSort(sizeof(Item), &data, &capacity, &count, CompareKeys), 0);
    for (int16_t i = 0; i < 5; ++i) EXPECT_EQ(items[i].tag, i);
}

TEST(BufferSort, WorkElementsMissingOrComparisonInconsistent) {
    Item items[64];
    for (int16_t i = 0; i < 64; ++i) items[i] = {static_cast<int16_t>(63 - i), i};
    uint8_t* data = reinterpret_cast<uint8_t*>(items);
    uint32_t capacity = 64;
    uint32_t count = 64;
    int32_t live = PtrLiveBlocks;
    // The sort makes at least two allocations. Failing the first and then the second must both
    // give -1, and the live count shows that the first is given back when the second fails.
    for (int32_t k : {1, 2}) {
        ScopedValue<int32_t> fail(PtrFailCountdown, k);
        EXPECT_EQ(BufferGenSort(sizeof(Item), &data, &capacity, &count, CompareKeys), -1);
        EXPECT_EQ(PtrLiveBlocks, live);
    }
    EXPECT_EQ(items[0].key, 63);  // untouched

    // A comparison that contradicts itself stays inside the elements and ends; the elements
    // are then some order of the same items.
    for (int round = 0; round < 50; ++round) {
        EXPECT_EQ(BufferGenSort(sizeof(Item), &data, &capacity, &count, CompareAtRandom), 0);
    }
    std::vector<int16_t> tags;
    for (const Item& it : items) tags.push_back(it.tag);
    // The tags started as 0 to 63, once each. Finding exactly these again proves that no item was
    // lost or doubled.
    std::sort(tags.begin(), tags.end());
    for (int16_t i = 0; i < 64; ++i) EXPECT_EQ(tags[static_cast<size_t>(i)], i);
}

}  // namespace
