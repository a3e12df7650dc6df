#pragma once

#include <fx.h>

#include "base/CStr.h"
#include "capture/CaptureTypes.h"

class CCaptureDevice;
class CMainWnd;

// The eleven picture properties of the active camera, one row each: name,
// dial over the whole range, value and automatic control. Every movement
// goes to the camera at once; OK stores all eleven values and Auto choices
// in the camera's section when anything changed.
class CVideoDialog : public FX::FXDialogBox {
    FXDECLARE(CVideoDialog)

  public:
    enum { ID_CHANGE = FX::FXDialogBox::ID_LAST, ID_OK, ID_DEFAULT, ID_LAST };

    struct Row {
        FX::FXLabel* name = nullptr;
        FX::FXLabel* value = nullptr;
        FX::FXDial* dial = nullptr;
        FX::FXCheckButton* autoCheck = nullptr;
        int32_t defaultValue = 0;
        int32_t flags = -1;   // capability flags, then the flags read
        int32_t current = -1; // meaningful only while known
        int32_t automatic = 0;
        // False while the camera has not told the value and the operator
        // has not set one: OK then stores -1, which leaves the camera as it is.
        bool known = false;
    };

    explicit CVideoDialog(CMainWnd* owner);

    bool fill(CCaptureDevice* device, const char* cameraName);

    bool isModified() const { return m_modified; }
    const Row& row(int index) const { return m_rows[index]; }
    FX::FXButton* okButton() const { return m_ok; }
    FX::FXButton* defaultButton() const { return m_default; }

    long onChgChange(FX::FXObject*, FX::FXSelector, void*);
    long onCmdChange(FX::FXObject*, FX::FXSelector, void*);
    long onCmdOk(FX::FXObject*, FX::FXSelector, void*);
    long onCmdDefault(FX::FXObject*, FX::FXSelector, void*);

  protected:
    CVideoDialog() = default;

  private:
    void addRow(FX::FXComposite* matrix, int index);
    void fillRow(int index);
    void disableRow(Row& row);
    void showValue(Row& row, int32_t value);
    int rowOf(FX::FXObject* sender) const;
    void store();

    CStr m_cameraName;
    bool m_modified = false;
    Row m_rows[PROPERTY_COUNT];
    CMainWnd* m_main = nullptr;
    CCaptureDevice* m_device = nullptr;
    FX::FXButton* m_ok = nullptr;
    FX::FXButton* m_default = nullptr;
};
