// Makes a small image with the library and reports through its message system.
#include <rastrex/base/msg.h>
#include <rastrex/image/image.h>
#include <rastrex/version.h>

int main() {
    MsgLanguage = 1;
    Image* image = ImageCreate(3, 2, 24);
    if (image == nullptr) return 1;
    ImagePixelSetRGB(image, 0, 0, 255, 200, 0);
    MsgWarning("consumer: rastrex %s, %hdx%hd image, palette index %d", RastrexVersion(),
               image->width, image->height, PaletteIndexRGB(255, 200, 0));
    ImageFree(&image);
    return 0;
}
