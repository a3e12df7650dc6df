#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A file of the program's own folders, opened for the web page. The path
// comes from the event record, never from a request; it is resolved
// (symbolic links too) and must then lie inside one of the folders, and the
// file is opened without following a link, as a regular file.
class CServedFile {
  public:
    CServedFile() = default;
    ~CServedFile();
    CServedFile(const CServedFile&) = delete;
    CServedFile& operator=(const CServedFile&) = delete;

    // False with the reason for the log.
    bool open(const std::string& path, const std::vector<std::string>& folders, std::string& why);
    int64_t size() const { return m_size; }
    // The open file, for a reader of its own; it stays this object's.
    int fd() const { return m_fd; }
    // Up to length bytes from offset; false on a read error.
    bool read(int64_t offset, size_t length, std::string& out) const;
    // The whole file when it has at most most bytes.
    bool readAll(size_t most, std::vector<uint8_t>& out) const;

  private:
    int m_fd = -1;
    int64_t m_size = 0;
};
