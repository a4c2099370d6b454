/*
 * Helpers for tests that need to observe or disturb the program from outside. Scoped objects swap
 * a global hook in their constructor and put the old one back in their destructor, so they must
 * end in the reverse order of their creation. Programs are run with their standard output
 * collected and their exit code returned. A pipe reader collects on its own thread what is written
 * to a named pipe. Byte-exact file access and console text conversion supply the values to compare
 * with.
 */
#include "tests/support/support.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace {
// The capture that the static Hook hands messages to, since a plain function pointer carries no
// object; null while no capture exists.
MsgCapture* active = nullptr;
// The path for the static progress hook, which has no object to read it from; one blocked target
// at a time.
std::string blockedTarget;
}  // namespace

// Saves both the hook and the active capture, so that captures nest: the inner one takes the
// messages until it ends, then the outer one goes on.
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

// Counts direct entries only, subdirectories as one each, and throws when the directory cannot be
// opened.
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
    // Acts only on the call that reports the last row, and only while nothing has the target's
    // name yet. The file inside keeps the directory from being empty, so neither a plain remove
    // nor a rename of a file onto it can succeed.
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
        // create_directory returns false when the name already exists, and the loop then draws
        // another number; other failures throw.
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    // A test may have taken away the owner's rights to the directory, which would stop the
    // removal, so they are added first. The error code overloads keep a failure from throwing out
    // of the destructor.
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened gives an empty string, just as an empty file does.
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

// Nothing is special to the shell within single quotes except the quote itself, which is written
// by closing, adding an escaped quote and opening again: it's becomes 'it'\''s'.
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

#if defined(_WIN32)

namespace {

// One argument as the runtime's start-up code splits a command line: quoted, with backslashes
// doubled only in front of a quote.
std::wstring QuoteArgument(const std::wstring& text) {
    std::wstring quoted = L"\"";
    size_t slashes = 0;
    for (wchar_t c : text) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Backslashes held back are written once the next character is known. Before a quote they
        // double, plus one to escape it: one backslash and a quote give three backslashes and the
        // quote. Before anything else they stay as they are.
        quoted.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
        slashes = 0;
        quoted += c;
    }
    // The closing quote follows these, so they double too; otherwise a path ending in a backslash
    // would escape it and run into the next argument.
    quoted.append(2 * slashes, L'\\');
    return quoted + L"\"";
}

}  // namespace

std::wstring WideOf(const std::string& text) {
    if (text.empty()) return L"";
    const int length = static_cast<int>(text.size());
    // The byte count is room enough, as UTF-8 never needs fewer bytes than UTF-16 needs units: two
    // bytes for é make one unit, four bytes make a surrogate pair.
    std::wstring wide(static_cast<size_t>(length), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), length);
    wide.resize(static_cast<size_t>(n > 0 ? n : 0));
    return wide;
}

std::wstring CommandLineOf(const std::vector<std::string>& args) {
    std::wstring line;
    for (const auto& a : args) line += (line.empty() ? L"" : L" ") + QuoteArgument(WideOf(a));
    return line;
}

// Windows: the program is started directly (no shell), in `dir`, standard output read through
// a pipe, standard error sent to NUL.
ProcessResult RunProcess(const std::string& dir, const std::vector<std::string>& args) {
    ProcessResult result{-1, ""};
    std::wstring line = CommandLineOf(args);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (CreatePipe(&readEnd, &writeEnd, &inherit, 0) == 0) return result;
    // The child must inherit only the writing end, so the reading end loses the inheritable flag
    // the pipe was created with.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = null;
    start.hStdOutput = writeEnd;
    start.hStdError = null;
    PROCESS_INFORMATION process{};
    std::wstring folder = WideOf(dir);
    // CreateProcessW may write into the command line, hence the modifiable buffer.
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.c_str(), &start, &process);
    // With this copy left open the pipe would never report its end, and the read loop would hang
    // after the child's exit.
    CloseHandle(writeEnd);
    if (started != 0) {
        char buffer[4096];
        DWORD n = 0;
        // Reading comes before waiting: a child that fills the pipe blocks until somebody reads,
        // so waiting first could deadlock.
        while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) != 0 && n > 0) {
            result.out.append(buffer, n);
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(process.hProcess, &code) != 0)
            result.exitCode = static_cast<int>(code);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(readEnd);
    if (null != INVALID_HANDLE_VALUE) CloseHandle(null);
    return result;
}

#else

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
    // The low seven bits hold a terminating signal and the next byte the exit code: 0x0300 gives
    // 3, while 0x0009 (signal 9) gives -1, as does a failed pclose.
    result.exitCode = (status >= 0 && (status & 0x7F) == 0) ? (status >> 8) & 0xFF : -1;
    return result;
}

#endif

// The reader thread alone writes received while it runs, so other threads may read it only after
// the join.
struct PipeReader::State {
    std::thread reader;
    std::string received;
    bool joined = false;
#if defined(_WIN32)
    HANDLE pipe = INVALID_HANDLE_VALUE;
#endif
};

PipeReader::PipeReader(const TempDir& dir) : state_(new State) {
#if defined(_WIN32)
    (void)dir;
    std::random_device rd;
    path_ = "\\\\.\\pipe\\rastrex-test-" + std::to_string(rd());
    state_->pipe = CreateNamedPipeA(path_.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                                    1, 0, 65536, 0, nullptr);
    HANDLE pipe = state_->pipe;
    state_->reader = std::thread([this, pipe] {
        if (pipe == INVALID_HANDLE_VALUE) return;
        // A writer that came (and perhaps went) first is no failure: its bytes wait in the pipe.
        ConnectNamedPipe(pipe, nullptr);
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) != 0 && n > 0) {
            state_->received.append(buffer, n);
        }
    });
#else
    path_ = dir.File("pipe");
    // An empty path marks the failure: the thread then returns at once and received stays empty.
    if (mkfifo(path_.c_str(), 0600) != 0) path_.clear();
    std::string path = path_;
    state_->reader = std::thread([this, path] {
        if (path.empty()) return;
        // Opening a FIFO for reading blocks until a writer opens it, which is why this happens on
        // a thread of its own.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        state_->received = s.str();
    });
#endif
}

// The first call blocks until the reader has met the end of the data; later calls return the same
// bytes without joining again, which would be an error.
std::string PipeReader::Received() {
    if (!state_->joined) {
        state_->reader.join();
        state_->joined = true;
    }
    return state_->received;
}

PipeReader::~PipeReader() {
    if (!state_->joined) {
#if defined(_WIN32)
        // Nobody wrote: a client of our own lets the reader finish.
        HANDLE client =
            CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
#else
        if (!path_.empty()) std::ofstream unblock(path_, std::ios::binary);
#endif
        // The thread uses the state, and destroying an unjoined std::thread ends the program, so
        // the join must precede the delete.
        Received();
    }
#if defined(_WIN32)
    if (state_->pipe != INVALID_HANDLE_VALUE) CloseHandle(state_->pipe);
#endif
    delete state_;
}

// Expects valid UTF-8. ASCII passes through, the listed letters become their one-byte code and any
// other character becomes a single question mark. With crLf, é and a newline come out as 82 0D 0A.
std::string WindowsConsoleBytes(const std::string& utf8, bool crLf) {
    // clang-format off
    static const struct { const char* utf8; char oem; } known[] = {
        {"\xC3\xA4", '\x84'}, {"\xC3\xB6", '\x94'}, {"\xC3\xBC", '\x81'}, {"\xC3\x84", '\x8E'},
        {"\xC3\x96", '\x99'}, {"\xC3\x9C", '\x9A'}, {"\xC3\x9F", '\xE1'}, {"\xC3\xA9", '\x82'},
    };
    // clang-format on
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            if (c == '\n' && crLf) out += '\r';
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        char oem = '?';
        for (const auto& k : known) {
            if (utf8.compare(i, 2, k.utf8) == 0) oem = k.oem;
        }
        out += oem;
        // The lead byte tells the sequence's length, so i always lands on the next character: 0xC3
        // skips two bytes, 0xE2 three, 0xF0 four.
        i += c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    }
    return out;
}

std::string ConsoleBytes(const std::string& utf8) {
#if defined(_WIN32)
    return WindowsConsoleBytes(utf8, true);
#else
    return utf8;
#endif
}

// Unlike ConsoleBytes, leaves newlines as a bare LF on Windows too.
std::string ConsoleChars(const std::string& utf8) {
#if defined(_WIN32)
    return WindowsConsoleBytes(utf8, false);
#else
    return utf8;
#endif
}
