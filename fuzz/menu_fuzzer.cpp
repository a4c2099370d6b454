// Menu texts of any content: the menu tree holds only well-formed entries with texts that
// fit, a pick of any command comes back as its identifier, and destroying the menu frees it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/msg.h"
#include "fuzz/fuzz.h"
#include "platform/gdi.h"
#include "win/draw.h"

namespace {

// Checks every entry of the tree and collects the command identifiers in tree order.
void Walk(GdiMenu* menu, int depth, uint16_t* ids, int32_t* count) {
    if (depth > 1) std::abort();  // submenus hang only off the top-level menu
    for (int32_t i = 0; i < GdiMenuCount(menu); ++i) {
        GdiMenuItem item{};
        if (GdiMenuItemGet(menu, i, &item) != 1 || item.text == nullptr) std::abort();
        if (std::strlen(item.text) > 255) std::abort();
        switch (item.kind) {
            case GdiMenuCommand:
                if (item.id == 0) std::abort();
                if (*count < 4096) ids[(*count)++] = item.id;
                break;
            case GdiMenuSeparator: break;
            case GdiMenuSubmenu:
                if (item.submenu == nullptr) std::abort();
                Walk(item.submenu, depth + 1, ids, count);
                break;
            default: std::abort();
        }
    }
}

uint16_t Ids[4096];
int32_t IdCount = 0;
uint8_t Choice = 0;

// The host picks one of the commands, or dismisses the menu when there is none.
uint16_t Pick(GdiMenu*, int32_t, int32_t, int32_t) {
    return IdCount > 0 ? Ids[Choice % IdCount] : uint16_t{0};
}

}  // namespace

// Input: the host's choice, then the menu text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MsgOutputHook = FuzzMessages;
    FuzzInput in(data, size);
    Choice = in.Byte();
    FuzzText text(in.Rest());

    int32_t before = GdiLiveMenus();
    GdiMenu* menu = HmenuCreateStr(text.get());
    if (menu == nullptr) std::abort();
    IdCount = 0;
    Walk(menu, 0, Ids, &IdCount);
    MenuDestroy(&menu);
    if (menu != nullptr || GdiLiveMenus() != before) std::abort();

    GdiWindow* window = GdiWindowCreate(1, nullptr, 0, 0);
    if (window == nullptr) std::abort();
    GdiMenuHost = Pick;
    int16_t command = MenuPopupShow(window, text.get(), 0, 0);
    int16_t want = IdCount > 0 ? static_cast<int16_t>(Ids[Choice % IdCount]) : int16_t{-1};
    if (command != want) std::abort();
    GdiWindowDestroy(window);
    if (GdiLiveMenus() != before) std::abort();
    return 0;
}
