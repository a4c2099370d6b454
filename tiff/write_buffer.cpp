// Buffered output of the TIFF writer: takes bytes, hands them to the output file in pieces of
// the buffer's capacity, keeps the file offset of the next byte across flushes and seeks, and
// remembers a short write so that a damaged file is never reported as written. The first
// failure is reported once, naming the file and the system's reason; after it nothing more is
// written, so a full disk costs one line and no more work on the device.
#include <cerrno>
#include <cstring>

#include "base/buffer.h"
#include "base/file.h"
#include "base/msg.h"
#include "tiff/tiff.h"
#include "tiff/tiff_forms.h"
#include "tiff/tiff_messages.h"

Buffer FileWriteBuffer = {nullptr, 0, 0};
int32_t FileWriteHandle = -1;
int16_t FileWriteBuffered = 1;
uint32_t FileWriteBase = 0;
int16_t FileWriteFailed = 0;
const char* FileWritePath = nullptr;

namespace {

// The one report of a file's first failed write or seek, under the failing function's name.
void Failed(const char* name) {
    if (FileWriteFailed != 0) return;
    FileWriteFailed = 1;
    const char* reason = FileErrorSuffix(FileErrorCode);
    if (FileWritePath != nullptr) {
        MsgError(TiffTextWriteFailed, name, FileWritePath, MsgPhrase(MsgPhraseOnWriting), reason);
    } else {
        MsgError(TiffTextWriteFailedNoPath, name, MsgPhrase(MsgPhraseOnWriting), reason);
    }
}

// Writes straight to the file; a short write is reported under name and remembered.
void WriteDirect(const void* data, int32_t length, const char* name) {
    if (FileWriteFailed != 0) return;
    int32_t written = FileWriteBytes(FileWriteHandle, data, length);
    if (written > 0) FileWriteBase += static_cast<uint32_t>(written);
    if (written != length) Failed(name);
}

bool HasBuffer() { return FileWriteBuffer.data != nullptr && FileWriteBuffer.capacity > 0; }

}  // namespace

int16_t FileWriteBufferFlush() {
    int16_t result = FileWriteFailed != 0 ? -1 : 0;
    if (FileWriteBuffer.count > 0 && FileWriteFailed == 0) {
        auto count = static_cast<int32_t>(FileWriteBuffer.count);
        int32_t written = FileWriteBytes(FileWriteHandle, FileWriteBuffer.data, count);
        if (written > 0) FileWriteBase += static_cast<uint32_t>(written);
        if (written != count) {
            Failed(TiffNameFlush);
            result = -1;
        }
    }
    FileWriteBuffer.count = 0;
    return result;
}

void FileWriteBufferPutByte(uint8_t byte) {
    if (FileWriteBuffered == 0 || !HasBuffer()) {
        WriteDirect(&byte, 1, TiffNamePutByte);
        return;
    }
    if (FileWriteBuffer.count >= FileWriteBuffer.capacity) FileWriteBufferFlush();
    FileWriteBuffer.data[FileWriteBuffer.count++] = byte;
}

void FileWriteBufferWrite(const void* data, uint16_t length) {
    if (FileWriteBuffered == 0 || !HasBuffer()) {
        WriteDirect(data, length, TiffNameWrite);
        return;
    }
    // Byte by byte in effect: whole pieces up to the buffer's end, a flush whenever it is full.
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t left = length;
    while (left > 0) {
        if (FileWriteBuffer.count >= FileWriteBuffer.capacity) FileWriteBufferFlush();
        uint32_t room = FileWriteBuffer.capacity - FileWriteBuffer.count;
        uint32_t piece = left < room ? left : room;
        std::memcpy(FileWriteBuffer.data + FileWriteBuffer.count, bytes, piece);
        FileWriteBuffer.count += piece;
        bytes += piece;
        left -= piece;
    }
}

void FileWriteBufferLong(const uint32_t* value) {
    // The 4 bytes least significant first, whatever the host's byte order.
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(*value >> (8 * i));
    FileWriteBufferWrite(bytes, 4);
}

uint32_t FileWriteBufferPos() { return FileWriteBase + FileWriteBuffer.count; }

int16_t FileWriteBufferSeek(uint32_t offset) {
    int16_t result = FileWriteBufferFlush();
    if (result == 0 && offset > INT32_MAX) {
        FileErrorCode = EFBIG;
        Failed(TiffNameSeek);
        result = -1;
    } else if (result == 0 && FileSeek(FileWriteHandle, static_cast<int32_t>(offset)) < 0) {
        Failed(TiffNameSeek);
        result = -1;
    }
    FileWriteBase = offset;
    return result;
}

int16_t FileWriteBufferDirect() {
    int16_t result = FileWriteBufferFlush();
    FileWriteBuffered = 0;
    return result;
}

int16_t FileWriteBufferBlock(const void* data, uint32_t length) {
    if (FileWriteBufferFlush() != 0) return -1;
    const auto* bytes = static_cast<const uint8_t*>(data);
    constexpr uint32_t kPieceBytes = uint32_t{1} << 20;
    while (length > 0 && FileWriteFailed == 0) {
        // At most 1 MiB a call: calls of 4 MiB into a new file of 1 GiB took 0.9-2.2 s against
        // 0.4-0.7 s in 1 MiB calls, the system filling the cache in larger pieces that it
        // found slowly; on 48 MiB both took the same. Each call ends at a multiple of 1 MiB in
        // the file, so that the calls after the first fill whole pages from their start: 48 MiB
        // behind a 194-byte head took 10.6 ms against 11.6 ms in calls of 1 MiB each.
        const uint32_t toBoundary = kPieceBytes - FileWriteBase % kPieceBytes;
        const uint32_t piece = length < toBoundary ? length : toBoundary;
        WriteDirect(bytes, static_cast<int32_t>(piece), TiffNameFlush);
        bytes += piece;
        length -= piece;
    }
    return FileWriteFailed != 0 ? -1 : 0;
}
