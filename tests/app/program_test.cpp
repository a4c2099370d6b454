// The progress line on a stream of its own, with a clock the test moves.
#include "app/program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/msg.h"
#include "image/reader.h"
#include "tests/support/support.h"

namespace {

int64_t now = 0;
int64_t FakeClock() { return now; }

// What rubs out a line: a carriage return, a blank for each of its characters, a return.
std::string Blanks(const std::string& line) { return "\r" + std::string(line.size(), ' ') + "\r"; }

class Progress : public testing::Test {
  protected:
    void SetUp() override {
        stream_ = std::tmpfile();
        ASSERT_NE(stream_, nullptr);
        now = 5000;
        ProgramProgressAttach("rastrex", stream_, FakeClock);
    }
    void TearDown() override {
        ProgramProgressDetach();
        std::fclose(stream_);
    }
    // Everything written to the stream since the last call.
    std::string Written() {
        std::fflush(stream_);
        long end = std::ftell(stream_);
        std::string text(static_cast<size_t>(end - read_), '\0');
        std::fseek(stream_, read_, SEEK_SET);
        size_t n = std::fread(text.data(), 1, text.size(), stream_);
        text.resize(n);
        read_ = end;
        std::fseek(stream_, 0, SEEK_END);
        return text;
    }
    void At(int64_t ms, int32_t row, int32_t rowCount) {
        now = 5000 + ms;
        ImageProgress(nullptr, row, rowCount);
    }

    std::FILE* stream_ = nullptr;
    long read_ = 0;
    MsgCapture capture_;  // made before the progress hooks, so messages reach it through them
};

TEST_F(Progress, QuietForASecondThenAtMostTenLinesASecond) {
    At(0, 0, 400);
    At(999, 8, 400);
    EXPECT_EQ(Written(), "");
    At(1000, 16, 400);
    EXPECT_EQ(Written(), "\rrastrex: row 16 of 400 (4%)");
    At(1099, 24, 400);
    EXPECT_EQ(Written(), "");
    At(1100, 200, 400);
    EXPECT_EQ(Written(), "\rrastrex: row 200 of 400 (50%)");
    // The end of the pass rubs the line out.
    At(1150, 400, 400);
    EXPECT_EQ(Written(), Blanks("rastrex: row 200 of 400 (50%)"));
    // The next pass shows at once; a shorter line blanks what the longer one left.
    At(1160, 0, 8);
    EXPECT_EQ(Written(), "\rrastrex: row 0 of 8 (0%)");
    At(1300, 7, 32767);
    EXPECT_EQ(Written(), "\rrastrex: row 7 of 32767 (0%)");
    At(1400, 6, 8);
    EXPECT_EQ(Written(), "\rrastrex: row 6 of 8 (75%)   ");
}

TEST_F(Progress, MessagesAndTheEndRubTheLineOut) {
    At(2000, 3, 10);
    EXPECT_EQ(Written(), "\rrastrex: row 3 of 10 (30%)");
    MsgError("ImageWriteFile: file=%s", "x.tif");
    EXPECT_EQ(Written(), Blanks("rastrex: row 3 of 10 (30%)"));
    ASSERT_EQ(capture_.messages().size(), 1u);
    EXPECT_EQ(capture_.messages()[0].text, "ImageWriteFile: file=x.tif");
    // The next piece draws again at once.
    At(2010, 4, 10);
    EXPECT_EQ(Written(), "\rrastrex: row 4 of 10 (40%)");
    ProgramProgressDetach();
    EXPECT_EQ(Written(), Blanks("rastrex: row 4 of 10 (40%)"));
    // Detached: the hook is given back and nothing more is drawn.
    EXPECT_EQ(ImageProgressHook, nullptr);
    At(3000, 5, 10);
    MsgWarning("after");
    EXPECT_EQ(Written(), "");
    EXPECT_EQ(capture_.messages().size(), 2u);
}

TEST_F(Progress, AnEmptyPassDrawsNothing) {
    At(2000, 0, 0);
    At(2100, 1, 1);
    EXPECT_EQ(Written(), "");
}

}  // namespace
