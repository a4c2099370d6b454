// rastrex-convert IN OUT: reads IN with the reader its extension selects and writes OUT with the
// writer OUT's extension selects (".jpg" or ".tif", in any case), reporting through the library's
// message system. Exit code 0 when the image was read and written with no error reported.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/program.h"
#include "base/chartab.h"
#include "base/file.h"
#include "base/msg.h"
#include "image/reader.h"
#include "jpeg/jpeg.h"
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

Format OutputFormat(const char* path) {
    char ext[FilePathSize];
    if (FileNameGetExt(path, ext) != 0) return Format::None;
    if (StrCmpNoCase(ext, "jpg") == 0) return Format::Jpeg;
    if (StrCmpNoCase(ext, "tif") == 0) return Format::Tiff;
    return Format::None;
}

const char* const Usage =
    "Usage: rastrex-convert IN OUT\n"
    "Reads the image IN with the reader its extension selects (.jpg: baseline and extended\n"
    "sequential JPEG, .tif: uncompressed TIFF) and writes it to OUT with the writer OUT's\n"
    "extension selects (.jpg or .tif), in any case.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Messages go to standard output; while a long conversion runs, standard error shows its\n"
    "progress when it is a terminal. Exit status: 0 when the image was read and written with\n"
    "no error reported, 1 otherwise.\n";

}  // namespace

int main(int argc, char** argv) {
    ProgramStandardOptions(argc, argv, "rastrex-convert", Usage);
    ProgramProgressStart("rastrex-convert");
    if (argc != 3) Syntax();
    const char* in = argv[1];
    const char* out = argv[2];
    if (std::strlen(in) >= FilePathSize || std::strlen(out) >= FilePathSize) Syntax();

    console = MsgOutputHook;
    MsgOutputHook = CountingHook;
    ImageReaderRegister("JPG", JpegHeader);

    Format format = OutputFormat(out);
    if (format == Format::None) {
        MsgError("rastrex-convert: file=%s Format %s", out, MsgPhrase(MsgPhraseNotSupported));
        return 1;
    }
    Image* image = ImageCreateFile(in);
    if (image == nullptr) {
        if (errorsReported == 0) MsgErrorFileNotFound(in);
        return 1;
    }
    int32_t result =
        format == Format::Jpeg ? ImageWriteFile_JPG(image, out) : ImageWriteFile_TIF(image, out);
    ImageFree(&image);
    return result == 0 && errorsReported == 0 ? 0 : 1;
}
