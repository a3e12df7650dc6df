#include "CTestScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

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

constexpr int32_t kSquareSide = 32;

uint8_t clampByte(double v) {
    return static_cast<uint8_t>(std::min(255.0, std::max(0.0, v)));
}

} // namespace

CTestScene::CTestScene() {
    for (int i = 0; i < PROPERTY_COUNT; ++i) {
        m_values[i] = kRanges[i].defaultValue;
        m_automatic[i] = false;
    }
    buildTables();
}

void CTestScene::defaultRange(int index, PropertyRange& out) {
    const RangeRow& row = kRanges[index];
    out = PropertyRange{row.minimum, row.maximum, row.step, row.defaultValue, row.flags};
}

bool CTestScene::resize(int32_t width, int32_t height) {
    const BITMAPINFOHEADER header = MakeRgb24Header(width, height);
    if (header.biSizeImage == 0)
        return false;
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

void CTestScene::setProperties(const int32_t (&values)[PROPERTY_COUNT],
                               const bool (&automatic)[PROPERTY_COUNT]) {
    std::copy(values, values + PROPERTY_COUNT, m_values);
    std::copy(automatic, automatic + PROPERTY_COUNT, m_automatic);
    buildTables();
    buildBackground();
}

// Level curve of the exposure chain: light in, byte out.
void CTestScene::buildTables() {
    const double exposure =
        m_automatic[PROPERTY_EXPOSURE] ? 1.0 : m_values[PROPERTY_EXPOSURE] / 250.0;
    const double gain = 1.0 + (m_automatic[PROPERTY_GAIN] ? 0 : m_values[PROPERTY_GAIN]) / 50.0;
    const double contrast = m_values[PROPERTY_CONTRAST] / 50.0;
    const double gamma = m_values[PROPERTY_GAMMA] / 100.0;
    const double backlight = m_values[PROPERTY_BACKLIGHT_COMPENSATION] * 0.15;
    for (int in = 0; in < 256; ++in) {
        double v = std::min(1.0, in / 255.0 * exposure * gain);
        v = std::pow(v, 1.0 / gamma);
        v += backlight * (1.0 - v) * (1.0 - v);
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
        const double warmth = (m_values[PROPERTY_WHITE_BALANCE] - 4600) / 3700.0;
        r *= 1.0 - warmth * 0.4;
        b *= 1.0 + warmth * 0.4;
    }
    return Bgr{m_tone[clampByte(b)], m_tone[clampByte(g)], m_tone[clampByte(r)]};
}

// Eight vertical colour bars over the upper half, a grey ramp below; the
// sharpness setting widens or narrows the soft edge between bars. Each half
// repeats one row, so only two rows are colour-mapped.
void CTestScene::buildBackground() {
    if (m_background.empty())
        return;
    const int32_t stride = BitmapStride(m_width, 24);
    std::vector<uint8_t> bars(stride), ramp(stride);
    for (int32_t x = 0; x < m_width; ++x) {
        storePixel(&bars[x * 3], barColour(x));
        const int level = static_cast<int>(int64_t(x) * 255 / std::max(1, m_width - 1));
        storePixel(&ramp[x * 3], toneMap(level, level, level));
    }
    for (int32_t y = 0; y < m_height; ++y) {
        uint8_t* row = &m_background[static_cast<size_t>(m_height - 1 - y) * stride];
        memcpy(row, y < m_height / 2 ? bars.data() : ramp.data(), stride);
    }
    m_squareColour = toneMap(255, 255, 255);
}

CTestScene::Bgr CTestScene::barColour(int32_t x) const {
    static const int kBars[8][3] = {{192, 192, 192}, {192, 192, 0}, {0, 192, 192}, {0, 192, 0},
                                    {192, 0, 192},   {192, 0, 0},   {0, 0, 192},   {16, 16, 16}};
    const int edge = std::max(0, 10 - m_values[PROPERTY_SHARPNESS]);
    const int bar = std::min(7, static_cast<int>(int64_t(x) * 8 / m_width));
    const int next = std::min(7, bar + 1);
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

void CTestScene::draw(uint8_t* dest, uint32_t position) const {
    memcpy(dest, m_background.data(), m_background.size());
    const int32_t side = std::min({kSquareSide, m_width, m_height});
    if (side <= 0)
        return;
    const int32_t travelX = m_width - side + 1, travelY = m_height - side + 1;
    const int32_t left = static_cast<int32_t>((position * 4u) % static_cast<uint32_t>(travelX));
    const int32_t top = static_cast<int32_t>((position * 3u) % static_cast<uint32_t>(travelY));
    const int32_t stride = BitmapStride(m_width, 24);
    for (int32_t y = top; y < top + side; ++y) {
        uint8_t* px = dest + static_cast<size_t>(m_height - 1 - y) * stride + left * 3;
        for (int32_t x = 0; x < side; ++x, px += 3) {
            storePixel(px, m_squareColour);
        }
    }
}
