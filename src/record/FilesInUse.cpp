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

bool IsFileInUse(const char* path) {
    struct stat info;
    const bool exists = stat(path, &info) == 0;
    std::lock_guard<std::mutex> hold(g_lock);
    for (const Marked& m : g_marked)
        if (m.path == path || (exists && SameFile(m.path.c_str(), info)))
            return true;
    return false;
}

int AskRecordersToEnd(dev_t device) {
    std::lock_guard<std::mutex> hold(g_lock);
    int asked = 0;
    for (const Marked& m : g_marked) {
        struct stat info;
        if (m.writer && stat(m.path.c_str(), &info) == 0 && info.st_dev == device) {
            m.writer->askToEnd();
            ++asked;
        }
    }
    return asked;
}

void RecordingPaths(std::vector<CStr>& out) {
    std::lock_guard<std::mutex> hold(g_lock);
    for (const Marked& m : g_marked)
        if (m.writer)
            out.push_back(m.path.c_str());
}
