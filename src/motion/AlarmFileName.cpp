/*
 * Builds the names of alarm pictures, clips and archives from a capture time, recognises them
 * again by their fixed-width parts, and makes the folders they go into. AlarmFilePath and
 * AlarmArchiveName take the text made by AlarmTimeText, and the name checks look for that same
 * shape, so the format and the checks must change together.
 */
#include "AlarmFileName.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/FileUtil.h"
#include "record/RecordingName.h"

namespace {

constexpr const char* kPrefix = "Motion-";
constexpr size_t kPrefixLength = 7;
constexpr size_t kTsLength = sizeof "MM-DD-HHMMSS-mmm" - 1;

bool IsTs(const char* text) {
    return StartsWithNameTime(text) && text[12] == '-' && text[13] >= '0' && text[13] <= '9' &&
           text[14] >= '0' && text[14] <= '9' && text[15] >= '0' && text[15] <= '9';
}

// "Motion-" camera "-" ts "." ext, with a camera name of one character or more.
bool IsAlarmFileName(const char* name, const char* ext) {
    const size_t length = name ? strlen(name) : 0;
    const size_t tail = 1 + kTsLength + 1 + strlen(ext);
    if (length < kPrefixLength + 1 + tail || strncmp(name, kPrefix, kPrefixLength) != 0)
        return false;
    // Counted from the end, because a camera name may itself contain dashes.
    // "Motion-Cam-03-05-142530-007.jpg" has 31 characters and a tail of 21, so dash is at index
    // 10.
    const char* dash = name + length - tail;
    return dash[0] == '-' && IsTs(dash + 1) && dash[1 + kTsLength] == '.' &&
           strcmp(dash + 2 + kTsLength, ext) == 0;
}

} // namespace

CStr AlarmTimeText(const SYSTEMTIME& time) {
    CStr text;
    text.format("%02d-%02d-%02d%02d%02d-%03d", time.wMonth, time.wDay, time.wHour, time.wMinute,
                time.wSecond, time.wMilliseconds);
    return text;
}

bool AlarmFilePath(const CStr& folder, const char* camera, const CStr& ts, const char* ext,
                   CStr& path) {
    CStr base(folder);
    base.trim();
    if (base.isEmpty())
        return false;
    // One trailing slash goes, so "/a/" and "/a" give the same path; a lone "/" stays.
    if (base.length() > 1 && base.c_str()[base.length() - 1] == '/')
        base.data()[base.length() - 1] = '\0';
    path.format("%s/%s%s-%s.%s", base.c_str(), kPrefix, camera, ts.c_str(), ext);
    return true;
}

CStr AlarmArchiveName(const CStr& ts) {
    CStr name;
    name.format("%s%s.zip", kPrefix, ts.c_str());
    return name;
}

std::string AlarmFileSeries(const char* name) {
    // The name must have a dot with the time before it, as the picture and clip checks ensure. In
    // "Motion-Cam-03-05-142530-007.jpg" the dot is at index 27, and 16 less leaves "Motion-Cam-".
    const char* dot = strrchr(name, '.');
    return std::string(name, dot - name - kTsLength);
}

bool IsAlarmPictureName(const char* name) {
    return IsAlarmFileName(name, "jpg");
}

bool IsAlarmClipName(const char* name) {
    return IsAlarmFileName(name, "avi");
}

bool IsAlarmArchiveName(const char* name) {
    const size_t length = name ? strlen(name) : 0;
    return length == kPrefixLength + kTsLength + 4 && strncmp(name, kPrefix, kPrefixLength) == 0 &&
           IsTs(name + kPrefixLength) && strcmp(name + kPrefixLength + kTsLength, ".zip") == 0;
}

bool MakeAlarmFolder(const CStr& folder, CStr& message) {
    struct stat info;
    if (stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return true;
    // A folder that exists has been accepted by now, so a relative path passes only when it is
    // already there.
    const char* reason = nullptr;
    if (folder.c_str()[0] != '/')
        reason = "not an absolute path";
    else if (stat(folder.c_str(), &info) == 0)
        reason = strerror(ENOTDIR);
    else if (!MakeDirPath(folder.c_str()))
        reason = strerror(errno == EEXIST ? ENOTDIR : errno); // a level is a file
    if (!reason)
        return true;
    message.format("The folder %s cannot be created (%s); alarm files cannot be saved there",
                   folder.c_str(), reason);
    return false;
}
