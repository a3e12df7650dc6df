#pragma once

#include <cstddef>
#include <cstdint>

struct iovec;

// Lets a test make writes fail as a full or broken disk would.
class IWriteFaults {
  public:
    // Before every write: the errno to fail it with, 0 to let it through.
    virtual int beforeWrite(uint64_t offset, size_t size) = 0;
    // A new, empty file was created.
    virtual void fileCreated() {}

  protected:
    ~IWriteFaults() = default;
};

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

    // errno of the last failed operation, 0 when none failed yet.
    int lastError() const { return m_error; }
    void setWriteFaults(IWriteFaults* faults) { m_faults = faults; }

  private:
    bool writeParts(iovec* parts, int count, uint64_t offset);
    bool failWith(int error);

    int m_fd = -1;
    int m_error = 0;
    IWriteFaults* m_faults = nullptr;
};
