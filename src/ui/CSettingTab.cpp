#include "CSettingTab.h"

#include "CMainWnd.h"
#include "CompressorChoice.h"
#include "settings/CPanelValues.h"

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

void CSettingTab::loadFromSettings() {
    enableScheduleGroup(false);
    CPanelValues& values = m_main->panelValues();
    values.loadFrom(m_main->settings());
    const std::vector<CompressorEntry>& compressors = AvailableCompressors();
    const int chosen = ChooseCompressor(compressors, values.snapshot().compressor.c_str());
    if (chosen >= 0)
        values.setCompressor(chosen, compressors[chosen].info.description);
}

bool CSettingTab::maximizeMainWindow() const {
    return m_main->panelValues().snapshot().maximizeMain;
}

bool CSettingTab::openAllDevices() const {
    return m_main->panelValues().snapshot().openAllVideo;
}

bool CSettingTab::tileVideoWindows() const {
    return m_main->panelValues().snapshot().maximizeVideo;
}

FXString CSettingTab::aviFolder() const {
    return FXString(m_main->panelValues().snapshot().aviFolder.c_str());
}

void CSettingTab::enableScheduleGroup(bool on) {
    m_scheduleEnabled = on;
}

int CSettingTab::startModeOf(FXObject*) const {
    return -1;
}
