#include "CCameraSession.h"

#include "ISessionObserver.h"
#include "base/DateTime.h"
#include "base/ErrorBox.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "base/OperatorNotice.h"
#include "capture/CCameraEntry.h"
#include "capture/CCaptureDevice.h"
#include "capture/CaptureTypes.h"
#include "capture/testcam/CTestCamera.h"
#include "display/FrameImage.h"
#include "motion/AlarmFileName.h"
#include "motion/CMotionAlarm.h"
#include "motion/CZoneMask.h"
#include "record/CRecordSchedule.h"
#include "record/CompressorCatalog.h"
#include "record/RecordingName.h"
#include "settings/CCameraSettings.h"
#include "settings/CIniFile.h"
#include "settings/CPanelValues.h"
#include "settings/SettingsSchema.h"

CCameraSession::CCameraSession(CCameraEntry* entry, const SessionLinks& links,
                               CMailbox::WakeFn wake, void* context)
    : m_entry(entry), m_links(links), m_mailbox(wake, context) {
    // Placeholders until applyStoredSettings brings the camera's own times.
    GetLocalTime(m_scheduleStart);
    m_scheduleStop = m_scheduleStart;
    // Exists until the destructor, so arming and cancelling use it without a null check.
    m_schedule = new CRecordSchedule(this);
}

// Whatever a thread can reach goes after that thread has ended: the
// schedule's thread posts into the mailbox, the detector's threads read the
// device, and the device's frame thread fills the display sink.
CCameraSession::~CCameraSession() {
    if (m_schedule && m_schedule->isArmed()) {
        CStr what;
        what.format("cancelled, %s", m_closeReason);
        logSchedule(what.c_str());
    }
    delete m_schedule;
    m_schedule = nullptr;
    if (m_motion)
        m_motion->enable(false);
    // After the alarm's last event end, before the device that the frame
    // rate is read from goes.
    if (m_directoryIndex >= 0 && m_links.directory)
        m_links.directory->leave(m_directoryIndex);
    m_directoryIndex = -1;
    if (m_device) {
        logCamera("closed");
        m_device->stop();
        m_device->setConnectionEvents(nullptr);
    }
    delete m_motion; // unregisters from the device
    delete m_device;
    m_motion = nullptr;
    m_device = nullptr;
    if (m_entry)
        m_entry->inUse = 0;
}

bool CCameraSession::attach(CCaptureDevice* device, IDisplaySink* display) {
    m_device = device;
    m_device->setConnectionEvents(this);
    if (display)
        m_device->attachCanvas(display);
    AlarmLinks links;
    links.cameraName = m_entry->name;
    links.sound = m_links.sound;
    links.deliveryThread = m_links.deliveryThread;
    links.events = m_links.directory ? this : nullptr;
    m_motion = new CMotionAlarm(m_device, m_links.values, links); // registers with the device
    applyStoredSettings();
    m_attached = m_device->start();
    logCamera(m_attached ? "opened" : "could not be started");
    if (m_attached && m_resumeDetection)
        resumeDetection();
    if (m_attached)
        resumeSchedule();
    if (m_links.directory)
        m_directoryIndex = m_links.directory->enter(this, stateNow());
    return m_attached;
}

void CCameraSession::logCamera(const char* what) const {
    BITMAPINFOHEADER header;
    int32_t fps = 0;
    CStr line;
    // Without a format the line goes out without size and rate, as can happen when the camera did
    // not start.
    if (m_device && m_device->getFormat(header, fps))
        line.format("Camera %s %s: %d x %d, %d frames per second", m_entry->name.c_str(), what,
                    header.biWidth, header.biHeight, fps);
    else
        line.format("Camera %s %s", m_entry->name.c_str(), what);
    WriteLog(line.c_str());
}

void CCameraSession::logSchedule(const char* what, bool tell) const {
    CStr line;
    line.format("Recording schedule of camera %s %s", m_entry->name.c_str(), what);
    WriteLog(line.c_str());
    if (tell)
        PostOperatorNotice(line.c_str());
}

void CCameraSession::applyStoredSettings() {
    CCameraSettings stored;
    stored.load(*m_links.settings, m_entry->name.c_str());
    applyStoredProperties(stored);
    if (stored.hasFormat)
        m_device->setStoredFormat(stored.width, stored.height, stored.frameRate);
    m_entry->motionThreshold = stored.threshold;
    m_motion->setThreshold(stored.threshold);
    m_motion->setMode(stored.detectMode);
    m_motion->setMinArea(stored.minArea);
    m_motion->setZoneMask(CZoneMask::FromStored(stored.mask.c_str(), m_entry->name.c_str()));
    if (stored.hasPreviewTime)
        m_device->renderer().setShowTime(stored.previewTime);
    if (stored.hasTimeColor)
        m_device->renderer().setColour(
            static_cast<uint32_t>(stored.red + stored.green * 256 + stored.blue * 65536));
    m_scheduleStart = stored.start;
    m_scheduleStop = stored.stop;
    m_startMode = stored.startMode;
    m_resumeDetection = stored.detect > 0;
    applyTestScene(stored.testScene.c_str());
}

// A camera that refuses a stored value or mode keeps its own.
void CCameraSession::applyStoredProperties(const CCameraSettings& stored) {
    for (int i = 0; i < Schema::PROPERTY_COUNT; ++i) {
        if (!stored.applyProperty[i])
            continue;
        const int32_t flags = stored.automatic[i] ? PROPERTY_FLAG_AUTO : 0;
        if (m_device->setProperty(i, stored.property[i], flags))
            continue;
        CStr line;
        line.format("Camera %s refused the stored %s %d%s; it keeps its own", m_entry->name.c_str(),
                    kPropertyNames[i], stored.property[i], stored.automatic[i] ? " (Auto)" : "");
        WriteLog(line.c_str());
    }
}

// Only a built-in test camera has scenes; the key means nothing to others.
void CCameraSession::applyTestScene(const char* name) {
    CTestCamera* camera = m_device->testCamera();
    // An empty name asks for no scene. Only a name the camera turns down is logged, together with
    // the valid ones.
    if (!camera || !*name || camera->setLabelledScene(name))
        return;
    CStr line;
    line.format("Camera %s: TEST_SCENE %s is no scene of the test camera (one of: %s)",
                m_entry->name.c_str(), name, CLabelledScene::sceneList().c_str());
    WriteLog(line.c_str());
}

// With its stored threshold, already set; a camera that cannot watch says so.
void CCameraSession::resumeDetection() {
    // The outcome goes to the log alone, as no operator action is waiting for an answer.
    logDetection(m_motion->enable(true) ? "resumed" : "could not be resumed");
}

void CCameraSession::logDetection(const char* what) const {
    CStr line;
    line.format("Motion detection of camera %s %s", m_entry->name.c_str(), what);
    WriteLog(line.c_str());
}

bool CCameraSession::switchDetection(bool on) {
    if (!m_motion)
        return false;
    bool done = true;
    if (!m_connected)
        m_detectAfterGap = on;
    else
        done = m_motion->enable(on);
    publishState();
    return done;
}

// The first frame after a gap must not be compared with the last one before
// it: detection stops with the stream, and starts again from an empty
// reference when the stream is back. A recording simply gets no frames.
void CCameraSession::handleConnection(bool connected) {
    // A repeated message must stop here: a second "lost" would find the detector already paused
    // and overwrite m_detectAfterGap with false, so detection would not resume.
    if (!m_device || connected == m_connected)
        return;
    m_connected = connected;
    if (!connected) {
        // Read before the detector is switched off, as afterwards it would say false.
        m_detectAfterGap = m_device->detectorEnabled();
        if (m_detectAfterGap) {
            m_motion->enable(false);
            logDetection("paused while the stream is lost");
        }
        m_device->forgetLatest();
    } else {
        m_device->forgetLatest();
        if (m_detectAfterGap)
            resumeDetection();
        // Cleared even when resuming failed, so detectionPaused holds only during a gap.
        m_detectAfterGap = false;
    }
    if (m_observer)
        m_observer->connectionChanged(connected);
}

// Runs on the sender's thread and so touches nothing but the mailbox.
bool CCameraSession::postMessage(uint32_t number, uintptr_t first, uintptr_t second) {
    m_mailbox.post(number, first, second);
    return true;
}

void CCameraSession::handleMessages() {
    ThreadMsg msg;
    while (m_mailbox.take(msg))
        if (msg.number == MSG_SCHEDULE_RECORD)
            handleScheduleRecord(msg.first);
        else if (msg.number == MSG_RECORDING_ENDED)
            handleRecordingEnded(msg.first);
        else if (msg.number == MSG_CAMERA_CONNECTION)
            handleConnection(msg.first != 0);
        else if (msg.number == MSG_REMOTE_COMMAND)
            handleRemoteCommand(msg.first);
    publishState();
}

void CCameraSession::tellRecording(bool recording) {
    if (m_observer)
        m_observer->recordingChanged(recording);
    publishState();
}

CameraState CCameraSession::stateNow() const {
    CameraState state;
    state.name = m_entry->name.c_str();
    state.connected = m_attached && m_connected;
    state.detecting = (m_device && m_device->detectorEnabled()) || m_detectAfterGap;
    state.recording = m_device && m_device->isRecording();
    return state;
}

void CCameraSession::publishState() {
    if (m_directoryIndex >= 0 && m_links.directory)
        m_links.directory->update(m_directoryIndex, stateNow());
}

double CCameraSession::measuredFps() const {
    return m_device ? m_device->measuredFps() : 0;
}

void CCameraSession::alarmEventStarted(const AlarmEventNote& note) {
    m_links.directory->eventStarted(m_directoryIndex, note);
}

void CCameraSession::alarmEventEnded(const AlarmEventNote& note) {
    m_links.directory->eventEnded(m_directoryIndex, note);
}

// As the window's own commands do it; a recording or detection already as
// asked is left alone.
void CCameraSession::handleRemoteCommand(uintptr_t what) {
    CStr path;
    switch (static_cast<RemoteCommand>(what)) {
    case RemoteCommand::DetectionOn:
    case RemoteCommand::DetectionOff:
        switchDetectionFromAfar(static_cast<RemoteCommand>(what) == RemoteCommand::DetectionOn);
        break;
    case RemoteCommand::RecordingStart:
    case RemoteCommand::RecordingStop:
        if (m_device && m_device->isRecording() !=
                            (static_cast<RemoteCommand>(what) == RemoteCommand::RecordingStart))
            toggleRecording();
        break;
    case RemoteCommand::Snapshot:
        saveSnapshot(path);
        break;
    }
}

// The choice is kept, as the control panel keeps it, so that the camera
// watches again when it next opens.
void CCameraSession::switchDetectionFromAfar(bool on) {
    const CameraState before = stateNow();
    if (before.detecting == on)
        return;
    WriteCameraInt(*m_links.settings, m_entry->name.c_str(), Schema::DETECT, on);
    logDetection(switchDetection(on) ? (on ? "switched on from afar" : "switched off from afar")
                                     : "could not be switched on from afar");
    if (m_observer)
        m_observer->detectionChanged(on);
}

bool CCameraSession::saveSnapshot(CStr& path) {
    CVideoFrame frame;
    if (!m_device || !m_device->waitForFrame(kSnapshotWait_ms) || !m_device->takeLatest(frame))
        return snapshotFailed("the camera sent no picture");
    const CStr folder = m_links.values->snapshot().pictureFolder;
    CStr reason;
    if (folder.isEmpty())
        return snapshotFailed("no picture folder is set");
    if (!MakeAlarmFolder(folder, reason))
        return snapshotFailed(reason.c_str());
    FramePicture picture;
    if (!ConvertFrame(frame, picture))
        return snapshotFailed("the frame is not a 24-bit picture");
    SYSTEMTIME now;
    GetLocalTime(now);
    path.format("%s/%s.jpg", folder.c_str(), SnapshotBaseName(m_entry->name.c_str(), now).c_str());
    if (!SavePicture(picture, PictureType::Jpeg, path.c_str()))
        return snapshotFailed("the picture cannot be written (see the log)");
    CStr line;
    line.format("Snapshot of camera %s saved as %s", m_entry->name.c_str(), path.c_str());
    WriteLog(line.c_str());
    return true;
}

bool CCameraSession::snapshotFailed(const char* why) {
    CStr line;
    line.format("Snapshot of camera %s failed: %s", m_entry->name.c_str(), why);
    WriteLog(line.c_str());
    PostOperatorNotice(line.c_str());
    return false;
}

void CCameraSession::tellSchedule(bool busy) {
    if (m_observer)
        m_observer->scheduleChanged(busy);
}

// The frame thread ended the recording (a write failed, or its disk is
// full): the operator learns why, and a schedule that started it is over too,
// so that it does not start again on a full disk.
void CCameraSession::handleRecordingEnded(uintptr_t why) {
    CStr text;
    // The text can be taken only while the device holds one; without it there is nothing to
    // report.
    if (!m_device || !m_device->takeRecordingEnd(text))
        return;
    // A new recording may have been started before this message was handled. It then keeps running
    // with its schedule, and only the error of the old one is shown.
    if (!m_device->isRecording()) {
        tellRecording(false);
        if (why == RECORDING_ENDED_DISK_FULL && m_observer)
            m_observer->recordingEndedForFullDisk();
        // A successful cancel tells the observer itself, so this call covers the case where no
        // schedule was armed and the observer hears it once.
        if (!cancelSchedule())
            tellSchedule(false);
    }
    ShowErrorBox(text.c_str(), "Error");
}

void CCameraSession::handleScheduleRecord(uintptr_t startOrStop) {
    ++m_scheduleMessages;
    logSchedule(startOrStop == 0 ? "fired: start" : "fired: stop");
    // A start that fails cancels the schedule, so no stop is left pending. A stop toggles only
    // while a recording runs, because the operator may have ended it by hand and toggling would
    // then start a new one.
    if (startOrStop == 0) {
        if (!toggleRecording())
            cancelSchedule();
        else
            tellSchedule(true);
    } else if (m_device && m_device->isRecording() && toggleRecording()) {
        tellSchedule(false);
    }
}

bool CCameraSession::toggleRecording() {
    if (!m_device)
        return false;
    if (m_device->isRecording()) {
        if (m_device->stopRecording())
            tellRecording(false);
        return true;
    }
    CStr folder;
    // Read at each start, so a changed folder applies from the next recording on.
    m_links.settings->getString(Schema::AVI.section, Schema::AVI.key, "", folder);
    if (!FileExists(folder.c_str()) && !MakeDirPath(folder.c_str())) {
        CStr text;
        text.format("The directory %s for saving AVI files can not be created", folder.c_str());
        ShowErrorBox(text.c_str(), "Error");
        return false;
    }
    // A restart within the same second must not overwrite the recording
    // just made: the next second gives a new name.
    constexpr unsigned kFreeNameWait_ms = 2000;
    const CRecordingNamer namer(folder.c_str(), m_entry->name.c_str());
    CStr path;
    // After a failure path holds the last name tried, which the message shows.
    if (!namer.freePath(path, kFreeNameWait_ms)) {
        CStr text;
        text.format("AVI file %s can not be created", path.c_str());
        ShowErrorBox(text.c_str(), "Error");
        return false;
    }
    // Set before the start, so that an end on the very first frames already has a receiver.
    m_device->setRecordingEvents(this);
    // Compressor and quality are taken from the panel as they are now. The namer goes along for
    // the names of any further files of this recording.
    if (!m_device->startRecording(path.c_str(), chosenCompressor(),
                                  m_links.values->snapshot().quality_percent, namer)) {
        showRecordingStartError(path);
        return false;
    }
    tellRecording(true);
    return true;
}

// The message names the real cause; a file that could not be created was
// already reported by the device.
void CCameraSession::showRecordingStartError(const CStr& path) {
    CStr text;
    switch (m_device->recordingStartError()) {
    case RecordingStartError::Compressor:
        text.format("Failed to initialize compressor\n\n%s", m_device->recordingStartReason());
        break;
    case RecordingStartError::Streams:
        text.format("AVI file\n%s\ncan not be written (%s)", path.c_str(),
                    m_device->recordingStartReason());
        break;
    case RecordingStartError::Camera:
        text.format("The recording can not start: %s", m_device->recordingStartReason());
        break;
    case RecordingStartError::File:
    case RecordingStartError::None:
        break;
    }
    // File and None leave the text empty, so no second box appears.
    if (!text.isEmpty())
        ShowErrorBox(text.c_str(), "Error");
}

// The four-character code of the panel's current compressor; 0 when none.
FOURCC CCameraSession::chosenCompressor() const {
    // The index counts as in the "Driver:" list, so the position after the last compressor selects
    // the camera's own stream.
    return ListedCompressorCode(m_links.values->snapshot().compressorIndex);
}

bool CCameraSession::armSchedule() {
    CStr armed;
    armed.format("armed: start %s, stop %s", FormatDateTime(m_scheduleStart).c_str(),
                 FormatDateTime(m_scheduleStop).c_str());
    return reportArm(m_schedule->arm(m_scheduleStart, m_scheduleStop), armed.c_str(), true);
}

// A schedule outlives the program that armed it: the stored start mode and
// times arm it again whenever the camera opens. A start time passed while
// the stop time is still ahead means the recording should be running, so it
// starts at once; a stop time passed arms nothing. Nobody asked for the
// schedule just now, so what happened is told without a message box.
void CCameraSession::resumeSchedule() {
    if (m_startMode != START_BY_SCHEDULE)
        return;
    const CStr start = FormatDateTime(m_scheduleStart), stop = FormatDateTime(m_scheduleStop);
    int64_t start_100ns = 0, stop_100ns = 0;
    const int64_t now_100ns = UtcNow_100ns();
    CStr what;
    if (!LocalTimeToUtc_100ns(m_scheduleStart, start_100ns) ||
        !LocalTimeToUtc_100ns(m_scheduleStop, stop_100ns) || stop_100ns <= now_100ns) {
        what.format("not re-armed: its stop time %s has passed", stop.c_str());
        logSchedule(what.c_str(), true);
        return;
    }
    // The schedule refuses a start before its own reading of the clock.
    constexpr int64_t kLateStart_100ns = 100 * 10000; // 100 ms
    if (start_100ns < now_100ns) {
        start_100ns = now_100ns + kLateStart_100ns;
        what.format("re-armed: start %s has passed, recording now until %s", start.c_str(),
                    stop.c_str());
    } else {
        what.format("re-armed: start %s, stop %s", start.c_str(), stop.c_str());
    }
    reportArm(m_schedule->armUtc(start_100ns, stop_100ns), what.c_str(), false);
}

bool CCameraSession::reportArm(ScheduleArmResult result, const char* armed, bool asked) {
    CStr what;
    if (result == ScheduleArmResult::Armed)
        what = armed;
    else if (result == ScheduleArmResult::BadTimes)
        what.format("refused: start %s, stop %s are not both ahead in this order",
                    FormatDateTime(m_scheduleStart).c_str(),
                    FormatDateTime(m_scheduleStop).c_str());
    else
        what = "not armed: its thread cannot be started";
    // A message box answers the operator's own command; a schedule armed
    // again by itself is told in the status bar or on the standard output.
    logSchedule(what.c_str(), !asked);
    if (result == ScheduleArmResult::BadTimes && asked)
        ShowErrorBox(CRecordSchedule::kBadTimesText, CRecordSchedule::kBadTimesCaption);
    else if (result == ScheduleArmResult::NoThread)
        ShowErrorBox("The recording schedule cannot be started.", "Error");
    return result == ScheduleArmResult::Armed;
}

bool CCameraSession::cancelSchedule() {
    // Returns without log or notice when nothing was armed, so callers need not ask first.
    if (!m_schedule->cancel())
        return false;
    logSchedule("cancelled");
    tellSchedule(false);
    return true;
}
