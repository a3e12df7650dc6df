/*
 * Gives each attached thread a message queue that other threads post to by id. The registry maps
 * ids to queues under its own lock, and a queue has a second lock and a condition for its
 * messages. The owning thread reads through t_ownQueue and does not need the registry for that.
 * Queues are held by shared pointers, so one that a sender has just looked up stays alive even if
 * its thread detaches meanwhile.
 */
#include "CMsgQueue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "Thread.h"

namespace {

struct Queue {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<ThreadMsg> messages; // guarded by lock
};

struct Registry {
    std::mutex lock;
    std::unordered_map<uint32_t, std::shared_ptr<Queue>> queues; // guarded by lock
};

Registry& registry() {
    static Registry* instance = new Registry; // outlives threads that end after exit
    return *instance;
}

thread_local std::shared_ptr<Queue> t_ownQueue;

std::shared_ptr<Queue> ownQueue() {
    // A thread that reads before attaching gets its queue here, but posts sent to it earlier have
    // already failed.
    if (!t_ownQueue)
        CMsgQueue::attach();
    return t_ownQueue;
}

} // namespace

uint32_t CMsgQueue::attach() {
    const uint32_t id = CurrentThreadId();
    if (!t_ownQueue) {
        t_ownQueue = std::make_shared<Queue>();
        Registry& reg = registry();
        std::lock_guard<std::mutex> hold(reg.lock);
        // The assignment also replaces an entry left under the same id by a thread that ended
        // without detach.
        reg.queues[id] = t_ownQueue;
    }
    return id;
}

void CMsgQueue::detach() {
    if (!t_ownQueue)
        return;
    Registry& reg = registry();
    {
        std::lock_guard<std::mutex> hold(reg.lock);
        reg.queues.erase(CurrentThreadId());
    }
    t_ownQueue.reset();
}

bool CMsgQueue::post(uint32_t threadId, uint32_t number, uintptr_t first, uintptr_t second) {
    if (threadId == 0)
        return false;
    std::shared_ptr<Queue> queue;
    {
        Registry& reg = registry();
        std::lock_guard<std::mutex> hold(reg.lock);
        auto it = reg.queues.find(threadId);
        if (it == reg.queues.end())
            return false;
        queue = it->second;
    }
    {
        // The registry lock is already released, so a busy queue does not hold up posts to other
        // threads.
        std::lock_guard<std::mutex> hold(queue->lock);
        queue->messages.push_back(ThreadMsg{number, first, second});
    }
    // Notifying after the unlock spares the woken thread from blocking on a lock the sender still
    // holds.
    queue->ready.notify_one();
    return true;
}

// Quit takes its turn in the queue, so messages posted earlier are still delivered first.
bool CMsgQueue::postQuit(uint32_t threadId) {
    return post(threadId, MSG_QUIT, 0, 0);
}

bool CMsgQueue::wait(ThreadMsg& out) {
    std::shared_ptr<Queue> queue = ownQueue();
    std::unique_lock<std::mutex> hold(queue->lock);
    // The predicate covers both messages posted before the wait began and wake-ups that bring no
    // message.
    queue->ready.wait(hold, [&] { return !queue->messages.empty(); });
    out = queue->messages.front();
    queue->messages.pop_front();
    return out.number != MSG_QUIT;
}

bool CMsgQueue::waitFor(ThreadMsg& out, unsigned timeout_ms) {
    std::shared_ptr<Queue> queue = ownQueue();
    std::unique_lock<std::mutex> hold(queue->lock);
    if (!queue->ready.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                               [&] { return !queue->messages.empty(); }))
        return false;
    out = queue->messages.front();
    queue->messages.pop_front();
    return true;
}

// A quit message is returned with true here, so the caller has to check the number.
bool CMsgQueue::drain(ThreadMsg& out) {
    std::shared_ptr<Queue> queue = ownQueue();
    std::lock_guard<std::mutex> hold(queue->lock);
    if (queue->messages.empty())
        return false;
    out = queue->messages.front();
    queue->messages.pop_front();
    return true;
}
