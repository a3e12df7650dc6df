/*
 * Opens a video node and carries out the backend's calls on it through libv4l2, turning the
 * results into the conventions of IV4l2Io. The descriptor is non-blocking, so waiting for a frame
 * happens in waitReadable and not in the dequeue request.
 */
#include "CV4l2DeviceIo.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/CStr.h"
#include "base/Log.h"

namespace {

void logOpenFailure(const char* path, const char* step) {
    CStr line;
    line.format("Video capture: %s %s failed: %s", step, path, strerror(errno));
    WriteLog(line.c_str());
}

} // namespace

CV4l2DeviceIo* CV4l2DeviceIo::open(const char* path) {
    const int fd = ::open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Logged before the close below, which could overwrite the errno the message is made from.
        logOpenFailure(path, "open");
        return nullptr;
    }
    if (v4l2_fd_open(fd, V4L2_DISABLE_CONVERSION) < 0) {
        logOpenFailure(path, "v4l2_fd_open");
        ::close(fd);
        return nullptr;
    }
    return new CV4l2DeviceIo(fd);
}

CV4l2DeviceIo* CV4l2DeviceIo::openIfPresent(const char* path) {
    return access(path, F_OK) == 0 ? open(path) : nullptr;
}

CV4l2DeviceIo::~CV4l2DeviceIo() {
    // Closes the descriptor too, which libv4l2 took over in v4l2_fd_open.
    v4l2_close(m_fd);
}

int CV4l2DeviceIo::ioctl(unsigned long request, void* arg) {
    int rc;
    do {
        rc = v4l2_ioctl(m_fd, request, arg);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

void* CV4l2DeviceIo::mapBuffer(size_t length, int64_t offset) {
    void* start = v4l2_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, offset);
    // mmap reports failure as MAP_FAILED, which is not null, so it is translated for callers that
    // test for null.
    return start == MAP_FAILED ? nullptr : start;
}

void CV4l2DeviceIo::unmapBuffer(void* start, size_t length) {
    v4l2_munmap(start, length);
}

int CV4l2DeviceIo::waitReadable(int timeout_ms) {
    pollfd watch{m_fd, POLLIN, 0};
    const int rc = poll(&watch, 1, timeout_ms);
    // An interrupted wait counts as one that ran out, possibly before timeout_ms has passed.
    if (rc < 0 && errno == EINTR)
        return 0;
    return rc;
}
