/*
 * Works out once per picture size which sampled columns are watched: adjacent watched columns
 * merge into runs, kept per cell row. Each sampled buffer row then maps to its cell row, so buffer
 * rows in the same cell row share one list.
 */
#include "CZoneScan.h"

CZoneScan::CZoneScan(const CZoneMask& mask, int32_t width, int32_t height, int32_t stepX,
                     int32_t stepY)
    : m_width(width), m_height(height) {
    const int32_t rows = stepY > 0 ? height / stepY : 0;
    const int32_t columns = stepX > 0 ? width / stepX : 0;
    for (int32_t cellRow = 0; cellRow < CZoneMask::kRows; ++cellRow) {
        std::vector<Run>& runs = m_runs[cellRow];
        for (int32_t j = 0; j < columns; ++j) {
            if (mask.ignored(CZoneMask::cellColumn(j * stepX, width), cellRow))
                continue;
            if (!runs.empty() && runs.back().firstColumn + runs.back().columns == j)
                ++runs.back().columns;
            else
                runs.push_back(Run{j, 1});
        }
    }
    // The buffer holds the picture's bottom row first.
    m_cellRowOf.resize(rows > 0 ? static_cast<size_t>(rows) : 0);
    for (int32_t i = 0; i < rows; ++i) {
        // With height 480 and stepY 2, i = 0 is picture row 479, cell row 23.
        m_cellRowOf[i] = CZoneMask::cellRow(height - 1 - i * stepY, height);
        for (const Run& run : m_runs[m_cellRowOf[i]])
            m_watchedSamples += run.columns;
    }
}
