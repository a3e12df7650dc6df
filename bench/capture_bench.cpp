// Cost of the frame thread's work per frame (time stamp, overlay text,
// scaling for the window's display) next to a plain copy of the frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "capture/CFrameThread.h"
#include "capture/CPreviewRenderer.h"
#include "capture/CSampleExchange.h"
#include "capture/CaptureTypes.h"
#include "capture/testcam/CTestScene.h"
#include "display/CCanvasSink.h"
#include "record/CRecorder.h"

namespace {

std::vector<uint8_t> sceneFrame(int32_t width, int32_t height) {
    CTestScene scene;
    scene.resize(width, height);
    std::vector<uint8_t> frame(scene.imageBytes());
    scene.draw(frame.data(), 0);
    return frame;
}

// A camera whose detector is off and that no snapshot waits for.
class IdleHost : public IFrameHost {
  public:
    void setFrameThreadId(uint32_t) override {}
    bool keepsRunning() const override { return true; }
    bool readFormat() override { return true; }
    void offerLatest(const uint8_t*, int32_t, const BITMAPINFOHEADER&, const SYSTEMTIME&) override {
    }
    void frameProcessed() override {}
};

double memcpyNsPerFrame(const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> dest(frame.size());
    constexpr int kRounds = 200;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
        memcpy(dest.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    return took.count() / kRounds;
}

void BM_FrameThreadWork(benchmark::State& state) {
    const int32_t width = static_cast<int32_t>(state.range(0));
    const int32_t height = static_cast<int32_t>(state.range(1));
    const BITMAPINFOHEADER header = MakeRgb24Header(width, height);
    // The window's canvas: the default 352 x 288, or the frame's own size
    // (a window that shows the camera at full size).
    CCanvasSink display(nullptr, nullptr);
    display.setTargetSize(static_cast<int>(state.range(2)), static_cast<int>(state.range(3)));
    CPreviewRenderer renderer;
    renderer.attachCanvas(&display);
    CSampleExchange samples(Rgb24ImageBytes(header));
    CRecorder recorder; // not recording, as while only the preview runs
    IdleHost host;
    CFrameThread thread(host, samples, renderer, recorder);
    if (!thread.prepare()) {
        state.SkipWithError("no drawing copy");
        return;
    }
    const std::vector<uint8_t> frame = sceneFrame(width, height);
    std::vector<uint32_t> shown;
    int shownWidth, shownHeight;

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        thread.processSample(frame.data(), static_cast<int32_t>(frame.size()), header);
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    display.takeFrame(shown, shownWidth, shownHeight);
    const double frameNs = took.count() / static_cast<double>(state.iterations());
    const double copyNs = memcpyNsPerFrame(frame);
    state.counters["memcpy_ns"] = copyNs;
    state.counters["ratio_to_memcpy"] = frameNs / copyNs;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frame.size());
}
BENCHMARK(BM_FrameThreadWork)
    ->Args({640, 480, 640, 480})
    ->Args({1280, 720, 1280, 720})
    ->Args({1280, 720, 352, 288});

void BM_FrameMemcpy(benchmark::State& state) {
    const std::vector<uint8_t> frame =
        sceneFrame(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    std::vector<uint8_t> dest(frame.size());
    for (auto _ : state) {
        memcpy(dest.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frame.size());
}
BENCHMARK(BM_FrameMemcpy)->Args({640, 480})->Args({1280, 720});

} // namespace
