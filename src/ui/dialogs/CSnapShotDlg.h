#pragma once

#include <fx.h>

#include <functional>

#include "SnapshotSaving.h"
#include "display/FrameImage.h"

class CMainWnd;
class CVideoFrame;

// One picture taken from the active camera, saved as often as the operator
// likes in any of seven formats until OK closes the dialog.
class CSnapShotDlg : public FX::FXDialogBox {
    FXDECLARE(CSnapShotDlg)

  public:
    enum { ID_SAVE_AS = FX::FXDialogBox::ID_LAST, ID_OK, ID_LAST };

    using SaveChooserFn = std::function<bool(FX::FXWindow* owner, SaveFileRequest& request)>;

    explicit CSnapShotDlg(CMainWnd* owner);
    ~CSnapShotDlg() override;

    // Builds the picture from the frame and shows it; false when the frame
    // cannot be turned into a picture. The save dialog first proposes the
    // camera's name and the time, "camera MM-DD-HHMMSS".
    bool fill(const CVideoFrame& frame, const char* cameraName);
    const FX::FXString& defaultName() const { return m_defaultName; }

    FX::FXImage* picture() const { return m_image; }
    const FramePicture& pixels() const { return m_picture; }
    FX::FXButton* saveAsButton() const { return m_saveAs; }
    FX::FXButton* okButton() const { return m_ok; }

    // The save dialog; tests put their own.
    static void setSaveChooser(SaveChooserFn fn);
    // The last save's path (also of a failed one) and what the save dialog
    // proposes next; both last for the run.
    static const FX::FXString& savePath();
    static const FX::FXString& fileNameBuffer();
    static void forgetSaves();

    long onCmdSaveAs(FX::FXObject*, FX::FXSelector, void*);
    long onCmdOk(FX::FXObject*, FX::FXSelector, void*);

  protected:
    CSnapShotDlg() = default;

  private:
    void saveAs();
    FX::FXString pictureFolder() const;
    void fitPictureToScreen();

    CMainWnd* m_main = nullptr;
    FX::FXImage* m_image = nullptr; // owned
    FX::FXHorizontalFrame* m_pictureRow = nullptr;
    FX::FXVerticalFrame* m_buttonColumn = nullptr;
    FX::FXButton* m_saveAs = nullptr;
    FX::FXButton* m_ok = nullptr;
    FramePicture m_picture;
    FX::FXString m_defaultName;
    bool m_savedHere = false; // a save of this dialog names the next proposal
};
