// rastrex: converts a track file into FILE.jpg and FILE.tif next to it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/program.h"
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

// The track file must be a regular file that can be read: the outputs go next to it, and a
// device or a pipe could keep the reader waiting or reading for ever. False (reported)
// otherwise.
bool InputReadable(const char* path) {
    switch (FileReadKind(path)) {
        case FileKindRegular: return true;
        case FileKindMissing: MsgError("File %s doesn't exist", path); break;
        case FileKindFolder:
            MsgError("File %s %s", path, MsgSlotText("ist ein Ordner|is a folder"));
            break;
        case FileKindOther:
            MsgError("File %s %s", path,
                     MsgSlotText("ist keine gew\xF6hnliche Datei|is not a regular file"));
            break;
        default:
            MsgError("File %s %s%s", path, MsgSlotText("nicht lesbar|cannot be read"),
                     FileErrorSuffix(FileErrorCode));
            break;
    }
    return false;
}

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
    if (!ProgramNotTheInput(inputName, outputName)) return true;
    return writer(image, outputName) != 0;
}

const char* const Usage =
    "Usage: rastrex [-B] FILE\n"
    "Converts the track file FILE into two images next to it, named as FILE with its extension\n"
    "replaced: a baseline JPEG file (.jpg, quality 80) and an uncompressed TIFF file (.tif).\n"
    "\n"
    "  -B, /B     accepted and ignored (either case)\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Messages go to standard output; while a long conversion runs, standard error shows its\n"
    "progress when it is a terminal. Exit status: 0 when both images were written, 1 otherwise.\n";

}  // namespace

int main(int argc, char** argv) {
    // The JPEG writer's few dozen buffers of its threads, each mapped and unmapped on its own,
    // took 1.0-1.5 ms to give back at the end of the write, against 0.02 ms from the heap.
    SysMemorySmallBlocksOnHeap();
    ProgramGuard();
    ProgramStandardOptions(argc, argv, "rastrex", Usage);
    ProgramProgressStart("rastrex");
    ImageReaderRegister("JPG", JpegHeader);

    int names = 0;
    const char* name = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (IsOption(arg)) {
            char letter = arg[1];
            if (letter != 'b' && letter != 'B') SyntaxError();
            continue;
        }
        name = arg;  // a later name replaces an earlier one
        ++names;
    }
    if (names != 1) SyntaxError();
    if (!ProgramNameFits(name)) return 1;
    std::strcpy(inputName, name);
    if (!ProgramPixelLimit() || !ProgramSetThreads()) return 1;
    if (!InputReadable(inputName)) return 1;

    trackImage = TrackFileRead(inputName);
    if (trackImage == nullptr) return 1;

    // Both writers always run; a failure of either makes the exit code 1 so scripts notice.
    bool failed = false;
    failed |= WriteAs(trackImage, "jpg", ImageWriteFile_JPG);
    failed |= WriteAs(trackImage, "tif", WriteTiff);
    return failed || MsgConsoleFailed != 0 ? 1 : 0;
}
