// JPEG reader, the pipeline form of the MCU-row loop: the same pixels and reports as the loop
// of JpegReadController, on several threads. This thread decodes the entropy-coded data, MCU
// row by MCU row, into blocks of coefficients (dequantised, natural order), a chunk of rows at
// a time, calling the progress hook and making every report as the loop does; while it decodes
// one chunk, the pool's threads take the chunk before, row by row: inverse transform into
// their own strip buffers, upsampling and colour conversion into the image. Damaged data ends
// the decoding where the loop would end it: the rows decoded whole before the damage are then
// put into the image before the abort goes on, so the image holds the rows it would hold.
#include <cstring>

#include "base/ptr.h"
#include "image/reader.h"
#include "jpeg/jpeg_forms.h"
#include "jpeg/jpeg_messages.h"
#include "platform/pool.h"

constinit int32_t JpegRowsMinPixels = 65536;

namespace {

struct Rows {
    int32_t threads;
    int32_t chunkRows;     // MCU rows per chunk
    int32_t blocksPerRow;  // blocks per MCU row
    Image* image;
    bool running;        // a chunk's job is under way
    int16_t* blocks[2];  // two chunks of decoded rows: one decoded while one is put in place
    int32_t first[2];    // each chunk's first MCU row
    int32_t half;        // the chunk of the running job
    Image* strips[SysMaxThreads + 1][JpegMaxComponents];
};

// Frees what a Rows record holds, after the running job, also when the read is abandoned.
class RowsOwner {
  public:
    explicit RowsOwner(Rows* r) : r_(r) {}
    RowsOwner(const RowsOwner&) = delete;
    RowsOwner& operator=(const RowsOwner&) = delete;
    ~RowsOwner() {
        if (r_->running) SysTasksWait();
        PtrFree(&r_->blocks[0]);
        PtrFree(&r_->blocks[1]);
        for (auto& strips : r_->strips) {
            for (Image*& strip : strips) ImageFree(&strip);
        }
        PtrFree(&r_);
    }

  private:
    Rows* r_;
};

void* AllocOrAbort(uint64_t size) {
    void* block = size <= UINT32_MAX ? PtrAllocRaw(static_cast<uint32_t>(size)) : nullptr;
    if (block == nullptr) JpegReadAbortMemory();
    return block;
}

// MCU row `index` of the running chunk, on thread `worker`: as the loop's steps after the
// entropy decoding.
void PlaceRow(void* context, int32_t index, int32_t worker) {
    const Rows& r = *static_cast<const Rows*>(context);
    const JpegStateRecord& s = JpegState;
    JpegWorkerRow place(r.image, r.strips[worker]);
    auto* blocks = reinterpret_cast<int16_t(*)[64]>(
        r.blocks[r.half] + 64 * static_cast<int64_t>(index) * r.blocksPerRow);
    for (int16_t m = 0; m < s.mcusPerRow; ++m) JpegStoreBlocks(blocks + m * s.blocksInMcu, m);
    place.Finish(r.first[r.half] + index);
}

// Puts `count` decoded rows of chunk `half` in place on the workers, starting the job.
void Start(Rows& r, int32_t half, int32_t count) {
    r.half = half;
    r.running = true;
    SysTasksStart(count, r.threads, PlaceRow, &r);
}

// Waits for the running job; the image rows it filled are counted.
void Finish(Rows& r, int32_t count, int32_t* rowsDecoded) {
    if (!r.running) return;
    SysTasksWait();
    r.running = false;
    const int32_t strip = 8 * JpegState.maxVSampling;
    const int32_t top = r.first[r.half] * strip;
    const int32_t end = (r.first[r.half] + count) * strip;
    *rowsDecoded += (end < JpegState.imageHeight ? end : JpegState.imageHeight) - top;
}

}  // namespace

JpegWorkerRow::JpegWorkerRow(Image* image, Image* const* strips) {
    const JpegStateRecord& s = JpegState;
    std::memcpy(saved_, JpegImages, sizeof saved_);
    JpegImages[0] = image;
    for (int j = 0; j < JpegMaxComponents; ++j) JpegImages[1 + j] = strips[j];
    for (int j = 0; j < s.scanComponents; ++j) {
        Image* buffer = JpegImages[1 + j];
        for (int y = 0; y < buffer->height; ++y) {
            std::memset(buffer->rows[y], 0, static_cast<size_t>(buffer->rowBytes));
        }
    }
}

JpegWorkerRow::~JpegWorkerRow() { std::memcpy(JpegImages, saved_, sizeof saved_); }

void JpegWorkerRow::Finish(int32_t mcuRow) {
    const JpegStateRecord& s = JpegState;
    const int32_t strip = 8 * s.maxVSampling;
    const int32_t row = mcuRow * strip;
    const int32_t n = s.imageHeight - row < strip ? s.imageHeight - row : strip;
    for (int j = 0; j < s.scanComponents; ++j) s.components[j].upsample(JpegImages[1 + j]);
    JpegReadConverter(static_cast<int16_t>(row), static_cast<int16_t>(n));
}

int32_t JpegReadThreads() {
    const JpegStateRecord& s = JpegState;
    int32_t threads = ImageThreads > 0 ? ImageThreads : SysProcessorsOnline();
    if (threads > SysMaxThreads - 1) threads = SysMaxThreads - 1;
    if (static_cast<int64_t>(s.imageWidth) * s.imageHeight < JpegRowsMinPixels) return 1;
    if (threads > s.mcuRows) threads = s.mcuRows;
    return threads < 1 ? 1 : threads;
}

void JpegDecodeRowsPiped(int32_t threads, int32_t* rowsDecoded) {
    const JpegStateRecord& s = JpegState;
    Rows* r = static_cast<Rows*>(AllocOrAbort(sizeof(Rows)));
    std::memset(r, 0, sizeof *r);
    RowsOwner owner(r);
    r->threads = threads;
    r->image = JpegImages[0];
    r->blocksPerRow = s.mcusPerRow * s.blocksInMcu;
    r->chunkRows = 2 * threads;
    const uint64_t chunkBlocks =
        static_cast<uint64_t>(r->chunkRows) * static_cast<uint32_t>(r->blocksPerRow);
    for (int16_t*& blocks : r->blocks) {
        blocks = static_cast<int16_t*>(AllocOrAbort(chunkBlocks * 64 * sizeof(int16_t)));
    }
    const Image* strip = JpegImages[1];
    for (int32_t t = 1; t <= threads; ++t) {
        for (int j = 0; j < s.numComponents; ++j) {
            r->strips[t][j] = ImageCreatePlus(strip->width, strip->height, 8, nullptr);
            if (r->strips[t][j] == nullptr) JpegReadAbortMemory();
        }
    }

    const int32_t strip8 = 8 * s.maxVSampling;
    int32_t half = 0;
    int32_t runningCount = 0;
    for (int32_t first = 0; first < s.mcuRows; first += r->chunkRows, half ^= 1) {
        r->first[half] = first;
        int32_t count = 0;
        try {
            int16_t* blocks = r->blocks[half];
            for (; count < r->chunkRows && first + count < s.mcuRows; ++count) {
                ImageProgress(r->image, (first + count) * strip8, s.imageHeight);
                for (int16_t m = 0; m < s.mcusPerRow; ++m, blocks += 64 * s.blocksInMcu) {
                    JpegDecodeMcu(reinterpret_cast<int16_t(*)[64]>(blocks));
                }
            }
        } catch (const JpegReadAbortSignal&) {
            // The rows decoded whole before the damage go into the image as they would.
            Finish(*r, runningCount, rowsDecoded);
            if (count > 0) {
                Start(*r, half, count);
                Finish(*r, count, rowsDecoded);
            }
            throw;
        }
        Finish(*r, runningCount, rowsDecoded);
        Start(*r, half, count);
        runningCount = count;
    }
    Finish(*r, runningCount, rowsDecoded);
}
