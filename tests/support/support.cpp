#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace {
MsgCapture* active = nullptr;
std::string blockedTarget;
}  // namespace

MsgCapture::MsgCapture() : savedHook_(MsgOutputHook), savedActive_(active) {
    active = this;
    MsgOutputHook = Hook;
}

MsgCapture::~MsgCapture() {
    MsgOutputHook = savedHook_;
    active = savedActive_;
}

int32_t MsgCapture::Hook(int16_t kind, char* text) {
    active->messages_.push_back({kind, text});
    return active->result;
}

std::string MsgCapture::Text() const {
    std::string all;
    for (const auto& m : messages_) all += m.text + "\n";
    return all;
}

int EntriesIn(const std::filesystem::path& dir) {
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
    return entries;
}

BlockTargetAtEnd::BlockTargetAtEnd(const std::string& target) : savedHook_(ImageProgressHook) {
    blockedTarget = target;
    ImageProgressHook = Hook;
}

BlockTargetAtEnd::~BlockTargetAtEnd() { ImageProgressHook = savedHook_; }

int16_t BlockTargetAtEnd::Hook(const Image*, uint16_t row, uint16_t rowCount) {
    if (row == rowCount && !std::filesystem::exists(blockedTarget)) {
        std::filesystem::create_directory(blockedTarget);
        WriteFileBytes(blockedTarget + "/inside", "x");
    }
    return 0;
}

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("rastrex-test-" + std::to_string(rd()));
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

ProcessResult RunProcess(const std::string& dir, const std::vector<std::string>& args) {
    std::string command = "cd " + ShellQuote(dir) + " &&";
    for (const auto& a : args) command += " " + ShellQuote(a);
    command += " 2>/dev/null";
    ProcessResult result{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    int status = pclose(pipe);
    result.exitCode = (status >= 0 && (status & 0x7F) == 0) ? (status >> 8) & 0xFF : -1;
    return result;
}
