#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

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
