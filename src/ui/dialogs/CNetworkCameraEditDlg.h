#pragma once

#include <fx.h>

#include "base/CStr.h"
#include "settings/CNetworkCameraList.h"

class CMainWnd;
class CProbeLabel;

// Name, address, small stream and password of one network camera, new or stored. OK
// stores it at once; what cannot be stored is told and the dialog stays.
class CNetworkCameraEditDlg : public FX::FXDialogBox {
    FXDECLARE(CNetworkCameraEditDlg)

  public:
    enum { ID_OK = FX::FXDialogBox::ID_LAST, ID_TEST, ID_LAST };

    static constexpr const char* kErrorCaption = "Network camera";

    // existing: the stored camera to edit, or null for a new one.
    CNetworkCameraEditDlg(FX::FXWindow* owner, CMainWnd* main, CNetworkCameraList& cameras,
                          const NetworkCameraConfig* existing);

    FX::FXTextField* nameField() const { return m_name; }
    FX::FXTextField* urlField() const { return m_url; }
    FX::FXTextField* smallField() const { return m_small; }
    FX::FXTextField* passwordField() const { return m_password; }
    FX::FXButton* testButton() const { return m_test; }
    FX::FXButton* okButton() const { return m_ok; }
    FX::FXButton* cancelButton() const { return m_cancel; }
    CProbeLabel* resultLabel() const { return m_result; }
    // The name stored by OK.
    const CStr& storedName() const { return m_storedName; }

    long onCmdOk(FX::FXObject*, FX::FXSelector, void*);
    long onCmdTest(FX::FXObject*, FX::FXSelector, void*);

  protected:
    CNetworkCameraEditDlg() = default;

  private:
    FX::FXTextField* addField(FX::FXComposite* grid, const char* label, FX::FXuint options);
    NetworkCameraConfig typed() const;

    CMainWnd* m_main = nullptr;
    CNetworkCameraList* m_cameras = nullptr;
    CStr m_oldName; // empty for a new camera
    CStr m_storedName;
    FX::FXTextField* m_name = nullptr;
    FX::FXTextField* m_url = nullptr;
    FX::FXTextField* m_small = nullptr;
    FX::FXTextField* m_password = nullptr;
    CProbeLabel* m_result = nullptr;
    FX::FXButton* m_test = nullptr;
    FX::FXButton* m_ok = nullptr;
    FX::FXButton* m_cancel = nullptr;
};
