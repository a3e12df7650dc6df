#pragma once

#include <fx.h>

#include "display/FrameImage.h"
#include "motion/CZoneMask.h"

class CCaptureDevice;
class CMainWnd;
class CVideoFrame;

// The zone editor: the camera's live picture under the 32 x 24 grid of its
// zone mask. Dragging paints cells ignored (shaded) or watched, as the first
// cell of the drag was not; OK keeps the mask for the caller to store.
class CZoneDlg : public FX::FXDialogBox {
    FXDECLARE(CZoneDlg)

  public:
    enum { ID_CANVAS = FX::FXDialogBox::ID_LAST, ID_CLEAR, ID_INVERT, ID_REFRESH, ID_LAST };

    // The picture is refreshed from device while the dialog is shown.
    CZoneDlg(CMainWnd* owner, CCaptureDevice* device, const CZoneMask& mask);
    ~CZoneDlg() override;

    // Shows the frame; false when it cannot be turned into a picture.
    bool fill(const CVideoFrame& frame);
    void create() override;

    const CZoneMask& mask() const { return m_mask; }
    FX::FXCanvas* canvas() const { return m_canvas; }
    FX::FXButton* clearButton() const { return m_clear; }
    FX::FXButton* invertButton() const { return m_invert; }
    FX::FXButton* okButton() const { return m_ok; }
    FX::FXButton* cancelButton() const { return m_cancel; }
    // Pictures taken from the camera since the dialog opened, the first included.
    int picturesShown() const { return m_picturesShown; }

    long onPaint(FX::FXObject*, FX::FXSelector, void*);
    long onPress(FX::FXObject*, FX::FXSelector, void*);
    long onMotion(FX::FXObject*, FX::FXSelector, void*);
    long onRelease(FX::FXObject*, FX::FXSelector, void*);
    long onCmdClear(FX::FXObject*, FX::FXSelector, void*);
    long onCmdInvert(FX::FXObject*, FX::FXSelector, void*);
    long onRefresh(FX::FXObject*, FX::FXSelector, void*);

  protected:
    CZoneDlg() = default;

  private:
    // True when the cell under (x, y) changed.
    bool paintCellAt(int x, int y);
    void paintLineTo(int x, int y);
    void compose();
    bool pollFrame(CVideoFrame& frame);
    void withdrawFrameRequest();

    CCaptureDevice* m_device = nullptr; // not owned; outlives the dialog
    CZoneMask m_mask;
    FramePicture m_picture;
    FX::FXImage* m_image = nullptr; // owned: the picture with grid and shading, as shown
    FX::FXCanvas* m_canvas = nullptr;
    int m_shownWidth = 0; // canvas pixels; smaller on a small work area
    int m_shownHeightMost = 0;
    FX::FXButton* m_clear = nullptr;
    FX::FXButton* m_invert = nullptr;
    FX::FXButton* m_ok = nullptr;
    FX::FXButton* m_cancel = nullptr;
    bool m_dragging = false;
    bool m_paintIgnored = false; // what the drag paints
    int m_lastX = 0;             // where the drag was last seen, canvas pixels
    int m_lastY = 0;
    bool m_asked = false; // a frame is asked of the device and not yet taken
    int m_picturesShown = 0;
};
