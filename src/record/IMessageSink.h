#pragma once

#include <cstdint>

// To a camera window: its recording ended by itself; the first parameter is
// 0 when a write failed, RECORDING_ENDED_DISK_FULL when its disk was almost
// full with nothing left to delete; the second is 0. The text is the
// device's to take.
constexpr uint32_t MSG_RECORDING_ENDED = 1533;
constexpr uintptr_t RECORDING_ENDED_DISK_FULL = 1;

// Where a worker thread's window messages go. The camera window implements
// it as a thread-safe mailbox that the user-interface thread drains.
class IMessageSink {
  public:
    virtual ~IMessageSink() = default;
    // From any thread; never waits for the user-interface thread.
    virtual bool postMessage(uint32_t number, uintptr_t first, uintptr_t second) = 0;
};
