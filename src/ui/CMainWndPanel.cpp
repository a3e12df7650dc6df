// The main window's handlers of the control panel's widgets: each change is
// stored in the settings store and the live values at once.
#include "CCapView.h"
#include "CMainWnd.h"
#include "CSettingTab.h"
#include "base/DateTime.h"
#include "base/Log.h"
#include "capture/CCameraEntry.h"
#include "capture/CCaptureDevice.h"
#include "motion/CMotionAlarm.h"
#include "motion/ProgramStart.h"
#include "mqtt/CMqttBridge.h"
#include "mqtt/MqttConfig.h"
#include "settings/SettingsSchema.h"
#include "settings/WebUsers.h"
#include "ui/dialogs/CFormatDlg.h"
#include "ui/dialogs/CSmtpAuthDlg.h"
#include "ui/dialogs/CVideoDialog.h"
#include "ui/dtp/FXDtp.h"
#include "web/CWebService.h"

using namespace FX;

namespace {

// The value a check button or spinner sends with its command.
int MessageValue(void* ptr) {
    return static_cast<int>(reinterpret_cast<FXival>(ptr));
}

// What the browse buttons ask, by the key their choice is stored under. A
// program on this system need not end in ".exe", so the program chooser
// starts on all files.
struct BrowseQuestion {
    const TextSetting* setting;
    const char* title;
    const char* patterns; // files only
};

const BrowseQuestion kBrowseQuestions[] = {
    {&Schema::AVI, "Directory for AVI", nullptr},
    {&Schema::PIC, "Directory for picture", nullptr},
    {&Schema::SOUND, "Choose a sound file.", "Sound file(*.wav)"},
    {&Schema::PRGM, "Choose a program file.", "All files(*)\nProgram file(*.exe)"},
    {&Schema::WEB_CERT, "Choose the web page's certificate file.",
     "Certificate(*.pem,*.crt)\nAll files(*)"},
    {&Schema::WEB_KEY, "Choose the web page's key file.", "Key(*.pem,*.key)\nAll files(*)"},
};

const BrowseQuestion* QuestionFor(const TextSetting* setting) {
    for (const BrowseQuestion& question : kBrowseQuestions)
        if (question.setting == setting)
            return &question;
    return nullptr;
}

} // namespace

long CMainWnd::onCmdCameraSetup(FXObject* sender, FXSelector, void*) {
    if (CCapView* view = currentCamera())
        runCameraDialog(view, m_panel->bindingOf(sender).role == PanelRole::VideoProperty);
    return 1;
}

// A format change restarts the camera, which ends a recording: the title
// then no longer says it records.
void CMainWnd::runCameraDialog(CCapView* view, bool properties) {
    const char* name = view->entry()->name.c_str();
    if (properties) {
        CVideoDialog dialog(this);
        dialog.fill(view->device(), name);
        dialog.execute(PLACEMENT_SCREEN);
    } else {
        CFormatDlg dialog(this);
        dialog.fill(view->device(), name);
        // The panel beside the dialog shows the format the camera runs.
        dialog.setFormatApplied([view] { view->updateControlPanel(); });
        dialog.execute(PLACEMENT_SCREEN);
    }
    if (!view->device()->isRecording())
        view->setTitle(name);
    view->updateControlPanel();
}

long CMainWnd::onCmdDetect(FXObject* sender, FXSelector, void* ptr) {
    CCapView* view = currentCamera();
    if (!view)
        return 1;
    CMotionAlarm* motion = view->motion();
    const int value = MessageValue(ptr);
    switch (m_panel->bindingOf(sender).role) {
    case PanelRole::Detect:
        // The choice is kept, so a camera that was watching watches again
        // when its window next opens.
        WriteCameraInt(m_settings, view->entry()->name.c_str(), Schema::DETECT, value != 0);
        if (!motion)
            break;
        if (value != 0 && m_panel->detectMode() == 0)
            motion->setThreshold(m_panel->widgets().thresholdSpinner->getValue());
        view->switchDetection(value != 0);
        break;
    case PanelRole::Threshold:
        storeDetectNumber(view, value);
        break;
    case PanelRole::DetectMode:
        chooseDetectMode(view, m_panel->detectMode());
        break;
    default:
        break;
    }
    return 1;
}

// The number spinner holds what the camera's mode needs.
void CMainWnd::storeDetectNumber(CCapView* view, int value) {
    CMotionAlarm* motion = view->motion();
    const char* camera = view->entry()->name.c_str();
    if (m_panel->detectMode() != 0) {
        if (motion)
            motion->setMinArea(value);
        WriteCameraInt(m_settings, camera, Schema::MIN_AREA, value);
        return;
    }
    view->entry()->motionThreshold = value;
    if (motion)
        motion->setThreshold(value);
    WriteCameraInt(m_settings, camera, Schema::MOTION_THRESHOLD, value);
}

// The mode takes effect with the next sample; the spinner then shows the
// mode's own number.
void CMainWnd::chooseDetectMode(CCapView* view, int mode) {
    WriteCameraInt(m_settings, view->entry()->name.c_str(), Schema::DETECT_MODE, mode);
    CMotionAlarm* motion = view->motion();
    if (motion)
        motion->setMode(mode);
    const int minArea = motion ? motion->minArea() : Schema::MIN_AREA.whenMissing;
    m_panel->showDetectMode(mode, mode == 0 ? view->entry()->motionThreshold : minArea);
}

// The start mode part of the record command: the radios exclude each other
// only here.
void CMainWnd::chooseStartMode(CCapView* view, int mode) {
    m_panel->showStartMode(mode);
    WriteCameraInt(m_settings, view->entry()->name.c_str(), Schema::START_MODE, mode);
    view->setStartMode(mode);
}

long CMainWnd::onCmdActionFlag(FXObject* sender, FXSelector, void* ptr) {
    storeNumber(m_panel->bindingOf(sender), MessageValue(ptr));
    return 1;
}

// A setting that is no live value (one the delivery worker reads from the
// store for each job) goes to the store alone.
void CMainWnd::storeNumber(const PanelBinding& binding, int value) {
    if (binding.number && !m_panelValues.store(m_settings, *binding.number, value))
        WriteInt(m_settings, *binding.number, value);
}

// A key released in a check or button is left to the widget, so that the
// space bar still toggles and presses it.
long CMainWnd::onFolder(FXObject* sender, FXSelector sel, void*) {
    const PanelBinding binding = m_panel->bindingOf(sender);
    if (FXSELTYPE(sel) == SEL_KEYRELEASE)
        return storeFieldText(sender, binding) ? 1 : 0;
    if (binding.role == PanelRole::BrowseFolder)
        browse(binding,
               m_folderChooser(this, QuestionFor(binding.text)->title, binding.field->getText()));
    return 1;
}

bool CMainWnd::storeFieldText(FXObject* sender, const PanelBinding& binding) {
    FXTextField* field = dynamic_cast<FXTextField*>(sender);
    if (!field)
        return false;
    const FXString text = field->getText();
    // A server text with a port is left unstored, lest the port be lost on
    // the way; Enter or leaving the field says why.
    if (binding.role == PanelRole::Text && CSettingTab::serverFieldName(binding.text) &&
        ServerNamesPort(text.text()))
        return true;
    if (binding.role == PanelRole::Password)
        m_panelValues.storeFtpPassword(m_settings, text.text());
    else if (binding.role == PanelRole::MqttPassword)
        StoreMqttPassword(m_settings, text.text());
    else if (binding.role == PanelRole::Text)
        storeText(*binding.text, text.text());
    else
        return false;
    return true;
}

// A text that is no live value (one the web page reads when it starts)
// goes to the store alone.
void CMainWnd::storeText(const TextSetting& setting, const char* text) {
    if (!m_panelValues.store(m_settings, setting, text))
        WriteText(m_settings, setting, text);
}

// A chosen folder or file fills the browse button's field and is stored;
// an empty path means cancelled.
// A program's path is kept as a command line, so one with blanks still
// names the whole path when it is started.
void CMainWnd::browse(const PanelBinding& binding, const FXString& path) {
    if (path.empty())
        return;
    const CStr text =
        binding.text == &Schema::PRGM ? QuotedProgramPath(path.text()) : CStr(path.text());
    binding.field->setText(text.c_str());
    if (binding.text == &Schema::SOUND)
        alarmSound().setFile(text.c_str());
    storeText(*binding.text, text.c_str());
}

long CMainWnd::onCmdSoundProgram(FXObject* sender, FXSelector, void* ptr) {
    if (sender == m_stopSoundButton) {
        alarmSound().reset();
        return 1;
    }
    const PanelBinding binding = m_panel->bindingOf(sender);
    switch (binding.role) {
    case PanelRole::BrowseFile: {
        const BrowseQuestion* question = QuestionFor(binding.text);
        browse(binding, m_fileChooser(this, question->title, question->patterns, FXString()));
        break;
    }
    case PanelRole::TestSound:
        alarmSound().play(m_panel->widgets().playRepeatCheck->getCheck());
        break;
    default:
        storeNumber(binding, MessageValue(ptr));
        break;
    }
    return 1;
}

long CMainWnd::onCmdCompressor(FXObject* sender, FXSelector, void* ptr) {
    const PanelBinding binding = m_panel->bindingOf(sender);
    if (binding.role == PanelRole::Compressor) {
        FXComboBox* list = m_panel->widgets().compressorList;
        m_panelValues.storeCompressor(m_settings, list->getCurrentItem(), list->getText().text());
        m_panel->showCompressorNotice();
    } else {
        storeNumber(binding, MessageValue(ptr));
    }
    return 1;
}

long CMainWnd::onAccount(FXObject* sender, FXSelector sel, void* ptr) {
    const PanelBinding binding = m_panel->bindingOf(sender);
    switch (FXSELTYPE(sel)) {
    case SEL_KEYRELEASE:
        return storeFieldText(sender, binding) ? 1 : 0;
    case SEL_CHANGED: // a port typed into its spinner counts without Enter
        if (!dynamic_cast<FXSpinner*>(sender))
            return 0;
        onAccountCommand(binding, sender, MessageValue(ptr));
        return 1;
    default:
        onAccountCommand(binding, sender, MessageValue(ptr));
        return 1;
    }
}

void CMainWnd::onAccountCommand(const PanelBinding& binding, FXObject* sender, int value) {
    switch (binding.role) {
    case PanelRole::Connection:
        m_panelValues.store(m_settings, Schema::RAS_ENTRY, m_panel->connectionName().c_str());
        break;
    case PanelRole::MailAuth:
        storeNumber(binding, value != 0);
        if (value != 0)
            m_panel->widgets().settingButton->enable();
        else
            m_panel->widgets().settingButton->disable();
        break;
    case PanelRole::MailLogin: {
        CSmtpAuthDlg dialog(this);
        dialog.execute(PLACEMENT_SCREEN);
        break;
    }
    case PanelRole::MqttConnect:
        connectMqtt();
        break;
    case PanelRole::MailSecurity:
        storeNumber(binding, m_panel->widgets().mailSecurityList->getCurrentItem());
        break;
    case PanelRole::Number:
        storeNumber(binding, value);
        break;
    case PanelRole::Text: // Enter, or the focus leaving a changed field
        refusePortInServer(sender, binding);
        break;
    case PanelRole::WebServe:
    case PanelRole::WebPort:
        WriteInt(m_settings, Schema::WEB_PORT, m_panel->webPort());
        break;
    case PanelRole::WebSetUser:
        setWebUser();
        break;
    case PanelRole::WebApply:
        restartWebPage();
        break;
    default:
        break;
    }
}

// The password is used once and goes from the field, refused or not.
void CMainWnd::setWebUser() {
    FXTextField* nameField = m_panel->widgets().webUserField;
    FXTextField* passwordField = m_panel->widgets().webPasswordField;
    const FXString name = nameField->getText();
    FXString password = passwordField->getText();
    passwordField->setText("");
    CStr refusal;
    const bool stored = SetWebUser(m_settings, name.text(), password.text(), refusal);
    password.assign('\0', password.length());
    if (!stored) {
        showMessage("Web page user", refusal.c_str(), MessageKind::Error);
        return;
    }
    m_panel->showWebUsers();
    const CStr line = CStr("Web user ") + name.text() + " stored";
    WriteLog(line.c_str());
    showStatus(line.c_str());
}

// What cannot be served is said by the web page itself.
void CMainWnd::restartWebPage() {
    if (!m_webPage)
        return;
    m_webPage->stop();
    if (m_webPage->start(m_core))
        showStatus(ReadInt(m_settings, Schema::WEB_PORT) == 0 ? "Web page off" : "Web page served");
}

// The typed password counts even when Enter was not pressed in its field.
void CMainWnd::connectMqtt() {
    StoreMqttPassword(m_settings, m_panel->widgets().mqttPasswordField->getText().text());
    if (m_mqtt && !m_mqtt->start(m_core) && ReadText(m_settings, Schema::MQTT_HOST).isEmpty())
        showStatus("MQTT is off: no broker is set");
}

// The field goes back to the stored server before the box shows, so that
// the box taking the focus finds nothing more to refuse.
void CMainWnd::refusePortInServer(FXObject* sender, const PanelBinding& binding) {
    const char* name = CSettingTab::serverFieldName(binding.text);
    FXTextField* field = dynamic_cast<FXTextField*>(sender);
    if (!name || !field || !ServerNamesPort(field->getText().text()))
        return;
    const FXString typed = field->getText();
    field->setText(ReadText(m_settings, *binding.text).c_str());
    const FXString text = FXString().format(
        "\"%s\" holds a port. Enter the server name alone in \"%s:\" and its port in \"Port:\".",
        typed.text(), name);
    showMessage(name, text.text(), MessageKind::Error);
}

long CMainWnd::onChgScheduleTime(FXObject* sender, FXSelector, void*) {
    CCapView* view = currentCamera();
    FXDtp* picker = dynamic_cast<FXDtp*>(sender);
    if (!view || !picker)
        return 1;
    SYSTEMTIME time;
    picker->getDateTime(time);
    const bool start = m_panel->bindingOf(sender).role == PanelRole::StartPicker;
    m_settings.setString(view->entry()->name.c_str(), start ? Schema::START : Schema::STOP,
                         FormatDateTime(time).c_str());
    if (start)
        view->setScheduleStart(time);
    else
        view->setScheduleStop(time);
    return 1;
}
