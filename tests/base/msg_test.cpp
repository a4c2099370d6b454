/*
 * Checks how messages are built, reported, printed and matched to a language. Texts may hold a
 * German and an English half joined by a bar, and the global MsgLanguage decides which half is
 * used. The report tests install a MsgCapture and look at the kind and text that reach it, while
 * the printer tests call MsgPrintConsole directly and read back what landed on standard output.
 * Language, character sets and switches are globals, so a test that needs other values holds them
 * in ScopedValue objects, and the rest count on the defaults.
 */
#include "base/msg.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/support.h"

namespace {

// Language 1 takes the text between the first bar and the next, so "a|b|c" gives "b"; the other
// values tried, 0 and 2, take what stands before the first bar. A text without a bar serves every
// language, and an empty half stays empty instead of falling back to the other one.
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
    // Filled without a terminator, so the comparison below also proves that one is written: three
    // letters of "uvwxyz" fit and the fourth byte takes the zero.
    char buffer[4] = {'x', 'x', 'x', 'x'};
    MsgTextLangN("abcdef|uvwxyz", 1, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "uvw");
}

TEST(MsgReports, KindsReachTheHookWithTheirText) {
    ScopedValue language(MsgLanguage, int16_t{1});
    MsgCapture capture;
    // The hook's answer is passed back to the caller, which the eight reports before MsgInfo
    // confirm by returning 7.
    capture.result = 7;
    EXPECT_EQ(MsgError("ImageWriteFile_JPG: file=%s %s", "maze.jpg", MsgPhrase(MsgPhraseOnOpening)),
              7);
    EXPECT_EQ(MsgWarning("Warnung|warning %hd", int16_t{3}), 7);
    EXPECT_EQ(MsgErrorMemory("ImageWriteFile_TIF"), 7);
    EXPECT_EQ(MsgErrorOverflow2("BufferAdd", "n=3"), 7);
    EXPECT_EQ(MsgWarningFileNotFound("PALETTE.FIL"), 7);
    EXPECT_EQ(MsgErrorNotFound("Key", "x"), 7);
    // This report picks the language half of its argument itself, so "reading" alone appears in
    // the text.
    EXPECT_EQ(MsgWarningAborted("Lesen|reading"), 7);
    EXPECT_EQ(MsgErrorIn("FileWriteBufferFlush"), 7);
    MsgInfo("info");
    // Asserted rather than expected, because the lines below index up to message 8.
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
    // Only the format is split at the bar, before the arguments go in. Splitting the finished text
    // would cut this one to "Datei".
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
    // The text goes in as an argument, so the cut happens while formatting; one byte of the buffer
    // is kept for the terminator.
    MsgError("%s", longText.c_str());
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.messages()[0].text.size(), static_cast<size_t>(MsgBufferSize - 1));
}

// The slots form a ring of eight. A returned pointer keeps its text through seven further calls,
// and the eighth overwrites it, as "9" replaces "1" here.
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
    // The printer puts its prefix in front within the same buffer, so it needs a writable one of
    // full message size, not a literal.
    char buffer[MsgBufferSize];
    std::snprintf(buffer, sizeof buffer, "%s", text);
    testing::internal::CaptureStdout();
    MsgPrintConsole(kind, buffer);
    return testing::internal::GetCapturedStdout();
}

// In the console's character set with the platform's line end: UTF-8 and LF on Linux, code
// page 437 and CR LF on Windows (ConsoleChars).
TEST(MsgPrintConsole, PrefixesByKindAndPrintsInTheConsoleCharSet) {
    // The literal is split after \xD6 because a hex escape would swallow the following "ff" as
    // more digits. The single byte 0xD6 comes out as the two UTF-8 bytes C3 96 where the console
    // uses UTF-8.
    EXPECT_EQ(PrintedBy(MsgKindError,
                        "ImageWriteFile_JPG: file=x.jpg beim \xD6"
                        "ffnen"),
              ConsoleChars("Fehler in ImageWriteFile_JPG: file=x.jpg beim \xC3\x96"
                           "ffnen\n"));
    EXPECT_EQ(PrintedBy(MsgKindAbort, "BufferGenShift: pos=10 n=4"),
              ConsoleChars("Programm wird abgebrochenBufferGenShift: pos=10 n=4\n"));
    // Warnings and unknown kinds such as 9 are printed without a prefix.
    EXPECT_EQ(PrintedBy(MsgKindWarning, "syntax: rastrex file"),
              ConsoleChars("syntax: rastrex file\n"));
    EXPECT_EQ(PrintedBy(9, "other"), ConsoleChars("other\n"));
    // The prefix follows the language in force at the time of printing, not only the text.
    ScopedValue language(MsgLanguage, int16_t{1});
    EXPECT_EQ(PrintedBy(MsgKindError, "x"), ConsoleChars("Error in x\n"));
    EXPECT_EQ(PrintedBy(MsgKindAbort, "x"), ConsoleChars("program is abortedx\n"));
}

TEST(MsgPrintConsole, ConsoleCharSetOfThePlatform) {
#if defined(_WIN32)
    EXPECT_EQ(MsgConsoleCharSet, MsgCharSetOem);
#else
    EXPECT_EQ(MsgConsoleCharSet, MsgCharSetUtf8);
#endif
    ScopedValue charset(MsgConsoleCharSet, MsgCharSetUtf8);
    // The expected letter is written as raw bytes and only the line end goes through ConsoleChars,
    // since that helper follows the platform and not the character set chosen above.
    EXPECT_EQ(PrintedBy(MsgKindWarning, "\xD6"), ConsoleChars("\n").insert(0, "\xC3\x96"));
}

TEST(MsgPrintConsole, OemConsoleGetsCodePage437) {
    ScopedValue charset(MsgConsoleCharSet, MsgCharSetOem);
    EXPECT_EQ(PrintedBy(MsgKindWarning, "\xD6\xFC"), "\x99\x81" + ConsoleChars("\n"));
    // With text and console in the same character set the bytes pass through unconverted.
    ScopedValue same(MsgTextCharSet, MsgCharSetOem);
    EXPECT_EQ(PrintedBy(MsgKindWarning, "\xD6"), "\xD6" + ConsoleChars("\n"));
}

// Linux only: under Wine the C runtime reports a write into a pipe whose reader is gone as
// done, so the refusal cannot be made there.
#if !defined(_WIN32)
// Standard output that takes nothing (a pipe whose reader is gone): the first refused line is
// noted and said once on the error stream, with the reason; later ones are lost quietly.
TEST(MsgPrintConsole, RefusedStandardOutputIsNotedAndSaidOnce) {
    // Anything still buffered must go to the real output before descriptor 1 is redirected, or it
    // would end up in the dead pipe.
    std::fflush(stdout);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    const int saved = dup(1);
    dup2(ends[1], 1);
    close(ends[1]);
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process.
    // Ignored, the write fails with an error the printer can report.
    auto* previous = signal(SIGPIPE, SIG_IGN);
    int16_t noted = 0;
    std::string said;
    {
        ScopedValue failed(MsgConsoleFailed, int16_t{0});
        testing::internal::CaptureStderr();
        char first[MsgBufferSize] = "one";  // the printer puts its prefix in front in place
        char second[MsgBufferSize] = "two";
        MsgPrintConsole(MsgKindError, first);
        MsgPrintConsole(MsgKindWarning, second);
        said = testing::internal::GetCapturedStderr();
        // Copied out here because the flag is held by a ScopedValue that ends with this block.
        noted = MsgConsoleFailed;
    }
    // Standard output is put back before the checks, so that their failure messages can be seen.
    dup2(saved, 1);
    close(saved);
    signal(SIGPIPE, previous);
    EXPECT_EQ(noted, 1);
    EXPECT_EQ(said,
              "Fehler in MsgPrintConsole: file=stdout beim Schreiben (Leser der Pipe beendet)\n");
}
#endif

TEST(MsgLangFile, FindsTheVariantInTheEnglishFolder) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "ENG");
    WriteFileBytes((dir.path() / "ENG" / "maze.pal").string(), "x");
    WriteFileBytes(dir.File("only.pal"), "x");
#if !defined(_WIN32)
    // Linux: a backslash path names a file whose name holds the backslashes.
    WriteFileBytes(dir.File("C:\\maps\\ENG\\maze.pal"), "x");
#endif

    char path[260];
    std::snprintf(path, sizeof path, "%s", dir.File("maze.pal").c_str());
    EXPECT_EQ(MsgLangFile(path, 0), 0);  // language 0: untouched, nothing looked up
    EXPECT_EQ(std::string(path), dir.File("maze.pal"));
    EXPECT_EQ(MsgLangFile(path, 1), 0);
    EXPECT_EQ(std::string(path), (dir.path() / "ENG" / "maze.pal").string());

    std::snprintf(path, sizeof path, "%s", dir.File("only.pal").c_str());
    // Without a variant in the ENG folder the answer is -1 and the path stays as it was, so a
    // caller can go on with the original file.
    EXPECT_EQ(MsgLangFile(path, 1), -1);
    EXPECT_EQ(std::string(path), dir.File("only.pal"));

    const auto cwd = std::filesystem::current_path();
    // The names below are relative, and on Linux that includes the backslash path, so they are
    // looked up in the current folder.
    std::filesystem::current_path(dir.path());
#if !defined(_WIN32)
    // The folder goes in after the last backslash and is followed by another one, whatever the
    // platform's own separator is.
    std::snprintf(path, sizeof path, "%s", "C:\\maps\\maze.pal");
    EXPECT_EQ(MsgLangFile(path, 1), 0);
    EXPECT_STREQ(path, "C:\\maps\\ENG\\maze.pal");
#endif
    // A bare name: the platform's separator, '\\' on Windows and '/' on Linux.
    std::snprintf(path, sizeof path, "%s", "maze.pal");
    EXPECT_EQ(MsgLangFile(path, 2), 0);
#if defined(_WIN32)
    EXPECT_STREQ(path, "ENG\\maze.pal");
#else
    EXPECT_STREQ(path, "ENG/maze.pal");
#endif
    std::filesystem::current_path(cwd);

    // The 257 letters fit the 260-byte buffer, but "ENG", a separator and the terminator would
    // bring them to 262, so the path has to stay untouched.
    std::string tooLong(257, 'a');
    std::snprintf(path, sizeof path, "%s", tooLong.c_str());
    EXPECT_EQ(MsgLangFile(path, 1), -1);
    EXPECT_EQ(std::string(path), tooLong);
}

TEST(MsgAbortDeathTest, ReportsRunsTheHookAndExitsWithOne) {
    // The statement runs in a child process, so neither the hook set there nor the exit touches
    // the other tests.
    EXPECT_EXIT(
        {
            MsgAbortHook = [] { std::fputs("hook\n", stdout); };
            MsgAbort("BufferGenShift: pos=%lu n=%lu", 10ul, 4ul);
        },
        testing::ExitedWithCode(1), "");
}

}  // namespace
