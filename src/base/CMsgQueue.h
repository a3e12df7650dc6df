#pragma once

#include <cstdint>

// A thread message: a number and two word-sized parameters. An object passed
// in a parameter belongs to the receiver once the post succeeded.
struct ThreadMsg {
    uint32_t number = 0;
    uintptr_t first = 0;
    uintptr_t second = 0;
};

// Thread message numbers shared between subsystems.
enum : uint32_t {
    MSG_QUIT = 0x0012,
    MSG_FRAME_READY = 1124,
    MSG_MOTION_FRAME = 1225,
    MSG_MOTION_END = 1226,
    // To the delivery worker: a mail or an upload was kept in its outbox.
    MSG_SEND_MAIL = 1227,
    MSG_SEND_FTP = 1228,
    MSG_SCHEDULE_RECORD = 1532,
    // To a camera window: its stream was lost (first 0) or is back (1).
    MSG_CAMERA_CONNECTION = 1534,
    // To the headless runner's thread: the camera session in the first
    // parameter has messages waiting in its mailbox.
    MSG_SESSION_MAIL = 1535,
    // To a camera session's mailbox: a command from afar (a RemoteCommand).
    MSG_REMOTE_COMMAND = 1536,
};

// Per-thread FIFO queues keyed by thread id. Threads started with StartThread
// get their queue before their entry runs; other threads call attach().
class CMsgQueue {
  public:
    // From any thread. False when id is 0 or no queue exists for it; the
    // message is then lost and its objects stay with the sender.
    static bool post(uint32_t threadId, uint32_t number, uintptr_t first, uintptr_t second);
    static bool postQuit(uint32_t threadId);
    // On the owning thread: blocks for the oldest message; false for quit.
    static bool wait(ThreadMsg& out);
    // On the owning thread: the oldest message, waiting at most timeout_ms;
    // false when none came (a quit message is returned like any other).
    static bool waitFor(ThreadMsg& out, unsigned timeout_ms);
    // On the owning thread: the oldest message without waiting; false when empty.
    static bool drain(ThreadMsg& out);

    // Creates the calling thread's queue (once) and returns its id.
    static uint32_t attach();
    // Removes the calling thread's queue; messages still in it are dropped.
    static void detach();
};
