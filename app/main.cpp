// rastrex: converts a track file into FILE.jpg and FILE.tif next to it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/track.h"
#include "base/file.h"
#include "base/msg.h"
#include "image/reader.h"
#include "jpeg/jpeg.h"
#include "platform/sys.h"
#include "tiff/tiff.h"

namespace {

constexpr int NameSize = 260;

char inputName[NameSize];
char outputName[NameSize];
// The image lives until the process ends.
Image* trackImage = nullptr;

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

// "-X" and "/X" are options. Where '/' begins an absolute path (Linux), a longer argument that
// begins with it is a file name, never an option; on Windows every such argument is an option.
bool IsOption(const char* arg) {
    if (arg[0] == '-') return true;
    if (arg[0] != '/') return false;
    return SysPathSeparator != '/' || arg[1] == '\0' || arg[2] == '\0';
}

// The program's identification texts; nothing reads them, they travel in the binary.
[[maybe_unused, gnu::used]] const ProgramInfoRecord ProgramInfo = {
    " rastrex - converts a track file into a JPEG and a TIFF image",
    "0.10",
    "28.06.2003",
    "Copyright (c) the rastrex authors",
    "Syntax:   rastrex trackfile.[trk]\n",
};

int32_t WriteTiff(Image* image, const char* path) { return ImageWriteFile_TIF(image, path); }

// Names the output next to the input with the extension replaced and runs the writer; true
// when the name could not be made or the writer reported a failure.
using Writer = int32_t (*)(Image* image, const char* path);
bool WriteAs(Image* image, const char* ext, Writer writer) {
    std::strcpy(outputName, inputName);
    if (FileNameSetExt(outputName, ext) != 0) {
        MsgError("FileNameSetExt: file=%s ext=%s %s", inputName, ext,
                 MsgPhrase(MsgPhraseOutOfRange));
        return true;
    }
    return writer(image, outputName) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    ImageReaderRegister("JPG", JpegHeader);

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

    trackImage = TrackFileRead(inputName);
    if (trackImage == nullptr) return 1;

    // Both writers always run; a failure of either makes the exit code 1 so scripts notice.
    bool failed = false;
    failed |= WriteAs(trackImage, "jpg", ImageWriteFile_JPG);
    failed |= WriteAs(trackImage, "tif", WriteTiff);
    return failed ? 1 : 0;
}
