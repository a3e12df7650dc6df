#include "FilesInUse.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "CRecorder.h"

namespace {

struct Marked {
    std::string path;
    CRecorder* writer;
};

std::mutex g_lock;
std::vector<Marked> g_marked; // guarded by g_lock

bool SameFile(const char* a, const struct stat& b) {
    struct stat info;
    return stat(a, &info) == 0 && info.st_dev == b.st_dev && info.st_ino == b.st_ino;
}

} // namespace

void MarkFileInUse(const char* path, CRecorder* writer) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_marked.push_back({path ? path : "", writer});
}

void UnmarkFileInUse(const char* path) {
    std::lock_guard<std::mutex> hold(g_lock);
    const auto found = std::find_if(g_marked.begin(), g_marked.end(),
                                    [path](const Marked& m) { return m.path == path; });
    if (found != g_marked.end())
        g_marked.erase(found);
}

// The janitor runs at a low priority: it holds the lock only to copy, so
// that a recorder starting or ending never waits on a starved thread.
std::vector<Marked> Copy() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_marked;
}

bool IsFileInUse(const char* path) {
    struct stat info;
    const bool exists = stat(path, &info) == 0;
    for (const Marked& m : Copy())
        if (m.path == path || (exists && SameFile(m.path.c_str(), info)))
            return true;
    return false;
}

int AskRecordersToEnd(dev_t device) {
    std::vector<Marked> onDevice;
    for (const Marked& m : Copy()) {
        struct stat info;
        if (m.writer && stat(m.path.c_str(), &info) == 0 && info.st_dev == device)
            onDevice.push_back(m);
    }
    // Only a recorder still writing that file is asked: one that ended may be gone.
    std::lock_guard<std::mutex> hold(g_lock);
    int asked = 0;
    for (const Marked& m : g_marked)
        for (const Marked& found : onDevice)
            if (m.writer == found.writer && m.path == found.path) {
                m.writer->askToEnd();
                ++asked;
                break;
            }
    return asked;
}

void RecordingPaths(std::vector<CStr>& out) {
    for (const Marked& m : Copy())
        if (m.writer)
            out.push_back(m.path.c_str());
}
