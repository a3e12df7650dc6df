// Cost of the frame thread's work per frame (time stamp, overlay text,
// scaling for the window's display) next to a plain copy of the frame, and
// the preview alone as it is made now and as it was made before.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "capture/CFrameThread.h"
#include "capture/CPreviewRenderer.h"
#include "capture/CSampleExchange.h"
#include "capture/CTimeTextPainter.h"
#include "capture/CaptureTypes.h"
#include "capture/netcam/CBgrConverter.h"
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
    void offerLatest(const CSampleExchange::Sample&, const SYSTEMTIME&) override {}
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
    CFrameThread thread(host, samples, renderer, &recorder);
    if (!thread.prepare()) {
        state.SkipWithError("no drawing copy");
        return;
    }
    const std::vector<uint8_t> frame = sceneFrame(width, height);
    CCanvasSink::Picture shown;

    CSampleExchange::Sample sample;
    sample.pixels = frame.data();
    sample.length = static_cast<int32_t>(frame.size());
    sample.header = header;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        thread.processSample(sample);
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    display.takeFrame(shown);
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

constexpr const char* kTimeText = "12/14 15:25:24:078";

// The preview as it was made before: the whole frame copied, the time drawn
// into the copy, then libswscale from BGR24 to RGBA (through its YUV stage).
// Args: frame width, height, canvas width, height.
void BM_PreviewWholeCopyAndSws(benchmark::State& state) {
    const int32_t width = static_cast<int32_t>(state.range(0));
    const int32_t height = static_cast<int32_t>(state.range(1));
    const int targetWidth = static_cast<int>(state.range(2));
    const int targetHeight = static_cast<int>(state.range(3));
    const BITMAPINFOHEADER header = MakeRgb24Header(width, height);
    const std::vector<uint8_t> frame = sceneFrame(width, height);
    std::vector<uint8_t> drawing(frame.size());
    std::vector<uint32_t> picture(static_cast<size_t>(targetWidth) * targetHeight);
    const CTimeTextPainter painter;
    SwsContext* context =
        sws_getContext(width, height, AV_PIX_FMT_BGR24, targetWidth, targetHeight, AV_PIX_FMT_RGBA,
                       SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!context) {
        state.SkipWithError("no libswscale context");
        return;
    }
    const int stride = BitmapStride(width, 24);
    const int sourceStrides[4] = {-stride, 0, 0, 0};
    uint8_t* dest[4] = {reinterpret_cast<uint8_t*>(picture.data()), nullptr, nullptr, nullptr};
    const int destStrides[4] = {targetWidth * 4, 0, 0, 0};
    for (auto _ : state) {
        memcpy(drawing.data(), frame.data(), frame.size());
        painter.draw(drawing.data(), header, kTimeText, CPreviewRenderer::kDefaultColour);
        const uint8_t* source[4] = {drawing.data() + static_cast<size_t>(height - 1) * stride,
                                    nullptr, nullptr, nullptr};
        sws_scale(context, source, sourceStrides, 0, height, dest, destStrides);
        benchmark::DoNotOptimize(picture.data());
    }
    sws_freeContext(context);
}
BENCHMARK(BM_PreviewWholeCopyAndSws)
    ->Args({1280, 720, 352, 288})
    ->Args({1280, 720, 1280, 720})
    ->Args({640, 480, 352, 288});

// The preview now: the time drawn into a band of the rows it covers, the
// frame and the band scaled straight into the canvas picture. Args: frame
// width, height, canvas width, height, 1 to keep the frame's proportions.
void BM_PreviewBandAndScaler(benchmark::State& state) {
    const int32_t width = static_cast<int32_t>(state.range(0));
    const int32_t height = static_cast<int32_t>(state.range(1));
    const BITMAPINFOHEADER header = MakeRgb24Header(width, height);
    const std::vector<uint8_t> frame = sceneFrame(width, height);
    CCanvasSink display(nullptr, nullptr);
    display.setTargetSize(static_cast<int>(state.range(2)), static_cast<int>(state.range(3)));
    display.setKeepProportions(state.range(4) != 0);
    CPreviewRenderer renderer;
    renderer.attachCanvas(&display);
    for (auto _ : state) {
        renderer.drawFrame(frame.data(), static_cast<int32_t>(frame.size()), header, kTimeText);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PreviewBandAndScaler)
    ->Args({1280, 720, 352, 288, 0})
    ->Args({1280, 720, 1280, 720, 0})
    ->Args({640, 480, 352, 288, 0})
    ->Args({640, 480, 800, 300, 0})
    ->Args({640, 480, 800, 300, 1});

// The time text alone, drawn into a band of a frame's top rows as the
// preview draws it, fresh rows each time. Args: frame width.
void BM_TimeTextBand(benchmark::State& state) {
    const int32_t width = static_cast<int32_t>(state.range(0));
    constexpr int32_t kBandRows = 16;
    const BITMAPINFOHEADER header = MakeRgb24Header(width, kBandRows);
    const std::vector<uint8_t> rows = sceneFrame(width, kBandRows);
    std::vector<uint8_t> band(rows.size());
    const CTimeTextPainter painter;
    for (auto _ : state) {
        memcpy(band.data(), rows.data(), rows.size());
        painter.draw(band.data(), header, kTimeText, CPreviewRenderer::kDefaultColour);
        benchmark::DoNotOptimize(band.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TimeTextBand)->Arg(352)->Arg(1280);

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

// A network camera's window picture straight from its decoded YUV 4:2:0
// picture; an odd canvas width once cost three times an even one.
// Args: decoded width, height, canvas width, height.
void BM_DisplayColoursFromYuv(benchmark::State& state) {
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = static_cast<int>(state.range(0));
    frame->height = static_cast<int>(state.range(1));
    if (av_frame_get_buffer(frame, 0) != 0) {
        state.SkipWithError("no picture");
        return;
    }
    for (int plane = 0; plane < 3; ++plane)
        memset(frame->data[plane], 90 + 40 * plane,
               size_t(frame->linesize[plane]) * (plane ? frame->height / 2 : frame->height));
    const int32_t width = static_cast<int32_t>(state.range(2));
    const int32_t height = static_cast<int32_t>(state.range(3));
    std::vector<uint32_t> picture(size_t(width) * height);
    CBgrConverter converter(CBgrConverter::Layout::DisplayColours);
    for (auto _ : state) {
        converter.convert(*frame, width, height, reinterpret_cast<uint8_t*>(picture.data()),
                          int32_t(picture.size() * 4));
        benchmark::DoNotOptimize(picture.data());
    }
    av_frame_free(&frame);
}
BENCHMARK(BM_DisplayColoursFromYuv)
    ->Args({1280, 720, 423, 482})
    ->Args({1280, 720, 424, 482})
    ->Args({1280, 720, 344, 258});
