#pragma once

#include <fx.h>

#include "settings/CNetworkCameraList.h"

class CMainWnd;
class CProbeLabel;

// The stored network cameras: listed with their addresses, added, edited,
// removed and tested. Every change is stored at once.
class CNetworkCamerasDlg : public FX::FXDialogBox {
    FXDECLARE(CNetworkCamerasDlg)

  public:
    enum { ID_ADD = FX::FXDialogBox::ID_LAST, ID_EDIT, ID_REMOVE, ID_TEST, ID_LIST, ID_LAST };

    CNetworkCamerasDlg(CMainWnd* main, CNetworkCameraList& cameras);

    // Whether the list was changed while the dialog was open.
    bool changed() const { return m_changed; }
    // The cameras renamed while the dialog was open.
    const NetworkCameraRenames& renames() const { return m_renames; }

    FX::FXIconList* list() const { return m_list; }
    FX::FXButton* addButton() const { return m_add; }
    FX::FXButton* editButton() const { return m_edit; }
    FX::FXButton* removeButton() const { return m_remove; }
    FX::FXButton* testButton() const { return m_test; }
    FX::FXButton* closeButton() const { return m_close; }
    CProbeLabel* resultLabel() const { return m_result; }

    long onCmdAdd(FX::FXObject*, FX::FXSelector, void*);
    long onCmdEdit(FX::FXObject*, FX::FXSelector, void*);
    long onCmdRemove(FX::FXObject*, FX::FXSelector, void*);
    long onCmdTest(FX::FXObject*, FX::FXSelector, void*);
    long onUpdNeedsCamera(FX::FXObject*, FX::FXSelector, void*);

  protected:
    CNetworkCamerasDlg() = default;

  private:
    void fillList(const char* selectName);
    // The camera of the selected row, or null.
    const NetworkCameraConfig* selected() const;
    void runEditor(const NetworkCameraConfig* existing);
    void noteRename(const CStr& from, const CStr& to);

    CMainWnd* m_main = nullptr;
    CNetworkCameraList* m_cameras = nullptr;
    bool m_changed = false;
    NetworkCameraRenames m_renames;
    FX::FXIconList* m_list = nullptr;
    FX::FXButton* m_add = nullptr;
    FX::FXButton* m_edit = nullptr;
    FX::FXButton* m_remove = nullptr;
    FX::FXButton* m_test = nullptr;
    FX::FXButton* m_close = nullptr;
    CProbeLabel* m_result = nullptr;
};
