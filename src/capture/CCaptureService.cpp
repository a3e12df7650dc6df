#include "CCaptureService.h"

#include <atomic>
#include <mutex>

#include "CCameraEntry.h"
#include "base/Log.h"
#include "base/UrlText.h"
#include "capture/netcam/CNetworkCamera.h"
#include "capture/testcam/CTestCamera.h"
#include "capture/v4l2/CV4l2Camera.h"
#include "capture/v4l2/CV4l2DeviceIo.h"

namespace {

std::atomic<int> g_testCameraCount{0};
CStr g_testScene; // written once before any camera opens, read-only afterwards

// Set by the user-interface thread; read wherever a camera is listed or opened.
std::mutex g_networkLock;
std::vector<NetworkCameraConfig> g_storedCameras;      // guarded by g_networkLock
std::vector<NetworkCameraConfig> g_commandLineCameras; // guarded by g_networkLock

// Null when the node cannot be opened or the camera does not start on it. Once the camera has been
// given io, this function no longer deletes it on either path.
ICaptureBackend* openV4l2(const V4l2DeviceInfo& info) {
    CV4l2DeviceIo* io = CV4l2DeviceIo::open(info.path.c_str());
    if (!io)
        return nullptr;
    CV4l2Camera* camera = new CV4l2Camera(io);
    // The reopen callback keeps its own copy of the path: info lies in openDevice's local node
    // list, which is gone by the time a lost camera is reopened.
    const CStr path = info.path;
    camera->setReopen([path]() -> IV4l2Io* { return CV4l2DeviceIo::openIfPresent(path.c_str()); });
    if (camera->open())
        return camera;
    delete camera;
    return nullptr;
}

// The format a camera that has not answered yet is taken at, until its
// section's stored format replaces it.
constexpr int32_t kWaitingWidth = 640;
constexpr int32_t kWaitingHeight = 480;
constexpr int32_t kWaitingFps = 25;

// The address goes through UrlForLog, as the one connectUrl builds may carry the password.
void LogNotOpened(const NetworkCameraConfig& config, const CStr& url, const char* reason) {
    CStr line;
    line.format("Network camera %s (%s) cannot be opened: %s", config.name.c_str(),
                UrlForLog(url.c_str()).c_str(), reason);
    WriteLog(line.c_str());
}

ICaptureBackend* openNetwork(const NetworkCameraConfig& config, const std::atomic<bool>* stop) {
    CStr url, smallUrl, reason;
    if (!config.connectUrl(url) || !config.connectSmallUrl(smallUrl)) {
        LogNotOpened(config, config.url, "its address names no user for the password");
        return nullptr;
    }
    CNetworkCamera* camera = new CNetworkCamera(url.c_str(), smallUrl.c_str());
    if (camera->open(reason, stop))
        return camera;
    if (stop && stop->load()) {
        delete camera; // nobody waits for it any more
        return nullptr;
    }
    // A camera that is down (or still starting after a power cut) is watched
    // as soon as it answers: it opens as a lost stream that is tried again.
    reason.append("; it is tried again until it answers");
    LogNotOpened(config, url, reason.c_str());
    camera->openWaiting(kWaitingWidth, kWaitingHeight, kWaitingFps);
    return camera;
}

} // namespace

void CCaptureService::setStoredNetworkCameras(const std::vector<NetworkCameraConfig>& cameras) {
    std::lock_guard<std::mutex> hold(g_networkLock);
    g_storedCameras = cameras;
}

void CCaptureService::setCommandLineCameras(const std::vector<NetworkCameraConfig>& cameras) {
    std::lock_guard<std::mutex> hold(g_networkLock);
    g_commandLineCameras = cameras;
}

// Returns a copy, stored cameras first, so that callers can connect to a camera without holding
// the lock and keeping a setter waiting.
std::vector<NetworkCameraConfig> CCaptureService::networkCameras() {
    std::lock_guard<std::mutex> hold(g_networkLock);
    std::vector<NetworkCameraConfig> all = g_storedCameras;
    all.insert(all.end(), g_commandLineCameras.begin(), g_commandLineCameras.end());
    return all;
}

void CCaptureService::setTestCameraCount(int count) {
    // A negative count is taken as none: -3 is stored as 0.
    g_testCameraCount.store(count > 0 ? count : 0);
}

void CCaptureService::setTestScene(const char* name) {
    g_testScene = name ? name : "";
}

int CCaptureService::testCameraCount() {
    return g_testCameraCount.load();
}

void CCaptureService::listDevices(std::vector<CStr>& friendlyNames) {
    std::vector<V4l2DeviceInfo> nodes;
    CV4l2Camera::listDevices(nodes);
    for (const V4l2DeviceInfo& node : nodes)
        friendlyNames.push_back(node.card);
    for (const NetworkCameraConfig& camera : networkCameras())
        friendlyNames.push_back(camera.name);
    for (int i = 0; i < testCameraCount(); ++i)
        friendlyNames.push_back(CStr(kTestCameraName));
}

// Builds the entries in listDevices' order and returns the name the entry ended up with, not the
// configured one. With two network cameras of the same name the earlier one is found.
CStr CCaptureService::networkCameraSection(const char* name) {
    std::vector<V4l2DeviceInfo> nodes;
    CV4l2Camera::listDevices(nodes);
    CLockedList entries(true);
    for (const V4l2DeviceInfo& node : nodes)
        CCameraEntry::appendTo(entries, node.card.c_str());
    for (const NetworkCameraConfig& camera : networkCameras()) {
        CCameraEntry::appendTo(entries, camera.name.c_str());
        if (camera.name.equals(name))
            return static_cast<CCameraEntry*>(entries.at(entries.count() - 1))->name;
    }
    return CStr();
}

bool CCaptureService::isNetworkCamera(int index) {
    std::vector<V4l2DeviceInfo> nodes;
    CV4l2Camera::listDevices(nodes);
    const int network = index - static_cast<int>(nodes.size());
    return network >= 0 && network < static_cast<int>(networkCameras().size());
}

ICaptureBackend* CCaptureService::openDevice(int index, CStr& friendlyName,
                                             CTestCamera** testCamera,
                                             const std::atomic<bool>* stop) {
    if (testCamera)
        *testCamera = nullptr;
    if (index < 0)
        return nullptr;
    std::vector<V4l2DeviceInfo> nodes;
    CV4l2Camera::listDevices(nodes);
    if (index < static_cast<int>(nodes.size())) {
        friendlyName = nodes[index].card;
        return openV4l2(nodes[index]);
    }
    index -= static_cast<int>(nodes.size());
    const std::vector<NetworkCameraConfig> network = networkCameras();
    if (index < static_cast<int>(network.size())) {
        friendlyName = network[index].name;
        return openNetwork(network[index], stop);
    }
    if (index - static_cast<int>(network.size()) >= testCameraCount())
        return nullptr;
    friendlyName = kTestCameraName;
    CTestCamera* camera = new CTestCamera;
    if (!camera->setLabelledScene(g_testScene.c_str())) {
        CStr line;
        line.format("Test camera: the scene %s can not be shown; it shows the standard picture",
                    g_testScene.c_str());
        WriteLog(line.c_str());
    }
    if (testCamera)
        *testCamera = camera;
    return camera;
}
