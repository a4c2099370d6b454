// Software windows, message queues, popup menus, cursors, system colours and version word.
// Takes what a host program would ask of its window system, gives state a test can inspect
// and answer: menu tracking goes to GdiMenuHost instead of a user.
#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/gdi.h"

// Keeps windows and menus as heap objects listed in two registries, and tests a handle against its
// registry before dereferencing it, so an unknown or destroyed handle yields 0, null or -1.
// Creation registers an object and destruction unregisters and deletes it. Messages wait in a
// queue per window until taken by kind; menu tracking empties those queues, asks the host callback
// for a pick and posts it to the owner window. The state is global and has no locking.
constinit GdiColour GdiSystemColours[GdiSystemColourCount] = {
    GdiRgb(192, 192, 192), GdiRgb(255, 255, 255), GdiRgb(128, 128, 128)};
// The low byte is the major number and the high byte the minor: 0x04 is 4, 0x0A is 10.
constinit uint32_t GdiVersionWord = 0x0A04;  // version 4.10
constinit GdiMenuHostFn GdiMenuHost = nullptr;

struct GdiWindow {
    GdiInstance instance = 0;
    GdiWindow* parent = nullptr;
    // Screen position of the client area's top left corner, not relative to the parent.
    GdiPoint client{0, 0};
    std::deque<GdiMessage> queue;
};

struct MenuEntry {
    int16_t kind = GdiMenuCommand;
    uint16_t id = 0;
    std::string text;
    GdiMenu* submenu = nullptr;
};

struct GdiMenu {
    std::vector<MenuEntry> items;
    // Set once the menu hangs in another; from then on only that parent's destruction frees it.
    bool owned = false;  // a submenu of another menu
};

struct GdiCursor {
    int16_t shape = 0;
};

namespace {

// Kept in creation order, which GdiWindowsVisit reads backwards.
std::vector<GdiWindow*>& Windows() {
    static std::vector<GdiWindow*> windows;
    return windows;
}

std::unordered_set<const GdiMenu*>& Menus() {
    static std::unordered_set<const GdiMenu*> menus;
    return menus;
}

// Compares addresses only and never reads through w, so a null or destroyed pointer can be passed.
bool IsWindow(const GdiWindow* w) {
    for (const GdiWindow* known : Windows()) {
        if (known == w) return true;
    }
    return false;
}

bool IsMenu(const GdiMenu* m) { return m != nullptr && Menus().count(m) != 0; }

// Makes one chosen creation fail. With a countdown of 3, two calls pass, the third is refused, and
// the counter rests at 0, which turns refusal off. Windows and menus share the count.
bool Refused() {
    if (GdiRefuseCountdown <= 0) return false;
    return --GdiRefuseCountdown == 0;
}

// Frees the submenus first, while the entries that point to them still exist. It ignores the owned
// flag, so callers must start from a top-level menu.
void FreeMenu(GdiMenu* menu) {
    for (MenuEntry& e : menu->items) {
        if (e.submenu != nullptr) FreeMenu(e.submenu);
    }
    Menus().erase(menu);
    delete menu;
}

bool HasCommand(const GdiMenu* menu, uint16_t id) {
    for (const MenuEntry& e : menu->items) {
        if (e.kind == GdiMenuCommand && e.id == id) return true;
        if (e.submenu != nullptr && HasCommand(e.submenu, id)) return true;
    }
    return false;
}

// GdiCursorShared uses the shape as index, so the order here must match the shape constants.
GdiCursor kCursors[3] = {{GdiCursorShapeArrow}, {GdiCursorShapeWait}, {GdiCursorShapeTextBeam}};
constinit GdiCursor* current = &kCursors[0];

}  // namespace

int32_t GdiLiveMenus() { return static_cast<int32_t>(Menus().size()); }

GdiColour GdiSystemColour(int16_t index) {
    if (index < 0 || index >= GdiSystemColourCount) return 0;
    return GdiSystemColours[index];
}

// ---- windows and messages ----

GdiWindow* GdiWindowCreate(GdiInstance instance, GdiWindow* parent, int32_t clientX,
                           int32_t clientY) {
    // Tested before Refused(), so a bad parent does not use up a step of the countdown.
    if (parent != nullptr && !IsWindow(parent)) return nullptr;
    if (Refused()) return nullptr;
    auto* w = new GdiWindow;
    w->instance = instance;
    w->parent = parent;
    w->client = {clientX, clientY};
    Windows().push_back(w);
    return w;
}

void GdiWindowDestroy(GdiWindow* window) {
    if (!IsWindow(window)) return;
    auto& all = Windows();
    // Children outlive their parent as top-level windows; clearing the link keeps GdiWindowParent
    // from returning a deleted window.
    for (GdiWindow* w : all) {
        if (w->parent == window) w->parent = nullptr;
    }
    std::erase(all, window);
    delete window;
}

GdiWindow* GdiWindowAdopt(void* handle) {
    auto* window = static_cast<GdiWindow*>(handle);
    return IsWindow(window) ? window : nullptr;
}

GdiInstance GdiWindowInstance(GdiWindow* window) { return IsWindow(window) ? window->instance : 0; }

GdiWindow* GdiWindowParent(GdiWindow* window) {
    return IsWindow(window) ? window->parent : nullptr;
}

// Newest first: the system goes from the top of the Z order down, and every new window is put
// on top (there is no activation here to reorder them).
void GdiWindowsVisit(GdiWindowVisitFn visit, intptr_t data) {
    if (visit == nullptr) return;
    std::vector<GdiWindow*> snapshot = Windows();  // the visitor may destroy windows
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
        // The snapshot may hold windows destroyed by an earlier visit, hence the new check.
        // Windows created meanwhile are not visited, and a visitor returning 0 ends the walk.
        if (IsWindow(*it) && visit(*it, data) == 0) return;
    }
}

int16_t GdiWindowPointToScreen(GdiWindow* window, GdiPoint* point) {
    if (!IsWindow(window) || point == nullptr) return 0;
    // With the client origin at (100, 50), point (5, 7) becomes (105, 57).
    point->x += window->client.x;
    point->y += window->client.y;
    return 1;
}

int16_t GdiMessagePost(GdiWindow* window, uint32_t kind, uint32_t first, int32_t second) {
    if (!IsWindow(window)) return 0;
    window->queue.push_back({kind, first, second});
    return 1;
}

// Takes the oldest message of the given kind and leaves the others in order. A null out just
// discards it.
int16_t GdiMessageTake(GdiWindow* window, uint32_t kind, GdiMessage* out) {
    if (!IsWindow(window)) return 0;
    for (auto it = window->queue.begin(); it != window->queue.end(); ++it) {
        if (it->kind == kind) {
            if (out != nullptr) *out = *it;
            window->queue.erase(it);
            return 1;
        }
    }
    return 0;
}

// ---- menus ----

GdiMenu* GdiMenuCreate() {
    if (Refused()) return nullptr;
    auto* m = new GdiMenu;
    Menus().insert(m);
    return m;
}

int16_t GdiMenuAppendItem(GdiMenu* menu, uint16_t id, const char* text) {
    if (!IsMenu(menu)) return 0;
    menu->items.push_back({GdiMenuCommand, id, text != nullptr ? text : "", nullptr});
    return 1;
}

int16_t GdiMenuAppendSeparator(GdiMenu* menu) {
    if (!IsMenu(menu)) return 0;
    menu->items.push_back({GdiMenuSeparator, 0, "", nullptr});
    return 1;
}

int16_t GdiMenuAppendSubmenu(GdiMenu* menu, GdiMenu* submenu, const char* title) {
    // A submenu may have only one parent, otherwise FreeMenu would delete it twice.
    if (!IsMenu(menu) || !IsMenu(submenu) || submenu == menu || submenu->owned) return 0;
    submenu->owned = true;
    menu->items.push_back({GdiMenuSubmenu, 0, title != nullptr ? title : "", submenu});
    return 1;
}

int16_t GdiMenuDestroy(GdiMenu* menu) {
    if (!IsMenu(menu) || menu->owned) return 0;  // a submenu goes with its menu
    FreeMenu(menu);
    return 1;
}

int32_t GdiMenuCount(GdiMenu* menu) {
    // -1 marks an invalid menu, as 0 is a valid count for an empty one.
    return IsMenu(menu) ? static_cast<int32_t>(menu->items.size()) : -1;
}

int16_t GdiMenuItemGet(GdiMenu* menu, int32_t index, GdiMenuItem* out) {
    if (!IsMenu(menu) || index < 0 || static_cast<size_t>(index) >= menu->items.size()) {
        return 0;
    }
    const MenuEntry& e = menu->items[static_cast<size_t>(index)];
    *out = {e.kind, e.id, e.text.c_str(), e.submenu};
    return 1;
}

// The menu's own message loop dispatches whatever waits in the queues while the menu is up,
// as the system's does: only what the pick posts is left afterwards.
int16_t GdiMenuTrack(GdiMenu* menu, int32_t flags, int32_t x, int32_t y, GdiWindow* owner) {
    if (!IsMenu(menu) || !IsWindow(owner)) return 0;
    for (GdiWindow* w : Windows()) w->queue.clear();
    uint16_t picked = GdiMenuHost != nullptr ? GdiMenuHost(menu, x, y, flags) : 0;
    if (picked != 0 && HasCommand(menu, picked)) {
        GdiMessagePost(owner, GdiMessageCommand, picked, 0);
    }
    return 1;
}

// ---- cursors ----

GdiCursor* GdiCursorShared(int16_t shape) {
    if (shape < GdiCursorShapeArrow || shape > GdiCursorShapeTextBeam) return nullptr;
    return &kCursors[shape];
}

GdiCursor* GdiCursorSet(GdiCursor* cursor) {
    GdiCursor* previous = current;
    current = cursor;
    return previous;
}

GdiCursor* GdiCursorCurrent() { return current; }
