/*
 * Lets the user change a camera's image size, rate and time display, with changes acting on the
 * device at once and not on OK. fill must run first, as it supplies the device and loads the
 * controls from it. Size and rate go through applyFormat, which restarts the camera, while the
 * time display and its colour go straight to the renderer. These paths set m_modified, and OK then
 * writes the values to the settings. m_header carries the size in use, and m_currentEntry names
 * its list item, if it has one.
 */
#include "CFormatDlg.h"

#include "capture/CCaptureDevice.h"
#include "settings/SettingsSchema.h"
#include "ui/CMainWnd.h"

using namespace FX;

// clang-format off
FXDEFMAP(CFormatDlg) CFormatDlgMap[] = {
    FXMAPFUNC(SEL_COMMAND, CFormatDlg::ID_CHANGE, CFormatDlg::onCmdChange),
    FXMAPFUNC(SEL_CLICKED, CFormatDlg::ID_CHANGE, CFormatDlg::onClickedChange),
    FXMAPFUNC(SEL_CHANGED, CFormatDlg::ID_CHANGE, CFormatDlg::onChgChange),
    FXMAPFUNC(SEL_COMMAND, CFormatDlg::ID_OK, CFormatDlg::onCmdOk),
    FXMAPFUNC(SEL_COMMAND, CFormatDlg::ID_DEFAULT, CFormatDlg::onCmdDefault),
};
// clang-format on

FXIMPLEMENT(CFormatDlg, FXDialogBox, CFormatDlgMap, ARRAYNUMBER(CFormatDlgMap))

namespace {

// Rates a camera without listed sizes may be asked for.
constexpr int kUnlistedLowestFps = 1;
constexpr int kUnlistedHighestFps = 240;

// A static inside the function is built at first use, so it is ready whenever a caller comes; all
// dialogs share this one chooser.
ColourChooserFn& ColourChooser() {
    static ColourChooserFn chooser = ChooseColour;
    return chooser;
}

// Red goes into the lowest byte: red 1, green 2, blue 3 give 1 + 512 + 196608 = 197121. FXColor's
// own byte order differs between platforms, hence the macros, and its alpha is dropped.
uint32_t ToRendererColour(FXColor colour) {
    return FXREDVAL(colour) + FXGREENVAL(colour) * 256u + FXBLUEVAL(colour) * 65536u;
}

// The blank flag of the height's conversion gives two blanks after the X.
FXString SizeLabel(int32_t width, int32_t height) {
    return FXString().format("%d X % d", width, height);
}

// The reverse of ToRendererColour, with the alpha that FXRGB sets to opaque.
FXColor FromRendererColour(uint32_t colour) {
    return FXRGB(colour & 255, (colour >> 8) & 255, (colour >> 16) & 255);
}

} // namespace

void CFormatDlg::setColourChooser(ColourChooserFn fn) {
    // An empty function brings back the standard chooser, so the stored one can always be called.
    ColourChooser() = fn ? std::move(fn) : ColourChooserFn(ChooseColour);
}

CFormatDlg::CFormatDlg(CMainWnd* owner)
    : FXDialogBox(owner, "", kDialogDecor, 0, 0, 0, 0, kDialogMargin, kDialogMargin, kDialogMargin,
                  kDialogMargin, kDialogSpacing, kDialogSpacing),
      m_main(owner) {
    FXVerticalFrame* frame =
        new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0);
    new FXLabel(frame, "Image format: 24 bits per pixel");
    FXHorizontalFrame* sizeRow = new FXHorizontalFrame(frame, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    new FXLabel(sizeRow, "Image size:", nullptr, LAYOUT_CENTER_Y);
    // The controls share ID_CHANGE, and onCmdChange tells them apart by sender. The static style
    // keeps the user to the listed sizes.
    m_sizes = new FXComboBox(sizeRow, 20, this, ID_CHANGE,
                             COMBOBOX_STATIC | FRAME_SUNKEN | FRAME_THICK | LAYOUT_CENTER_Y);
    m_sizes->setNumVisible(5);
    new FXLabel(sizeRow, "  Capture rate (FPS):", nullptr, LAYOUT_CENTER_Y);
    m_rate =
        new FXSpinner(sizeRow, 2, this, ID_CHANGE, FRAME_SUNKEN | FRAME_THICK | LAYOUT_CENTER_Y);
    // Holds until useRangeOf puts a listed size's own limits in its place.
    m_rate->setRange(kUnlistedLowestFps, kUnlistedHighestFps);
    m_showTime = new FXCheckButton(frame, "Show time on preview image  ", this, ID_CHANGE);
    FXHorizontalFrame* colourRow = new FXHorizontalFrame(frame, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    m_colour = new FXColorWell(colourRow, FXRGB(255, 0, 0), this, ID_CHANGE,
                               COLORWELL_OPAQUEONLY | LAYOUT_CENTER_Y);
    new FXLabel(colourRow, "Choose color for time display ", nullptr, LAYOUT_CENTER_Y);
    new FXHorizontalSeparator(frame);
    FXHorizontalFrame* buttons =
        new FXHorizontalFrame(frame, LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 0, 0);
    m_ok = AddDialogButton(buttons, "&OK", owner->icons().get(ICON_OK), this, ID_OK,
                           kDialogButtonWidth, LAYOUT_RIGHT);
    m_default = AddDialogButton(buttons, "Default", owner->icons().get(ICON_DEFAULT), this,
                                ID_DEFAULT, kDialogButtonWidth, LAYOUT_RIGHT);
}

// The title and the current format are set even when the camera lists no
// sizes, so that the rate can still be changed.
bool CFormatDlg::fill(CCaptureDevice* device, const char* cameraName) {
    m_cameraName = cameraName;
    m_device = device;
    m_modified = false;
    setTitle(FXString().format("Video format of %s", cameraName));
    m_showTime->setCheck(device->renderer().showTime());
    m_colour->setRGBA(FromRendererColour(device->renderer().colour()));
    m_header.biSize = sizeof(BITMAPINFOHEADER);
    int32_t fps = 0;
    const bool known = device->getFormat(m_header, fps);
    // Set while the spinner still has its wide range, since it clamps values to the range it has.
    if (known)
        m_rate->setValue(fps);
    int count = 0, recordSize = 0;
    if (!device->capabilityCount(count, recordSize))
        return false;
    bool listed = false;
    for (int i = 0; i < count; ++i) {
        CaptureCapability caps;
        SizeRecord record{};
        // A size that cannot be read is skipped, so list positions may differ from i; the code
        // below uses the index that appendItem returns.
        if (!device->capability(i, caps, record.highestFps, record.lowestFps))
            continue;
        record.width = caps.inputWidth;
        record.height = caps.inputHeight;
        // The list item stores a plain pointer to this record. Held by unique_ptr, the record
        // keeps its address when the vector grows, and it must live as long as the item.
        m_records.push_back(std::make_unique<SizeRecord>(record));
        const int item =
            m_sizes->appendItem(SizeLabel(record.width, record.height), m_records.back().get());
        if (record.width == m_header.biWidth && record.height == m_header.biHeight) {
            useRangeOf(record);
            makeCurrent(item);
        }
        listed = true;
    }
    // A current size that matches no entry is shown as text alone. currentSize then returns null,
    // and a rate change keeps the size in m_header.
    if (known && m_currentEntry < 0)
        m_sizes->setText(SizeLabel(m_header.biWidth, m_header.biHeight));
    // False tells the caller that no size could be listed, though title, rate and colour are set.
    return listed;
}

void CFormatDlg::makeCurrent(int item) {
    m_currentEntry = item;
    m_sizes->setCurrentItem(item);
}

void CFormatDlg::useRangeOf(const SizeRecord& size) {
    m_rate->setRange(size.lowestFps, size.highestFps);
}

const CFormatDlg::SizeRecord* CFormatDlg::currentSize() const {
    // Null means that no listed size is in use, which callers must allow for.
    if (m_currentEntry < 0 || m_currentEntry >= m_sizes->getNumItems())
        return nullptr;
    return static_cast<const SizeRecord*>(m_sizes->getItemData(m_currentEntry));
}

long CFormatDlg::onCmdChange(FXObject* sender, FXSelector, void*) {
    if (sender == m_sizes)
        applySize();
    else if (sender == m_rate)
        applyRate();
    else if (sender == m_showTime) {
        m_device->renderer().setShowTime(m_showTime->getCheck() != FALSE);
        m_modified = true;
    } else if (sender == m_colour) {
        // A colour dropped on the well counts like one chosen. The well also
        // reports its unchanged colour after some clicks: that changes nothing.
        const uint32_t colour = ToRendererColour(m_colour->getRGBA());
        if (colour != m_device->renderer().colour()) {
            m_device->renderer().setColour(colour);
            m_modified = true;
        }
    }
    return 1;
}

long CFormatDlg::onClickedChange(FXObject* sender, FXSelector, void*) {
    if (sender == m_colour)
        chooseColour();
    return 1;
}

// Takes the SEL_CHANGED messages of the shared id and applies nothing. The work is done on
// SEL_COMMAND, where a new size or rate stops and restarts the camera.
long CFormatDlg::onChgChange(FXObject*, FXSelector, void*) {
    return 1;
}

void CFormatDlg::applySize() {
    m_currentEntry = m_sizes->getCurrentItem();
    const SizeRecord* size = currentSize();
    if (!size)
        return;
    // Read before the range changes, because the spinner may clamp its value to the new limits. A
    // wanted rate of 30 with limits 5 to 15 becomes 15, one of 2 becomes 5.
    const int wanted = m_rate->getValue();
    useRangeOf(*size);
    int rate = wanted > size->highestFps ? size->highestFps : wanted;
    rate = rate < size->lowestFps ? size->lowestFps : rate;
    if (rate != wanted)
        m_rate->setValue(rate);
    m_header.biWidth = size->width;
    m_header.biHeight = size->height;
    applyFormat(rate);
}

void CFormatDlg::applyRate() {
    // Without a listed size, the width and height already in m_header are used again.
    if (const SizeRecord* size = currentSize()) {
        m_header.biWidth = size->width;
        m_header.biHeight = size->height;
    }
    applyFormat(m_rate->getValue());
}

// A refused format is not reported: the camera runs on with what it has.
void CFormatDlg::applyFormat(int32_t fps) {
    // Three bytes per pixel: 640 x 480 gives 921600.
    m_header.biSizeImage = static_cast<uint32_t>(m_header.biWidth * m_header.biHeight * 3);
    // The format is set between stop and start, and start follows whatever setFormat returns, so a
    // refusal does not leave the camera stopped.
    m_device->stop();
    m_device->setFormat(&m_header, fps);
    m_device->start();
    m_modified = true;
    formatApplied();
}

void CFormatDlg::formatApplied() {
    // The callback is optional, and calling an empty one would fail.
    if (m_formatApplied)
        m_formatApplied();
}

void CFormatDlg::chooseColour() {
    FXColor colour = FromRendererColour(m_device->renderer().colour());
    // The chooser changes colour in place; when it returns false, well, renderer and m_modified
    // stay as they were.
    if (!ColourChooser()(this, colour))
        return;
    // Alpha is forced to 255, as the chooser's result may lack it and the well shows opaque
    // colours.
    m_colour->setRGBA(colour | FXRGBA(0, 0, 0, 255));
    m_device->renderer().setColour(ToRendererColour(colour));
    m_modified = true;
}

long CFormatDlg::onCmdDefault(FXObject*, FXSelector, void*) {
    const int remembered = m_rate->getValue();
    m_device->stop();
    BITMAPINFOHEADER header;
    int32_t fps = 0;
    // A null format asks the device for its default, and the format is read back to learn what
    // that is. If either call fails, the controls keep their values, but the camera is still
    // started again.
    if (m_device->setFormat(nullptr, 0) && m_device->getFormat(header, fps)) {
        m_header = header;
        // The spinner clamps to its range, so the default size's range goes first.
        for (int i = 0; i < m_sizes->getNumItems(); ++i) {
            // Never null here, since fill gives each item its record.
            const SizeRecord* size = static_cast<const SizeRecord*>(m_sizes->getItemData(i));
            if (size->width == header.biWidth && size->height == header.biHeight) {
                useRangeOf(*size);
                makeCurrent(i);
                break;
            }
        }
        if (fps != remembered)
            m_rate->setValue(fps);
    }
    m_device->start();
    m_modified = true;
    formatApplied();
    return 1;
}

long CFormatDlg::onCmdOk(FXObject* sender, FXSelector sel, void* ptr) {
    // The base class closes the dialog; the object and its controls live on, so store can still
    // read them.
    FXDialogBox::onCmdAccept(sender, sel, ptr);
    if (m_modified)
        store();
    return 1;
}

// Writes into the section named after the camera, so each camera keeps its own values. The size
// comes from m_header and not from the list, which may have no matching entry.
void CFormatDlg::store() {
    CIniFile& settings = m_main->settings();
    const char* section = m_cameraName.c_str();
    WriteCameraInt(settings, section, Schema::IMAGE_WIDTH, m_header.biWidth);
    WriteCameraInt(settings, section, Schema::IMAGE_HEIGHT, m_header.biHeight);
    WriteCameraInt(settings, section, Schema::FRAME_RATE, m_rate->getValue());
    WriteCameraInt(settings, section, Schema::PREVIEW_TIME, m_showTime->getCheck() ? 1 : 0);
    const FXColor colour = m_colour->getRGBA();
    settings.setRgb(section, Schema::TIME_COLOR, FXREDVAL(colour), FXGREENVAL(colour),
                    FXBLUEVAL(colour));
}
