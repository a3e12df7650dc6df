/*
 * Keeps recording disks from filling up, from a low-priority background thread that deletes old
 * files. A pass takes one copy of the configuration, lists the files its rules match from oldest
 * to newest, and applies the age limit, then the total size limit, then a free-space floor for
 * each disk. These steps share one file list, where a deleted entry stays with an empty path, so
 * positions in it hold for the whole pass. The floor is checked on every pass, but folders are
 * read only when a scan is due or a disk is short. When deleting does not help, recorders on that
 * disk are asked to end.
 */
#include "CJanitor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>

#include "FilesInUse.h"
#include "base/CStr.h"
#include "base/Log.h"
#include "events/CEventRecord.h"

namespace {

constexpr uint64_t kGiB = uint64_t(1) << 30;
constexpr int64_t kDay_s = 24 * 3600;
// A small CPU share, but not the smallest: on a machine kept busy by its
// encoders a thread at nice 19 or SCHED_IDLE waits so long for the CPU that
// the disk could fill between two floor checks, and a lock it holds when
// preempted (the settings store's, the allocator's) stalls the windows.
// Lowest best-effort I/O priority.
constexpr int kNice = 10;
constexpr int kIoPrioClassBestEffort = 2;
constexpr int kIoPrioLowest = 7;
constexpr int kIoPrioClassShift = 13;

void LogLine(const char* fmt, const char* a, const char* b) {
    CStr line;
    line.format(fmt, a, b);
    WriteLog(line.c_str());
}

// Linux takes a thread id here, so only the calling thread is slowed; it must therefore run on the
// janitor thread itself. A refusal is logged and the thread carries on at its old priority.
void LowerPriority() {
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(self), kNice) != 0)
        LogLine("Retention: the janitor keeps its %s priority: %s", "CPU", strerror(errno));
    // The class sits above the level bits: (2 << 13) | 7 = 16391.
    const int ioPriority = (kIoPrioClassBestEffort << kIoPrioClassShift) | kIoPrioLowest;
    constexpr int kWhoProcess = 1; // one thread, by its id
    if (syscall(SYS_ioprio_set, kWhoProcess, self, ioPriority) != 0)
        LogLine("Retention: the janitor keeps its %s priority: %s", "disk", strerror(errno));
}

// Whole KiB are cut, not rounded: 1535 bytes read "1 KiB" and 1023 bytes "0 KiB".
CStr SizeText(uint64_t bytes) {
    constexpr uint64_t kMiB = uint64_t(1) << 20;
    CStr text;
    if (bytes >= kGiB)
        text.format("%.2f GiB", double(bytes) / double(kGiB));
    else if (bytes >= kMiB)
        text.format("%.1f MiB", double(bytes) / double(kMiB));
    else
        text.format("%llu KiB", static_cast<unsigned long long>(bytes >> 10));
    return text;
}

void ScanFolder(const RetentionRule& rule, int64_t now_s, std::vector<RetainedFile>& out) {
    DIR* dir = opendir(rule.folder.c_str());
    if (!dir)
        return; // a folder not made yet holds nothing of ours
    const int fd = dirfd(dir);
    std::string base = rule.folder;
    if (base.empty() || base.back() != '/')
        base += '/';
    while (const dirent* entry = readdir(dir)) {
        // Some file systems do not report a type; such entries pass here and the fstatat below
        // decides.
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)
            continue;
        if (!rule.matches(entry->d_name))
            continue;
        struct stat info;
        // Links are not followed, so a symbolic link is never listed, whatever it points at.
        if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (now_s - int64_t(info.st_mtime) < rule.minAge_s)
            continue;
        // The folder is part of the key, so equal series names in two folders stay two series. An
        // empty key means the file belongs to none.
        const std::string series = rule.series ? base + rule.series(entry->d_name) : std::string();
        out.push_back(
            {base + entry->d_name, int64_t(info.st_mtime), uint64_t(info.st_size), series});
    }
    closedir(dir);
}

} // namespace

bool ProbeDisk(const char* path, DiskState& out) {
    struct stat info;
    struct statvfs space;
    if (stat(path, &info) != 0 || statvfs(path, &space) != 0)
        return false;
    out.device = info.st_dev;
    // f_bavail leaves out blocks reserved for root, which a recorder without privileges could not
    // use. Both counts are in units of f_frsize, not f_bsize.
    out.free_bytes = uint64_t(space.f_bavail) * space.f_frsize;
    out.total_bytes = uint64_t(space.f_blocks) * space.f_frsize;
    return true;
}

// Two percent of the disk, at most 1 GiB: a 20 GiB disk gets about 410 MiB, and from 50 GiB up the
// floor stays at 1 GiB.
uint64_t FreeSpaceFloor(uint64_t total_bytes) {
    return std::min(kGiB, total_bytes / 50);
}

std::vector<RetainedFile> CJanitor::Scan(const std::vector<RetentionRule>& rules, int64_t now_s) {
    std::vector<RetainedFile> files;
    for (const RetentionRule& rule : rules)
        if (rule.matches)
            ScanFolder(rule, now_s, files);
    // Files of all rules are mixed, so the oldest goes first whichever folder holds it. The path
    // settles equal times, giving a fixed order.
    std::sort(files.begin(), files.end(), [](const RetainedFile& a, const RetainedFile& b) {
        return a.modified_s != b.modified_s ? a.modified_s < b.modified_s : a.path < b.path;
    });
    return files;
}

int CJanitor::runPass(int64_t now_s, bool scan) {
    const RetentionConfig config = m_source();
    std::vector<RetainedFile> files;
    int deleted = 0;
    if (scan && config.limited()) {
        files = Scan(config.rules, now_s);
        deleted += applyLimits(config, files, now_s);
    }
    return deleted + keepFloor(config, files, scan && config.limited(), now_s);
}

// A deleted file keeps its place with an empty path.
bool CJanitor::remove(RetainedFile& file, const char* why) {
    // A file in use keeps its path, so a later step of the same pass may try it again.
    if (file.path.empty() || IsFileInUse(file.path.c_str()))
        return false;
    if (unlink(file.path.c_str()) != 0) {
        if (errno != ENOENT)
            LogLine("Retention: %s cannot be deleted: %s", file.path.c_str(), strerror(errno));
        // Clearing the path keeps the later steps from trying, and logging, the same failure
        // again; the next scan lists the file anew if it still exists.
        file.path.clear();
        return false;
    }
    LogLine("Retention: deleted %s (%s)", file.path.c_str(), why);
    CEventRecord::FileDeleted(file.path.c_str());
    file.path.clear();
    return true;
}

int CJanitor::applyLimits(const RetentionConfig& config, std::vector<RetainedFile>& files,
                          int64_t now_s) {
    int deleted = 0;
    if (config.maxAge_s > 0) {
        CStr why;
        why.format("older than %lld days", static_cast<long long>(config.maxAge_s / kDay_s));
        for (RetainedFile& file : files)
            if (file.modified_s < now_s - config.maxAge_s && remove(file, why.c_str()))
                ++deleted;
    }
    if (config.maxBytes == 0)
        return deleted;
    // Summed after the age limit, so files it deleted no longer count, while files in use do.
    uint64_t total = 0;
    for (const RetainedFile& file : files)
        if (!file.path.empty())
            total += file.bytes;
    CStr why;
    why.format("all kept files over %s", SizeText(config.maxBytes).c_str());
    // With files of 4, 3 and 2 GiB, oldest first, and a limit of 5 GiB, the total of 9 drops to 5
    // after the first deletion and the loop ends. A file that cannot be removed stays in the
    // total, so newer ones go in its place.
    for (RetainedFile& file : files) {
        if (total <= config.maxBytes)
            break;
        const uint64_t bytes = file.bytes;
        if (remove(file, why.c_str())) {
            total -= bytes;
            ++deleted;
        }
    }
    return deleted;
}

// The disks of our folders and of every recording running.
int CJanitor::keepFloor(const RetentionConfig& config, std::vector<RetainedFile>& files,
                        bool scanned, int64_t now_s) {
    std::vector<CStr> paths;
    for (const RetentionRule& rule : config.rules)
        paths.push_back(rule.folder.c_str());
    RecordingPaths(paths);
    std::vector<dev_t> seen;
    int deleted = 0;
    for (const CStr& path : paths) {
        DiskState disk;
        // Several paths often share a disk; the device number makes sure it is handled once per
        // pass.
        if (!m_probe(path.c_str(), disk) ||
            std::find(seen.begin(), seen.end(), disk.device) != seen.end())
            continue;
        seen.push_back(disk.device);
        const uint64_t floor_bytes = FreeSpaceFloor(disk.total_bytes);
        // Remembers disks already logged as full, so a shortage is logged once, and again only
        // after the disk has been seen above its floor.
        auto reported = std::find(m_reportedFull.begin(), m_reportedFull.end(), disk.device);
        if (disk.free_bytes >= floor_bytes) {
            if (reported != m_reportedFull.end())
                m_reportedFull.erase(reported);
            continue;
        }
        if (config.limited()) {
            // A pass without a scan reads the folders only now, and the list then serves the
            // remaining disks too.
            if (!scanned) {
                files = Scan(config.rules, now_s);
                scanned = true;
            }
            deleted += freeDisk(path.c_str(), disk, floor_bytes, files);
            if (disk.free_bytes >= floor_bytes)
                continue;
        }
        // Repeated on every pass while the disk stays short, which also reaches recordings begun
        // since the last one.
        const int asked = AskRecordersToEnd(disk.device);
        if (reported == m_reportedFull.end()) {
            m_reportedFull.push_back(disk.device);
            CStr line;
            line.format("Retention: the disk of %s has %s free, under its floor of %s, and nothing "
                        "of ours is left to delete; recordings on it stop (%d running)",
                        path.c_str(), SizeText(disk.free_bytes).c_str(),
                        SizeText(floor_bytes).c_str(), asked);
            WriteLog(line.c_str());
        }
    }
    return deleted;
}

int CJanitor::freeDisk(const char* folder, DiskState& disk, uint64_t floor_bytes,
                       std::vector<RetainedFile>& files) {
    // files is oldest first: the last of a series is its newest.
    std::map<std::string, size_t> newest;
    // Later positions overwrite earlier ones: a series at 0, 3 and 5 ends with 5, so 0 and 3 may
    // go and 5 stays. The age and size limits make no such exception.
    for (size_t i = 0; i < files.size(); ++i)
        if (!files[i].series.empty())
            newest[files[i].series] = i;
    int deleted = 0;
    for (size_t i = 0; i < files.size() && disk.free_bytes < floor_bytes; ++i) {
        RetainedFile& file = files[i];
        DiskState on;
        if (file.path.empty() || (!file.series.empty() && newest[file.series] == i) ||
            !m_probe(file.path.c_str(), on) || on.device != disk.device)
            continue;
        if (remove(file, "free space below the floor")) {
            ++deleted;
            // Measured again rather than adding the file's size, since unlinking frees nothing
            // while another link or an open descriptor holds the data. The loop condition reads
            // the new value.
            m_probe(folder, disk);
        }
    }
    return deleted;
}

bool CJanitor::start(const Intervals& intervals) {
    if (isRunning())
        return true;
    m_intervals = intervals;
    {
        // Must be cleared before the thread starts, or a restarted janitor would leave after its
        // first pass.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = false;
    }
    if (StartThread(threadMain, this, m_thread, "janitor"))
        return true;
    LogLine("Retention: the %s cannot be started: %s", "janitor", strerror(errno));
    return false;
}

void CJanitor::stop() {
    if (!isRunning())
        return;
    {
        // Set under the mutex, so the wake-up cannot fall between the thread's test of the flag
        // and its sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    WaitThreadEnd(m_thread, 10);
}

void CJanitor::threadMain(void* self) {
    static_cast<CJanitor*>(self)->run();
}

void CJanitor::run() {
    LowerPriority();
    uint32_t lastScan_ms = TickCount_ms();
    bool scanDue = true;
    for (;;) {
        // Runs without the mutex, so stop() can set its flag meanwhile; the pass is still finished
        // before the flag is looked at.
        runPass(int64_t(time(nullptr)), scanDue);
        if (scanDue)
            lastScan_ms = TickCount_ms();
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wake.wait_for(lock, std::chrono::milliseconds(m_intervals.floor_ms),
                            [this] { return m_stopping; }))
            return;
        // Tested only at each wake: with floor checks every 10 s and scans every 25 s, the next
        // scan comes at about 30 s.
        scanDue = TickCount_ms() - lastScan_ms >= m_intervals.scan_ms;
    }
}
