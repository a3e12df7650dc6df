/*
 * Opens a file after checking where it lies, then reads it by position. open() comes first: it
 * resolves the path, checks it against the allowed folders, opens it, and checks the descriptor's
 * real place again before it notes the size. The reads go through pread, so they neither use nor
 * move the descriptor's file position.
 */
#include "CServedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The folder's real path with a closing '/'; empty when it cannot be resolved.
std::string RealFolder(const std::string& folder) {
    char* real = realpath(folder.c_str(), nullptr);
    if (!real)
        return std::string();
    std::string text(real);
    free(real);
    if (text.empty() || text.back() != '/')
        text += '/';
    return text;
}

// The closing '/' of the root makes the prefix end at a whole folder name: "/data/clips/" matches
// "/data/clips/a.avi" but not "/data/clips2/a.avi". An unset or unresolvable folder admits
// nothing.
bool Inside(const std::string& resolved, const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        const std::string root = folder.empty() ? std::string() : RealFolder(folder);
        if (!root.empty() && resolved.compare(0, root.size(), root) == 0)
            return true;
    }
    return false;
}

// Where the open file really is, so that a folder swapped for a link
// between the check and the opening is caught.
std::string PathOf(int fd) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    // readlink writes no closing zero, so the returned length ends the text. A failure gives an
    // empty text, which lies inside no folder.
    const ssize_t length = readlink(link, target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

} // namespace

CServedFile::~CServedFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CServedFile::open(const std::string& path, const std::vector<std::string>& folders,
                       std::string& why) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) {
        why = path + ": " + strerror(errno);
        return false;
    }
    const std::string resolved(real);
    free(real);
    const char* outside = " lies outside the picture, clip and archive folders";
    if (!Inside(resolved, folders)) {
        why = path + outside;
        return false;
    }
    m_fd = ::open(resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0) {
        why = path + ": " + strerror(errno);
        return false;
    }
    if (!Inside(PathOf(m_fd), folders)) {
        why = path + outside;
        return false;
    }
    struct stat info;
    if (fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = path + ": not a regular file";
        return false;
    }
    m_size = static_cast<int64_t>(info.st_size);
    return true;
}

// An offset at or past the end gives false too, since pread then returns 0. A short read shrinks
// out to the bytes that came.
bool CServedFile::read(int64_t offset, size_t length, std::string& out) const {
    out.resize(length);
    const ssize_t got = pread(m_fd, &out[0], length, static_cast<off_t>(offset));
    if (got <= 0)
        return false;
    out.resize(static_cast<size_t>(got));
    return true;
}

// Works with the size noted by open(): a file that has shrunk since gives false, bytes added since
// are left out, and an empty file gives true.
bool CServedFile::readAll(size_t most, std::vector<uint8_t>& out) const {
    if (m_size < 0 || static_cast<uint64_t>(m_size) > most)
        return false;
    out.resize(static_cast<size_t>(m_size));
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t got =
            pread(m_fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}
