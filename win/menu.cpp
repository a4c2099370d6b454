// Popup menus from one text and their tracking. Takes a menu text (one entry per line: items
// with braced identifiers, separators, submenu titles, empty lines closing a submenu), gives a
// menu tree, and after tracking the identifier of the command the window was sent.
#include <cstdint>
#include <cstring>

#include "base/msg.h"
#include "base/str.h"
#include "win/draw.h"
#include "win/keybuf.h"

namespace {

// The identifier of a line: after "{=" when the line holds it, else after its first "{";
// 0 without a brace. A number outside the 16-bit range counts as no identifier (the reader
// wraps long digit runs, so those are recognised by their length).
int16_t LineIdentifier(const char* line) {
    const char* at = std::strstr(line, "{=");
    if (at != nullptr) {
        at += 2;
    } else {
        at = std::strchr(line, '{');
        if (at == nullptr) return 0;
        ++at;
    }
    int32_t value = 0;
    int32_t digits = StrGetLong(&at, &value);
    int32_t significant = digits;
    for (const char* d = at - digits; significant > 1 && *d == '0'; ++d) --significant;
    if (significant > 5 || value < INT16_MIN || value > INT16_MAX) return 0;
    return static_cast<int16_t>(value);
}

}  // namespace

GdiMenu* HmenuCreateStr(const char* text) {
    GdiMenu* top = GdiMenuCreate();
    if (top == nullptr) {
        MsgErrorIn("HmenuCreateStr");
        return nullptr;
    }
    GdiMenu* current = top;
    const char* cursor = text != nullptr ? text : "";
    char line[256];
    while (StrGetLineTrim(&cursor, line) > 0) {
        int16_t id = LineIdentifier(line);
        char* brace = std::strchr(line, '{');
        if (brace != nullptr) *brace = '\0';
        const char* entry = line;
        while (*entry == ' ') ++entry;

        if (*entry == '\0') {
            current = top;
        } else if (*entry == '-') {
            GdiMenuAppendSeparator(current);
        } else if (id != 0) {
            GdiMenuAppendItem(current, static_cast<uint16_t>(id), entry);
        } else {
            GdiMenu* sub = GdiMenuCreate();
            if (sub != nullptr && GdiMenuAppendSubmenu(top, sub, entry) != 0) {
                current = sub;
            } else {
                // No submenu to collect the items: they go to the top-level menu.
                GdiMenuDestroy(sub);
                current = top;
            }
        }
    }
    return top;
}

void MenuDestroy(GdiMenu** menu) {
    if (menu == nullptr || *menu == nullptr) return;
    GdiMenuDestroy(*menu);
    *menu = nullptr;
}

int16_t MenuPopupShow(GdiWindow* window, const char* text, int16_t x, int16_t y) {
    GdiMenu* menu = HmenuCreateStr(text);
    if (menu == nullptr) return -1;
    GdiMenuTrack(menu, MenuTrackFlags, x, y, window);
    MenuDestroy(&menu);
    int16_t command = -1;
    GdiMessage message{};
    while (GdiMessageTake(window, GdiMessageCommand, &message) != 0) {
        command = static_cast<int16_t>(message.first & 0xFFFF);
    }
    return command;
}

int16_t MenuPopupAtPointer(GdiWindow* window, const char* text) {
    int16_t x = 0, y = 0;
    WindowClientToScreen(window, InPointerX, InPointerY, &x, &y);
    return MenuPopupShow(window, text, x, y);
}
