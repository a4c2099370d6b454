// The entry every fuzz target defines, and a scratch file for readers that take a path.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Readers that take a path get the input through one scratch file per process.
inline std::string FuzzWriteScratch(const uint8_t* data, size_t size, const char* ext) {
    static const std::string path =
        (std::filesystem::temp_directory_path() /
         ("rastrex-fuzz-" + std::to_string(std::random_device{}()) + ext))
            .string();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return path;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}
