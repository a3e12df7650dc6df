#pragma once

#include <vector>

#include "ICaptureBackend.h"
#include "base/CStr.h"

class CTestCamera;

// The machine's cameras: V4L2 capture nodes first, then the built-in test
// cameras the program was asked for. Indexes follow that order.
class CCaptureService {
  public:
    static constexpr const char* kTestCameraName = "Test camera";

    // Set once by the program's entry (--test-cameras N), before any camera opens.
    static void setTestCameraCount(int count);
    static int testCameraCount();

    static void listDevices(std::vector<CStr>& friendlyNames);
    // The index-th camera, opened; null when there is none or it fails.
    // testCamera, when given, receives the backend when it is a built-in
    // test camera and null otherwise.
    static ICaptureBackend* openDevice(int index, CStr& friendlyName,
                                       CTestCamera** testCamera = nullptr);
};
