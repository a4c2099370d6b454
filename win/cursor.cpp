// Cursors and window queries: the three shared cursors, loaded once, and one saved cursor
// that CursorRestore brings back; finding an instance's main window; client to screen.
#include <cstdint>
#include <limits>

#include "win/draw.h"

namespace {

// Loads the three shared cursors on first use, swaps the shown cursor while remembering the one
// replaced, finds an instance's window and converts client points to screen ones. The CursorSet
// functions go through SetSaving, which fills saved; CursorRestore shows that cursor and clears
// it. All state is file-wide, so all callers share one saved cursor.
constinit GdiCursor* arrow = nullptr;
constinit GdiCursor* wait = nullptr;
constinit GdiCursor* beam = nullptr;
constinit GdiCursor* saved = nullptr;
constinit GdiWindow* found = nullptr;

// A null slot means not loaded yet, so a load that gave null is tried again next time.
GdiCursor* Loaded(GdiCursor** slot, int16_t shape) {
    if (*slot == nullptr) *slot = GdiCursorShared(shape);
    return *slot;
}

// One level deep: setting wait and then beam leaves wait in saved, so CursorRestore brings back
// wait.
void SetSaving(GdiCursor* cursor) { saved = GdiCursorSet(cursor); }

int16_t Clamp16(int32_t v) {
    if (v > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
    if (v < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
    return static_cast<int16_t>(v);
}

int16_t VisitWindow(GdiWindow* window, intptr_t data) {
    if (GdiWindowInstance(window) == static_cast<GdiInstance>(data) &&
        GdiWindowParent(window) == nullptr) {
        found = window;
        // Zero ends the visit, so the first match stands.
        return 0;
    }
    return 1;
}

}  // namespace

GdiCursor* CursorArrow() { return Loaded(&arrow, GdiCursorShapeArrow); }
GdiCursor* CursorWait() { return Loaded(&wait, GdiCursorShapeWait); }
GdiCursor* CursorIBeam() { return Loaded(&beam, GdiCursorShapeTextBeam); }

void CursorSetArrow() { SetSaving(CursorArrow()); }
void CursorSetWait() { SetSaving(CursorWait()); }
void CursorSetIBeam() { SetSaving(CursorIBeam()); }

void CursorRestore() {
    if (saved == nullptr) return;
    GdiCursorSet(saved);
    saved = nullptr;
}

void WindowClientToScreen(GdiWindow* window, int16_t x, int16_t y, int16_t* screenX,
                          int16_t* screenY) {
    GdiPoint p{x, y};
    GdiWindowPointToScreen(window, &p);
    *screenX = Clamp16(p.x);
    *screenY = Clamp16(p.y);
}

GdiWindow* WindowFindInstance(GdiInstance instance) {
    // Cleared first, since VisitWindow writes found only on a match.
    found = nullptr;
    GdiWindowsVisit(VisitWindow, static_cast<intptr_t>(instance));
    return found;
}
