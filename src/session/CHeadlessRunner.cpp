/*
 * Runs the cameras without a window on one thread: run sets everything up, loops until g_quit is
 * set, then tears it all down. A session with mail calls wake, which posts its Camera's address to
 * this thread's queue; the loop takes that message and lets the session handle its mail. Between
 * messages the same loop prints notices, saves the settings and prints status lines by elapsed
 * time. A nonzero m_threadId marks that there is something to tear down, so finish may be called
 * more than once.
 */
#include "CHeadlessRunner.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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

// Bounds each wait in the loop, so g_quit, notices and the two timers are looked at about ten
// times a second even when no message comes.
constexpr unsigned kQuitWatch_ms = 100;
constexpr unsigned kSaveInterval_ms = 10000;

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
    if (!start()) {
        // A failed start has already attached the queue, set the error handler and started the
        // delivery, so it needs the same teardown as a full run.
        finish();
        return 1;
    }
    loop();
    finish();
    return 0;
}

bool CHeadlessRunner::start() {
    // Comes first because wake posts to this id, and because finish does nothing while it is 0.
    m_threadId = CMsgQueue::attach();
    SetErrorBoxHandler(&ReportMessage);
    const CStr path = g_appDir + "/ombrel.ini";
    m_core.settings().load(path.c_str());
    // A missing file leaves readFailure at 0 and passes without a message; a file that exists but
    // cannot be read is reported, and the run goes on with defaults.
    if (const int reason = m_core.settings().readFailure())
        ReportMessage(CProgramCore::unreadableSettingsText(path, reason).c_str(), "Settings file");
    // The order matters: makeAlarmFolders takes its folders from the panel values, and the network
    // cameras have to be with the capture service before the devices are enumerated.
    m_core.loadPanelValues(ListedCompressorDescriptions());
    m_core.loadNetworkCameras();
    // Nobody is there to make the folders by saving a snapshot or recording by hand.
    for (const CStr& problem : m_core.makeAlarmFolders())
        ReportMessage(problem.c_str(), "Error");
    m_core.startDelivery(m_options.peersFolder.c_str());
    StartRetention(m_core.settings());
    CCaptureDevice::enumerateDevices(m_devices);
    // A requested name that matches no device is only reported; the other cameras are still
    // opened.
    for (const CStr& name : m_options.cameras) {
        bool known = false;
        for (int i = 0; i < m_devices.count() && !known; ++i)
            known = static_cast<CCameraEntry*>(m_devices.at(i))->name.equals(name.c_str());
        if (!known) {
            CStr text;
            text.format("Camera %s is not connected", name.c_str());
            ReportMessage(text.c_str(), "Headless");
        }
    }
    for (int i = 0; i < m_devices.count(); ++i) {
        CCameraEntry* entry = static_cast<CCameraEntry*>(m_devices.at(i));
        if (wanted(*entry))
            openCamera(i, entry);
    }
    if (m_cameras.empty()) {
        ReportMessage("No camera could be opened; nothing to watch", "Headless");
        return false;
    }
    m_statusTime = std::chrono::steady_clock::now();
    return true;
}

bool CHeadlessRunner::wanted(const CCameraEntry& entry) {
    // entryCount gives -1 for a missing section and 0 for an empty one, so a section without
    // entries is enough to select the camera.
    if (m_options.cameras.empty())
        return m_core.settings().entryCount(entry.name.c_str()) >= 0;
    for (const CStr& name : m_options.cameras)
        if (entry.name.equals(name.c_str()))
            return true;
    return false;
}

// A camera that opens is watched; one whose stored start mode is the
// schedule has its schedule armed, as the record command would arm it.
void CHeadlessRunner::openCamera(int index, CCameraEntry* entry) {
    CCaptureDevice* device = new CCaptureDevice;
    if (!device->open(index)) {
        delete device;
        CStr text;
        text.format("Camera %s cannot be opened", entry->name.c_str());
        ReportMessage(text.c_str(), "Headless");
        return;
    }
    entry->inUse = 1;
    // Each Camera is allocated on its own so that its address stays the same while m_cameras
    // grows: the session's wake context and the queued messages hold that address.
    std::unique_ptr<Camera> camera(new Camera);
    camera->runner = this;
    camera->session.reset(
        new CCameraSession(entry, m_core.sessionLinks(), &CHeadlessRunner::wake, camera.get()));
    camera->session->setCloseReason("the program ends");
    // Taken before the move below empties the local pointer; the session itself stays where it is
    // on the heap.
    CCameraSession& session = *camera->session;
    m_cameras.push_back(std::move(camera));
    if (!session.attach(device, nullptr))
        return; // kept, so its status line says so
    if (session.startMode() == CCameraSession::START_BY_SCHEDULE)
        session.armSchedule();
}

void CHeadlessRunner::loop() {
    auto saveTime = std::chrono::steady_clock::now();
    while (!g_quit.load()) {
        ThreadMsg msg;
        // At most one message is handled per turn. The address in it is good because cameras are
        // destroyed only in finish, after this loop has ended.
        if (CMsgQueue::waitFor(msg, kQuitWatch_ms) && msg.number == MSG_SESSION_MAIL)
            reinterpret_cast<Camera*>(msg.first)->session->handleMessages();
        CStr notice;
        if (TakeOperatorNotice(m_noticeSeen, notice)) {
            printf("%s\n", notice.c_str());
            fflush(stdout);
        }
        const auto now = std::chrono::steady_clock::now();
        // save returns at once when nothing was modified, and a failed save leaves the modified
        // mark set, so the next interval tries again.
        if (now - saveTime >= std::chrono::milliseconds(kSaveInterval_ms)) {
            m_core.settings().save();
            saveTime = now;
        }
        // The measured time is passed on, not the nominal interval, because a turn can come late
        // and the frame rate is divided by it. With an interval of 0 a status is printed on every
        // turn.
        const double sinceStatus = std::chrono::duration<double>(now - m_statusTime).count();
        if (sinceStatus >= m_options.statusInterval_s) {
            printStatus(sinceStatus);
            m_statusTime = now;
        }
    }
}

// "<time> <camera>: <rate> frames per second, detection on|off[, motion],
// recording|not recording, schedule armed|not armed[, reconnecting];
// <frame counts>"
void CHeadlessRunner::printStatus(double seconds) {
    SYSTEMTIME now;
    GetLocalTime(now);
    const CStr time = FormatDateTime(now);
    for (const std::unique_ptr<Camera>& camera : m_cameras) {
        CCameraSession& session = *camera->session;
        CCaptureDevice* device = session.device();
        if (!session.isAttached() || !device) {
            printf("%s %s: not running\n", time.c_str(), session.entry()->name.c_str());
            continue;
        }
        const uint64_t processed = device->counters().processed.load();
        // Frames since the previous status line over the seconds since then: 1500 more frames in
        // 60 s print as 25.0. The first line counts from 0.
        const double rate = seconds > 0 ? (processed - camera->processedAtStatus) / seconds : 0;
        camera->processedAtStatus = processed;
        // Detection can also read "paused", when the detector is off and the session reports a
        // pause.
        printf("%s %s: %.1f frames per second, detection %s%s, %s, schedule %s%s; %s\n",
               time.c_str(), session.entry()->name.c_str(), rate,
               device->detectorEnabled() ? "on" : (session.detectionPaused() ? "paused" : "off"),
               session.motion()->inMotion() ? ", motion" : "",
               device->isRecording() ? "recording" : "not recording",
               session.schedule()->isArmed() ? "armed" : "not armed",
               session.isConnected() ? "" : ", reconnecting",
               FrameCountsText(device->counters(), nullptr).c_str());
    }
    fflush(stdout);
}

// Every recording closes with its index before the settings are saved and
// the delivery worker ends.
void CHeadlessRunner::finish() {
    // Reached from run and again from the destructor; the id set to 0 at the end turns the second
    // call into nothing.
    if (m_threadId == 0)
        return;
    StopRetention();
    m_cameras.clear();
    ThreadMsg left;
    // Messages still queued may carry addresses of the cameras just destroyed, so they are dropped
    // without being looked at.
    while (CMsgQueue::drain(left)) {
    }
    if (m_core.settings().isModified())
        m_core.settings().save();
    // Sessions look up the delivery thread through m_core, so the worker ends only after they are
    // gone.
    m_core.stopDelivery();
    // Sessions refer to these records through entry(), so the list outlives them.
    m_devices.clear(true);
    SetErrorBoxHandler(nullptr);
    CMsgQueue::detach();
    m_threadId = 0;
}
