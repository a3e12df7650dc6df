/*
 * Draws a day as an hour scale with a band per camera, on which events appear as coloured blocks.
 * setDay takes over the data and asks for a repaint; onPaint then draws background, scale, bands
 * with names and finally the marks, so that later layers cover earlier ones. Positions come from
 * minuteX across and rowHeight down, joined in markPlace, which places both bands and marks.
 */
#include "CDayStrip.h"

#include <algorithm>

using namespace FX;

// clang-format off
FXDEFMAP(CDayStrip) CDayStripMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, CDayStrip::onPaint),
};
// clang-format on

FXIMPLEMENT(CDayStrip, FXFrame, CDayStripMap, ARRAYNUMBER(CDayStripMap))

namespace {

constexpr FXColor kMark = FXRGB(206, 36, 36);
constexpr FXColor kRowBack = FXRGB(250, 250, 244);
constexpr FXColor kHourLine = FXRGB(210, 210, 204);
constexpr int kMinNameRow = 11;

} // namespace

CDayStrip::CDayStrip(FXComposite* parent, FXuint options)
    : FXFrame(parent, options | FRAME_SUNKEN, 0, 0, 0, 0, 2, 2, 2, 2) {
    setBackColor(getApp()->getBaseColor());
}

void CDayStrip::setDay(std::vector<std::string> cameras, std::vector<DayMark> marks) {
    // Compared before the move, while m_cameras still holds the old list. The default height
    // depends on the number of cameras, so a changed number needs a new layout.
    const bool resized = cameras.size() != m_cameras.size();
    m_cameras = std::move(cameras);
    m_marks = std::move(marks);
    if (resized)
        recalc();
    update();
}

FXint CDayStrip::getDefaultHeight() {
    // Without cameras there is still room for one row; 7 cameras get the height of 5 rows, 5 * 15
    // = 75 pixels.
    const int rows = std::max<int>(1, std::min<int>(kMaxRows, static_cast<int>(m_cameras.size())));
    return padtop + padbottom + 2 * border + kScaleHeight + rows * kRowHeight;
}

int CDayStrip::rowHeight() const {
    if (m_cameras.empty())
        return kRowHeight;
    const int room = height - padtop - padbottom - 2 * border - kScaleHeight;
    // Those 75 pixels give 7 cameras 10 each, which is below kMinNameRow, so their names are left
    // out.
    return std::max(2, room / static_cast<int>(m_cameras.size()));
}

int CDayStrip::minuteX(int minute) const {
    const int left = border + padleft + kNameWidth;
    const int right = width - border - padright;
    // Multiplied before dividing, as minute / 1440 alone would be 0 until midnight. On a span of
    // 480 pixels, 06:00 lies 480 * 360 / 1440 = 120 from the left.
    return left + (right - left) * minute / (24 * 60);
}

FXRectangle CDayStrip::markPlace(size_t cameraRow, int fromMinute, int toMinute) const {
    const int x = minuteX(fromMinute);
    // At least 2 pixels wide, so that an event that starts and ends in the same minute can still
    // be seen.
    const int w = std::max(2, minuteX(toMinute) - x);
    const int y = border + padtop + kScaleHeight + static_cast<int>(cameraRow) * rowHeight();
    return FXRectangle(x, y + 1, w, std::max(1, rowHeight() - 2));
}

void CDayStrip::paintScale(FXDCWindow& dc) {
    FXFont* font = getApp()->getNormalFont();
    dc.setFont(font);
    const int top = border + padtop;
    const int bottom = height - border - padbottom;
    for (int hour = 0; hour <= 24; hour += 3) {
        const int x = minuteX(hour * 60);
        dc.setForeground(kHourLine);
        dc.drawLine(x, top + kScaleHeight - 2, x, bottom);
        const FXString label = FXStringVal(hour);
        // Centred on the line, except that the label of hour 24 is pulled back inside the right
        // edge.
        const int textX = std::min(x - font->getTextWidth(label) / 2,
                                   width - border - padright - font->getTextWidth(label));
        dc.setForeground(FXRGB(0, 0, 0));
        dc.drawText(textX, top + font->getFontAscent(), label);
    }
}

long CDayStrip::onPaint(FXObject*, FXSelector, void* ptr) {
    FXDCWindow dc(this, static_cast<FXEvent*>(ptr));
    dc.setForeground(backColor);
    dc.fillRectangle(0, 0, width, height);
    drawFrame(dc, 0, 0, width, height);
    paintScale(dc);
    FXFont* font = getApp()->getNormalFont();
    for (size_t row = 0; row < m_cameras.size(); ++row) {
        const FXRectangle whole = markPlace(row, 0, 24 * 60);
        dc.setForeground(kRowBack);
        dc.fillRectangle(whole.x, whole.y, whole.w, whole.h);
        if (rowHeight() >= kMinNameRow) { // rows squeezed below that show marks only
            dc.setForeground(FXRGB(0, 0, 0));
            dc.setClipRectangle(border + padleft, whole.y, kNameWidth - 4, whole.h + 2);
            dc.drawText(border + padleft + 2,
                        whole.y + (whole.h + font->getFontAscent() - font->getFontDescent()) / 2,
                        m_cameras[row].c_str(), static_cast<FXuint>(m_cameras[row].size()));
            // Without this the next row's background would be clipped to the name column.
            dc.clearClipRectangle();
        }
    }
    dc.setForeground(kMark);
    for (const DayMark& mark : m_marks) {
        // Marks of cameras that are not listed are skipped; this is how a strip filtered to one
        // camera drops the others' events.
        const auto row = std::find(m_cameras.begin(), m_cameras.end(), mark.camera);
        if (row == m_cameras.end())
            continue;
        const FXRectangle place =
            markPlace(static_cast<size_t>(row - m_cameras.begin()), mark.fromMinute, mark.toMinute);
        dc.fillRectangle(place.x, place.y, place.w, place.h);
    }
    return 1;
}
