// Shared helpers for the tests: restoring module variables, capturing messages, temporary
// folders and running the built program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/msg.h"
#include "image/reader.h"

// Sets a module variable for the rest of a scope and restores it afterwards.
template <typename T>
class ScopedValue {
  public:
    ScopedValue(T& variable, T value) : variable_(variable), saved_(variable) { variable_ = value; }
    ~ScopedValue() { variable_ = saved_; }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

  private:
    T& variable_;
    T saved_;
};

// Captures every report (kind and text as the hook receives it) instead of printing it.
struct CapturedMessage {
    int16_t kind;
    std::string text;
};

class MsgCapture {
  public:
    MsgCapture();
    ~MsgCapture();
    MsgCapture(const MsgCapture&) = delete;
    MsgCapture& operator=(const MsgCapture&) = delete;

    const std::vector<CapturedMessage>& messages() const { return messages_; }
    // All texts, one per line, for readable assertions.
    std::string Text() const;
    void Clear() { messages_.clear(); }
    int32_t result = 0;  // what the hook returns

  private:
    static int32_t Hook(int16_t kind, char* text);
    std::vector<CapturedMessage> messages_;
    MsgOutputFn savedHook_;
    MsgCapture* savedActive_;
};

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// The entries of a folder (files, folders and links alike).
int EntriesIn(const std::filesystem::path& dir);

// While it lives, the progress hook puts a folder holding a file where `target` is when a pass
// ends: a replacing write then cannot give its finished file that name.
class BlockTargetAtEnd {
  public:
    explicit BlockTargetAtEnd(const std::string& target);
    ~BlockTargetAtEnd();
    BlockTargetAtEnd(const BlockTargetAtEnd&) = delete;
    BlockTargetAtEnd& operator=(const BlockTargetAtEnd&) = delete;

  private:
    static int16_t Hook(const Image* image, uint16_t row, uint16_t rowCount);
    ImageProgressFn savedHook_;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// Runs a program with its arguments in `dir` (through the shell on Linux, directly on Windows);
// stdout is captured, stderr discarded.
struct ProcessResult {
    int exitCode;
    std::string out;
};
ProcessResult RunProcess(const std::string& dir, const std::vector<std::string>& args);
#if defined(_WIN32)
// A text of the tests (UTF-8) in UTF-16, and the command line that gives a program these
// arguments as the runtime's start-up code splits them.
std::wstring WideOf(const std::string& text);
std::wstring CommandLineOf(const std::vector<std::string>& args);
#endif
std::string ShellQuote(const std::string& text);

// ---- where Linux and Windows differ ----
// A text of the platform's file names for a path (std::filesystem gives wide text on Windows).
inline std::string PathText(const std::filesystem::path& path) { return path.string(); }

// A pipe with a name in the file system, whose other end a thread reads to the end: a FIFO on
// Linux, a named pipe (\\.\pipe\...) on Windows. Received() waits for the writer to close.
class PipeReader {
  public:
    explicit PipeReader(const TempDir& dir);
    ~PipeReader();
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    const std::string& path() const { return path_; }
    std::string Received();

  private:
    struct State;
    std::string path_;
    State* state_;
};

// The console's bytes for a text given in UTF-8 (the tests' sources): UTF-8 and LF line ends
// on Linux; on Windows code page 437 and CR LF, as a Windows console program writes them. Only
// the characters the tests use are known; any other gives "?".
std::string ConsoleBytes(const std::string& utf8);
// The Windows form on any platform: code page 437, CR LF when crLf is set.
std::string WindowsConsoleBytes(const std::string& utf8, bool crLf);
// The same characters with the line ends kept as LF: what a capture of the test program's own
// standard output gives back (GoogleTest reads it in text mode, which undoes CR LF).
std::string ConsoleChars(const std::string& utf8);
