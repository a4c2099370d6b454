// The worker pool: every task of a job runs once, on a worker number the caller set up for,
// where the system refuses threads too, and no thread waits for a worker that never started.
#include "platform/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#endif

namespace {

struct Tally {
    std::vector<std::atomic<int32_t>> runs = std::vector<std::atomic<int32_t>>(100);
    std::atomic<int32_t> lowestWorker{SysMaxThreads};
    std::atomic<int32_t> highestWorker{-1};
};

void Note(void* context, int32_t index, int32_t worker) {
    auto& t = *static_cast<Tally*>(context);
    t.runs[static_cast<size_t>(index)].fetch_add(1);
    int32_t low = t.lowestWorker.load();
    while (worker < low && !t.lowestWorker.compare_exchange_weak(low, worker)) {
    }
    int32_t high = t.highestWorker.load();
    while (worker > high && !t.highestWorker.compare_exchange_weak(high, worker)) {
    }
}

void ExpectEachRanOnce(const Tally& t) {
    for (size_t i = 0; i < t.runs.size(); ++i) EXPECT_EQ(t.runs[i].load(), 1) << "task " << i;
}

// A started job of 100 tasks on `threads` of the pool's threads: each task once, on workers
// 1 ... threads.
void ExpectStartedJobRuns(int32_t threads) {
    Tally t;
    SysTasksStart(100, threads, Note, &t);
    SysTasksWait();
    ExpectEachRanOnce(t);
    EXPECT_GE(t.lowestWorker.load(), 1);
    EXPECT_LE(t.highestWorker.load(), threads);
}

// One test, as the pool is one for the process: its first part needs a pool that has not yet
// started a thread.
TEST(PoolThreads, EachTaskRunsOnceOnItsJobsWorkers) {
    // Every thread start fails, and the jobs still end: a started job runs at its wait, on
    // worker 1 (worker 0's buffers are the calling thread's own, in use until the wait).
    SysThreadStartRefusals = 1000;
    ExpectStartedJobRuns(5);
    {
        Tally t;
        SysTasksRun(100, 6, Note, &t);
        ExpectEachRanOnce(t);
        EXPECT_GE(t.lowestWorker.load(), 0);
        EXPECT_LE(t.highestWorker.load(), 5);
    }
    EXPECT_LT(SysThreadStartRefusals, 1000);  // the pool did ask for threads
#if !defined(_WIN32)
    // The stop signals the pool holds back while it starts threads are let through again.
    sigset_t now;
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    EXPECT_EQ(sigismember(&now, SIGINT), 0);
    EXPECT_EQ(sigismember(&now, SIGTERM), 0);
#endif
    // Once threads can be had again, the next job gets them.
    SysThreadStartRefusals = 0;
    ExpectStartedJobRuns(3);
    // A job asking for more threads than there are begins on those there are, and the others
    // join it as they start: one refused on the way leaves the job to those started before it,
    // and the next job starts the rest while it runs.
    SysThreadStartRefusals = 1;
    for (int job = 0; job < 2; ++job) ExpectStartedJobRuns(8);
    EXPECT_EQ(SysThreadStartRefusals, 0);

    // Jobs one after the other, of every size and on every number of threads, some started and
    // waited for, some run: each task runs once, on a worker number of its own job, also when
    // a worker of the job before is still on its way out or a worker the job did not ask for is
    // awake. A job that ends as soon as its tasks have must not lend a late worker to the next.
    const int32_t online = SysProcessorsOnline();
    const int32_t threadCounts[] = {2, 1, 3, online, 5, 2, online > 8 ? 8 : online, 4};
    const int32_t taskCounts[] = {0, 1, 3, 17, 64, 100, 2};
    Tally t;
    for (int job = 0; job < 2000; ++job) {
        const int32_t threads = threadCounts[job % 8];
        const int32_t count = taskCounts[job % 7];
        for (auto& runs : t.runs) runs.store(0);
        t.lowestWorker.store(SysMaxThreads);
        t.highestWorker.store(-1);
        const bool started = job % 3 == 0;
        if (started) {
            SysTasksStart(count, threads, Note, &t);
            SysTasksWait();
        } else {
            SysTasksRun(count, threads, Note, &t);
        }
        for (int32_t i = 0; i < 100; ++i) {
            ASSERT_EQ(t.runs[static_cast<size_t>(i)].load(), i < count ? 1 : 0)
                << "job " << job << " task " << i;
        }
        if (count == 0) continue;
        // A started job runs on workers 1 ... threads, a run one on 0 ... threads - 1.
        ASSERT_GE(t.lowestWorker.load(), started ? 1 : 0) << "job " << job;
        ASSERT_LE(t.highestWorker.load(), started ? threads : threads - 1) << "job " << job;
    }
}

}  // namespace
