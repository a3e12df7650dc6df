#include "CFrameScaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

CFrameScaler::~CFrameScaler() {
    sws_freeContext(m_context);
}

bool CFrameScaler::scale(const uint8_t* pixels, const BITMAPINFOHEADER& header, int width,
                         int height, std::vector<uint32_t>& out) {
    const int sourceWidth = header.biWidth, sourceHeight = header.biHeight;
    if (!pixels || header.biBitCount != 24 || sourceWidth <= 0 || sourceHeight <= 0 || width <= 0 ||
        height <= 0)
        return false;
    m_context =
        sws_getCachedContext(m_context, sourceWidth, sourceHeight, AV_PIX_FMT_BGR24, width, height,
                             AV_PIX_FMT_RGBA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_context)
        return false;
    out.resize(static_cast<size_t>(width) * height);
    // Starting at the last stored row with a negative stride turns the
    // bottom-up frame the right way up while scaling.
    const int sourceStride = BitmapStride(sourceWidth, 24);
    const uint8_t* source[4] = {pixels + static_cast<size_t>(sourceHeight - 1) * sourceStride,
                                nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {-sourceStride, 0, 0, 0};
    uint8_t* dest[4] = {reinterpret_cast<uint8_t*>(out.data()), nullptr, nullptr, nullptr};
    const int destStrides[4] = {width * 4, 0, 0, 0};
    return sws_scale(m_context, source, sourceStrides, 0, sourceHeight, dest, destStrides) ==
           height;
}
