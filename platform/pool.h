// The worker threads of the library: one small pool for the whole process, started on first
// use and kept until the process ends. A reader or writer hands it a job of numbered tasks and
// its workers take the numbers in rising order. The library is still called from one thread:
// only that thread starts jobs, one at a time, and tasks never call the message system, the
// memory blocks or the files (they work on memory the caller set up and report through it).
#pragma once

#include <cstdint>

// A task: number `index` of the job (0 ... count - 1), run by thread `worker` (0 the calling
// thread, 1 ... the pool's), so that a task can use that thread's own buffers.
using SysTaskFn = void (*)(void* context, int32_t index, int32_t worker);

// The most threads a job can have, the calling one included.
inline constexpr int32_t SysMaxThreads = 64;

// One step of a busy wait: tells the processor the thread is spinning, so that it draws less
// power and leaves more to the other thread of its core.
inline void SysSpinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The processors online that this process may run on (its affinity mask; at least 1).
int32_t SysProcessorsOnline();

// Runs tasks 0 ... count - 1 on `threads` threads (1 ... SysMaxThreads), the calling thread
// being one of them, and returns when all have ended. One thread runs them in order on the
// calling thread.
void SysTasksRun(int32_t count, int32_t threads, SysTaskFn fn, void* context);

// Starts tasks 0 ... count - 1 on `threads` of the pool's threads (1 ... SysMaxThreads - 1)
// and returns at once, so that the calling thread can do other work meanwhile; SysTasksWait
// returns when they have ended. Every start is followed by its wait before the next job.
// Where the system refuses threads, jobs run on fewer (never on a worker number above those
// asked for); where the pool has none at all, SysTasksWait runs the tasks as worker 1.
void SysTasksStart(int32_t count, int32_t threads, SysTaskFn fn, void* context);
void SysTasksWait();

// Test seam: the next SysThreadStartRefusals starts of a pool thread fail as the system
// refusing a thread; 0 turns the seam off.
extern int32_t SysThreadStartRefusals;
