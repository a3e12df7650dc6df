/*
 * Lists the stored network cameras and lets the operator add, edit, remove and test them. Rows
 * stand in the order of m_cameras->cameras(), and selected() uses a row number directly as an
 * index, so the rows are refilled after each change. Adding and editing go through runEditor(),
 * where the edit dialog does the storing; removal happens here and also closes the camera's
 * window. Meanwhile m_changed and m_renames collect what the caller can ask for once the dialog
 * has closed.
 */
#include "CNetworkCamerasDlg.h"

#include "CNetworkCameraEditDlg.h"
#include "CProbeLabel.h"
#include "DialogParts.h"
#include "capture/CCaptureService.h"
#include "ui/CMainWnd.h"

using namespace FX;

// clang-format off
FXDEFMAP(CNetworkCamerasDlg) CNetworkCamerasDlgMap[] = {
    FXMAPFUNC(SEL_COMMAND, CNetworkCamerasDlg::ID_ADD, CNetworkCamerasDlg::onCmdAdd),
    FXMAPFUNC(SEL_COMMAND, CNetworkCamerasDlg::ID_EDIT, CNetworkCamerasDlg::onCmdEdit),
    FXMAPFUNC(SEL_DOUBLECLICKED, CNetworkCamerasDlg::ID_LIST, CNetworkCamerasDlg::onCmdEdit),
    FXMAPFUNC(SEL_COMMAND, CNetworkCamerasDlg::ID_REMOVE, CNetworkCamerasDlg::onCmdRemove),
    FXMAPFUNC(SEL_COMMAND, CNetworkCamerasDlg::ID_TEST, CNetworkCamerasDlg::onCmdTest),
    FXMAPFUNC(SEL_UPDATE, CNetworkCamerasDlg::ID_EDIT, CNetworkCamerasDlg::onUpdNeedsCamera),
    FXMAPFUNC(SEL_UPDATE, CNetworkCamerasDlg::ID_REMOVE, CNetworkCamerasDlg::onUpdNeedsCamera),
    FXMAPFUNC(SEL_UPDATE, CNetworkCamerasDlg::ID_TEST, CNetworkCamerasDlg::onUpdNeedsCamera),
};
// clang-format on

FXIMPLEMENT(CNetworkCamerasDlg, FXDialogBox, CNetworkCamerasDlgMap,
            ARRAYNUMBER(CNetworkCamerasDlgMap))

namespace {

constexpr int kListWidth = 460;
constexpr int kListHeight = 180;
constexpr int kNameColumnWidth = 140;
// The columns take 140 + 316 = 456 of the 460 in kListWidth; the other 4 are the thick frame's
// border, 2 on each side.
constexpr int kAddressColumnWidth = 316;

} // namespace

CNetworkCamerasDlg::CNetworkCamerasDlg(CMainWnd* main, CNetworkCameraList& cameras)
    : FXDialogBox(main, "Network cameras", kDialogDecorWithClose, 0, 0, 0, 0, kDialogMargin,
                  kDialogMargin, kDialogMargin, kDialogMargin, kDialogSpacing, kDialogSpacing),
      m_main(main), m_cameras(&cameras) {
    setIcon(main->icons().get(ICON_APP));
    FXVerticalFrame* frame =
        new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0);
    FXHorizontalFrame* top = new FXHorizontalFrame(frame, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0,
                                                   0, 0, 0, 0, kDialogSpacing * 2);
    FXVerticalFrame* box =
        new FXVerticalFrame(top,
                            FRAME_SUNKEN | FRAME_THICK | LAYOUT_FILL_X | LAYOUT_FILL_Y |
                                LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT,
                            0, 0, kListWidth, kListHeight, 0, 0, 0, 0);
    m_list =
        new FXIconList(box, this, ID_EDIT,
                       ICONLIST_DETAILED | ICONLIST_BROWSESELECT | LAYOUT_FILL_X | LAYOUT_FILL_Y);
    m_list->appendHeader("Name", nullptr, kNameColumnWidth);
    m_list->appendHeader("Address", nullptr, kAddressColumnWidth);
    FXVerticalFrame* side =
        new FXVerticalFrame(top, LAYOUT_FILL_Y | PACK_UNIFORM_WIDTH, 0, 0, 0, 0, 0, 0, 0, 0);
    m_add = AddDialogButton(side, "&Add...", nullptr, this, ID_ADD, kDialogButtonWidth, 0);
    m_edit = AddDialogButton(side, "&Edit...", nullptr, this, ID_EDIT, kDialogButtonWidth, 0);
    m_remove = AddDialogButton(side, "&Remove", nullptr, this, ID_REMOVE, kDialogButtonWidth, 0);
    m_test = AddDialogButton(side, "&Test", nullptr, this, ID_TEST, kDialogButtonWidth, 0);
    m_result = new CProbeLabel(frame);
    new FXHorizontalSeparator(frame);
    // Plain accept is enough here: changes were stored as they were made, so closing has nothing
    // left to save or undo.
    m_close = AddDialogButton(frame, "&Close", main->icons().get(ICON_OK), this,
                              FXDialogBox::ID_ACCEPT, kDialogButtonWidth, LAYOUT_RIGHT);
    fillList(nullptr);
}

// Rebuilds all rows. A null or unknown selectName selects row 0; with "Gate" and "Yard" stored,
// "Yard" selects row 1. An empty list selects nothing.
void CNetworkCamerasDlg::fillList(const char* selectName) {
    m_list->clearItems();
    int selectIndex = 0;
    for (const NetworkCameraConfig& camera : m_cameras->cameras()) {
        FXString row;
        // The tab divides the row's text between the Name and Address columns.
        row.format("%s\t%s", camera.name.c_str(), camera.url.c_str());
        const int index = m_list->appendItem(row);
        if (selectName && camera.name.equals(selectName))
            selectIndex = index;
    }
    if (m_list->getNumItems() > 0) {
        // The current item and the selection are separate states in the list, and selected() asks
        // for both.
        m_list->setCurrentItem(selectIndex);
        m_list->selectItem(selectIndex);
    }
}

// The pointer leads into the camera list and may not outlast a change to it, so callers copy what
// they need before changing anything.
const NetworkCameraConfig* CNetworkCamerasDlg::selected() const {
    const int index = m_list->getCurrentItem();
    const int count = static_cast<int>(m_cameras->cameras().size());
    if (index < 0 || index >= count || !m_list->isItemSelected(index))
        return nullptr;
    return &m_cameras->cameras()[index];
}

// existing must not point into m_cameras: its name is compared after the editor has stored, when
// the list's own entry may already carry the new name and the rename would go unnoticed.
void CNetworkCamerasDlg::runEditor(const NetworkCameraConfig* existing) {
    CNetworkCameraEditDlg editor(this, m_main, *m_cameras, existing);
    if (!editor.execute(PLACEMENT_OWNER))
        return;
    m_changed = true;
    if (existing && !existing->name.equals(editor.storedName().c_str()))
        noteRename(existing->name, editor.storedName());
    fillList(editor.storedName().c_str());
}

// A camera renamed twice is one rename from its first name.
void CNetworkCamerasDlg::noteRename(const CStr& from, const CStr& to) {
    for (auto& rename : m_renames)
        if (rename.second.equals(from.c_str())) {
            rename.second = to;
            return;
        }
    m_renames.emplace_back(from, to);
}

long CNetworkCamerasDlg::onCmdAdd(FXObject*, FXSelector, void*) {
    runEditor(nullptr);
    return 1;
}

long CNetworkCamerasDlg::onCmdEdit(FXObject*, FXSelector, void*) {
    if (const NetworkCameraConfig* camera = selected()) {
        const NetworkCameraConfig copy = *camera; // the list changes under the editor
        runEditor(&copy);
    }
    return 1;
}

// Asked first, since the camera's window closes with it and its stored
// address and password are gone.
long CNetworkCamerasDlg::onCmdRemove(FXObject*, FXSelector, void*) {
    const NetworkCameraConfig* camera = selected();
    if (!camera)
        return 1;
    // Copied because remove() may destroy the entry camera points to, while the name is still
    // needed to find the window.
    const CStr name(camera->name);
    if (FXMessageBox::question(this, MBOX_YES_NO, "Remove network camera",
                               "Remove the network camera %s?\nIts window, if open, closes.",
                               name.c_str()) != MBOX_CLICKED_YES)
        return 1;
    // Read before fillList(), which moves the current item back to row 0.
    const int index = m_list->getCurrentItem();
    m_cameras->remove(m_main->settings(), name.c_str());
    m_main->closeCameraWindow(CCaptureService::networkCameraSection(name.c_str()).c_str());
    m_changed = true;
    fillList(nullptr);
    const int count = m_list->getNumItems();
    if (count > 0) {
        // The row that moved up is selected, or the new last one: removing row 2 of three leaves
        // count 2, so next is 1; removing row 0 keeps 0.
        const int next = index < count ? index : count - 1;
        m_list->setCurrentItem(next);
        m_list->selectItem(next);
    }
    // A result for the removed camera would otherwise stand beside another one's row.
    m_result->setText("");
    return 1;
}

// The address made by connectUrl() goes to the test only; the rows show camera.url.
long CNetworkCamerasDlg::onCmdTest(FXObject*, FXSelector, void*) {
    CStr url;
    if (const NetworkCameraConfig* camera = selected())
        if (camera->connectUrl(url))
            m_result->start(url.c_str());
    return 1;
}

// The toolkit sends SEL_UPDATE again and again, so Edit, Remove and Test follow the selection
// without being told, and go grey when the list is empty.
long CNetworkCamerasDlg::onUpdNeedsCamera(FXObject* sender, FXSelector, void*) {
    sender->handle(this, FXSEL(SEL_COMMAND, selected() ? ID_ENABLE : ID_DISABLE), nullptr);
    return 1;
}
