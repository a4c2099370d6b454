// rastrex-view: a small Windows program on the library that shows one JPEG, TIFF or track file
// in a window, fitted and centred (or at its actual size, or tiled), through the display
// helpers on the system's GDI. The right mouse button opens its menu; the keys F, A, T and Q
// (or Escape) do the same through the key ring buffer; the wait cursor shows while the file is
// read. Usage: rastrex-view FILE
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/track.h"
#include "base/file.h"
#include "base/msg.h"
#include "image/display.h"
#include "image/image.h"
#include "image/reader.h"
#include "jpeg/jpeg.h"
#include "platform/gdi.h"
#include "win/draw.h"
#include "win/keybuf.h"
#include "win/rect.h"

namespace {

enum Command : int16_t { CommandFit = 1, CommandActual = 2, CommandTile = 3, CommandQuit = 4 };

const char* const MenuText = "Fit{=1}\nActual size{=2}\nTile{=3}\n-\nQuit{=4}\n";

// The window's background around the picture.
constexpr GdiColour Background = GdiRgb(17, 119, 51);
constexpr int ClientWidth = 480;
constexpr int ClientHeight = 360;

Image* picture = nullptr;
int16_t shown = CommandFit;

// Reads the file with the reader its extension names: "trk" the track reader, the others the
// reader registry ("TIF" is preset, "JPG" registered here).
Image* Load(const char* path) {
    char ext[FilePathSize];
    if (FileNameGetExt(path, ext) == 0 &&
        (std::strcmp(ext, "trk") == 0 || std::strcmp(ext, "TRK") == 0)) {
        if (FileExists(path) == 0) {
            MsgError("File %s doesn't exist", path);
            return nullptr;
        }
        return TrackFileRead(path);
    }
    return ImageCreateFile(path);
}

void Paint(HWND window) {
    PAINTSTRUCT paint;
    HDC hdc = BeginPaint(window, &paint);
    GdiDc* dc = GdiDcAdopt(hdc);
    RECT client;
    GetClientRect(window, &client);
    const auto w = static_cast<int16_t>(client.right), h = static_cast<int16_t>(client.bottom);
    GdiRect all{0, 0, w, h};
    if (dc != nullptr && picture != nullptr) {
        switch (shown) {
            case CommandActual: {
                const GdiColour saved = ImageGapColour;
                ImageGapColour = Background;
                ImageDrawPart(dc, picture, 0, 0, w, h, 0, 0, ImageDrawClip, 1);
                ImageGapColour = saved;
                break;
            }
            case CommandTile: ImageTile(dc, &all, 0, 0, picture); break;
            default:
                ImageDraw(dc, picture, 0, 0, w, h, ImageDrawFitCentre);
                DcFillOutside(dc, &all, &ImageDrawnRect, Background);
                break;
        }
    } else if (dc != nullptr) {
        DcFillRect(dc, &all, Background);
    }
    GdiDcForget(dc);
    EndPaint(window, &paint);
}

// A command from the menu or a key; false when the program is to end.
bool Obey(HWND window, int16_t command) {
    switch (command) {
        case CommandFit:
        case CommandActual:
        case CommandTile:
            shown = command;
            InvalidateRect(window, nullptr, FALSE);
            return true;
        case CommandQuit: return false;
        default: return true;
    }
}

int16_t CommandOfKey(int16_t key) {
    switch (key) {
        case 'f':
        case 'F': return CommandFit;
        case 'a':
        case 'A': return CommandActual;
        case 't':
        case 'T': return CommandTile;
        case 'q':
        case 'Q':
        case 27: return CommandQuit;
        default: return 0;
    }
}

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM first, LPARAM second) {
    switch (message) {
        case WM_PAINT: Paint(window); return 0;
        case WM_ERASEBKGND: return 1;  // the painting covers the whole client area
        case WM_SIZE: InvalidateRect(window, nullptr, FALSE); return 0;
        case WM_MOUSEMOVE:
            InPointerX = static_cast<int16_t>(LOWORD(second));
            InPointerY = static_cast<int16_t>(HIWORD(second));
            return 0;
        case WM_SETCURSOR:
            if (LOWORD(second) == HTCLIENT) {
                CursorSetArrow();
                return TRUE;
            }
            break;
        case WM_RBUTTONUP: {
            InPointerX = static_cast<int16_t>(LOWORD(second));
            InPointerY = static_cast<int16_t>(HIWORD(second));
            const int16_t command = MenuPopupAtPointer(GdiWindowAdopt(window), MenuText);
            if (!Obey(window, command)) DestroyWindow(window);
            return 0;
        }
        case WM_CHAR: InKeyBufPutChr(static_cast<int16_t>(first & 0xFF)); return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: break;
    }
    return DefWindowProcW(window, message, first, second);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    if (__argc != 2) {
        MsgWarning("syntax: rastrex-view file");
        return 1;
    }
    ImageReaderRegister("JPG", JpegHeader);

    WNDCLASSW c{};
    c.lpfnWndProc = Procedure;
    c.hInstance = instance;
    c.hCursor = static_cast<HCURSOR>(static_cast<void*>(CursorArrow()));
    c.lpszClassName = L"rastrex-view";
    RegisterClassW(&c);
    RECT frame{0, 0, ClientWidth, ClientHeight};
    const DWORD style = WS_OVERLAPPEDWINDOW;
    AdjustWindowRect(&frame, style, FALSE);
    char title[FilePathSize + 16];
    std::snprintf(title, sizeof title, "rastrex-view - %s", __argv[1]);
    HWND window = CreateWindowExA(0, "rastrex-view", title, style, CW_USEDEFAULT, CW_USEDEFAULT,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                  nullptr, instance, nullptr);
    if (window == nullptr) {
        MsgError("rastrex-view: no window");
        return 1;
    }
    ShowWindow(window, show);
    UpdateWindow(window);

    CursorSetWait();
    picture = Load(__argv[1]);
    CursorRestore();
    if (picture == nullptr) {
        DestroyWindow(window);
        return 1;
    }
    InvalidateRect(window, nullptr, FALSE);

    MSG message;
    bool running = true;
    while (running && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
        for (int16_t key = InKeyBufGetChr(); key != 0 && running; key = InKeyBufGetChr()) {
            running = Obey(window, CommandOfKey(key));
        }
    }
    if (running == false && IsWindow(window) != 0) DestroyWindow(window);
    ImageFree(&picture);
    return 0;
}
