#pragma once

#include "IV4l2Io.h"

// A real video node, reached through libv4l2 (its plugins apply; its format
// emulation is off, conversion is ours).
class CV4l2DeviceIo : public IV4l2Io {
  public:
    // Null when the node cannot be opened.
    static CV4l2DeviceIo* open(const char* path);
    // Like open, but quietly null while the node does not exist (a camera
    // that was unplugged and is waited for).
    static CV4l2DeviceIo* openIfPresent(const char* path);
    ~CV4l2DeviceIo() override;

    int ioctl(unsigned long request, void* arg) override;
    void* mapBuffer(size_t length, int64_t offset) override;
    void unmapBuffer(void* start, size_t length) override;
    int waitReadable(int timeout_ms) override;

  private:
    explicit CV4l2DeviceIo(int fd) : m_fd(fd) {}
    int m_fd;
};
