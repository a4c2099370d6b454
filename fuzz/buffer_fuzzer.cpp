// Files of any content loaded into buffers, whole and as text re-flowed to various widths: the
// bytes arrive unchanged, and no re-flowed line is wider than asked.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/buffer.h"
#include "base/msg.h"
#include "fuzz/fuzz.h"

namespace {

// Every line between CR LF pairs of a re-flowed text holds at most width characters (two for
// width 1: the blank in front and one character).
void CheckWidths(const Buffer& buffer, int16_t width) {
    if (width <= 0) return;
    std::string_view text(reinterpret_cast<const char*>(buffer.data), buffer.count);
    size_t limit = width < 2 ? 2 : static_cast<size_t>(width);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        if (end - start > limit) std::abort();
        start = end + 2;
    }
}

}  // namespace

// Input: one width byte, then the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MsgOutputHook = FuzzMessages;
    FuzzInput in(data, size);
    auto chosen = static_cast<int16_t>(in.Byte());
    std::string path = FuzzWriteScratch(in.data(), in.size(), ".txt");

    Buffer whole{};
    if (BufferLoad(&whole, path.c_str()) != 0 || whole.count != in.size() ||
        (in.size() > 0 && std::memcmp(whole.data, in.data(), in.size()) != 0) ||
        whole.data[whole.count] != 0) {
        std::abort();
    }
    BufferRelease(&whole);

    for (int16_t width : {int16_t{-1}, int16_t{0}, int16_t{1}, int16_t{2}, int16_t{3}, chosen,
                          int16_t{255}, int16_t{256}, int16_t{32767}}) {
        Buffer text{};
        if (BufferLoadText(&text, path.c_str(), width) != 0) std::abort();
        if (text.count > text.capacity) std::abort();
        CheckWidths(text, width);
        BufferRelease(&text);
    }
    return 0;
}
