#pragma once

#include <cstddef>
#include <cstdint>

// The calls the V4L2 backend makes on an opened video node, so that tests
// can replay a driver's answers.
class IV4l2Io {
  public:
    virtual ~IV4l2Io() = default;
    // 0 on success, -1 with errno set on failure, as ioctl(2).
    virtual int ioctl(unsigned long request, void* arg) = 0;
    // A buffer of the driver mapped into memory; null on failure.
    virtual void* mapBuffer(size_t length, int64_t offset) = 0;
    virtual void unmapBuffer(void* start, size_t length) = 0;
    // >0 when a frame can be dequeued, 0 after timeout_ms, <0 on error.
    virtual int waitReadable(int timeout_ms) = 0;
};
