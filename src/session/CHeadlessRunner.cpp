#include "CHeadlessRunner.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CameraChoice.h"
#include "FrameCounts.h"
#include "base/AppGlobals.h"
#include "base/CMsgQueue.h"
#include "base/DateTime.h"
#include "base/ErrorBox.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "base/OperatorNotice.h"
#include "capture/CCameraEntry.h"
#include "capture/CCaptureDevice.h"
#include "motion/CMotionAlarm.h"
#include "motion/Retention.h"
#include "record/CRecordSchedule.h"
#include "record/CVideoCompressor.h"
#include "record/CompressorCatalog.h"
#include "settings/CPanelValues.h"

namespace {

constexpr unsigned kQuitWatch_ms = 100;
constexpr unsigned kSaveInterval_ms = 10000;
// A camera that is there but does not open (busy, not allowed yet) is tried
// again less often than a missing one is looked for: each attempt logs why.
constexpr unsigned kOpenAgain_ms = 60000;

// What a window shows in a message box: one line in the log and on the
// standard output.
void ReportMessage(const char* text, const char* caption) {
    CStr line;
    line.format("%s: %s", caption ? caption : "", text ? text : "");
    // Line breaks become spaces, so a text of several lines, such as the one about unreadable
    // settings, stays one line in the log.
    for (char* c = line.data(); c && *c; ++c)
        if (*c == '\n')
            *c = ' ';
    WriteLog(line.c_str());
    printf("%s\n", line.c_str());
    // Output to a pipe or file is buffered in blocks; without the flush the line could show up
    // much later.
    fflush(stdout);
}

// What the camera writes: its recording, its motion clip, both or nothing.
const char* RecordingText(bool recording, bool clip) {
    if (recording)
        return clip ? "recording, recording alarm clip" : "recording";
    return clip ? "recording alarm clip" : "not recording";
}

} // namespace

CHeadlessRunner::CHeadlessRunner(HeadlessOptions options) : m_options(std::move(options)) {}

CHeadlessRunner::~CHeadlessRunner() {
    finish();
}

// Runs on whichever thread put the message in the box, so it only posts and leaves the session to
// the owner thread. The message carries the bare Camera address, which must stay valid until the
// loop has taken it.
void CHeadlessRunner::wake(void* camera) {
    Camera* owner = static_cast<Camera*>(camera);
    CMsgQueue::post(owner->runner->m_threadId, MSG_SESSION_MAIL, reinterpret_cast<uintptr_t>(owner),
                    0);
}

int CHeadlessRunner::run() {
    start();
    loop();
    finish();
    return 0;
}

// Nothing to watch yet is no reason to end: cameras may come later (a USB
// camera plugged in, a network camera or the machine's cameras still
// starting), and a service that ends would only be started again.
void CHeadlessRunner::start() {
    m_threadId = CMsgQueue::attach();
    SetErrorBoxHandler(&ReportMessage);
    const CStr path = g_appDir + "/ombrel.ini";
    m_core.settings().load(path.c_str());
    if (const int reason = m_core.settings().readFailure())
        ReportMessage(CProgramCore::unreadableSettingsText(path, reason).c_str(), "Settings file");
    m_core.loadPanelValues(ListedCompressorDescriptions());
    m_core.loadNetworkCameras();
    // Nobody is there to make the folders by saving a snapshot or recording by hand.
    for (const CStr& problem : m_core.makeAlarmFolders())
        ReportMessage(problem.c_str(), "Error");
    if (m_options.addServices)
        m_options.addServices(m_core);
    m_core.startDelivery(m_options.peersFolder.c_str());
    StartRetention(m_core.settings());
    lookForCameras();
    if (m_cameras.empty())
        ReportMessage("No camera could be opened; waiting for cameras", "Headless");
    m_statusTime = m_cameraCheckTime = std::chrono::steady_clock::now();
}

// The cameras there are now: each one asked for that is not open yet is
// opened. Indexes are those of this listing, which opening follows.
void CHeadlessRunner::lookForCameras() {
    CLockedList listed(true);
    CCaptureDevice::enumerateDevices(listed);
    std::vector<CStr> names;
    for (int i = 0; i < listed.count(); ++i)
        names.push_back(static_cast<CCameraEntry*>(listed.at(i))->name);
    const std::vector<int> chosen = chosenCameras(names);
    bool allOpen = !m_options.cameras.empty() && chosen.size() == m_options.cameras.size();
    for (int index : chosen) {
        CCameraEntry* entry = keptEntry(names[index]);
        if (!entry->inUse && openDue(entry->name))
            openCamera(index, entry);
        allOpen = allOpen && entry->inUse;
    }
    m_allAskedOpen = allOpen;
}

// The listed cameras asked for, by --cameras or by a section of their own;
// a name that finds no single camera is told once.
std::vector<int> CHeadlessRunner::chosenCameras(const std::vector<CStr>& names) {
    std::vector<int> chosen;
    if (m_options.cameras.empty()) {
        for (size_t i = 0; i < names.size(); ++i)
            if (m_core.settings().entryCount(names[i].c_str()) >= 0)
                chosen.push_back(static_cast<int>(i));
        return chosen;
    }
    for (const CStr& asked : m_options.cameras) {
        const CameraChoice choice = ChooseCamera(asked.c_str(), names);
        if (choice.kind == CameraChoice::Kind::Found)
            chosen.push_back(choice.index);
        else
            sayOnce(CStr("asked ") + asked.c_str(), CameraChoiceText(asked.c_str(), choice, names));
    }
    return chosen;
}

CCameraEntry* CHeadlessRunner::keptEntry(const CStr& name) {
    for (int i = 0; i < m_devices.count(); ++i) {
        CCameraEntry* entry = static_cast<CCameraEntry*>(m_devices.at(i));
        if (entry->name.equals(name.c_str()))
            return entry;
    }
    CCameraEntry* entry = new CCameraEntry(name.c_str());
    m_devices.append(entry);
    return entry;
}

// Cameras are looked at again every few seconds: what stays wrong is told
// once, not at every look.
void CHeadlessRunner::sayOnce(const CStr& about, const CStr& text) {
    for (const CStr& said : m_said)
        if (said.equals(about.c_str()))
            return;
    m_said.push_back(about);
    ReportMessage(text.c_str(), "Headless");
}

bool CHeadlessRunner::openDue(const CStr& name) const {
    const auto again = m_openAgainAt.find(name.c_str());
    return again == m_openAgainAt.end() || std::chrono::steady_clock::now() >= again->second;
}

// A camera that opens is watched; the session resumes its detection and
// schedule as its section says.
void CHeadlessRunner::openCamera(int index, CCameraEntry* entry) {
    CCaptureDevice* device = new CCaptureDevice;
    if (!device->open(index)) {
        delete device;
        CStr text;
        text.format("Camera %s cannot be opened; it is tried again every %u s", entry->name.c_str(),
                    kOpenAgain_ms / 1000);
        sayOnce(CStr("opened ") + entry->name.c_str(), text);
        m_openAgainAt[entry->name.c_str()] =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kOpenAgain_ms);
        return;
    }
    entry->inUse = 1;
    std::unique_ptr<Camera> camera(new Camera);
    camera->runner = this;
    camera->session.reset(
        new CCameraSession(entry, m_core.sessionLinks(), &CHeadlessRunner::wake, camera.get()));
    camera->session->setCloseReason("the program ends");
    CCameraSession& session = *camera->session;
    m_cameras.push_back(std::move(camera));
    session.attach(device, nullptr); // kept when it fails, so its status line says so
}

void CHeadlessRunner::loop() {
    auto saveTime = std::chrono::steady_clock::now();
    while (!g_quit.load()) {
        ThreadMsg msg;
        if (CMsgQueue::waitFor(msg, kQuitWatch_ms) && msg.number == MSG_SESSION_MAIL)
            reinterpret_cast<Camera*>(msg.first)->session->handleMessages();
        CStr notice;
        if (TakeOperatorNotice(m_noticeSeen, notice)) {
            printf("%s\n", notice.c_str());
            fflush(stdout);
        }
        const auto now = std::chrono::steady_clock::now();
        if (!m_allAskedOpen &&
            now - m_cameraCheckTime >= std::chrono::milliseconds(m_options.cameraCheck_ms)) {
            lookForCameras();
            m_cameraCheckTime = now;
        }
        if (now - saveTime >= std::chrono::milliseconds(kSaveInterval_ms)) {
            m_core.settings().save();
            saveTime = now;
        }
        const double sinceStatus = std::chrono::duration<double>(now - m_statusTime).count();
        if (sinceStatus >= m_options.statusInterval_s) {
            printStatus(sinceStatus);
            m_statusTime = now;
        }
    }
}

// "<time> <camera>: <rate> frames per second, detection on|off[, motion],
// recording|recording alarm clip|not recording, schedule armed|not armed
// [, reconnecting]; <frame counts>"
void CHeadlessRunner::printStatus(double seconds) {
    SYSTEMTIME now;
    GetLocalTime(now);
    const CStr time = FormatDateTime(now);
    if (m_cameras.empty())
        printf("%s no camera open; waiting for cameras\n", time.c_str());
    for (const std::unique_ptr<Camera>& camera : m_cameras) {
        CCameraSession& session = *camera->session;
        CCaptureDevice* device = session.device();
        if (!session.isAttached() || !device) {
            printf("%s %s: not running\n", time.c_str(), session.entry()->name.c_str());
            continue;
        }
        const uint64_t processed = device->counters().processed.load();
        const double rate = seconds > 0 ? (processed - camera->processedAtStatus) / seconds : 0;
        camera->processedAtStatus = processed;
        printf("%s %s: %.1f frames per second, detection %s%s, %s, schedule %s%s; %s\n",
               time.c_str(), session.entry()->name.c_str(), rate,
               device->detectorEnabled() ? "on" : (session.detectionPaused() ? "paused" : "off"),
               session.motion()->inMotion() ? ", motion" : "",
               RecordingText(device->isRecording(), session.motion()->recordsClip()),
               session.schedule()->isArmed() ? "armed" : "not armed",
               session.isConnected() ? "" : ", reconnecting",
               FrameCountsText(device->counters(), nullptr).c_str());
    }
    fflush(stdout);
}

// Every recording closes with its index before the settings are saved and
// the delivery worker ends.
void CHeadlessRunner::finish() {
    if (m_threadId == 0)
        return;
    StopRetention();
    m_core.stopServices();
    m_cameras.clear();
    ThreadMsg left;
    while (CMsgQueue::drain(left)) {
    }
    if (m_core.settings().isModified())
        m_core.settings().save();
    m_core.stopDelivery();
    m_devices.clear(true);
    SetErrorBoxHandler(nullptr);
    CMsgQueue::detach();
    m_threadId = 0;
}
