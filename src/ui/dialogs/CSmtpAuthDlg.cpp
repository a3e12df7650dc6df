#include "CSmtpAuthDlg.h"

#include "DialogParts.h"
#include "base/CBase64.h"
#include "settings/MailPassword.h"
#include "settings/PasswordProtection.h"
#include "settings/SettingsSchema.h"
#include "ui/CMainWnd.h"

using namespace FX;

// clang-format off
FXDEFMAP(CSmtpAuthDlg) CSmtpAuthDlgMap[] = {
    FXMAPFUNC(SEL_COMMAND, CSmtpAuthDlg::ID_OK, CSmtpAuthDlg::onCmdOk),
    FXMAPFUNC(SEL_COMMAND, CSmtpAuthDlg::ID_AUTH_CANCEL, CSmtpAuthDlg::onCmdCancel),
    FXMAPFUNC(SEL_CLOSE, 0, CSmtpAuthDlg::onCmdCancel),
};
// clang-format on

FXIMPLEMENT(CSmtpAuthDlg, FXDialogBox, CSmtpAuthDlgMap, ARRAYNUMBER(CSmtpAuthDlgMap))

CSmtpAuthDlg::CSmtpAuthDlg(CMainWnd* owner)
    : FXDialogBox(owner, "ESMTP Server Authentication", kDialogDecorWithClose, 0, 0, 0, 0,
                  kDialogMargin, kDialogMargin, kDialogMargin, kDialogMargin, kDialogSpacing,
                  kDialogSpacing),
      m_main(owner) {
    setIcon(owner->icons().get(ICON_APP));
    FXVerticalFrame* frame =
        new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0);
    FXMatrix* grid =
        new FXMatrix(frame, 2, MATRIX_BY_COLUMNS | LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 0, 0);
    new FXLabel(grid, "User name:", nullptr, LAYOUT_CENTER_Y);
    m_user = new FXTextField(grid, 28, nullptr, 0, TEXTFIELD_NORMAL);
    new FXLabel(grid, "Password:", nullptr, LAYOUT_CENTER_Y);
    m_password = new FXTextField(grid, 28, nullptr, 0, TEXTFIELD_NORMAL | TEXTFIELD_PASSWD);
    new FXHorizontalSeparator(frame);
    FXHorizontalFrame* buttons = new FXHorizontalFrame(frame, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    m_cancel = AddDialogButton(buttons, "&Cancel", owner->icons().get(ICON_QUIT), this,
                               ID_AUTH_CANCEL, kDialogButtonWidth, 0);
    m_ok = AddDialogButton(buttons, "&OK", owner->icons().get(ICON_OK), this, ID_OK,
                           kDialogButtonWidth, 0);
    fillFields();
}

// The password is read only when a login name is stored.
void CSmtpAuthDlg::fillFields() {
    CIniFile& settings = m_main->settings();
    const CStr user = ReadText(settings, Schema::MAIL_AUTH_USR);
    if (user.isEmpty())
        return;
    m_user->setText(decoded(user));
    const CStr password = ReadMailPassword(settings);
    if (!password.isEmpty())
        m_password->setText(decoded(password));
}

CStr CSmtpAuthDlg::encoded(const FXString& text) {
    CByteBuffer buffer;
    buffer.append(text.text(), text.length());
    CBase64 codec;
    if (!codec.encodeBuffer(buffer, true))
        return CStr();
    // Adds the single zero byte of the empty literal, since the CStr below is built from a plain
    // character pointer and needs a terminator.
    buffer.append("", 1);
    return CStr(reinterpret_cast<const char*>(buffer.data()));
}

FXString CSmtpAuthDlg::decoded(const CStr& text) {
    CByteBuffer buffer;
    buffer.append(text.c_str(), text.length());
    CBase64 codec;
    // Stored text that does not decode gives an empty field instead of an error.
    if (!codec.decodeBuffer(buffer, true))
        return FXString();
    return FXString(reinterpret_cast<const char*>(buffer.data()), buffer.length());
}

long CSmtpAuthDlg::onCmdOk(FXObject* sender, FXSelector, void* ptr) {
    CStr user(m_user->getText().text());
    CStr password(m_password->getText().text());
    user.trim();
    password.trim();
    const CStr storedUser = encoded(user.c_str());
    const CStr storedPassword = encoded(password.c_str());
    if (user.isEmpty() || password.isEmpty() || storedUser.length() > kMaxStoredLength ||
        storedPassword.length() > kMaxStoredLength) {
        m_main->showMessage(this, kInvalidCaption, kInvalidText);
        return 1;
    }
    CIniFile& settings = m_main->settings();
    if (!WriteMailPassword(settings, storedPassword)) {
        m_main->showMessage(this, kInvalidCaption, kUnprotectedPasswordText);
        return 1;
    }
    WriteText(settings, Schema::MAIL_AUTH_USR, storedUser.c_str());
    return FXDialogBox::onCmdAccept(sender, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), ptr);
}

long CSmtpAuthDlg::onCmdCancel(FXObject* sender, FXSelector, void* ptr) {
    return FXDialogBox::onCmdCancel(sender, FXSEL(SEL_COMMAND, FXDialogBox::ID_CANCEL), ptr);
}
