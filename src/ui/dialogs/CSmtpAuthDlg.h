#pragma once

#include <fx.h>

#include "base/CStr.h"

class CMainWnd;

// Login name and password for mail servers that ask for them, stored in
// base64 in the settings store. The port and the protection of the mail
// connection are the control panel's, as a server may want them without a
// login.
class CSmtpAuthDlg : public FX::FXDialogBox {
    FXDECLARE(CSmtpAuthDlg)

  public:
    enum { ID_OK = FX::FXDialogBox::ID_LAST, ID_AUTH_CANCEL, ID_LAST };

    static constexpr const char* kInvalidText = "Invalid infomation length!";
    static constexpr const char* kInvalidCaption = "Sorry";
    // The mail client takes login texts of at most this many base64 characters.
    static constexpr int kMaxStoredLength = 299;

    explicit CSmtpAuthDlg(CMainWnd* owner);

    FX::FXTextField* userField() const { return m_user; }
    FX::FXTextField* passwordField() const { return m_password; }
    FX::FXButton* okButton() const { return m_ok; }
    FX::FXButton* cancelButton() const { return m_cancel; }

    long onCmdOk(FX::FXObject*, FX::FXSelector, void*);
    long onCmdCancel(FX::FXObject*, FX::FXSelector, void*);

  protected:
    CSmtpAuthDlg() = default;

  private:
    void fillFields();
    static CStr encoded(const FX::FXString& text);
    static FX::FXString decoded(const CStr& text);

    CMainWnd* m_main = nullptr;
    FX::FXTextField* m_user = nullptr;
    FX::FXTextField* m_password = nullptr;
    FX::FXButton* m_cancel = nullptr;
    FX::FXButton* m_ok = nullptr;
};
