#pragma once

#include <fx.h>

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
    SYSTEMTIME start{};
    SYSTEMTIME stop{};
    int startMode = 0;
};

// The control panel docked at the right edge of the main window: a tab book
// of four pages (camera, actions, folders, accounts). It has no handlers of
// its own: every widget sends to the main window, which stores each change
// in the settings store and the live values at once.
class CSettingTab : public FX::FXTabBook {
    FXDECLARE(CSettingTab)

  public:
    CSettingTab(FX::FXComposite* parent, CMainWnd* mainWnd);

    // Fills the global widgets from the main window's settings store; the
    // AVI and picture folders are written back when missing.
    void loadFromSettings();
    void enableScheduleGroup(bool on);
    bool scheduleGroupEnabled() const { return m_scheduleGroup->isEnabled(); }

    // The start mode a sender of the record command stands for (the
    // "Immediately" and "Schedule" choices), -1 for any other sender.
    int startModeOf(FX::FXObject* sender) const;
    // Checks the radio of the mode and unchecks the other.
    void showStartMode(int mode);

    // The camera part: what the active camera window shows, or empty.
    void showCamera(const CameraPanelState& state);
    void clearCamera();
    CameraPanelState camera() const;

    // The setting an action, sound or start-up check stands for; null for
    // any other sender.
    const IntSetting* flagSettingOf(FX::FXObject* sender) const;
    // The setting a text field stands for; null for any other sender.
    const TextSetting* textSettingOf(FX::FXObject* sender) const;
    const FolderSetting* folderSettingOf(FX::FXObject* sender) const;
    // The folder field a folder browse button fills; null for other senders.
    FX::FXTextField* folderFieldOf(FX::FXObject* sender) const;

    // The dial-up connection the list's current item names; empty when none.
    CStr connectionName() const;

    // The compressor list's current record; null when the list is empty.
    const CCompressorInfo* currentCompressor() const;

    // Start-up options and the AVI folder, as the main window reads them.
    bool maximizeMainWindow() const { return m_maxMain->getCheck(); }
    bool openAllDevices() const { return m_openVideo->getCheck(); }
    bool tileVideoWindows() const { return m_maxVideo->getCheck(); }
    FX::FXString aviFolder() const { return m_aviField->getText(); }

    FXDtp* startPicker() const { return m_startPicker; }
    FXDtp* stopPicker() const { return m_stopPicker; }
    FX::FXSpinner* thresholdSpinner() const { return m_threshold; }
    FX::FXSpinner* qualitySpinner() const { return m_quality; }
    FX::FXSpinner* durationSpinner() const { return m_duration; }
    FX::FXComboBox* connectionList() const { return m_connections; }
    FX::FXComboBox* compressorList() const { return m_compressors; }
    FX::FXGroupBox* scheduleGroup() const { return m_scheduleGroup; }
    FX::FXLabel* startLabel() const { return m_startLabel; }
    FX::FXLabel* stopLabel() const { return m_stopLabel; }
    FX::FXTextField* formatField() const { return m_formatField; }
    FX::FXTextField* deviceField() const { return m_deviceField; }
    FX::FXTextField* ftpServerField() const { return m_ftpServer; }
    FX::FXTextField* ftpUserField() const { return m_ftpUser; }
    FX::FXTextField* ftpPasswordField() const { return m_ftpPassword; }
    FX::FXTextField* ftpDirField() const { return m_ftpDir; }
    FX::FXTextField* smtpServerField() const { return m_smtpServer; }
    FX::FXTextField* mailToField() const { return m_mailTo; }
    FX::FXTextField* mailFromField() const { return m_mailFrom; }
    FX::FXTextField* aviField() const { return m_aviField; }
    FX::FXTextField* pictureField() const { return m_pictureField; }
    FX::FXTextField* soundField() const { return m_soundField; }
    FX::FXTextField* programField() const { return m_programField; }
    FX::FXCheckButton* detectCheck() const { return m_detect; }
    FX::FXCheckButton* playRepeatCheck() const { return m_playRepeat; }
    FX::FXCheckButton* needAuthCheck() const { return m_needAuth; }
    FX::FXCheckButton* programOnceCheck() const { return m_programOnce; }
    FX::FXButton* videoPropertyButton() const { return m_propertyButton; }
    FX::FXButton* videoFormatButton() const { return m_formatButton; }
    FX::FXButton* aviBrowseButton() const { return m_aviBrowse; }
    FX::FXButton* pictureBrowseButton() const { return m_pictureBrowse; }
    FX::FXButton* soundBrowseButton() const { return m_soundBrowse; }
    FX::FXButton* testButton() const { return m_test; }
    FX::FXButton* programBrowseButton() const { return m_programBrowse; }
    FX::FXButton* settingButton() const { return m_setting; }
    FX::FXRadioButton* immediatelyRadio() const { return m_immediately; }
    FX::FXRadioButton* scheduleRadio() const { return m_scheduleRadio; }

  protected:
    CSettingTab() = default;

  private:
    // A check with the key it stores.
    struct FlagCheck {
        FX::FXCheckButton* check;
        const IntSetting* setting;
    };
    struct TextFieldKey {
        FX::FXTextField* field;
        const TextSetting* setting;
    };

    FX::FXComposite* addPage(FX::FXIcon* icon);
    void buildCameraPage(FX::FXComposite* page);
    void buildVideoGroup(FX::FXComposite* page);
    void buildMotionGroup(FX::FXComposite* page);
    void buildScheduleGroup(FX::FXComposite* page);
    void buildActionPage(FX::FXComposite* page);
    void buildActionGroup(FX::FXComposite* page);
    void buildCompressorGroup(FX::FXComposite* page);
    void buildFolderPage(FX::FXComposite* page);
    void buildSoundGroup(FX::FXComposite* page);
    void buildProgramGroup(FX::FXComposite* page);
    void buildAccountPage(FX::FXComposite* page);
    void buildMailGroup(FX::FXComposite* page);
    void buildFtpGroup(FX::FXComposite* page);

    FX::FXCheckButton* addCheck(FX::FXComposite* parent, const char* text, FX::FXSelector id,
                                const IntSetting* setting, FX::FXuint layout = 0);
    FX::FXTextField* addField(FX::FXComposite* parent, FX::FXSelector id,
                              const TextSetting* setting, FX::FXuint options = 0);
    FX::FXTextField* addLabelledField(FX::FXComposite* matrix, const char* label, FX::FXSelector id,
                                      const TextSetting* setting, FX::FXuint options = 0);
    FX::FXTextField* addCameraField(FX::FXComposite* matrix, const char* label);
    FX::FXButton* addBrowseButton(FX::FXComposite* parent, int icon, FX::FXSelector id);
    FX::FXButton* addIconTextButton(FX::FXComposite* parent, const char* text, FX::FXSelector id);
    FX::FXLabel* addIconLabel(FX::FXComposite* parent, int icon);
    FX::FXSpinner* addSpinner(FX::FXComposite* parent, FX::FXSelector id, const IntRange& range);
    FXDtp* addPicker(FX::FXComposite* parent);

    void loadChecks();
    void loadCompressors();
    void loadFolders();
    void loadConnections();
    void loadAccounts();

    FXDtp* m_startPicker = nullptr;
    FXDtp* m_stopPicker = nullptr;
    FX::FXSpinner* m_threshold = nullptr;
    FX::FXSpinner* m_quality = nullptr;
    FX::FXSpinner* m_duration = nullptr;
    FX::FXComboBox* m_connections = nullptr;
    FX::FXComboBox* m_compressors = nullptr;
    FX::FXGroupBox* m_scheduleGroup = nullptr;
    FX::FXLabel* m_startLabel = nullptr;
    FX::FXLabel* m_stopLabel = nullptr;
    FX::FXTextField* m_formatField = nullptr;
    FX::FXTextField* m_deviceField = nullptr;
    FX::FXTextField* m_ftpServer = nullptr;
    FX::FXTextField* m_ftpUser = nullptr;
    FX::FXTextField* m_ftpPassword = nullptr;
    FX::FXTextField* m_ftpDir = nullptr;
    FX::FXTextField* m_smtpServer = nullptr;
    FX::FXTextField* m_mailTo = nullptr;
    FX::FXTextField* m_mailFrom = nullptr;
    FX::FXTextField* m_aviField = nullptr;
    FX::FXTextField* m_pictureField = nullptr;
    FX::FXTextField* m_soundField = nullptr;
    FX::FXTextField* m_programField = nullptr;
    FX::FXCheckButton* m_detect = nullptr;
    FX::FXCheckButton* m_playRepeat = nullptr;
    FX::FXCheckButton* m_needAuth = nullptr;
    FX::FXCheckButton* m_programOnce = nullptr;
    FX::FXCheckButton* m_openVideo = nullptr;
    FX::FXCheckButton* m_maxMain = nullptr;
    FX::FXCheckButton* m_maxVideo = nullptr;
    FX::FXButton* m_propertyButton = nullptr;
    FX::FXButton* m_formatButton = nullptr;
    FX::FXButton* m_aviBrowse = nullptr;
    FX::FXButton* m_pictureBrowse = nullptr;
    FX::FXButton* m_soundBrowse = nullptr;
    FX::FXButton* m_test = nullptr;
    FX::FXButton* m_programBrowse = nullptr;
    FX::FXButton* m_setting = nullptr;
    FX::FXRadioButton* m_immediately = nullptr;
    FX::FXRadioButton* m_scheduleRadio = nullptr;
    CMainWnd* m_main = nullptr;

    // Every check that stores a flag of a global section, and every text
    // field that stores a text, with its key.
    std::vector<FlagCheck> m_flagChecks;
    std::vector<TextFieldKey> m_textFields;
    // The connection each item of the connection list names, in list order.
    std::vector<CStr> m_connectionNames;
    // The records behind the compressor list's items; kept for the run.
    std::vector<CCompressorInfo> m_compressorInfos;
};
