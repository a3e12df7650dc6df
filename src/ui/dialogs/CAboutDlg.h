#pragma once

#include <fx.h>

class CMainWnd;
class FXHotLink;

// The about box: picture, product name, version, author line and the web
// address as a link.
class CAboutDlg : public FX::FXDialogBox {
    FXDECLARE(CAboutDlg)

  public:
    enum { ID_UNUSED = FX::FXDialogBox::ID_LAST, ID_OK, ID_LAST };

    static constexpr const char* kProductName = "Ombrel Video Capture";
    // The program's version, as --version and the log also give it.
    static constexpr const char* kVersionNumber = "1.11";
    static constexpr const char* kAuthorLine = "Written by the Ombrel developers";

    explicit CAboutDlg(CMainWnd* owner);
    ~CAboutDlg() override;

    FX::FXLabel* nameLabel() const { return m_name; }
    FXHotLink* link() const { return m_link; }
    FX::FXButton* okButton() const { return m_ok; }
    FX::FXImageView* pictureView() const { return m_picture; }

    long onCmdOk(FX::FXObject*, FX::FXSelector, void*);

  protected:
    CAboutDlg() = default;

  private:
    FX::FXFont* m_nameFont = nullptr; // owned
    FX::FXLabel* m_name = nullptr;
    FXHotLink* m_link = nullptr;
    FX::FXButton* m_ok = nullptr;
    FX::FXImageView* m_picture = nullptr;
};
