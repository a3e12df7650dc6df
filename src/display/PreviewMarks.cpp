#include "PreviewMarks.h"

#include <algorithm>

#include "base/DisplayColour.h"

namespace {

constexpr int kFrameThickness = 4;
constexpr int kMarkRadius = 7;
constexpr int kMarkMargin = 6;

constexpr uint32_t kRed = DisplayColour(255, 0, 0);
constexpr uint32_t kWhite = DisplayColour(255, 255, 255);
constexpr uint32_t kDark = DisplayColour(32, 32, 32);

struct MarkCanvas {
    uint32_t* pixels;
    int width;
    int height;

    void fill(int x, int y, int w, int h, uint32_t colour) const {
        for (int row = std::max(y, 0); row < std::min(y + h, height); ++row)
            for (int col = std::max(x, 0); col < std::min(x + w, width); ++col)
                pixels[row * width + col] = colour;
    }
    // A disc of the inner colour with a one-pixel ring of the outer one.
    void disc(int cx, int cy, int radius, uint32_t inner, uint32_t ring) const {
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx) {
                // Against radius + 1/2, so the edge has no single-pixel bumps.
                const int d2 = dx * dx + dy * dy;
                if (d2 <= radius * radius + radius)
                    fill(cx + dx, cy + dy, 1, 1, d2 > radius * radius - radius ? ring : inner);
            }
    }
};

// Below the time text, so the frame never covers it.
void paintFrame(const MarkCanvas& p, int left, int top, int right, int bottom) {
    const int t = kFrameThickness;
    p.fill(left, top, right - left, t, kRed);
    p.fill(left, bottom - t, right - left, t, kRed);
    p.fill(left, top, t, bottom - top, kRed);
    p.fill(right - t, top, t, bottom - top, kRed);
}

// Around the moving region, widened to hold the frame's own lines, or
// around the whole picture.
void paintMotionFrame(const MarkCanvas& p, int textRows, const PictureRegion& moving) {
    if (moving.empty()) {
        paintFrame(p, 0, textRows, p.width, p.height);
        return;
    }
    const int t = kFrameThickness;
    const int left = std::max(0, static_cast<int>(moving.left * p.width) - t);
    const int right = std::min(p.width, static_cast<int>(moving.right * p.width + 0.999f) + t);
    const int top = std::max(textRows, static_cast<int>(moving.top * p.height) - t);
    const int bottom = std::min(p.height, static_cast<int>(moving.bottom * p.height + 0.999f) + t);
    if (right > left && bottom > top)
        paintFrame(p, left, top, right, bottom);
}

void paintClock(const MarkCanvas& p, int cx, int cy) {
    p.disc(cx, cy, kMarkRadius, kWhite, kDark);
    p.fill(cx, cy - kMarkRadius + 2, 1, kMarkRadius - 1, kDark); // minute hand at twelve
    p.fill(cx, cy, kMarkRadius - 3, 1, kDark);                   // hour hand at three
}

} // namespace

void PaintPreviewMarks(uint32_t* pixels, int width, int height, const PreviewMarks& marks) {
    if (!pixels || width <= 0 || height <= 0)
        return;
    const MarkCanvas picture{pixels, width, height};
    if (marks.motion)
        paintMotionFrame(picture, std::min(std::max(marks.textRows, 0), height), marks.moving);
    // From the bottom left corner, which stays in sight when the window is
    // wider than the space it has: the recording dot, then the clock.
    int cx = kMarkMargin + kMarkRadius;
    const int cy = height - kMarkMargin - kMarkRadius - 1;
    if (marks.recording) {
        picture.disc(cx, cy, kMarkRadius, kRed, kWhite);
        cx += 2 * kMarkRadius + kMarkMargin;
    }
    if (marks.scheduled)
        paintClock(picture, cx, cy);
}
