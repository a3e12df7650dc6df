#pragma once

#include <cstdint>

// To a camera window: its recording ended by itself (a write failed); both
// parameters 0, the text is the device's to take.
constexpr uint32_t MSG_RECORDING_ENDED = 1533;

// Where a worker thread's window messages go. The camera window implements
// it as a thread-safe mailbox that the user-interface thread drains.
class IMessageSink {
  public:
    virtual ~IMessageSink() = default;
    // From any thread; never waits for the user-interface thread.
    virtual bool postMessage(uint32_t number, uintptr_t first, uintptr_t second) = 0;
};
