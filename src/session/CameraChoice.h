#pragma once

#include <vector>

#include "base/CStr.h"

// How a camera asked for by name (--cameras) is found among the cameras
// there are: by its full name ("Door   NO.1"), or by the name without its
// running number ("Door") when only one camera has that name.
struct CameraChoice {
    enum class Kind { Found, Ambiguous, Unknown };
    Kind kind = Kind::Unknown;
    int index = -1;               // Found: the camera's place in the list
    std::vector<CStr> candidates; // Ambiguous: every camera of that name
};

CameraChoice ChooseCamera(const char* asked, const std::vector<CStr>& names);

// "Door" for "Door   NO.1"; the name itself when it has no running number.
CStr WithoutRunningNumber(const char* name);

// What the operator reads when the name finds no single camera: the
// candidates of an ambiguous name, or the cameras there are.
CStr CameraChoiceText(const char* asked, const CameraChoice& choice,
                      const std::vector<CStr>& names);
