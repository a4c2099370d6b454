// The worker pool (pool.h) on the standard library's threads, the same on every system. A job
// is one record the workers look at when its generation number changes: they take task numbers
// from one atomic counter until none are left, and the last worker to leave the job wakes the
// thread that waits for it.
#include "platform/pool.h"

#include <atomic>
#include <bit>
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

class Pool {
  public:
    // Runs the job on workers 1 ... helpers; with join, the calling thread takes part as
    // worker 0 and waits for the end.
    void Begin(int32_t count, int32_t helpers, SysTaskFn fn, void* context) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fn_ = fn;
            context_ = context;
            count_ = count;
            helpers_ = helpers < started_ ? helpers : started_;
            active_ = helpers_;
            next_.store(0, std::memory_order_relaxed);
            ++generation_;
        }
        wake_.notify_all();
        // The threads still missing join the job as they start, so that its first tasks do not
        // wait for the last start (14 starts took about 0.5 ms). Where the system gives fewer
        // threads than asked, the job runs on those there are.
        Grow(helpers);
    }

    void Take(int32_t worker) {
        for (;;) {
            const int32_t index = next_.fetch_add(1, std::memory_order_relaxed);
            if (index >= count_) return;
            fn_(context_, index, worker);
        }
    }

    void Wait() {
        // A started job with no pool thread at all (the system gave none) runs here, as worker
        // 1: the caller set up the buffers of workers 1 ... and is done with its own.
        if (helpers_ == 0) Take(1);
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return active_ == 0; });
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
                // The new thread is worker started_ + 1; the job waits for it to leave.
                std::lock_guard<std::mutex> lock(mutex_);
                ++helpers_;
                ++active_;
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
                if (--active_ == 0) done_.notify_all();
                break;
            }
            ++started_;
        }
#if !defined(_WIN32)
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
#endif
    }

    void Work(int32_t worker) {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return generation_ != seen; });
                seen = generation_;
                if (worker > helpers_) continue;
            }
            Take(worker);
            std::lock_guard<std::mutex> lock(mutex_);
            if (--active_ == 0) done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    uint64_t generation_ = 0;  // counts the jobs begun
    SysTaskFn fn_ = nullptr;
    void* context_ = nullptr;
    int32_t count_ = 0;
    int32_t helpers_ = 0;
    int32_t active_ = 0;  // workers of the job that have not yet left it
    std::atomic<int32_t> next_{0};
    int32_t started_ = 0;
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
    pool.Take(0);
    pool.Wait();
}

void SysTasksStart(int32_t count, int32_t threads, SysTaskFn fn, void* context) {
    threads = Clamp(threads);
    if (threads > SysMaxThreads - 1) threads = SysMaxThreads - 1;
    ThePool().Begin(count, threads, fn, context);
}

void SysTasksWait() { ThePool().Wait(); }
