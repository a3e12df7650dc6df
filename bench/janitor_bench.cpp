#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "record/CJanitor.h"
#include "record/RecordingName.h"

// The janitor's scan of a recording folder holding 100,000 recordings (and a
// few foreign files): time per scan, and the peak memory the scan adds,
// measured in a child process against one that does nothing.

namespace {

constexpr int kFiles = 100000;

struct Folder {
    std::string path;
    Folder() {
        char pattern[] = "/tmp/janitor-bench-XXXXXX";
        path = mkdtemp(pattern);
        const time_t start = time(nullptr) - kFiles;
        for (int n = 0; n < kFiles; ++n) {
            // Four cameras, each a recording every second from midnight on.
            const int t = n / 4;
            char name[96];
            snprintf(name, sizeof name, "%s/Camera %d 07-04-%02d%02d%02d.avi", path.c_str(), n % 4,
                     t / 3600, (t / 60) % 60, t % 60);
            const int fd = open(name, O_CREAT | O_WRONLY, 0600);
            if (fd >= 0) {
                const struct timespec times[2] = {{start + n, 0}, {start + n, 0}};
                futimens(fd, times);
                close(fd);
            }
        }
        for (const char* foreign : {"notes.txt", "holiday.avi", "Camera 1.avi"})
            close(open((path + "/" + foreign).c_str(), O_CREAT | O_WRONLY, 0600));
    }
    ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

Folder& TheFolder() {
    static Folder folder;
    return folder;
}

std::vector<RetentionRule> Rules() {
    return {{TheFolder().path, &IsRecordingName, 0}};
}

// ru_maxrss of a child that runs work, in KiB.
long ChildPeak_KiB(bool scan) {
    const pid_t child = fork();
    if (child == 0) {
        if (scan) {
            const auto files = CJanitor::Scan(Rules(), time(nullptr));
            _exit(files.size() == size_t(kFiles) ? 0 : 1);
        }
        _exit(0);
    }
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    return usage.ru_maxrss;
}

void BM_ScanHundredThousandRecordings(benchmark::State& state) {
    const std::vector<RetentionRule> rules = Rules();
    // Before this process scans: the child could reuse freed memory after.
    const double peak_MiB = double(ChildPeak_KiB(true) - ChildPeak_KiB(false)) / 1024.0;
    size_t found = 0;
    for (auto _ : state) {
        const auto files = CJanitor::Scan(rules, time(nullptr));
        found = files.size();
        benchmark::DoNotOptimize(files.data());
    }
    state.counters["files"] = double(found);
    state.counters["scan_peak_MiB"] = peak_MiB;
}
BENCHMARK(BM_ScanHundredThousandRecordings)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole pass under limits that delete nothing: scan, sort, sum, floor.
void BM_PassWithinTheLimits(benchmark::State& state) {
    CJanitor janitor([] {
        RetentionConfig config;
        config.rules = Rules();
        config.maxBytes = uint64_t(1) << 40;
        config.maxAge_s = int64_t(10) * 365 * 24 * 3600;
        return config;
    });
    for (auto _ : state)
        benchmark::DoNotOptimize(janitor.runPass(time(nullptr), true));
}
BENCHMARK(BM_PassWithinTheLimits)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
