/*
 * Renders a synthetic camera picture as bottom-up, padded 24-bit BGR rows. Properties first become
 * a 256-entry level table, then all colours that depend on them are rendered once into a
 * background, a square colour and a figure bitmap. Drawing afterwards only copies those pixels, so
 * it is cheap per frame and leaves the scene unchanged. A size or property change has to go
 * through the rebuild, table first, before the next drawing shows it. Positions are worked out in
 * whole-picture pixels and only then reduced by the step, so a half-size picture holds exactly
 * every second pixel of the whole one.
 */
#include "CTestScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// One row per property, looked up by the property's index, so the rows must stay in index order.
struct RangeRow {
    int32_t minimum, maximum, step, defaultValue, flags;
};

// Ranges modelled on a typical USB camera; the automatic ones offer both modes.
constexpr RangeRow kRanges[PROPERTY_COUNT] = {
    {-64, 64, 1, 0, PROPERTY_FLAG_MANUAL},                             // brightness
    {0, 100, 1, 50, PROPERTY_FLAG_MANUAL},                             // contrast
    {-180, 180, 1, 0, PROPERTY_FLAG_MANUAL},                           // hue
    {0, 100, 1, 50, PROPERTY_FLAG_MANUAL},                             // saturation
    {0, 10, 1, 5, PROPERTY_FLAG_MANUAL},                               // sharpness
    {72, 500, 1, 100, PROPERTY_FLAG_MANUAL},                           // gamma
    {0, 1, 1, 1, PROPERTY_FLAG_MANUAL},                                // colour enable
    {2800, 6500, 10, 4600, PROPERTY_FLAG_MANUAL | PROPERTY_FLAG_AUTO}, // white balance
    {0, 2, 1, 0, PROPERTY_FLAG_MANUAL},                                // backlight compensation
    {0, 100, 1, 0, PROPERTY_FLAG_MANUAL | PROPERTY_FLAG_AUTO},         // gain
    {3, 2047, 1, 250, PROPERTY_FLAG_MANUAL | PROPERTY_FLAG_AUTO},      // exposure
};

// In whole-picture pixels; a picture drawn at step 2 shows 16.
constexpr int32_t kSquareSide = 32;

// Drops the fraction rather than rounding: 115.9 becomes 115.
uint8_t clampByte(double v) {
    return static_cast<uint8_t>(std::min(255.0, std::max(0.0, v)));
}

} // namespace

CTestScene::CTestScene() {
    for (int i = 0; i < PROPERTY_COUNT; ++i) {
        m_values[i] = kRanges[i].defaultValue;
        m_automatic[i] = false;
    }
    // Only the level table can be built here, as there is no size yet. With the default values
    // each factor is neutral, so levels map to themselves, give or take one for the dropped
    // fraction.
    buildTables();
}

// The caller must keep index within 0 to PROPERTY_COUNT - 1.
void CTestScene::defaultRange(int index, PropertyRange& out) {
    const RangeRow& row = kRanges[index];
    out = PropertyRange{row.minimum, row.maximum, row.step, row.defaultValue, row.flags};
}

bool CTestScene::resize(int32_t width, int32_t height) {
    const BITMAPINFOHEADER header = MakeRgb24Header(width, height);
    if (header.biSizeImage == 0)
        return false;
    // The new buffer is obtained before any member changes, so a failure here leaves the old size
    // and picture in place.
    std::vector<uint8_t> fresh;
    try {
        fresh.resize(header.biSizeImage);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_background.swap(fresh);
    m_width = width;
    m_height = height;
    buildBackground();
    return true;
}

// Values are taken as given, not limited to their ranges; gamma must not be 0, since the level
// curve divides by it.
void CTestScene::setProperties(const int32_t (&values)[PROPERTY_COUNT],
                               const bool (&automatic)[PROPERTY_COUNT]) {
    std::copy(values, values + PROPERTY_COUNT, m_values);
    std::copy(automatic, automatic + PROPERTY_COUNT, m_automatic);
    // The table comes first: the background is coloured through it.
    buildTables();
    buildBackground();
}

// Level curve of the exposure chain: light in, byte out.
void CTestScene::buildTables() {
    // 250 is neutral and 500 doubles the light; automatic counts as neutral, whatever value is
    // stored.
    const double exposure =
        m_automatic[PROPERTY_EXPOSURE] ? 1.0 : m_values[PROPERTY_EXPOSURE] / 250.0;
    const double gain = 1.0 + (m_automatic[PROPERTY_GAIN] ? 0 : m_values[PROPERTY_GAIN]) / 50.0;
    const double contrast = m_values[PROPERTY_CONTRAST] / 50.0;
    const double gamma = m_values[PROPERTY_GAMMA] / 100.0;
    const double backlight = m_values[PROPERTY_BACKLIGHT_COMPENSATION] * 0.15;
    for (int in = 0; in < 256; ++in) {
        // Light is cut off at 1.0 before the other stages, so overexposed levels merge for good:
        // at exposure 500, level 128 gives 1.004 and ends up the same as 255.
        double v = std::min(1.0, in / 255.0 * exposure * gain);
        v = std::pow(v, 1.0 / gamma);
        // Lifts the dark levels most and leaves white alone. At setting 2 (0.3), 0 becomes 0.3,
        // 0.5 becomes 0.575 and 1 stays 1.
        v += backlight * (1.0 - v) * (1.0 - v);
        // Contrast turns about mid-grey, so setting 0 makes all levels the same grey.
        v = (v - 0.5) * contrast + 0.5;
        m_tone[in] = clampByte(v * 255.0 + m_values[PROPERTY_BRIGHTNESS]);
    }
}

// Colour processing of one scene colour: hue rotation, saturation, colour
// enable and white balance, then the level curve per channel.
CTestScene::Bgr CTestScene::toneMap(int red, int green, int blue) const {
    const double angle = m_values[PROPERTY_HUE] * M_PI / 180.0;
    const double c = std::cos(angle), s = std::sin(angle);
    // Rotation about the grey axis.
    const double k = (1.0 - c) / 3.0, q = s / std::sqrt(3.0);
    // In each row the three weights add up to 1, so greys keep their value at any hue. At 120
    // degrees k and q are both 0.5 and c + k is 0, which turns pure red into pure green.
    double r = red * (c + k) + green * (k - q) + blue * (k + q);
    double g = red * (k + q) + green * (c + k) + blue * (k - q);
    double b = red * (k - q) + green * (k + q) + blue * (c + k);
    const double grey = 0.299 * r + 0.587 * g + 0.114 * b;
    const double saturation =
        m_values[PROPERTY_COLOR_ENABLE] ? m_values[PROPERTY_SATURATION] / 50.0 : 0.0;
    r = grey + (r - grey) * saturation;
    g = grey + (g - grey) * saturation;
    b = grey + (b - grey) * saturation;
    if (!m_automatic[PROPERTY_WHITE_BALANCE]) {
        // 4600 is neutral and higher settings make the picture bluer: 6500 gives about 0.51, so
        // red is scaled by about 0.79 and blue by 1.21.
        const double warmth = (m_values[PROPERTY_WHITE_BALANCE] - 4600) / 3700.0;
        r *= 1.0 - warmth * 0.4;
        b *= 1.0 + warmth * 0.4;
    }
    // Rotation and saturation can push a channel below 0 or above 255, so it is clamped before it
    // serves as a table index.
    return Bgr{m_tone[clampByte(b)], m_tone[clampByte(g)], m_tone[clampByte(r)]};
}

// Eight vertical colour bars over the upper half, a grey ramp below; the
// sharpness setting widens or narrows the soft edge between bars. Each half
// repeats one row, so only two rows are colour-mapped.
void CTestScene::buildBackground() {
    // Properties may be set before the first resize; there is nothing to paint then.
    if (m_background.empty())
        return;
    const int32_t stride = BitmapStride(m_width, 24);
    std::vector<uint8_t> bars(stride), ramp(stride);
    for (int32_t x = 0; x < m_width; ++x) {
        storePixel(&bars[x * 3], barColour(x));
        // Runs from 0 in the first column to 255 in the last; the max keeps a picture one pixel
        // wide from dividing by zero.
        const int level = static_cast<int>(int64_t(x) * 255 / std::max(1, m_width - 1));
        storePixel(&ramp[x * 3], toneMap(level, level, level));
    }
    for (int32_t y = 0; y < m_height; ++y) {
        // y counts from the top, while the buffer holds the bottom row first.
        uint8_t* row = &m_background[static_cast<size_t>(m_height - 1 - y) * stride];
        memcpy(row, y < m_height / 2 ? bars.data() : ramp.data(), stride);
    }
    // The square and the figure hold finished colours too, so they are renewed with the
    // background.
    m_squareColour = toneMap(255, 255, 255);
    buildPasserBy();
}

// Pattern of the passer-by's clothes: a strong colour change from one column
// to the next, so that any step sideways changes nearly every pixel of the
// figure, as the texture of real clothes does for a camera.
uint32_t CTestScene::patternHash(uint32_t u, uint32_t v) {
    uint32_t h = u * 0x9E3779B1u ^ v * 0x85EBCA77u;
    // The shifts bring high bits down, because the caller takes its colour offsets from the lower
    // 23 bits.
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 12);
}

// Returns how many entries of out are set; the second is written only for the rows of the legs.
int CTestScene::figureSpans(int32_t row, int32_t width, int32_t height, Span (&out)[2]) {
    const double y = (row + 0.5) / height;
    auto centred = [&](double share) {
        const int32_t half = std::max(1, static_cast<int32_t>(width * share / 2));
        return Span{width / 2 - half, width / 2 + half};
    };
    if (y < 0.14) {
        // Runs from -1 to 1 over the head's rows, which makes the outline an ellipse, widest at
        // 0.42 of the figure's width.
        const double dy = (y - 0.07) / 0.07;
        out[0] = centred(0.42 * std::sqrt(std::max(0.0, 1.0 - dy * dy)));
        return 1;
    }
    if (y < 0.17) {
        out[0] = centred(0.2);
        return 1;
    }
    if (y < 0.64) {
        out[0] = centred(y < 0.6 ? 1.0 : 0.6);
        return 1;
    }
    out[0] = Span{static_cast<int32_t>(width * 0.2), static_cast<int32_t>(width * 0.47)};
    out[1] = Span{static_cast<int32_t>(width * 0.53), static_cast<int32_t>(width * 0.8)};
    return 2;
}

void CTestScene::buildPasserBy() {
    m_passerHeight = std::max(1, m_height * 85 / 100);
    m_passerWidth = std::max(1, std::min(m_width, m_passerHeight / 2));
    // Unlike the background, these rows run top-down without padding. The full rectangle is
    // painted; figureSpans() cuts out the shape when it is drawn.
    m_passer.assign(static_cast<size_t>(m_passerWidth) * m_passerHeight * 3, 0);
    for (int32_t v = 0; v < m_passerHeight; ++v) {
        const double y = (v + 0.5) / m_passerHeight;
        // hair, coat, trousers
        const int base[3][3] = {{90, 60, 40}, {70, 80, 130}, {50, 50, 60}};
        // The limits 0.14 and 0.6 are those of figureSpans() for the head and the coat; change
        // them together.
        const int* colour = base[y < 0.14 ? 0 : y < 0.6 ? 1 : 2];
        for (int32_t u = 0; u < m_passerWidth; ++u) {
            const uint32_t h = patternHash(static_cast<uint32_t>(u), static_cast<uint32_t>(v / 2));
            // Seven hash bits give an offset of -64 to 63, so the coat's red of 70 varies from 6
            // to 133. Dark colours can fall below 0 and are cut off before colour mapping.
            const int r = colour[0] + static_cast<int>(h & 0x7F) - 64;
            const int g = colour[1] + static_cast<int>((h >> 8) & 0x7F) - 64;
            const int b = colour[2] + static_cast<int>((h >> 16) & 0x7F) - 64;
            storePixel(&m_passer[(static_cast<size_t>(v) * m_passerWidth + u) * 3],
                       toneMap(std::max(0, r), std::max(0, g), std::max(0, b)));
        }
    }
}

CTestScene::Bgr CTestScene::barColour(int32_t x) const {
    static const int kBars[8][3] = {{192, 192, 192}, {192, 192, 0}, {0, 192, 192}, {0, 192, 0},
                                    {192, 0, 192},   {192, 0, 0},   {0, 0, 192},   {16, 16, 16}};
    const int edge = std::max(0, 10 - m_values[PROPERTY_SHARPNESS]);
    const int bar = std::min(7, static_cast<int>(int64_t(x) * 8 / m_width));
    const int next = std::min(7, bar + 1);
    // Columns left to the bar's right end. At width 640 and sharpness 5, column 79 has 1 left and
    // mixes in 0.5 * 4 / 5 = 0.4 of the next bar; column 75 has 5 left and mixes in none.
    const int32_t dist = static_cast<int32_t>(int64_t(bar + 1) * m_width / 8) - x;
    const double mix = (edge > 0 && dist < edge) ? 0.5 * (edge - dist) / edge : 0.0;
    int rgb[3];
    for (int i = 0; i < 3; ++i)
        rgb[i] = static_cast<int>(kBars[bar][i] * (1 - mix) + kBars[next][i] * mix);
    return toneMap(rgb[0], rgb[1], rgb[2]);
}

void CTestScene::storePixel(uint8_t* px, Bgr colour) {
    px[0] = colour.b;
    px[1] = colour.g;
    px[2] = colour.r;
}

// The part [begin, end) of a whole row or column that a picture drawn at
// that step holds, in its own pixels (at most count of them).
CTestScene::Span CTestScene::stepped(int64_t begin, int64_t end, int step, int32_t count) {
    // Rounds up to the first kept pixel at or after the position: columns 5 to 37 at step 2 become
    // 3 to 19, which stand for whole columns 6 to 36. Negative positions become 0.
    const auto first = [step](int64_t at) { return at <= 0 ? 0 : (at + step - 1) / step; };
    // The limit matters for odd sizes: 161 columns at step 2 give a picture of 80, yet the
    // rounding alone would allow 81.
    return Span{static_cast<int32_t>(std::min<int64_t>(first(begin), count)),
                static_cast<int32_t>(std::min<int64_t>(first(end), count))};
}

// Every step-th pixel of from, count of them, side by side into to.
void CTestScene::copyStepped(uint8_t* to, const uint8_t* from, int32_t count, int step) {
    if (step == 1) {
        memcpy(to, from, static_cast<size_t>(count) * 3);
        return;
    }
    for (int32_t x = 0; x < count; ++x, to += 3, from += 3 * step)
        memcpy(to, from, 3);
}

void CTestScene::draw(uint8_t* dest, uint32_t position, int step) const {
    if (step < 1)
        return;
    const int32_t width = m_width / step, height = m_height / step;
    const int32_t stride = BitmapStride(width, 24), wholeStride = BitmapStride(m_width, 24);
    if (step == 1)
        memcpy(dest, m_background.data(), m_background.size());
    else
        for (int32_t row = 0; row < height; ++row)
            copyStepped(dest + static_cast<size_t>(height - 1 - row) * stride,
                        &m_background[static_cast<size_t>(m_height - 1 - row * step) * wholeStride],
                        width, step);
    const int32_t side = std::min({kSquareSide, m_width, m_height});
    if (side <= 0)
        return;
    // Counts the possible positions, including the one touching the far edge; it is at least 1, so
    // the remainder below is defined.
    const int32_t travelX = m_width - side + 1, travelY = m_height - side + 1;
    // Past the last position the square jumps back to the start: at width 640 there are 609
    // positions, so step 153 gives 612 % 609 = 3.
    const int32_t left = static_cast<int32_t>((position * 4u) % static_cast<uint32_t>(travelX));
    const int32_t top = static_cast<int32_t>((position * 3u) % static_cast<uint32_t>(travelY));
    const Span rows = stepped(top, top + side, step, height);
    const Span columns = stepped(left, left + side, step, width);
    for (int32_t y = rows.begin; y < rows.end; ++y) {
        uint8_t* px = dest + static_cast<size_t>(height - 1 - y) * stride + columns.begin * 3;
        for (int32_t x = columns.begin; x < columns.end; ++x, px += 3) {
            storePixel(px, m_squareColour);
        }
    }
}

bool CTestScene::passerByVisible(uint32_t time_ms) {
    const uint32_t phase = time_ms % kPasserByPeriod_ms;
    return phase >= kPasserByStart_ms && phase < kPasserByStart_ms + kPasserByCrossing_ms;
}

// Left to right in one period, right to left in the next; feet near the
// bottom edge.
void CTestScene::drawPasserBy(uint8_t* dest, uint32_t time_ms, int step) const {
    // The visibility test also guards the unsigned subtraction below, which would wrap before the
    // crossing starts.
    if (m_passer.empty() || !passerByVisible(time_ms) || step < 1)
        return;
    // The way from just outside one edge to just outside the other, hence the picture's width plus
    // the figure's.
    const int64_t travel = int64_t(m_width) + m_passerWidth;
    // At 640x480 the figure is 204 wide and the way 844; at 6500 ms, halfway, 422 are walked and
    // the left edge is at 218.
    const int64_t walked =
        int64_t(time_ms % kPasserByPeriod_ms - kPasserByStart_ms) * travel / kPasserByCrossing_ms;
    const bool rightwards = (time_ms / kPasserByPeriod_ms) % 2 == 0;
    const int64_t left = rightwards ? walked - m_passerWidth : m_width - walked;
    // A third of the spare height stays below the feet: at height 480 the figure takes 408,
    // leaving 48 rows above and 24 below.
    const int32_t top = m_height - m_passerHeight - (m_height - m_passerHeight) / 3;
    const int32_t width = m_width / step, height = m_height / step;
    const int32_t stride = BitmapStride(width, 24);
    const Span rows = stepped(top, top + m_passerHeight, step, height);
    for (int32_t y = rows.begin; y < rows.end; ++y) {
        const int32_t v = y * step - top;
        uint8_t* row = dest + static_cast<size_t>(height - 1 - y) * stride;
        const uint8_t* figure = &m_passer[static_cast<size_t>(v) * m_passerWidth * 3];
        Span spans[2];
        const int count = figureSpans(v, m_passerWidth, m_passerHeight, spans);
        for (int i = 0; i < count; ++i) {
            // left may be negative or near the right edge; both ends are cut to the picture here,
            // and a span wholly outside comes out empty.
            const Span columns =
                stepped(left + spans[i].begin, std::min<int64_t>(left + spans[i].end, m_width),
                        step, width);
            // Subtracting left turns a picture column back into a figure column: with left at
            // -100, picture column 0 shows figure column 100.
            if (columns.begin < columns.end)
                copyStepped(row + columns.begin * 3, figure + (columns.begin * step - left) * 3,
                            columns.end - columns.begin, step);
        }
    }
}
