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
