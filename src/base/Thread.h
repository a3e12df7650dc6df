#pragma once

#include <atomic>
#include <cstdint>

// Running mark of a worker thread: non-zero from StartThread until the
// thread's last act, which stores 0. Owners poll it to wait for the end.
using ThreadHandle = std::atomic<unsigned long>;

using ThreadEntry = void (*)(void* arg);

// Starts entry(arg) on a detached thread with a 1 MiB stack, named `name`
// (at most 15 characters are kept). The thread has its own message queue
// from its first instruction until it ends. False, with handle 0 and errno
// set to the reason, when the thread cannot be created.
bool StartThread(ThreadEntry entry, void* arg, ThreadHandle& handle, const char* name);

// Polls the running mark every poll_ms until the thread has ended.
void WaitThreadEnd(const ThreadHandle& handle, unsigned poll_ms);

// The calling thread's 32-bit id, as messages are addressed to it.
uint32_t CurrentThreadId();

void SleepMs(unsigned ms);

// Milliseconds of a monotonic clock, wrapping at 32 bits: compare two ticks
// only by their unsigned difference.
uint32_t TickCount_ms();
