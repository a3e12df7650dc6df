#include "CFrameScaler.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr int32_t kWeightOne = 256;

} // namespace

// Sample centres line up with pixel centres, so a picture of the frame's
// own size is an exact copy and a smaller one is not shifted.
void CFrameScaler::fillTaps(int32_t source, int32_t target, int32_t unit, std::vector<Tap>& taps) {
    taps.resize(static_cast<size_t>(target));
    const int64_t denominator = 2 * int64_t(target);
    for (int32_t i = 0; i < target; ++i) {
        int64_t position = (2 * int64_t(i) + 1) * source - target; // in 1/denominator pixels
        if (position < 0)
            position = 0;
        int32_t first = static_cast<int32_t>(position / denominator);
        int32_t weight = static_cast<int32_t>(
            ((position % denominator) * kWeightOne + denominator / 2) / denominator);
        if (weight == kWeightOne) {
            ++first;
            weight = 0;
        }
        if (first >= source - 1) {
            first = source - 1;
            weight = 0;
        }
        const int32_t second = weight ? first + 1 : first;
        taps[size_t(i)] = {first * unit, second * unit, weight};
    }
}

void CFrameScaler::fitTables(int32_t sourceWidth, int32_t sourceHeight, int width, int height) {
    if (sourceWidth == m_sourceWidth && sourceHeight == m_sourceHeight &&
        m_columns.size() == size_t(width) && m_rows.size() == size_t(height))
        return;
    fillTaps(sourceWidth, width, 3, m_columns);
    fillTaps(sourceHeight, height, 1, m_rows);
    m_sourceWidth = sourceWidth;
    m_sourceHeight = sourceHeight;
}

// One picture row from one frame row or from two blended ones: Sample is
// 8-bit for a plain row, 16-bit (256ths) for a blend.
template <typename Sample, int kFractionBits>
void blendColumns(const std::vector<CFrameScaler::Tap>& columns, const Sample* row, uint32_t* out) {
    constexpr int kShift = 8 + kFractionBits;
    for (const CFrameScaler::Tap& column : columns) {
        const Sample* a = row + column.first;
        const Sample* b = row + column.second;
        const int32_t keep = kWeightOne - column.weight;
        uint32_t colour = 0xff000000u;
        for (int k = 0; k < 3; ++k) { // blue, green, red in and out, blue lowest
            const int32_t value = a[k] * keep + b[k] * column.weight;
            colour |= uint32_t((value + (1 << (kShift - 1))) >> kShift) << (8 * k);
        }
        *out++ = colour;
    }
}

// A picture as wide as the frame: each pixel is its frame pixel, read in
// order, which the compiler can vectorise.
template <typename Sample, int kFractionBits>
void copyColumns(const Sample* row, int32_t width, uint32_t* out) {
    constexpr int kHalf = kFractionBits ? 1 << (kFractionBits - 1) : 0;
    for (int32_t x = 0; x < width; ++x, row += 3)
        out[x] = 0xff000000u | uint32_t((row[0] + kHalf) >> kFractionBits) |
                 uint32_t((row[1] + kHalf) >> kFractionBits) << 8 |
                 uint32_t((row[2] + kHalf) >> kFractionBits) << 16;
}

template <typename Sample, int kFractionBits>
void scaleColumns(const std::vector<CFrameScaler::Tap>& columns, int32_t sourceWidth,
                  const Sample* row, uint32_t* out) {
    if (columns.size() == size_t(sourceWidth))
        copyColumns<Sample, kFractionBits>(row, sourceWidth, out);
    else
        blendColumns<Sample, kFractionBits>(columns, row, out);
}

// Rows are blended over their whole width first: a plain loop the compiler
// turns into vector code, cheaper than blending four pixels per picture pixel.
void CFrameScaler::scaleRow(const uint8_t* upper, const uint8_t* lower, int32_t lowerWeight,
                            uint32_t* out) {
    if (lowerWeight == 0) {
        scaleColumns<uint8_t, 0>(m_columns, m_sourceWidth, upper, out);
        return;
    }
    const size_t bytes = size_t(m_sourceWidth) * 3;
    m_blend.resize(bytes);
    const uint16_t keep = static_cast<uint16_t>(kWeightOne - lowerWeight);
    const uint16_t take = static_cast<uint16_t>(lowerWeight);
    uint16_t* blend = m_blend.data();
    for (size_t i = 0; i < bytes; ++i)
        blend[i] = static_cast<uint16_t>(upper[i] * keep + lower[i] * take);
    scaleColumns<uint16_t, 8>(m_columns, m_sourceWidth, blend, out);
}

bool CFrameScaler::scale(const PreviewFrame& frame, int width, int height,
                         std::vector<uint32_t>& out) {
    const int32_t sourceWidth = frame.header.biWidth, sourceHeight = frame.header.biHeight;
    if (frame.header.biBitCount != 24 || sourceWidth <= 0 || sourceHeight <= 0 || width <= 0 ||
        height <= 0)
        return false;
    if (frame.scaled && frame.scaledWidth == width && frame.scaledHeight == height)
        return takePicture(frame, width, height, out);
    if (!frame.pixels) // made for another size: the window was just resized
        return false;
    fitTables(sourceWidth, sourceHeight, width, height);
    out.resize(static_cast<size_t>(width) * height);
    const int32_t stride = BitmapStride(sourceWidth, 24);
    uint32_t* dest = out.data();
    for (const Tap& row : m_rows) { // the frame's top row is stored last
        scaleRow(frame.row(sourceHeight - 1 - row.first, stride),
                 frame.row(sourceHeight - 1 - row.second, stride), row.weight, dest);
        dest += width;
    }
    return true;
}

bool CFrameScaler::scale(const uint8_t* pixels, const BITMAPINFOHEADER& header, int width,
                         int height, std::vector<uint32_t>& out) {
    PreviewFrame frame;
    frame.pixels = pixels;
    frame.header = header;
    return scale(frame, width, height, out);
}

// A picture made at the display's size is taken as it is, except for the
// text: in the rows blended from the band's rows, the pixels the text
// changes show as scaling the frame with its band shows them. Made by
// another scaler, the picture's other pixels would not line up with these.
bool CFrameScaler::takePicture(const PreviewFrame& frame, int width, int height,
                               std::vector<uint32_t>& out) {
    const int32_t sourceHeight = frame.header.biHeight;
    fitTables(frame.header.biWidth, sourceHeight, width, height);
    out.resize(static_cast<size_t>(width) * height);
    const uint32_t* made = reinterpret_cast<const uint32_t*>(frame.scaled);
    uint32_t* dest = out.data();
    for (int y = 0; y < height; ++y, dest += width, made += width) {
        const Tap& row = m_rows[size_t(y)];
        if (frame.band && sourceHeight - 1 - row.second >= frame.bandFirstRow)
            drawTextRow(frame, row, made, dest);
        else
            memcpy(dest, made, size_t(width) * sizeof(uint32_t));
    }
    return true;
}

void CFrameScaler::drawTextRow(const PreviewFrame& frame, const Tap& row, const uint32_t* made,
                               uint32_t* out) {
    const int32_t stride = BitmapStride(frame.header.biWidth, 24);
    const int32_t upper = frame.header.biHeight - 1 - row.first - frame.bandFirstRow;
    const int32_t lower = frame.header.biHeight - 1 - row.second - frame.bandFirstRow;
    scaleRow(frame.band + int64_t(upper) * stride, frame.band + int64_t(lower) * stride, row.weight,
             out);
    const size_t width = m_columns.size();
    if (!frame.bandUnder) // the whole row as the band has it
        return;
    m_under.resize(width);
    scaleRow(frame.bandUnder + int64_t(upper) * stride, frame.bandUnder + int64_t(lower) * stride,
             row.weight, m_under.data());
    for (size_t x = 0; x < width; ++x)
        if (out[x] == m_under[x])
            out[x] = made[x];
}
