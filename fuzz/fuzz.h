// The entry every fuzz target defines, a private scratch folder for readers that take a path or
// read fixed file names from the current folder, and a small reader of structured fuzz input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Output hook for the message system: reports are expected and stay quiet, unless the
// environment variable RASTREX_FUZZ_MESSAGES is set (to see what a reproducer reports). The
// reports are counted.
inline int32_t FuzzMessageCount = 0;
inline int32_t FuzzMessages(int16_t /*kind*/, char* text) {
    static const bool show = std::getenv("RASTREX_FUZZ_MESSAGES") != nullptr;
    if (show) std::fprintf(stderr, "%s\n", text);
    ++FuzzMessageCount;
    return 0;
}

// A reader reports each fault once: more reports than a few plus one for every two bytes of
// input mean it reports over and over without reading on.
inline void FuzzCheckMessages(size_t size) {
    if (static_cast<size_t>(FuzzMessageCount) > 32 + size / 2) {
        std::fprintf(stderr, "%d reports for %zu bytes of input\n", FuzzMessageCount, size);
        std::abort();
    }
    FuzzMessageCount = 0;
}

// One folder per process under the system's temporary folder, made on first use and removed
// when the process ends, so parallel fuzzing jobs never share or leave files.
inline const std::filesystem::path& FuzzScratchDir() {
    struct Dir {
        std::filesystem::path path;
        Dir() {
            path = std::filesystem::temp_directory_path() /
                   ("rastrex-fuzz-" + std::to_string(std::random_device{}()));
            std::filesystem::create_directories(path);
        }
        ~Dir() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Dir dir;
    return dir.path;
}

// Makes the scratch folder the current folder (once), for readers of fixed file names.
inline void FuzzEnterScratchDir() {
    static const bool entered = [] {
        std::filesystem::current_path(FuzzScratchDir());
        return true;
    }();
    (void)entered;
}

// Writes the bytes to a file in the scratch folder and returns its path.
inline std::string FuzzWriteFile(const char* name, const uint8_t* data, size_t size) {
    std::string path = (FuzzScratchDir() / name).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();  // a fuzz run without its scratch file tests nothing
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

// Readers that take a path get the input through one scratch file per process.
inline std::string FuzzWriteScratch(const uint8_t* data, size_t size, const char* ext) {
    return FuzzWriteFile((std::string("input") + ext).c_str(), data, size);
}

// Takes numbers and texts off the front of the input; past its end everything reads as zero.
class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t Byte() { return size_ > 0 ? (--size_, *data_++) : uint8_t{0}; }
    // Low byte first; the two reads are sequenced so every compiler takes the same bytes.
    uint16_t Word() {
        uint8_t low = Byte();
        uint8_t high = Byte();
        return static_cast<uint16_t>(low | high << 8);
    }
    // A value in [low, high].
    int32_t Range(int32_t low, int32_t high) {
        uint32_t span = static_cast<uint32_t>(high - low) + 1;
        uint32_t raw = span > 256 ? Word() : Byte();
        return low + static_cast<int32_t>(raw % span);
    }
    // Bytes up to (not including) the next separator, or to the end.
    std::string_view Until(uint8_t separator) {
        const void* at = size_ > 0 ? std::memchr(data_, separator, size_) : nullptr;
        size_t n =
            at != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(at) - data_) : size_;
        std::string_view part(reinterpret_cast<const char*>(data_), n);
        size_t used = at != nullptr ? n + 1 : n;
        data_ += used;
        size_ -= used;
        return part;
    }
    // Everything left.
    std::string_view Rest() {
        std::string_view part(reinterpret_cast<const char*>(data_), size_);
        data_ += size_;
        size_ = 0;
        return part;
    }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

  private:
    const uint8_t* data_;
    size_t size_;
};

// A NUL-terminated copy in a block of exactly its size, so the sanitizer sees any read past the
// terminator.
class FuzzText {
  public:
    explicit FuzzText(std::string_view text) : text_(new char[text.size() + 1]) {
        if (!text.empty()) std::memcpy(text_, text.data(), text.size());
        text_[text.size()] = '\0';
    }
    ~FuzzText() { delete[] text_; }
    FuzzText(const FuzzText&) = delete;
    FuzzText& operator=(const FuzzText&) = delete;
    char* get() const { return text_; }

  private:
    char* text_;
};
