#pragma once

#include <linux/videodev2.h>

#include <cstdint>
#include <vector>

#include "IV4l2Io.h"

struct v4lconvert_data;

// Turns what a camera delivers (YUYV, MJPEG and the other formats
// libv4lconvert knows) into frames in our layout: BGR, rows bottom-up and
// padded to 4 bytes.
class CV4l2Converter {
  public:
    CV4l2Converter() = default;
    ~CV4l2Converter();
    CV4l2Converter(const CV4l2Converter&) = delete;
    CV4l2Converter& operator=(const CV4l2Converter&) = delete;

    // Reads the camera's formats and frame sizes through io, which must
    // outlive the converter.
    bool create(IV4l2Io& io);
    // Lets go of the io given to create, before it goes.
    void release();
    // The camera format that yields BGR24 frames nearest to width x height;
    // dest receives the BGR24 format that results.
    bool negotiate(uint32_t width, uint32_t height, v4l2_format& source, v4l2_format& dest);
    // Fixes the formats of the frames to come; false when memory cannot be had.
    bool prepare(const v4l2_format& source, const v4l2_format& dest);
    // One raw frame into a frame of our layout; bytes written, 0 on failure.
    int32_t convert(const uint8_t* raw, size_t rawBytes, uint8_t* dest, int32_t capacity);

    // Frame sizes and intervals offered in BGR24 (either native or converted).
    bool enumFrameSize(uint32_t index, v4l2_frmsizeenum& out);
    bool enumFrameInterval(uint32_t index, uint32_t width, uint32_t height, v4l2_frmivalenum& out);

  private:
    void logFailure(const char* what);

    v4lconvert_data* m_data = nullptr;
    bool m_failureLogged = false; // set up while not streaming; then streaming thread only
    v4l2_format m_source{};
    v4l2_format m_dest{};
    std::vector<uint8_t> m_scratch; // one top-down BGR24 frame
};
