#include "CRecentFrames.h"

#include <cstdio>
#include <ctime>
#include <jpeglib.h>

#include "base/DateTime.h"
#include "base/Log.h"
#include "capture/CaptureTypes.h"

namespace {

int32_t Stride(int32_t width) {
    return (width * 3 + 3) & ~3;
}

bool IsRgb24(const BITMAPINFOHEADER& header, int32_t length) {
    return header.biBitCount == 24 && header.biWidth > 0 && header.biHeight > 0 &&
           length >= Rgb24ImageBytes(header);
}

} // namespace

int64_t CRecentFrames::TimeMs(const SYSTEMTIME& time) {
    struct tm calendar = ToCalendarTime(time);
    return static_cast<int64_t>(timegm(&calendar)) * 1000 + time.wMilliseconds;
}

// Rows go in top row first, so the bottom-up frame is read from its end.
bool CRecentFrames::Encode(const uint8_t* pixels, int32_t length, const BITMAPINFOHEADER& header,
                           int quality_pct, std::vector<uint8_t>& jpeg) {
    if (!pixels || !IsRgb24(header, length))
        return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = static_cast<JDIMENSION>(header.biWidth);
    cinfo.image_height = static_cast<JDIMENSION>(header.biHeight);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality_pct, TRUE);
    cinfo.dct_method = JDCT_IFAST;
    jpeg_start_compress(&cinfo, TRUE);
    const int32_t stride = Stride(header.biWidth);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(
            pixels + static_cast<size_t>(stride) * (header.biHeight - 1 - cinfo.next_scanline));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    jpeg.assign(out, out + outSize);
    free(out);
    return true;
}

bool CRecentFrames::Decode(const Entry& entry, CVideoFrame& out) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, entry.jpeg.data(), static_cast<unsigned long>(entry.jpeg.size()));
    const bool read = jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK &&
                      static_cast<int32_t>(cinfo.image_width) == entry.header.biWidth &&
                      static_cast<int32_t>(cinfo.image_height) == entry.header.biHeight;
    const int32_t stride = Stride(entry.header.biWidth);
    if (read) {
        cinfo.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&cinfo);
        out.pixels.reserve(Rgb24ImageBytes(entry.header), false);
        out.pixels.setLength(Rgb24ImageBytes(entry.header));
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = out.pixels.data() + static_cast<size_t>(stride) *
                                                   (entry.header.biHeight - 1 -
                                                    static_cast<int32_t>(cinfo.output_scanline));
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    out.header = entry.header;
    out.time = entry.time;
    return read;
}

void CRecentFrames::keep(const uint8_t* pixels, int32_t length, const BITMAPINFOHEADER& header,
                         const SYSTEMTIME& time, int keep_s) {
    if (!Encode(pixels, length, header, kQuality_pct, m_spare)) {
        if (!m_encodeFailLogged)
            WriteLog("Motion alarm: a frame is not a 24-bit picture; the seconds before an "
                     "event are not kept");
        m_encodeFailLogged = true;
        return;
    }
    Entry entry;
    entry.jpeg.swap(m_spare);
    entry.header = header;
    entry.time = time;
    entry.time_ms = TimeMs(time);
    const int64_t oldest_ms = entry.time_ms - (int64_t{keep_s} * 1000 + kLate_ms);
    CAutoLock hold(m_lock);
    m_bytes += entry.jpeg.size();
    m_frames.push_back(std::move(entry));
    while (!m_frames.empty() && m_frames.front().time_ms < oldest_ms) {
        m_bytes -= m_frames.front().jpeg.size();
        m_frames.pop_front();
    }
}

void CRecentFrames::takeBefore(const SYSTEMTIME& first, int keep_s, std::vector<Entry>& out) {
    const int64_t first_ms = TimeMs(first);
    const int64_t oldest_ms = first_ms - int64_t{keep_s} * 1000;
    std::deque<Entry> frames;
    {
        CAutoLock hold(m_lock);
        frames.swap(m_frames);
        m_bytes = 0;
    }
    out.clear();
    for (Entry& entry : frames)
        if (entry.time_ms >= oldest_ms && entry.time_ms < first_ms)
            out.push_back(std::move(entry));
}

void CRecentFrames::clear() {
    std::deque<Entry> gone;
    CAutoLock hold(m_lock);
    gone.swap(m_frames);
    m_bytes = 0;
}

size_t CRecentFrames::bytes() const {
    CAutoLock hold(m_lock);
    return m_bytes;
}
