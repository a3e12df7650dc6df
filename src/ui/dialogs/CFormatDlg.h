#pragma once

#include <fx.h>

#include <functional>
#include <memory>
#include <vector>

#include "DialogParts.h"
#include "base/CStr.h"
#include "base/FrameTypes.h"

class CCaptureDevice;
class CMainWnd;

// The video format of the active camera: picture size and capture rate
// among those the camera lists, the time display and its colour. Every
// change goes to the running camera at once; OK stores them in the
// camera's section when anything changed.
class CFormatDlg : public FX::FXDialogBox {
    FXDECLARE(CFormatDlg)

  public:
    enum { ID_CHANGE = FX::FXDialogBox::ID_LAST, ID_OK, ID_DEFAULT, ID_LAST };

    // One listed size with its rates (frames per second).
    struct SizeRecord {
        int32_t width;
        int32_t height;
        int32_t highestFps;
        int32_t lowestFps;
    };

    explicit CFormatDlg(CMainWnd* owner);

    // True when the camera listed its capabilities; without them the dialog
    // offers no sizes and a rate change keeps the current size.
    bool fill(CCaptureDevice* device, const char* cameraName);

    // Called after each format the dialog gives the running camera, so that
    // what shows the camera's format can follow at once.
    void setFormatApplied(std::function<void()> fn) { m_formatApplied = std::move(fn); }

    bool isModified() const { return m_modified; }
    FX::FXComboBox* sizeList() const { return m_sizes; }
    FX::FXSpinner* rateSpinner() const { return m_rate; }
    FX::FXCheckButton* showTimeCheck() const { return m_showTime; }
    FX::FXColorWell* colourWell() const { return m_colour; }
    FX::FXButton* okButton() const { return m_ok; }
    FX::FXButton* defaultButton() const { return m_default; }
    const BITMAPINFOHEADER& header() const { return m_header; }

    // The colour chooser the well opens; tests put their own.
    static void setColourChooser(ColourChooserFn fn);

    long onCmdChange(FX::FXObject*, FX::FXSelector, void*);
    long onClickedChange(FX::FXObject*, FX::FXSelector, void*);
    long onChgChange(FX::FXObject*, FX::FXSelector, void*);
    long onCmdOk(FX::FXObject*, FX::FXSelector, void*);
    long onCmdDefault(FX::FXObject*, FX::FXSelector, void*);

  protected:
    CFormatDlg() = default;

  private:
    const SizeRecord* currentSize() const;
    void makeCurrent(int item);
    void applySize();
    void applyRate();
    void applyFormat(int32_t fps);
    void chooseColour();
    void useRangeOf(const SizeRecord& size);
    void store();
    void formatApplied();

    CStr m_cameraName;
    bool m_modified = false;
    CMainWnd* m_main = nullptr;
    CCaptureDevice* m_device = nullptr;
    FX::FXComboBox* m_sizes = nullptr;
    FX::FXColorWell* m_colour = nullptr;
    FX::FXCheckButton* m_showTime = nullptr;
    FX::FXSpinner* m_rate = nullptr;
    FX::FXButton* m_ok = nullptr;
    FX::FXButton* m_default = nullptr;
    BITMAPINFOHEADER m_header{};
    // The entry chosen or matching the camera's size; -1 while the camera
    // runs a size the list lacks (the toolkit would report its first entry).
    int m_currentEntry = -1;
    std::vector<std::unique_ptr<SizeRecord>> m_records; // carried by the size list's entries
    std::function<void()> m_formatApplied;
};
