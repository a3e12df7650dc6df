#pragma once

#include <string>

#include "base/CStr.h"
#include "base/FrameTypes.h"

// The names of the files an alarm writes. ts is "MM-DD-HHMMSS-mmm" of a
// motion frame's capture time.
CStr AlarmTimeText(const SYSTEMTIME& time);
// "folder/Motion-camera-ts.ext"; false when no folder is set, so that a
// file never lands in the file system's root.
bool AlarmFilePath(const CStr& folder, const char* camera, const CStr& ts, const char* ext,
                   CStr& path);
// Makes a picture or clip folder, with every missing level, unless it is
// there. False, with the operator's message (the folder and why) in
// message, when it is not a folder and cannot be made.
bool MakeAlarmFolder(const CStr& folder, CStr& message);
// "Motion-ts.zip", the event's archive in the program folder.
CStr AlarmArchiveName(const CStr& ts);

// Whether a bare file name is one of the above: a picture (.jpg), a clip
// (.avi), an archive.
bool IsAlarmPictureName(const char* name);
bool IsAlarmClipName(const char* name);
bool IsAlarmArchiveName(const char* name);
// A picture's or clip's name without its time: the camera's series of them.
std::string AlarmFileSeries(const char* name);
