#include "Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "AppGlobals.h"
#include "CCriticalSection.h"

namespace {

CCriticalSection g_logLock; // one entry at a time, whole; also guards rotation

CStr logPath(int generation) {
    CStr path;
    if (generation == 0)
        path.format("%s/log.txt", g_appDir.c_str());
    else
        path.format("%s/log.%d.txt", g_appDir.c_str(), generation);
    return path;
}

// A log that would pass its limit moves aside as log.1.txt, the older
// ones one number up; the oldest is dropped. Entries never straddle files.
void rotateBefore(size_t entryBytes) {
    struct stat info;
    const CStr current = logPath(0);
    if (stat(current.c_str(), &info) != 0 ||
        static_cast<uint64_t>(info.st_size) + entryBytes <= kLogLimit_bytes)
        return;
    std::remove(logPath(kLogGenerations).c_str());
    for (int generation = kLogGenerations - 1; generation >= 0; --generation)
        std::rename(logPath(generation).c_str(), logPath(generation + 1).c_str());
}

// The log names servers, users and cameras: only its owner may read it, also
// when an older run left it readable for others.
FILE* openOwnerOnly(const char* path) {
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0 && (info.st_mode & 077))
        fchmod(fd, 0600);
    FILE* file = fd >= 0 ? fdopen(fd, "a") : nullptr;
    if (fd >= 0 && !file)
        close(fd);
    return file;
}

} // namespace

// The path follows g_appDir, which is set before any thread starts.
void WriteLog(const char* message) {
    CAutoLock hold(g_logLock);
    const CStr path = logPath(0);

    char stamp[64];
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%Y%m%d %H:%M:%S\n", &local);
    CStr entry;
    entry.format("\n%s%s\n", stamp, message ? message : "");
    rotateBefore(static_cast<size_t>(entry.length()));

    FILE* file = openOwnerOnly(path.c_str());
    if (!file)
        return;
    fwrite(entry.c_str(), 1, static_cast<size_t>(entry.length()), file);
    fclose(file);
}
