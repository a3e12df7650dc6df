#pragma once

#include <fx.h>

#include <functional>
#include <memory>

#include "base/CDesktopOpener.h"
#include "base/CLockedList.h"
#include "session/CProgramCore.h"
#include "ui/icons/CIconSet.h"

class CCapView;
class CMqttBridge;
class CVideoFrame;
class CCaptureDevice;
class CSettingTab;
struct PanelBinding;
class CWebService;

// The main window: menubar, toolbar, status bar, the camera windows in an
// MDI client and the control panel at the right. Owns what exists once per
// program and is the target of every menu, toolbar and panel command.
class CMainWnd : public FX::FXMainWindow {
    FXDECLARE(CMainWnd)

  public:
    enum {
        ID_CAMERA_SETUP = FX::FXMainWindow::ID_LAST,
        ID_DETECT,
        ID_ACTION_FLAG,
        ID_FOLDER,
        ID_SOUND_PROGRAM,
        ID_COMPRESSOR,
        ID_ACCOUNT,
        ID_NEW_CAMERA,
        ID_PLAY,
        ID_SNAPSHOT,
        ID_RECORD,
        ID_SCHEDULE_TIME,
        ID_HELP,
        ID_ABOUT,
        ID_SAVE_TIMER,
        ID_QUIT_WATCH,
        ID_STATUS_TIMER,
        ID_RECORDING_STATUS,
        ID_NETWORK_CAMERAS,
        ID_ZONES,
        ID_KEEP_PROPORTIONS,
        ID_EVENTS,
        ID_NOT_OPENED,
        ID_LAST
    };

    static constexpr FX::FXuint kSaveInterval_ms = 10000;
    static constexpr FX::FXuint kQuitWatch_ms = 100;
    static constexpr FX::FXuint kStatusInterval_ms = 1000;
    // How long the snapshot command waits for the camera's next frame.
    static constexpr unsigned kSnapshotWait_ms = CCameraSession::kSnapshotWait_ms;

    enum class MessageKind { Information, Error };
    // Shows a message to the operator; tests replace it to see the texts.
    using MessageBoxFn = std::function<void(FX::FXWindow* owner, MessageKind kind,
                                            const char* caption, const char* text)>;
    // Asks for an existing file; an empty result means cancelled.
    using FileChooserFn = std::function<FX::FXString(
        FX::FXWindow* owner, const char* title, const char* patterns, const FX::FXString& folder)>;
    // Asks for a folder, starting in folder; an empty result means cancelled.
    using FolderChooserFn = std::function<FX::FXString(FX::FXWindow* owner, const char* title,
                                                       const FX::FXString& folder)>;

    explicit CMainWnd(FX::FXApp* app);
    ~CMainWnd() override;
    void create() override;

    long onCmdCameraSetup(FX::FXObject*, FX::FXSelector, void*);
    long onCmdDetect(FX::FXObject*, FX::FXSelector, void*);
    long onCmdActionFlag(FX::FXObject*, FX::FXSelector, void*);
    long onFolder(FX::FXObject*, FX::FXSelector, void*);
    long onCmdSoundProgram(FX::FXObject*, FX::FXSelector, void*);
    long onCmdCompressor(FX::FXObject*, FX::FXSelector, void*);
    long onAccount(FX::FXObject*, FX::FXSelector, void*);
    long onCmdNewCamera(FX::FXObject*, FX::FXSelector, void*);
    long onCmdPlay(FX::FXObject*, FX::FXSelector, void*);
    long onCmdRecord(FX::FXObject*, FX::FXSelector, void*);
    long onCmdSnapshot(FX::FXObject*, FX::FXSelector, void*);
    long onCmdZones(FX::FXObject*, FX::FXSelector, void*);
    long onCmdAbout(FX::FXObject*, FX::FXSelector, void*);
    long onCmdNetworkCameras(FX::FXObject*, FX::FXSelector, void*);
    long onCmdEvents(FX::FXObject*, FX::FXSelector, void*);
    long onChgScheduleTime(FX::FXObject*, FX::FXSelector, void*);
    long onCmdHelp(FX::FXObject*, FX::FXSelector, void*);
    long onTimeoutSave(FX::FXObject*, FX::FXSelector, void*);
    long onTimeoutQuitWatch(FX::FXObject*, FX::FXSelector, void*);
    long onTimeoutStatus(FX::FXObject*, FX::FXSelector, void*);
    long onUpdRecordingStatus(FX::FXObject*, FX::FXSelector, void*);
    long onCmdKeepProportions(FX::FXObject*, FX::FXSelector, void*);
    long onUpdKeepProportions(FX::FXObject*, FX::FXSelector, void*);
    long onChoreNotOpened(FX::FXObject*, FX::FXSelector, void*);

    // A camera window opening in the background found its camera cannot be
    // opened: once its handler has returned the window closes, and the next
    // free camera after it opens as the new camera command would have.
    void cameraNotOpened(CCapView* view);

    // The stored choice of the View menu's "Keep picture proportions".
    bool keepsProportions();
    // The active camera window when it has a device attached, else null.
    CCapView* currentCamera() const;
    CProgramCore& core() { return m_core; }
    CIniFile& settings() { return m_core.settings(); }
    CPanelValues& panelValues() { return m_core.panelValues(); }
    CAlarmSound& alarmSound() { return m_core.alarmSound(); }
    // The device list (CCameraEntry records) in the capture service's order.
    CLockedList& devices() { return m_devices; }
    CNetworkCameraList& networkCameras() { return m_core.networkCameras(); }
    // Lists the cameras again after the stored network cameras changed;
    // the entries of open camera windows stay theirs.
    void networkCamerasChanged(const NetworkCameraRenames& renames = {});
    // The X server is gone: ends every camera and what the teardown ends
    // besides the windows, saving the settings, with no call that would
    // reach the server.
    void endWithoutDisplay();
    // Closes the window of the camera of that name, if one is open.
    void closeCameraWindow(const char* cameraName);
    // Whom the alarm actions wake with MSG_SEND_MAIL and MSG_SEND_FTP; 0 when the
    // delivery worker does not run.
    uint32_t deliveryThreadId() const { return m_core.deliveryThreadId(); }
    // The folder of the dial-up peers that the connection list shows; set
    // before create.
    const CStr& peersFolder() const { return m_peersFolder; }
    void setPeersFolder(const char* folder) { m_peersFolder = folder; }
    // Print each camera's frame counts and the CPU time per shown frame at exit.
    void setPrintStats(bool on) { m_printStats = on; }
    // Opens and tiles every camera at start, whatever the start-up settings say.
    void setOpenAllAtStart(bool on) { m_openAllAtStart = on; }
    FX::FXLabel* rateLabel() const { return m_rateLabel; }
    // How many cameras record and how many schedules wait, in the status bar.
    FX::FXLabel* recordingLabel() const { return m_recordingLabel; }
    // The status bar's own line: what the program last had to tell the
    // operator without a box (an alarm folder that cannot be made).
    FX::FXStatusLine* statusLine() const { return m_statusLine; }
    void showStatus(const char* text);

    CIconSet& icons() { return m_icons; }
    CSettingTab* controlPanel() const { return m_panel; }
    FX::FXMDIClient* mdiClient() const { return m_mdiClient; }
    FX::FXMDIMenu* mdiMenu() const { return m_mdiMenu; }
    FX::FXToolBar* toolBar() const { return m_toolBar; }
    FX::FXButton* recordButton() const { return m_recordButton; }
    FX::FXButton* stopSoundButton() const { return m_stopSoundButton; }
    FX::FXMenuPane* menuPane(int index) const { return m_panes[index]; }

    void showMessage(const char* caption, const char* text,
                     MessageKind kind = MessageKind::Information);
    // The same, over one of the system's dialogs.
    void showMessage(FX::FXWindow* owner, const char* caption, const char* text,
                     MessageKind kind = MessageKind::Information);
    void setMessageBox(MessageBoxFn fn) { m_messageBox = std::move(fn); }
    // The message box shown unless a test replaces it.
    static void screenMessageBox(FX::FXWindow* owner, MessageKind kind, const char* caption,
                                 const char* text);
    // Opens a file or folder with the desktop's viewer; a viewer that cannot
    // be started is told and logged.
    void openDesktopFile(const FX::FXString& path);
    // The events window, once opened; null before.
    class CEventsDlg* eventsWindow() const {
        return m_eventsDlg;
    }
    void setFileChooser(FileChooserFn fn) { m_fileChooser = std::move(fn); }
    void setFolderChooser(FolderChooserFn fn) { m_folderChooser = std::move(fn); }

  protected:
    CMainWnd() = default;

  private:
    CCapView* takePicture(const char* purpose, CVideoFrame& frame);
    void pictureUnusable(const char* purpose);
    void buildMenuBar();
    void buildToolBar();
    void buildStatusBar();
    void makeAlarmFolders();
    void showKeyFileWarning();
    void buildMdiButtons();
    void buildMenus();
    void recolourIcons();
    void reportFailedViewers();
    // The first free camera from that index on gets a window.
    bool openNextCamera(int from);
    void showNoMoreCameras();
    bool placeNewCamera(CCapView* view);
    void placeInWorkArea(bool maximized);
    void toggleRecordOf(CCapView* view);
    // Panel handlers' parts; a binding says what the sender stands for.
    void runCameraDialog(CCapView* view, bool properties);
    void chooseStartMode(CCapView* view, int mode);
    void chooseDetectMode(CCapView* view, int mode);
    void storeDetectNumber(CCapView* view, int value);
    void storeNumber(const PanelBinding& binding, int value);
    // Stores the text of a panel field that sent a key release; false for
    // any other sender.
    bool storeFieldText(FX::FXObject* sender, const PanelBinding& binding);
    void refusePortInServer(FX::FXObject* sender, const PanelBinding& binding);
    void onAccountCommand(const PanelBinding& binding, FX::FXObject* sender, int value);
    // "Connect": the MQTT bridge again with the stored settings.
    void connectMqtt();
    void browse(const PanelBinding& binding, const FX::FXString& path);
    void storeText(const TextSetting& setting, const char* text);
    void setWebUser();
    void restartWebPage();
    void openAllCameras();
    void refreshDevices();
    void installHelpPage();
    void printStats();
    void closeCameraWindows();
    void endCore();
    static void showErrorBox(const char* text, const char* caption);

    CSettingTab* m_panel = nullptr;
    CIconSet m_icons;
    CProgramCore m_core;              // settings, the panel's live values, sound and delivery
    CWebService* m_webPage = nullptr; // one of m_core's services
    CMqttBridge* m_mqtt = nullptr;    // one of m_core's services; started again by "Connect"
    CIniFile& m_settings = m_core.settings();
    CPanelValues& m_panelValues = m_core.panelValues();
    CStr m_settingsPath;
    CLockedList m_devices{true}; // CCameraEntry records, filled at create
    // Entries of open windows whose camera is no longer listed.
    CLockedList m_retiredDevices{true};
    CStr m_peersFolder;
    CDesktopOpener m_opener;
    class CEventsDlg* m_eventsDlg = nullptr; // made at its first opening
    FX::FXString m_playFolder;
    FX::FXMDIClient* m_mdiClient = nullptr;
    FX::FXMDIMenu* m_mdiMenu = nullptr;
    FX::FXMenuBar* m_menuBar = nullptr;
    FX::FXToolBar* m_toolBar = nullptr;
    FX::FXLabel* m_rateLabel = nullptr;
    FX::FXLabel* m_recordingLabel = nullptr;
    // Shows the newest operator notice; m_noticeSeen: the last one shown.
    FX::FXStatusLine* m_statusLine = nullptr;
    uint64_t m_noticeSeen = 0;
    FX::FXToolTip* m_toolTip = nullptr;
    bool m_openAllAtStart = false;
    bool m_printStats = false;
    static constexpr int kPaneCount = 4;
    FX::FXMenuPane* m_panes[kPaneCount] = {};
    FX::FXButton* m_recordButton = nullptr;
    FX::FXButton* m_stopSoundButton = nullptr;
    MessageBoxFn m_messageBox;
    FileChooserFn m_fileChooser;
    FolderChooserFn m_folderChooser;
};
