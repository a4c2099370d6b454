// rastrex: converts a track file into FILE.jpg and FILE.tif next to it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/track.h"
#include "base/msg.h"

namespace {

constexpr int NameSize = 260;

char inputName[NameSize];
char outputName[NameSize];

struct ProgramInfoRecord {
    const char* description;
    const char* version;
    const char* date;
    const char* rights;
    const char* syntax;
};

[[noreturn]] void SyntaxError() {
    MsgWarning("syntax: rastrex file");
    std::exit(1);
}

// "-X" is an option; so is "/X", but on this platform a longer argument that begins with '/'
// is an absolute path, never an option.
bool IsOption(const char* arg) {
    if (arg[0] == '-') return true;
    return arg[0] == '/' && (arg[1] == '\0' || arg[2] == '\0');
}

// Stand-in until the file layer lands.
int16_t FileExists(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return 0;
    std::fclose(f);
    return 1;
}

// The program's identification texts; nothing reads them, they travel in the binary.
[[maybe_unused, gnu::used]] const ProgramInfoRecord ProgramInfo = {
    " rastrex - converts a track file into a JPEG and a TIFF image",
    "0.10",
    "28.06.2003",
    "Copyright (c) the rastrex authors",
    "Syntax:   rastrex trackfile.[trk]\n",
};

}  // namespace

int main(int argc, char** argv) {
    int names = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (IsOption(arg)) {
            char letter = arg[1];
            if (letter != 'b' && letter != 'B') SyntaxError();
            continue;
        }
        if (std::strlen(arg) >= NameSize) SyntaxError();
        std::strcpy(inputName, arg);
        ++names;
    }
    if (names != 1) SyntaxError();

    if (FileExists(inputName) == 0) MsgError("File %s doesn't exist", inputName);

    Image* image = TrackFileRead(inputName);
    if (image == nullptr) return 1;
    std::strcpy(outputName, inputName);
    return 0;
}
