#pragma once

#include "base/CStr.h"
#include "base/FrameTypes.h"

// The time part of a recording's file name: "%m-%d-%H%M%S.avi".
CStr RecordingTimePart(const SYSTEMTIME& local);

// "folder/camera time": one trailing '/' of the folder is dropped.
CStr RecordingPath(const char* folder, const char* cameraName, const char* timePart);
