#include "RecordingName.h"

#include <cstring>
#include <ctime>

CStr RecordingTimePart(const SYSTEMTIME& local) {
    struct tm fields = {};
    fields.tm_year = local.wYear - 1900;
    fields.tm_mon = local.wMonth - 1;
    fields.tm_mday = local.wDay;
    fields.tm_hour = local.wHour;
    fields.tm_min = local.wMinute;
    fields.tm_sec = local.wSecond;
    fields.tm_wday = local.wDayOfWeek;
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
