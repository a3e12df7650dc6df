#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "base/CCriticalSection.h"
#include "base/FrameTypes.h"
#include "capture/CVideoFrame.h"

// The last seconds of a camera's frames, each at half its width and height
// as a JPEG with its capture time, so that an event's clip can begin before
// its first motion frame. Raw 24-bit frames would cost 2.7 MB each at
// 1280 x 720; whole-size JPEGs cost the frame thread about three times
// what the halved ones do (bench/pre_event_bench).
class CRecentFrames {
  public:
    static constexpr int kQuality_pct = 75;
    // How much later than the first motion frame the ring may be taken:
    // the frame thread goes on while the detector and the alarm thread act.
    static constexpr int kLate_ms = 1000;

    struct Entry {
        std::vector<uint8_t> jpeg;
        BITMAPINFOHEADER header{};
        SYSTEMTIME time{};
        int64_t time_ms = 0; // local wall clock, for ordering and the window
    };

    // Frame thread: the frame goes in, frames older than keep_s before it
    // go out. A frame that cannot be compressed is left out (and logged
    // once).
    void keep(const uint8_t* pixels, int32_t length, const BITMAPINFOHEADER& header,
              const SYSTEMTIME& time, int keep_s);
    // The same for a frame the camera gave at half size already (half is
    // HalfFrameHeader(header) in the frame layout); header is the frame's.
    void keepHalf(const uint8_t* half, int32_t length, const BITMAPINFOHEADER& header,
                  const SYSTEMTIME& time, int keep_s);
    // The same for a half-size frame in a JPEG's YUV planes (HalfYuvPlanes
    // of header), which go in without a colour conversion.
    void keepHalfYuv(const uint8_t* planes, int32_t length, const BITMAPINFOHEADER& header,
                     const SYSTEMTIME& time, int keep_s);
    // Alarm thread: takes every frame of the last keep_s seconds captured
    // before first, oldest first; the ring starts empty again.
    void takeBefore(const SYSTEMTIME& first, int keep_s, std::vector<Entry>& out);
    // Any thread: lets every frame go and the memory with it.
    void clear();
    // Any thread: the bytes the ring holds.
    size_t bytes() const;

    // A kept frame at the size it was, as a 24-bit bottom-up frame; false
    // when the JPEG does not decode.
    static bool Decode(const Entry& entry, CVideoFrame& out);
    // A 24-bit frame as a JPEG of its own size, and back; false when it is
    // not a 24-bit frame or the JPEG is not one of that size.
    static bool Encode(const uint8_t* pixels, int32_t length, const BITMAPINFOHEADER& header,
                       int quality_pct, std::vector<uint8_t>& jpeg);
    static bool DecodeJpeg(const std::vector<uint8_t>& jpeg, const BITMAPINFOHEADER& header,
                           std::vector<uint8_t>& pixels);
    static int64_t TimeMs(const SYSTEMTIME& time);

  private:
    void store(const BITMAPINFOHEADER& header, const SYSTEMTIME& time, int keep_s);
    void encodeFailed();

    std::vector<uint8_t> m_half;     // frame thread only: a whole frame halved
    std::vector<uint8_t> m_spare;    // frame thread only: the next JPEG's buffer
    bool m_encodeFailLogged = false; // frame thread only
    mutable CCriticalSection m_lock; // guards m_frames and m_bytes
    std::deque<Entry> m_frames;
    size_t m_bytes = 0;
};
