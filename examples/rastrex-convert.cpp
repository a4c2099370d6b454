// rastrex-convert IN OUT: reads IN with the reader its extension selects and writes OUT with the
// writer OUT's extension selects (".jpg", ".jpeg", ".jpe", ".tif" or ".tiff", in any case),
// reporting through the library's message system. Exit code 0 when the image was read and
// written with no error reported.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/program.h"
#include "base/chartab.h"
#include "base/file.h"
#include "base/msg.h"
#include "image/reader.h"
#include "jpeg/jpeg.h"
#include "platform/sys.h"
#include "tiff/tiff.h"

namespace {

// Counts error and abort reports on their way to the console.
int32_t errorsReported = 0;
MsgOutputFn console = nullptr;

int32_t CountingHook(int16_t kind, char* text) {
    if (kind == MsgKindError || kind == MsgKindAbort) ++errorsReported;
    return console(kind, text);
}

[[noreturn]] void Syntax() {
    MsgWarning("syntax: rastrex-convert in out");
    std::exit(1);
}

enum class Format { None, Jpeg, Tiff };

// The text after the last dot of the path's file name ("" without one), read from the path
// itself: every name the file layer takes (259 characters) is judged, not only the 255 that a
// file-name split holds.
const char* ExtensionOf(const char* path) {
    const char* name = path;
    for (const char* at = path; *at != '\0'; ++at) {
        if (*at == '/' || *at == '\\') name = at + 1;
    }
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr ? dot + 1 : "";
}

// The format a file name's extension names, in any case. The reader registry knows only the
// three-letter forms, so the program picks the codec itself.
Format FormatOf(const char* path) {
    const char* ext = ExtensionOf(path);
    for (const char* name : {"jpg", "jpeg", "jpe"}) {
        if (StrCmpNoCase(ext, name) == 0) return Format::Jpeg;
    }
    for (const char* name : {"tif", "tiff"}) {
        if (StrCmpNoCase(ext, name) == 0) return Format::Tiff;
    }
    return Format::None;
}

// The input through the reader of its format; any other name goes to the registry, which
// reads what a host registered or says that the format is not supported.
Image* ReadInput(const char* path) {
    switch (FormatOf(path)) {
        case Format::Jpeg: return JpegHeader(path);
        case Format::Tiff: return ImageReadFile_TIF(path);
        default: return ImageCreateFile(path);
    }
}

const char* const Usage =
    "Usage: rastrex-convert IN OUT\n"
    "Reads the image IN with the reader its extension selects (.jpg, .jpeg, .jpe: baseline and\n"
    "extended sequential JPEG; .tif, .tiff: uncompressed TIFF) and writes it to OUT with the\n"
    "writer OUT's extension selects, in any case.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Messages go to standard output; while a long conversion runs, standard error shows its\n"
    "progress when it is a terminal. Exit status: 0 when the image was read and written with\n"
    "no error reported, 1 otherwise.\n";

}  // namespace

int main(int argc, char** argv) {
    // As in rastrex: the JPEG writer's thread buffers come from the heap, so that giving them
    // back at the end of the write unmaps nothing.
    SysMemorySmallBlocksOnHeap();
    ProgramGuard();
    ProgramStandardOptions(argc, argv, "rastrex-convert", Usage);
    ProgramProgressStart("rastrex-convert");
    if (argc != 3) Syntax();
    const char* in = argv[1];
    const char* out = argv[2];
    if (!ProgramNameFits(in) || !ProgramNameFits(out) || !ProgramPixelLimit() ||
        !ProgramSetThreads()) {
        return 1;
    }

    console = MsgOutputHook;
    MsgOutputHook = CountingHook;
    ImageReaderRegister("JPG", JpegHeader);

    Format format = FormatOf(out);
    if (format == Format::None) {
        MsgError("rastrex-convert: file=%s Format %s", out, MsgPhrase(MsgPhraseNotSupported));
        return 1;
    }
    if (!ProgramNotTheInput(in, out)) return 1;
    Image* image = ReadInput(in);
    if (image == nullptr) {
        // Every reader says why it gives no image; this line only guards against one that does not.
        if (errorsReported == 0)
            MsgError("rastrex-convert: file=%s %s", in, MsgPhrase(MsgPhraseOnReading));
        return 1;
    }
    int32_t result =
        format == Format::Jpeg ? ImageWriteFile_JPG(image, out) : ImageWriteFile_TIF(image, out);
    ImageFree(&image);
    return result == 0 && errorsReported == 0 && MsgConsoleFailed == 0 ? 0 : 1;
}
