#include "CSettingTab.h"

#include "CMainWnd.h"
#include "base/AppGlobals.h"
#include "settings/CIniFile.h"

using namespace FX;

FXIMPLEMENT(CSettingTab, FXTabBook, nullptr, 0)

CSettingTab::CSettingTab(FXComposite* parent, CMainWnd* mainWnd)
    : FXTabBook(parent, nullptr, 0, TABBOOK_NORMAL | LAYOUT_FILL_Y | LAYOUT_RIGHT, 0, 0, 0, 0, 4, 4,
                4, 4),
      m_main(mainWnd) {
    for (IconId icon : {ICON_NEW_CAMERA, ICON_RECORD, ICON_FOLDERS, ICON_NETWORK})
        addPage(m_main->icons().get(icon));
}

void CSettingTab::addPage(FXIcon* icon) {
    new FXTabItem(this, "", icon, TAB_TOP_NORMAL, 0, 0, 0, 0, 2, 2, 2, 2);
    FXVerticalFrame* page =
        new FXVerticalFrame(this, FRAME_RAISED | FRAME_THICK, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4);
    new FXVerticalFrame(page, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4);
}

FXString CSettingTab::folderSetting(const char* key, const char* defaultName) {
    CIniFile& settings = m_main->settings();
    CStr value;
    if (!settings.getString("DIRECTORY", key, "", value)) {
        value = g_appDir + defaultName;
        settings.setString("DIRECTORY", key, value.c_str());
    }
    return FXString(value.c_str());
}

void CSettingTab::loadFromSettings() {
    enableScheduleGroup(false);
    m_aviFolder = folderSetting("AVI", "/AVI");
    m_pictureFolder = folderSetting("PIC", "/PIC");
    CIniFile& settings = m_main->settings();
    int value;
    settings.getInt("STARTUP", "OPEN_VIDEO", 0, value);
    m_openAllDevices = value != 0;
    settings.getInt("STARTUP", "MAX_VIDEO", 0, value);
    m_tileVideo = value != 0;
    settings.getInt("STARTUP", "MAX_MAIN", 0, value);
    m_maximizeMain = value != 0;
}

void CSettingTab::enableScheduleGroup(bool on) {
    m_scheduleEnabled = on;
}

int CSettingTab::startModeOf(FXObject*) const {
    return -1;
}
