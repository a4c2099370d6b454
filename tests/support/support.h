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

// Runs a command line through the shell in `dir`; stdout is captured, stderr discarded.
struct ProcessResult {
    int exitCode;
    std::string out;
};
ProcessResult RunProcess(const std::string& dir, const std::vector<std::string>& args);
std::string ShellQuote(const std::string& text);
