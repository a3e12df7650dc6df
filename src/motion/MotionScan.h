#pragma once

#include <cstdint>

class CZoneScan;

// Geometry of one comparison: which pixels are sampled and how many must
// differ. Rows are taken as exactly 3 * width bytes from the buffer start.
struct MotionScanArea {
    int32_t width;
    int32_t height;
    int32_t stepX;
    int32_t stepY;
    int32_t thresholdPercent;

    int32_t needed() const;
    // With zones: the threshold is a share of the watched samples only.
    int32_t needed(const CZoneScan* zones) const;
    // Bytes each buffer must hold for the scan to stay inside it.
    int64_t bytesRead() const;
};

// Number of differing samples over the whole area, or over its watched cells
// when zones (made for this area) are given, without stopping early.
int32_t CountChangedSamples(const uint8_t* reference, const uint8_t* current,
                            const MotionScanArea& area, const CZoneScan* zones = nullptr);

// True when at least `needed` sampled pixels differ between the two buffers;
// stops as soon as the count is reached. With zones, only watched cells
// count, and nothing moves where nothing is watched.
bool ScanForMotion(const uint8_t* reference, const uint8_t* current, const MotionScanArea& area,
                   const CZoneScan* zones = nullptr);
