/*
 * Writes bytes at offsets the caller chooses. writeAt and writeChunkAt both describe their bytes
 * as an iovec list and pass it to writeParts, which loops until the whole list is written or an
 * error stops it. Failures go through failWith, which keeps the errno for lastError and returns
 * false; a later success does not clear it.
 */
#include "CFileOut.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

CFileOut::~CFileOut() {
    close();
}

// An error of 0 is stored as EIO, because lastError uses 0 for "none failed yet".
bool CFileOut::failWith(int error) {
    m_error = error ? error : EIO;
    return false;
}

bool CFileOut::create(const char* path) {
    close();
    if (!path || !*path)
        return failWith(ENOENT);
    m_fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0)
        return failWith(errno);
    if (m_faults)
        m_faults->fileCreated();
    return true;
}

// A short write (the disk filled up in the middle) is continued, so the
// caller learns the real reason from the next attempt.
bool CFileOut::writeParts(iovec* parts, int count, uint64_t offset) {
    if (m_fd < 0)
        return failWith(EBADF);
    size_t total = 0;
    for (int i = 0; i < count; ++i)
        total += parts[i].iov_len;
    if (m_faults)
        if (const int error = m_faults->beforeWrite(offset, total))
            return failWith(error);
    while (count > 0 && total > 0) {
        const ssize_t written = pwritev(m_fd, parts, count, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return failWith(written < 0 ? errno : ENOSPC);
        offset += static_cast<uint64_t>(written);
        size_t left = static_cast<size_t>(written);
        // Steps over what the kernel took. For a 5-byte chunk the parts are 8, 5 and 1 bytes; if
        // 10 were written, the header is dropped and the data part restarts 2 bytes in with 3
        // left. An empty pad part is dropped too, as 0 >= 0.
        while (count > 0 && left >= parts->iov_len) {
            left -= parts->iov_len;
            ++parts;
            --count;
        }
        if (count > 0) {
            parts->iov_base = static_cast<uint8_t*>(parts->iov_base) + left;
            parts->iov_len -= left;
        }
    }
    return true;
}

bool CFileOut::writeAt(uint64_t offset, const void* data, size_t size) {
    iovec part{const_cast<void*>(data), size};
    return writeParts(&part, 1, offset);
}

bool CFileOut::writeChunkAt(uint64_t offset, uint32_t fourcc, const void* data, uint32_t size) {
    const uint32_t head[2] = {fourcc, size};
    static const uint8_t pad = 0;
    iovec parts[3] = {{const_cast<uint32_t*>(head), sizeof head},
                      {const_cast<void*>(data), size},
                      {const_cast<uint8_t*>(&pad), size & 1u}};
    return writeParts(parts, 3, offset);
}

bool CFileOut::sync() {
    if (m_fd < 0)
        return failWith(EBADF);
    return fdatasync(m_fd) == 0 || failWith(errno);
}

bool CFileOut::truncate(uint64_t size) {
    if (m_fd < 0)
        return failWith(EBADF);
    return ftruncate(m_fd, static_cast<off_t>(size)) == 0 || failWith(errno);
}

bool CFileOut::close() {
    if (m_fd < 0)
        return false;
    const bool ok = ::close(m_fd) == 0 || failWith(errno);
    // The descriptor is given up even when close failed, since its number may already belong to
    // another file.
    m_fd = -1;
    return ok;
}
