#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/Thread.h"

// Which files of a folder are ours to delete: matches takes a bare file
// name. A file younger than minAge_s is left alone (archives may still wait
// for their delivery).
// series gives the part of a name that one camera's files of one kind
// share (the name without its time); the newest file of each series is
// never deleted for free space, as it may be the recording that just ended
// for it. Without series no file is kept that way.
struct RetentionRule {
    std::string folder;
    bool (*matches)(const char* name) = nullptr;
    int64_t minAge_s = 0;
    std::string (*series)(const char* name) = nullptr;
};

// What the janitor keeps; 0 is no limit. A disk under the free-space floor
// loses our oldest files only while a limit is set, so that nothing is ever
// deleted unasked; without one its recordings just end before it is full.
struct RetentionConfig {
    std::vector<RetentionRule> rules;
    uint64_t maxBytes = 0;
    int64_t maxAge_s = 0;
    bool limited() const { return maxBytes > 0 || maxAge_s > 0; }
};

// One file of our naming found by a scan.
struct RetainedFile {
    std::string path;
    int64_t modified_s = 0;
    uint64_t bytes = 0;
    std::string series; // the folder and the rule's series; empty without one
};

// The file system a path lies on and its space.
struct DiskState {
    dev_t device = 0;
    uint64_t free_bytes = 0;
    uint64_t total_bytes = 0;
};
using DiskProbe = bool (*)(const char* path, DiskState& out);
// stat and statvfs.
bool ProbeDisk(const char* path, DiskState& out);

// Free space a file system must keep: 1 GiB or 2 % of its size, whichever
// is smaller.
uint64_t FreeSpaceFloor(uint64_t total_bytes);

// Keeps our recordings, pictures, clips and archives under the size and age
// limits, oldest first, and keeps the disks they are written to above the
// free-space floor: when a disk under it has nothing of ours left to
// delete, the recorders writing on it are asked to end. Never deletes a file
// in use (FilesInUse) nor a file of another naming; logs each deletion.
// The configuration is fetched afresh for each pass on the janitor's thread.
class CJanitor {
  public:
    using ConfigSource = std::function<RetentionConfig()>;
    struct Intervals {
        unsigned floor_ms = 5000; // the free-space check
        unsigned scan_ms = 60000; // the limits, which need a folder scan
    };

    // probe: how the disks are seen; tests give their own.
    explicit CJanitor(ConfigSource source, DiskProbe probe = &ProbeDisk)
        : m_source(std::move(source)), m_probe(probe) {}
    CJanitor(const CJanitor&) = delete;
    CJanitor& operator=(const CJanitor&) = delete;
    ~CJanitor() { stop(); }

    // Thread "janitor", at low CPU and I/O priority. False, logged, when it
    // cannot start.
    bool start(const Intervals& intervals);
    // Returns when the thread has ended.
    void stop();
    bool isRunning() const { return m_thread.load() != 0; }

    // One pass: the limits (when scan), then the floor. now_s: seconds since
    // the epoch. How many files were deleted.
    int runPass(int64_t now_s, bool scan);

    // Our files in the rules' folders, oldest first (ties by path).
    static std::vector<RetainedFile> Scan(const std::vector<RetentionRule>& rules, int64_t now_s);

  private:
    static void threadMain(void* self);
    void run();
    int applyLimits(const RetentionConfig& config, std::vector<RetainedFile>& files, int64_t now_s);
    int keepFloor(const RetentionConfig& config, std::vector<RetainedFile>& files, bool scanned,
                  int64_t now_s);
    // Deletes our oldest files on the full disk, each series' newest
    // excepted, until the floor is kept again.
    int freeDisk(const char* folder, DiskState& disk, uint64_t floor_bytes,
                 std::vector<RetainedFile>& files);
    bool remove(RetainedFile& file, const char* why);

    ConfigSource m_source;
    const DiskProbe m_probe;
    Intervals m_intervals; // written by start before the thread runs
    std::mutex m_mutex;
    std::condition_variable m_wake; // signalled by stop
    bool m_stopping = false;        // guarded by m_mutex
    // Devices already reported as full, so that the log says it once per
    // episode; the janitor's thread (or runPass's caller) only.
    std::vector<dev_t> m_reportedFull;
    ThreadHandle m_thread{0}; // cleared by the thread as its last act
};
