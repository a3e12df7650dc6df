#include "CMainWnd.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CCapView.h"
#include "CSettingTab.h"
#include "HelpPage.h"
#include "WindowPlacement.h"
#include "base/AppGlobals.h"
#include "base/ErrorBox.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "base/OperatorNotice.h"
#include "capture/CCameraEntry.h"
#include "capture/CCaptureDevice.h"
#include "capture/CCaptureService.h"
#include "capture/CVideoFrame.h"
#include "events/CEventRecord.h"
#include "motion/CMotionAlarm.h"
#include "motion/CZoneMask.h"
#include "motion/Retention.h"
#include "mqtt/CMqttBridge.h"
#include "net/DialupPeers.h"
#include "record/CRecordSchedule.h"
#include "settings/CKeySettings.h"
#include "settings/FileReplace.h"
#include "ui/dialogs/CAboutDlg.h"
#include "ui/dialogs/CEventsDlg.h"
#include "ui/dialogs/CNetworkCamerasDlg.h"
#include "ui/dialogs/CSnapShotDlg.h"
#include "ui/dialogs/CZoneDlg.h"
#include "ui/dialogs/DialogParts.h"
#include "web/CWebService.h"

using namespace FX;

// clang-format off
FXDEFMAP(CMainWnd) CMainWndMap[] = {
    FXMAPFUNC(SEL_COMMAND, CMainWnd::ID_CAMERA_SETUP, CMainWnd::onCmdCameraSetup),
    FXMAPFUNC(SEL_COMMAND, CMainWnd::ID_DETECT, CMainWnd::onCmdDetect),
    FXMAPFUNC(SEL_COMMAND, CMainWnd::ID_ACTION_FLAG, CMainWnd::onCmdActionFlag),
    FXMAPFUNC(SEL_COMMAND, CMainWnd::ID_FOLDER, CMainWnd::onFolder),
    FXMAPFUNC(SEL_KEYRELEASE, CMainWnd::ID_FOLDER, CMainWnd::onFolder),
    FXMAPFUNC(SEL_COMMAND, CMainWnd::ID_SOUND_PROGRAM, CMainWnd::onCmdSoundProgram),
    FXMAPFUNC(SEL_COMMAND, CMainWnd::ID_COMPRESSOR, CMainWnd::onCmdCompressor),
    FXMAPFUNC(SEL_COMMAND, CMainWnd::ID_ACCOUNT, CMainWnd::onAccount),
    FXMAPFUNC(SEL_KEYRELEASE, CMainWnd::ID_ACCOUNT, CMainWnd::onAccount),
    FXMAPFUNC(SEL_CHANGED, CMainWnd::ID_ACCOUNT, CMainWnd::onAccount),
    FXMAPFUNC(SEL_COMMAND, CMainWnd::ID_NEW_CAMERA, CMainWnd::onCmdNewCamera),
    FXMAPFUNC(SEL_COMMAND, CMainWnd::ID_PLAY, CMainWnd::onCmdPlay),
    FXMAPFUNC(SEL_COMMAND, CMainWnd::ID_RECORD, CMainWnd::onCmdRecord),
    FXMAPFUNC(SEL_CHANGED, CMainWnd::ID_SCHEDULE_TIME, CMainWnd::onChgScheduleTime),
    FXMAPFUNC(SEL_COMMAND, CMainWnd::ID_HELP, CMainWnd::onCmdHelp),
    FXMAPFUNC(SEL_TIMEOUT, CMainWnd::ID_SAVE_TIMER, CMainWnd::onTimeoutSave),
    FXMAPFUNC(SEL_TIMEOUT, CMainWnd::ID_QUIT_WATCH, CMainWnd::onTimeoutQuitWatch),
    FXMAPFUNC(SEL_TIMEOUT, CMainWnd::ID_STATUS_TIMER, CMainWnd::onTimeoutStatus),
    FXMAPFUNC(SEL_UPDATE, CMainWnd::ID_RECORDING_STATUS, CMainWnd::onUpdRecordingStatus),
    FXMAPFUNC(SEL_COMMAND, CMainWnd::ID_SNAPSHOT, CMainWnd::onCmdSnapshot),
    FXMAPFUNC(SEL_COMMAND, CMainWnd::ID_ZONES, CMainWnd::onCmdZones),
    FXMAPFUNC(SEL_COMMAND, CMainWnd::ID_ABOUT, CMainWnd::onCmdAbout),
    FXMAPFUNC(SEL_COMMAND, CMainWnd::ID_NETWORK_CAMERAS, CMainWnd::onCmdNetworkCameras),
    FXMAPFUNC(SEL_COMMAND, CMainWnd::ID_EVENTS, CMainWnd::onCmdEvents),
    FXMAPFUNC(SEL_COMMAND, CMainWnd::ID_KEEP_PROPORTIONS, CMainWnd::onCmdKeepProportions),
    FXMAPFUNC(SEL_UPDATE, CMainWnd::ID_KEEP_PROPORTIONS, CMainWnd::onUpdKeepProportions),
    FXMAPFUNC(SEL_CHORE, CMainWnd::ID_NOT_OPENED, CMainWnd::onChoreNotOpened),
};
// clang-format on

FXIMPLEMENT(CMainWnd, FXMainWindow, CMainWndMap, ARRAYNUMBER(CMainWndMap))

namespace {

// The window that shows the errors raised below the windows; one at a time.
CMainWnd* g_errorBoxOwner = nullptr;

FXString ChooseExistingFile(FXWindow* owner, const char* title, const char* patterns,
                            const FXString& folder) {
    FXFileDialog dialog(owner, title);
    dialog.setSelectMode(SELECTFILE_EXISTING);
    dialog.setPatternList(patterns);
    // With no folder given, the dialog keeps the start directory it chose itself.
    if (!folder.empty())
        dialog.setDirectory(folder);
    // Cancel gives an empty string, which callers such as onCmdPlay take as "do nothing".
    return dialog.execute(PLACEMENT_SCREEN) ? dialog.getFilename() : FXString();
}

FXString ChooseFolder(FXWindow* owner, const char* title, const FXString& folder) {
    FXDirDialog dialog(owner, title);
    if (!folder.empty())
        dialog.setDirectory(folder);
    return dialog.execute(PLACEMENT_SCREEN) ? dialog.getDirectory() : FXString();
}

} // namespace

// The box's icon, margins and the window frame beside the text.
constexpr int kMessageBoxAllowance_px = 160;

// A long text (a path, a reason) is broken into lines, so that the box does
// not reach past the screen.
void CMainWnd::screenMessageBox(FXWindow* owner, MessageKind kind, const char* caption,
                                const char* text) {
    const int room = owner->getRoot()->getWidth() - kMessageBoxAllowance_px;
    FXString shown;
    for (const FXString& line : WrapWords(text, owner->getApp()->getNormalFont(), room))
        shown += (shown.empty() ? "" : "\n") + line;
    if (kind == MessageKind::Error)
        FXMessageBox::error(owner, MBOX_OK, caption, "%s", shown.text());
    else
        FXMessageBox::information(owner, MBOX_OK, caption, "%s", shown.text());
}

CMainWnd::CMainWnd(FXApp* app)
    : FXMainWindow(app, "Ombrel", nullptr, nullptr, DECOR_ALL, 0, 0, 800, 600), m_icons(app),
      m_peersFolder(kDefaultPeersFolder) {
    buildMenuBar();
    buildToolBar();
    buildStatusBar();
    FXHorizontalFrame* work = new FXHorizontalFrame(
        this, LAYOUT_FILL_X | LAYOUT_FILL_Y | FRAME_SUNKEN, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4);
    m_panel = new CSettingTab(work, this);
    m_mdiClient = new FXMDIClient(work, LAYOUT_FILL_X | LAYOUT_FILL_Y | FRAME_SUNKEN | FRAME_THICK);
    m_mdiMenu = new FXMDIMenu(this, m_mdiClient);
    buildMdiButtons();
    buildMenus();
    m_toolTip = new FXToolTip(app);
    m_messageBox = screenMessageBox;
    m_fileChooser = ChooseExistingFile;
    m_folderChooser = ChooseFolder;
}

void CMainWnd::create() {
    setIcon(m_icons.get(ICON_APP));
    recolourIcons();
    FXMainWindow::create();
    m_toolTip->create();
    g_errorBoxOwner = this;
    SetErrorBoxHandler(&CMainWnd::showErrorBox);
    m_settingsPath = g_appDir + "/ombrel.ini";
    // The stored network cameras are part of the device list.
    m_settings.load(m_settingsPath.c_str());
    m_core.loadNetworkCameras();
    CCaptureDevice::enumerateDevices(m_devices);
    m_panel->loadFromSettings();
    makeAlarmFolders();
    showKeyFileWarning();
    auto webPage = std::make_unique<CWebService>();
    m_webPage = webPage.get();
    m_core.addService(std::move(webPage));
    auto mqtt = std::make_unique<CMqttBridge>();
    m_mqtt = mqtt.get();
    m_core.addService(std::move(mqtt));
    m_core.startDelivery(m_peersFolder.c_str());
    StartRetention(m_settings);
    installHelpPage();
    getApp()->addTimeout(this, ID_SAVE_TIMER, kSaveInterval_ms);
    getApp()->addTimeout(this, ID_QUIT_WATCH, kQuitWatch_ms);
    getApp()->addTimeout(this, ID_STATUS_TIMER, kStatusInterval_ms);
    placeInWorkArea(m_panel->maximizeMainWindow());
    m_panel->hide();
    m_panel->show();
    if (const int reason = m_settings.readFailure()) {
        showMessage("Settings file",
                    CProgramCore::unreadableSettingsText(m_settingsPath, reason).c_str(),
                    MessageKind::Error);
        // A stop asked for while the box was up ended only the box's own loop.
        getApp()->addTimeout(this, ID_QUIT_WATCH, kQuitWatch_ms);
    }
    if (m_openAllAtStart || m_panel->openAllDevices())
        openAllCameras();
}

// Centred on the screen as the toolkit would, the frame's title bar would lie
// above a screen no larger than the window, and desktop panels would cover
// its edges: the window, frame and all, goes inside the work area.
void CMainWnd::placeInWorkArea(bool maximized) {
    const PlaceRect place = FitInWorkArea(ScreenWorkArea(getApp()), WindowFrameExtents(this),
                                          getWidth(), getHeight(), maximized);
    position(place.x, place.y, place.w, place.h);
    show(PLACEMENT_DEFAULT);
}

// Sends one "new camera" command per listed device. A pass opens the next free entry, not entry i:
// with three devices of which one fails to open, the third pass finds nothing more and shows the
// message of onCmdNewCamera.
void CMainWnd::openAllCameras() {
    const int count = m_devices.count();
    for (int i = 0; i < count; ++i)
        onCmdNewCamera(this, FXSEL(SEL_COMMAND, ID_NEW_CAMERA), nullptr);
    // The start option set by setOpenAllAtStart wins over the panel's choice, which counts only
    // without it.
    const bool tile = m_openAllAtStart || m_panel->tileVideoWindows();
    const FXSelector arrange =
        tile ? FXMDIClient::ID_MDI_TILEHORIZONTAL : FXMDIClient::ID_MDI_CASCADE;
    m_mdiClient->handle(this, FXSEL(SEL_COMMAND, arrange), nullptr);
}

// The help page ships inside the program and is put into the program
// folder when it is not there, so an edited page is kept. It is written
// whole or not at all: a full disk never leaves a cut-off page, and an
// empty one (from an older run) is written again.
void CMainWnd::installHelpPage() {
    const CStr path = g_appDir + "/index.htm";
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && info.st_size > 0)
        return;
    // The page goes through a buffer first. If append takes fewer bytes than kHelpPageSize, the &&
    // skips ReplaceFile, and the failure is only logged: a missing help page does not stop the
    // start.
    CByteBuffer page;
    if (page.append(kHelpPage, static_cast<int32_t>(kHelpPageSize)) ==
            static_cast<int32_t>(kHelpPageSize) &&
        ReplaceFile(path.c_str(), page, 0))
        return;
    CStr line;
    line.format("The help page %s cannot be written (%s)", path.c_str(), strerror(errno));
    WriteLog(line.c_str());
}

CMainWnd::~CMainWnd() {
    g_quit = 1;
    if (g_errorBoxOwner == this) {
        SetErrorBoxHandler(nullptr);
        g_errorBoxOwner = nullptr;
    }
    getApp()->removeTimeout(this, ID_SAVE_TIMER);
    getApp()->removeTimeout(this, ID_QUIT_WATCH);
    getApp()->removeTimeout(this, ID_STATUS_TIMER);
    getApp()->removeChore(this, ID_NOT_OPENED);
    if (m_printStats)
        printStats();
    m_core.stopServices();
    delete m_eventsDlg;
    m_eventsDlg = nullptr;
    closeCameraWindows();
    delete m_mdiClient;
    m_mdiClient = nullptr;
    for (FXMenuPane*& pane : m_panes) {
        delete pane;
        pane = nullptr;
    }
    delete m_mdiMenu;
    m_mdiMenu = nullptr;
    endCore();
    m_devices.clear(true);
    m_retiredDevices.clear(true);
    delete m_toolTip;
}

// Once the camera windows have ended.
void CMainWnd::endCore() {
    StopRetention();
    if (m_settings.isModified())
        m_settings.save();
    m_core.stopDelivery();
}

// The toolkit's windows live on the X server, so none is touched: each
// camera's session ends (its recording closed with its index), then the rest.
void CMainWnd::endWithoutDisplay() {
    g_quit = 1;
    for (FXWindow* child = m_mdiClient->getFirst(); child; child = child->getNext())
        if (CCapView* view = dynamic_cast<CCapView*>(child))
            view->endCamera();
    endCore();
}

// Each camera window closes as the Delete command would close it, so its
// teardown still finds the MDI client whole.
void CMainWnd::closeCameraWindows() {
    // close(FALSE) asks no target for consent and deletes the child, so the loop takes the first
    // child anew each round. Stepping on with getNext from a closed child would read a deleted
    // object.
    while (FXMDIChild* child = dynamic_cast<FXMDIChild*>(m_mdiClient->getFirst()))
        child->close(FALSE);
}

// Walks the MDI children and closes the first camera window whose entry has this name; without a
// match nothing happens.
void CMainWnd::closeCameraWindow(const char* cameraName) {
    for (FXWindow* child = m_mdiClient->getFirst(); child; child = child->getNext()) {
        CCapView* view = dynamic_cast<CCapView*>(child);
        if (view && view->entry() && view->entry()->name.equals(cameraName)) {
            view->close(FALSE);
            // Leaves at once, because the closed child can no longer be asked for its successor.
            return;
        }
    }
}

// Prints a line for each open window with a device, then the CPU time of the whole process, user
// and system together, spread over the frames those windows displayed. For example, 3 s of CPU
// time and 1500 frames give 2.00 ms per frame.
void CMainWnd::printStats() {
    uint64_t displayed = 0;
    for (FXWindow* child = m_mdiClient->getFirst(); child; child = child->getNext()) {
        CCapView* view = dynamic_cast<CCapView*>(child);
        if (!view || !view->device())
            continue;
        printf("%s\n", view->statsLine().text());
        displayed += view->displayedFrames();
    }
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    const double cpu_s = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // With no frame displayed the result is 0.0 instead of a division by zero.
    printf("CPU time %.2f s, %.2f ms per displayed frame\n", cpu_s,
           displayed ? cpu_s * 1000.0 / displayed : 0.0);
    fflush(stdout);
}

// Static, so that it can serve as a plain callback; g_errorBoxOwner leads it back to the window.
// The text comes first here and the caption second, the reverse of showMessage.
void CMainWnd::showErrorBox(const char* text, const char* caption) {
    if (g_errorBoxOwner)
        g_errorBoxOwner->showMessage(caption, text, MessageKind::Error);
}

void CMainWnd::showMessage(const char* caption, const char* text, MessageKind kind) {
    showMessage(this, caption, text, kind);
}

void CMainWnd::showMessage(FXWindow* owner, const char* caption, const char* text,
                           MessageKind kind) {
    // The one place where messages reach the operator. m_messageBox must hold a function, since
    // calling an empty std::function throws.
    m_messageBox(owner, kind, caption, text);
}

CCapView* CMainWnd::currentCamera() const {
    // The cast gives null both when no child is active and when the active child is not a camera
    // window, so one test covers these cases.
    CCapView* view = dynamic_cast<CCapView*>(m_mdiClient->getActiveChild());
    return view && view->device() ? view : nullptr;
}

long CMainWnd::onCmdNewCamera(FXObject*, FXSelector, void*) {
    if (!openNextCamera(0))
        showNoMoreCameras();
    return 1;
}

void CMainWnd::showNoMoreCameras() {
    FXString text("No ");
    if (m_mdiClient->getFirst())
        text += "more ";
    text += "video device availiable!";
    showMessage("Ombrel", text.text());
}

void CMainWnd::cameraNotOpened(CCapView* view) {
    getApp()->addChore(this, ID_NOT_OPENED, view);
}

long CMainWnd::onChoreNotOpened(FXObject*, FXSelector, void* ptr) {
    for (FXWindow* child = m_mdiClient->getFirst(); child; child = child->getNext()) {
        if (child != ptr)
            continue;
        CCapView* view = static_cast<CCapView*>(ptr);
        const int next = view->openIndex() + 1;
        view->close(FALSE);
        if (!openNextCamera(next))
            showNoMoreCameras();
        break;
    }
    return 1;
}

// One device object serves every attempt; the first free entry that opens
// gets a window. A network camera's window comes at once and its camera
// opens in the background, as its answer can take seconds.
bool CMainWnd::openNextCamera(int from) {
    std::unique_ptr<CCaptureDevice> device(new CCaptureDevice);
    const int count = m_devices.count();
    for (int i = from; i < count; ++i) {
        CCameraEntry* entry = static_cast<CCameraEntry*>(m_devices.at(i));
        if (entry->inUse)
            continue;
        const bool background = CCaptureService::isNetworkCamera(i);
        if (!background && !device->open(i)) {
            device->release();
            continue;
        }
        entry->inUse = 1;
        CCapView* view = new CCapView(this, entry);
        const bool placed = placeNewCamera(view);
        m_mdiClient->setActiveChild(view, TRUE);
        if (background) {
            if (!view->openInBackground(i))
                cameraNotOpened(view);
        } else if (view->attachDevice(device.release())) {
            view->updateControlPanel();
        }
        if (!placed)
            m_mdiClient->handle(this, FXSEL(SEL_COMMAND, FXMDIClient::ID_MDI_TILEHORIZONTAL),
                                nullptr);
        return true;
    }
    return false;
}

// Each new window goes where none of the shown ones sits, so none hides
// another; false when the client has no such place left (all are then
// tiled). At start the client may not have been laid out yet.
bool CMainWnd::placeNewCamera(CCapView* view) {
    if (m_mdiClient->getWidth() <= 1 || m_mdiClient->getHeight() <= 1)
        layout();
    std::vector<FXPoint> taken;
    for (FXWindow* child = m_mdiClient->getFirst(); child; child = child->getNext()) {
        FXMDIChild* other = dynamic_cast<FXMDIChild*>(child);
        if (other && other != view && other->shown() && !other->isMinimized())
            taken.push_back(
                FXPoint(static_cast<FXshort>(other->getX()), static_cast<FXshort>(other->getY())));
    }
    PlaceRect place;
    if (!CascadePlace(taken, m_mdiClient->getWidth(), m_mdiClient->getHeight(), view->getWidth(),
                      view->getHeight(), place))
        return taken.empty();
    view->position(place.x, place.y, place.w, place.h);
    return true;
}

long CMainWnd::onCmdNetworkCameras(FXObject*, FXSelector, void*) {
    CNetworkCamerasDlg dialog(this, m_core.networkCameras());
    dialog.execute(PLACEMENT_SCREEN);
    if (dialog.changed())
        networkCamerasChanged(dialog.renames());
    return 1;
}

// One window for the run, made at the first opening; opened again it
// shows the newest events.
long CMainWnd::onCmdEvents(FXObject*, FXSelector, void*) {
    if (!m_eventsDlg) {
        m_eventsDlg = new CEventsDlg(this, CEventRecord::DefaultPath());
        m_eventsDlg->create();
    }
    m_eventsDlg->showNewest();
    return 1;
}

void CMainWnd::networkCamerasChanged(const NetworkCameraRenames& renames) {
    // Publishing comes first, since refreshDevices lists the cameras again right after it.
    m_core.publishNetworkCameras(renames);
    refreshDevices();
}

// Open windows keep their entry objects: an entry in use moves into the new
// list under its name, or is kept aside while its window lives.
void CMainWnd::refreshDevices() {
    // The temporary list does not own its records; they move on to m_devices or are deleted below.
    CLockedList fresh(false);
    CCaptureDevice::enumerateDevices(fresh);
    std::vector<CCameraEntry*> open;
    for (int i = 0; i < m_devices.count(); ++i) {
        CCameraEntry* entry = static_cast<CCameraEntry*>(m_devices.at(i));
        if (entry->inUse)
            open.push_back(entry);
        else
            delete entry;
    }
    // Clears without deleting: the free entries are already deleted and the others are still held
    // in open.
    m_devices.clear(false);
    for (int i = 0; i < fresh.count(); ++i) {
        CCameraEntry* entry = static_cast<CCameraEntry*>(fresh.at(i));
        for (CCameraEntry*& kept : open) {
            if (kept && kept->name.equals(entry->name.c_str())) {
                delete entry;
                entry = kept;
                // A matched entry is struck out, so a second camera of the same name cannot take
                // the same object, and the last loop does not retire it.
                kept = nullptr;
                break;
            }
        }
        m_devices.append(entry);
    }
    fresh.clear(false);
    for (CCameraEntry* kept : open)
        if (kept)
            m_retiredDevices.append(kept);
}

long CMainWnd::onCmdPlay(FXObject*, FXSelector, void*) {
    // The panel's film folder is taken only while m_playFolder is still empty.
    if (m_playFolder.empty())
        m_playFolder = m_panel->aviFolder();
    const FXString path = m_fileChooser(this, "Choose a film file.", "Movie(*.avi)", m_playFolder);
    if (!path.empty())
        openDesktopFile(path);
    return 1;
}

// Serves three controls. The panel's binding of the sender tells the two start mode choices apart;
// another sender, such as a record button, toggles recording.
long CMainWnd::onCmdRecord(FXObject* sender, FXSelector, void*) {
    CCapView* view = currentCamera();
    if (!view)
        return 1;
    switch (m_panel->bindingOf(sender).role) {
    case PanelRole::StartImmediately:
        chooseStartMode(view, CCapView::START_IMMEDIATELY);
        break;
    case PanelRole::StartBySchedule:
        chooseStartMode(view, CCapView::START_BY_SCHEDULE);
        break;
    default:
        toggleRecordOf(view);
        break;
    }
    return 1;
}

// Recording, a schedule waiting or running, or the start mode decide.
void CMainWnd::toggleRecordOf(CCapView* view) {
    const bool armed = view->schedule()->isArmed();
    if (view->device()->isRecording()) {
        if (armed) {
            view->cancelSchedule();
            return;
        }
        // The schedule group is locked while a recording or schedule started here runs. It is
        // locked only after armSchedule or toggleRecording reports success, so a failed start
        // leaves the fields usable.
        m_panel->enableScheduleGroup(true);
        view->toggleRecording();
    } else if (view->startMode() == CCapView::START_BY_SCHEDULE) {
        if (armed)
            view->cancelSchedule();
        else if (view->armSchedule())
            m_panel->enableScheduleGroup(false);
    } else if (view->toggleRecording()) {
        m_panel->enableScheduleGroup(false);
    }
}

// The frame thread answers the request on its own; a camera that sends
// nothing is reported instead of waited for without end. Null when there
// is no picture, the operator told why.
CCapView* CMainWnd::takePicture(const char* purpose, CVideoFrame& frame) {
    CCapView* view = currentCamera();
    if (!view) {
        showMessage(purpose, "There is no camera window to take a picture from.");
        return nullptr;
    }
    // Blocks the window's thread for up to kSnapshotWait_ms, 3 seconds. takeLatest is tried only
    // after a frame has arrived, and a failure of either ends in the same message.
    if (!view->device()->waitForFrame(kSnapshotWait_ms) || !view->device()->takeLatest(frame)) {
        CStr line;
        line.format("%s of %s failed: no frame within %u ms", purpose, view->entry()->name.c_str(),
                    kSnapshotWait_ms);
        WriteLog(line.c_str());
        showMessage(purpose, "The camera sent no picture. Is it running?", MessageKind::Error);
        return nullptr;
    }
    return view;
}

// Shared by the snapshot and zone commands for a frame that their dialog's fill refuses. The log
// gets the technical cause, the operator a plainer text.
void CMainWnd::pictureUnusable(const char* purpose) {
    CStr line;
    line.format("%s failed: the frame is not a 24-bit picture", purpose);
    WriteLog(line.c_str());
    showMessage(purpose, "The camera's picture cannot be shown.", MessageKind::Error);
}

long CMainWnd::onCmdSnapshot(FXObject*, FXSelector, void*) {
    // Declared before the dialog, so the frame outlives it.
    CVideoFrame frame;
    CCapView* view = takePicture("Snapshot", frame);
    if (!view)
        return 1;
    CSnapShotDlg dialog(this);
    if (!dialog.fill(frame, view->entry()->name.c_str())) {
        pictureUnusable("Snapshot");
        return 1;
    }
    dialog.execute(PLACEMENT_SCREEN);
    return 1;
}

// The mask is stored and handed to the detector only when OK closes the editor.
long CMainWnd::onCmdZones(FXObject*, FXSelector, void*) {
    CVideoFrame frame;
    CCapView* view = takePicture("Zones", frame);
    if (!view)
        return 1;
    const char* camera = view->entry()->name.c_str();
    CStr stored;
    // The camera's name is the settings section. Without a stored mask the text is empty, and
    // FromStored gets that.
    m_settings.getString(camera, Schema::MASK, "", stored);
    CZoneDlg dialog(this, view->device(), CZoneMask::FromStored(stored.c_str(), camera));
    if (!dialog.fill(frame)) {
        pictureUnusable("Zones");
        return 1;
    }
    // Cancel leaves here, before the settings or the running detector are touched.
    if (!dialog.execute(PLACEMENT_SCREEN))
        return 1;
    m_settings.setString(camera, Schema::MASK, dialog.mask().toText().c_str());
    // A view without a motion object has no detector to update; the mask is then only stored.
    if (view->motion())
        view->motion()->setZoneMask(dialog.mask());
    CStr line;
    line.format("Zones of camera %s: %d of %d cells ignored", camera, dialog.mask().ignoredCells(),
                CZoneMask::kCells);
    WriteLog(line.c_str());
    return 1;
}

long CMainWnd::onCmdAbout(FXObject*, FXSelector, void*) {
    CAboutDlg dialog(this);
    dialog.execute(PLACEMENT_SCREEN);
    return 1;
}

long CMainWnd::onCmdHelp(FXObject*, FXSelector, void*) {
    // The same path that installHelpPage fills at start.
    openDesktopFile(FXString(g_appDir.c_str()) + "/index.htm");
    return 1;
}

// Without a viewer nothing would happen at all, so the operator is told
// what is missing.
void CMainWnd::openDesktopFile(const FXString& path) {
    CStr reason;
    if (m_opener.open(path.text(), reason))
        return;
    CStr text;
    text.format("%s cannot be opened: %s. Install the package xdg-utils, which provides it.",
                path.text(), reason.c_str());
    WriteLog(text.c_str());
    showMessage("Ombrel", text.c_str(), MessageKind::Error);
}

// The timer is added again only at the end, so it does not fire again while a box from
// reportFailedViewers is open.
long CMainWnd::onTimeoutSave(FXObject*, FXSelector, void*) {
    m_settings.save();
    reportFailedViewers();
    getApp()->addTimeout(this, ID_SAVE_TIMER, kSaveInterval_ms);
    return 1;
}

long CMainWnd::onTimeoutQuitWatch(FXObject*, FXSelector, void*) {
    // The flag is polled, so whoever sets g_quit need not call into the toolkit; the window reacts
    // within about 100 ms. After exit the timer is not armed again.
    if (g_quit.load()) {
        getApp()->exit(0);
        return 1;
    }
    getApp()->addTimeout(this, ID_QUIT_WATCH, kQuitWatch_ms);
    // Not handled as far as the toolkit goes: a handled timer starts a pass
    // of update messages over every widget, here ten times a second for a
    // look at one flag. The status timer's pass each second remains.
    return 0;
}

// Asked by the toolkit whenever it refreshes the window, so the count
// follows every start and stop at once.
long CMainWnd::onUpdRecordingStatus(FXObject* sender, FXSelector, void*) {
    int recording = 0, armed = 0, reconnecting = 0;
    unsigned long long reconnects = 0;
    FXString lostStreams; // a camera with two streams: which one is lost
    for (FXWindow* child = m_mdiClient->getFirst(); child; child = child->getNext()) {
        CCapView* view = dynamic_cast<CCapView*>(child);
        if (!view || !view->device())
            continue;
        recording += view->device()->isRecording() ? 1 : 0;
        armed += view->schedule()->isArmed() ? 1 : 0;
        reconnecting += view->isReconnecting() ? 1 : 0;
        reconnects += view->device()->counters().reconnects.load();
        if (const char* lost = view->device()->lostStreams())
            lostStreams += FXString().format(", %s: %s lost", view->device()->name(), lost);
    }
    FXString text;
    const auto add = [&text](unsigned long long count, const char* one, const char* many) {
        if (count > 0)
            text += FXString().format("%s%llu %s", text.empty() ? "" : ", ", count,
                                      count == 1 ? one : many);
    };
    add(recording, "camera recording", "cameras recording");
    add(armed, "schedule armed", "schedules armed");
    add(reconnects, "reconnect", "reconnects");
    add(reconnecting, "camera reconnecting", "cameras reconnecting");
    if (!lostStreams.empty())
        text += text.empty() ? lostStreams.after(' ') : lostStreams;
    FXLabel* label = static_cast<FXLabel*>(sender);
    if (label->getText() != text)
        label->setText(text);
    if (text.empty())
        label->hide();
    else
        label->show();
    return 1;
}

// As the headless program does; the alarm tries again at each event.
void CMainWnd::makeAlarmFolders() {
    // A folder that cannot be made does not stop the start; the problem goes to the log and the
    // status line instead of a box.
    for (const CStr& problem : m_core.makeAlarmFolders()) {
        WriteLog(problem.c_str());
        showStatus(problem.c_str());
    }
}

// The terminal and the log had it at start, which an operator who started
// the program from the desktop never sees.
void CMainWnd::showKeyFileWarning() {
    const CKeySettings keys = CKeySettings::current();
    if (!keys.warning().isEmpty())
        showStatus(CKeySettings::Notice(g_appDir.c_str(), keys.warning().c_str()).c_str());
}

// A viewer that started but could not show the file is as much a failure
// to the operator as one that could not start.
void CMainWnd::reportFailedViewers() {
    for (const CStr& failure : m_opener.reapFinished())
        showMessage("Ombrel", failure.c_str(), MessageKind::Error);
}

long CMainWnd::onTimeoutStatus(FXObject*, FXSelector, void*) {
    reportFailedViewers();
    // Looked up after the failure boxes, since the operator may have changed the active window
    // while one was open. Without a camera both label texts are cleared.
    CCapView* view = currentCamera();
    m_rateLabel->setText(view ? view->rateText() : FXString());
    m_rateLabel->setTipText(view ? view->countsText() : FXString());
    CStr notice;
    // m_noticeSeen remembers the last notice shown, so the line is set only for a newer one and
    // otherwise keeps its text.
    if (TakeOperatorNotice(m_noticeSeen, notice))
        m_statusLine->setNormalText(notice.c_str());
    getApp()->addTimeout(this, ID_STATUS_TIMER, kStatusInterval_ms);
    return 1;
}
