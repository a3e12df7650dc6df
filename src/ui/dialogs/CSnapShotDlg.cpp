#include "CSnapShotDlg.h"

#include <cerrno>
#include <cstring>

#include "DialogParts.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "capture/CVideoFrame.h"
#include "record/RecordingName.h"
#include "settings/SettingsSchema.h"
#include "ui/CMainWnd.h"

using namespace FX;

// clang-format off
FXDEFMAP(CSnapShotDlg) CSnapShotDlgMap[] = {
    FXMAPFUNC(SEL_COMMAND, CSnapShotDlg::ID_SAVE_AS, CSnapShotDlg::onCmdSaveAs),
    FXMAPFUNC(SEL_COMMAND, CSnapShotDlg::ID_OK, CSnapShotDlg::onCmdOk),
    FXMAPFUNC(SEL_CLOSE, 0, CSnapShotDlg::onCmdOk),
};
// clang-format on

FXIMPLEMENT(CSnapShotDlg, FXDialogBox, CSnapShotDlgMap, ARRAYNUMBER(CSnapShotDlgMap))

namespace {

constexpr int kSnapshotButtonWidth = 88;
// Room the window's frame and title bar and a desktop panel may take.
constexpr int kScreenAllowanceX = 24;
constexpr int kScreenAllowanceY = 80;

// What lasts from one snapshot to the next; user-interface thread only.
struct SaveMemory {
    FXString savePath;
    FXString fileName; // the last save's path
    CSnapShotDlg::SaveChooserFn chooser{ChooseSaveFile};
};

SaveMemory& Memory() {
    static SaveMemory memory;
    return memory;
}

} // namespace

void CSnapShotDlg::setSaveChooser(SaveChooserFn fn) {
    Memory().chooser = fn ? std::move(fn) : SaveChooserFn(ChooseSaveFile);
}

const FXString& CSnapShotDlg::savePath() {
    return Memory().savePath;
}

const FXString& CSnapShotDlg::fileNameBuffer() {
    return Memory().fileName;
}

void CSnapShotDlg::forgetSaves() {
    Memory().savePath = FXString();
    Memory().fileName = FXString();
}

CSnapShotDlg::CSnapShotDlg(CMainWnd* owner)
    : FXDialogBox(owner, "Snapshot", kDialogDecorWithClose, 0, 0, 0, 0, kDialogMargin,
                  kDialogMargin, kDialogMargin, kDialogMargin, kDialogSpacing, kDialogSpacing),
      m_main(owner) {
    setIcon(owner->icons().get(ICON_APP));
    FXVerticalFrame* frame =
        new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0);
    m_pictureRow = new FXHorizontalFrame(frame, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0,
                                         0, kDialogSpacing, kDialogSpacing);
    m_buttonColumn = new FXVerticalFrame(m_pictureRow, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    m_saveAs = AddDialogButton(m_buttonColumn, "Save as...", owner->icons().get(ICON_SAVE_AS), this,
                               ID_SAVE_AS, kSnapshotButtonWidth, 0);
    m_ok = AddDialogButton(m_buttonColumn, "&OK", owner->icons().get(ICON_OK), this, ID_OK,
                           kSnapshotButtonWidth, 0);
}

CSnapShotDlg::~CSnapShotDlg() {
    delete m_image;
}

bool CSnapShotDlg::fill(const CVideoFrame& frame, const char* cameraName) {
    if (!ConvertFrame(frame, m_picture))
        return false;
    SYSTEMTIME now;
    GetLocalTime(now);
    // With the first filter's extension: the save dialog swaps what follows
    // the last dot when another filter is chosen, and the camera's "NO.n"
    // holds a dot of its own.
    m_defaultName = FXString().format("%s%s", SnapshotBaseName(cameraName, now).c_str(),
                                      kSnapshotFilters[0].extension);
    m_image =
        new FXImage(getApp(), nullptr, IMAGE_KEEP | IMAGE_OWNED, m_picture.width, m_picture.height);
    memcpy(m_image->getData(), m_picture.pixels.data(), m_picture.pixels.size() * sizeof(FXColor));
    fitPictureToScreen();
    AddPictureBox(m_pictureRow, m_image)->getParent()->reparent(m_pictureRow, m_buttonColumn);
    if (id()) {
        m_image->create();
        m_pictureRow->getFirst()->create();
    }
    return true;
}

// A large camera's picture is shown smaller, in its proportions, so that the
// dialog and its buttons stay on the screen; the saved file keeps every pixel.
void CSnapShotDlg::fitPictureToScreen() {
    const int roomX = getRoot()->getWidth() - kScreenAllowanceX - 2 * kDialogMargin -
                      kDialogSpacing - kSnapshotButtonWidth - 4;
    const int roomY = getRoot()->getHeight() - kScreenAllowanceY - 2 * kDialogMargin - 4;
    const int w = m_picture.width, h = m_picture.height;
    if (w <= roomX && h <= roomY)
        return;
    // Whichever side is tighter decides; the other follows the proportions.
    const bool byWidth = static_cast<long>(roomX) * h <= static_cast<long>(roomY) * w;
    const int shownW =
        byWidth ? roomX : FXMAX(1, static_cast<int>(static_cast<long>(w) * roomY / h));
    const int shownH =
        byWidth ? FXMAX(1, static_cast<int>(static_cast<long>(h) * roomX / w)) : roomY;
    m_image->scale(shownW, shownH);
}

long CSnapShotDlg::onCmdOk(FXObject* sender, FXSelector, void* ptr) {
    return FXDialogBox::onCmdAccept(sender, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), ptr);
}

long CSnapShotDlg::onCmdSaveAs(FXObject*, FXSelector, void*) {
    saveAs();
    return 1;
}

// A picture folder not made yet would send the save dialog elsewhere.
FXString CSnapShotDlg::pictureFolder() const {
    CStr folder;
    m_main->settings().getString(Schema::PIC.section, Schema::PIC.key, "", folder);
    if (!folder.isEmpty() && !FileExists(folder.c_str()) && !MakeDirPath(folder.c_str())) {
        CStr line;
        line.format("Cannot create the picture folder %s: %s", folder.c_str(), strerror(errno));
        WriteLog(line.c_str());
    }
    return folder.c_str();
}

void CSnapShotDlg::saveAs() {
    SaveMemory& memory = Memory();
    SaveFileRequest request;
    request.title = "Save image file.";
    request.patterns = SnapshotPatternList();
    request.filterIndex = 1;
    // A new picture gets a name of its own, in the folder of the last save.
    request.fileName = m_savedHere ? memory.fileName : m_defaultName;
    if (!m_savedHere && FXPath::isAbsolute(memory.fileName))
        request.fileName = FXPath::directory(memory.fileName) + PATHSEPSTRING + m_defaultName;
    // Until a save names a folder, the dialog starts in the picture folder.
    if (memory.savePath.empty() || !FXPath::isAbsolute(request.fileName)) {
        request.folder = pictureFolder();
        if (memory.savePath.empty())
            memory.savePath = request.folder;
    }
    if (!memory.chooser(this, request))
        return;
    const SnapshotTarget target = ResolveSnapshotTarget(request.fileName, request.filterIndex);
    const bool saved = SavePicture(m_picture, target.type, target.path.text());
    memory.savePath = target.path;
    memory.fileName = target.path;
    m_savedHere = true;
    if (!saved)
        m_main->showMessage(this, "ERROR", "Failed to save file", CMainWnd::MessageKind::Error);
}
