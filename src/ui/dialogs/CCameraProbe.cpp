#include "CCameraProbe.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/Log.h"
#include "base/Thread.h"
#include "base/UrlText.h"
#include "capture/netcam/CNetworkCamera.h"

namespace {

// The running marks of the test threads. They outlive every test, since a
// thread clears its mark after its owner may have gone; tests are started
// on the user-interface thread only, which alone picks a free mark.
constexpr int kMaxRunningTests = 4;
ThreadHandle g_testThreads[kMaxRunningTests];

ThreadHandle* FreeMark() {
    for (ThreadHandle& mark : g_testThreads)
        if (mark.load() == 0)
            return &mark;
    return nullptr;
}

} // namespace

struct CCameraProbe::Shared {
    CStr url; // set before the thread starts, then only read by it
    mutable std::mutex lock;
    bool done = false; // guarded by lock, like text
    CStr text;
};

bool CCameraProbe::start(const char* url) {
    auto shared = std::make_shared<Shared>();
    shared->url = url;
    m_shared = shared;
    ThreadHandle* mark = FreeMark();
    auto* arg = new std::shared_ptr<Shared>(shared);
    if (mark && StartThread(&CCameraProbe::run, arg, *mark, "netcam-probe"))
        return true;
    delete arg;
    CStr line;
    if (mark)
        line.format("The camera test cannot start a thread (%s)", strerror(errno));
    else
        line.format("The camera test is refused: %d tests are still running", kMaxRunningTests);
    WriteLog(line.c_str());
    std::lock_guard<std::mutex> hold(shared->lock);
    shared->done = true;
    shared->text = mark ? "Not tested: no thread could be started."
                        : "Not tested: earlier tests are still running; try again shortly.";
    return false;
}

bool CCameraProbe::running() const {
    CStr ignored;
    return m_shared && !finished(ignored);
}

bool CCameraProbe::finished(CStr& text) const {
    if (!m_shared)
        return false;
    std::lock_guard<std::mutex> hold(m_shared->lock);
    if (m_shared->done)
        text = m_shared->text;
    return m_shared->done;
}

void CCameraProbe::run(void* arg) {
    std::shared_ptr<Shared> shared = *static_cast<std::shared_ptr<Shared>*>(arg);
    delete static_cast<std::shared_ptr<Shared>*>(arg);
    int32_t width = 0, height = 0;
    CStr reason, text;
    if (CNetworkCamera::probe(shared->url.c_str(), kTimeout_ms, width, height, reason)) {
        text.format("Connected: the first frame is %d x %d.", width, height);
    } else {
        text.format("Not connected: %s.", reason.c_str());
        CStr line;
        line.format("Camera test of %s failed: %s", UrlForLog(shared->url.c_str()).c_str(),
                    reason.c_str());
        WriteLog(line.c_str());
    }
    std::lock_guard<std::mutex> hold(shared->lock);
    shared->done = true;
    shared->text = text;
}
