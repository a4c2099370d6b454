// The worker pool where the system refuses threads: every task of a job still runs once, on a
// worker number the caller set up for, and no thread waits for a worker that never started.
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

TEST(Pool, JobsEndWhenTheSystemRefusesThreads) {
    // Every thread start fails: a started job runs at its wait, on worker 1 (worker 0's
    // buffers are the calling thread's own, in use until the wait).
    SysThreadStartRefusals = 1000;
    {
        Tally t;
        SysTasksStart(100, 5, Note, &t);
        SysTasksWait();
        ExpectEachRanOnce(t);
        EXPECT_GE(t.lowestWorker.load(), 1);
        EXPECT_LE(t.highestWorker.load(), 5);
    }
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
    {
        Tally t;
        SysTasksStart(100, 3, Note, &t);
        SysTasksWait();
        ExpectEachRanOnce(t);
        EXPECT_GE(t.lowestWorker.load(), 1);
        EXPECT_LE(t.highestWorker.load(), 3);
    }
    // A job asking for more threads than there are begins on those there are, and the others
    // join it as they start: one refused on the way leaves the job to those started before it,
    // and the next job starts the rest while it runs.
    SysThreadStartRefusals = 1;
    for (int job = 0; job < 2; ++job) {
        Tally t;
        SysTasksStart(100, 8, Note, &t);
        SysTasksWait();
        ExpectEachRanOnce(t);
        EXPECT_GE(t.lowestWorker.load(), 1);
        EXPECT_LE(t.highestWorker.load(), 8);
    }
    EXPECT_EQ(SysThreadStartRefusals, 0);
}

}  // namespace
