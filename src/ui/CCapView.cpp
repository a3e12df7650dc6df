#include "CCapView.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "CMainWnd.h"
#include "CSettingTab.h"
#include "base/DateTime.h"
#include "base/ErrorBox.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "capture/CCameraEntry.h"
#include "capture/CCaptureDevice.h"
#include "capture/CTimeTextPainter.h"
#include "capture/CaptureTypes.h"
#include "display/PreviewMarks.h"
#include "motion/CMotionAlarm.h"
#include "record/CRecordSchedule.h"
#include "record/CompressorCatalog.h"
#include "record/RecordingName.h"
#include "settings/CCameraSettings.h"
#include "settings/CIniFile.h"
#include "settings/CPanelValues.h"
#include "settings/SettingsSchema.h"

using namespace FX;

// clang-format off
FXDEFMAP(CCapView) CCapViewMap[] = {
    FXMAPFUNC(SEL_LEFTBUTTONPRESS, CCapView::ID_CANVAS, CCapView::onActivate),
    FXMAPFUNC(SEL_CLICKED, CCapView::ID_CANVAS, CCapView::onActivate),
    FXMAPFUNC(SEL_SELECTED, 0, CCapView::onActivate),
    FXMAPFUNC(SEL_PAINT, CCapView::ID_CANVAS, CCapView::onPaintCanvas),
    FXMAPFUNC(SEL_IO_READ, CCapView::ID_FRAME_SIGNAL, CCapView::onFrameSignal),
    FXMAPFUNC(SEL_IO_READ, CCapView::ID_MAILBOX_SIGNAL, CCapView::onMailboxSignal),
};
// clang-format on

FXIMPLEMENT(CCapView, FXMDIChild, CCapViewMap, ARRAYNUMBER(CCapViewMap))

CCapView::CCapView(CMainWnd* mainWnd, CCameraEntry* entry)
    : FXMDIChild(mainWnd->mdiClient(), entry->name.c_str(), mainWnd->icons().get(ICON_CAMERA_MINI),
                 mainWnd->mdiMenu(), 0, 30, 30, 352, 288),
      m_entry(entry), m_main(mainWnd), m_panel(mainWnd->controlPanel()),
      m_sink(&CCapView::wakeForFrame, this), m_mailbox(&CCapView::wakeForMessage, this) {
    GetLocalTime(m_scheduleStart);
    m_scheduleStop = m_scheduleStart;
    m_schedule = new CRecordSchedule(this);
    m_canvas = new FXCanvas(this, this, ID_CANVAS, LAYOUT_FILL_X | LAYOUT_FILL_Y);
    m_canvas->setBackColor(FXRGB(0, 0, 0));
    m_frameSignal = new FXGUISignal(getApp(), this, ID_FRAME_SIGNAL);
    m_mailboxSignal = new FXGUISignal(getApp(), this, ID_MAILBOX_SIGNAL);
    m_image = new FXImage(getApp(), nullptr, IMAGE_KEEP | IMAGE_OWNED, 1, 1);
}

// Whatever a thread can reach goes after that thread has ended: the
// schedule's thread posts into the mailbox and its signal, the detector's
// threads read the device, and the device's frame thread fills the sink and
// wakes the frame signal.
CCapView::~CCapView() {
    if (m_schedule && m_schedule->isArmed())
        logSchedule("cancelled, the window closes");
    delete m_schedule;
    m_schedule = nullptr;
    if (m_motion)
        m_motion->enable(false);
    if (m_device) {
        logCamera("closed");
        m_device->stop();
    }
    delete m_motion; // unregisters from the device
    delete m_device;
    m_motion = nullptr;
    m_device = nullptr;
    if (m_entry)
        m_entry->inUse = 0;
    delete m_frameSignal;
    delete m_mailboxSignal;
    delete m_image;
    FXMDIClient* client = m_main ? m_main->mdiClient() : nullptr;
    if (client && (!client->getActiveChild() || client->getActiveChild() == this))
        clearControlPanel();
}

void CCapView::wakeForFrame(void* self) {
    static_cast<CCapView*>(self)->m_frameSignal->signal();
}

void CCapView::wakeForMessage(void* self) {
    static_cast<CCapView*>(self)->m_mailboxSignal->signal();
}

bool CCapView::attachDevice(CCaptureDevice* device) {
    create();
    m_image->create();
    m_device = device;
    followCanvasSize();
    m_device->attachCanvas(&m_sink);
    AlarmLinks links;
    links.cameraName = m_entry->name;
    links.sound = &m_main->alarmSound();
    CMainWnd* main = m_main; // outlives every camera window
    links.deliveryThread = [main] { return main->deliveryThreadId(); };
    m_motion =
        new CMotionAlarm(m_device, &m_main->panelValues(), links); // registers with the device
    m_panel->enableScheduleGroup(true);
    applyStoredSettings();
    m_attachTime = std::chrono::steady_clock::now();
    m_attached = m_device->start();
    logCamera(m_attached ? "opened" : "could not be started");
    if (m_attached && m_resumeDetection)
        resumeDetection();
    return m_attached;
}

void CCapView::logCamera(const char* what) const {
    BITMAPINFOHEADER header;
    int32_t fps = 0;
    CStr line;
    if (m_device && m_device->getFormat(header, fps))
        line.format("Camera %s %s: %d x %d, %d frames per second", m_entry->name.c_str(), what,
                    header.biWidth, header.biHeight, fps);
    else
        line.format("Camera %s %s", m_entry->name.c_str(), what);
    WriteLog(line.c_str());
}

void CCapView::logSchedule(const char* what) const {
    CStr line;
    line.format("Recording schedule of camera %s %s", m_entry->name.c_str(), what);
    WriteLog(line.c_str());
}

void CCapView::applyStoredSettings() {
    CCameraSettings stored;
    stored.load(m_main->settings(), m_entry->name.c_str());
    for (int i = 0; i < PROPERTY_COUNT; ++i)
        if (stored.applyProperty[i])
            m_device->setProperty(i, stored.property[i], 0);
    applyStoredFormat(stored);
    m_entry->motionThreshold = stored.threshold;
    m_motion->setThreshold(stored.threshold);
    if (stored.hasPreviewTime)
        m_device->renderer().setShowTime(stored.previewTime);
    if (stored.hasTimeColor)
        m_device->renderer().setColour(
            static_cast<uint32_t>(stored.red + stored.green * 256 + stored.blue * 65536));
    m_scheduleStart = stored.start;
    m_scheduleStop = stored.stop;
    m_startMode = stored.startMode;
    m_resumeDetection = stored.detect > 0;
}

// With its stored threshold, already set; a camera that cannot watch says so.
void CCapView::resumeDetection() {
    CStr line;
    line.format("Motion detection of camera %s %s", m_entry->name.c_str(),
                m_motion->enable(true) ? "resumed" : "could not be resumed");
    WriteLog(line.c_str());
}

void CCapView::applyStoredFormat(const CCameraSettings& stored) {
    if (stored.hasFormat)
        m_device->setStoredFormat(stored.width, stored.height, stored.frameRate);
}

void CCapView::updateControlPanel() {
    if (!m_device)
        return;
    CameraPanelState state;
    state.device = m_entry->name.c_str();
    BITMAPINFOHEADER header;
    int32_t fps;
    if (m_device->getFormat(header, fps))
        state.format.format("%d X %d, %d FPS", header.biWidth, header.biHeight, fps);
    state.detect = m_device->detectorEnabled();
    state.threshold = m_entry->motionThreshold;
    state.start = m_scheduleStart;
    state.stop = m_scheduleStop;
    state.startMode = m_startMode;
    m_panel->showCamera(state);
    m_panel->enableScheduleGroup(!m_schedule->isArmed() && !m_device->isRecording());
}

void CCapView::clearControlPanel() {
    m_panel->clearCamera();
    m_panel->enableScheduleGroup(false);
}

bool CCapView::postMessage(uint32_t number, uintptr_t first, uintptr_t second) {
    m_mailbox.post(number, first, second);
    return true;
}

long CCapView::onActivate(FXObject* sender, FXSelector sel, void* ptr) {
    if (FXSELID(sel) == 0)
        FXMDIChild::onSelected(sender, sel, ptr);
    if (m_device)
        updateControlPanel();
    return 1;
}

void CCapView::followCanvasSize() {
    m_sink.setTargetSize(m_canvas->getWidth(), m_canvas->getHeight());
}

long CCapView::onFrameSignal(FXObject*, FXSelector, void*) {
    int width = 0, height = 0, sourceHeight = 0;
    if (m_sink.takeFrame(m_picture, width, height, &sourceHeight)) {
        markPicture(width, height, sourceHeight);
        if (m_image->getWidth() != width || m_image->getHeight() != height)
            m_image->resize(width, height);
        memcpy(m_image->getData(), m_picture.data(), m_picture.size() * sizeof(FXColor));
        m_image->render();
        showPicture();
        ++m_displayed;
    }
    followCanvasSize();
    return 1;
}

// What the camera does shows on its picture: the red frame of a motion event
// (kept below the time text), a red dot while recording and a clock while a
// schedule is armed.
void CCapView::markPicture(int width, int height, int sourceHeight) {
    PreviewMarks marks;
    marks.motion = m_motion && m_motion->inMotion();
    marks.recording = m_device && m_device->isRecording();
    marks.scheduled = m_schedule && m_schedule->isArmed();
    if (m_device && m_device->renderer().showTime() && sourceHeight > 0)
        marks.textRows = (CTimeTextPainter::kCellHeight * height + sourceHeight - 1) / sourceHeight;
    PaintPreviewMarks(m_picture.data(), width, height, marks);
    m_motionShown = marks.motion;
    m_recordingShown = marks.recording;
    m_scheduleShown = marks.scheduled;
}

void CCapView::showPicture() {
    if (!m_canvas->id())
        return;
    FXDCWindow dc(m_canvas);
    drawPicture(dc);
}

void CCapView::drawPicture(FXDCWindow& dc) {
    dc.drawImage(m_image, 0, 0);
}

long CCapView::onPaintCanvas(FXObject*, FXSelector, void*) {
    FXDCWindow dc(m_canvas);
    dc.setForeground(m_canvas->getBackColor());
    dc.fillRectangle(0, 0, m_canvas->getWidth(), m_canvas->getHeight());
    if (m_displayed > 0)
        drawPicture(dc);
    followCanvasSize();
    return 1;
}

long CCapView::onMailboxSignal(FXObject*, FXSelector, void*) {
    ThreadMsg msg;
    while (m_mailbox.take(msg))
        if (msg.number == MSG_SCHEDULE_RECORD)
            handleScheduleRecord(msg.first);
        else if (msg.number == MSG_RECORDING_ENDED)
            handleRecordingEnded(msg.first);
    return 1;
}

// The frame thread ended the recording (a write failed, or its disk is
// full): the operator learns why, and a schedule that started it is over too,
// so that it does not start again on a full disk.
void CCapView::handleRecordingEnded(uintptr_t why) {
    CStr text;
    if (!m_device || !m_device->takeRecordingEnd(text))
        return;
    if (!m_device->isRecording()) {
        FXString title(m_entry->name.c_str());
        if (why == RECORDING_ENDED_DISK_FULL)
            title.append(", disk full");
        setTitle(title);
        if (!cancelSchedule() && m_main->currentCamera() == this)
            m_panel->enableScheduleGroup(true);
    }
    ShowErrorBox(text.c_str(), "Error");
}

// The schedule group follows only the camera the panel shows.
void CCapView::handleScheduleRecord(uintptr_t startOrStop) {
    ++m_scheduleMessages;
    logSchedule(startOrStop == 0 ? "fired: start" : "fired: stop");
    const bool shown = m_main->currentCamera() == this;
    if (startOrStop == 0) {
        if (!toggleRecording())
            cancelSchedule();
        else if (shown)
            m_panel->enableScheduleGroup(false);
    } else if (m_device && m_device->isRecording() && toggleRecording() && shown) {
        m_panel->enableScheduleGroup(true);
    }
}

bool CCapView::toggleRecording() {
    if (!m_device)
        return false;
    if (m_device->isRecording()) {
        if (m_device->stopRecording())
            setTitle(m_entry->name.c_str());
        return true;
    }
    CStr folder;
    m_main->settings().getString(Schema::AVI.section, Schema::AVI.key, "", folder);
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
    if (!namer.freePath(path, kFreeNameWait_ms)) {
        CStr text;
        text.format("AVI file %s can not be created", path.c_str());
        ShowErrorBox(text.c_str(), "Error");
        return false;
    }
    m_device->setRecordingEvents(this);
    if (!m_device->startRecording(path.c_str(), chosenCompressor(),
                                  m_main->panelValues().snapshot().quality_percent, namer)) {
        showRecordingStartError(path);
        return false;
    }
    FXString title;
    title.format("%s, recording...", m_entry->name.c_str());
    setTitle(title);
    return true;
}

// The message names the real cause; a file that could not be created was
// already reported by the device.
void CCapView::showRecordingStartError(const CStr& path) {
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
    if (!text.isEmpty())
        ShowErrorBox(text.c_str(), "Error");
}

// The four-character code of the control panel's current compressor; 0 when none.
FOURCC CCapView::chosenCompressor() const {
    const int index = m_main->panelValues().snapshot().compressorIndex;
    const std::vector<CompressorEntry>& compressors = AvailableCompressors();
    if (index < 0 || index >= static_cast<int>(compressors.size()))
        return 0;
    return compressors[index].info.handler;
}

bool CCapView::armSchedule() {
    const ScheduleArmResult result = m_schedule->arm(m_scheduleStart, m_scheduleStop);
    CStr what;
    if (result == ScheduleArmResult::Armed)
        what.format("armed: start %s, stop %s", FormatDateTime(m_scheduleStart).c_str(),
                    FormatDateTime(m_scheduleStop).c_str());
    else if (result == ScheduleArmResult::BadTimes)
        what.format("refused: start %s, stop %s are not both ahead in this order",
                    FormatDateTime(m_scheduleStart).c_str(),
                    FormatDateTime(m_scheduleStop).c_str());
    else
        what = "not armed: its thread cannot be started";
    logSchedule(what.c_str());
    if (result == ScheduleArmResult::BadTimes)
        m_main->showMessage(CRecordSchedule::kBadTimesCaption, CRecordSchedule::kBadTimesText,
                            CMainWnd::MessageKind::Error);
    else if (result == ScheduleArmResult::NoThread)
        m_main->showMessage("Error", "The recording schedule cannot be started.",
                            CMainWnd::MessageKind::Error);
    return result == ScheduleArmResult::Armed;
}

bool CCapView::cancelSchedule() {
    if (!m_schedule->cancel())
        return false;
    logSchedule("cancelled");
    if (m_main->currentCamera() == this)
        m_panel->enableScheduleGroup(true);
    return true;
}

FXString CCapView::statsLine() const {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_attachTime).count();
    if (!m_device || seconds <= 0)
        return FXString();
    const CaptureCounters& counters = m_device->counters();
    const double arrived = double(counters.delivered.load() + counters.dropped.load());
    const double shown = double(m_displayed);
    FXString line;
    line.format("%s: %.0f frames from the camera (%.1f fps), %llu dropped at capture, %llu "
                "processed, %llu replaced before display, %llu displayed (%.1f fps, %.1f%%)",
                m_entry->name.c_str(), arrived, arrived / seconds,
                (unsigned long long)counters.dropped.load(),
                (unsigned long long)counters.processed.load(),
                (unsigned long long)m_sink.replacedFrames(), (unsigned long long)m_displayed,
                shown / seconds, arrived > 0 ? 100.0 * shown / arrived : 0.0);
    return line;
}

FXString CCapView::rateText() {
    const auto now = std::chrono::steady_clock::now();
    const uint64_t captured = m_device ? m_device->counters().processed.load() : 0;
    const double seconds = std::chrono::duration<double>(now - m_rateTime).count();
    FXString text;
    if (seconds > 0 && m_rateTime.time_since_epoch().count() != 0)
        text.format("Capture %.1f fps, display %.1f fps", (captured - m_rateCaptured) / seconds,
                    (m_displayed - m_rateDisplayed) / seconds);
    m_rateTime = now;
    m_rateCaptured = captured;
    m_rateDisplayed = m_displayed;
    return text;
}
