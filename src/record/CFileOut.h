#pragma once

#include <cstddef>
#include <cstdint>

// A file written at explicit offsets, so that a failed write leaves the
// caller's idea of the file end untouched and can simply be retried there.
class CFileOut {
  public:
    CFileOut() = default;
    CFileOut(const CFileOut&) = delete;
    CFileOut& operator=(const CFileOut&) = delete;
    ~CFileOut();

    // Creates or truncates the file; closes any file open before.
    bool create(const char* path);
    bool isOpen() const { return m_fd >= 0; }
    // All bytes or false.
    bool writeAt(uint64_t offset, const void* data, size_t size);
    // Chunk header, data and the pad byte that keeps chunks on even offsets.
    bool writeChunkAt(uint64_t offset, uint32_t fourcc, const void* data, uint32_t size);
    // Data written so far reaches the disk.
    bool sync();
    bool truncate(uint64_t size);
    bool close();

  private:
    int m_fd = -1;
};
