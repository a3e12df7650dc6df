/*
 * Builds recording names from a camera name and a local time, and recognises such names again.
 * Building and parsing share one fixed 16-character tail, so a change to the strftime pattern must
 * be matched in the digit checks and in kTimePart. The namer reads its clock anew for each path,
 * which lets a wait move on to a later second.
 */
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

CStr SnapshotBaseName(const char* camera, const SYSTEMTIME& local) {
    CStr time = RecordingTimePart(local);
    // "03-09-142530.avi" has 16 characters, so the cut falls at index 12.
    time.at(time.length() - 4)[0] = '\0'; // without ".avi"
    CStr name;
    name.format("%s %s", camera, time.c_str());
    return name;
}

namespace {

// Two digits at text, within low...high.
bool TwoDigits(const char* text, int low, int high) {
    if (text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9')
        return false;
    const int value = (text[0] - '0') * 10 + (text[1] - '0');
    return value >= low && value <= high;
}

} // namespace

bool StartsWithNameTime(const char* text) {
    // strlen would read past a short text: the checks stop at its end.
    return text && TwoDigits(text, 1, 12) && text[2] == '-' && TwoDigits(text + 3, 1, 31) &&
           text[5] == '-' && TwoDigits(text + 6, 0, 23) && TwoDigits(text + 8, 0, 59) &&
           TwoDigits(text + 10, 0, 60);
}

namespace {
constexpr size_t kTimePart = sizeof "MM-DD-HHMMSS.avi" - 1;
} // namespace

// The name must hold at least kTimePart characters, or the subtraction wraps. The space stays:
// "Yard 03-09-142530.avi" gives "Yard ".
std::string RecordingSeries(const char* name) {
    return std::string(name, strlen(name) - kTimePart);
}

bool IsRecordingName(const char* name) {
    const size_t length = name ? strlen(name) : 0;
    // Room for a one-letter camera name and the space, which also keeps time[-1] inside the
    // string.
    if (length < kTimePart + 2)
        return false;
    const char* time = name + length - kTimePart;
    return time[-1] == ' ' && StartsWithNameTime(time) && strcmp(time + 12, ".avi") == 0;
}

CStr RecordingPath(const char* folder, const char* cameraName, const char* timePart) {
    CStr path(folder ? folder : "");
    const int length = path.length();
    // A folder of "/" becomes empty here, and the format below puts the slash back.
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

// The name is tested before the time limit, so a wait_ms of 0 still tries once and 2000 allows 41
// tries. On failure path holds the last name tried.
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
