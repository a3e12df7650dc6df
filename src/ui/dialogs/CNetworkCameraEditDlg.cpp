#include "CNetworkCameraEditDlg.h"

#include "CProbeLabel.h"
#include "DialogParts.h"
#include "ui/CMainWnd.h"

using namespace FX;

// clang-format off
FXDEFMAP(CNetworkCameraEditDlg) CNetworkCameraEditDlgMap[] = {
    FXMAPFUNC(SEL_COMMAND, CNetworkCameraEditDlg::ID_OK, CNetworkCameraEditDlg::onCmdOk),
    FXMAPFUNC(SEL_COMMAND, CNetworkCameraEditDlg::ID_TEST, CNetworkCameraEditDlg::onCmdTest),
};
// clang-format on

FXIMPLEMENT(CNetworkCameraEditDlg, FXDialogBox, CNetworkCameraEditDlgMap,
            ARRAYNUMBER(CNetworkCameraEditDlgMap))

namespace {

constexpr int kFieldColumns = 44;

} // namespace

CNetworkCameraEditDlg::CNetworkCameraEditDlg(FXWindow* owner, CMainWnd* main,
                                             CNetworkCameraList& cameras,
                                             const NetworkCameraConfig* existing)
    : FXDialogBox(owner, existing ? "Edit network camera" : "Add network camera",
                  kDialogDecorWithClose, 0, 0, 0, 0, kDialogMargin, kDialogMargin, kDialogMargin,
                  kDialogMargin, kDialogSpacing, kDialogSpacing),
      m_main(main), m_cameras(&cameras) {
    setIcon(main->icons().get(ICON_APP));
    FXVerticalFrame* frame =
        new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0);
    FXMatrix* grid =
        new FXMatrix(frame, 2, MATRIX_BY_COLUMNS | LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 0, 0);
    m_name = addField(grid, "Name:", TEXTFIELD_NORMAL);
    m_url = addField(grid, "Address:", TEXTFIELD_NORMAL);
    m_url->setTipText("rtsp://user@host:554/path, http://host/video.mjpg or a video file");
    m_small = addField(grid, "Small stream (optional):", TEXTFIELD_NORMAL);
    m_small->setTipText("The camera's second, smaller stream: the window and the detector use "
                        "it, recordings of the camera stream the address above");
    m_password = addField(grid, "Password:", TEXTFIELD_NORMAL | TEXTFIELD_PASSWD);
    new FXLabel(frame, "For example rtsp://user@192.168.1.20:554/stream1 or /home/me/demo.mp4",
                nullptr, LABEL_NORMAL | JUSTIFY_LEFT);
    m_result = new CProbeLabel(frame);
    new FXHorizontalSeparator(frame);
    FXHorizontalFrame* buttons =
        new FXHorizontalFrame(frame, LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 0, 0);
    m_test = AddDialogButton(buttons, "&Test", nullptr, this, ID_TEST, kDialogButtonWidth, 0);
    m_cancel = AddDialogButton(buttons, "&Cancel", main->icons().get(ICON_QUIT), this,
                               FXDialogBox::ID_CANCEL, kDialogButtonWidth, LAYOUT_RIGHT);
    m_ok = AddDialogButton(buttons, "&OK", main->icons().get(ICON_OK), this, ID_OK,
                           kDialogButtonWidth, LAYOUT_RIGHT);
    if (existing) {
        m_oldName = existing->name;
        m_name->setText(existing->name.c_str());
        m_url->setText(existing->url.c_str());
        m_small->setText(existing->smallUrl.c_str());
        m_password->setText(existing->password.c_str());
    }
}

// The two-column grid fills row by row, so label and field must be created in this order, one pair
// per call. The fields have no target; their text is read when a button needs it.
FXTextField* CNetworkCameraEditDlg::addField(FXComposite* grid, const char* label, FXuint options) {
    new FXLabel(grid, label, nullptr, LAYOUT_CENTER_Y);
    return new FXTextField(grid, kFieldColumns, nullptr, 0,
                           options | LAYOUT_FILL_X | LAYOUT_FILL_COLUMN);
}

NetworkCameraConfig CNetworkCameraEditDlg::typed() const {
    return NetworkCameraConfig::fromTyped(m_name->getText().text(), m_url->getText().text(),
                                          m_password->getText().text(), m_small->getText().text());
}

// An empty address is ruled out before connectUrl() is asked, so each cause gets its own message.
// The outcome does not bind OK: an untested camera can be stored too.
long CNetworkCameraEditDlg::onCmdTest(FXObject*, FXSelector, void*) {
    const NetworkCameraConfig camera = typed();
    CStr url;
    if (camera.url.isEmpty())
        m_result->showText("Not tested: the address is empty.");
    else if (!camera.connectUrl(url))
        m_result->showText("Not tested: the address names no user for the password.");
    else
        m_result->start(url.c_str());
    return 1;
}

// A password typed inside the address moves to the password field, so the
// address shown and stored holds none.
long CNetworkCameraEditDlg::onCmdOk(FXObject* sender, FXSelector, void* ptr) {
    const NetworkCameraConfig camera = typed();
    m_url->setText(camera.url.c_str());
    m_small->setText(camera.smallUrl.c_str());
    m_password->setText(camera.password.c_str());
    CStr reason;
    const bool stored = m_oldName.isEmpty() ? m_cameras->add(m_main->settings(), camera, reason)
                                            : m_cameras->replace(m_main->settings(),
                                                                 m_oldName.c_str(), camera, reason);
    if (!stored) {
        m_main->showMessage(this, kErrorCaption, reason.c_str(), CMainWnd::MessageKind::Error);
        return 1;
    }
    m_storedName = camera.name;
    return FXDialogBox::onCmdAccept(sender, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), ptr);
}
