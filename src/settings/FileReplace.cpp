/*
 * Replaces files through a temporary file beside them and keeps a backup of the earlier content.
 * ReplaceFile writes, flushes and renames in that order, so the path never names a partly written
 * file. KeepBackup relies on this: its hard link shares the file with the path until a replacement
 * gives the path a new one. Errors are carried in errno, which is saved before cleanup calls can
 * overwrite it.
 */
#include "FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/CStr.h"

namespace {

// write() may take fewer bytes than asked, so the rest is offered again until nothing is left; a
// signal just repeats the call.
bool writeAll(int fd, const uint8_t* data, int32_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, data, static_cast<size_t>(length));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, so one is supplied for the caller.
        if (n == 0)
            errno = EIO;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<int32_t>(n);
    }
    return true;
}

// Makes the rename itself durable; a failure only weakens that.
void syncFolderOf(const char* path) {
    CStr folder(path);
    // The text is cut at the last slash: "/a/b" becomes "/a". For a slash at position 0 the cut is
    // one further, so "/b" becomes "/" and not an empty path.
    const char* slash = strrchr(folder.c_str(), '/');
    if (!slash)
        folder = ".";
    else
        *folder.at(static_cast<int>(slash - folder.c_str()) + (slash == folder.c_str())) = '\0';
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

bool readWholeFile(const char* path, CByteBuffer& content) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    uint8_t chunk[65536];
    bool ok = false;
    int reason = 0;
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n == 0;
        // When n is positive the loop can end only because append failed, hence ENOMEM. On success
        // the value has no meaning.
        reason = n < 0 ? errno : ENOMEM;
        if (n <= 0 || !content.append(chunk, static_cast<int32_t>(n)))
            break;
    }
    close(fd);
    errno = reason;
    return ok;
}

// A backup holds what the settings file held: the same protection. A link
// there is not followed, so nothing else changes mode.
void ownerOnly(const char* path) {
    struct stat info;
    // The mask 077 covers the group and other bits: 0644 leaves 044 and is changed, 0600 leaves 0
    // and is not.
    if (lstat(path, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077))
        chmod(path, 0600);
}

} // namespace

bool LockFileRange(int fd, short type, off_t length) {
    // For fcntl a length of 0 means up to the end of the file, however far it grows, so it must
    // not get that far.
    if (length <= 0)
        return true;
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = length;
    return fcntl(fd, F_SETLK, &range) == 0;
}

void UnlockFileRange(int fd, off_t length) {
    LockFileRange(fd, F_UNLCK, length);
}

bool ReplaceFile(const char* path, const CByteBuffer& content, off_t lockLength) {
    // The same folder means the same file system, which rename needs. mkostemp puts the real name
    // into temp and creates the file with mode 0600.
    CStr temp = CStr(path) + ".XXXXXX";
    const int fd = temp.data() ? mkostemp(temp.data(), O_CLOEXEC) : -1;
    if (fd < 0)
        return false;
    LockFileRange(fd, F_WRLCK, lockLength);
    // The data must be on disk before the rename, or a power loss could leave the new name with
    // incomplete content.
    bool ok = writeAll(fd, content.data(), content.length()) && fsync(fd) == 0;
    int reason = ok ? 0 : errno;
    UnlockFileRange(fd, lockLength);
    // A failing close can report a late write error, so it also stops the rename. An earlier error
    // keeps its own reason.
    if (close(fd) != 0 && ok) {
        ok = false;
        reason = errno;
    }
    if (ok && rename(temp.c_str(), path) != 0) {
        ok = false;
        reason = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        errno = reason;
        return false;
    }
    syncFolderOf(path);
    return true;
}

CStr ResolvedPath(const char* path) {
    struct stat info;
    if (lstat(path, &info) != 0 || !S_ISLNK(info.st_mode))
        return CStr(path);
    // realpath gives null for a dangling link, which makes the path itself the result.
    char* target = realpath(path, nullptr);
    CStr result(target ? target : path);
    free(target);
    return result;
}

bool KeepBackup(const char* path, const char* backupPath) {
    struct stat info;
    // EEXIST means that a backup appeared between the check and the link; it is kept like one
    // found at once. After a fresh link both names share one file, so ownerOnly changes the mode
    // seen under path as well.
    if (lstat(backupPath, &info) == 0 || link(path, backupPath) == 0 || errno == EEXIST) {
        ownerOnly(backupPath);
        return true;
    }
    // No hard links here (some network or FAT file systems): copy instead.
    CByteBuffer content;
    return readWholeFile(path, content) && ReplaceFile(backupPath, content, 0);
}
