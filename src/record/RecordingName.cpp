#include "RecordingName.h"

#include <cstring>
#include <ctime>

#include "base/FileUtil.h"
#include "base/Thread.h"

CStr RecordingTimePart(const SYSTEMTIME& local) {
    const struct tm fields = ToCalendarTime(local);
    char text[501];
    if (strftime(text, sizeof text, "%m-%d-%H%M%S.avi", &fields) == 0)
        text[0] = '\0';
    return CStr(text);
}

CStr RecordingPath(const char* folder, const char* cameraName, const char* timePart) {
    CStr path(folder ? folder : "");
    const int length = path.length();
    if (length > 0 && path.c_str()[length - 1] == '/')
        path.at(length - 1)[0] = '\0';
    CStr out;
    out.format("%s/%s %s", path.c_str(), cameraName ? cameraName : "", timePart ? timePart : "");
    return out;
}

CStr CRecordingNamer::pathNow() const {
    SYSTEMTIME now{};
    if (m_clock)
        m_clock(now);
    return RecordingPath(m_folder.c_str(), m_camera.c_str(), RecordingTimePart(now).c_str());
}

bool CRecordingNamer::freePath(CStr& path, unsigned wait_ms) const {
    constexpr unsigned kPoll_ms = 50;
    for (unsigned waited_ms = 0;; waited_ms += kPoll_ms) {
        path = pathNow();
        if (!FileExists(path.c_str()))
            return true;
        if (waited_ms >= wait_ms)
            return false;
        SleepMs(kPoll_ms);
    }
}
