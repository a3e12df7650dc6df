#include "CVideoDialog.h"

#include "DialogParts.h"
#include "capture/CCaptureDevice.h"
#include "settings/SettingsSchema.h"
#include "ui/CMainWnd.h"

using namespace FX;

// clang-format off
FXDEFMAP(CVideoDialog) CVideoDialogMap[] = {
    FXMAPFUNC(SEL_CHANGED, CVideoDialog::ID_CHANGE, CVideoDialog::onChgChange),
    FXMAPFUNC(SEL_COMMAND, CVideoDialog::ID_CHANGE, CVideoDialog::onCmdChange),
    FXMAPFUNC(SEL_COMMAND, CVideoDialog::ID_OK, CVideoDialog::onCmdOk),
    FXMAPFUNC(SEL_COMMAND, CVideoDialog::ID_DEFAULT, CVideoDialog::onCmdDefault),
};
// clang-format on

FXIMPLEMENT(CVideoDialog, FXDialogBox, CVideoDialogMap, ARRAYNUMBER(CVideoDialogMap))

namespace {

// A property whose range reports exactly these two flags lets the operator choose, so only then is
// its Auto box enabled.
constexpr int32_t kBothModes = PROPERTY_FLAG_AUTO | PROPERTY_FLAG_MANUAL;

} // namespace

CVideoDialog::CVideoDialog(CMainWnd* owner)
    : FXDialogBox(owner, "", kDialogDecor, 0, 0, 0, 0, kDialogMargin, kDialogMargin, kDialogMargin,
                  kDialogMargin, kDialogSpacing, kDialogSpacing),
      m_main(owner) {
    FXVerticalFrame* frame =
        new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0);
    FXMatrix* matrix = new FXMatrix(frame, 4, MATRIX_BY_COLUMNS, 0, 0, 0, 0, 0, 0, 0, 0);
    // Four widgets per row fill the four matrix columns from left to right, so the order of
    // creation in addRow() is the order on the screen.
    for (int i = 0; i < PROPERTY_COUNT; ++i)
        addRow(matrix, i);
    new FXHorizontalSeparator(frame);
    FXHorizontalFrame* buttons =
        new FXHorizontalFrame(frame, LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 0, 0);
    m_ok = AddDialogButton(buttons, "&OK", owner->icons().get(ICON_OK), this, ID_OK,
                           kDialogButtonWidth, LAYOUT_RIGHT);
    m_default = AddDialogButton(buttons, "Default", owner->icons().get(ICON_DEFAULT), this,
                                ID_DEFAULT, kDialogButtonWidth, LAYOUT_RIGHT);
}

void CVideoDialog::addRow(FXComposite* matrix, int index) {
    Row& row = m_rows[index];
    row.name = new FXLabel(matrix, kPropertyNames[index], nullptr, LAYOUT_CENTER_Y);
    // The dial and the Auto box share ID_CHANGE. The handlers tell them apart by the sender, which
    // rowOf() looks up in m_rows.
    row.dial = new FXDial(matrix, this, ID_CHANGE,
                          DIAL_HORIZONTAL | LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT | LAYOUT_CENTER_Y,
                          0, 0, 100, 13);
    row.value = new FXLabel(matrix, "", nullptr,
                            FRAME_SUNKEN | LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT | LAYOUT_CENTER_Y,
                            0, 0, 48, 16);
    row.autoCheck =
        new FXCheckButton(matrix, "Auto", this, ID_CHANGE, CHECKBUTTON_NORMAL | LAYOUT_CENTER_Y);
}

bool CVideoDialog::fill(CCaptureDevice* device, const char* cameraName) {
    m_device = device;
    m_cameraName = cameraName;
    for (int i = 0; i < PROPERTY_COUNT; ++i)
        fillRow(i);
    setTitle(FXString().format("Video property of %s", cameraName));
    // Cleared after the rows are filled, so that OK without any change by the operator writes
    // nothing.
    m_modified = false;
    return true;
}

// A value the camera does not tell is left unknown; the dial then rests
// on the default so that a first movement starts from a sensible place.
void CVideoDialog::fillRow(int index) {
    Row& row = m_rows[index];
    PropertyRange range;
    // Without a range the property cannot be operated at all, so the whole row is greyed out and
    // the current value is not asked for.
    if (!m_device->getPropertyRange(index, range)) {
        disableRow(row);
        return;
    }
    row.defaultValue = range.defaultValue;
    row.flags = range.flags;
    // The range must be set before the value, because the dial limits a value to its current
    // range.
    row.dial->setRange(range.minimum, range.maximum);
    // One full turn of the dial covers the whole range: 0 to 255 gives 255 per turn. When both
    // ends are equal, 1 is used so that the increment is not zero.
    row.dial->setRevolutionIncrement(range.maximum > range.minimum ? range.maximum - range.minimum
                                                                   : 1);
    row.dial->setValue(range.defaultValue);
    if (range.flags == kBothModes)
        row.autoCheck->enable();
    else
        row.autoCheck->disable();
    int32_t value = 0, flags = 0;
    if (!m_device->getProperty(index, value, flags))
        return;
    row.current = value;
    row.known = true;
    // From here on the flags are those in force now, no longer the capabilities tested above for
    // the Auto box.
    row.flags = flags;
    showValue(row, value);
    row.automatic = (flags & PROPERTY_FLAG_AUTO) ? 1 : 0;
    row.autoCheck->setCheck(row.automatic != 0);
}

void CVideoDialog::disableRow(Row& row) {
    row.current = -1;
    row.flags = -1;
    // With known false, store() writes PROPERTY_NOT_OFFERED for this row. The disabled name label
    // is also the mark by which onCmdDefault() skips it.
    row.known = false;
    row.name->disable();
    row.value->disable();
    row.dial->disable();
    row.autoCheck->disable();
}

// Setting the dial from code sends no message, so this does not come back through onChgChange().
// The label shows the number as given, while the dial stops at its ends: with a range of 0 to 100,
// a value of 120 reads 120 but rests at 100.
void CVideoDialog::showValue(Row& row, int32_t value) {
    row.value->setText(FXString().format("%d", value));
    row.dial->setValue(value);
}

int CVideoDialog::rowOf(FXObject* sender) const {
    for (int i = 0; i < PROPERTY_COUNT; ++i)
        if (sender == m_rows[i].dial || sender == m_rows[i].autoCheck)
            return i;
    return -1;
}

// The dial reports every step while it turns; each one goes to the camera.
long CVideoDialog::onChgChange(FXObject* sender, FXSelector, void*) {
    const int index = rowOf(sender);
    if (index < 0 || sender != m_rows[index].dial)
        return 1;
    Row& row = m_rows[index];
    row.current = row.dial->getValue();
    row.known = true;
    m_modified = true;
    row.value->setText(FXString().format("%d", row.current));
    // The automatic state goes along unchanged, as the device call takes value and mode together.
    m_device->setProperty(index, row.current, row.automatic);
    return 1;
}

// A value the camera never told is taken from where the dial rests.
long CVideoDialog::onCmdChange(FXObject* sender, FXSelector, void*) {
    const int index = rowOf(sender);
    // The dial also sends a command when it is released. It is dropped here, because onChgChange()
    // has already sent that value.
    if (index < 0 || sender != m_rows[index].autoCheck)
        return 1;
    Row& row = m_rows[index];
    row.automatic = row.autoCheck->getCheck() ? 1 : 0;
    if (!row.known) {
        row.current = row.dial->getValue();
        row.known = true;
    }
    m_modified = true;
    m_device->setProperty(index, row.current, row.automatic);
    return 1;
}

long CVideoDialog::onCmdDefault(FXObject*, FXSelector, void*) {
    for (int i = 0; i < PROPERTY_COUNT; ++i) {
        Row& row = m_rows[i];
        // Rows without a range have no default from the camera, only the initial 0, which must not
        // be sent.
        if (!row.name->isEnabled())
            continue;
        row.current = row.defaultValue;
        row.known = true;
        row.automatic = row.flags;
        showValue(row, row.current);
        row.autoCheck->setCheck((row.flags & PROPERTY_FLAG_AUTO) != 0);
        m_device->setProperty(i, row.current, row.automatic);
    }
    m_modified = true;
    return 1;
}

long CVideoDialog::onCmdOk(FXObject* sender, FXSelector sel, void* ptr) {
    // Accepting ends the modal loop and hides the window but does not destroy the dialog, so the
    // rows can still be stored afterwards.
    FXDialogBox::onCmdAccept(sender, sel, ptr);
    if (m_modified)
        store();
    return 1;
}

// The Auto choice goes beside each value, so that it is in force again when
// the camera next opens.
void CVideoDialog::store() {
    CIniFile& settings = m_main->settings();
    const char* section = m_cameraName.c_str();
    for (int i = 0; i < PROPERTY_COUNT; ++i) {
        const Row& row = m_rows[i];
        WriteCameraInt(settings, section, Schema::PROPERTIES[i],
                       row.known ? row.current : Schema::PROPERTY_NOT_OFFERED);
        WriteCameraInt(settings, section, Schema::PROPERTY_AUTOS[i],
                       row.known && (row.automatic & PROPERTY_FLAG_AUTO) ? 1 : 0);
    }
}
