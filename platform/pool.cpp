// The worker pool (pool.h) on the standard library's threads, the same on every system. A job
// is one atomic word, the job's number and its next task number, from which its workers claim
// task numbers; it has ended when its last task has. The wait needs nothing of the workers but
// their tasks: a worker can be slow to wake (the system may first have to wake its processor),
// and a job that waited for each worker to look at it and leave waited for the slowest one
// even when the others had run all its tasks. Each worker sleeps on its own condition, so that
// a job wakes only the workers it asks for.
#include "platform/pool.h"

#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#endif

int32_t SysThreadStartRefusals = 0;

namespace {

// A job's word: its number in the high half, the next task number in the low half. Between
// two jobs the low half is kClosed, which no task number reaches.
constexpr uint32_t kClosed = 0xFFFFFFFF;

uint64_t Word(uint32_t job, uint32_t index) { return uint64_t{job} << 32 | index; }

class Pool {
  public:
    // Runs the job on workers 1 ... helpers; with SysTasksRun the calling thread takes part
    // as worker 0 before its wait.
    void Begin(int32_t count, int32_t helpers, SysTaskFn fn, void* context) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const uint32_t job = generation_ + 1;
            // A worker still looking at the job before can claim nothing once the word is
            // closed under the new number; the count it then reads may be the new one, the
            // word never again the old (all three are sequentially consistent).
            next_.store(Word(job, kClosed), std::memory_order_seq_cst);
            fn_ = fn;
            context_ = context;
            count_.store(count, std::memory_order_seq_cst);
            finished_.store(0, std::memory_order_relaxed);
            helpers_ = helpers < started_ ? helpers : started_;
            generation_ = job;
            next_.store(Word(job, 0), std::memory_order_seq_cst);
        }
        // Only the job's own workers are woken: a wake-up costs the calling thread a few
        // microseconds each, and a small job on a few threads would pay for all of them.
        for (int32_t worker = 1; worker <= helpers_; ++worker) wake_[worker].notify_one();
        // The threads still missing join the job as they start, so that its first tasks do not
        // wait for the last start (14 starts took about 0.5 ms). Where the system gives fewer
        // threads than asked, the job runs on those there are.
        Grow(helpers);
    }

    // Claims and runs the tasks of job `job` until none are left or another job has begun.
    void Take(int32_t worker, uint32_t job) {
        uint64_t word = next_.load(std::memory_order_seq_cst);
        for (;;) {
            if (static_cast<uint32_t>(word >> 32) != job) return;
            const auto index = static_cast<uint32_t>(word);
            const int32_t count = count_.load(std::memory_order_seq_cst);
            if (index >= static_cast<uint32_t>(count)) return;
            if (!next_.compare_exchange_weak(word, word + 1, std::memory_order_seq_cst)) {
                continue;
            }
            // The task is this job's, and the job cannot end, nor the next begin, before it has.
            fn_(context_, static_cast<int32_t>(index), worker);
            if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
                std::lock_guard<std::mutex> lock(mutex_);
                done_.notify_all();
            }
            word = next_.load(std::memory_order_seq_cst);
        }
    }

    uint32_t Job() const { return generation_; }

    void Wait() {
        // A started job with no pool thread at all (the system gave none) runs here, as worker
        // 1: the caller set up the buffers of workers 1 ... and is done with its own.
        if (helpers_ == 0) Take(1, generation_);
        const int32_t count = count_.load(std::memory_order_relaxed);
        // The last tasks often end within microseconds: a short look before going to sleep
        // spares the calling thread the system's wake-up.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        for (int32_t spins = 0; finished_.load(std::memory_order_acquire) < count; ++spins) {
            if (spins % 64 == 63 && std::chrono::steady_clock::now() > until) {
                std::unique_lock<std::mutex> lock(mutex_);
                done_.wait(lock,
                           [&] { return finished_.load(std::memory_order_acquire) >= count; });
                break;
            }
            SysSpinPause();
        }
    }

  private:
    // Starts threads until there are `helpers` of them, each a worker of the job under way.
    void Grow(int32_t helpers) {
#if !defined(_WIN32)
        // The stop signals stay with the calling thread: its file layer holds them while it
        // names a temporary file, so that the handler always knows what to remove; a worker
        // taking one in that moment would end the process around the file. A new thread starts
        // with the mask of the thread that made it, so it is set before, not after.
        sigset_t stop, before;
        sigemptyset(&stop);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stop, s);
        pthread_sigmask(SIG_BLOCK, &stop, &before);
#endif
        while (started_ < helpers) {
            {
                // The new thread is worker started_ + 1, allowed into the job under way.
                std::lock_guard<std::mutex> lock(mutex_);
                ++helpers_;
            }
            try {
                if (SysThreadStartRefusals > 0) {
                    --SysThreadStartRefusals;
                    throw std::system_error(
                        std::make_error_code(std::errc::resource_unavailable_try_again));
                }
                std::thread(&Pool::Work, this, started_ + 1).detach();
            } catch (const std::system_error&) {
                // No more threads to be had (a limit on threads or memory): the jobs make do
                // with those started, and a later job tries again.
                std::lock_guard<std::mutex> lock(mutex_);
                --helpers_;
                break;
            }
            ++started_;
        }
#if !defined(_WIN32)
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
#endif
    }

    void Work(int32_t worker) {
        uint32_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_[worker].wait(lock, [&] { return generation_ != seen && worker <= helpers_; });
                seen = generation_;
            }
            Take(worker, seen);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_[SysMaxThreads];  // each worker's, by its number
    std::condition_variable done_;
    uint32_t generation_ = 0;  // the number of the latest job
    SysTaskFn fn_ = nullptr;
    void* context_ = nullptr;
    std::atomic<int32_t> count_{0};
    int32_t helpers_ = 0;
    int32_t started_ = 0;
    // The word the workers claim tasks from and the count of ended tasks, each on a cache line
    // of its own: a task's end no longer takes the line away from the next claims.
    alignas(64) std::atomic<uint64_t> next_{Word(0, kClosed)};
    alignas(64) std::atomic<int32_t> finished_{0};  // the job's tasks that have ended
};

// Made on first use and never destroyed: its threads wait for work until the process ends, and
// nothing at exit has to stop them.
Pool& ThePool() {
    static Pool* pool = new Pool();
    return *pool;
}

int32_t Clamp(int32_t threads) {
    return threads < 1 ? 1 : threads > SysMaxThreads ? SysMaxThreads : threads;
}

}  // namespace

int32_t SysProcessorsOnline() {
    // The processors this process may run on: under `taskset` or a container's share of the
    // machine more threads than those would only take turns on them.
#if defined(_WIN32)
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
        return std::popcount(static_cast<uint64_t>(process));
    }
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int32_t>(n);
}

void SysTasksRun(int32_t count, int32_t threads, SysTaskFn fn, void* context) {
    threads = Clamp(threads);
    if (threads > count) threads = count;
    if (threads <= 1) {
        for (int32_t i = 0; i < count; ++i) fn(context, i, 0);
        return;
    }
    Pool& pool = ThePool();
    pool.Begin(count, threads - 1, fn, context);
    pool.Take(0, pool.Job());
    pool.Wait();
}

void SysTasksStart(int32_t count, int32_t threads, SysTaskFn fn, void* context) {
    threads = Clamp(threads);
    if (threads > SysMaxThreads - 1) threads = SysMaxThreads - 1;
    ThePool().Begin(count, threads, fn, context);
}

void SysTasksWait() { ThePool().Wait(); }
