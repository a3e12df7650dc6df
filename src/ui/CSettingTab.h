#pragma once

#include <fx.h>

class CMainWnd;

// The control panel docked at the right edge of the main window: a tab book
// of four pages (camera, actions, folders, accounts). This is its frame;
// the pages' widgets are added by the control panel's own work.
class CSettingTab : public FX::FXTabBook {
    FXDECLARE(CSettingTab)

  public:
    CSettingTab(FX::FXComposite* parent, CMainWnd* mainWnd);

    // Fills the global widgets from the main window's settings store.
    void loadFromSettings();
    void enableScheduleGroup(bool on);
    bool scheduleGroupEnabled() const { return m_scheduleEnabled; }

    // Start-up options and the AVI folder, as the main window reads them.
    bool maximizeMainWindow() const { return m_maximizeMain; }
    bool openAllDevices() const { return m_openAllDevices; }
    bool tileVideoWindows() const { return m_tileVideo; }
    const FX::FXString& aviFolder() const { return m_aviFolder; }

  protected:
    CSettingTab() = default;

  private:
    void addPage(FX::FXIcon* icon);

    CMainWnd* m_main = nullptr;
    bool m_scheduleEnabled = false;
    bool m_maximizeMain = false;
    bool m_openAllDevices = false;
    bool m_tileVideo = false;
    FX::FXString m_aviFolder;
    FX::FXString m_pictureFolder;
};
