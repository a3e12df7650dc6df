#include "MotionScan.h"

#include <immintrin.h>

#include <cstdint>

#include "PixelTest.h"

namespace {

using RowCounter = int32_t (*)(const uint8_t* ref, const uint8_t* cur, int32_t columns,
                               int32_t stepBytes);

int32_t countChangedScalar(const uint8_t* ref, const uint8_t* cur, int32_t columns,
                           int32_t stepBytes) {
    int32_t changed = 0;
    for (int32_t j = 0; j < columns; ++j) {
        const uint8_t* p = ref + j * stepBytes;
        const uint8_t* q = cur + j * stepBytes;
        changed += PixelsDiffer(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
    }
    return changed;
}

// Four samples per step for the usual step of two pixels (6 bytes): each
// 128-bit half holds two samples at bytes 0..2 and 6..8, widened to
// [a0 a1 a2 0 b0 b1 b2 0] so that one multiply-add per weight set and one
// horizontal add give the exact scaled sums of both samples.
__attribute__((target("avx2"))) int32_t countChangedAvx2(const uint8_t* ref, const uint8_t* cur,
                                                         int32_t columns, int32_t stepBytes) {
    if (stepBytes != 6)
        return countChangedScalar(ref, cur, columns, stepBytes);
    using namespace pixel_test;
    const __m256i widen = _mm256_setr_epi8(0, -1, 1, -1, 2, -1, -1, -1, 6, -1, 7, -1, 8, -1, -1, -1,
                                           0, -1, 1, -1, 2, -1, -1, -1, 6, -1, 7, -1, 8, -1, -1, -1);
    const __m256i weightY = _mm256_setr_epi16(2569, 5044, 978, 0, 2569, 5044, 978, 0, 2569, 5044,
                                              978, 0, 2569, 5044, 978, 0);
    const __m256i weightU = _mm256_setr_epi16(4392, -3679, -713, 0, 4392, -3679, -713, 0, 4392,
                                              -3679, -713, 0, 4392, -3679, -713, 0);
    const __m256i weightV = _mm256_setr_epi16(-1484, -2909, 4393, 0, -1484, -2909, 4393, 0, -1484,
                                              -2909, 4393, 0, -1484, -2909, 4393, 0);
    // Lanes after the horizontal adds: [Y_a Y_b U_a U_b] and [V_a V_b V_a V_b].
    const __m256i belowYU = _mm256_setr_epi32(kLimitY - 1, kLimitY - 1, kLimitUV - 1, kLimitUV - 1,
                                              kLimitY - 1, kLimitY - 1, kLimitUV - 1, kLimitUV - 1);
    const __m256i belowV = _mm256_set1_epi32(kLimitUV - 1);

    int32_t changed = 0;
    int32_t j = 0;
    // The step's last load ends 4 bytes past its fourth sample: stay inside the row.
    for (; (j + 4) * 6 + 4 <= columns * 6; j += 4) {
        const uint8_t* p = ref + j * 6;
        const uint8_t* q = cur + j * 6;
        const __m256i a = _mm256_shuffle_epi8(
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 12),
                                reinterpret_cast<const __m128i*>(p)),
            widen);
        const __m256i b = _mm256_shuffle_epi8(
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(q + 12),
                                reinterpret_cast<const __m128i*>(q)),
            widen);
        const __m256i d = _mm256_sub_epi16(a, b);
        const __m256i yu = _mm256_hadd_epi32(_mm256_madd_epi16(d, weightY),
                                             _mm256_madd_epi16(d, weightU));
        const __m256i vSum = _mm256_madd_epi16(d, weightV);
        const __m256i vv = _mm256_hadd_epi32(vSum, vSum);
        const __m256i over = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_abs_epi32(yu), belowYU),
                                             _mm256_cmpgt_epi32(_mm256_abs_epi32(vv), belowV));
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(over)));
        changed += __builtin_popcount((mask | mask >> 2) & 0x33u);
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

int64_t MotionScanArea::bytesRead() const {
    const int64_t rows = height / stepY;
    const int64_t columns = width / stepX;
    if (rows <= 0 || columns <= 0)
        return 0;
    return 3 * ((rows - 1) * stepY * width + (columns - 1) * stepX) + 3;
}

namespace {

// Counts row by row and stops once `stopAt` is reached; returns the count.
int32_t countRows(const uint8_t* reference, const uint8_t* current, const MotionScanArea& area,
                  int32_t stopAt) {
    static const RowCounter countRow = chooseRowCounter();
    const int32_t rows = area.height / area.stepY;
    const int32_t columns = area.width / area.stepX;
    const int64_t rowBytes = 3LL * area.stepY * area.width;
    int32_t changed = 0;
    for (int32_t i = 0; i < rows && changed < stopAt; ++i)
        changed += countRow(reference + i * rowBytes, current + i * rowBytes, columns,
                            3 * area.stepX);
    return changed;
}

} // namespace

int32_t CountChangedSamples(const uint8_t* reference, const uint8_t* current,
                            const MotionScanArea& area) {
    if (area.bytesRead() == 0)
        return 0;
    return countRows(reference, current, area, INT32_MAX);
}

bool ScanForMotion(const uint8_t* reference, const uint8_t* current, const MotionScanArea& area) {
    if (area.bytesRead() == 0)
        return false;
    const int32_t needed = area.needed();
    if (needed <= 0)
        return true;  // the first sample already reaches the count
    return countRows(reference, current, area, needed) >= needed;
}
