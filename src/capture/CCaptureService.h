#pragma once

#include <atomic>
#include <vector>

#include "ICaptureBackend.h"
#include "base/CStr.h"
#include "settings/CNetworkCameraList.h"

class CTestCamera;

// The machine's cameras: V4L2 capture nodes first, then the network cameras
// (stored ones, then those of the command line), then the built-in test
// cameras the program was asked for. Indexes follow that order.
class CCaptureService {
  public:
    static constexpr const char* kTestCameraName = "Test camera";

    // Set once by the program's entry (--test-cameras N), before any camera opens.
    static void setTestCameraCount(int count);
    static int testCameraCount();
    // Set once by the program's entry (--test-scene NAME), before any camera
    // opens: the labelled scene test cameras show unless their section says
    // otherwise; empty for the standard picture.
    static void setTestScene(const char* name);

    // The network cameras of the settings (replaced whenever they change) and
    // of the command line (set once at start, never stored).
    static void setStoredNetworkCameras(const std::vector<NetworkCameraConfig>& cameras);
    static void setCommandLineCameras(const std::vector<NetworkCameraConfig>& cameras);
    static std::vector<NetworkCameraConfig> networkCameras();

    static void listDevices(std::vector<CStr>& friendlyNames);
    // The device list's name (and settings section) of the network camera
    // called name, as the lists are now; empty when there is none.
    static CStr networkCameraSection(const char* name);
    // The index-th camera, opened; null when there is none or it fails.
    // testCamera, when given, receives the backend when it is a built-in
    // test camera and null otherwise.
    // stop, when given, abandons a network camera's connecting once set
    // (the result is then null).
    static ICaptureBackend* openDevice(int index, CStr& friendlyName,
                                       CTestCamera** testCamera = nullptr,
                                       const std::atomic<bool>* stop = nullptr);
    // The index-th camera is reached over the network, where opening it
    // waits for the camera's answer.
    static bool isNetworkCamera(int index);
};
