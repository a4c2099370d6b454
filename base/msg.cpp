// Message system: language selection, formatting into fixed buffers, the output hook and the
// console printer. Nothing here allocates; every buffer is fixed and every copy is bounded.
#include "base/msg.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/chartab.h"
#include "base/file.h"
#include "platform/sys.h"

// clang-format off
const char* MsgPhrases[MsgPhraseCount][2] = {
    {"GER", "ENG"},
    {"Sprache", "language"},
    {"Deutsch", "English"},
    {"PROGRAMMABBRUCH", "PROGRAM ABORTED"},
    {"FEHLER", "ERROR"},
    {"WARNUNG", "WARNING"},
    {"INFORMATION", "INFORMATION"},
    {"Programm wird abgebrochen", "program is aborted"},
    {"Fehler in ", "Error in "},
    {"Object fehlt", "object is missing"},
    {"Speichermangel", "out of memory"},
    {"ausserhalb des Bereichs", "out of range"},
    {"nicht gefunden", "not found"},
    {"nicht erlaubt", "illegal"},
    {"nicht konsistent", "not consistent"},
    {"nicht definiert", "not defined"},
    {"nicht unterst\xFCtzt", "not supported"},
    {"nicht implementiert", "not implemented"},
    {"nicht installiert", "not installed"},
    {"nicht ausgef\xFChrt", "not executed"},
    {"nicht erzeugt", "not created"},
    {"beim Initialisieren", "on initializing"},
    {"beim Laden", "on loading"},
    {"beim \xD6" "ffnen", "on opening"},
    {"beim Lesen", "on reading"},
    {"beim Schreiben", "on writing"},
    {"beim Erzeugen", "on creating"},
    {"ist gesperrt", "is locked"},
    {"fehlt", "is missing"},
    {"ist doppelt", "is duplicate"},
    {"\xDC" "berlauf", "overflow"},
    {"beendet", "done"},
    {"abgebrochen", "aborted"},
    {", mit ENTER fortsetzen", ", press ENTER to continue"},
};
// clang-format on

int16_t MsgLanguage = 0;
int16_t MsgLanguageCount = 2;
MsgOutputFn MsgOutputHook = MsgPrintConsole;
MsgAbortFn MsgAbortHook = nullptr;
int16_t MsgInfoOff = 0;
int16_t MsgTextCharSet = MsgCharSetWindows;
int16_t MsgConsoleCharSet = SysConsoleCharSet;
static_assert(SysConsoleCharSet == MsgCharSetOem || SysConsoleCharSet == MsgCharSetUtf8);
int16_t MsgExitCode = 1;
int16_t MsgConsoleFailed = 0;

namespace {

char formatBuffer[MsgBufferSize];
char messageBuffer[MsgBufferSize];
char slots[MsgSlotCount][MsgSlotSize];
int16_t slotIndex = 0;

// Start and length of the half of `text` that belongs to `language`.
const char* LangHalf(const char* text, int16_t language, size_t* length) {
    const char* start = text;
    const char* bar = std::strchr(text, '|');
    if (bar != nullptr && language == 1) start = bar + 1;
    const char* end = std::strchr(start, '|');
    *length = end != nullptr ? static_cast<size_t>(end - start) : std::strlen(start);
    return start;
}

char* NextSlot() {
    char* slot = slots[slotIndex];
    ++slotIndex;
    if (slotIndex >= MsgSlotCount) slotIndex = 0;
    return slot;
}

// The common path of every report. The format is a runtime text here (language halves),
// so this core carries no format attribute.
int32_t ReportV(int16_t kind, const char* format, va_list args) {
    MsgTextLangN(format, MsgLanguage, formatBuffer, MsgBufferSize);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vsnprintf(messageBuffer, MsgBufferSize, formatBuffer, args);
#pragma GCC diagnostic pop
    return MsgOutputHook(kind, messageBuffer);
}

// Prints one line of the library's character set on the console (standard output, or the
// error stream), converted in place where the console's set is another single-byte one.
int32_t PrintConverted(char* text, bool errorStream) {
    auto print = [errorStream](const char* line) {
        if (errorStream) {
            SysConsoleErrorLine(line);
            return 0;
        }
        return SysConsoleLine(line);
    };
    if (MsgTextCharSet != MsgConsoleCharSet && MsgConsoleCharSet == MsgCharSetUtf8) {
        char line[3 * MsgBufferSize];
        StrConsoleToUtf8(text, line, sizeof line);
        return print(line);
    }
    if (MsgTextCharSet != MsgConsoleCharSet) {
        StrCharSetConvert(text, MsgTextCharSet, MsgConsoleCharSet);
    }
    return print(text);
}

// A line for standard output. The first line it refuses is noted, and said once on the error
// stream with the system's reason; later ones are lost without a word.
void ConsoleLine(char* text) {
    if (PrintConverted(text, false) == 0 || MsgConsoleFailed != 0) return;
    MsgConsoleFailed = 1;
    char notice[MsgBufferSize];
    std::snprintf(notice, sizeof notice, "%sMsgPrintConsole: file=stdout %s%s",
                  MsgPhrase(MsgPhraseErrorPrefix), MsgPhrase(MsgPhraseOnWriting),
                  FileErrorSuffix(SysErrorCode()));
    PrintConverted(notice, true);
}

int32_t Report(int16_t kind, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int32_t result = ReportV(kind, format, args);
    va_end(args);
    return result;
}

}  // namespace

const char* MsgPhrase(int phrase) {
    if (phrase < 0 || phrase >= MsgPhraseCount) return "";
    return MsgPhrases[phrase][MsgLanguage == 1 ? 1 : 0];
}

int32_t MsgError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int32_t result = ReportV(MsgKindError, format, args);
    va_end(args);
    return result;
}

int32_t MsgWarning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int32_t result = ReportV(MsgKindWarning, format, args);
    va_end(args);
    return result;
}

void MsgAbort(const char* format, ...) {
    SysBeep();
    va_list args;
    va_start(args, format);
    ReportV(MsgKindAbort, format, args);
    va_end(args);
    if (MsgAbortHook != nullptr) MsgAbortHook();
    std::exit(1);
}

void MsgInfo(const char* format, ...) {
    if (MsgInfoOff != 0) return;
    va_list args;
    va_start(args, format);
    ReportV(MsgKindInfo, format, args);
    va_end(args);
}

int32_t MsgPrintConsole(int16_t kind, char* text) {
    // The prefix goes in front within the message buffer's size; a text that would not fit
    // with it is cut at the end.
    const char* prefix = "";
    if (kind == MsgKindError) prefix = MsgPhrase(MsgPhraseErrorPrefix);
    if (kind == MsgKindAbort) prefix = MsgPhrase(MsgPhraseAbortPrefix);
    size_t prefixLength = std::strlen(prefix);
    if (prefixLength > 0) {
        size_t textLength = std::strlen(text);
        size_t room = MsgBufferSize - 1 - prefixLength;
        if (textLength > room) textLength = room;
        std::memmove(text + prefixLength, text, textLength);
        std::memcpy(text, prefix, prefixLength);
        text[prefixLength + textLength] = '\0';
    }
    ConsoleLine(text);
    return 0;
}

int32_t MsgErrorIn(const char* name) { return Report(MsgKindError, name); }

int32_t MsgErrorText(const char* name, const char* text) { return MsgError("%s: %s", name, text); }

int32_t MsgErrorText2(const char* name, const char* text1, const char* text2) {
    return MsgError("%s: %s %s", name, text1, text2);
}

int32_t MsgErrorMemory(const char* name) {
    return MsgError("%s: %s", name, MsgPhrase(MsgPhraseOutOfMemory));
}

int32_t MsgErrorOverflow(const char* name) {
    return MsgError("%s: %s", name, MsgPhrase(MsgPhraseOverflow));
}

int32_t MsgErrorOverflow2(const char* name, const char* text) {
    return MsgError("%s: %s %s", name, text, MsgPhrase(MsgPhraseOverflow));
}

int32_t MsgWarningFileNotFound(const char* path) {
    return MsgWarning("File %s %s", path, MsgPhrase(MsgPhraseNotFound));
}

int32_t MsgErrorFileNotFound(const char* path) {
    return MsgError("File %s %s", path, MsgPhrase(MsgPhraseNotFound));
}

int32_t MsgWarningNotFound(const char* text1, const char* text2) {
    return MsgWarning("%s %s %s", text1, text2, MsgPhrase(MsgPhraseNotFound));
}

int32_t MsgErrorNotFound(const char* text1, const char* text2) {
    return MsgError("%s %s %s", text1, text2, MsgPhrase(MsgPhraseNotFound));
}

int32_t MsgWarningEnd(const char* text, int16_t aborted) {
    char half[MsgSlotSize];
    MsgTextLangN(text, MsgLanguage, half, sizeof half);
    return MsgWarning("%s %s", half, MsgPhrase(aborted != 0 ? MsgPhraseAborted : MsgPhraseDone));
}

int32_t MsgWarningDone(const char* text) { return MsgWarningEnd(text, 0); }

int32_t MsgWarningAborted(const char* text) { return MsgWarningEnd(text, 1); }

void MsgTextLang(const char* text, int16_t language, char* buffer) {
    size_t length = 0;
    const char* start = LangHalf(text, language, &length);
    std::memmove(buffer, start, length);
    buffer[length] = '\0';
}

void MsgTextLangN(const char* text, int16_t language, char* buffer, int32_t size) {
    if (size <= 0) return;
    size_t length = 0;
    const char* start = LangHalf(text, language, &length);
    if (length > static_cast<size_t>(size) - 1) length = static_cast<size_t>(size) - 1;
    std::memmove(buffer, start, length);
    buffer[length] = '\0';
}

void MsgTextCopy(char* buffer, const char* text) { MsgTextLang(text, MsgLanguage, buffer); }

void MsgTextAppend(char* string, const char* text) {
    MsgTextLang(text, MsgLanguage, string + std::strlen(string));
}

char* MsgSlotPrintf(const char* format, ...) {
    char* slot = NextSlot();
    va_list args;
    va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vsnprintf(slot, MsgSlotSize, format, args);
#pragma GCC diagnostic pop
    va_end(args);
    return slot;
}

char* MsgSlotText(const char* text) {
    char* slot = NextSlot();
    MsgTextLangN(text, MsgLanguage, slot, MsgSlotSize);
    return slot;
}

int16_t MsgLangFile(char* path, int16_t language) {
    if (language <= 0) return 0;
    // The variant lives in the folder "ENG" beside the file: "ENG" goes in front of the last
    // separator, with the separator the path uses. A bare name gets "ENG/" in front, this
    // platform's separator. A result that would not fit 259 characters is not looked for.
    char work[FilePathSize];
    size_t length = std::strlen(path);
    if (length + 4 > FilePathSize - 1) return -1;
    const char* back = std::strrchr(path, '\\');
    const char* slash = std::strrchr(path, '/');
    const char* last = back > slash ? back : slash;
    if (last != nullptr) {
        size_t at = static_cast<size_t>(last - path);
        std::snprintf(work, sizeof work, "%.*s%cENG%s", static_cast<int>(at), path, *last, last);
    } else {
        std::snprintf(work, sizeof work, "ENG%c%s", SysPathSeparator, path);
    }
    if (FileExists(work) == 0) return -1;
    std::memcpy(path, work, std::strlen(work) + 1);
    return 0;
}

void MsgExit() { std::exit(MsgExitCode); }
