#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/CMsgQueue.h"
#include "base/Thread.h"

namespace {

// A worker that stores its id, waits until told, then takes messages until quit.
struct Worker {
    std::atomic<uint32_t> id{0};
    std::atomic<bool> mayWait{false};
    std::vector<ThreadMsg> taken; // handed over when the worker's handle is 0
    ThreadHandle handle{0};

    static void main(void* arg) {
        Worker* self = static_cast<Worker*>(arg);
        self->id = CurrentThreadId();
        while (!self->mayWait)
            SleepMs(1);
        ThreadMsg msg;
        while (CMsgQueue::wait(msg))
            self->taken.push_back(msg);
        self->taken.push_back(msg);
    }

    void start() {
        ASSERT_TRUE(StartThread(&Worker::main, this, handle, "test-worker"));
        while (id == 0)
            SleepMs(1);
    }
};

} // namespace

TEST(CMsgQueue, FifoAndQuitTakesItsPlace) {
    Worker w;
    w.start();
    // Posted before the worker waits: the messages stay queued.
    ASSERT_TRUE(CMsgQueue::post(w.id, MSG_MOTION_FRAME, 1, 2));
    ASSERT_TRUE(CMsgQueue::post(w.id, MSG_MOTION_END, 3, 4));
    ASSERT_TRUE(CMsgQueue::postQuit(w.id));
    EXPECT_TRUE(CMsgQueue::post(w.id, MSG_FRAME_READY, 0, 0)); // after quit: never taken
    w.mayWait = true;
    WaitThreadEnd(w.handle, 10);
    ASSERT_EQ(w.taken.size(), 3u);
    EXPECT_EQ(w.taken[0].number, static_cast<uint32_t>(MSG_MOTION_FRAME));
    EXPECT_EQ(w.taken[0].first, 1u);
    EXPECT_EQ(w.taken[0].second, 2u);
    EXPECT_EQ(w.taken[1].number, static_cast<uint32_t>(MSG_MOTION_END));
    EXPECT_EQ(w.taken[2].number, static_cast<uint32_t>(MSG_QUIT));
}

TEST(CMsgQueue, PostToNoThreadFails) {
    EXPECT_FALSE(CMsgQueue::post(0, MSG_SEND_MAIL, 0, 0));
    Worker w;
    w.start();
    const uint32_t id = w.id;
    CMsgQueue::postQuit(id);
    w.mayWait = true;
    WaitThreadEnd(w.handle, 10);
    EXPECT_FALSE(CMsgQueue::post(id, MSG_SEND_MAIL, 0, 0)); // the thread has ended
}

TEST(CMsgQueue, DrainDoesNotWait) {
    const uint32_t self = CMsgQueue::attach();
    ThreadMsg msg;
    EXPECT_FALSE(CMsgQueue::drain(msg));
    CMsgQueue::post(self, MSG_SEND_FTP, 7, 8);
    ASSERT_TRUE(CMsgQueue::drain(msg));
    EXPECT_EQ(msg.first, 7u);
    EXPECT_FALSE(CMsgQueue::drain(msg));
    CMsgQueue::detach();
}

// A message from another thread ends the wait early; none ends it at the timeout.
TEST(CMsgQueue, WaitForEndsAtMessageOrTimeout) {
    const uint32_t self = CMsgQueue::attach();
    ThreadMsg msg;
    EXPECT_FALSE(CMsgQueue::waitFor(msg, 20));
    std::thread sender([self] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        CMsgQueue::post(self, MSG_SEND_MAIL, 3, 4);
    });
    ASSERT_TRUE(CMsgQueue::waitFor(msg, 60000));
    sender.join();
    EXPECT_EQ(msg.number, static_cast<uint32_t>(MSG_SEND_MAIL));
    EXPECT_EQ(msg.first, 3u);
    CMsgQueue::postQuit(self);
    ASSERT_TRUE(CMsgQueue::waitFor(msg, 0));
    EXPECT_EQ(msg.number, static_cast<uint32_t>(MSG_QUIT));
    CMsgQueue::detach();
}

TEST(CMsgQueue, ManySendersOneReceiver) {
    Worker w;
    w.start();
    w.mayWait = true;
    ThreadHandle senders[3] = {{0}, {0}, {0}};
    struct Arg {
        uint32_t to;
        uintptr_t tag;
    } args[3] = {{w.id, 0}, {w.id, 1}, {w.id, 2}};
    for (int s = 0; s < 3; ++s)
        ASSERT_TRUE(StartThread(
            [](void* raw) {
                Arg* a = static_cast<Arg*>(raw);
                for (uintptr_t i = 0; i < 500; ++i)
                    CMsgQueue::post(a->to, MSG_FRAME_READY, a->tag, i);
            },
            &args[s], senders[s], "test-sender"));
    for (auto& s : senders)
        WaitThreadEnd(s, 10);
    CMsgQueue::postQuit(w.id);
    WaitThreadEnd(w.handle, 10);
    ASSERT_EQ(w.taken.size(), 1501u);
    uintptr_t next[3] = {0, 0, 0};
    for (size_t i = 0; i + 1 < w.taken.size(); ++i) {
        const ThreadMsg& m = w.taken[i];
        EXPECT_EQ(m.second, next[m.first]++) << "sender " << m.first << " out of order";
    }
}
