#include "CCaptureService.h"

#include <atomic>

#include "capture/testcam/CTestCamera.h"
#include "capture/v4l2/CV4l2Camera.h"
#include "capture/v4l2/CV4l2DeviceIo.h"

namespace {

std::atomic<int> g_testCameraCount{0};

ICaptureBackend* openV4l2(const V4l2DeviceInfo& info) {
    CV4l2DeviceIo* io = CV4l2DeviceIo::open(info.path.c_str());
    if (!io)
        return nullptr;
    CV4l2Camera* camera = new CV4l2Camera(io);
    const CStr path = info.path;
    camera->setReopen([path]() -> IV4l2Io* { return CV4l2DeviceIo::openIfPresent(path.c_str()); });
    if (camera->open())
        return camera;
    delete camera;
    return nullptr;
}

} // namespace

void CCaptureService::setTestCameraCount(int count) {
    g_testCameraCount.store(count > 0 ? count : 0);
}

int CCaptureService::testCameraCount() {
    return g_testCameraCount.load();
}

void CCaptureService::listDevices(std::vector<CStr>& friendlyNames) {
    std::vector<V4l2DeviceInfo> nodes;
    CV4l2Camera::listDevices(nodes);
    for (const V4l2DeviceInfo& node : nodes)
        friendlyNames.push_back(node.card);
    for (int i = 0; i < testCameraCount(); ++i)
        friendlyNames.push_back(CStr(kTestCameraName));
}

ICaptureBackend* CCaptureService::openDevice(int index, CStr& friendlyName,
                                             CTestCamera** testCamera) {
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
    if (index - static_cast<int>(nodes.size()) >= testCameraCount())
        return nullptr;
    friendlyName = kTestCameraName;
    CTestCamera* camera = new CTestCamera;
    if (testCamera)
        *testCamera = camera;
    return camera;
}
