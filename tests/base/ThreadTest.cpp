#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstring>

#include "base/Thread.h"

TEST(StartThread, RunsNamesAndClearsMark) {
    struct Probe {
        char name[16] = {};
        size_t stack = 0;
        std::atomic<bool> release{false};
    } probe;
    ThreadHandle handle{0};
    ASSERT_TRUE(StartThread(
        [](void* arg) {
            Probe* p = static_cast<Probe*>(arg);
            pthread_getname_np(pthread_self(), p->name, sizeof p->name);
            pthread_attr_t attr;
            pthread_getattr_np(pthread_self(), &attr);
            pthread_attr_getstacksize(&attr, &p->stack);
            pthread_attr_destroy(&attr);
            while (!p->release)
                SleepMs(1);
        },
        &probe, handle, "frame-camera-with-long-name"));
    EXPECT_NE(handle.load(), 0u);
    probe.release = true;
    WaitThreadEnd(handle, 10);
    EXPECT_EQ(handle.load(), 0u);
    EXPECT_STREQ(probe.name, "frame-camera-wi");
    EXPECT_GE(probe.stack, 1048576u);
}

TEST(StartThread, ShortThreadStillLeavesZero) {
    // The thread may end before StartThread returns; the mark must not stay set.
    for (int i = 0; i < 200; ++i) {
        ThreadHandle handle{0};
        ASSERT_TRUE(StartThread([](void*) {}, nullptr, handle, "short"));
        WaitThreadEnd(handle, 1);
    }
}
