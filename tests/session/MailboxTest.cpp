#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/CMsgQueue.h"
#include "session/CMailbox.h"

TEST(Mailbox, KeepsOrderAndWakesOnlyAnEmptyBox) {
    std::atomic<int> wakes{0};
    CMailbox box([](void* n) { ++*static_cast<std::atomic<int>*>(n); }, &wakes);
    std::thread sender([&] {
        for (uintptr_t i = 0; i < 1000; ++i)
            box.post(MSG_SCHEDULE_RECORD, i % 2, i);
    });
    std::vector<ThreadMsg> received;
    ThreadMsg msg;
    while (received.size() < 1000)
        if (box.take(msg))
            received.push_back(msg);
    sender.join();
    for (size_t i = 0; i < received.size(); ++i) {
        ASSERT_EQ(received[i].number, MSG_SCHEDULE_RECORD);
        ASSERT_EQ(received[i].first, i % 2);
        ASSERT_EQ(received[i].second, i);
    }
    EXPECT_GE(wakes.load(), 1);
    EXPECT_LE(wakes.load(), 1000);
    EXPECT_FALSE(box.take(msg));
}

// The owner is woken once, then not again until it has taken every message.
TEST(Mailbox, WakesOnceUntilDrained) {
    int wakes = 0;
    CMailbox box([](void* n) { ++*static_cast<int*>(n); }, &wakes);
    ThreadMsg msg;
    const struct {
        int posts;
        int takes;
        int wakesAfter;
    } steps[] = {
        {3, 0, 1}, // the first post wakes
        {0, 1, 1}, // two are left
        {2, 0, 1}, // posts into a box not yet drained
        {0, 4, 1}, // drained
        {1, 0, 2}, // an empty box wakes again
    };
    for (const auto& step : steps) {
        for (int i = 0; i < step.posts; ++i)
            box.post(MSG_SCHEDULE_RECORD, 0, 0);
        for (int i = 0; i < step.takes; ++i)
            ASSERT_TRUE(box.take(msg));
        EXPECT_EQ(wakes, step.wakesAfter);
    }
}
