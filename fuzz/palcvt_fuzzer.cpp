// "PALCVT.TAB" of any length and content next to a conversion: a table that does not fit the
// palette is rebuilt, and no pixel is looked up outside the table or the palette.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/msg.h"
#include "fuzz/fuzz.h"
#include "image/image.h"
#include "image/palette.h"

// Input: palette size, flags, image width and height, pixels, then the table file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MsgOutputHook = FuzzMessages;
    FuzzEnterScratchDir();
    FuzzInput in(data, size);
    auto count = static_cast<int16_t>(in.Range(1, 256));
    uint8_t flags = in.Byte();
    auto width = static_cast<int16_t>(in.Range(1, 16));
    auto height = static_cast<int16_t>(in.Range(1, 4));

    uint8_t palette[3 * 256];
    for (int i = 0; i < 3 * count; ++i)
        palette[i] = (flags & 1) != 0 ? in.Byte() : PaletteStandard[i];

    Image* source = ImageCreate(width, height, 24);
    Image* destination = ImageCreate8(width, height);
    if (source == nullptr || destination == nullptr) std::abort();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < 3 * width; ++x) source->rows[y][x] = in.Byte();
    }

    PaletteCvtFree();
    std::filesystem::remove("PALCVT.TAB");
    if ((flags & 2) == 0) {
        // Bit 2: the rest repeated to a table's exact length, so short inputs reach the loader.
        std::vector<uint8_t> table(in.data(), in.data() + in.size());
        if ((flags & 4) != 0 && !table.empty()) {
            table.resize(PaletteCvtSize);
            for (size_t i = in.size(); i < table.size(); ++i) table[i] = table[i % in.size()];
        }
        FuzzWriteFile("PALCVT.TAB", table.data(), table.size());
    }
    if (ImageCpyPalette(destination, source, palette, count) != 0) std::abort();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (destination->rows[y][x] >= count) std::abort();
        }
    }
    ImageFree(&source);
    ImageFree(&destination);
    return 0;
}
