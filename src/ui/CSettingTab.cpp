/*
 * Builds the control panel, a tab book of six pages, and keeps its widgets in step with the
 * settings store and the current camera. While the pages are built, bind lists in m_bound which
 * setting or role a widget stands for; the widgets send their commands to the main window, whose
 * handlers look the sender up with bindingOf and store the change. loadFromSettings fills the
 * built pages from the store and from a snapshot of the live values. showCamera, clearCamera and
 * camera then carry one camera's state into and out of the widgets. The compressor list depends on
 * that camera, and so does the notice that a stored driver cannot apply.
 */
#include "CSettingTab.h"

#include <strings.h>

#include "CMainWnd.h"
#include "base/Log.h"
#include "motion/CAlarmSound.h"
#include "net/DialupPeers.h"
#include "record/CVideoCompressor.h"
#include "record/CompressorCatalog.h"
#include "settings/CPanelValues.h"
#include "settings/PasswordProtection.h"
#include "settings/WebUsers.h"
#include "ui/dtp/FXDtp.h"

using namespace FX;

// No message map: the widgets have the main window as target, so this class handles no messages of
// its own.
FXIMPLEMENT(CSettingTab, FXTabBook, nullptr, 0)

namespace {

constexpr FXuint kGroupOptions = GROUPBOX_TITLE_LEFT | FRAME_RIDGE | LAYOUT_FILL_X;
constexpr FXuint kBrowseOptions = BUTTON_TOOLBAR | FRAME_RAISED | FRAME_THICK;
constexpr FXuint kIconTextOptions =
    BUTTON_TOOLBAR | ICON_BEFORE_TEXT | FRAME_RAISED | FRAME_THICK | LAYOUT_RIGHT;
constexpr FXint kFieldColumns = 25;
constexpr FXint kCameraFieldColumns = 28;
constexpr FXint kModeColumns = 9;
constexpr const char* kPreSecondsTip = "Seconds before the first motion the clip begins with";

// By DETECT_MODE: the list's items, what the number spinner holds and its tip.
constexpr const char* kModeNames[] = {"Simple", "Adaptive"};
// Indexed by mode, like the names above and the tips below: 0 is Simple, 1 is Adaptive. A further
// mode needs an entry in each of the three arrays and a case in detectMode, which knows only 0 and
// 1.
constexpr const char* kNumberLabels[] = {"Threshold in percent:", "Min. area in 0.1 %:"};
constexpr const char* kNumberTips[] = {
    "Share of the sampled pixels that must change between two samples",
    "Smallest moving region that counts, in tenths of a percent of the picture: "
    "3 lets a far person through and keeps a leaf out, 0 counts any"};
// Eleven checks share the actions page: with the toolkit's padding of 2, or
// even 1, the page does not fit a main window on an 800 x 600 screen whose
// window manager takes rows for the title bar.
constexpr FXint kCheckPadding = 0;
constexpr FXint kComboVisibleItems = 5;
constexpr FXint kPickerHeight = 25;
constexpr FXint kPickerDateWidth = 110;
constexpr FXint kPickerTimeWidth = 80;
// For display only. m_connectionNames keeps the name without the mark, so the mark does not reach
// the store.
constexpr const char* kMissingMark = " (missing)";
// Five digits are enough for the highest port, 65535.
constexpr FXint kPortColumns = 5;
// The items of the mail security list, in MAIL_SECURITY's order.
const char* const kSecurityNames[] = {"None", "STARTTLS", "TLS"};

// A server field that takes a name without a port, and what the field is called in the message
// that refuses one. Settings are told apart by address, so the pointer must be to the Schema
// object itself.
struct ServerField {
    const TextSetting* setting;
    const char* name;
};
// A web page port is never 0: the check says whether it is served.
constexpr IntRange kWebPortRange{1, 65535};
constexpr FXint kWebFieldColumns = kFieldColumns - 2;
constexpr const char* kWebBindTip =
    "Empty: every address of this computer; 127.0.0.1: this computer only";
constexpr const char* kPlainHttpNote = "Without certificate and key:\nplain HTTP, for a trusted "
                                       "network only";

// Being listed here is what makes the main window refuse a port typed into a field. The names have
// no colon because the message adds it.
const ServerField kServerFields[] = {{&Schema::MAIL_SVR, "My SMTP Server"},
                                     {&Schema::FTP_SVR, "FTP Server"}};

// For widgets whose role alone tells the handler what to do. With neither number nor text in the
// binding, loadStored passes them by, and their value has to be shown by other code.
PanelBinding Role(PanelRole role) {
    return {role, nullptr, nullptr, nullptr};
}
// A role other than Number gives the widget its own case in the handler, while the setting still
// ties it to its key. MAIL_NEED_AUTH uses both: the tick is loaded like that of a plain check, and
// a click also switches the "Setting" button.
PanelBinding StoredNumber(const IntSetting& setting, PanelRole role = PanelRole::Number) {
    return {role, &setting, nullptr, nullptr};
}
// Only for text fields: loadStored casts a widget of role Text to FXTextField without checking.
PanelBinding StoredText(const TextSetting& setting) {
    return {PanelRole::Text, nullptr, &setting, nullptr};
}
// A browse button: what it fills and the key it stores the choice under.
PanelBinding Browse(PanelRole role, const TextSetting& setting, FXTextField* field) {
    // The field must be built before its button, as its pointer is copied here. Button and field
    // name the same setting, so a chosen path and a typed one end up under one key.
    return {role, nullptr, &setting, field};
}

FXGroupBox* AddGroup(FXComposite* parent, const char* title) {
    return new FXGroupBox(parent, title, kGroupOptions, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4);
}

// A row with padding 4 and spacing 4, as the groups use it.
FXHorizontalFrame* AddRow(FXComposite* parent, FXuint options = 0, FXint padding = 4) {
    return new FXHorizontalFrame(parent, options, 0, 0, 0, 0, padding, padding, padding, padding, 4,
                                 4);
}

FXVerticalFrame* AddColumn(FXComposite* parent, FXint padding = 0, FXuint options = 0) {
    return new FXVerticalFrame(parent, LAYOUT_FILL_X | LAYOUT_FILL_Y | options, 0, 0, 0, 0, padding,
                               padding, padding, padding, 4, 4);
}

FXMatrix* AddMatrix(FXComposite* parent, FXint columns, FXuint fill, FXint padding) {
    return new FXMatrix(parent, columns, MATRIX_BY_COLUMNS | fill, 0, 0, 0, 0, padding, padding,
                        padding, padding, 4, 4);
}

// The list is static, so the user can pick an item but not type one.
FXComboBox* AddCombo(FXComposite* parent, FXint columns, FXObject* target, FXSelector id) {
    FXComboBox* combo =
        new FXComboBox(parent, columns, target, id, COMBOBOX_STATIC | FRAME_SUNKEN | FRAME_THICK);
    // A default for the longer lists; the callers with two or three fixed items set their own
    // number afterwards.
    combo->setNumVisible(kComboVisibleItems);
    return combo;
}

} // namespace

// Only builds. Apart from the detection defaults the widgets hold no values until loadFromSettings
// runs. The main window's icons must be loaded by now, and the order of the calls is the order of
// the tabs.
CSettingTab::CSettingTab(FXComposite* parent, CMainWnd* mainWnd)
    : FXTabBook(parent, nullptr, 0, TABBOOK_NORMAL | LAYOUT_FILL_Y | LAYOUT_RIGHT, 0, 0, 0, 0, 4, 4,
                4, 4),
      m_main(mainWnd) {
    buildCameraPage(addPage(m_main->icons().get(ICON_NEW_CAMERA), kPageTips[0]));
    buildActionPage(addPage(m_main->icons().get(ICON_RECORD), kPageTips[1]));
    buildFolderPage(addPage(m_main->icons().get(ICON_FOLDERS), kPageTips[2]));
    buildAccountPage(addPage(m_main->icons().get(ICON_NETWORK), kPageTips[3]));
    buildWebPage(addPage(m_main->icons().get(ICON_WEB), kPageTips[4]));
    buildMqttPage(addPage(m_main->icons().get(ICON_BROKER), kPageTips[5]));
}

// The tabs show only icons; the tip names the page.
FXComposite* CSettingTab::addPage(FXIcon* icon, const char* tip) {
    // A tab book pairs its children by position: a tab item, then its page. Nothing else may be
    // made a child of the book, here or between two calls, or tabs and pages no longer match.
    FXTabItem* tab = new FXTabItem(this, "", icon, TAB_TOP_NORMAL, 0, 0, 0, 0, 2, 2, 2, 2);
    tab->setTipText(tip);
    FXVerticalFrame* page =
        new FXVerticalFrame(this, FRAME_RAISED | FRAME_THICK, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4);
    return new FXVerticalFrame(page, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4);
}

// Returns the widget with its own type, so that it can wrap the expression that creates it. The
// list holds plain pointers and owns nothing: the widgets belong to their parent windows. A widget
// of role None is left out, and bindingOf then treats it like an unknown sender.
template <class Widget> Widget* CSettingTab::bind(Widget* widget, const PanelBinding& binding) {
    if (binding.role != PanelRole::None)
        m_bound.push_back({widget, binding});
    return widget;
}

FXCheckButton* CSettingTab::addCheck(FXComposite* parent, const char* text, FXSelector id,
                                     const PanelBinding& binding, FXuint layout) {
    return bind(new FXCheckButton(parent, text, m_main, id, CHECKBUTTON_NORMAL | layout, 0, 0, 0, 0,
                                  2, 2, kCheckPadding, kCheckPadding),
                binding);
}

// A columns value of 0 or less takes the usual width, kFieldColumns.
FXTextField* CSettingTab::addField(FXComposite* parent, FXSelector id, const PanelBinding& binding,
                                   FXuint options, FXint columns) {
    return bind(new FXTextField(parent, columns > 0 ? columns : kFieldColumns, m_main, id,
                                FRAME_SUNKEN | FRAME_THICK | options),
                binding);
}

// A label and its field, side by side in a grid's row.
FXTextField* CSettingTab::addLabelledField(FXComposite* matrix, const char* label, FXSelector id,
                                           const PanelBinding& binding, FXuint options) {
    // A matrix fills its rows in the order its children are made, so the label must come first. In
    // a matrix of three columns the caller has to add the third child, or the next label moves up
    // into this row.
    new FXLabel(matrix, label);
    return addField(matrix, id, binding, options);
}

FXButton* CSettingTab::addBrowseButton(FXComposite* parent, int icon, FXSelector id) {
    return new FXButton(parent, "", m_main->icons().get(static_cast<IconId>(icon)), m_main, id,
                        kBrowseOptions);
}

// The icon is ICON_TEST whatever the text says.
FXButton* CSettingTab::addIconTextButton(FXComposite* parent, const char* text, FXSelector id) {
    return new FXButton(parent, text, m_main->icons().get(ICON_TEST), m_main, id, kIconTextOptions);
}

FXLabel* CSettingTab::addIconLabel(FXComposite* parent, int icon) {
    return new FXLabel(parent, "", m_main->icons().get(static_cast<IconId>(icon)));
}

// Leaves the spinner unbound: a caller that wants its value stored wraps the call in bind,
// otherwise the handlers cannot tell what it is.
FXSpinner* CSettingTab::addSpinner(FXComposite* parent, FXSelector id, const IntRange& range,
                                   FXint columns) {
    FXSpinner* spinner = new FXSpinner(parent, columns, m_main, id, FRAME_SUNKEN | FRAME_THICK);
    spinner->setRange(range.low, range.high);
    return spinner;
}

// A port goes in a field of its own beside the server, never after its name.
FXSpinner* CSettingTab::addPortSpinner(FXComposite* parent, const IntSetting& setting,
                                       const char* tip) {
    // The id matters: onAccount also takes a spinner's SEL_CHANGED, and the Number role then
    // stores the value under the given setting.
    FXSpinner* spinner =
        bind(addSpinner(parent, CMainWnd::ID_ACCOUNT, Schema::PORT_RANGE, kPortColumns),
             StoredNumber(setting));
    spinner->setTipText(tip);
    return spinner;
}

// Start and stop pickers are built alike and send the same id. The caller must bind them, because
// onChgScheduleTime takes a sender without the StartPicker role for the stop time.
FXDtp* CSettingTab::addPicker(FXComposite* parent) {
    return new FXDtp(parent, FXDtp::KIND_DATE_TIME, m_main, CMainWnd::ID_SCHEDULE_TIME, 0, 0, 0,
                     kPickerHeight, kPickerDateWidth, kPickerTimeWidth);
}

void CSettingTab::buildCameraPage(FXComposite* page) {
    buildVideoGroup(page);
    buildMotionGroup(page);
    buildScheduleGroup(page);
}

void CSettingTab::buildVideoGroup(FXComposite* page) {
    FXGroupBox* group = AddGroup(page, "Video");
    new FXLabel(group, "Adjust video settings", m_main->icons().get(ICON_VIDEO));
    // Each row takes three children in turn: the label, the read-only field and the button.
    FXMatrix* matrix = AddMatrix(group, 3, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0);
    m_w.deviceField = addCameraField(matrix, "Device:");
    // This button and the format button below send the same id; onCmdCameraSetup opens the
    // property dialog for the role VideoProperty and the format dialog otherwise.
    m_w.videoPropertyButton = bind(addBrowseButton(matrix, ICON_DEVICE, CMainWnd::ID_CAMERA_SETUP),
                                   Role(PanelRole::VideoProperty));
    m_w.formatField = addCameraField(matrix, "Format:");
    m_w.videoFormatButton = bind(addBrowseButton(matrix, ICON_FORMAT, CMainWnd::ID_CAMERA_SETUP),
                                 Role(PanelRole::VideoFormat));
}

// A read-only field has nothing to tell: with the main window as target and
// no identifier of its own, its focus and key messages would reach the main
// window as the window's own events and come back to the field for ever.
FXTextField* CSettingTab::addCameraField(FXComposite* matrix, const char* label) {
    new FXLabel(matrix, label);
    return new FXTextField(matrix, kCameraFieldColumns, nullptr, 0,
                           TEXTFIELD_READONLY | FRAME_SUNKEN | FRAME_THICK);
}

void CSettingTab::buildMotionGroup(FXComposite* page) {
    FXGroupBox* group = AddGroup(page, "Motion detect");
    FXHorizontalFrame* row = AddRow(group);
    addIconLabel(row, ICON_MOTION);
    FXVerticalFrame* column = AddColumn(row);
    FXHorizontalFrame* modeLine = AddRow(column, LAYOUT_FILL_X);
    new FXLabel(modeLine, "Mode:");
    // List, spinner and check on this page share ID_DETECT, and onCmdDetect picks its case by
    // their roles.
    m_w.modeList = bind(AddCombo(modeLine, kModeColumns, m_main, CMainWnd::ID_DETECT),
                        Role(PanelRole::DetectMode));
    for (const char* mode : kModeNames)
        m_w.modeList->appendItem(mode);
    m_w.modeList->setNumVisible(2);
    m_w.modeList->setTipText("Simple: compares each sample with the one before. Adaptive: learns "
                             "the background and its noise, ignores light switched on or off");
    // Not bound: ID_ZONES is sent by no other widget of the panel, so the id says enough.
    m_w.zonesButton = new FXButton(modeLine, "Zones...", nullptr, m_main, CMainWnd::ID_ZONES,
                                   BUTTON_NORMAL | LAYOUT_RIGHT);
    m_w.zonesButton->setTipText("Choose the parts of the picture that motion detection ignores");
    FXHorizontalFrame* line = AddRow(column, LAYOUT_FILL_X);
    m_w.thresholdLabel = new FXLabel(line, kNumberLabels[0]);
    m_w.thresholdSpinner = bind(addSpinner(line, CMainWnd::ID_DETECT, Schema::THRESHOLD_RANGE),
                                Role(PanelRole::Threshold));
    // Must follow the list, the label and the spinner, all of which it sets. It gives the page the
    // default mode with its matching label, range and number before any camera is shown.
    showDetectMode(Schema::DETECT_MODE.whenMissing, Schema::MOTION_THRESHOLD.whenMissing);
    m_w.detectCheck =
        addCheck(column, "Enable detect now", CMainWnd::ID_DETECT, Role(PanelRole::Detect));
}

// One spinner for the one number each mode needs: a threshold means nothing
// to a learnt background, which judges each pixel by its own noise.
void CSettingTab::showDetectMode(int mode, int number) {
    // The clamped mode is the index for the label and the tips as well as the list's item, so a
    // stored mode out of range cannot reach past the arrays.
    const int shown = Schema::DETECT_MODE_RANGE.clamp(mode);
    const IntRange& range = shown == 0 ? Schema::THRESHOLD_RANGE : Schema::MIN_AREA_RANGE;
    m_w.modeList->setCurrentItem(shown);
    m_w.thresholdLabel->setText(kNumberLabels[shown]);
    m_w.thresholdLabel->setTipText(kNumberTips[shown]);
    m_w.thresholdSpinner->setTipText(kNumberTips[shown]);
    // The range goes first: the spinner cuts a value to the range it has at that moment, so a
    // number set earlier would be cut to the other mode's limits. Neither call sends a command, so
    // showing a number does not store it.
    m_w.thresholdSpinner->setRange(range.low, range.high);
    m_w.thresholdSpinner->setValue(range.clamp(number));
}

// Whatever is not the second item counts as Simple, including -1 when nothing is selected.
int CSettingTab::detectMode() const {
    return m_w.modeList->getCurrentItem() == 1 ? 1 : 0;
}

void CSettingTab::buildScheduleGroup(FXComposite* page) {
    // The group, the labels, the radios and the pickers are all kept in m_w because
    // enableScheduleGroup has to grey each of them.
    m_w.scheduleGroup = AddGroup(page, "Schedule for recording:");
    FXVerticalFrame* column = AddColumn(m_w.scheduleGroup);
    FXHorizontalFrame* modes = AddRow(column, LAYOUT_FILL_X, 0);
    addIconLabel(modes, ICON_SCHEDULE);
    // Both radios send ID_RECORD, as the toolbar's record button does; their roles set them apart.
    // Which of them is ticked is settled by showStartMode, which sets both.
    m_w.immediatelyRadio =
        bind(new FXRadioButton(modes, "Immediately", m_main, CMainWnd::ID_RECORD),
             Role(PanelRole::StartImmediately));
    m_w.scheduleRadio = bind(new FXRadioButton(modes, "Schedule", m_main, CMainWnd::ID_RECORD),
                             Role(PanelRole::StartBySchedule));
    FXHorizontalFrame* start = AddRow(column, LAYOUT_FILL_X, 0);
    m_w.startLabel = new FXLabel(start, "Start at:");
    m_w.startPicker = bind(addPicker(start), Role(PanelRole::StartPicker));
    FXHorizontalFrame* stop = AddRow(column, LAYOUT_FILL_X, 0);
    m_w.stopLabel = new FXLabel(stop, "Stop  at:");
    m_w.stopPicker = bind(addPicker(stop), Role(PanelRole::StopPicker));
}

void CSettingTab::buildActionPage(FXComposite* page) {
    buildActionGroup(page);
    buildCompressorGroup(page);
    FXGroupBox* startup = AddGroup(page, "On Startup:");
    // onCmdActionFlag stores the value a widget sends under the number in its binding. A further
    // check therefore needs only its line here with its setting, and no handler.
    const FXSelector id = CMainWnd::ID_ACTION_FLAG;
    m_w.maxMainCheck =
        addCheck(startup, "Maximize the main window", id, StoredNumber(Schema::MAX_MAIN));
    m_w.openVideoCheck =
        addCheck(startup, "Open all of the video device", id, StoredNumber(Schema::OPEN_VIDEO));
    m_w.maxVideoCheck =
        addCheck(startup, "Maximize all of the video window", id, StoredNumber(Schema::MAX_VIDEO));
}

void CSettingTab::buildActionGroup(FXComposite* page) {
    FXGroupBox* group = AddGroup(page, "When motion is detected, do:");
    FXHorizontalFrame* row = AddRow(group);
    addIconLabel(row, ICON_MOTION);
    FXVerticalFrame* column = AddColumn(row);
    const FXSelector id = CMainWnd::ID_ACTION_FLAG;
    // No pointer is kept for this check or for the others without a member: loadStored reaches
    // them through m_bound.
    addCheck(column, "Take a picture", id, StoredNumber(Schema::SAVE_PIC));
    // The clip's seconds before the motion sit beside the clip's own tick.
    FXHorizontalFrame* clip = AddRow(column, 0, 0);
    addCheck(clip, "Start avi recording", id, StoredNumber(Schema::SAVE_AVI));
    FXLabel* before = new FXLabel(clip, "Before:");
    m_w.preSecondsSpinner =
        bind(addSpinner(clip, id, Schema::PRE_SECONDS_RANGE, 2), StoredNumber(Schema::PRE_SECONDS));
    before->setTipText(kPreSecondsTip);
    m_w.preSecondsSpinner->setTipText(kPreSecondsTip);
    addCheck(column, "FTP Zipped picture", id, StoredNumber(Schema::FTP_PIC));
    addCheck(group, "FTP Zipped avi", id, StoredNumber(Schema::FTP_AVI));
    addCheck(group, "Email Zipped picture", id, StoredNumber(Schema::MAIL_PIC));
    addCheck(group, "Email Zipped avi", id, StoredNumber(Schema::MAIL_AVI));
    addCheck(group, "Alarm the specifed sound file", id, StoredNumber(Schema::PLAY_SOUND));
    addCheck(group, "Execute the specified program", id, StoredNumber(Schema::EXEC_PRGM));
    FXHorizontalFrame* duration = AddRow(group, LAYOUT_FILL_X);
    new FXLabel(duration, "Record duration time(seconds):");
    // Stored like the checks but not loaded like them: the loop in loadStored passes spinners by,
    // so each has a line of its own there.
    m_w.durationSpinner =
        bind(addSpinner(duration, id, Schema::DURATION_RANGE), StoredNumber(Schema::DURATION));
}

void CSettingTab::buildCompressorGroup(FXComposite* page) {
    FXGroupBox* group = AddGroup(page, "Compressor for recording");
    FXHorizontalFrame* driver = AddRow(group, LAYOUT_FILL_X);
    new FXLabel(driver, "Driver:");
    // Still empty here; fillCompressorList adds the items. The role has its own case in
    // onCmdCompressor, which stores both the position and the text of the chosen item.
    m_w.compressorList =
        bind(AddCombo(driver, 28, m_main, CMainWnd::ID_COMPRESSOR), Role(PanelRole::Compressor));
    FXHorizontalFrame* quality = AddRow(group, LAYOUT_FILL_X | LAYOUT_FILL_Y);
    new FXLabel(quality, "Quality:");
    m_w.qualitySpinner = bind(addSpinner(quality, CMainWnd::ID_COMPRESSOR, Schema::QUALITY_RANGE),
                              StoredNumber(Schema::QUALITY));
}

void CSettingTab::buildFolderPage(FXComposite* page) {
    FXGroupBox* group = AddGroup(page, "Folders for saving:");
    FXMatrix* matrix = AddMatrix(group, 3, LAYOUT_FILL_X | LAYOUT_FILL_Y, 4);
    // Fields and browse buttons share this id. onFolder stores a field's text at each released key
    // and opens the folder chooser when a BrowseFolder button is pressed.
    const FXSelector id = CMainWnd::ID_FOLDER;
    m_w.aviField = addLabelledField(matrix, "Avi:", id, StoredText(Schema::AVI));
    m_w.aviBrowseButton = bind(addBrowseButton(matrix, ICON_AVI_FOLDER, id),
                               Browse(PanelRole::BrowseFolder, Schema::AVI, m_w.aviField));
    m_w.pictureField = addLabelledField(matrix, "Picture:", id, StoredText(Schema::PIC));
    m_w.pictureBrowseButton = bind(addBrowseButton(matrix, ICON_PICTURE_FOLDER, id),
                                   Browse(PanelRole::BrowseFolder, Schema::PIC, m_w.pictureField));
    buildRetentionGroup(page);
    buildSoundGroup(page);
    buildProgramGroup(page);
}

// The oldest recordings and pictures give way; 0 keeps them all.
void CSettingTab::buildRetentionGroup(FXComposite* page) {
    FXGroupBox* group = AddGroup(page, "Keep recordings and pictures (0: no limit):");
    // Three children to a row here too: the label, the spinner and the unit behind it.
    FXMatrix* matrix = AddMatrix(group, 3, LAYOUT_FILL_X, 4);
    const FXSelector id = CMainWnd::ID_ACTION_FLAG;
    new FXLabel(matrix, "At most:");
    m_w.keepSizeSpinner =
        bind(addSpinner(matrix, id, Schema::MAX_GB_RANGE, 6), StoredNumber(Schema::MAX_GB));
    new FXLabel(matrix, "GB in all");
    new FXLabel(matrix, "For at most:");
    m_w.keepDaysSpinner =
        bind(addSpinner(matrix, id, Schema::MAX_DAYS_RANGE, 6), StoredNumber(Schema::MAX_DAYS));
    new FXLabel(matrix, "days");
}

void CSettingTab::buildSoundGroup(FXComposite* page) {
    FXGroupBox* group = AddGroup(page, "Sound alarmed on motion detected:");
    FXHorizontalFrame* row = AddRow(group);
    addIconLabel(row, ICON_SOUND);
    FXVerticalFrame* column = AddColumn(row, 4);
    FXHorizontalFrame* file = AddRow(column, LAYOUT_FILL_Y);
    const FXSelector id = CMainWnd::ID_SOUND_PROGRAM;
    // The field and its button need different ids: onFolder stores what is typed, while the file
    // chooser is opened by onCmdSoundProgram.
    m_w.soundField = addField(file, CMainWnd::ID_FOLDER, StoredText(Schema::SOUND));
    m_w.soundBrowseButton = bind(addBrowseButton(file, ICON_SOUND_BROWSE, id),
                                 Browse(PanelRole::BrowseFile, Schema::SOUND, m_w.soundField));
    FXHorizontalFrame* play = AddRow(column, LAYOUT_FILL_X);
    // The tick is stored and also read directly: the "Test" button plays with whatever this check
    // shows.
    m_w.playRepeatCheck =
        addCheck(play, "Play repeatly", id, StoredNumber(Schema::REPEAT_SOUND), LAYOUT_BOTTOM);
    m_w.testButton = bind(addIconTextButton(play, "Test", id), Role(PanelRole::TestSound));
}

void CSettingTab::buildProgramGroup(FXComposite* page) {
    FXGroupBox* group = AddGroup(page, "Program executed on motion detected:");
    FXHorizontalFrame* row = AddRow(group, LAYOUT_FILL_Y);
    addIconLabel(row, ICON_PROGRAM);
    FXVerticalFrame* column = AddColumn(row, 4);
    FXHorizontalFrame* file = AddRow(column, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0);
    const FXSelector id = CMainWnd::ID_SOUND_PROGRAM;
    // As with the sound file, typing goes to ID_FOLDER and the browse button to ID_SOUND_PROGRAM.
    m_w.programField = addField(file, CMainWnd::ID_FOLDER, StoredText(Schema::PRGM));
    m_w.programBrowseButton = bind(addBrowseButton(file, ICON_PROGRAM_BROWSE, id),
                                   Browse(PanelRole::BrowseFile, Schema::PRGM, m_w.programField));
    m_w.programOnceCheck = addCheck(column, "Execute only one time", id,
                                    StoredNumber(Schema::PRGM_ONCE), LAYOUT_BOTTOM);
}

void CSettingTab::buildAccountPage(FXComposite* page) {
    FXGroupBox* internet = AddGroup(page, "Internet account:");
    FXHorizontalFrame* row = AddRow(internet);
    addIconLabel(row, ICON_INTERNET);
    FXVerticalFrame* column = AddColumn(row);
    new FXLabel(column, "Use connection:");
    // Filled by loadConnections. The handler asks connectionName for the choice instead of taking
    // the item's text, which may carry the missing mark.
    m_w.connectionList =
        bind(AddCombo(column, 23, m_main, CMainWnd::ID_ACCOUNT), Role(PanelRole::Connection));
    buildMailGroup(page);
    buildFtpGroup(page);
}

void CSettingTab::buildMailGroup(FXComposite* page) {
    FXGroupBox* group = AddGroup(page, "Email account:");
    FXMatrix* matrix = AddMatrix(group, 2, LAYOUT_FILL_X, 0);
    const FXSelector id = CMainWnd::ID_ACCOUNT;
    m_w.mailToField = addLabelledField(matrix, "Mail to:", id, StoredText(Schema::MAIL_TO));
    m_w.mailFromField = addLabelledField(matrix, "Mail From:", id, StoredText(Schema::MAIL_FROM));
    m_w.smtpServerField =
        addLabelledField(matrix, "My SMTP Server:", id, StoredText(Schema::MAIL_SVR));
    // Port and security share a row: the page has room for no more rows.
    new FXLabel(matrix, "Port:");
    // The frame counts as one child of the matrix, so both settings fit in the second column and
    // the rows below stay aligned.
    FXHorizontalFrame* port = AddRow(matrix, 0, 0);
    m_w.mailPortSpinner = addPortSpinner(port, Schema::MAIL_PORT,
                                         "0 takes the usual port of the security: 25, 587 or 465");
    new FXLabel(port, "Security:");
    // A combo box sends its text with the command, not a position. The role MailSecurity therefore
    // makes the handler read the current item from the list and store that.
    m_w.mailSecurityList = bind(AddCombo(port, 8, m_main, id),
                                StoredNumber(Schema::MAIL_SECURITY, PanelRole::MailSecurity));
    // The position in the list is the stored value: 0 for None, 1 for STARTTLS, 2 for TLS.
    // Reordering the names would change the meaning of settings already stored.
    for (const char* name : kSecurityNames)
        m_w.mailSecurityList->appendItem(name);
    m_w.mailSecurityList->setNumVisible(3);
    FXHorizontalFrame* auth = AddRow(group, LAYOUT_FILL_X);
    m_w.needAuthCheck = addCheck(auth, "Server need authentication", id,
                                 StoredNumber(Schema::MAIL_NEED_AUTH, PanelRole::MailAuth));
    m_w.settingButton = bind(addIconTextButton(auth, "Setting", id), Role(PanelRole::MailLogin));
    // Disabled from the start because loadStored only enables it, when authentication is stored as
    // needed. Later clicks on the check switch it both ways.
    m_w.settingButton->disable();
}

void CSettingTab::buildFtpGroup(FXComposite* page) {
    FXGroupBox* group = AddGroup(page, "FTP account:");
    FXMatrix* matrix = AddMatrix(group, 2, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0);
    const FXSelector id = CMainWnd::ID_ACCOUNT;
    // The port shares the server's row: the page has room for no more rows.
    new FXLabel(matrix, "FTP Server:");
    FXHorizontalFrame* server = AddRow(matrix, LAYOUT_FILL_X, 0);
    // 25 - 5 - 6 leaves 14 columns as the least width, which makes room for the port and its
    // label; LAYOUT_FILL_X lets the field take what the row has left.
    m_w.ftpServerField = addField(server, id, StoredText(Schema::FTP_SVR), LAYOUT_FILL_X,
                                  kFieldColumns - kPortColumns - 6);
    new FXLabel(server, "Port:");
    m_w.ftpPortSpinner = addPortSpinner(server, Schema::FTP_PORT, "0 takes port 21");
    m_w.ftpUserField = addLabelledField(matrix, "User name:", id, StoredText(Schema::FTP_USR));
    // Bound by role and not as a text, so loadStored does not put the stored form into the field.
    // loadPassword shows the decoded password, and storeFieldText passes typed text to
    // storeFtpPassword.
    m_w.ftpPasswordField =
        addLabelledField(matrix, "Password:", id, Role(PanelRole::Password), TEXTFIELD_PASSWD);
    m_w.ftpDirField = addLabelledField(matrix, "Remote Dir:", id, StoredText(Schema::FTP_DIR));
}

void CSettingTab::buildWebPage(FXComposite* page) {
    buildWebServerGroup(page);
    buildWebUserGroup(page);
}

void CSettingTab::buildWebServerGroup(FXComposite* page) {
    FXGroupBox* group = AddGroup(page, "Web page for a browser:");
    const FXSelector id = CMainWnd::ID_ACCOUNT;
    FXHorizontalFrame* serve = AddRow(group, LAYOUT_FILL_X);
    // Check and spinner together stand for one key, WEB_PORT, so neither names it in its binding.
    // A change in either makes the handler store what webPort works out from both.
    m_w.webServeCheck = addCheck(serve, "Serve the web page", id, Role(PanelRole::WebServe));
    m_w.webPortSpinner =
        bind(addSpinner(serve, id, kWebPortRange, kPortColumns), Role(PanelRole::WebPort));
    // Set afterwards because addSpinner takes no layout options. The spinner is made before its
    // label, so from the right it comes outermost and "Port:" stands to its left.
    m_w.webPortSpinner->setLayoutHints(LAYOUT_RIGHT);
    new FXLabel(serve, "Port:", nullptr, LABEL_NORMAL | LAYOUT_RIGHT);
    FXMatrix* matrix = AddMatrix(group, 3, LAYOUT_FILL_X, 4);
    m_w.webBindField = addWebField(matrix, "Address:", Schema::WEB_BIND);
    m_w.webBindField->setTipText(kWebBindTip);
    // Fills the third cell of the address row, which has no browse button. Without it
    // "Certificate:" would move up into this row and shift all that follows.
    new FXFrame(matrix, FRAME_NONE, 0, 0, 0, 0, 0, 0, 0, 0);
    // The sound and program handler opens a file chooser for any button of role BrowseFile. Title
    // and patterns come from kBrowseQuestions, so the setting of each such button must have an
    // entry there.
    const FXSelector browse = CMainWnd::ID_SOUND_PROGRAM;
    m_w.webCertField = addWebField(matrix, "Certificate:", Schema::WEB_CERT);
    m_w.webCertBrowseButton =
        bind(addBrowseButton(matrix, ICON_PROGRAM_BROWSE, browse),
             Browse(PanelRole::BrowseFile, Schema::WEB_CERT, m_w.webCertField));
    m_w.webKeyField = addWebField(matrix, "Key:", Schema::WEB_KEY);
    m_w.webKeyBrowseButton = bind(addBrowseButton(matrix, ICON_PROGRAM_BROWSE, browse),
                                  Browse(PanelRole::BrowseFile, Schema::WEB_KEY, m_w.webKeyField));
    FXHorizontalFrame* apply = AddRow(group, LAYOUT_FILL_X);
    new FXLabel(apply, kPlainHttpNote, nullptr, LABEL_NORMAL | JUSTIFY_LEFT);
    // The fields store their text while it is typed, but the running page is stopped and started
    // only by this button.
    m_w.webApplyButton = bind(addIconTextButton(apply, "Apply", id), Role(PanelRole::WebApply));
    m_w.webApplyButton->setTipText("Starts the web page again with these settings; "
                                   "its users log in again");
}

// "Certificate:" is the widest label of all pages: its fields are narrower,
// so that the panel leaves the cameras their room.
FXTextField* CSettingTab::addWebField(FXComposite* matrix, const char* label,
                                      const TextSetting& setting) {
    new FXLabel(matrix, label);
    return addField(matrix, CMainWnd::ID_ACCOUNT, StoredText(setting), 0, kWebFieldColumns);
}

// A user is stored with a salted hash of the password; the password field
// is emptied once it is used and never shows a stored value.
void CSettingTab::buildWebUserGroup(FXComposite* page) {
    FXGroupBox* group = AddGroup(page, "User of the web page:");
    FXMatrix* matrix = AddMatrix(group, 2, LAYOUT_FILL_X, 0);
    // Nothing is stored as it is typed: the fields tell the main window nothing.
    new FXLabel(matrix, "User name:");
    // setWebUser reads this field and the password field when "Set user" is pressed.
    m_w.webUserField =
        new FXTextField(matrix, kWebFieldColumns, nullptr, 0, FRAME_SUNKEN | FRAME_THICK);
    m_w.webUserField->setTipText("1 to 32 letters, digits, '.', '_' or '-'");
    new FXLabel(matrix, "Password:");
    m_w.webPasswordField = new FXTextField(matrix, kWebFieldColumns, nullptr, 0,
                                           FRAME_SUNKEN | FRAME_THICK | TEXTFIELD_PASSWD);
    m_w.webPasswordField->setTipText("At least 8 characters");
    FXHorizontalFrame* set = AddRow(group, LAYOUT_FILL_X);
    // Filled by showWebUsers, after loading and after each user stored.
    m_w.webUsersLabel = new FXLabel(set, "", nullptr, LABEL_NORMAL | JUSTIFY_LEFT);
    m_w.webSetUserButton =
        bind(addIconTextButton(set, "Set user", CMainWnd::ID_ACCOUNT), Role(PanelRole::WebSetUser));
    m_w.webSetUserButton->setTipText("Stores the user, or a new password of the user");
}

// The fields are stored as typed; "Connect" takes them to the broker.
void CSettingTab::buildMqttPage(FXComposite* page) {
    FXGroupBox* group = AddGroup(page, "MQTT broker (empty: off):");
    FXMatrix* matrix = AddMatrix(group, 2, LAYOUT_FILL_X, 0);
    const FXSelector id = CMainWnd::ID_ACCOUNT;
    new FXLabel(matrix, "Broker:");
    FXHorizontalFrame* server = AddRow(matrix, LAYOUT_FILL_X, 0);
    m_w.mqttHostField = addField(server, id, StoredText(Schema::MQTT_HOST), LAYOUT_FILL_X,
                                 kFieldColumns - kPortColumns - 6);
    new FXLabel(server, "Port:");
    m_w.mqttPortSpinner =
        addPortSpinner(server, Schema::MQTT_PORT, "0 takes port 1883, or 8883 with TLS");
    // An empty label takes the first column, so that the check stands below the fields.
    new FXLabel(matrix, "");
    m_w.mqttTlsCheck = addCheck(matrix, "TLS, the broker's certificate checked", id,
                                StoredNumber(Schema::MQTT_TLS));
    m_w.mqttUserField = addLabelledField(matrix, "User name:", id, StoredText(Schema::MQTT_USER));
    // Stored at each released key and once more on "Connect". It has a role of its own because the
    // password goes through StoreMqttPassword, not into the store as plain text.
    m_w.mqttPasswordField =
        addLabelledField(matrix, "Password:", id, Role(PanelRole::MqttPassword), TEXTFIELD_PASSWD);
    m_w.mqttTopicField = addLabelledField(matrix, "Topic:", id, StoredText(Schema::MQTT_TOPIC));
    m_w.mqttTopicField->setTipText("Empty: ombrel/ and this computer's name");
    m_w.mqttClientField =
        addLabelledField(matrix, "Client ID:", id, StoredText(Schema::MQTT_CLIENT_ID));
    m_w.mqttClientField->setTipText("Empty: made from the topic");
    m_w.mqttCaField = addLabelledField(matrix, "CA file:", id, StoredText(Schema::MQTT_CA_FILE));
    m_w.mqttCaField->setTipText("Certificate authorities (PEM); empty: the system's store");
    FXHorizontalFrame* row = AddRow(group, LAYOUT_FILL_X);
    m_w.mqttConnectButton =
        bind(addIconTextButton(row, "Connect", id), Role(PanelRole::MqttConnect));
    m_w.mqttConnectButton->setTipText("Connect again with these settings");
}

// The order counts. The live values must be loaded before loadStored, fillCompressorList,
// loadConnections and loadPassword, which read their snapshot, and the compressor list must be
// filled before the notice compares its text with the stored driver.
void CSettingTab::loadFromSettings() {
    // No camera is shown yet. showCamera does not enable the group again, so whoever shows a
    // camera has to call enableScheduleGroup as well.
    enableScheduleGroup(false);
    // The camera-stream entry stays last; it is listed only for a camera
    // with a stream of its own.
    m_compressorInfos.clear();
    CVideoCompressor::listCompressors(m_compressorInfos);
    m_compressorInfos.push_back(CameraStreamInfo());
    m_main->core().loadPanelValues(ListedCompressorDescriptions());
    loadStored();
    // The items of the list point into m_compressorInfos. The clearing above left the old items
    // with stale pointers, so the list must be filled again here, and the vector must not grow
    // while the list is in use.
    fillCompressorList(false);
    showCompressorNotice();
    loadConnections();
    loadPassword();
    loadWeb();
}

// Every check and field bound to a key shows the stored value; the
// spinners show what they can of theirs.
void CSettingTab::loadStored() {
    CIniFile& store = m_main->settings();
    // Two kinds are loaded here: checks with a number, and widgets of role Text. Spinners and
    // lists may have a number too, but fail the cast and are set one by one below. Checks without
    // a number, such as those for detection and the web page, are left to other methods.
    for (const Bound& bound : m_bound) {
        const PanelBinding& binding = bound.binding;
        if (FXCheckButton* check = dynamic_cast<FXCheckButton*>(bound.widget);
            check && binding.number)
            check->setCheck(ReadInt(store, *binding.number) != 0);
        else if (binding.role == PanelRole::Text)
            static_cast<FXTextField*>(bound.widget)
                ->setText(ReadText(store, *binding.text).c_str());
    }
    // One snapshot serves the five spinners that follow, so their values belong to the same
    // moment.
    const PanelSnapshot values = m_main->panelValues().snapshot();
    // The hold time keeps the value read; the spinner shows what it can.
    m_w.durationSpinner->setValue(Schema::DURATION_RANGE.clamp(values.holdTime_s));
    m_w.preSecondsSpinner->setValue(Schema::PRE_SECONDS_RANGE.clamp(values.preEvent_s));
    m_w.qualitySpinner->setValue(Schema::QUALITY_RANGE.clamp(values.quality_percent));
    m_w.keepSizeSpinner->setValue(Schema::MAX_GB_RANGE.clamp(values.retention_GiB));
    m_w.keepDaysSpinner->setValue(Schema::MAX_DAYS_RANGE.clamp(values.retention_days));
    if (ReadInt(store, Schema::MAIL_NEED_AUTH) > 0)
        m_w.settingButton->enable();
    // What is stored stays until changed: the delivery refuses what is out
    // of range, the widgets show what they can.
    m_w.mailPortSpinner->setValue(Schema::PORT_RANGE.clamp(ReadInt(store, Schema::MAIL_PORT)));
    m_w.ftpPortSpinner->setValue(Schema::PORT_RANGE.clamp(ReadInt(store, Schema::FTP_PORT)));
    m_w.mqttPortSpinner->setValue(Schema::PORT_RANGE.clamp(ReadInt(store, Schema::MQTT_PORT)));
    m_w.mailSecurityList->setCurrentItem(
        Schema::MAIL_SECURITY_RANGE.clamp(ReadInt(store, Schema::MAIL_SECURITY)));
}

// Null means the setting is no server field, and its text is then stored without a look for a
// port. A null setting gets the same answer, as no entry matches it.
const char* CSettingTab::serverFieldName(const TextSetting* setting) {
    for (const ServerField& field : kServerFields)
        if (field.setting == setting)
            return field.name;
    return nullptr;
}

// The camera-stream entry is chosen for every camera at once: the ones
// without a stream record with the first compressor, as for a compressor
// that is not installed.
void CSettingTab::fillCompressorList(bool cameraStream) {
    m_w.compressorList->clearItems();
    // Remembered so that showCamera and clearCamera refill the list only when the camera-stream
    // entry has to come or go.
    m_listsCameraStream = cameraStream;
    // The last element is the camera-stream entry, which is not an installed compressor. Before
    // the first load the vector is empty; this gives -1, and the loop below adds nothing.
    const int installed = static_cast<int>(m_compressorInfos.size()) - 1;
    // With three compressors installed the vector holds four entries: the list gets three, or four
    // for a camera with a stream of its own. With none installed it stays empty even for such a
    // camera, as there would be nothing for the others to fall back on.
    for (int i = 0; i < installed + (cameraStream && installed > 0 ? 1 : 0); ++i)
        m_w.compressorList->appendItem(m_compressorInfos[i].description, &m_compressorInfos[i]);
    // An index beyond the list shows the first item: if the camera-stream entry at 3 was chosen
    // and only items 0 to 2 are listed, item 0 is shown. The stored choice is not touched, so the
    // entry is selected again once it is listed.
    const int chosen = m_main->panelValues().snapshot().compressorIndex;
    if (chosen >= 0 && m_w.compressorList->getNumItems() > 0)
        m_w.compressorList->setCurrentItem(chosen < m_w.compressorList->getNumItems() ? chosen : 0);
}

// The list shows what the delivery worker dials: a stored connection that
// is no longer among the peers stays, marked as missing, and nothing is
// chosen while none is stored.
void CSettingTab::loadConnections() {
    m_w.connectionList->clearItems();
    // Names and items must stay in step, index by index, because connectionName looks the name up
    // by the list's position.
    m_connectionNames = ListDialupPeers(m_main->peersFolder().c_str());
    const CStr entry = m_main->panelValues().snapshot().connection;
    FXint current = -1;
    for (const CStr& name : m_connectionNames) {
        const FXint index = m_w.connectionList->appendItem(name.c_str());
        if (name.equals(entry.c_str()))
            current = index;
    }
    // The missing entry is added to the list and to the names alike. The list shows the mark,
    // while the names get the plain entry, so choosing it again stores the same text as before.
    if (current < 0 && !entry.isEmpty()) {
        current = m_w.connectionList->appendItem(FXString(entry.c_str()) + kMissingMark);
        m_connectionNames.push_back(entry);
    }
    // Still -1 when nothing is stored, which leaves the list without a selection.
    m_w.connectionList->setCurrentItem(current);
}

CStr CSettingTab::connectionName() const {
    const FXint index = m_w.connectionList->getCurrentItem();
    // Without a selection the name is empty, and that is what the handler then stores as the
    // connection.
    if (index < 0 || index >= static_cast<FXint>(m_connectionNames.size()))
        return CStr();
    return m_connectionNames[index];
}

// A stored password that cannot be decoded leaves the field empty.
void CSettingTab::loadPassword() {
    CStr password;
    if (m_main->panelValues().snapshot().ftpPassword(password))
        m_w.ftpPasswordField->setText(password.c_str());
    // The variable is used again for the MQTT password, so the FTP password must not linger in it.
    password = "";
    // Unlike the FTP password, this one is not taken from the snapshot; it is read from the store
    // and decoded here.
    const CStr stored = ReadText(m_main->settings(), Schema::MQTT_PASSWD);
    if (!stored.isEmpty() && decodePassword(stored, password))
        m_w.mqttPasswordField->setText(password.c_str());
}

// A port outside the spinner's range stays stored until changed: the web
// page refuses it and says so.
void CSettingTab::loadWeb() {
    const int port = ReadInt(m_main->settings(), Schema::WEB_PORT);
    m_w.webServeCheck->setCheck(port != 0);
    // A stored 0 means off: the check is cleared and the spinner offers the default port for when
    // it is ticked. A stored 70000 leaves the check ticked and shows 65535, while the store keeps
    // 70000.
    m_w.webPortSpinner->setValue(kWebPortRange.clamp(port != 0 ? port : kDefaultWebPort));
    m_w.webPasswordField->setText("");
    showWebUsers();
}

// The one number stored for both widgets: the spinner's port while the check is ticked, otherwise
// 0 for off. The spinner's range starts at 1, so a ticked check cannot yield 0.
int CSettingTab::webPort() const {
    return m_w.webServeCheck->getCheck() ? m_w.webPortSpinner->getValue() : 0;
}

void CSettingTab::showWebUsers() {
    CStr text("Users: ");
    const std::vector<CStr> users = WebUserNames(m_main->settings());
    for (size_t i = 0; i < users.size(); ++i) {
        // The separator goes before every name but the first, so two users a and b give "Users: a,
        // b".
        text.append(i ? ", " : "");
        text.append(users[i].c_str());
    }
    m_w.webUsersLabel->setText(users.empty() ? "No user yet" : text.c_str());
}

// Each widget is switched by itself, since disabling a FOX group box does not disable the widgets
// inside it.
void CSettingTab::enableScheduleGroup(bool on) {
    FXWindow* const widgets[] = {m_w.scheduleGroup, m_w.immediatelyRadio, m_w.scheduleRadio,
                                 m_w.startLabel,    m_w.stopLabel,        m_w.startPicker,
                                 m_w.stopPicker};
    for (FXWindow* widget : widgets) {
        if (on)
            widget->enable();
        else
            widget->disable();
    }
}

// Sets both radios, so exactly one is ticked. A mode other than 0 counts as by schedule.
void CSettingTab::showStartMode(int mode) {
    m_w.immediatelyRadio->setCheck(mode == 0);
    m_w.scheduleRadio->setCheck(mode != 0);
}

// The compressor notice reads the device field and the text of the compressor list, so both must
// be up to date before the last call.
void CSettingTab::showCamera(const CameraPanelState& state) {
    m_w.deviceField->setText(state.device);
    m_w.formatField->setText(state.format);
    m_w.detectCheck->setCheck(state.detect);
    // The spinner has room for one number, so only the one the mode uses is passed on.
    showDetectMode(state.detectMode, state.detectMode == 0 ? state.threshold : state.minArea);
    m_w.startPicker->setDateTime(&state.start);
    m_w.stopPicker->setDateTime(&state.stop);
    showStartMode(state.startMode);
    // Filling the list selects the item afresh, so it is done only when the new camera differs
    // from the listed state in having its own stream.
    if (state.cameraStream != m_listsCameraStream)
        fillCompressorList(state.cameraStream);
    showCompressorNotice();
}

void CSettingTab::clearCamera() {
    if (m_listsCameraStream)
        fillCompressorList(false);
    // Emptied before the notice is worked out: an empty device name is how compressorNotice knows
    // that no camera is shown. The schedule's radios and pickers keep what they last showed.
    m_w.deviceField->setText("");
    showCompressorNotice();
    m_w.formatField->setText("");
    m_w.detectCheck->setCheck(FALSE);
    showDetectMode(Schema::DETECT_MODE.whenMissing, Schema::MOTION_THRESHOLD.whenMissing);
}

// The reverse of showCamera, read from the widgets and not from the camera. Text that was set for
// display comes back as it stands.
CameraPanelState CSettingTab::camera() const {
    CameraPanelState state;
    state.device = m_w.deviceField->getText();
    state.format = m_w.formatField->getText();
    state.detect = m_w.detectCheck->getCheck();
    // Read first, because it decides where the spinner's number goes: into threshold for mode 0,
    // into minArea otherwise. The other of the two keeps the value a new state starts with.
    state.detectMode = detectMode();
    (state.detectMode == 0 ? state.threshold : state.minArea) = m_w.thresholdSpinner->getValue();
    m_w.startPicker->getDateTime(state.start);
    m_w.stopPicker->getDateTime(state.stop);
    state.startMode = m_w.scheduleRadio->getCheck() ? 1 : 0;
    state.cameraStream = m_listsCameraStream;
    return state;
}

// Compares addresses, so it finds only widgets that went through bind. Any other sender gets a
// default binding, not an error, and the handlers must cope with that.
PanelBinding CSettingTab::bindingOf(FXObject* sender) const {
    for (const Bound& bound : m_bound)
        if (bound.widget == sender)
            return bound.binding;
    return PanelBinding();
}

// Lines of the tip; the log and the status bar get them as one line.
CStr CSettingTab::compressorNotice() const {
    // An empty result means there is nothing to report: no driver is stored, the list has no
    // items, or the list shows the stored driver, upper and lower case being the same.
    const CStr stored = ReadText(m_main->settings(), Schema::DRIVER);
    const FXString shown = m_w.compressorList->getText();
    CStr notice;
    if (stored.isEmpty() || m_w.compressorList->getNumItems() == 0 ||
        strcasecmp(stored.c_str(), shown.text()) == 0)
        return notice;
    // Three cases remain. Another driver than the camera stream is stored but not shown, so it is
    // taken as not installed; the camera stream is stored but no camera is shown; or the camera
    // shown has no stream of its own.
    const FXString camera = m_w.deviceField->getText();
    if (!stored.equals(kCameraStreamDescription))
        notice.format("The stored \"%s\" cannot apply:\nit is not installed here,\nrecording "
                      "uses %s",
                      stored.c_str(), shown.text());
    else if (camera.empty())
        notice.format("\"%s\" applies only to a camera\nwith a stream of its own: the others "
                      "record with %s",
                      kCameraStreamDescription, shown.text());
    else
        notice.format("\"%s\" cannot apply:\ncamera %s has no stream of its own,\nit records "
                      "with %s",
                      kCameraStreamDescription, camera.text(), shown.text());
    return notice;
}

void CSettingTab::showCompressorNotice() {
    const CStr notice = compressorNotice();
    // Called at each change of camera, so an unchanged notice must end here; otherwise it would
    // overwrite the status bar every time.
    if (notice.equals(m_shownNotice.c_str()))
        return;
    m_shownNotice = notice;
    // Set before the check for an empty notice, so that the old tip goes away once the driver
    // applies again.
    m_w.compressorList->setTipText(notice.c_str());
    if (notice.isEmpty())
        return;
    FXString line(notice.c_str());
    line.substitute('\n', ' ');
    m_main->showStatus(line.text());
    // insert reports whether the line is new. The status bar gets the notice whenever it changes,
    // but the log gets each distinct line once, even when the user goes back and forth between two
    // cameras.
    if (m_loggedNotices.insert(line.text()).second)
        WriteLog(line.text());
}

// The result points into m_compressorInfos and is not the caller's to delete. It holds until
// loadFromSettings lists the compressors again, and is null when nothing is selected.
const CCompressorInfo* CSettingTab::currentCompressor() const {
    const FXint index = m_w.compressorList->getCurrentItem();
    if (index < 0)
        return nullptr;
    return static_cast<const CCompressorInfo*>(m_w.compressorList->getItemData(index));
}
