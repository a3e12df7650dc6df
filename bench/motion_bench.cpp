#include <benchmark/benchmark.h>

#include <dirent.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/Thread.h"
#include "capture/CCaptureDevice.h"
#include "capture/CCaptureService.h"
#include "capture/testcam/CTestCamera.h"
#include "motion/CMotionDetector.h"
#include "motion/MotionScan.h"

namespace {

// `noise` > 0 gives every byte of the second frame a pseudo-random offset of
// up to +-noise, so no block is calm and every sample is computed in full.
struct Frames {
    Frames(int32_t w, int32_t h, int noise)
        : width(w), height(h), a(static_cast<size_t>(3 * w * h)), b(a.size()) {
        uint32_t seed = 12345;
        for (size_t i = 0; i < a.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            const int offset = noise ? static_cast<int>(seed >> 16) % (2 * noise + 1) - noise : 0;
            a[i] = static_cast<uint8_t>(64 + (i * 7) % 128);
            b[i] = static_cast<uint8_t>(a[i] + offset);
        }
    }
    int32_t width, height;
    std::vector<uint8_t> a, b;
};

// Frames far larger than the caches, cycled so every run reads from memory
// the way a camera's fresh frames are.
std::vector<Frames>& framesOf(int32_t w, int32_t h, int noise) {
    static std::vector<Frames> sets[2][2];
    std::vector<Frames>& set = sets[w == 640][noise != 0];
    while (set.size() < 8)
        set.emplace_back(w, h, noise);
    return set;
}

constexpr int kNoise = 12;

} // namespace

// Threshold 100 % with frames that stay below it: the scan never stops early.
// range(2): 0 = a still scene (equal frames), 1 = sensor noise on every byte.
static void BM_CompareFramesWorstCase(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)),
                  h = static_cast<int32_t>(state.range(1));
    auto& set = framesOf(w, h, state.range(2) ? kNoise : 0);
    size_t k = 0;
    for (auto _ : state) {
        Frames& f = set[k++ % set.size()];
        benchmark::DoNotOptimize(
            ScanForMotion(f.a.data(), f.b.data(), MotionScanArea{w, h, 2, 2, 100}));
    }
}
BENCHMARK(BM_CompareFramesWorstCase)
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1});

// The floor: reading both frames once.
static void BM_ReadBothFrames(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)),
                  h = static_cast<int32_t>(state.range(1));
    auto& set = framesOf(w, h, 0);
    size_t k = 0;
    for (auto _ : state) {
        Frames& f = set[k++ % set.size()];
        benchmark::DoNotOptimize(memcmp(f.a.data(), f.b.data(), f.a.size()));
    }
}
BENCHMARK(BM_ReadBothFrames)->Args({640, 480})->Args({1920, 1080});

namespace {

// CPU time in nanoseconds of this process's threads with that name.
uint64_t threadCpu_ns(const char* name) {
    uint64_t total = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return 0;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string base = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(base + "/comm");
        std::string threadName;
        std::getline(comm, threadName);
        if (threadName != name)
            continue;
        std::ifstream schedstat(base + "/schedstat");
        uint64_t onCpu_ns = 0;
        schedstat >> onCpu_ns;
        total += onCpu_ns;
    }
    closedir(tasks);
    return total;
}

} // namespace

// A detector watching a still 640x480 scene at 30 frames per second: the
// share of one core its two threads use, and what the frame thread spends on
// top for the latest-frame copies detection asks for.
static void BM_IdleDetector(benchmark::State& state) {
    CCaptureDevice device;
    CTestCamera* camera = new CTestCamera; // owned by the device
    BITMAPINFOHEADER wanted{};
    wanted.biWidth = 640;
    wanted.biHeight = 480;
    if (!device.open(camera, CCaptureService::kTestCameraName) || !device.setFormat(&wanted, 30)) {
        state.SkipWithError("no test camera");
        return;
    }
    camera->setScene(TestSceneMode::Still);
    CMotionDetector detector(&device);
    device.setMotionAlarm(&detector);
    device.start();
    detector.enable(true);
    SleepMs(500);
    for (auto _ : state) {
        const uint64_t detectStart = threadCpu_ns("motion-detect") + threadCpu_ns("motion-alarm");
        const uint32_t start_ms = TickCount_ms();
        SleepMs(static_cast<unsigned>(state.range(0)));
        const uint64_t detect_ns =
            threadCpu_ns("motion-detect") + threadCpu_ns("motion-alarm") - detectStart;
        const double wall_ns = (TickCount_ms() - start_ms) * 1e6;
        state.counters["detector_core_pct"] = 100.0 * static_cast<double>(detect_ns) / wall_ns;
        state.counters["comparisons"] = static_cast<double>(detector.comparisons());
    }
    detector.enable(false);
    device.stop();
}
BENCHMARK(BM_IdleDetector)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);
