/*
 * Turns an event's open clip into an MP4 in memory and keeps the latest one, judged current by
 * event, size and modification time. The lock stays held through the remux, so a second caller for
 * the same clip waits and then gets the finished MP4.
 */
#include "CPlayableClips.h"

#include <sys/stat.h>

#include "CServedFile.h"

CPlayableClips::Mp4 CPlayableClips::mp4Of(int64_t eventId, const CServedFile& clip,
                                          CMp4Remuxer::Result& result, std::string& reason) {
    struct stat st {};
    if (fstat(clip.fd(), &st) != 0) {
        result = CMp4Remuxer::Result::Failed;
        reason = "the clip cannot be read";
        return nullptr;
    }
    const Source source{eventId, static_cast<int64_t>(st.st_size),
                        static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    std::lock_guard<std::mutex> hold(m_lock);
    result = CMp4Remuxer::Result::Made;
    if (m_kept && m_source == source)
        return m_kept;
    CMp4Remuxer remuxer;
    const std::string name = "of event " + std::to_string(eventId);
    result = remuxer.remux(clip.fd(), name.c_str());
    if (result != CMp4Remuxer::Result::Made) {
        reason = remuxer.reason();
        return nullptr;
    }
    // A former MP4 lives on while a caller holds its pointer; a failed remux has returned above
    // and leaves it kept.
    m_kept = std::make_shared<const std::string>(std::move(remuxer.mp4()));
    m_source = source;
    return m_kept;
}
