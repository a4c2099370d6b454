// Date texts of any content in every width and style: a text is refused or gives a day number
// that names a real date and comes back unchanged through its standard text.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/msg.h"
#include "base/textfile.h"
#include "fuzz/fuzz.h"

namespace {

// Writes the day number in the width and style into a block of exactly width + 1 bytes.
void ToText(int32_t days, int16_t width, int16_t style) {
    size_t size = static_cast<size_t>(width < 0 ? 0 : width) + 1;
    char* text = new char[size];
    DateToText(&days, width, style, text);
    if (std::strlen(text) != size - 1) std::abort();
    delete[] text;
}

}  // namespace

// Input: a day number for the writer (4 bytes), then the date text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MsgOutputHook = FuzzMessages;
    FuzzInput in(data, size);
    uint32_t low = in.Word();
    uint32_t high = in.Word();
    auto raw = static_cast<int32_t>(low | high << 16);
    FuzzText text(in.Rest());

    static constexpr int16_t Widths[] = {-1, 0, 1, 2, 3, 4, 6, 8, 10, 11, 12, 40, 255, 256};
    for (int16_t width : Widths) {
        for (int16_t style = -1; style <= 2; ++style) {
            int32_t days = -1;
            int16_t result = DateFromText(&days, width, style, text.get());
            if (result != 0) {
                if (days != 0) std::abort();  // a refused text gives no date
                continue;
            }
            int16_t day = 0;
            int16_t month = 0;
            int16_t year = 0;
            if (DaysToDate(&days, &day, &month, &year) != 0) std::abort();
            if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1) std::abort();
            char standard[11];
            DateToTextStd(days, standard);
            int32_t again = 0;
            if (year >= 100 && (DateFromTextStd(&again, standard) != 0 || again != days)) {
                std::abort();
            }
            ToText(days, width, style);
        }
    }

    // Day numbers of any value: a date or a refusal, and texts of exactly their width.
    int16_t day = 0;
    int16_t month = 0;
    int16_t year = 0;
    if (DaysToDate(&raw, &day, &month, &year) == 0 && (month < 1 || month > 12)) std::abort();
    DateWeekday(&raw);
    for (int16_t width : Widths) ToText(raw, width, static_cast<int16_t>(width & 1));
    return 0;
}
