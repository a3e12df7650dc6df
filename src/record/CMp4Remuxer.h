#pragma once

#include <cstdint>
#include <string>

#include "base/CStr.h"

struct PacketTimes;

// An AVI clip whose video is H.264 (a camera's own stream) as an MP4 that a
// browser's video element plays: the packets as they are, no re-encoding,
// the index in front of the data so that playing starts before the end has
// come. Other codecs are not playable there; the clip is then downloaded.
// The MP4 is made in memory. No locks: one object per request.
class CMp4Remuxer {
  public:
    enum class Result { Made, NotPlayable, Failed };

    // Larger clips are not remuxed in memory; they are downloaded instead.
    static constexpr int64_t kMaxClip_bytes = 512ll * 1024 * 1024;

    // Reads the AVI from fd (from its start; left open). name only goes into
    // the log line of a failure.
    Result remux(int fd, const char* name);

    // The MP4 made by the last remux that answered Made.
    std::string& mp4() { return m_mp4; }
    // Why the last remux was not Made, in the operator's words.
    const char* reason() const { return m_reason.c_str(); }

  private:
    Result write(int fd, int64_t size, const PacketTimes& times, const char* name);
    Result fail(const char* name, const char* what, int error);

    std::string m_mp4;
    CStr m_reason;
};
