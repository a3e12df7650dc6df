#include "Log.h"

#include <cstdio>
#include <ctime>

#include "AppGlobals.h"
#include "CCriticalSection.h"

namespace {
CCriticalSection g_logLock; // one entry at a time, whole
} // namespace

// The path follows g_appDir, which is set before any thread starts.
void WriteLog(const char* message) {
    CAutoLock hold(g_logLock);
    CStr path;
    path.format("%s/%s", g_appDir.c_str(), "log.txt");

    char stamp[64];
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%Y%m%d %H:%M:%S\n", &local);
    CStr entry;
    entry.format("\n%s%s\n", stamp, message ? message : "");

    FILE* file = fopen(path.c_str(), "ab+");
    if (!file)
        return;
    fwrite(entry.c_str(), 1, static_cast<size_t>(entry.length()), file);
    fclose(file);
}
