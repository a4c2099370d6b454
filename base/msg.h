/// @file
/// Messages and language: every module reports through these functions instead of printing.
/// A text may hold a German half, a '|', and an English half; MsgLanguage picks the half.
/// The console printer writes one line per message on standard output; error lines begin
/// with "Fehler in " ("Error in " in English).
#pragma once

#include <cstdint>

#include "../base/api.h"

RASTREX_API_BEGIN

/// @name Message kinds
/// The kind a report hands to the output hook.
/// @{
inline constexpr int16_t MsgKindError = 0;    ///< MsgError: printed after "Fehler in "
inline constexpr int16_t MsgKindWarning = 1;  ///< MsgWarning: printed as it is
inline constexpr int16_t MsgKindAbort = 2;    ///< MsgAbort: after "Programm wird abgebrochen"
inline constexpr int16_t MsgKindInfo = 3;     ///< MsgInfo: printed as it is
/// @}

/// @name Character sets
/// Values of MsgTextCharSet and MsgConsoleCharSet.
/// @{
inline constexpr int16_t MsgCharSetWindows = 0;  ///< code page 1252, the library's own texts
inline constexpr int16_t MsgCharSetOem = 1;      ///< code page 437
inline constexpr int16_t MsgCharSetUtf8 = 2;     ///< UTF-8, the console on Linux
/// @}

inline constexpr int MsgPhraseCount = 34;   ///< pairs in MsgPhrases
inline constexpr int MsgBufferSize = 1025;  ///< format and message buffers, NUL included
inline constexpr int MsgSlotCount = 8;      ///< rotating slots of MsgSlotPrintf and MsgSlotText
inline constexpr int MsgSlotSize = 80;      ///< bytes of one slot, NUL included

/// Phrase numbers that other modules use by name; MsgPhrase() gives the text.
enum MsgPhrase : int {
    MsgPhraseAbortPrefix = 7,      ///< "Programm wird abgebrochen" / "program is aborted"
    MsgPhraseErrorPrefix = 8,      ///< "Fehler in " / "Error in "
    MsgPhraseOutOfMemory = 10,     ///< "Speichermangel" / "out of memory"
    MsgPhraseOutOfRange = 11,      ///< "ausserhalb des Bereichs" / "out of range"
    MsgPhraseNotFound = 12,        ///< "nicht gefunden" / "not found"
    MsgPhraseIllegal = 13,         ///< "nicht erlaubt" / "illegal"
    MsgPhraseNotConsistent = 14,   ///< "nicht konsistent" / "not consistent"
    MsgPhraseNotDefined = 15,      ///< "nicht definiert" / "not defined"
    MsgPhraseNotSupported = 16,    ///< "nicht unterstützt" / "not supported"
    MsgPhraseNotImplemented = 17,  ///< "nicht implementiert" / "not implemented"
    MsgPhraseOnOpening = 23,       ///< "beim Öffnen" / "on opening"
    MsgPhraseOnReading = 24,       ///< "beim Lesen" / "on reading"
    MsgPhraseOnWriting = 25,       ///< "beim Schreiben" / "on writing"
    MsgPhraseOnCreating = 26,      ///< "beim Erzeugen" / "on creating"
    MsgPhraseIsMissing = 28,       ///< "fehlt" / "is missing"
    MsgPhraseOverflow = 30,        ///< "Überlauf" / "overflow"
    MsgPhraseDone = 31,            ///< "beendet" / "done"
    MsgPhraseAborted = 32,         ///< "abgebrochen" / "aborted"
};

/// Receives every report: its kind and the formatted text (the message buffer, which the hook
/// may change in place). What it returns, the reporting function returns.
using MsgOutputFn = int32_t (*)(int16_t kind, char* text);
/// Runs after an abort report, before the process ends.
using MsgAbortFn = void (*)();

/// @name Settings and hooks
/// Plain variables a host program may set; the library never changes them.
/// @{
extern int16_t MsgLanguage;       ///< 0 German (the default), 1 English
extern int16_t MsgLanguageCount;  ///< 2 languages
/// The fixed phrases: entry [n][MsgLanguage] is phrase n in the current language.
extern const char* MsgPhrases[MsgPhraseCount][2];
extern MsgOutputFn MsgOutputHook;  ///< receives every report; MsgPrintConsole at start
extern MsgAbortFn MsgAbortHook;    ///< none at start
extern int16_t MsgInfoOff;         ///< nonzero: MsgInfo reports nothing
extern int16_t MsgTextCharSet;     ///< the library's texts: MsgCharSetWindows
/// What MsgPrintConsole prints: MsgCharSetOem on Windows, MsgCharSetUtf8 on Linux.
extern int16_t MsgConsoleCharSet;
extern int16_t MsgExitCode;  ///< exit code of MsgExit: 1
/// 1 once standard output refused a line of MsgPrintConsole (said once on the error stream);
/// a program makes its exit code tell. 0 at start.
extern int16_t MsgConsoleFailed;
/// @}

/// The phrase of pair @p phrase (0 ... MsgPhraseCount - 1) in the current language.
const char* MsgPhrase(int phrase);

/// @name Reporting
/// A printf-style format (its current-language half is used) and its arguments are formatted
/// into the message buffer (at most 1024 characters) and handed to MsgOutputHook with the
/// report's kind. Each returns what the output hook returned (0 from MsgPrintConsole).
/// @{

/// Reports an error (kind 0).
[[gnu::format(printf, 1, 2)]] int32_t MsgError(const char* format, ...);
/// Reports a warning (kind 1); the console shows the text without a prefix.
[[gnu::format(printf, 1, 2)]] int32_t MsgWarning(const char* format, ...);
/// Reports an abort (kind 2), calls MsgAbortHook when set, and ends the process with exit code
/// 1 through the runtime's normal exit (exit handlers run, streams are flushed).
[[gnu::format(printf, 1, 2)]] [[noreturn]] void MsgAbort(const char* format, ...);
/// Reports an information (kind 3) unless MsgInfoOff is nonzero, when nothing at all happens.
[[gnu::format(printf, 1, 2)]] void MsgInfo(const char* format, ...);
/// @}

/// The default output hook: puts the prefix of the kind in front of @p text ("Fehler in " for
/// errors, "Programm wird abgebrochen" for aborts, in the current language), converts it from
/// MsgTextCharSet to MsgConsoleCharSet and prints it as one line on standard output.
/// @return 0.
int32_t MsgPrintConsole(int16_t kind, char* text);

/// @name Ready-made shapes
/// Each reports with the format shown (the phrase in the current language) and returns what
/// the output hook returned. "File" stays English in both languages.
/// @{

/// Error: the name itself, used as the format (so it must hold no '%' or '|').
int32_t MsgErrorIn(const char* name);
/// Error: "name: text".
int32_t MsgErrorText(const char* name, const char* text);
/// Error: "name: text1 text2".
int32_t MsgErrorText2(const char* name, const char* text1, const char* text2);
/// Error: "name: Speichermangel" ("name: out of memory").
int32_t MsgErrorMemory(const char* name);
/// Error: "name: Überlauf" ("name: overflow").
int32_t MsgErrorOverflow(const char* name);
/// Error: "name: text Überlauf" ("name: text overflow").
int32_t MsgErrorOverflow2(const char* name, const char* text);
/// Warning: "File path nicht gefunden" ("File path not found").
int32_t MsgWarningFileNotFound(const char* path);
/// Error: "File path nicht gefunden" ("File path not found").
int32_t MsgErrorFileNotFound(const char* path);
/// Warning: "text1 text2 nicht gefunden" ("text1 text2 not found").
int32_t MsgWarningNotFound(const char* text1, const char* text2);
/// Error: "text1 text2 nicht gefunden" ("text1 text2 not found").
int32_t MsgErrorNotFound(const char* text1, const char* text2);
/// Warning: the current-language half of @p text (at most 79 characters), a blank, then
/// "abgebrochen" ("aborted") when @p aborted is nonzero, else "beendet" ("done").
int32_t MsgWarningEnd(const char* text, int16_t aborted);
/// MsgWarningEnd(text, 0).
int32_t MsgWarningDone(const char* text);
/// MsgWarningEnd(text, 1).
int32_t MsgWarningAborted(const char* text);
/// @}

/// @name Language halves
/// The half of a bilingual text that belongs to a language: the part after the first '|' for
/// language 1, the part before it for every other language (the whole text when it has no
/// '|'), each ending at the next '|'. The unbounded forms rely on the caller's buffer holding
/// the half and its NUL.
/// @{

/// Copies the half of @p text for @p language into @p buffer.
void MsgTextLang(const char* text, int16_t language, char* buffer);
/// MsgTextLang writing at most @p size bytes, NUL included (the half is cut to fit).
void MsgTextLangN(const char* text, int16_t language, char* buffer, int32_t size);
/// The current-language half of @p text into @p buffer.
void MsgTextCopy(char* buffer, const char* text);
/// Appends the current-language half of @p text to @p string.
void MsgTextAppend(char* string, const char* text);
/// @}

/// @name Rotating slots
/// Eight slots of 80 bytes for short-lived texts; a slot stays valid for eight further slot
/// texts. Longer texts are cut to 79 characters.
/// @{

/// Formats into the next slot (the format as it is, without language selection).
/// @return the slot.
[[gnu::format(printf, 1, 2)]] char* MsgSlotPrintf(const char* format, ...);
/// The current-language half of @p text in the next slot. @return the slot.
char* MsgSlotText(const char* text);
/// @}

/// Looks for the language variant of a file, in the folder "ENG" beside it (maps/maze.pal gives
/// maps/ENG/maze.pal, a bare name ENG/name). @p path is a 260-byte buffer.
/// @return 0 when @p language is 0 or below (path unchanged) or when the variant exists (path
/// now names it); -1 when it does not or would not fit 259 characters (path unchanged).
int16_t MsgLangFile(char* path, int16_t language);

/// Ends the process through the runtime's exit with MsgExitCode.
[[noreturn]] void MsgExit();

RASTREX_API_END
