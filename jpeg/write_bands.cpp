// JPEG writer, the bands form of the compression loop: the same bytes as the strip loop of
// JpegCompress, made on several threads. The picture goes in chunks of bands, a band being a
// few MCU rows, and one job per chunk on the pool's threads, band by band:
//   1. colour conversion, edge extension, downsampling, transform and quantisation of its
//      strips into its own blocks (natural order), and the DC values of its last MCU;
//   2. entropy coding into its own bit string, without stuffing, the DC predictions starting
//      from the band before's last DC values (so it waits for that band's step 1).
// Between two jobs the calling thread works out, band by band, the 0 ... 7 bits of the scan
// that each band of the chunk just coded follows (its carry: a few steps per band); the next
// job then begins with 3. the bytes of each band of that chunk as they stand in the file, its
// carry and its bits stuffed, so that no task waits for another's bits. Meanwhile the calling
// thread writes the bytes the job before made, one write per band, and calls the progress
// hook. A band's bits are those the one-thread coder gives for its MCUs from the same
// predictions, and the coder carries nothing else from MCU to MCU (restart intervals keep to
// the strip loop), so the file holds the same bytes. The workers touch only the chunk's band
// records, their own strip buffers and what the write set up before; every message,
// allocation and write is the calling thread's.
#include <atomic>
#include <cstring>
#include <thread>

#include "base/msg.h"
#include "base/ptr.h"
#include "image/reader.h"
#include "jpeg/jpeg_forms.h"
#include "jpeg/jpeg_messages.h"
#include "platform/pool.h"

constinit int32_t JpegBandsMinPixels = 65536;

namespace {

constexpr int32_t kBandBlocks = 1024;  // the blocks a band aims at (at least one MCU row)
// The bands of a chunk per thread: every job ends when its slowest task does and the next one
// starts after the calling thread has woken, so that a job of one band per thread left the
// workers idle for a third of the time; four per thread wait less for the last band.
constexpr int32_t kChunkBandsPerThread = 4;

struct Band {
    int32_t firstRow;    // its first MCU row
    int32_t rows;        // its MCU rows
    int16_t* blocks;     // rows * mcusPerRow MCUs of blocksInMcu blocks, natural order
    uint8_t* bits;       // the coded bits
    int64_t bitCount;    // their number, -1 when a symbol had no code
    JpegBitCarry carry;  // the bits of the scan before it that do not fill a byte
    uint8_t* bytes;      // step 3: the whole bytes from its carry on, stuffed
    int64_t byteCount;
    int16_t lastDc[JpegMaxComponents];  // the DC values of its last MCU, per component
    std::atomic<int32_t> ready;         // 1 once step 1 is done
};

struct Bands;

// One chunk's job: its bands, and the predictions its first band starts from.
struct Chunk {
    const Bands* bands;
    Band* band;
    int32_t first;  // its first MCU row
    int32_t count;  // its bands
    int16_t startDc[JpegMaxComponents];
    Band* stuffed;  // the bands of the chunk before, for step 3 (their carries set)
    int32_t stuffedCount;
};

struct Bands {
    int32_t threads;
    int32_t bandRows;      // MCU rows per band
    int32_t chunkBands;    // bands per chunk
    int32_t blocksPerRow;  // blocks per MCU row
    Image* image;          // the image being written
    bool running;          // a chunk's job is under way
    Band* band;            // 2 * chunkBands records: one chunk is coded while one is written
    int16_t* blocks;       // the blocks of one chunk's bands, which both chunks' records share
    Chunk chunks[2];
    Image* strips[SysMaxThreads + 1][JpegMaxComponents];  // each thread's strip buffers
    JpegQuantDivisors divisors[JpegMaxComponents];
};

// Frees what a Bands record holds, also when the write is abandoned on the way.
class BandsOwner {
  public:
    explicit BandsOwner(Bands* b) : b_(b) {}
    BandsOwner(const BandsOwner&) = delete;
    BandsOwner& operator=(const BandsOwner&) = delete;
    ~BandsOwner() {
        if (b_->running) SysTasksWait();  // a write abandoned while the workers code
        if (b_->band != nullptr) {
            for (int32_t k = 0; k < 2 * b_->chunkBands; ++k) {
                PtrFree(&b_->band[k].bits);
                PtrFree(&b_->band[k].bytes);
            }
            PtrFree(&b_->band);
        }
        PtrFree(&b_->blocks);
        for (auto& strips : b_->strips) {
            for (Image*& strip : strips) ImageFree(&strip);
        }
        PtrFree(&b_);
    }

  private:
    Bands* b_;
};

void* AllocOrAbort(uint64_t size) {
    void* block = size <= UINT32_MAX ? PtrAllocRaw(static_cast<uint32_t>(size)) : nullptr;
    if (block == nullptr) {
        MsgErrorMemory(JpegNameWriter);
        JpegWriteAbort(nullptr);
    }
    return block;
}

// Puts a thread's own strip buffers in its JpegImages while it works on a band.
class ThreadStrips {
  public:
    ThreadStrips(Image* image, Image* const* strips) {
        std::memcpy(saved_, JpegImages, sizeof saved_);
        JpegImages[0] = image;
        for (int i = 0; i < JpegMaxComponents; ++i) JpegImages[1 + i] = strips[i];
    }
    ThreadStrips(const ThreadStrips&) = delete;
    ThreadStrips& operator=(const ThreadStrips&) = delete;
    ~ThreadStrips() { std::memcpy(JpegImages, saved_, sizeof saved_); }

  private:
    Image* saved_[1 + JpegMaxComponents];
};

// The blocks of the strip in the component buffers into row `row` of the band's blocks.
void TransformStrip(const Bands& b, int16_t* out) {
    const JpegStateRecord& s = JpegState;
    const JpegWriteForms& forms = JpegWriterForms;
    const bool single = s.maxHSampling == 1 && s.maxVSampling == 1;
    int32_t m = 0;
    if (single && forms.forwardPair != nullptr) {
        for (; m + 1 < s.mcusPerRow; m += 2) {
            int16_t* mcu = out + 64 * m * s.blocksInMcu;
            for (int i = 0; i < s.numComponents; ++i) {
                forms.forwardPair(JpegImages[1 + i]->rows, 8 * m, mcu + 64 * i,
                                  mcu + 64 * (s.blocksInMcu + i), &b.divisors[i]);
            }
        }
    }
    for (; m < s.mcusPerRow; ++m) {
        int16_t* block = out + 64 * m * s.blocksInMcu;
        for (int i = 0; i < s.numComponents; ++i) {
            const JpegComponent& c = s.components[i];
            for (int32_t yi = 0; yi < c.vSampling; ++yi) {
                for (int32_t xi = 0; xi < c.hSampling; ++xi, block += 64) {
                    const int32_t left = 8 * (m * c.hSampling + xi);
                    if (forms.forward != nullptr) {
                        forms.forward(JpegImages[1 + i]->rows + 8 * yi, left, block,
                                      &b.divisors[i]);
                        continue;
                    }
                    // The reference transform gives zigzag order.
                    int16_t zigzag[64];
                    JpegForwardBlock(JpegImages[1 + i], static_cast<int16_t>(8 * yi),
                                     static_cast<int16_t>(left), zigzag,
                                     JpegQuantSlots[c.quantTableNo]);
                    for (int k = 0; k < 64; ++k) block[JpegZigzag[k]] = zigzag[k];
                }
            }
        }
    }
}

// Step 1 for a band, on thread `worker`.
void TransformBand(const Bands& b, Band& band, int32_t worker) {
    const JpegStateRecord& s = JpegState;
    ThreadStrips strips(b.image, b.strips[worker]);
    const int32_t stripHeight = 8 * s.maxVSampling;
    for (int32_t r = 0; r < band.rows; ++r) {
        const int32_t row = (band.firstRow + r) * stripHeight;
        const int32_t n = s.imageHeight - row < stripHeight ? s.imageHeight - row : stripHeight;
        JpegColorConverter(static_cast<int16_t>(row), static_cast<int16_t>(n));
        for (int i = 0; i < s.numComponents; ++i) {
            JpegEdgeExpand(JpegImages[1 + i], s.imageWidth, static_cast<int16_t>(n));
            s.components[i].downsample(JpegImages[1 + i]);
        }
        TransformStrip(b, band.blocks + 64 * static_cast<int64_t>(r) * b.blocksPerRow);
    }
    const int16_t* last =
        band.blocks + 64 * (static_cast<int64_t>(band.rows) * b.blocksPerRow - s.blocksInMcu);
    for (int j = 0; j < s.blocksInMcu; ++j) band.lastDc[s.mcuMembership[j]] = last[64 * j];
    band.ready.store(1, std::memory_order_release);
}

// Waits for a band's step 1, which a running thread has taken up (tasks are taken in rising
// order, and every step 1 comes before every step 2), so the wait is short.
void AwaitReady(const Band& band) {
    while (band.ready.load(std::memory_order_acquire) == 0) std::this_thread::yield();
}

// Step 2 for band k of a chunk.
void CodeBand(const Chunk& c, int32_t k) {
    Band& band = c.band[k];
    if (k > 0) AwaitReady(c.band[k - 1]);
    AwaitReady(band);
    int16_t dc[JpegMaxComponents];
    std::memcpy(dc, k > 0 ? c.band[k - 1].lastDc : c.startDc, sizeof dc);
    band.bitCount =
        JpegWriterForms.encodeBand(band.blocks, band.rows * JpegState.mcusPerRow, dc, band.bits);
}

// Task t of a chunk's job: step 3 of the chunk before's band t, or step 1 of band
// t - stuffedCount, or step 2 of band t - stuffedCount - count.
void ChunkTask(void* context, int32_t t, int32_t worker) {
    const Chunk& c = *static_cast<const Chunk*>(context);
    if (t < c.stuffedCount) {
        Band& band = c.stuffed[t];
        band.byteCount = JpegStuffBits(band.bits, band.bitCount, band.carry, band.bytes);
        return;
    }
    t -= c.stuffedCount;
    if (t < c.count) {
        TransformBand(*c.bands, c.band[t], worker);
    } else {
        CodeBand(c, t - c.count);
    }
}

// Sets up chunk `half` from MCU row `first` on (none past the last row) and starts its job,
// which first makes the bytes of the `stuffedCount` bands at `stuffed`.
void StartChunk(Bands& b, int half, int32_t first, const int16_t* startDc, Band* stuffed,
                int32_t stuffedCount) {
    const int32_t mcuRows = JpegState.mcuRows;
    Chunk& c = b.chunks[half];
    c.bands = &b;
    c.band = b.band + half * b.chunkBands;
    c.first = first;
    c.count = 0;
    for (int32_t row = first; row < mcuRows && c.count < b.chunkBands; row += b.bandRows) {
        Band& band = c.band[c.count++];
        band.firstRow = row;
        band.rows = mcuRows - row < b.bandRows ? mcuRows - row : b.bandRows;
        band.ready.store(0, std::memory_order_relaxed);
    }
    std::memcpy(c.startDc, startDc, sizeof c.startDc);
    c.stuffed = stuffed;
    c.stuffedCount = stuffedCount;
    b.running = true;
    SysTasksStart(stuffedCount + 2 * c.count, b.threads, ChunkTask, &c);
}

}  // namespace

int32_t JpegWriteThreads() {
    const JpegStateRecord& s = JpegState;
    int32_t threads = ImageThreads > 0 ? ImageThreads : SysProcessorsOnline();
    if (threads > SysMaxThreads) threads = SysMaxThreads;
    if (s.restartInterval != 0) return 1;
    if (static_cast<int64_t>(s.imageWidth) * s.imageHeight < JpegBandsMinPixels) return 1;
    if (threads > s.mcuRows) threads = s.mcuRows;
    return threads < 1 ? 1 : threads;
}

void JpegCompressBands(int32_t threads) {
    const JpegStateRecord& s = JpegState;
    Bands* b = static_cast<Bands*>(AllocOrAbort(sizeof(Bands)));
    std::memset(b, 0, sizeof *b);
    BandsOwner owner(b);
    b->threads = threads;
    b->image = JpegImages[0];
    b->blocksPerRow = s.mcusPerRow * s.blocksInMcu;
    b->bandRows = kBandBlocks / b->blocksPerRow > 1 ? kBandBlocks / b->blocksPerRow : 1;
    const int32_t bandsInImage = (s.mcuRows + b->bandRows - 1) / b->bandRows;
    const int32_t chunkWant = kChunkBandsPerThread * threads;
    b->chunkBands = chunkWant < bandsInImage ? chunkWant : bandsInImage;

    const uint32_t records = 2 * static_cast<uint32_t>(b->chunkBands);
    b->band = static_cast<Band*>(AllocOrAbort(sizeof(Band) * records));
    std::memset(static_cast<void*>(b->band), 0, sizeof(Band) * records);
    const uint64_t bandBlocks =
        static_cast<uint64_t>(b->bandRows) * static_cast<uint32_t>(b->blocksPerRow);
    // Blocks serve a band from its step 1 to its step 2, which are in the same job: the two
    // chunks' records share one set, in one block, which as one block of several MiB lies on
    // large pages. Separate blocks per record on small pages took thousands of first-touch
    // faults, whose page-table lock the workers queued for (an eighth of the whole converter's
    // processor time on 15 threads); and fresh memory is cleared by the system, so half as much
    // of it costs half as much.
    const uint32_t chunkBands = static_cast<uint32_t>(b->chunkBands);
    b->blocks = static_cast<int16_t*>(AllocOrAbort(chunkBands * bandBlocks * 64 * sizeof(int16_t)));
    for (uint32_t k = 0; k < records; ++k) {
        b->band[k].blocks = b->blocks + (k % chunkBands) * bandBlocks * 64;
        b->band[k].bits = static_cast<uint8_t*>(AllocOrAbort(bandBlocks * JpegBandBytesPerBlock));
        b->band[k].bytes =
            static_cast<uint8_t*>(AllocOrAbort(2 * (bandBlocks * JpegBandBytesPerBlock + 1)));
    }
    const Image* strip = JpegImages[1];
    for (int32_t t = 0; t <= threads; ++t) {
        for (int i = 0; i < s.numComponents; ++i) {
            b->strips[t][i] = ImageCreatePlus(strip->width, strip->height, 8, nullptr);
            if (b->strips[t][i] == nullptr) {
                MsgErrorMemory(JpegNameWriter);
                JpegWriteAbort(nullptr);
            }
        }
    }
    for (int i = 0; i < s.numComponents; ++i) {
        JpegQuantDivisorsSet(&b->divisors[i], JpegQuantSlots[s.components[i].quantTableNo]);
    }

    // Chunk by chunk: while the workers code one and make the bytes of the one before, this
    // thread writes the bytes the job before made. The scan starts on a byte boundary.
    JpegFlushBuffer();
    const int32_t stripHeight = 8 * s.maxVSampling;
    const int16_t topDc[JpegMaxComponents] = {};
    JpegBitCarry carry = {0, 0};
    int half = 0;
    StartChunk(*b, half, 0, topDc, nullptr, 0);
    while (b->running) {
        SysTasksWait();
        b->running = false;
        const Chunk& done = b->chunks[half];
        for (int32_t k = 0; k < done.count; ++k) {
            Band& band = done.band[k];
            if (band.bitCount < 0) JpegWriteAbort(JpegTextMissingCode);
            band.carry = carry;
            carry = JpegCarryAfter(band.bits, band.bitCount, carry);
        }
        // The job's coding of the next chunk leaves these bands' bytes alone.
        const Band* written = done.stuffed;
        const int32_t writtenCount = done.stuffedCount;
        if (done.count > 0) {
            const int32_t next = done.first + done.count * b->bandRows;
            half ^= 1;
            StartChunk(*b, half, next, done.band[done.count - 1].lastDc, done.band, done.count);
            ImageProgress(b->image, done.first * stripHeight, s.imageHeight);
        }
        for (int32_t k = 0; k < writtenCount; ++k) {
            const auto count = static_cast<int32_t>(written[k].byteCount);
            if (count > 0) JpegStreamWrite(written[k].bytes, count);
        }
    }
    // The last bits wait in the coder's bit buffer for the padding, as after the strip loop.
    JpegBitBuffer = carry.bits << (24 - carry.count);
    JpegBitCount = static_cast<int16_t>(carry.count);
}
