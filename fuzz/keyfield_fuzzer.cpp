// Keyed fields in texts of any content, looked up by names of any content: every value, number,
// block and measure stays inside the text and the caller's buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/keyfield.h"
#include "base/msg.h"
#include "fuzz/fuzz.h"

namespace {

// A found field lies in the text; its value fits the 256 bytes of out.
void CheckFound(const char* found, const char* text, size_t length, const char* out) {
    if (std::strlen(out) > static_cast<size_t>(StrKeyValueMax)) std::abort();
    if (found != nullptr && (found < text || found > text + length)) std::abort();
}

}  // namespace

// Input: settings byte, index (2 bytes), the name up to a line feed, then the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MsgOutputHook = FuzzMessages;
    FuzzInput in(data, size);
    uint8_t settings = in.Byte();
    StrKeySkipAt = static_cast<int16_t>(settings & 1);
    StrTextTitleMax = static_cast<int16_t>(static_cast<int8_t>(settings));
    auto index = static_cast<int16_t>(in.Word());
    FuzzText name(in.Until('\n'));
    FuzzText text(in.Rest());
    const char* t = text.get();
    size_t length = std::strlen(t);

    auto* out = new char[StrKeyValueMax + 1];
    CheckFound(StrKeyFind(t, name.get(), out), t, length, out);
    CheckFound(StrKeyGet(t, name.get(), out), t, length, out);
    CheckFound(StrKeyGetIndexed(t, name.get(), index, out), t, length, out);
    delete[] out;

    int16_t s = 0;
    int32_t l = 0;
    double d = 0;
    StrKeyGetShort(t, name.get(), &s);
    StrKeyGetLong(t, name.get(), &l);
    StrKeyGetDouble(t, name.get(), &d);
    StrKeyGetShortDef(t, name.get(), &s, 7);
    StrKeyGetLongDef(t, name.get(), &l, 7);

    int32_t offset = 0;
    const char* word = StrFindWord(t, name.get());
    if (StrFindWordPos(t, name.get(), &offset) == 0 &&
        (word != t + offset || offset < 0 || static_cast<size_t>(offset) > length)) {
        std::abort();
    }
    StrGetBraceNumber(t, &s);

    auto* front = new char[StrFrontTextMax + 1];
    if (StrFrontText(t, front) != static_cast<int16_t>(std::strlen(front))) std::abort();
    delete[] front;

    for (int16_t flags : {int16_t{0}, StrBlockWhole}) {
        const char* start = nullptr;
        int32_t blockLength = -1;
        if (StrBlockFind(t, name.get(), &start, &blockLength, flags) == 0 &&
            (start < t || blockLength < 0 || start + blockLength > t + length)) {
            std::abort();
        }
    }

    int32_t lines = 0;
    int32_t cols = 0;
    StrTextMeasure(name.get(), t, index & 0xFF, (index >> 8) & 0x7F, &lines, &cols);
    if (lines < 0 || cols < 0) std::abort();
    StrTextMeasure(nullptr, t, 0, 0, &lines, &cols);
    return 0;
}
