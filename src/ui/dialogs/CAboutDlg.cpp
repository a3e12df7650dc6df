/*
 * Lays out the picture beside a column of text lines, with a separator and a centred OK button
 * below. The constructor builds it all from the main window's icons and settings, so the owner
 * must not be null. The button sends ID_OK to the dialog itself, and the message map leads that to
 * the closing handler.
 */
#include "CAboutDlg.h"

#include "DialogParts.h"
#include "FXHotLink.h"
#include "settings/SettingsSchema.h"
#include "ui/CMainWnd.h"

using namespace FX;

// clang-format off
FXDEFMAP(CAboutDlg) CAboutDlgMap[] = {
    FXMAPFUNC(SEL_COMMAND, CAboutDlg::ID_OK, CAboutDlg::onCmdOk),
};
// clang-format on

FXIMPLEMENT(CAboutDlg, FXDialogBox, CAboutDlgMap, ARRAYNUMBER(CAboutDlgMap))

namespace {

constexpr int kNameFontSize = 12;
// Bold italic in the toolkit's own scale (Bold is 70; 700 means nothing to it).
constexpr FXuint kNameFontWeight = FXFont::Bold;
constexpr FXuint kNameFontSlant = FXFont::Italic;

} // namespace

CAboutDlg::CAboutDlg(CMainWnd* owner)
    : FXDialogBox(owner, "About Ombrel Video Capture", kDialogDecorWithClose, 0, 0, 0, 0,
                  kDialogMargin, kDialogMargin, kDialogMargin, kDialogMargin, kDialogSpacing,
                  kDialogSpacing) {
    setIcon(owner->icons().get(ICON_APP));
    FXVerticalFrame* frame =
        new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0);
    FXHorizontalFrame* row = new FXHorizontalFrame(frame, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0,
                                                   0, 0, 0, 0, kDialogSpacing, kDialogSpacing);
    m_picture = AddPictureBox(row, owner->icons().get(ICON_ABOUT));
    FXVerticalFrame* column =
        new FXVerticalFrame(row, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 4, 4, 4, 4);
    m_name = new FXLabel(column, kProductName);
    m_nameFont = new FXFont(getApp(), "helvetica", kNameFontSize, kNameFontWeight, kNameFontSlant);
    m_name->setFont(m_nameFont);
    new FXLabel(column, FXString("Version ") + kVersionNumber);
    new FXLabel(column, kAuthorLine);
    // The address is read once, here; a setting changed later shows only in a newly built dialog.
    m_link =
        new FXHotLink(column, nullptr, 0, ReadText(owner->settings(), Schema::HOME_URL).c_str());
    new FXHorizontalSeparator(frame);
    m_ok = AddDialogButton(frame, "&OK", owner->icons().get(ICON_OK), this, ID_OK,
                           kDialogButtonWidth, LAYOUT_CENTER_X);
}

// The label is a child window, destroyed by the base class after this body. It gets the normal
// font back first, so it is not left pointing to a deleted one.
CAboutDlg::~CAboutDlg() {
    m_name->setFont(getApp()->getNormalFont());
    delete m_nameFont;
}

// Passes the click on as the toolkit's ID_ACCEPT, so a modal run ends with a nonzero result.
long CAboutDlg::onCmdOk(FXObject* sender, FXSelector, void* ptr) {
    return FXDialogBox::onCmdAccept(sender, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), ptr);
}
