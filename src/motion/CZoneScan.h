#pragma once

#include <cstdint>
#include <vector>

#include "CZoneMask.h"

// A zone mask laid over the samples of one comparison, worked out once per
// picture size: for each sampled row of the bottom-up buffer, the runs of
// sampled columns that lie in watched cells.
class CZoneScan {
  public:
    struct Run {
        int32_t firstColumn;
        int32_t columns;
    };

    CZoneScan(const CZoneMask& mask, int32_t width, int32_t height, int32_t stepX, int32_t stepY);

    bool fits(int32_t width, int32_t height) const {
        return width == m_width && height == m_height;
    }
    // The watched runs of sampled row `row` (counted from the buffer start).
    const std::vector<Run>& runs(int32_t row) const { return m_runs[m_cellRowOf[row]]; }
    int32_t sampledRows() const { return static_cast<int32_t>(m_cellRowOf.size()); }
    int32_t watchedSamples() const { return m_watchedSamples; }

  private:
    int32_t m_width;
    int32_t m_height;
    std::vector<int32_t> m_cellRowOf;          // per sampled row
    std::vector<Run> m_runs[CZoneMask::kRows]; // per cell row
    int32_t m_watchedSamples = 0;
};
