#include "MotionScan.h"

#include <immintrin.h>

#include <cstdint>

#include "CZoneScan.h"
#include "PixelDifference.h"

namespace {

// prefetchBytes: distance to the row that will be scanned next, loaded ahead
// because the hardware does not follow a scan that skips rows.
using RowCounter = int32_t (*)(const uint8_t* ref, const uint8_t* cur, int32_t columns,
                               int32_t stepBytes, int64_t prefetchBytes);

int32_t countChangedScalar(const uint8_t* ref, const uint8_t* cur, int32_t columns,
                           int32_t stepBytes, int64_t = 0) {
    int32_t changed = 0;
    for (int32_t j = 0; j < columns; ++j) {
        const uint8_t* p = ref + j * stepBytes;
        const uint8_t* q = cur + j * stepBytes;
        changed += PixelsDiffer(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
    }
    return changed;
}

// No byte differing by more than this can make a pixel differ: the largest
// weight sum of any of the three forms is 8786, and 8786 * 10 < 90000.
constexpr int kCalmDifference = 10;
static_assert(8786 * kCalmDifference < pixel_difference::kLimitUV,
              "calm bytes never reach a limit");

// Byte differences of two blocks of 32 bytes, as magnitudes.
__attribute__((target("avx2"))) inline __m256i absByteDiff(__m256i a, __m256i b) {
    return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
}

// Four samples 6 bytes apart from 32 loaded bytes, widened to 16 bits: the
// quadwords 0 1 | 1 2 put two whole samples in each 128-bit half, which the
// byte shuffle lays out as [a0 a1 a2 0 b0 b1 b2 0].
__attribute__((target("avx2"))) inline __m256i widenSamples(__m256i bytes) {
    const __m256i widen =
        _mm256_setr_epi8(0, -1, 1, -1, 2, -1, -1, -1, 6, -1, 7, -1, 8, -1, -1, -1, 4, -1, 5, -1, 6,
                         -1, -1, -1, 10, -1, 11, -1, 12, -1, -1, -1);
    return _mm256_shuffle_epi8(_mm256_permute4x64_epi64(bytes, 0x94), widen);
}

// |form| >= limit for eight samples: one multiply-add per group gives the
// partial sums [s01 s2] of each sample, one horizontal add the full sums.
__attribute__((target("avx2"))) inline __m256i formReaches(__m256i first, __m256i second,
                                                           __m256i weights, int32_t limit) {
    const __m256i sums =
        _mm256_hadd_epi32(_mm256_madd_epi16(first, weights), _mm256_madd_epi16(second, weights));
    return _mm256_cmpgt_epi32(_mm256_abs_epi32(sums), _mm256_set1_epi32(limit - 1));
}

// Eight samples (48 bytes) per step for the usual step of two pixels. A step
// whose bytes all stay calm is skipped after one cheap test; after a loud step
// the test is left out for a few steps, since noise rarely comes alone.
__attribute__((target("avx2"))) int32_t countChangedAvx2(const uint8_t* ref, const uint8_t* cur,
                                                         int32_t columns, int32_t stepBytes,
                                                         int64_t prefetchBytes) {
    if (stepBytes != 6)
        return countChangedScalar(ref, cur, columns, stepBytes);
    using namespace pixel_difference;
    const __m256i weightY = _mm256_setr_epi16(2569, 5044, 978, 0, 2569, 5044, 978, 0, 2569, 5044,
                                              978, 0, 2569, 5044, 978, 0);
    const __m256i weightU = _mm256_setr_epi16(4392, -3679, -713, 0, 4392, -3679, -713, 0, 4392,
                                              -3679, -713, 0, 4392, -3679, -713, 0);
    const __m256i weightV = _mm256_setr_epi16(-1484, -2909, 4393, 0, -1484, -2909, 4393, 0, -1484,
                                              -2909, 4393, 0, -1484, -2909, 4393, 0);
    const __m256i calmByte = _mm256_set1_epi8(kCalmDifference);

    constexpr int kStepsWithoutCalmTest = 3;
    int stepsUntilCalmTest = 0;
    int32_t changed = 0;
    int32_t j = 0;
    // A step reads bytes 0..55 around its 48: stay inside the row.
    for (; j * 6 + 56 <= columns * 6; j += 8) {
        const uint8_t* p = ref + j * 6;
        const uint8_t* q = cur + j * 6;
        _mm_prefetch(reinterpret_cast<const char*>(p + prefetchBytes), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(q + prefetchBytes), _MM_HINT_T0);
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 24));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 24));
        if (stepsUntilCalmTest > 0) {
            --stepsUntilCalmTest;
        } else {
            // Bytes past the step's 48 only ever make it compute, never skip.
            const __m256i loud = _mm256_or_si256(_mm256_subs_epu8(absByteDiff(a0, b0), calmByte),
                                                 _mm256_subs_epu8(absByteDiff(a1, b1), calmByte));
            if (_mm256_testz_si256(loud, loud))
                continue;
            stepsUntilCalmTest = kStepsWithoutCalmTest;
        }
        const __m256i first = _mm256_sub_epi16(widenSamples(a0), widenSamples(b0));
        const __m256i second = _mm256_sub_epi16(widenSamples(a1), widenSamples(b1));
        const __m256i reached =
            _mm256_or_si256(_mm256_or_si256(formReaches(first, second, weightY, kLimitY),
                                            formReaches(first, second, weightU, kLimitUV)),
                            formReaches(first, second, weightV, kLimitUV));
        changed += __builtin_popcount(
            static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(reached))));
    }
    return changed + countChangedScalar(ref + j * 6, cur + j * 6, columns - j, 6);
}

RowCounter chooseRowCounter() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? countChangedAvx2 : countChangedScalar;
}

} // namespace

int32_t MotionScanArea::needed() const {
    // Wide enough that no picture size overflows; the quotient is what counts.
    const int64_t scaled = static_cast<int64_t>(thresholdPercent) * height * width;
    return static_cast<int32_t>(scaled / (static_cast<int64_t>(stepX) * stepY * 100));
}

int32_t MotionScanArea::needed(const CZoneScan* zones) const {
    if (!zones)
        return needed();
    return static_cast<int32_t>(static_cast<int64_t>(thresholdPercent) * zones->watchedSamples() /
                                100);
}

int64_t MotionScanArea::bytesRead() const {
    const int64_t rows = height / stepY;
    const int64_t columns = width / stepX;
    if (rows <= 0 || columns <= 0)
        return 0;
    return 3 * ((rows - 1) * stepY * width + (columns - 1) * stepX) + 3;
}

namespace {

// Counts row by row and stops once `stopAt` is reached; returns the count.
// With zones only their watched runs of each row are read.
int32_t countRows(const uint8_t* reference, const uint8_t* current, const MotionScanArea& area,
                  const CZoneScan* zones, int32_t stopAt) {
    static const RowCounter countRow = chooseRowCounter();
    const int32_t rows = area.height / area.stepY;
    const int32_t columns = area.width / area.stepX;
    const int32_t stepBytes = 3 * area.stepX;
    const int64_t rowBytes = 3LL * area.stepY * area.width;
    int32_t changed = 0;
    for (int32_t i = 0; i < rows && changed < stopAt; ++i) {
        const int64_t prefetch = i + 1 < rows ? rowBytes : 0;
        const uint8_t* ref = reference + i * rowBytes;
        const uint8_t* cur = current + i * rowBytes;
        if (!zones) {
            changed += countRow(ref, cur, columns, stepBytes, prefetch);
            continue;
        }
        for (const CZoneScan::Run& run : zones->runs(i)) {
            const int64_t offset = static_cast<int64_t>(run.firstColumn) * stepBytes;
            changed += countRow(ref + offset, cur + offset, run.columns, stepBytes, prefetch);
        }
    }
    return changed;
}

} // namespace

int32_t CountChangedSamples(const uint8_t* reference, const uint8_t* current,
                            const MotionScanArea& area, const CZoneScan* zones) {
    if (area.bytesRead() == 0)
        return 0;
    return countRows(reference, current, area, zones, INT32_MAX);
}

bool ScanForMotion(const uint8_t* reference, const uint8_t* current, const MotionScanArea& area,
                   const CZoneScan* zones) {
    if (area.bytesRead() == 0 || (zones && zones->watchedSamples() == 0))
        return false;
    const int32_t needed = area.needed(zones);
    if (needed <= 0)
        return true; // the first sample already reaches the count
    return countRows(reference, current, area, zones, needed) >= needed;
}
