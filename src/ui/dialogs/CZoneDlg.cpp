#include "CZoneDlg.h"

#include <algorithm>
#include <cstdlib>

#include "DialogParts.h"
#include "capture/CCaptureDevice.h"
#include "capture/CVideoFrame.h"
#include "ui/CMainWnd.h"
#include "ui/WindowPlacement.h"

using namespace FX;

// clang-format off
FXDEFMAP(CZoneDlg) CZoneDlgMap[] = {
    FXMAPFUNC(SEL_PAINT, CZoneDlg::ID_CANVAS, CZoneDlg::onPaint),
    FXMAPFUNC(SEL_LEFTBUTTONPRESS, CZoneDlg::ID_CANVAS, CZoneDlg::onPress),
    FXMAPFUNC(SEL_MOTION, CZoneDlg::ID_CANVAS, CZoneDlg::onMotion),
    FXMAPFUNC(SEL_LEFTBUTTONRELEASE, CZoneDlg::ID_CANVAS, CZoneDlg::onRelease),
    FXMAPFUNC(SEL_COMMAND, CZoneDlg::ID_CLEAR, CZoneDlg::onCmdClear),
    FXMAPFUNC(SEL_COMMAND, CZoneDlg::ID_INVERT, CZoneDlg::onCmdInvert),
    FXMAPFUNC(SEL_TIMEOUT, CZoneDlg::ID_REFRESH, CZoneDlg::onRefresh),
};
// clang-format on

FXIMPLEMENT(CZoneDlg, FXDialogBox, CZoneDlgMap, ARRAYNUMBER(CZoneDlgMap))

namespace {

// Cells of 20 x 20 pixels for a picture of 4 : 3, so a cell is easy to hit
// with the mouse whatever the camera's size; smaller only where the work
// area cannot hold the dialog, whose text, buttons and frame take
// kAroundPicture_px of height.
constexpr int kShownWidth = 640;
constexpr int kShownHeightMost = 480;
constexpr int kShownHeightLeast = 240;
constexpr int kAroundPicture_px = 104;
constexpr unsigned kRefresh_ms = 250;

// Darkens each channel to a third and adds blue: white becomes 85, 85, 181 and black 0, 0, 96. An
// ignored cell is thus visible even on a black picture, and blue cannot exceed 255.
FXColor shaded(FXColor c) {
    return FXRGB(FXREDVAL(c) / 3, FXGREENVAL(c) / 3, FXBLUEVAL(c) / 3 + 96);
}

// Pulls each channel towards grey, into 64 to 191, so that a border shows on both black and white.
FXColor gridLine(FXColor c) {
    return FXRGB(FXREDVAL(c) / 2 + 64, FXGREENVAL(c) / 2 + 64, FXBLUEVAL(c) / 2 + 64);
}

} // namespace

CZoneDlg::CZoneDlg(CMainWnd* owner, CCaptureDevice* device, const CZoneMask& mask)
    : FXDialogBox(owner, "Zones", kDialogDecorWithClose, 0, 0, 0, 0, kDialogMargin, kDialogMargin,
                  kDialogMargin, kDialogMargin, kDialogSpacing, kDialogSpacing),
      m_device(device), m_mask(mask) {
    setIcon(owner->icons().get(ICON_APP));
    FXVerticalFrame* frame =
        new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0);
    new FXLabel(frame,
                "Drag over the picture to ignore cells (shaded) or watch them again; motion "
                "is looked for in the watched cells only.",
                nullptr, LABEL_NORMAL | JUSTIFY_LEFT);
    FXPacker* box = new FXPacker(frame, FRAME_SUNKEN | FRAME_THICK, 0, 0, 0, 0, 0, 0, 0, 0);
    m_shownHeightMost = FXCLAMP(kShownHeightLeast, ScreenWorkArea(getApp()).h - kAroundPicture_px,
                                kShownHeightMost);
    m_shownWidth = kShownWidth * m_shownHeightMost / kShownHeightMost;
    m_canvas = new FXCanvas(box, this, ID_CANVAS, LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT, 0, 0,
                            m_shownWidth, m_shownHeightMost);
    m_image =
        new FXImage(getApp(), nullptr, IMAGE_KEEP | IMAGE_OWNED, m_shownWidth, m_shownHeightMost);
    new FXHorizontalSeparator(frame);
    FXHorizontalFrame* buttons =
        new FXHorizontalFrame(frame, LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 0, 0);
    m_clear = AddDialogButton(buttons, "C&lear", nullptr, this, ID_CLEAR, kDialogButtonWidth, 0);
    m_invert = AddDialogButton(buttons, "&Invert", nullptr, this, ID_INVERT, kDialogButtonWidth, 0);
    m_cancel = AddDialogButton(buttons, "&Cancel", owner->icons().get(ICON_QUIT), this,
                               FXDialogBox::ID_CANCEL, kDialogButtonWidth, LAYOUT_RIGHT);
    m_ok = AddDialogButton(buttons, "&OK", owner->icons().get(ICON_OK), this,
                           FXDialogBox::ID_ACCEPT, kDialogButtonWidth, LAYOUT_RIGHT);
}

CZoneDlg::~CZoneDlg() {
    // The timer must go first, as a later tick would call a destroyed dialog. The image is deleted
    // here because the canvas only draws it and does not own it.
    getApp()->removeTimeout(this, ID_REFRESH);
    withdrawFrameRequest();
    delete m_image;
}

void CZoneDlg::create() {
    FXDialogBox::create();
    m_image->create();
    // A picture filled in before this point exists only as pixels; now that the image has an id,
    // composing also renders it. The timer starts only after that.
    compose();
    getApp()->addTimeout(this, ID_REFRESH, kRefresh_ms);
}

bool CZoneDlg::fill(const CVideoFrame& frame) {
    FramePicture picture;
    if (!ConvertFrame(frame, picture) || picture.width <= 0 || picture.height <= 0)
        return false;
    m_picture = std::move(picture);
    ++m_picturesShown;
    // The shown picture keeps the camera's proportions.
    const int height = m_shownWidth * m_picture.height / m_picture.width;
    const int shownHeight =
        height < m_shownHeightMost ? (height > 0 ? height : 1) : m_shownHeightMost;
    if (m_canvas->getHeight() != shownHeight && m_picturesShown == 1) {
        m_canvas->setHeight(shownHeight);
        m_image->resize(m_shownWidth, shownHeight);
    }
    compose();
    return true;
}

// The picture scaled to the canvas (nearest pixel), ignored cells shaded
// and the cell borders drawn, made again whenever one of them changes.
void CZoneDlg::compose() {
    const int width = m_image->getWidth(), height = m_image->getHeight();
    FXColor* out = m_image->getData();
    if (!out)
        return;
    const bool havePicture = !m_picture.pixels.empty();
    for (int y = 0; y < height; ++y) {
        const int row = CZoneMask::cellRow(y, height);
        // A border is drawn on the first line of a cell, and the top line of the picture gets
        // none. Columns follow the same rule below.
        const bool rowEdge = y > 0 && CZoneMask::cellRow(y - 1, height) != row;
        const FXColor* source =
            havePicture
                ? &m_picture
                       .pixels[static_cast<size_t>(y) * m_picture.height / height * m_picture.width]
                : nullptr;
        for (int x = 0; x < width; ++x) {
            const int column = CZoneMask::cellColumn(x, width);
            FXColor c = source ? source[x * m_picture.width / width] : FXRGB(0, 0, 0);
            if (m_mask.ignored(column, row))
                c = shaded(c);
            if (rowEdge || (x > 0 && CZoneMask::cellColumn(x - 1, width) != column))
                c = gridLine(c);
            out[static_cast<size_t>(y) * width + x] = c;
        }
    }
    // Before create() there is nothing to render to; the pixels alone are prepared. Afterwards
    // update() asks for a repaint, which reaches onPaint().
    if (m_image->id()) {
        m_image->render();
        m_canvas->update();
    }
}

long CZoneDlg::onPaint(FXObject*, FXSelector, void* ptr) {
    FXDCWindow dc(m_canvas, static_cast<FXEvent*>(ptr));
    dc.drawImage(m_image, 0, 0);
    return 1;
}

bool CZoneDlg::paintCellAt(int x, int y) {
    if (x < 0 || y < 0 || x >= m_image->getWidth() || y >= m_image->getHeight())
        return false;
    const int column = CZoneMask::cellColumn(x, m_image->getWidth());
    const int row = CZoneMask::cellRow(y, m_image->getHeight());
    // Reports a change only when the cell really switches, so that callers can skip composing
    // while the mouse moves within one cell.
    if (m_mask.ignored(column, row) == m_paintIgnored)
        return false;
    m_mask.setIgnored(column, row, m_paintIgnored);
    return true;
}

// A quick mouse skips cells between two of its events: every cell on the
// way is painted, in steps shorter than a cell.
void CZoneDlg::paintLineTo(int x, int y) {
    constexpr int kStep = 4;
    const int dx = x - m_lastX, dy = y - m_lastY;
    const int distance = std::max(std::abs(dx), std::abs(dy));
    // The added one keeps the divisor above zero when the mouse has not moved. From (10, 10) to
    // (50, 22) the distance is 40, giving 11 steps: the first lands on (13, 11), the last exactly
    // on (50, 22).
    const int steps = distance / kStep + 1;
    bool changed = false;
    for (int i = 1; i <= steps; ++i)
        changed |= paintCellAt(m_lastX + dx * i / steps, m_lastY + dy * i / steps);
    // Remembered even outside the picture, where paintCellAt() paints nothing, so the line is
    // right when the mouse comes back in. Composing once afterwards covers all cells of the line.
    m_lastX = x;
    m_lastY = y;
    if (changed)
        compose();
}

long CZoneDlg::onPress(FXObject*, FXSelector, void* ptr) {
    const FXEvent* event = static_cast<const FXEvent*>(ptr);
    if (event->win_x < 0 || event->win_y < 0 || event->win_x >= m_image->getWidth() ||
        event->win_y >= m_image->getHeight())
        return 1;
    // The grab keeps motion and release coming to the canvas when the mouse leaves it during a
    // drag. onRelease() must undo it.
    m_canvas->grab();
    m_dragging = true;
    // The first cell decides: an ignored one starts watching, and so on.
    m_paintIgnored = !m_mask.ignored(CZoneMask::cellColumn(event->win_x, m_image->getWidth()),
                                     CZoneMask::cellRow(event->win_y, m_image->getHeight()));
    m_lastX = event->win_x;
    m_lastY = event->win_y;
    if (paintCellAt(event->win_x, event->win_y))
        compose();
    return 1;
}

long CZoneDlg::onMotion(FXObject*, FXSelector, void* ptr) {
    const FXEvent* event = static_cast<const FXEvent*>(ptr);
    if (m_dragging)
        paintLineTo(event->win_x, event->win_y);
    return 1;
}

long CZoneDlg::onRelease(FXObject*, FXSelector, void* ptr) {
    if (!m_dragging)
        return 1;
    const FXEvent* event = static_cast<const FXEvent*>(ptr);
    // The last stretch is painted before the drag ends, since no motion event need have reported
    // the point of release.
    if (event)
        paintLineTo(event->win_x, event->win_y);
    m_canvas->ungrab();
    m_dragging = false;
    return 1;
}

long CZoneDlg::onCmdClear(FXObject*, FXSelector, void*) {
    m_mask.clear();
    compose();
    return 1;
}

long CZoneDlg::onCmdInvert(FXObject*, FXSelector, void*) {
    m_mask.invert();
    compose();
    return 1;
}

long CZoneDlg::onRefresh(FXObject*, FXSelector, void*) {
    CVideoFrame frame;
    // When no frame is ready or it cannot be converted, the previous picture stays on show.
    if (pollFrame(frame))
        fill(frame);
    // A FOX timeout fires once, so each tick has to set the next.
    getApp()->addTimeout(this, ID_REFRESH, kRefresh_ms);
    return 1;
}

// Never waits on the user-interface thread: a frame asked for at one tick
// is taken at the next, once the frame thread has answered.
bool CZoneDlg::pollFrame(CVideoFrame& frame) {
    // The flag is read before it is raised again; otherwise it would look unanswered at each tick.
    // m_asked covers the first tick, when a lowered flag only means that nothing was asked. So
    // tick 1 asks and returns false, and tick 2, 250 ms later, can take the frame.
    const bool answered = m_asked && !m_device->requestFrame.load();
    m_asked = true;
    m_device->requestFrame.store(true);
    return answered && m_device->takeLatest(frame);
}

// A request left behind would make the detector copy frames kept for nobody.
void CZoneDlg::withdrawFrameRequest() {
    if (!m_asked || !m_device)
        return;
    CVideoFrame unused;
    // A frame that has already arrived is taken into a local and dropped with it.
    if (m_device->waitForFrame(0))
        m_device->takeLatest(unused);
}
