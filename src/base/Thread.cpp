/*
 * Runs worker functions on detached threads and offers sleep and tick helpers. StartThread passes
 * a heap block to threadMain, which waits until the creator has stored the handle, then frees the
 * block and runs the entry. As detached threads cannot be joined, the handle falling to 0 is the
 * sign of the end.
 */
#include "Thread.h"

#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "CMsgQueue.h"

namespace {

constexpr size_t kThreadStackBytes = 1048576;

struct StartBlock {
    ThreadEntry entry;
    void* arg;
    ThreadHandle* handle;
    char name[16];
    sem_t handleStored; // posted once the creator has written the handle
};

void* threadMain(void* raw) {
    StartBlock* block = static_cast<StartBlock*>(raw);
    pthread_setname_np(pthread_self(), block->name);
    CMsgQueue::attach();
    // Without this wait a quick entry could store its 0 first, and the creator's later write would
    // mark an ended thread as running.
    while (sem_wait(&block->handleStored) != 0 && errno == EINTR) {
    }
    ThreadEntry entry = block->entry;
    void* arg = block->arg;
    ThreadHandle* handle = block->handle;
    sem_destroy(&block->handleStored);
    delete block;

    entry(arg);

    CMsgQueue::detach();
    // Once this is 0 the owner may destroy the handle, so nothing may touch it afterwards.
    handle->store(0);
    return nullptr;
}

} // namespace

bool StartThread(ThreadEntry entry, void* arg, ThreadHandle& handle, const char* name) {
    StartBlock* block = new StartBlock{entry, arg, &handle, {}, {}};
    snprintf(block->name, sizeof block->name, "%s", name ? name : "worker");
    sem_init(&block->handleStored, 0, 0);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kThreadStackBytes);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, threadMain, block);
    pthread_attr_destroy(&attr);
    // No thread took over the block, so it is freed here; pthread_create returns its error instead
    // of setting errno.
    if (rc != 0) {
        handle.store(0);
        sem_destroy(&block->handleStored);
        delete block;
        errno = rc;
        return false;
    }
    handle.store(static_cast<unsigned long>(thread));
    sem_post(&block->handleStored);
    return true;
}

void WaitThreadEnd(const ThreadHandle& handle, unsigned poll_ms) {
    while (handle.load() != 0)
        SleepMs(poll_ms);
}

uint32_t CurrentThreadId() {
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

void SleepMs(unsigned ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // The unslept rest goes back into left, so a signal does not restart the full sleep.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
}

uint32_t TickCount_ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The 32-bit result wraps after about 49.7 days.
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}
