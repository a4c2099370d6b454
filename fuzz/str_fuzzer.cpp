// Texts of any content through the string cursors and field operations that parse outside
// text: every operation stays inside the text and the caller's buffer, and a cursor walk over
// the whole text always moves on.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/msg.h"
#include "base/str.h"
#include "fuzz/fuzz.h"

namespace {

[[noreturn]] void Fail() { std::abort(); }

// Walks the text with one cursor operation chosen per step by the input; each step at a
// character other than the NUL must consume something, and no step passes the NUL.
void Walk(FuzzInput& choice, const char* text, size_t length, char* line, uint32_t size) {
    const char* cursor = text;
    const char* token = nullptr;
    int32_t value = 0;
    int16_t shortValue = 0;
    for (int steps = 0; *cursor != 0; ++steps) {
        if (steps > 4 * static_cast<int>(length) + 8) Fail();  // more steps than characters
        const char* before = cursor;
        switch (choice.Byte() % 8) {
            case 0: StrSkipSep(&cursor); break;
            case 1: StrGetLong(&cursor, &value); break;
            case 2: StrGetShort(&cursor, &shortValue); break;
            case 3: StrScanTo(&cursor, ',', ';'); break;
            case 4: StrGetLineN(&cursor, line, size); break;
            case 5: StrGetLineTrimN(&cursor, line, size); break;
            case 6:
                StrGetToken(&cursor, &token);
                if (token < text || token > text + length) Fail();
                break;
            default: StrGetTokenCopyN(&cursor, line, size); break;
        }
        if (cursor < text || cursor > text + length) Fail();
        if (std::strlen(line) >= size) Fail();
        if (cursor == before) {
            // The number readers and StrScanTo may stop at once; the line reader never does.
            char full[256];
            StrGetLine(&cursor, full);
            if (cursor == before) Fail();
        }
    }
}

}  // namespace

// Input: buffer size, field number, a separator text up to a line feed, then the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MsgOutputHook = FuzzMessages;
    FuzzInput in(data, size);
    auto bufferSize = static_cast<uint32_t>(in.Range(1, 300));
    auto n = static_cast<int16_t>(in.Range(-2, 40));
    FuzzText sep(in.Until('\n'));
    std::string_view rest = in.Rest();
    FuzzInput choice(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
    FuzzText text(rest);
    const char* t = text.get();
    size_t length = std::strlen(t);

    char* out = new char[bufferSize];
    out[0] = 0;
    Walk(choice, t, length, out, bufferSize);

    // Field operations whose output may be as long as the text get a buffer of its length.
    char* whole = new char[length + 1];
    char c = sep.get()[0];
    StrFieldChar(t, c, n, whole);
    StrFieldStr(t, sep.get(), n, whole);
    if (StrFieldCharN(t, c, n, out, bufferSize) == 0 && std::strlen(out) >= bufferSize) Fail();
    if (StrFieldStrN(t, sep.get(), n, out, bufferSize) == 0 && std::strlen(out) >= bufferSize)
        Fail();
    int16_t field = 0;
    StrFieldShort(t, sep.get(), n, &field);
    StrFieldShortDef(t, sep.get(), n, &field, 5);
    const char* between = StrBetween(t, sep.get(), ",", whole);
    if (between != nullptr && (between < t || between > t + length)) Fail();
    StrBetweenN(t, sep.get(), nullptr, out, bufferSize);
    if (std::strlen(out) >= bufferSize) Fail();

    char front[81];
    char end[81];
    StrFindSepGetFrontEnd(t, sep.get(), front, end);

    int32_t at = 0;
    StrIndex(t, c, &at);
    StrIndexN(t, c, bufferSize);
    StrCountStr(t, sep.get());
    StrFindPos(t, sep.get(), &at);
    StrCmpOrder(t, sep.get());

    // Edits in place on a copy with room for what they may add.
    std::memcpy(whole, t, length + 1);
    StrTrimLineEnd(whole);
    StrTrim(whole);
    StrCutAtN(whole, c);
    StrReplaceAllN(whole, static_cast<uint32_t>(length + 1), sep.get(), "{}");
    delete[] whole;
    delete[] out;
    return 0;
}
