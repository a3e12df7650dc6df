#include "CAdaptiveComparison.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/background_segm.hpp>

#include "base/Log.h"
#include "base/Thread.h"
#include "capture/CVideoFrame.h"

namespace {

// A pixel differs when it lies beyond 4 of its own standard deviations.
constexpr double kVarianceThreshold = 16;
constexpr int kMixtures = 3;
// The background follows a change that stays for about this long.
constexpr double kLearnTime_ms = 30000;
constexpr uint32_t kLongestStep_ms = 1000;
// Pixels too dark to say how the light changed.
constexpr int kDarkest = 16;
constexpr int kFewestGainSamples = 64;
// Samples a fresh model learns from before it judges any.
constexpr uint64_t kWarmUpSamples = 5;

// One thread of OpenCV's own: the work stays on the detector thread, whose
// cost is then the whole cost, and no pool of idle threads is kept per run.
void KeepOpenCvOnCallingThread() {
    static std::once_flag once;
    std::call_once(once, [] { cv::setNumThreads(0); });
}

} // namespace

struct CAdaptiveComparison::Impl {
    cv::Ptr<cv::BackgroundSubtractorMOG2> model;
    cv::Mat small;      // the frame at the model's size, BGR, rows as the frame has them
    cv::Mat grey;       // top-down
    cv::Mat background; // the model's picture of the background
    cv::Mat moving;     // 255 where a pixel differs from its background
    cv::Mat watched;    // 255 where watched; empty when all is
    cv::Mat labels, stats, centroids;
    cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    std::vector<float> ratios;
    uint32_t lastSample_ms = 0;

    void startModel() {
        model = cv::createBackgroundSubtractorMOG2(500, kVarianceThreshold, false);
        model->setNMixtures(kMixtures);
    }
};

CAdaptiveComparison::CAdaptiveComparison(const char* cameraName)
    : m_cameraName(cameraName), m_impl(std::make_unique<Impl>()) {
    KeepOpenCvOnCallingThread();
}

CAdaptiveComparison::~CAdaptiveComparison() = default;

bool CAdaptiveComparison::compare(const CVideoFrame& frame, const CZoneMask* zones,
                                  int32_t minArea_permille) {
    m_region = PictureRegion();
    try {
        if (!takeSmallPicture(frame))
            return false;
        fitZones(zones);
        Impl& p = *m_impl;
        const uint32_t now_ms = TickCount_ms();
        const uint32_t step_ms = std::min(now_ms - p.lastSample_ms, kLongestStep_ms);
        p.lastSample_ms = now_ms;
        if (m_samples == 0 || !p.model) {
            relearn(nullptr);
            return false;
        }
        const double gain = brightnessGain();
        const double change = gain / m_lastGain;
        m_lastGain = gain;
        if (change > kSuddenGain || change < 1 / kSuddenGain) {
            relearn("the light changed at once");
            return false;
        }
        if (std::fabs(gain - 1) > 0.01)
            p.grey.convertTo(p.grey, -1, 1 / gain);
        // A young model learns fast, so the first pictures are its background.
        const double rate = std::max(1.0 / (m_samples + 1), step_ms / kLearnTime_ms);
        p.model->apply(p.grey, p.moving, rate);
        // A young model only learns: one picture does not tell its noise.
        if (++m_samples <= kWarmUpSamples)
            return false;
        return findRegions(minArea_permille);
    } catch (const cv::Exception& error) {
        CStr line;
        line.format("Motion on camera %s: the adaptive comparison failed (%s)",
                    m_cameraName.c_str(), error.what());
        WriteLog(line.c_str());
        m_impl = std::make_unique<Impl>();
        m_samples = 0;
        return false;
    }
}

// The whole frame is read once, averaged down, then made grey and top-down.
bool CAdaptiveComparison::takeSmallPicture(const CVideoFrame& frame) {
    const BITMAPINFOHEADER& h = frame.header;
    const int32_t width = h.biWidth;
    const int32_t height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    const int32_t stride = BitmapStride(width, 24);
    if (h.biBitCount != 24 || width <= 0 || height <= 0 ||
        frame.pixels.length() < static_cast<int64_t>(stride) * height)
        return false;
    const int32_t smallWidth = std::min(width, kModelWidth);
    const int32_t smallHeight =
        std::max<int32_t>(1, static_cast<int32_t>(int64_t(height) * smallWidth / width));
    Impl& p = *m_impl;
    if (p.grey.cols != smallWidth || p.grey.rows != smallHeight) {
        m_samples = 0;
        m_zoned = false;
        p.watched.release();
    }
    // A frame four or more times the model's width is averaged over every
    // other row only: the model learns each pixel's noise anyway, and half
    // the frame's memory is read.
    const int32_t rowStep = width / smallWidth >= 4 ? 2 : 1;
    const cv::Mat whole(height / rowStep, width, CV_8UC3, const_cast<uint8_t*>(frame.pixels.data()),
                        static_cast<size_t>(stride) * rowStep);
    cv::resize(whole, p.small, cv::Size(smallWidth, smallHeight), 0, 0, cv::INTER_AREA);
    cv::cvtColor(p.small, p.grey, cv::COLOR_BGR2GRAY);
    if (h.biHeight > 0)
        cv::flip(p.grey, p.grey, 0);
    return true;
}

void CAdaptiveComparison::fitZones(const CZoneMask* zones) {
    Impl& p = *m_impl;
    if (!zones || zones->empty()) {
        m_zoned = false;
        p.watched.release();
        return;
    }
    if (m_zoned && *zones == m_zoneMask && !p.watched.empty())
        return;
    const std::vector<uint8_t> mask = zones->pixelMask(p.grey.cols, p.grey.rows);
    cv::Mat(p.grey.rows, p.grey.cols, CV_8UC1, const_cast<uint8_t*>(mask.data())).copyTo(p.watched);
    m_zoneMask = *zones;
    m_zoned = true;
}

// How much brighter the picture is than the background: the median of the
// pixels' ratios, which a person covering part of the picture hardly moves.
double CAdaptiveComparison::brightnessGain() {
    Impl& p = *m_impl;
    p.model->getBackgroundImage(p.background);
    if (p.background.size() != p.grey.size() || p.background.type() != CV_8UC1)
        return 1;
    p.ratios.clear();
    for (int y = 0; y < p.grey.rows; y += 2) {
        const uint8_t* now = p.grey.ptr<uint8_t>(y);
        const uint8_t* was = p.background.ptr<uint8_t>(y);
        const uint8_t* watch = p.watched.empty() ? nullptr : p.watched.ptr<uint8_t>(y);
        for (int x = 0; x < p.grey.cols; x += 2)
            if (was[x] >= kDarkest && (!watch || watch[x]))
                p.ratios.push_back(static_cast<float>(now[x]) / was[x]);
    }
    if (p.ratios.size() < static_cast<size_t>(kFewestGainSamples))
        return 1;
    auto middle = p.ratios.begin() + p.ratios.size() / 2;
    std::nth_element(p.ratios.begin(), middle, p.ratios.end());
    return *middle > 0 ? *middle : 1;
}

// The picture as it is now becomes the whole background; why (null at the
// start of the model) goes to the log.
void CAdaptiveComparison::relearn(const char* why) {
    Impl& p = *m_impl;
    p.startModel();
    p.model->apply(p.grey, p.moving, 1.0);
    m_samples = 1;
    m_lastGain = 1;
    if (!why)
        return;
    ++m_relearnings;
    CStr line;
    line.format("Motion on camera %s: %s; the new picture is learnt as background, no alarm",
                m_cameraName.c_str(), why);
    WriteLog(line.c_str());
}

bool CAdaptiveComparison::findRegions(int32_t minArea_permille) {
    Impl& p = *m_impl;
    if (!p.watched.empty())
        cv::bitwise_and(p.moving, p.watched, p.moving);
    const int watchedPixels =
        p.watched.empty() ? p.moving.rows * p.moving.cols : cv::countNonZero(p.watched);
    if (watchedPixels == 0)
        return false;
    if (cv::countNonZero(p.moving) >= kSuddenShare * watchedPixels) {
        relearn("most of the picture changed at once");
        return false;
    }
    cv::morphologyEx(p.moving, p.moving, cv::MORPH_OPEN, p.kernel);
    if (cv::countNonZero(p.moving) == 0)
        return false; // the calm case: no regions to count
    cv::morphologyEx(p.moving, p.moving, cv::MORPH_CLOSE, p.kernel);
    const int count = cv::connectedComponentsWithStats(p.moving, p.labels, p.stats, p.centroids, 8,
                                                       CV_32S, cv::CCL_DEFAULT);
    const int64_t pixels = int64_t(p.moving.rows) * p.moving.cols;
    const int64_t least = std::max<int64_t>(1, pixels * std::max(minArea_permille, 0) / 1000);
    int left = p.moving.cols, top = p.moving.rows, right = 0, bottom = 0;
    for (int i = 1; i < count; ++i) {
        const int* s = p.stats.ptr<int>(i);
        if (s[cv::CC_STAT_AREA] < least)
            continue;
        left = std::min(left, s[cv::CC_STAT_LEFT]);
        top = std::min(top, s[cv::CC_STAT_TOP]);
        right = std::max(right, s[cv::CC_STAT_LEFT] + s[cv::CC_STAT_WIDTH]);
        bottom = std::max(bottom, s[cv::CC_STAT_TOP] + s[cv::CC_STAT_HEIGHT]);
    }
    if (right <= left)
        return false;
    m_region = PictureRegion{
        static_cast<float>(left) / p.moving.cols, static_cast<float>(top) / p.moving.rows,
        static_cast<float>(right) / p.moving.cols, static_cast<float>(bottom) / p.moving.rows};
    return true;
}

size_t CAdaptiveComparison::memoryBytes() const {
    const Impl& p = *m_impl;
    size_t bytes = 0;
    for (const cv::Mat* m :
         {&p.small, &p.grey, &p.background, &p.moving, &p.watched, &p.labels, &p.stats})
        bytes += m->total() * m->elemSize();
    // The model: weight, mean and variance per mixture, and a mode count, per pixel.
    const size_t pixels = p.grey.total();
    return bytes + pixels * (kMixtures * 3 * sizeof(float) + 1) +
           p.ratios.capacity() * sizeof(float);
}
