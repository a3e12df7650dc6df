#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "RecordTestSupport.h"
#include "base/DateTime.h"
#include "capture/CaptureTypes.h"
#include "motion/CRecentFrames.h"
#include "record/CVideoCompressor.h"

// What keeping the seconds before an event costs a 1280 x 720 camera at
// 15 frames a second, for each way of keeping them: CPU time per frame as a
// share of one core, and the bytes five seconds take. The whole program's
// cost is measured by pre_event_program_bench.sh. The
// CPU is the process's, the codec's own threads included. The test pattern is drawn once clean and
// once with a camera's sensor noise, which is what makes real frames compress worse.

namespace {

constexpr int kWidth = 1280, kHeight = 720, kFps = 15, kSeconds = 5;
constexpr int kFrames = kFps * 10;

double ProcessCpu_s() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage); // the codec may have threads of its own
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::vector<std::vector<uint8_t>> Frames(bool noisy) {
    std::vector<std::vector<uint8_t>> frames;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int n = 0; n < 30; ++n) {
        frames.push_back(SyntheticFrame(kWidth, kHeight, n));
        if (noisy)
            for (uint8_t& byte : frames.back()) {
                const int value = byte + noise(random);
                byte = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
            }
    }
    return frames;
}

// Every second pixel of every second row, averaged: the frame at half size.
std::vector<uint8_t> Halve(const std::vector<uint8_t>& frame, int width, int height) {
    const int stride = (width * 3 + 3) & ~3, halfStride = (width / 2 * 3 + 3) & ~3;
    std::vector<uint8_t> half(static_cast<size_t>(halfStride) * (height / 2));
    for (int y = 0; y < height / 2; ++y) {
        const uint8_t* a = frame.data() + static_cast<size_t>(stride) * 2 * y;
        const uint8_t* b = a + stride;
        uint8_t* out = half.data() + static_cast<size_t>(halfStride) * y;
        for (int x = 0; x < width / 2 * 3; x += 3)
            for (int c = 0; c < 3; ++c)
                out[x + c] = static_cast<uint8_t>(
                    (a[2 * x + c] + a[2 * x + 3 + c] + b[2 * x + c] + b[2 * x + 3 + c] + 2) / 4);
    }
    return half;
}

// A half-size picture as the network camera gives it: full-range YUV
// 4:2:0 planes (each chroma sample from the top left pixel of its four).
std::vector<uint8_t> Planes(const std::vector<uint8_t>& half, const BITMAPINFOHEADER& header) {
    const Yuv420Planes planes = HalfYuvPlanes(header);
    const BITMAPINFOHEADER halfHeader = HalfFrameHeader(header);
    const int stride = (halfHeader.biWidth * 3 + 3) & ~3;
    std::vector<uint8_t> out(static_cast<size_t>(planes.bytes()));
    for (int y = 0; y < planes.height; ++y)
        for (int x = 0; x < planes.lumaStride; ++x) {
            const uint8_t* p = &half[static_cast<size_t>(stride) * (planes.height - 1 - y) +
                                     3 * std::min(x, planes.width - 1)];
            const double b = p[0], g = p[1], r = p[2];
            out[planes.lumaStride * y + x] =
                static_cast<uint8_t>(0.299 * r + 0.587 * g + 0.114 * b);
            if (x % 2 || y % 2)
                continue;
            const int at = planes.chromaStride * (y / 2) + x / 2;
            out[planes.blueOffset() + at] =
                static_cast<uint8_t>(128 - 0.168736 * r - 0.331264 * g + 0.5 * b);
            out[planes.redOffset() + at] =
                static_cast<uint8_t>(128 + 0.5 * r - 0.418688 * g - 0.081312 * b);
        }
    return out;
}

struct Result {
    double cpu_pct = 0; // of one core at kFps
    double bytes = 0;   // for kSeconds
};

// keepFrame: keeps frame n, returns the bytes it took.
Result Measure(const std::vector<std::vector<uint8_t>>& frames,
               const std::function<size_t(const std::vector<uint8_t>&, int)>& keepFrame) {
    std::vector<size_t> sizes;
    const double start_s = ProcessCpu_s();
    for (int n = 0; n < kFrames; ++n)
        sizes.push_back(keepFrame(frames[n % frames.size()], n));
    const double perFrame_s = (ProcessCpu_s() - start_s) / kFrames;
    Result result;
    result.cpu_pct = perFrame_s * kFps * 100;
    for (int n = kFrames - kFps * kSeconds; n < kFrames; ++n)
        result.bytes += sizes[n];
    return result;
}

void Print(const char* name, const char* scene, const Result& r, double extra_bytes = 0) {
    printf("%-44s %-6s %7.2f %% of a core  %6.1f MB for %d s\n", name, scene, r.cpu_pct,
           (r.bytes + extra_bytes) / 1e6, kSeconds);
}

} // namespace

int main() {
    const BITMAPINFOHEADER header = FrameHeader(kWidth, kHeight);
    const BITMAPINFOHEADER halfHeader = FrameHeader(kWidth / 2, kHeight / 2);
    for (const bool noisy : {false, true}) {
        const char* scene = noisy ? "noisy" : "clean";
        const auto frames = Frames(noisy);
        Print("raw 24-bit frames", scene,
              Measure(frames, [](const std::vector<uint8_t>& f, int) { return f.size(); }));
        // The ring as the alarm keeps it, trimming and lock included: from
        // the whole frame, given at half size by the camera, and given as
        // YUV planes.
        enum class Given { Whole, Half, Planes };
        std::vector<std::vector<uint8_t>> halves, planes;
        for (const auto& f : frames) {
            halves.push_back(Halve(f, kWidth, kHeight));
            planes.push_back(Planes(halves.back(), header));
        }
        const auto ringRow = [&](const char* name, Given given) {
            CRecentFrames ring;
            size_t ringPeak = 0;
            const auto& input = given == Given::Whole  ? frames
                                : given == Given::Half ? halves
                                                       : planes;
            const Result r = Measure(input, [&](const std::vector<uint8_t>& f, int n) {
                SYSTEMTIME time = MakeLocalTime(2027, 1, 3, 9, 0, 0);
                const int64_t at_ms = int64_t{n} * 1000 / kFps;
                time.wSecond = static_cast<uint16_t>(at_ms / 1000 % 60);
                time.wMinute = static_cast<uint16_t>(at_ms / 60000);
                time.wMilliseconds = static_cast<uint16_t>(at_ms % 1000);
                const int32_t length = static_cast<int32_t>(f.size());
                if (given == Given::Half)
                    ring.keepHalf(f.data(), length, header, time, kSeconds);
                else if (given == Given::Planes)
                    ring.keepHalfYuv(f.data(), length, header, time, kSeconds);
                else
                    ring.keep(f.data(), length, header, time, kSeconds);
                ringPeak = std::max(ringPeak, ring.bytes());
                return size_t(0);
            });
            printf("%-44s %-6s %7.2f %% of a core  %6.1f MB ring at most (%d s + %d ms late)\n",
                   name, scene, r.cpu_pct, ringPeak / 1e6, kSeconds, CRecentFrames::kLate_ms);
        };
        ringRow("CRecentFrames: half size, JPEG q75 (chosen)", Given::Whole);
        ringRow("the same, the camera giving the half size", Given::Half);
        ringRow("the same, the camera giving YUV planes", Given::Planes);
        std::vector<uint8_t> jpegBytes;
        Print("whole size, JPEG q75", scene,
              Measure(frames, [&](const std::vector<uint8_t>& f, int) {
                  CRecentFrames::Encode(f.data(), static_cast<int32_t>(f.size()), header,
                                        CRecentFrames::kQuality_pct, jpegBytes);
                  return jpegBytes.size();
              }));
        Print("2 x 2 mean, then JPEG q75", scene,
              Measure(frames, [&](const std::vector<uint8_t>& f, int) {
                  const std::vector<uint8_t> half = Halve(f, kWidth, kHeight);
                  CRecentFrames::Encode(half.data(), static_cast<int32_t>(half.size()), halfHeader,
                                        CRecentFrames::kQuality_pct, jpegBytes);
                  return jpegBytes.size();
              }));
        Print("2 x 2 mean, raw", scene, Measure(frames, [&](const std::vector<uint8_t>& f, int) {
                  return Halve(f, kWidth, kHeight).size();
              }));
        // The clip's own codec running all the time; a ring from the last
        // key frame back then holds up to one more group of pictures.
        CVideoCompressor divx;
        if (!divx.openByName(header, 8000, 0, "divx") || !divx.beginSequence()) {
            printf("the clip's compressor cannot be opened: %s\n", divx.lastError());
            continue;
        }
        const Result clip = Measure(frames, [&](const std::vector<uint8_t>& f, int) {
            bool key = false;
            int32_t size = CVideoCompressor::sizeBound(header);
            const uint8_t* data = nullptr;
            return divx.compressFrame(f.data(), key, size, data) ? static_cast<size_t>(size) : 0;
        });
        const double gop = divx.keyFrameRate() > 0 ? divx.keyFrameRate() : kFps;
        Print("clip codec (divx) always on, GOP ring", scene, clip,
              clip.bytes / (kFps * kSeconds) * gop);
    }
    return 0;
}
