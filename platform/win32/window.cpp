// Windows, message queues, popup menus, cursors, system colours and the version word on the
// system's own USER. A window is a hidden top-level window of a class of this layer (a popup,
// so that an owner counts as its parent, as GetParent sees it); a menu is an HMENU tracked by
// TrackPopupMenu. The one hard thing is the test seam of the menus: with GdiMenuHost set, the
// menu the system shows is answered by the host once the system's menu loop waits for input
// (WM_ENTERIDLE), and a pick is posted as the system posts a user's pick.
#include <windows.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/gdi.h"

// GdiNoColour: the system's colour (GetSysColor). Tests may set an entry.
constinit GdiColour GdiSystemColours[GdiSystemColourCount] = {GdiNoColour, GdiNoColour,
                                                              GdiNoColour};
// The system's version word, read when the program starts.
uint32_t GdiVersionWord = static_cast<uint32_t>(GetVersion());
constinit GdiMenuHostFn GdiMenuHost = nullptr;

static_assert(GdiMenuCommand == 0 && GdiMenuSeparator == 1 && GdiMenuSubmenu == 2);

namespace {

constexpr wchar_t kClass[] = L"rastrex.window";
constexpr UINT kOtherMessages = WM_APP;  // kinds other than a command go here and above

HWND Hwnd(GdiWindow* w) { return reinterpret_cast<HWND>(w); }
GdiWindow* WindowOf(HWND w) { return reinterpret_cast<GdiWindow*>(w); }
HMENU Hmenu(GdiMenu* m) { return reinterpret_cast<HMENU>(m); }
GdiMenu* MenuOf(HMENU m) { return reinterpret_cast<GdiMenu*>(m); }

// The windows of this layer, oldest first.
std::vector<HWND>& Windows() {
    static std::vector<HWND> windows;
    return windows;
}

bool IsOurs(GdiWindow* w) {
    for (HWND known : Windows()) {
        if (known == Hwnd(w)) return true;
    }
    return false;
}

// Every menu of this layer with the texts of its items (the system copies them; the
// interface hands out texts the menu owns) and whether it is another menu's submenu.
struct MenuRecord {
    std::vector<std::string> texts;
    bool owned = false;
};

std::unordered_map<HMENU, MenuRecord>& Menus() {
    static std::unordered_map<HMENU, MenuRecord> menus;
    return menus;
}

MenuRecord* RecordOf(GdiMenu* menu) {
    auto it = Menus().find(Hmenu(menu));
    return it != Menus().end() ? &it->second : nullptr;
}

void Forget(HMENU menu) {
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        HMENU sub = GetSubMenu(menu, i);
        if (sub != nullptr) Forget(sub);
    }
    Menus().erase(menu);
}

bool HasCommand(HMENU menu, UINT id) {
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        HMENU sub = GetSubMenu(menu, i);
        if (sub != nullptr ? HasCommand(sub, id) : GetMenuItemID(menu, i) == id) return true;
    }
    return false;
}

bool Refused() {
    if (GdiRefuseCountdown <= 0) return false;
    return --GdiRefuseCountdown == 0;
}

UINT MessageOf(uint32_t kind) {
    return kind == GdiMessageCommand ? WM_COMMAND : kOtherMessages + kind;
}

// The menu being tracked with a host to answer it.
struct Tracking {
    HMENU menu = nullptr;
    HWND owner = nullptr;
    int32_t x = 0, y = 0, flags = 0;
    bool answered = false;
};
constinit Tracking* tracking = nullptr;

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM first, LPARAM second) {
    if (message == WM_ENTERIDLE && first == MSGF_MENU && tracking != nullptr &&
        !tracking->answered && tracking->owner == window) {
        tracking->answered = true;
        const uint16_t picked =
            GdiMenuHost != nullptr
                ? GdiMenuHost(MenuOf(tracking->menu), tracking->x, tracking->y, tracking->flags)
                : 0;
        EndMenu();
        if (picked != 0 && HasCommand(tracking->menu, picked)) {
            PostMessageW(window, WM_COMMAND, picked, 0);
        }
        return 0;
    }
    return DefWindowProcW(window, message, first, second);
}

BOOL CALLBACK Collect(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

bool ClassReady() {
    static const bool ready = [] {
        WNDCLASSW c{};
        c.style = CS_GLOBALCLASS;
        c.lpfnWndProc = Procedure;
        c.hInstance = GetModuleHandleW(nullptr);
        c.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
        c.lpszClassName = kClass;
        return RegisterClassW(&c) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return ready;
}

}  // namespace

int32_t GdiLiveMenus() { return static_cast<int32_t>(Menus().size()); }

GdiColour GdiSystemColour(int16_t index) {
    static constexpr int kSystem[] = {COLOR_BTNFACE, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW};
    if (index < 0 || index >= GdiSystemColourCount) return 0;
    if (GdiSystemColours[index] != GdiNoColour) return GdiSystemColours[index];
    return GetSysColor(kSystem[index]) & 0x00FFFFFF;
}

// ---- windows and messages ----

GdiWindow* GdiWindowCreate(GdiInstance instance, GdiWindow* parent, int32_t clientX,
                           int32_t clientY) {
    if (parent != nullptr && !IsOurs(parent)) return nullptr;
    if (!ClassReady() || Refused()) return nullptr;
    // A popup without a frame: its client area starts where the window does.
    HWND w = CreateWindowExW(0, kClass, L"", WS_POPUP, clientX, clientY, 1, 1,
                             parent != nullptr ? Hwnd(parent) : nullptr, nullptr,
                             reinterpret_cast<HINSTANCE>(instance), nullptr);
    if (w == nullptr) return nullptr;
    Windows().push_back(w);
    return WindowOf(w);
}

void GdiWindowDestroy(GdiWindow* window) {
    if (!IsOurs(window)) return;
    std::erase(Windows(), Hwnd(window));
    DestroyWindow(Hwnd(window));
}

GdiWindow* GdiWindowAdopt(void* handle) {
    auto window = static_cast<HWND>(handle);
    return IsWindow(window) != 0 ? WindowOf(window) : nullptr;
}

GdiInstance GdiWindowInstance(GdiWindow* window) {
    if (IsWindow(Hwnd(window)) == 0) return 0;
    return static_cast<GdiInstance>(GetWindowLongPtrW(Hwnd(window), GWLP_HINSTANCE));
}

GdiWindow* GdiWindowParent(GdiWindow* window) {
    if (IsWindow(Hwnd(window)) == 0) return nullptr;
    return WindowOf(GetParent(Hwnd(window)));
}

// The system's order: from the top of the Z order down, where every new window is placed.
void GdiWindowsVisit(GdiWindowVisitFn visit, intptr_t data) {
    if (visit == nullptr) return;
    std::vector<HWND> all;
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&all));
    for (HWND w : all) {  // the visitor may destroy windows
        if (IsWindow(w) != 0 && visit(WindowOf(w), data) == 0) return;
    }
}

int16_t GdiWindowPointToScreen(GdiWindow* window, GdiPoint* point) {
    if (point == nullptr || IsWindow(Hwnd(window)) == 0) return 0;
    POINT p{point->x, point->y};
    if (ClientToScreen(Hwnd(window), &p) == 0) return 0;
    *point = {p.x, p.y};
    return 1;
}

int16_t GdiMessagePost(GdiWindow* window, uint32_t kind, uint32_t first, int32_t second) {
    if (IsWindow(Hwnd(window)) == 0) return 0;
    return PostMessageW(Hwnd(window), MessageOf(kind), first, second) != 0 ? 1 : 0;
}

int16_t GdiMessageTake(GdiWindow* window, uint32_t kind, GdiMessage* out) {
    if (IsWindow(Hwnd(window)) == 0) return 0;
    const UINT message = MessageOf(kind);
    MSG m{};
    if (PeekMessageW(&m, Hwnd(window), message, message, PM_REMOVE) == 0) return 0;
    if (out != nullptr) {
        *out = {kind, static_cast<uint32_t>(m.wParam), static_cast<int32_t>(m.lParam)};
    }
    return 1;
}

// ---- menus ----

GdiMenu* GdiMenuCreate() {
    if (Refused()) return nullptr;
    HMENU m = CreatePopupMenu();
    if (m == nullptr) return nullptr;
    Menus()[m] = MenuRecord{};
    return MenuOf(m);
}

int16_t GdiMenuAppendItem(GdiMenu* menu, uint16_t id, const char* text) {
    MenuRecord* record = RecordOf(menu);
    if (record == nullptr) return 0;
    const char* t = text != nullptr ? text : "";
    if (AppendMenuA(Hmenu(menu), MF_STRING, id, t) == 0) return 0;
    record->texts.emplace_back(t);
    return 1;
}

int16_t GdiMenuAppendSeparator(GdiMenu* menu) {
    MenuRecord* record = RecordOf(menu);
    if (record == nullptr || AppendMenuA(Hmenu(menu), MF_SEPARATOR, 0, nullptr) == 0) return 0;
    record->texts.emplace_back();
    return 1;
}

int16_t GdiMenuAppendSubmenu(GdiMenu* menu, GdiMenu* submenu, const char* title) {
    MenuRecord* record = RecordOf(menu);
    MenuRecord* sub = RecordOf(submenu);
    if (record == nullptr || sub == nullptr || submenu == menu || sub->owned) return 0;
    const char* t = title != nullptr ? title : "";
    if (AppendMenuA(Hmenu(menu), MF_POPUP, reinterpret_cast<UINT_PTR>(Hmenu(submenu)), t) == 0) {
        return 0;
    }
    sub->owned = true;
    record->texts.emplace_back(t);
    return 1;
}

int16_t GdiMenuDestroy(GdiMenu* menu) {
    const MenuRecord* record = RecordOf(menu);
    if (record == nullptr || record->owned) return 0;  // a submenu goes with its menu
    Forget(Hmenu(menu));
    DestroyMenu(Hmenu(menu));
    return 1;
}

int32_t GdiMenuCount(GdiMenu* menu) {
    return RecordOf(menu) != nullptr ? GetMenuItemCount(Hmenu(menu)) : -1;
}

int16_t GdiMenuItemGet(GdiMenu* menu, int32_t index, GdiMenuItem* out) {
    const MenuRecord* record = RecordOf(menu);
    if (record == nullptr || index < 0 || static_cast<size_t>(index) >= record->texts.size()) {
        return 0;
    }
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU;
    if (GetMenuItemInfoA(Hmenu(menu), static_cast<UINT>(index), TRUE, &info) == 0) return 0;
    int16_t kind = GdiMenuCommand;
    if (info.hSubMenu != nullptr) {
        kind = GdiMenuSubmenu;
    } else if ((info.fType & MFT_SEPARATOR) != 0) {
        kind = GdiMenuSeparator;
    }
    *out = {kind, static_cast<uint16_t>(kind == GdiMenuCommand ? info.wID : 0),
            record->texts[static_cast<size_t>(index)].c_str(), MenuOf(info.hSubMenu)};
    return 1;
}

// Without a host the user answers the menu; a pick reaches the owner as WM_COMMAND.
int16_t GdiMenuTrack(GdiMenu* menu, int32_t flags, int32_t x, int32_t y, GdiWindow* owner) {
    if (RecordOf(menu) == nullptr || IsWindow(Hwnd(owner)) == 0) return 0;
    Tracking here{Hmenu(menu), Hwnd(owner), x, y, flags, false};
    Tracking* outer = tracking;
    tracking = GdiMenuHost != nullptr ? &here : nullptr;
    // A menu is dismissed properly only for a window in the foreground.
    SetForegroundWindow(Hwnd(owner));
    const BOOL shown =
        TrackPopupMenu(Hmenu(menu), static_cast<UINT>(flags), x, y, 0, Hwnd(owner), nullptr);
    // A menu the system could not show (no display to show it on) is still answered by the
    // host, so that a program's reaction to a pick is the same.
    if (GdiMenuHost != nullptr && shown == 0 && !here.answered) {
        const uint16_t picked = GdiMenuHost(menu, x, y, flags);
        if (picked != 0 && HasCommand(Hmenu(menu), picked)) {
            PostMessageW(Hwnd(owner), WM_COMMAND, picked, 0);
        }
    }
    tracking = outer;
    return shown != 0 || GdiMenuHost != nullptr ? 1 : 0;
}

// ---- cursors ----

GdiCursor* GdiCursorShared(int16_t shape) {
    static constexpr int kShapes[] = {32512, 32514, 32513};  // arrow, hourglass, text beam
    if (shape < GdiCursorShapeArrow || shape > GdiCursorShapeTextBeam) return nullptr;
    return reinterpret_cast<GdiCursor*>(LoadCursorW(nullptr, MAKEINTRESOURCEW(kShapes[shape])));
}

GdiCursor* GdiCursorSet(GdiCursor* cursor) {
    return reinterpret_cast<GdiCursor*>(SetCursor(reinterpret_cast<HCURSOR>(cursor)));
}

GdiCursor* GdiCursorCurrent() { return reinterpret_cast<GdiCursor*>(GetCursor()); }
