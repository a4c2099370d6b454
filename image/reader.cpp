// Reader registry and progress hook: maps a three-letter extension to the reader of such files
// and passes row progress to an optional host callback.
#include "image/reader.h"

#include <cstring>

#include "base/chartab.h"
#include "base/file.h"
#include "base/msg.h"
#include "tiff/tiff.h"

ImageReaderEntry ImageReaders[ImageReaderSlots] = {{"TIF", ImageReadFile_TIF}};
int16_t ImageReaderCount = 1;
int16_t ImageReaderCapacity = ImageReaderSlots;

ImageTableEntry ImageTable[ImageTableSize] = {};
int16_t ImageTableCount = 0;

ImageProgressFn ImageProgressHook = nullptr;

namespace {

// Extensions longer than this never equal a key and are not supported.
constexpr size_t ExtensionLimit = 11;

// Length of text, counting at most limit characters.
size_t LengthUpTo(const char* text, size_t limit) {
    size_t n = 0;
    while (n < limit && text[n] != '\0') ++n;
    return n;
}

bool IsBlank(const char* path) {
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p != ' ') return false;
    }
    return true;
}

void EmptyImageTable() {
    int16_t count = ImageTableCount > ImageTableSize ? ImageTableSize : ImageTableCount;
    for (int16_t i = 0; i < count; ++i) {
        if (ImageTable[i].inUse != 0) ImageFree(&ImageTable[i].image);
    }
    ImageTableCount = 0;
    std::memset(ImageTable, 0, sizeof(ImageTable));
}

}  // namespace

int16_t ImageReaderRegister(const char* extension, ImageReaderFn reader) {
    int16_t capacity =
        ImageReaderCapacity > ImageReaderSlots ? ImageReaderSlots : ImageReaderCapacity;
    if (ImageReaderCount >= capacity || ImageReaderCount < 0) return -1;
    ImageReaderEntry& entry = ImageReaders[ImageReaderCount++];
    size_t length = extension != nullptr ? LengthUpTo(extension, 3) : 0;
    std::memcpy(entry.extension, extension, length);
    entry.extension[length] = '\0';
    entry.reader = reader;
    return 0;
}

Image* ImageCreateFile(const char* path) {
    // Every null from here comes with one message saying why; the readers say theirs.
    if (path == nullptr || IsBlank(path)) {
        MsgError("ImageCreateFile: file %s", MsgPhrase(MsgPhraseIsMissing));
        return nullptr;
    }
    // The file layer writes a whole path's worth; only short extensions can be keys.
    char extension[260] = {};
    FileNameGetExt(path, extension);
    const char* key = extension[0] == '.' ? extension + 1 : extension;
    if (LengthUpTo(key, ExtensionLimit + 1) <= ExtensionLimit) {
        char upper[ExtensionLimit + 1] = {};
        std::strcpy(upper, key);
        StrUpper(upper);
        for (int16_t i = 0; i < ImageReaderCount && i < ImageReaderSlots; ++i) {
            if (std::strcmp(ImageReaders[i].extension, upper) != 0) continue;
            EmptyImageTable();
            return ImageReaders[i].reader != nullptr ? ImageReaders[i].reader(path) : nullptr;
        }
    }
    MsgError("ImageCreateFile: file=%s Format %s", path, MsgPhrase(MsgPhraseNotSupported));
    return nullptr;
}

void ImageProgress(const Image* image, int32_t row, int32_t rowCount) {
    if (ImageProgressHook != nullptr) {
        ImageProgressHook(image, static_cast<uint16_t>(row), static_cast<uint16_t>(rowCount));
    }
}
