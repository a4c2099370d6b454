// Makes a small image with the library and reports through its message system.
#include <cstdio>

#include "base/msg.h"
#include "image/image.h"

int main() {
    MsgLanguage = 1;
    Image* image = ImageCreate(3, 2, 24);
    if (image == nullptr) return 1;
    ImagePixelSetRGB(image, 0, 0, 255, 200, 0);
    MsgWarning("consumer: %hdx%hd image, palette index %d", image->width, image->height,
               PaletteIndexRGB(255, 200, 0));
    ImageFree(&image);
    return 0;
}
