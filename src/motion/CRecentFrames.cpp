/*
 * Turns a camera's frames into a ring of half-size JPEGs and a kept one back into a whole-size
 * picture. keep halves a frame and passes it to keepHalf; keepHalf and keepHalfYuv compress into
 * m_spare, and on success store moves that buffer into m_frames and drops what is too old. The
 * lock covers only m_frames and m_bytes, so halving and compressing run outside it, while m_half
 * and m_spare rely on a single calling thread. takeBefore swaps the whole ring out, and Decode
 * works on one entry without touching the ring.
 */
#include "CRecentFrames.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <jpeglib.h>

#include "base/DateTime.h"
#include "base/Log.h"
#include "capture/CaptureTypes.h"
#include "display/JpegCoding.h"

namespace {

// Rows are padded to a multiple of four bytes: 5 pixels need 15 bytes and take 16, 4 pixels take
// exactly 12.
int32_t Stride(int32_t width) {
    return (width * 3 + 3) & ~3;
}

// Also refuses a negative biHeight, which marks a top-down bitmap, as the row arithmetic here
// needs a positive height.
bool IsRgb24(const BITMAPINFOHEADER& header, int32_t length) {
    return header.biBitCount == 24 && header.biWidth > 0 && header.biHeight > 0 &&
           length >= Rgb24ImageBytes(header);
}

// The picture at half width and height: each pixel the mean of the two
// beside each other in every second row, which keeps the text and edges
// readable at a quarter of the rows read and a quarter of the pixels to
// compress.
void Halve(const uint8_t* pixels, const BITMAPINFOHEADER& header, std::vector<uint8_t>& half) {
    // An odd last column or row is dropped: 5 pixels across give 2.
    const int32_t width = header.biWidth / 2, height = header.biHeight / 2;
    const int32_t stride = Stride(header.biWidth), halfStride = Stride(width);
    half.resize(static_cast<size_t>(halfStride) * height);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = pixels + static_cast<size_t>(stride) * (2 * y);
        uint8_t* out = half.data() + static_cast<size_t>(halfStride) * y;
        // Four bytes at a time, the pair's means in one word (the fourth
        // byte is overwritten by the next pixel); the last pixel alone, as
        // its word would reach past the row.
        int32_t x = 0;
        for (; x + 1 < width; ++x, in += 6) {
            uint32_t a, b;
            std::memcpy(&a, in, 4);
            std::memcpy(&b, in + 3, 4);
            // Per-byte mean rounded up, with no carry between bytes: the mask clears each byte's
            // lowest bit so the shift cannot push it into the byte below. For 5 and 8: 13 - (12 >>
            // 1) = 7.
            const uint32_t mean = (a | b) - (((a ^ b) & 0xFEFEFEFEu) >> 1);
            std::memcpy(out + 3 * x, &mean, 4);
        }
        // Rounds up as the word formula does, so the last column does not differ in brightness.
        for (int c = 0; c < 3 && x < width; ++c)
            out[3 * x + c] = static_cast<uint8_t>((in[c] + in[c + 3] + 1) >> 1);
    }
}

// Back to the whole size, each kept pixel standing for the four it was made of.
void Double(const std::vector<uint8_t>& half, const BITMAPINFOHEADER& header, CByteBuffer& out) {
    const int32_t width = header.biWidth / 2, height = header.biHeight / 2;
    const int32_t stride = Stride(header.biWidth), halfStride = Stride(width);
    out.reserve(Rgb24ImageBytes(header), false);
    out.setLength(Rgb24ImageBytes(header));
    for (int32_t y = 0; y < header.biHeight; ++y) {
        // With an odd size the last row or column has no kept pixel of its own and repeats its
        // neighbour: at height 5, row 4 would ask for half row 2 and gets row 1.
        const int32_t fromY = y / 2 < height ? y / 2 : height - 1;
        const uint8_t* in = half.data() + static_cast<size_t>(halfStride) * fromY;
        uint8_t* row = out.data() + static_cast<size_t>(stride) * y;
        for (int32_t x = 0; x < header.biWidth; ++x) {
            const int32_t fromX = x / 2 < width ? x / 2 : width - 1;
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = in[3 * fromX + c];
        }
    }
}

} // namespace

int64_t CRecentFrames::TimeMs(const SYSTEMTIME& time) {
    // timegm applies no time zone to the local fields, so the result serves for comparing and
    // subtracting times, not as a true UTC time.
    struct tm calendar = ToCalendarTime(time);
    return static_cast<int64_t>(timegm(&calendar)) * 1000 + time.wMilliseconds;
}

bool CRecentFrames::Encode(const uint8_t* pixels, int32_t length, const BITMAPINFOHEADER& header,
                           int quality_pct, std::vector<uint8_t>& jpeg) {
    return EncodeJpeg(pixels, length, header, quality_pct, jpeg);
}

bool CRecentFrames::Decode(const Entry& entry, CVideoFrame& out) {
    const BITMAPINFOHEADER half = HalfFrameHeader(entry.header);
    std::vector<uint8_t> pixels;
    // On failure out is left as it was.
    if (!DecodeJpeg(entry.jpeg, half, pixels))
        return false;
    Double(pixels, entry.header, out.pixels);
    out.header = entry.header;
    out.time = entry.time;
    return true;
}

bool CRecentFrames::DecodeJpeg(const std::vector<uint8_t>& jpeg, const BITMAPINFOHEADER& header,
                               std::vector<uint8_t>& pixels) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    // The size must match before any row is written, because the buffer and the row positions
    // below come from header, not from the JPEG.
    const bool read = jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK &&
                      static_cast<int32_t>(cinfo.image_width) == header.biWidth &&
                      static_cast<int32_t>(cinfo.image_height) == header.biHeight;
    const int32_t stride = Stride(header.biWidth);
    if (read) {
        cinfo.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&cinfo);
        pixels.resize(static_cast<size_t>(Rgb24ImageBytes(header)));
        while (cinfo.output_scanline < cinfo.output_height) {
            // A JPEG's first scanline is the top one, the frame's first row the bottom one: at
            // height 360, scanline 0 goes to row 359.
            JSAMPROW row = pixels.data() +
                           static_cast<size_t>(stride) *
                               (header.biHeight - 1 - static_cast<int32_t>(cinfo.output_scanline));
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    return read;
}

void CRecentFrames::keep(const uint8_t* pixels, int32_t length, const BITMAPINFOHEADER& header,
                         const SYSTEMTIME& time, int keep_s) {
    // Below 2 pixels either way the half would have no pixels. A frame that cannot be halved goes
    // on as null with length 0, leaving keepHalf to deal with the failure.
    const bool halved =
        pixels && IsRgb24(header, length) && header.biWidth >= 2 && header.biHeight >= 2;
    if (halved)
        Halve(pixels, header, m_half);
    keepHalf(halved ? m_half.data() : nullptr, halved ? static_cast<int32_t>(m_half.size()) : 0,
             header, time, keep_s);
}

void CRecentFrames::keepHalf(const uint8_t* half, int32_t length, const BITMAPINFOHEADER& header,
                             const SYSTEMTIME& time, int keep_s) {
    if (Encode(half, length, HalfFrameHeader(header), kQuality_pct, m_spare))
        store(header, time, keep_s);
    else
        encodeFailed();
}

void CRecentFrames::keepHalfYuv(const uint8_t* planes, int32_t length,
                                const BITMAPINFOHEADER& header, const SYSTEMTIME& time,
                                int keep_s) {
    if (EncodeJpegPlanes(planes, length, HalfYuvPlanes(header), kQuality_pct, m_spare))
        store(header, time, keep_s);
    else
        encodeFailed();
}

// The flag is never reset, not even by clear, so an object logs this once in its lifetime.
void CRecentFrames::encodeFailed() {
    if (!m_encodeFailLogged)
        WriteLog("Motion alarm: a frame is neither a 24-bit picture nor YUV planes of its size; "
                 "the seconds before an event are not kept");
    m_encodeFailLogged = true;
}

// The JPEG just made in m_spare goes in with its frame's header and time.
void CRecentFrames::store(const BITMAPINFOHEADER& header, const SYSTEMTIME& time, int keep_s) {
    Entry entry;
    entry.jpeg.swap(m_spare);
    entry.header = header;
    entry.time = time;
    entry.time_ms = TimeMs(time);
    // The extra kLate_ms keeps the full window for a late takeBefore: with keep_s 5, a frame at
    // 100000 ms drops those before 94000.
    const int64_t oldest_ms = entry.time_ms - (int64_t{keep_s} * 1000 + kLate_ms);
    CAutoLock hold(m_lock);
    // Counted before the move, which empties entry.jpeg.
    m_bytes += entry.jpeg.size();
    m_frames.push_back(std::move(entry));
    // Stops at the first frame young enough, so it relies on frames arriving in time order.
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
        // Only the swap happens under the lock, so the frame thread does not wait for the
        // filtering.
        CAutoLock hold(m_lock);
        frames.swap(m_frames);
        m_bytes = 0;
    }
    out.clear();
    // With first at 100000 ms and keep_s 5, a frame at 95000 is taken and one at 100000 is not;
    // those outside the window are discarded.
    for (Entry& entry : frames)
        if (entry.time_ms >= oldest_ms && entry.time_ms < first_ms)
            out.push_back(std::move(entry));
}

void CRecentFrames::clear() {
    // Declared before the lock, so it is destroyed after the lock is released and the frames are
    // freed without holding up other threads.
    std::deque<Entry> gone;
    CAutoLock hold(m_lock);
    gone.swap(m_frames);
    m_bytes = 0;
}

// Counts JPEG data only, not the entries' headers or spare vector capacity.
size_t CRecentFrames::bytes() const {
    CAutoLock hold(m_lock);
    return m_bytes;
}
