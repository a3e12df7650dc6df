#pragma once

#include <sys/types.h>

#include "base/CByteBuffer.h"
#include "base/CStr.h"

// Replaces the file at path by content without ever leaving it truncated or
// half-written: the bytes go to a new file beside it, which is flushed to
// disk and then renamed over path. A process killed at any moment leaves
// either the whole old or the whole new file at path (at worst a stray
// "<path>.XXXXXX" file). The file is for its owner only (0600) afterwards,
// also when it was readable by others before: it holds the stored logins.
// While writing, bytes 0 to lockLength-1 of the new file carry a write lock
// taken without waiting; a refused lock is ignored. False when anything
// failed; path is then unchanged and errno tells why.
bool ReplaceFile(const char* path, const CByteBuffer& content, off_t lockLength);

// Makes backupPath hold the current content of path unless backupPath
// exists already (its content then stays unchanged). A hard link when the
// file system allows it, otherwise a copy. Either way the backup is left for
// its owner only. False, with errno set, when neither could be made.
bool KeepBackup(const char* path, const char* backupPath);

// The file a symbolic link at path ends in, so that a rewrite keeps the link;
// path itself otherwise (also for a dangling link).
CStr ResolvedPath(const char* path);

// Byte-range lock (F_RDLCK or F_WRLCK) on bytes 0 to length-1, without
// waiting. Nothing is locked for length 0. False when refused.
bool LockFileRange(int fd, short type, off_t length);
void UnlockFileRange(int fd, off_t length);
