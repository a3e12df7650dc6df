#include "CFileOut.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

CFileOut::~CFileOut() {
    close();
}

bool CFileOut::create(const char* path) {
    close();
    if (!path || !*path)
        return false;
    m_fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return m_fd >= 0;
}

bool CFileOut::writeAt(uint64_t offset, const void* data, size_t size) {
    iovec part{const_cast<void*>(data), size};
    return m_fd >= 0 &&
           pwritev(m_fd, &part, 1, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

bool CFileOut::writeChunkAt(uint64_t offset, uint32_t fourcc, const void* data, uint32_t size) {
    const uint32_t head[2] = {fourcc, size};
    static const uint8_t pad = 0;
    iovec parts[3] = {{const_cast<uint32_t*>(head), sizeof head},
                      {const_cast<void*>(data), size},
                      {const_cast<uint8_t*>(&pad), size & 1u}};
    const ssize_t total = static_cast<ssize_t>(sizeof head + size + (size & 1u));
    return m_fd >= 0 && pwritev(m_fd, parts, 3, static_cast<off_t>(offset)) == total;
}

bool CFileOut::sync() {
    return m_fd >= 0 && fdatasync(m_fd) == 0;
}

bool CFileOut::truncate(uint64_t size) {
    return m_fd >= 0 && ftruncate(m_fd, static_cast<off_t>(size)) == 0;
}

bool CFileOut::close() {
    if (m_fd < 0)
        return false;
    const bool ok = ::close(m_fd) == 0;
    m_fd = -1;
    return ok;
}
