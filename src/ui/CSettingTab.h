#pragma once

#include <fx.h>

#include "base/FrameTypes.h"

class CMainWnd;

// What the control panel's camera page shows of the active camera.
struct CameraPanelState {
    FX::FXString device;
    FX::FXString format;
    bool detect = false;
    int threshold = 12;
    SYSTEMTIME start{};
    SYSTEMTIME stop{};
    int startMode = 0;
};

// The control panel docked at the right edge of the main window: a tab book
// of four pages (camera, actions, folders, accounts). This is its frame with
// the values the main window and the camera windows exchange with it; the
// pages' widgets are added by the control panel's own work.
class CSettingTab : public FX::FXTabBook {
    FXDECLARE(CSettingTab)

  public:
    CSettingTab(FX::FXComposite* parent, CMainWnd* mainWnd);

    // Fills the live values from the main window's settings store; the
    // AVI and picture folders are written back when missing.
    void loadFromSettings();
    void enableScheduleGroup(bool on);
    bool scheduleGroupEnabled() const { return m_scheduleEnabled; }

    // The start mode a sender of the record command stands for (the
    // "Immediately" and "Schedule" choices), -1 for any other sender.
    int startModeOf(FX::FXObject* sender) const;

    void showCamera(const CameraPanelState& state) { m_camera = state; }
    const CameraPanelState& camera() const { return m_camera; }

    // Start-up options and the AVI folder, as the main window reads them.
    bool maximizeMainWindow() const;
    bool openAllDevices() const;
    bool tileVideoWindows() const;
    FX::FXString aviFolder() const;

  protected:
    CSettingTab() = default;

  private:
    void addPage(FX::FXIcon* icon);

    CMainWnd* m_main = nullptr;
    bool m_scheduleEnabled = false;
    CameraPanelState m_camera;
};
