#include "CCapView.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "CMainWnd.h"
#include "CSettingTab.h"
#include "base/DisplayColour.h"
#include "capture/CCameraEntry.h"
#include "capture/CCaptureDevice.h"
#include "capture/CDeviceOpener.h"
#include "capture/CTimeTextPainter.h"
#include "display/PreviewMarks.h"
#include "motion/CMotionAlarm.h"
#include "record/CRecordSchedule.h"
#include "session/FrameCounts.h"

using namespace FX;

// clang-format off
FXDEFMAP(CCapView) CCapViewMap[] = {
    FXMAPFUNC(SEL_LEFTBUTTONPRESS, CCapView::ID_CANVAS, CCapView::onActivate),
    FXMAPFUNC(SEL_CLICKED, CCapView::ID_CANVAS, CCapView::onActivate),
    FXMAPFUNC(SEL_SELECTED, 0, CCapView::onActivate),
    FXMAPFUNC(SEL_PAINT, CCapView::ID_CANVAS, CCapView::onPaintCanvas),
    FXMAPFUNC(SEL_IO_READ, CCapView::ID_FRAME_SIGNAL, CCapView::onFrameSignal),
    FXMAPFUNC(SEL_IO_READ, CCapView::ID_MAILBOX_SIGNAL, CCapView::onMailboxSignal),
    FXMAPFUNC(SEL_IO_READ, CCapView::ID_OPEN_SIGNAL, CCapView::onOpenSignal),
};
// clang-format on

FXIMPLEMENT(CCapView, FXMDIChild, CCapViewMap, ARRAYNUMBER(CCapViewMap))

namespace {

// The toolkit's own image path, where the server takes no shared picture.
void ToToolkitColours(const uint32_t* colours, int count, FXColor* out) {
    for (int i = 0; i < count; ++i)
        out[i] = FXRGB(DisplayRed(colours[i]), DisplayGreen(colours[i]), DisplayBlue(colours[i]));
}

} // namespace

CCapView::CCapView(CMainWnd* mainWnd, CCameraEntry* entry)
    : FXMDIChild(mainWnd->mdiClient(), entry->name.c_str(), mainWnd->icons().get(ICON_CAMERA_MINI),
                 mainWnd->mdiMenu(), 0, 30, 30, 352, 288),
      m_main(mainWnd), m_panel(mainWnd->controlPanel()),
      m_session(new CCameraSession(entry, mainWnd->core().sessionLinks(), &CCapView::wakeForMessage,
                                   this)),
      m_sink(&CCapView::wakeForFrame, this), m_shm(getApp()) {
    m_session->setObserver(this);
    m_canvas = new FXCanvas(this, this, ID_CANVAS, LAYOUT_FILL_X | LAYOUT_FILL_Y);
    m_canvas->setBackColor(FXRGB(0, 0, 0));
    m_frameSignal = new FXGUISignal(getApp(), this, ID_FRAME_SIGNAL);
    m_mailboxSignal = new FXGUISignal(getApp(), this, ID_MAILBOX_SIGNAL);
    m_openSignal = new FXGUISignal(getApp(), this, ID_OPEN_SIGNAL);
    m_image = new FXImage(getApp(), nullptr, IMAGE_KEEP | IMAGE_OWNED, 1, 1);
}

// The session's threads post into the mailbox and its signal and fill the
// sink that wakes the frame signal: it ends first, after an open under way,
// whose thread wakes the open signal.
CCapView::~CCapView() {
    endCamera();
    delete m_openSignal;
    delete m_frameSignal;
    delete m_mailboxSignal;
    delete m_image;
    m_shm.release();
    FXMDIClient* client = m_main ? m_main->mdiClient() : nullptr;
    if (client && (!client->getActiveChild() || client->getActiveChild() == this))
        clearControlPanel();
}

void CCapView::endCamera() {
    m_opener.reset();
    m_session.reset();
}

void CCapView::destroy() {
    m_shm.release();
    FXMDIChild::destroy();
}

FXbool CCapView::minimize(FXbool notify) {
    return followShown(FXMDIChild::minimize(notify));
}

FXbool CCapView::restore(FXbool notify) {
    return followShown(FXMDIChild::restore(notify));
}

FXbool CCapView::maximize(FXbool notify) {
    return followShown(FXMDIChild::maximize(notify));
}

FXbool CCapView::followShown(FXbool done) {
    m_sink.setShown(!isMinimized());
    return done;
}

void CCapView::wakeForFrame(void* self) {
    static_cast<CCapView*>(self)->m_frameSignal->signal();
}

void CCapView::wakeForMessage(void* self) {
    static_cast<CCapView*>(self)->m_mailboxSignal->signal();
}

void CCapView::wakeForOpen(void* self) {
    static_cast<CCapView*>(self)->m_openSignal->signal();
}

bool CCapView::openInBackground(int index) {
    create();
    m_openIndex = index;
    m_opener.reset(new CDeviceOpener(&CCapView::wakeForOpen, this));
    if (m_opener->start(index)) {
        m_canvas->update();
        return true;
    }
    m_opener.reset();
    return false;
}

long CCapView::onOpenSignal(FXObject*, FXSelector, void*) {
    if (!m_opener || !m_opener->finished())
        return 1;
    CStr name;
    ICaptureBackend* backend = m_opener->take(name);
    m_opener.reset();
    m_canvas->update();
    if (!backend) {
        m_main->cameraNotOpened(this);
        return 1;
    }
    attachOpened(backend, name);
    return 1;
}

// As an open on the user-interface thread would have ended.
void CCapView::attachOpened(ICaptureBackend* backend, const CStr& name) {
    CCaptureDevice* device = new CCaptureDevice;
    if (!device->open(backend, name.c_str())) {
        delete device;
        m_main->cameraNotOpened(this);
        return;
    }
    if (attachDevice(device) && m_main->mdiClient()->getActiveChild() == this)
        updateControlPanel();
}

bool CCapView::attachDevice(CCaptureDevice* device) {
    create();
    m_image->create();
    setKeepProportions(m_main->keepsProportions());
    followCanvasSize();
    m_panel->enableScheduleGroup(true);
    m_attachTime = std::chrono::steady_clock::now();
    m_attached = m_session->attach(device, &m_sink);
    return m_attached;
}

void CCapView::updateControlPanel() {
    CCaptureDevice* camera = device();
    if (!camera)
        return;
    CameraPanelState state;
    state.device = entry()->name.c_str();
    BITMAPINFOHEADER header;
    int32_t fps;
    if (camera->getFormat(header, fps))
        state.format.format("%d X %d, %d FPS", header.biWidth, header.biHeight, fps);
    state.detect = detectionWanted();
    state.threshold = entry()->motionThreshold;
    if (CMotionAlarm* detector = motion()) {
        state.detectMode = static_cast<int>(detector->mode());
        state.minArea = detector->minArea();
    }
    state.start = scheduleStart();
    state.stop = scheduleStop();
    state.startMode = startMode();
    state.cameraStream = camera->hasOwnStream();
    m_panel->showCamera(state);
    m_panel->enableScheduleGroup(!schedule()->isArmed() && !camera->isRecording());
}

void CCapView::clearControlPanel() {
    m_panel->clearCamera();
    m_panel->enableScheduleGroup(false);
}

long CCapView::onActivate(FXObject* sender, FXSelector sel, void* ptr) {
    if (FXSELID(sel) == 0)
        FXMDIChild::onSelected(sender, sel, ptr);
    if (device())
        updateControlPanel();
    else
        clearControlPanel();
    return 1;
}

void CCapView::followCanvasSize() {
    m_sink.setTargetSize(m_canvas->getWidth(), m_canvas->getHeight());
}

long CCapView::onFrameSignal(FXObject*, FXSelector, void*) {
    if (m_sink.takeFrame(m_picture)) {
        const int width = m_picture.place.width, height = m_picture.place.height;
        markPicture(width, height, m_picture.sourceHeight);
        if (!m_shm.take(m_canvas->id(), m_picture.pixels.data(), width, height)) {
            if (m_image->getWidth() != width || m_image->getHeight() != height)
                m_image->resize(width, height);
            ToToolkitColours(m_picture.pixels.data(), width * height, m_image->getData());
            m_image->render();
        }
        showPicture();
        ++m_displayed;
    }
    followCanvasSize();
    // Not handled as far as the toolkit goes: a handled input starts a pass
    // of update messages over every widget, thirty times a second for a
    // camera, though a new picture changes no other widget. Changes that do
    // (recording, schedule, connection) come through the mailbox.
    return 0;
}

// What the camera does shows on its picture: the red frame of a motion event
// (kept below the time text; in the adaptive mode around what moves), a red dot while recording and
// a clock while a schedule is armed.
void CCapView::markPicture(int width, int height, int sourceHeight) {
    CCaptureDevice* camera = device();
    PreviewMarks marks;
    marks.motion = motion() && motion()->inMotion();
    if (marks.motion)
        motion()->movingRegion(marks.moving);
    marks.recording = camera && camera->isRecording();
    marks.scheduled = schedule() && schedule()->isArmed();
    if (camera && camera->renderer().showTime() && sourceHeight > 0)
        marks.textRows = (CTimeTextPainter::kTextRows * height + sourceHeight - 1) / sourceHeight;
    PaintPreviewMarks(m_picture.pixels.data(), width, height, marks);
    m_motionShown = marks.motion;
    m_recordingShown = marks.recording;
    m_scheduleShown = marks.scheduled;
}

void CCapView::showPicture() {
    if (!m_canvas->id())
        return;
    // A frame still under way when the stream was lost keeps the notice.
    m_reconnectingShown = isReconnecting();
    const bool moved = pictureMoved();
    // A picture put through shared memory needs no drawing context: making
    // one costs the server a graphics context each time.
    if (!m_reconnectingShown && !moved &&
        m_shm.put(m_canvas->id(), m_picture.place.left, m_picture.place.top))
        return;
    FXDCWindow dc(m_canvas);
    if (moved)
        paintBars(dc);
    drawPicture(dc);
    if (m_reconnectingShown)
        drawNotice(dc, "Reconnecting...");
}

bool CCapView::pictureMoved() {
    const bool moved = !(m_picture.place == m_shownPlace);
    m_shownPlace = m_picture.place;
    return moved;
}

// Black around the picture, where a larger picture before it may have been.
void CCapView::paintBars(FXDCWindow& dc) {
    const int width = m_canvas->getWidth(), height = m_canvas->getHeight();
    const CCanvasSink::Place& at = m_picture.place;
    const int right = at.left + at.width, bottom = at.top + at.height;
    dc.setForeground(m_canvas->getBackColor());
    const auto fill = [&dc](int x, int y, int w, int h) {
        if (w > 0 && h > 0)
            dc.fillRectangle(x, y, w, h);
    };
    fill(0, 0, width, at.top);
    fill(0, bottom, width, height - bottom);
    fill(0, at.top, at.left, at.height);
    fill(right, at.top, width - right, at.height);
}

void CCapView::drawPicture(FXDCWindow& dc) {
    if (!m_shm.put(m_canvas->id(), m_picture.place.left, m_picture.place.top))
        dc.drawImage(m_image, m_picture.place.left, m_picture.place.top);
}

// Over the last picture, or grey when none came yet, so that a frozen
// picture is never taken for a live one.
void CCapView::drawNotice(FXDCWindow& dc, const FXString& text) {
    FXFont* font = getApp()->getNormalFont();
    const int width = m_canvas->getWidth(), height = m_canvas->getHeight();
    const int textWidth = font->getTextWidth(text), textHeight = font->getFontHeight();
    constexpr int kPad = 6;
    const int boxWidth = textWidth + 2 * kPad, boxHeight = textHeight + 2 * kPad;
    const int boxX = (width - boxWidth) / 2, boxY = (height - boxHeight) / 2;
    dc.setForeground(FXRGB(0, 0, 0));
    dc.fillRectangle(boxX, boxY, boxWidth, boxHeight);
    dc.setForeground(FXRGB(255, 255, 255));
    dc.drawRectangle(boxX, boxY, boxWidth - 1, boxHeight - 1);
    dc.setFont(font);
    dc.drawText(boxX + kPad, boxY + kPad + font->getFontAscent(), text);
}

long CCapView::onPaintCanvas(FXObject*, FXSelector, void*) {
    FXDCWindow dc(m_canvas);
    const bool connecting = isConnecting();
    const bool reconnecting = !connecting && isReconnecting();
    dc.setForeground((connecting || reconnecting) && m_displayed == 0 ? FXRGB(128, 128, 128)
                                                                      : m_canvas->getBackColor());
    dc.fillRectangle(0, 0, m_canvas->getWidth(), m_canvas->getHeight());
    if (m_displayed > 0)
        drawPicture(dc);
    if (connecting)
        drawNotice(dc, "Connecting...");
    else if (reconnecting)
        drawNotice(dc, "Reconnecting...");
    m_connectingShown = connecting;
    m_reconnectingShown = reconnecting;
    followCanvasSize();
    return 1;
}

long CCapView::onMailboxSignal(FXObject*, FXSelector, void*) {
    m_session->handleMessages();
    return 1;
}

void CCapView::recordingEndedForFullDisk() {
    m_diskFullTitle = true;
    updateTitle();
}

void CCapView::recordingChanged(bool recording) {
    m_recordingTitle = recording;
    m_diskFullTitle = false;
    updateTitle();
}

// "<camera>[, recording...][, disk full][, reconnecting...]"
void CCapView::updateTitle() {
    FXString title(entry()->name.c_str());
    if (m_recordingTitle)
        title.append(", recording...");
    if (m_diskFullTitle)
        title.append(", disk full");
    if (isReconnecting())
        title.append(", reconnecting...");
    setTitle(title);
}

// The notice goes on or off the picture at once, without waiting for a frame.
void CCapView::connectionChanged(bool) {
    updateTitle();
    m_canvas->update();
    if (m_main->currentCamera() == this)
        updateControlPanel();
}

// The panel's detection box follows a command from afar.
void CCapView::detectionChanged(bool) {
    if (m_main->currentCamera() == this)
        updateControlPanel();
}

bool CCapView::detectionWanted() const {
    return (device() && device()->detectorEnabled()) || m_session->detectionPaused();
}

// The schedule group follows only the camera the panel shows.
void CCapView::scheduleChanged(bool busy) {
    if (m_main->currentCamera() == this)
        m_panel->enableScheduleGroup(!busy);
}

// "<camera>: <frame counts>; processed P, replaced before display Q,
// decoded at F fps, displayed at G fps (H% of decoded)"
FXString CCapView::statsLine() const {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_attachTime).count();
    if (!device() || seconds <= 0)
        return FXString();
    const CaptureCounters& counters = device()->counters();
    const double arrived = double(counters.decoded.load());
    const double shown = double(m_displayed);
    const uint64_t displayed = m_displayed;
    FXString line;
    line.format("%s: %s; processed %llu, replaced before display %llu, decoded at %.1f fps, "
                "displayed at %.1f fps (%.1f%% of decoded)",
                entry()->name.c_str(), FrameCountsText(counters, &displayed).c_str(),
                (unsigned long long)counters.processed.load(),
                (unsigned long long)m_sink.replacedFrames(), arrived / seconds, shown / seconds,
                arrived > 0 ? 100.0 * shown / arrived : 0.0);
    return line;
}

FXString CCapView::countsText() const {
    if (!device())
        return FXString();
    const uint64_t displayed = m_displayed;
    return FXString(FrameCountsText(device()->counters(), &displayed).c_str());
}

FXString CCapView::rateText() {
    const auto now = std::chrono::steady_clock::now();
    const uint64_t captured = device() ? device()->counters().processed.load() : 0;
    const double seconds = std::chrono::duration<double>(now - m_rateTime).count();
    FXString text;
    if (seconds > 0 && m_rateTime.time_since_epoch().count() != 0 && device()) {
        const CaptureCounters& counters = device()->counters();
        const unsigned long long reconnects = counters.reconnects.load();
        text.format("Capture %.1f fps, display %.1f fps, %llu dropped, %llu %s",
                    (captured - m_rateCaptured) / seconds,
                    (m_displayed - m_rateDisplayed) / seconds,
                    (unsigned long long)counters.dropped.load(), reconnects,
                    reconnects == 1 ? "reconnect" : "reconnects");
    }
    m_rateTime = now;
    m_rateCaptured = captured;
    m_rateDisplayed = m_displayed;
    return text;
}
