#pragma once

#include <fx.h>

#include <set>
#include <string>
#include <vector>

#include "base/FrameTypes.h"
#include "record/CCompressorInfo.h"
#include "settings/SettingsSchema.h"

class CMainWnd;
class FXDtp;

// What the control panel's camera page shows of the active camera.
struct CameraPanelState {
    FX::FXString device;
    FX::FXString format;
    bool detect = false;
    int threshold = Schema::MOTION_THRESHOLD.whenMissing;
    int detectMode = Schema::DETECT_MODE.whenMissing;
    int minArea = Schema::MIN_AREA.whenMissing;
    SYSTEMTIME start{};
    SYSTEMTIME stop{};
    int startMode = 0;
    // The camera has a compressed stream of its own: the "Driver:" list
    // offers recording it as it comes.
    bool cameraStream = false;
};

// What a widget of the panel stands for when it sends to the main window.
enum class PanelRole {
    None,             // not a widget of the panel
    Number,           // a check or spinner: its value is stored under `number`
    Text,             // a text field: its text is stored under `text`
    Password,         // the FTP password field
    MqttPassword,     // the MQTT password field
    MqttConnect,      // "Connect": the broker again with the stored values
    BrowseFolder,     // chooses a folder for `field`, stored under `text`
    BrowseFile,       // chooses a file for `field`, stored under `text`
    TestSound,        // "Test"
    MailAuth,         // "Server need authentication", stored under `number`
    MailLogin,        // "Setting"
    MailSecurity,     // the security list, its item stored under `number`
    Connection,       // the connection list
    Compressor,       // the compressor list
    VideoProperty,    // the button beside "Device:"
    VideoFormat,      // the button beside "Format:"
    Detect,           // "Enable detect now"
    Threshold,        // the number spinner: the threshold, or MIN_AREA in the adaptive mode
    DetectMode,       // the "Mode:" list
    StartImmediately, // "Immediately"
    StartBySchedule,  // "Schedule"
    StartPicker,      // "Start at:"
    StopPicker,       // "Stop  at:"
    WebServe,         // "Serve the web page": PORT is the port spinner's, or 0
    WebPort,          // the web page's port spinner
    WebSetUser,       // "Set user": the user name and password fields
    WebApply,         // "Apply": the web page starts again with what is stored
};

// A widget's role and what it stores or fills; unused parts are null.
struct PanelBinding {
    PanelRole role = PanelRole::None;
    const IntSetting* number = nullptr;
    const TextSetting* text = nullptr;
    FX::FXTextField* field = nullptr;
};

// The control panel docked at the right edge of the main window: a tab book
// of six pages (camera, actions, folders, accounts, web page, MQTT). It has no handlers of
// its own: every widget sends to the main window, which stores each change
// in the settings store and the live values at once.
class CSettingTab : public FX::FXTabBook {
    FXDECLARE(CSettingTab)

  public:
    // The tips of the page tabs, in page order.
    static constexpr const char* kPageTips[] = {
        "Camera: video, motion and schedule", "Start-up, motion actions and recording",
        "Folders, sound and program",         "Internet, mail and FTP accounts",
        "Web page: watching from a browser",  "MQTT broker: home automation and other computers"};
    // The port the web page's spinner offers while none is stored.
    static constexpr int kDefaultWebPort = 8080;

    // The panel's widgets, for the main window's handlers and for tests.
    struct Widgets {
        FXDtp* startPicker = nullptr;
        FXDtp* stopPicker = nullptr;
        FX::FXSpinner* thresholdSpinner = nullptr;
        FX::FXLabel* thresholdLabel = nullptr; // says what the spinner holds in the mode
        FX::FXComboBox* modeList = nullptr;
        FX::FXSpinner* qualitySpinner = nullptr;
        FX::FXSpinner* durationSpinner = nullptr;
        FX::FXSpinner* preSecondsSpinner = nullptr; // PRE_SECONDS
        FX::FXSpinner* keepSizeSpinner = nullptr;
        FX::FXSpinner* keepDaysSpinner = nullptr;
        FX::FXComboBox* connectionList = nullptr;
        FX::FXComboBox* compressorList = nullptr;
        FX::FXGroupBox* scheduleGroup = nullptr;
        FX::FXLabel* startLabel = nullptr;
        FX::FXLabel* stopLabel = nullptr;
        FX::FXTextField* formatField = nullptr;
        FX::FXTextField* deviceField = nullptr;
        FX::FXTextField* ftpServerField = nullptr;
        FX::FXSpinner* ftpPortSpinner = nullptr;
        FX::FXSpinner* mailPortSpinner = nullptr;
        FX::FXComboBox* mailSecurityList = nullptr;
        FX::FXTextField* ftpUserField = nullptr;
        FX::FXTextField* ftpPasswordField = nullptr;
        FX::FXTextField* ftpDirField = nullptr;
        FX::FXTextField* smtpServerField = nullptr;
        FX::FXTextField* mqttHostField = nullptr;
        FX::FXSpinner* mqttPortSpinner = nullptr;
        FX::FXCheckButton* mqttTlsCheck = nullptr;
        FX::FXTextField* mqttUserField = nullptr;
        FX::FXTextField* mqttPasswordField = nullptr;
        FX::FXTextField* mqttTopicField = nullptr;
        FX::FXTextField* mqttClientField = nullptr;
        FX::FXTextField* mqttCaField = nullptr;
        FX::FXButton* mqttConnectButton = nullptr;
        FX::FXTextField* mailToField = nullptr;
        FX::FXTextField* mailFromField = nullptr;
        FX::FXTextField* aviField = nullptr;
        FX::FXTextField* pictureField = nullptr;
        FX::FXTextField* soundField = nullptr;
        FX::FXTextField* programField = nullptr;
        FX::FXCheckButton* detectCheck = nullptr;
        FX::FXButton* zonesButton = nullptr;
        FX::FXCheckButton* playRepeatCheck = nullptr;
        FX::FXCheckButton* needAuthCheck = nullptr;
        FX::FXCheckButton* programOnceCheck = nullptr;
        FX::FXCheckButton* openVideoCheck = nullptr;
        FX::FXCheckButton* maxMainCheck = nullptr;
        FX::FXCheckButton* maxVideoCheck = nullptr;
        FX::FXButton* videoPropertyButton = nullptr;
        FX::FXButton* videoFormatButton = nullptr;
        FX::FXButton* aviBrowseButton = nullptr;
        FX::FXButton* pictureBrowseButton = nullptr;
        FX::FXButton* soundBrowseButton = nullptr;
        FX::FXButton* testButton = nullptr;
        FX::FXButton* programBrowseButton = nullptr;
        FX::FXButton* settingButton = nullptr;
        FX::FXRadioButton* immediatelyRadio = nullptr;
        FX::FXRadioButton* scheduleRadio = nullptr;
        FX::FXCheckButton* webServeCheck = nullptr;
        FX::FXSpinner* webPortSpinner = nullptr;
        FX::FXTextField* webBindField = nullptr;
        FX::FXTextField* webCertField = nullptr;
        FX::FXTextField* webKeyField = nullptr;
        FX::FXButton* webCertBrowseButton = nullptr;
        FX::FXButton* webKeyBrowseButton = nullptr;
        FX::FXButton* webApplyButton = nullptr;
        FX::FXTextField* webUserField = nullptr;
        FX::FXTextField* webPasswordField = nullptr; // never shows a stored value
        FX::FXButton* webSetUserButton = nullptr;
        FX::FXLabel* webUsersLabel = nullptr;
    };

    CSettingTab(FX::FXComposite* parent, CMainWnd* mainWnd);

    // Fills the global widgets from the main window's settings store; the
    // AVI and picture folders are written back when missing.
    void loadFromSettings();
    void enableScheduleGroup(bool on);
    const Widgets& widgets() const { return m_w; }
    bool scheduleGroupEnabled() const { return m_w.scheduleGroup->isEnabled(); }

    // What a sender stands for; role None for any window not in the panel.
    PanelBinding bindingOf(FX::FXObject* sender) const;
    // The name a server field's label gives it ("FTP Server"), null for
    // any other setting. A server field's text holds no port.
    static const char* serverFieldName(const TextSetting* setting);
    // Checks the radio of the mode and unchecks the other.
    void showStartMode(int mode);

    // The mode list's choice, and the number spinner as the mode has it:
    // the threshold in the simple mode, MIN_AREA in the adaptive one.
    void showDetectMode(int mode, int number);
    int detectMode() const;

    // The camera part: what the active camera window shows, or empty.
    void showCamera(const CameraPanelState& state);
    void clearCamera();
    CameraPanelState camera() const;

    // The dial-up connection the list's current item names; empty when none.
    CStr connectionName() const;

    // The compressor list's current record; null when the list is empty.
    const CCompressorInfo* currentCompressor() const;

    // Why the compressor list shows another compressor than the stored
    // choice (the shown camera has no stream of its own, or the stored
    // compressor is not installed); empty when it shows the choice.
    CStr compressorNotice() const;
    // Tells it in the list's tip and the status bar, and once in the log;
    // after every change of the list or of the choice.
    void showCompressorNotice();

    // The web page's port as the check and spinner say it: 0 when off.
    int webPort() const;
    // The stored users of the web page, by name.
    void showWebUsers();

    // Start-up options and the AVI folder, as the main window reads them.
    bool maximizeMainWindow() const { return m_w.maxMainCheck->getCheck(); }
    bool openAllDevices() const { return m_w.openVideoCheck->getCheck(); }
    bool tileVideoWindows() const { return m_w.maxVideoCheck->getCheck(); }
    FX::FXString aviFolder() const { return m_w.aviField->getText(); }

  protected:
    CSettingTab() = default;

  private:
    struct Bound {
        FX::FXObject* widget;
        PanelBinding binding;
    };

    FX::FXComposite* addPage(FX::FXIcon* icon, const char* tip);
    void buildCameraPage(FX::FXComposite* page);
    void buildVideoGroup(FX::FXComposite* page);
    void buildMotionGroup(FX::FXComposite* page);
    void buildScheduleGroup(FX::FXComposite* page);
    void buildActionPage(FX::FXComposite* page);
    void buildActionGroup(FX::FXComposite* page);
    void buildCompressorGroup(FX::FXComposite* page);
    void buildFolderPage(FX::FXComposite* page);
    void buildRetentionGroup(FX::FXComposite* page);
    void buildSoundGroup(FX::FXComposite* page);
    void buildProgramGroup(FX::FXComposite* page);
    void buildAccountPage(FX::FXComposite* page);
    void buildMailGroup(FX::FXComposite* page);
    void buildMqttPage(FX::FXComposite* page);
    void buildFtpGroup(FX::FXComposite* page);
    void buildWebPage(FX::FXComposite* page);
    void buildWebServerGroup(FX::FXComposite* page);
    void buildWebUserGroup(FX::FXComposite* page);
    FX::FXTextField* addWebField(FX::FXComposite* matrix, const char* label,
                                 const TextSetting& setting);

    // Widgets bound to a role are found again by bindingOf.
    template <class Widget> Widget* bind(Widget* widget, const PanelBinding& binding);
    FX::FXCheckButton* addCheck(FX::FXComposite* parent, const char* text, FX::FXSelector id,
                                const PanelBinding& binding, FX::FXuint layout = 0);
    FX::FXTextField* addField(FX::FXComposite* parent, FX::FXSelector id,
                              const PanelBinding& binding, FX::FXuint options = 0,
                              FX::FXint columns = 0);
    FX::FXTextField* addLabelledField(FX::FXComposite* matrix, const char* label, FX::FXSelector id,
                                      const PanelBinding& binding, FX::FXuint options = 0);
    FX::FXTextField* addCameraField(FX::FXComposite* matrix, const char* label);
    FX::FXButton* addBrowseButton(FX::FXComposite* parent, int icon, FX::FXSelector id);
    FX::FXButton* addIconTextButton(FX::FXComposite* parent, const char* text, FX::FXSelector id);
    FX::FXLabel* addIconLabel(FX::FXComposite* parent, int icon);
    FX::FXSpinner* addSpinner(FX::FXComposite* parent, FX::FXSelector id, const IntRange& range,
                              FX::FXint columns = 3);
    FX::FXSpinner* addPortSpinner(FX::FXComposite* parent, const IntSetting& setting,
                                  const char* tip);
    FXDtp* addPicker(FX::FXComposite* parent);

    void loadStored();
    // The installed compressors, and the camera-stream entry when offered;
    // shows the chosen one, or what a camera without a stream records with.
    void fillCompressorList(bool cameraStream);
    void loadConnections();
    void loadPassword();
    void loadWeb();

    Widgets m_w;
    CMainWnd* m_main = nullptr;

    // Every widget that sends to the main window, with what it stands for.
    std::vector<Bound> m_bound;
    // The connection each item of the connection list names, in list order.
    std::vector<CStr> m_connectionNames;
    // The records behind the compressor list's items, the camera-stream
    // entry last; kept for the run.
    std::vector<CCompressorInfo> m_compressorInfos;
    bool m_listsCameraStream = false; // the list shows the camera-stream entry
    CStr m_shownNotice;               // what the list's tip tells now
    std::set<std::string> m_loggedNotices;
};
