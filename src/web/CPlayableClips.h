#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "record/CMp4Remuxer.h"

class CServedFile;

// The MP4 a browser plays of an event's H.264 clip, made from the AVI on
// request. A video element asks for the same clip again and again (a
// range at a time, and once more for each jump): the last MP4 made is
// kept, and only one is made at a time, so that at most two clips' worth
// of memory is held however many ask.
class CPlayableClips {
  public:
    using Mp4 = std::shared_ptr<const std::string>;

    // The MP4 of the event's clip, or null with the result and reason of
    // a clip that is not playable or cannot be made.
    Mp4 mp4Of(int64_t eventId, const CServedFile& clip, CMp4Remuxer::Result& result,
              std::string& reason);

  private:
    // Which clip the kept MP4 was made of: a file that changed makes it anew.
    struct Source {
        int64_t eventId = 0;
        int64_t size = -1;
        int64_t modified_ns = 0;
        bool operator==(const Source& other) const {
            return eventId == other.eventId && size == other.size &&
                   modified_ns == other.modified_ns;
        }
    };

    std::mutex m_lock; // held while an MP4 is made, and for m_source and m_kept
    Source m_source;   // guarded by m_lock
    Mp4 m_kept;        // guarded by m_lock
};
