// JPEG writer, the bands form of the compression loop: the same bytes as the strip loop of
// JpegCompress, made on several threads. The picture goes in bands of a few MCU rows and in
// one job on the pool's threads for the whole picture, two tasks per band:
//   1. colour conversion, edge extension, downsampling, transform and quantisation of its
//      strips into the worker's own blocks, then entropy coding of all its MCUs but the first
//      into the band's bit string, without stuffing: from the second MCU on the DC predictions
//      are the band's own, so no band waits for another. The first MCU's blocks are kept;
//   2. the bytes of the band's bits as they stand in the file: behind the 0 ... 7 bits of the
//      scan before them that do not fill a byte (their carry), stuffed.
// The carries form a chain through the bands in order, which whichever worker ends a band's
// step 1 takes further as far as the bands are coded: for each band it codes the first MCU from
// the band before's last DC values, makes those few bytes and works out the carry of the
// band's other bits, which releases its step 2. The calling thread gathers the bands' bytes in
// order as their step 2 ends and writes them in large pieces, calls the progress hook, and
// takes steps itself while it has nothing to gather. So the writes go on all through the
// coding, and no thread waits for the end of a job, only for the few bands before its own. A band's
// bits are those the one-thread coder gives for its MCUs from the same predictions, and the coder
// carries nothing else from MCU to MCU (restart intervals keep to the strip loop), so the file
// holds the same bytes. The bands live in a ring of slots: a worker takes the next band's step 2
// when its carry is set, else the next band's step 1 when the band that had its slot before is
// written, so that a band late on one thread holds up the others only once the ring is full. The
// workers touch only the slots, the chain, their own strip and block buffers and what the write set
// up before; every message, allocation and write is the calling thread's.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/msg.h"
#include "base/ptr.h"
#include "image/reader.h"
#include "jpeg/jpeg_forms.h"
#include "jpeg/jpeg_messages.h"
#include "platform/pool.h"

constinit int32_t JpegBandsMinPixels = 65536;
constinit int32_t JpegBandBlocks = 1024;

namespace {

// The slots per thread: the bands from the one being written to the newest one coded.
constexpr int32_t kSlotsPerThread = 4;
constexpr int32_t kHeadBytes = JpegMaxBlocksInMcu * JpegBandBytesPerBlock;
constexpr int32_t kOutBytes = 256 * 1024;  // the calling thread's writes
// The memory blocks that hold several slots' buffers stay below the size from which the memory
// layer puts blocks on large pages: a slot's buffers are made for its band's worst case and
// mostly used for a small part, and a large page is cleared whole at its first touch.
constexpr uint64_t kSlotBlockBytes = uint64_t{3} << 20;

uint64_t Rounded(uint64_t size) { return (size + 63) / 64 * 64; }

struct Slot {
    // Step 1's:
    int32_t firstRow;                       // the band's first MCU row
    int32_t rows;                           // its MCU rows
    int16_t head[64 * JpegMaxBlocksInMcu];  // the first MCU's blocks, DC values as they are
    int16_t lastDc[JpegMaxComponents];      // the DC values of its last MCU, per component
    uint8_t* bits;                          // the bits of its other MCUs
    int64_t bitCount;                       // their number, -1 when a symbol had no code
    // The chain's:
    bool failed;         // a symbol of the band had no code
    JpegBitCarry carry;  // the bits before `bits` that do not fill a byte
    uint8_t* headBytes;  // the first MCU's whole bytes, stuffed
    int64_t headByteCount;
    // Step 2's:
    uint8_t* bytes;  // the whole bytes from `carry` on, stuffed
    int64_t byteCount;
    uint8_t* block;  // the memory of this slot's buffers and maybe of the next slots', or null
    // 1 + the number of the latest band in this slot whose step 1 has ended, whose carry is
    // set, whose step 2 has ended
    std::atomic<int32_t> coded;
    std::atomic<int32_t> carried;
    std::atomic<int32_t> stuffed;
};

struct Bands {
    int32_t bandRows;      // MCU rows per band
    int32_t bandCount;     // bands in the picture
    int32_t slotCount;     // the ring's slots
    int32_t blocksPerRow;  // blocks per MCU row
    Image* image;          // the image being written
    bool running;          // the job is under way
    Slot* slot;
    uint8_t* work[SysMaxThreads + 1];    // each thread's memory for its blocks and strips
    int16_t* blocks[SysMaxThreads + 1];  // each thread's blocks of one band
    bool fresh[SysMaxThreads + 1];       // its strips not yet cleared
    Image* strips[SysMaxThreads + 1][JpegMaxComponents];  // each thread's strip buffers
    JpegQuantDivisors divisors[JpegMaxComponents];
    uint8_t* out;  // the calling thread's gathered bytes for one write
    int32_t outFill;
    // The chain of carries, taken further by one thread at a time (the one holding `chainBusy`)
    std::atomic<int32_t> chainBusy;
    int32_t chainNext;                   // the bands whose carry is set
    JpegBitCarry chainCarry;             // the carry after them
    int16_t chainDc[JpegMaxComponents];  // the DC values of their last MCU
    uint8_t headBits[kHeadBytes];        // the bits of a first MCU
    std::atomic<bool> stop;              // the write was abandoned: the tasks left do nothing
    std::atomic<int32_t> written;        // the bands written
    std::atomic<int32_t> nextCode;       // the next band whose step 1 a worker takes
    std::atomic<int32_t> nextStuff;      // the next band whose step 2 a worker takes
};

// A step of a wait loop: a short pause, then turns given up to other threads, and in a long
// wait short sleeps (unless `sleeps` is false), so that a waiting thread takes no processor
// from those it waits for.
void WaitStep(int32_t& spins, bool sleeps) {
    ++spins;
    if (spins < 256) {
        SysSpinPause();
    } else if (spins < 320 || !sleeps) {
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
}

// Frees what a Bands record holds, also when the write is abandoned on the way: the tasks
// still waiting are released and do nothing.
class BandsOwner {
  public:
    explicit BandsOwner(Bands* b) : b_(b) {}
    BandsOwner(const BandsOwner&) = delete;
    BandsOwner& operator=(const BandsOwner&) = delete;
    ~BandsOwner() {
        if (b_->running) {
            b_->stop.store(true, std::memory_order_relaxed);
            SysTasksWait();
        }
        if (b_->slot != nullptr) {
            for (int32_t k = 0; k < b_->slotCount; ++k) PtrFree(&b_->slot[k].block);
            PtrFree(&b_->slot);
        }
        for (uint8_t*& work : b_->work) PtrFree(&work);
        PtrFree(&b_->out);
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

// The blocks of the strip in the component buffers into `out`.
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

// The strips of a band into `blocks`, on thread `worker`.
void TransformBand(const Bands& b, const Slot& slot, int16_t* blocks, int32_t worker) {
    const JpegStateRecord& s = JpegState;
    ThreadStrips strips(b.image, b.strips[worker]);
    const int32_t stripHeight = 8 * s.maxVSampling;
    for (int32_t r = 0; r < slot.rows; ++r) {
        const int32_t row = (slot.firstRow + r) * stripHeight;
        const int32_t n = s.imageHeight - row < stripHeight ? s.imageHeight - row : stripHeight;
        JpegColorConverter(static_cast<int16_t>(row), static_cast<int16_t>(n));
        for (int i = 0; i < s.numComponents; ++i) {
            JpegEdgeExpand(JpegImages[1 + i], s.imageWidth, static_cast<int16_t>(n));
            s.components[i].downsample(JpegImages[1 + i]);
        }
        TransformStrip(b, blocks + 64 * static_cast<int64_t>(r) * b.blocksPerRow);
    }
}

// The chain's step for its next band, whose step 1 has ended: the first MCU from the band
// before's last DC values into whole bytes behind the carry, and the carry of the other bits.
void CarryBand(Bands& b, Slot& slot) {
    const int64_t headBits = JpegWriterForms.encodeBand(slot.head, 1, b.chainDc, b.headBits);
    std::memcpy(b.chainDc, slot.lastDc, sizeof slot.lastDc);
    slot.failed = headBits < 0 || slot.bitCount < 0;
    if (slot.failed) {
        // The calling thread reports it when the band's turn to be written comes.
        slot.headByteCount = 0;
        slot.carry = b.chainCarry;
        return;
    }
    slot.headByteCount =
        JpegWriterForms.stuffBits(b.headBits, headBits, b.chainCarry, slot.headBytes);
    slot.carry = JpegCarryAfter(b.headBits, headBits, b.chainCarry);
    b.chainCarry = JpegCarryAfter(slot.bits, slot.bitCount, slot.carry);
}

// Takes the chain as far as the bands are coded, unless another thread has it. A band whose
// step 1 ends while the holder lets go is seen by one of the two: both its mark and the
// letting go are sequentially consistent, and so are the looks after them.
void AdvanceChain(Bands& b) {
    for (;;) {
        int32_t idle = 0;
        if (!b.chainBusy.compare_exchange_strong(idle, 1, std::memory_order_seq_cst)) return;
        int32_t k = b.chainNext;
        for (; k < b.bandCount; ++k) {
            Slot& slot = b.slot[k % b.slotCount];
            if (slot.coded.load(std::memory_order_seq_cst) <= k) break;
            CarryBand(b, slot);
            slot.carried.store(k + 1, std::memory_order_release);
        }
        b.chainNext = k;
        b.chainBusy.store(0, std::memory_order_seq_cst);
        if (k >= b.bandCount) return;
        if (b.slot[k % b.slotCount].coded.load(std::memory_order_seq_cst) <= k) return;
    }
}

// Step 1 for band k, on thread `worker`.
void CodeBand(Bands& b, int32_t k, int32_t worker) {
    const JpegStateRecord& s = JpegState;
    Slot& slot = b.slot[k % b.slotCount];
    slot.firstRow = k * b.bandRows;
    slot.rows = s.mcuRows - slot.firstRow < b.bandRows ? s.mcuRows - slot.firstRow : b.bandRows;
    int16_t* blocks = b.blocks[worker];
    if (b.fresh[worker]) {
        // The strips' pixels are all written before they are read; cleared all the same, by
        // the thread that first touches them.
        b.fresh[worker] = false;
        for (int i = 0; i < s.numComponents; ++i) {
            Image* strip = b.strips[worker][i];
            std::memset(strip->pixels, 0, static_cast<size_t>(strip->pixelBlockSize));
        }
    }
    TransformBand(b, slot, blocks, worker);
    const int32_t mcuBlocks = 64 * s.blocksInMcu;
    std::memcpy(slot.head, blocks, sizeof(int16_t) * static_cast<size_t>(mcuBlocks));
    int16_t dc[JpegMaxComponents] = {};
    for (int j = 0; j < s.blocksInMcu; ++j) dc[s.mcuMembership[j]] = blocks[64 * j];
    const int32_t mcus = slot.rows * s.mcusPerRow;
    slot.bitCount =
        mcus > 1 ? JpegWriterForms.encodeBand(blocks + mcuBlocks, mcus - 1, dc, slot.bits) : 0;
    std::memcpy(slot.lastDc, dc, sizeof dc);
    slot.coded.store(k + 1, std::memory_order_seq_cst);
    AdvanceChain(b);
}

// Step 2 for band k.
void StuffBand(Bands& b, int32_t k) {
    Slot& slot = b.slot[k % b.slotCount];
    slot.byteCount =
        slot.failed ? 0
                    : JpegWriterForms.stuffBits(slot.bits, slot.bitCount, slot.carry, slot.bytes);
    slot.stuffed.store(k + 1, std::memory_order_release);
}

// One step of a band on thread `worker`, if one can go: the next band's step 2 when its carry
// is set, else the next band's step 1 when its slot is free. False when none can.
bool TakeStep(Bands& b, int32_t worker) {
    const int32_t n = b.bandCount;
    for (;;) {
        int32_t k = b.nextStuff.load(std::memory_order_relaxed);
        if (k < n && b.slot[k % b.slotCount].carried.load(std::memory_order_acquire) > k) {
            if (b.nextStuff.compare_exchange_weak(k, k + 1, std::memory_order_relaxed)) {
                StuffBand(b, k);
                return true;
            }
            continue;
        }
        k = b.nextCode.load(std::memory_order_relaxed);
        if (k < n &&
            (k < b.slotCount || b.written.load(std::memory_order_acquire) > k - b.slotCount)) {
            if (b.nextCode.compare_exchange_weak(k, k + 1, std::memory_order_relaxed)) {
                CodeBand(b, k, worker);
                return true;
            }
            continue;
        }
        return false;
    }
}

// A task of the pool's: one step, once one can go, or none when all are taken (the calling
// thread takes steps too). The job has a task per step, so that every step is taken: as long
// as steps are left, one of them can go or is under way, or the calling thread is about to
// write the bands before them.
void BandTask(void* context, int32_t, int32_t worker) {
    Bands& b = *static_cast<Bands*>(context);
    const int32_t n = b.bandCount;
    for (int32_t spins = 0; !b.stop.load(std::memory_order_relaxed);) {
        if (TakeStep(b, worker)) return;
        if (b.nextStuff.load(std::memory_order_relaxed) >= n) return;
        WaitStep(spins, true);
    }
}

// Adds bytes to the calling thread's next write, which goes when full: a write per band took
// a system call per few KiB, which cost the calling thread more than the copy does.
void Gather(Bands& b, const uint8_t* bytes, int64_t count) {
    while (count > 0) {
        if (b.outFill == kOutBytes) {
            JpegStreamWrite(b.out, b.outFill);
            b.outFill = 0;
        }
        const int64_t room = kOutBytes - b.outFill;
        const int64_t part = count < room ? count : room;
        std::memcpy(b.out + b.outFill, bytes, static_cast<size_t>(part));
        b.outFill += static_cast<int32_t>(part);
        bytes += part;
        count -= part;
    }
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
    std::memset(static_cast<void*>(b), 0, sizeof *b);
    BandsOwner owner(b);
    // The calling thread is one of the threads: it takes steps while it has nothing to write.
    const int32_t helpers = threads - 1;
    b->image = JpegImages[0];
    b->blocksPerRow = s.mcusPerRow * s.blocksInMcu;
    const int32_t aim = JpegBandBlocks > 0 ? JpegBandBlocks : 1;
    b->bandRows = aim / b->blocksPerRow > 1 ? aim / b->blocksPerRow : 1;
    // No band is longer than the picture: its buffers are made for its whole length.
    if (b->bandRows > s.mcuRows) b->bandRows = s.mcuRows;
    const int32_t n = (s.mcuRows + b->bandRows - 1) / b->bandRows;
    b->bandCount = n;
    b->slotCount = kSlotsPerThread * threads < n ? kSlotsPerThread * threads : n;

    const auto slots = static_cast<uint32_t>(b->slotCount);
    b->slot = static_cast<Slot*>(AllocOrAbort(sizeof(Slot) * slots));
    std::memset(static_cast<void*>(b->slot), 0, sizeof(Slot) * slots);
    const uint64_t bandBlocks =
        static_cast<uint64_t>(b->bandRows) * static_cast<uint32_t>(b->blocksPerRow);
    // Each buffer is first touched, and so put on fresh pages, by the worker that fills it,
    // and used again for band after band: the blocks stay in the worker's cache between its
    // transform and its coding, and the system clears a slot's pages once per write.
    // A slot's buffers lie one after the other, and as many slots as fit share a block, so
    // that there are few blocks to get and give back.
    const uint64_t bitBytes = Rounded(bandBlocks * JpegBandBytesPerBlock);
    const uint64_t byteBytes = Rounded(2 * (bandBlocks * JpegBandBytesPerBlock + 1));
    const uint64_t headBytes = Rounded(2 * (kHeadBytes + 1));
    const uint64_t slotBytes = bitBytes + byteBytes + headBytes;
    const uint64_t perBlock = slotBytes < kSlotBlockBytes ? kSlotBlockBytes / slotBytes : 1;
    uint8_t* next = nullptr;
    for (uint32_t k = 0; k < slots; ++k) {
        Slot& slot = b->slot[k];
        if (k % perBlock == 0) {
            const uint64_t count = slots - k < perBlock ? slots - k : perBlock;
            slot.block = static_cast<uint8_t*>(AllocOrAbort(count * slotBytes));
            next = slot.block;
        }
        slot.bits = next;
        slot.bytes = next + bitBytes;
        slot.headBytes = next + bitBytes + byteBytes;
        next += slotBytes;
    }
    const Image* strip = JpegImages[1];
    const uint64_t blockBytes = Rounded(bandBlocks * 64 * sizeof(int16_t));
    const uint64_t stripBytes = Rounded(static_cast<uint64_t>(strip->pixelBlockSize));
    const auto components = static_cast<uint32_t>(s.numComponents);
    for (int32_t t = 0; t <= helpers; ++t) {
        // One block per thread for its blocks and its strips' pixels, not cleared here.
        b->work[t] = static_cast<uint8_t*>(AllocOrAbort(blockBytes + components * stripBytes));
        b->blocks[t] = reinterpret_cast<int16_t*>(b->work[t]);
        b->fresh[t] = true;
        for (int i = 0; i < s.numComponents; ++i) {
            uint8_t* pixels = b->work[t] + blockBytes + static_cast<uint32_t>(i) * stripBytes;
            b->strips[t][i] = ImageCreatePlus(strip->width, strip->height, 8, pixels);
            if (b->strips[t][i] == nullptr) {
                MsgErrorMemory(JpegNameWriter);
                JpegWriteAbort(nullptr);
            }
            Image* own = b->strips[t][i];
            own->flags = static_cast<int16_t>(own->flags | ImageFlagPixelsNotOwned);
        }
    }
    for (int i = 0; i < s.numComponents; ++i) {
        JpegQuantDivisorsSet(&b->divisors[i], JpegQuantSlots[s.components[i].quantTableNo]);
    }

    b->out = static_cast<uint8_t*>(AllocOrAbort(kOutBytes));

    // The scan starts on a byte boundary.
    JpegFlushBuffer();
    const int32_t stripHeight = 8 * s.maxVSampling;
    b->running = true;
    SysTasksStart(2 * n, helpers, BandTask, b);
    for (int32_t k = 0; k < n; ++k) {
        Slot& slot = b->slot[k % b->slotCount];
        for (int32_t spins = 0; slot.stuffed.load(std::memory_order_acquire) <= k;) {
            if (!TakeStep(*b, 0)) WaitStep(spins, false);
        }
        if (slot.failed) JpegWriteAbort(JpegTextMissingCode);
        ImageProgress(b->image, slot.firstRow * stripHeight, s.imageHeight);
        Gather(*b, slot.headBytes, slot.headByteCount);
        Gather(*b, slot.bytes, slot.byteCount);
        b->written.store(k + 1, std::memory_order_release);
    }
    if (b->outFill > 0) JpegStreamWrite(b->out, b->outFill);
    SysTasksWait();
    b->running = false;
    // The last bits wait in the coder's bit buffer for the padding, as after the strip loop.
    JpegBitBuffer = b->chainCarry.bits << (24 - b->chainCarry.count);
    JpegBitCount = static_cast<int16_t>(b->chainCarry.count);
}
