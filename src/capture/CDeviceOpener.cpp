#include "CDeviceOpener.h"

#include <cerrno>
#include <cstring>

#include "CCaptureService.h"
#include "base/Log.h"

namespace {
// The connecting polls its stop flag about this often.
constexpr unsigned kEndPoll_ms = 5;
} // namespace

CDeviceOpener::~CDeviceOpener() {
    m_stop.store(true);
    WaitThreadEnd(m_thread, kEndPoll_ms);
    delete m_opened;
}

bool CDeviceOpener::start(int index) {
    m_index = index;
    if (StartThread(threadEntry, this, m_thread, "camera-open"))
        return true;
    CStr line;
    line.format("A camera cannot be opened: its thread does not start: %s", strerror(errno));
    WriteLog(line.c_str());
    return false;
}

void CDeviceOpener::threadEntry(void* self) {
    CDeviceOpener& opener = *static_cast<CDeviceOpener*>(self);
    CStr name;
    ICaptureBackend* opened =
        CCaptureService::openDevice(opener.m_index, name, nullptr, &opener.m_stop);
    {
        std::lock_guard<std::mutex> hold(opener.m_lock);
        opener.m_opened = opened;
        opener.m_name = name;
        opener.m_done = true;
    }
    if (!opener.m_stop.load())
        opener.m_wake(opener.m_context);
}

bool CDeviceOpener::finished() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_done;
}

ICaptureBackend* CDeviceOpener::take(CStr& friendlyName) {
    std::lock_guard<std::mutex> hold(m_lock);
    ICaptureBackend* opened = m_opened;
    m_opened = nullptr;
    friendlyName = m_name;
    return opened;
}
