// Messages and language: every module reports through these functions instead of printing.
// A text may hold a German half, a '|', and an English half; MsgLanguage picks the half.
#pragma once

#include <cstdint>

// Message kinds.
inline constexpr int16_t MsgKindError = 0;
inline constexpr int16_t MsgKindWarning = 1;
inline constexpr int16_t MsgKindAbort = 2;
inline constexpr int16_t MsgKindInfo = 3;

// Character sets for MsgTextCharSet and MsgConsoleCharSet.
inline constexpr int16_t MsgCharSetWindows = 0;  // code page 1252, the library's own texts
inline constexpr int16_t MsgCharSetOem = 1;      // code page 437
inline constexpr int16_t MsgCharSetUtf8 = 2;     // the console on Linux

inline constexpr int MsgPhraseCount = 34;
inline constexpr int MsgBufferSize = 1025;  // format and message buffers
inline constexpr int MsgSlotCount = 8;
inline constexpr int MsgSlotSize = 80;

// Phrase numbers that other modules use by name.
enum MsgPhrase : int {
    MsgPhraseAbortPrefix = 7,
    MsgPhraseErrorPrefix = 8,
    MsgPhraseOutOfMemory = 10,
    MsgPhraseOutOfRange = 11,
    MsgPhraseNotFound = 12,
    MsgPhraseIllegal = 13,
    MsgPhraseNotConsistent = 14,
    MsgPhraseNotDefined = 15,
    MsgPhraseNotSupported = 16,
    MsgPhraseNotImplemented = 17,
    MsgPhraseOnOpening = 23,
    MsgPhraseOnReading = 24,
    MsgPhraseOnWriting = 25,
    MsgPhraseOnCreating = 26,
    MsgPhraseIsMissing = 28,
    MsgPhraseOverflow = 30,
    MsgPhraseDone = 31,
    MsgPhraseAborted = 32,
};

using MsgOutputFn = int32_t (*)(int16_t kind, char* text);
using MsgAbortFn = void (*)();

// Settings and hooks: plain variables a host program may set.
extern int16_t MsgLanguage;       // 0 German, 1 English
extern int16_t MsgLanguageCount;  // 2
extern const char* MsgPhrases[MsgPhraseCount][2];
extern MsgOutputFn MsgOutputHook;  // MsgPrintConsole
extern MsgAbortFn MsgAbortHook;    // none
extern int16_t MsgInfoOff;
extern int16_t MsgTextCharSet;     // MsgCharSetWindows
extern int16_t MsgConsoleCharSet;  // MsgCharSetOem on Windows, MsgCharSetUtf8 on Linux
extern int16_t MsgExitCode;        // 1

// The phrase of pair `phrase` in the current language.
const char* MsgPhrase(int phrase);

// Reporting. Each returns what the output hook returned.
[[gnu::format(printf, 1, 2)]] int32_t MsgError(const char* format, ...);
[[gnu::format(printf, 1, 2)]] int32_t MsgWarning(const char* format, ...);
[[gnu::format(printf, 1, 2)]] [[noreturn]] void MsgAbort(const char* format, ...);
[[gnu::format(printf, 1, 2)]] void MsgInfo(const char* format, ...);

// The default output hook: prefix by kind, convert to the console's character set, print a line.
int32_t MsgPrintConsole(int16_t kind, char* text);

// Ready-made shapes.
int32_t MsgErrorIn(const char* name);
int32_t MsgErrorText(const char* name, const char* text);
int32_t MsgErrorText2(const char* name, const char* text1, const char* text2);
int32_t MsgErrorMemory(const char* name);
int32_t MsgErrorOverflow(const char* name);
int32_t MsgErrorOverflow2(const char* name, const char* text);
int32_t MsgWarningFileNotFound(const char* path);
int32_t MsgErrorFileNotFound(const char* path);
int32_t MsgWarningNotFound(const char* text1, const char* text2);
int32_t MsgErrorNotFound(const char* text1, const char* text2);
int32_t MsgWarningEnd(const char* text, int16_t aborted);
int32_t MsgWarningDone(const char* text);
int32_t MsgWarningAborted(const char* text);

// Language halves. The unbounded forms rely on the caller's buffer holding the half;
// MsgTextLangN never writes more than `size` bytes (the text is cut to fit).
void MsgTextLang(const char* text, int16_t language, char* buffer);
void MsgTextLangN(const char* text, int16_t language, char* buffer, int32_t size);
void MsgTextCopy(char* buffer, const char* text);
void MsgTextAppend(char* string, const char* text);

// Rotating slots of 80 characters; a slot stays valid for eight further slot texts.
[[gnu::format(printf, 1, 2)]] char* MsgSlotPrintf(const char* format, ...);
char* MsgSlotText(const char* text);

// Language variant of a file in the folder "ENG" beside it; path is a 260-byte buffer.
int16_t MsgLangFile(char* path, int16_t language);

[[noreturn]] void MsgExit();
