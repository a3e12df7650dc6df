#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/CStr.h"
#include "base/FrameTypes.h"
#include "motion/CZoneMask.h"

class CVideoFrame;

// The adaptive comparison: a background model that learns each pixel's own
// value and noise on a small grey copy of the frame, so a dim noisy picture
// stays quiet while a real change stands out. Specks are opened away, holes
// closed, and what is left is counted as connected regions. Used by one
// thread only (the detector's); it keeps its model between samples.
class CAdaptiveComparison {
  public:
    // Width of the picture the model works on; smaller frames are taken whole.
    static constexpr int32_t kModelWidth = 320;
    // A change of at least this share of the watched picture at one sample
    // is the light or the camera itself, learnt at once instead of moving.
    static constexpr double kSuddenShare = 0.5;
    // The picture's overall brightness changing by more than this factor
    // from one sample to the next is a light switched on or off.
    static constexpr double kSuddenGain = 1.25;

    explicit CAdaptiveComparison(const char* cameraName);
    ~CAdaptiveComparison();
    CAdaptiveComparison(const CAdaptiveComparison&) = delete;
    CAdaptiveComparison& operator=(const CAdaptiveComparison&) = delete;

    // Learns the frame (24-bit, rows padded to 4 bytes) and tells whether a
    // region of at least minArea_permille thousandths of the picture moved
    // in the watched cells (zones: null when all is watched). A frame of
    // another size starts the model afresh.
    bool compare(const CVideoFrame& frame, const CZoneMask* zones, int32_t minArea_permille);
    // The union of the regions that moved at the last compare; empty when none.
    PictureRegion movingRegion() const { return m_region; }
    // Times the model took the whole picture as its new background at once.
    uint64_t relearnings() const { return m_relearnings; }
    // Bytes the model and its working pictures hold.
    size_t memoryBytes() const;

  private:
    struct Impl;

    bool takeSmallPicture(const CVideoFrame& frame);
    void fitZones(const CZoneMask* zones);
    double brightnessGain();
    void relearn(const char* why);
    bool findRegions(int32_t minArea_permille);

    CStr m_cameraName;
    std::unique_ptr<Impl> m_impl; // OpenCV's pictures and model
    PictureRegion m_region;
    uint64_t m_relearnings = 0;
    uint64_t m_samples = 0; // since the model was last started afresh
    double m_lastGain = 1;
    CZoneMask m_zoneMask; // the zones m_impl's pixel mask was made from
    bool m_zoned = false;
};
