#include "base/msg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/support.h"

namespace {

TEST(MsgTextLang, PicksTheHalfOfTheLanguage) {
    struct Case {
        const char* text;
        int16_t language;
        const char* want;
    };
    const Case cases[] = {
        {"Fehler|Error", 0, "Fehler"},
        {"Fehler|Error", 1, "Error"},
        {"Fehler|Error", 2, "Fehler"},
        {"a|b|c", 0, "a"},
        {"a|b|c", 1, "b"},
        {"plain", 0, "plain"},
        {"plain", 1, "plain"},
        {"Deutsch|", 1, ""},
        {"|English", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.language));
        char buffer[64];
        MsgTextLang(c.text, c.language, buffer);
        EXPECT_STREQ(buffer, c.want);
    }
}

TEST(MsgTextLang, BoundedFormCutsToTheBuffer) {
    char buffer[4] = {'x', 'x', 'x', 'x'};
    MsgTextLangN("abcdef|uvwxyz", 1, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "uvw");
}

TEST(MsgReports, KindsReachTheHookWithTheirText) {
    ScopedValue language(MsgLanguage, int16_t{1});
    MsgCapture capture;
    capture.result = 7;
    EXPECT_EQ(MsgError("ImageWriteFile_JPG: file=%s %s", "maze.jpg", MsgPhrase(MsgPhraseOnOpening)),
              7);
    EXPECT_EQ(MsgWarning("Warnung|warning %hd", int16_t{3}), 7);
    EXPECT_EQ(MsgErrorMemory("ImageWriteFile_TIF"), 7);
    EXPECT_EQ(MsgErrorOverflow2("BufferAdd", "n=3"), 7);
    EXPECT_EQ(MsgWarningFileNotFound("PALETTE.FIL"), 7);
    EXPECT_EQ(MsgErrorNotFound("Key", "x"), 7);
    EXPECT_EQ(MsgWarningAborted("Lesen|reading"), 7);
    EXPECT_EQ(MsgErrorIn("FileWriteBufferFlush"), 7);
    MsgInfo("info");
    ASSERT_EQ(capture.messages().size(), 9u);
    EXPECT_EQ(capture.messages()[0].kind, MsgKindError);
    EXPECT_EQ(capture.messages()[1].kind, MsgKindWarning);
    EXPECT_EQ(capture.messages()[8].kind, MsgKindInfo);
    EXPECT_EQ(capture.Text(),
              "ImageWriteFile_JPG: file=maze.jpg on opening\n"
              "warning 3\n"
              "ImageWriteFile_TIF: out of memory\n"
              "BufferAdd: n=3 overflow\n"
              "File PALETTE.FIL not found\n"
              "Key x not found\n"
              "reading aborted\n"
              "FileWriteBufferFlush\n"
              "info\n");
}

TEST(MsgReports, ArgumentsAreNotSplitAndGermanIsTheDefault) {
    MsgCapture capture;
    MsgError("%s: %s", "Datei|File", MsgPhrase(MsgPhraseNotSupported));
    MsgWarningDone("Schreiben|writing");
    EXPECT_EQ(capture.Text(), "Datei|File: nicht unterst\xFCtzt\nSchreiben beendet\n");
}

TEST(MsgReports, InfoOffSilencesOnlyInfo) {
    MsgCapture capture;
    ScopedValue off(MsgInfoOff, int16_t{1});
    MsgInfo("hidden");
    MsgWarning("shown");
    EXPECT_EQ(capture.Text(), "shown\n");
}

TEST(MsgReports, LongMessagesAreCutAtTheBuffer) {
    MsgCapture capture;
    std::string longText(3000, 'x');
    MsgError("%s", longText.c_str());
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.messages()[0].text.size(), static_cast<size_t>(MsgBufferSize - 1));
}

TEST(MsgSlots, NinthSlotReusesTheFirst) {
    char* first = MsgSlotPrintf("%d", 1);
    for (int i = 2; i <= 8; ++i) EXPECT_NE(MsgSlotPrintf("%d", i), first);
    char* ninth = MsgSlotPrintf("%d", 9);
    EXPECT_EQ(ninth, first);
    EXPECT_STREQ(first, "9");
    ScopedValue language(MsgLanguage, int16_t{1});
    EXPECT_STREQ(MsgSlotText("ja|yes"), "yes");
}

// The console printer, captured from standard output.
std::string PrintedBy(int16_t kind, const char* text) {
    char buffer[MsgBufferSize];
    std::snprintf(buffer, sizeof buffer, "%s", text);
    testing::internal::CaptureStdout();
    MsgPrintConsole(kind, buffer);
    return testing::internal::GetCapturedStdout();
}

TEST(MsgPrintConsole, PrefixesByKindAndPrintsUtf8) {
    EXPECT_EQ(PrintedBy(MsgKindError,
                        "ImageWriteFile_JPG: file=x.jpg beim \xD6"
                        "ffnen"),
              "Fehler in ImageWriteFile_JPG: file=x.jpg beim \xC3\x96"
              "ffnen\n");
    EXPECT_EQ(PrintedBy(MsgKindAbort, "BufferGenShift: pos=10 n=4"),
              "Programm wird abgebrochenBufferGenShift: pos=10 n=4\n");
    EXPECT_EQ(PrintedBy(MsgKindWarning, "syntax: rastrex file"), "syntax: rastrex file\n");
    EXPECT_EQ(PrintedBy(9, "other"), "other\n");
    ScopedValue language(MsgLanguage, int16_t{1});
    EXPECT_EQ(PrintedBy(MsgKindError, "x"), "Error in x\n");
    EXPECT_EQ(PrintedBy(MsgKindAbort, "x"), "program is abortedx\n");
}

TEST(MsgPrintConsole, OemConsoleGetsCodePage437) {
    ScopedValue charset(MsgConsoleCharSet, MsgCharSetOem);
    EXPECT_EQ(PrintedBy(MsgKindWarning, "\xD6\xFC"), "\x99\x81\n");
    ScopedValue same(MsgTextCharSet, MsgCharSetOem);
    EXPECT_EQ(PrintedBy(MsgKindWarning, "\xD6"), "\xD6\n");
}

TEST(MsgAbortDeathTest, ReportsRunsTheHookAndExitsWithOne) {
    EXPECT_EXIT(
        {
            MsgAbortHook = [] { std::fputs("hook\n", stdout); };
            MsgAbort("BufferGenShift: pos=%lu n=%lu", 10ul, 4ul);
        },
        testing::ExitedWithCode(1), "");
}

}  // namespace
