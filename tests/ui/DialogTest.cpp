#include <fxkeys.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestFolders.h"
#include "UiHarness.h"
#include "capture/CCameraEntry.h"
#include "capture/CCaptureDevice.h"
#include "capture/testcam/CTestCamera.h"
#include "motion/CMotionAlarm.h"
#include "motion/CZoneMask.h"
#include "record/RecordingName.h"
#include "settings/MailPassword.h"
#include "ui/CCapView.h"
#include "ui/CSettingTab.h"
#include "ui/dialogs/CAboutDlg.h"
#include "ui/dialogs/CFormatDlg.h"
#include "ui/dialogs/CNetworkCamerasDlg.h"
#include "ui/dialogs/CSmtpAuthDlg.h"
#include "ui/dialogs/CSnapShotDlg.h"
#include "ui/dialogs/CVideoDialog.h"
#include "ui/dialogs/CZoneDlg.h"
#include "ui/dialogs/FXHotLink.h"
#include "ui/dialogs/SnapshotSaving.h"

using namespace FX;

namespace {

// The camera's name serves as window title, as settings section and as the start of proposed file
// names, so its three spaces and its dot count. ClearInvertAndEscapeLeaveTheStoredMask spells the
// same section name out again and has to change with it.
constexpr const char* kCamera = "Test camera   NO.1";

// A mouse drag across w from its middle, dx pixels to the right in steps;
// after each step check() sees the state the motion left.
void Drag(FXWindow* w, int dx, const std::function<void()>& check = nullptr) {
    FXEvent event{};
    event.code = LEFTBUTTON;
    // The press lands on the middle of the widget, so what a drag hits depends on the widget's
    // size: a canvas of 640 by 480 is pressed at (320, 240).
    event.win_x = event.click_x = w->getWidth() / 2;
    event.win_y = event.click_y = w->getHeight() / 2;
    // The root coordinates simply repeat the window coordinates. They are not true screen
    // positions, and only the differences between them carry meaning.
    event.root_x = event.win_x;
    event.root_y = event.win_y;
    event.click_button = LEFTBUTTON;
    event.click_count = 1;
    event.type = SEL_LEFTBUTTONPRESS;
    w->handle(TestApp(), FXSEL(SEL_LEFTBUTTONPRESS, 0), &event);
    // An event's state tells which buttons were down before it. The press therefore goes out with
    // none, while the motions and the release carry the left button's mask.
    event.state = LEFTBUTTONMASK;
    // Steps are 4 pixels, and the drag ends on the last whole step: dx 20 gives five motions, at
    // 4, 8, 12, 16 and 20, while dx 10 would stop at 8. With dx 0 the loop does not run and only a
    // press and a release are sent.
    const int step = dx > 0 ? 4 : -4;
    for (int moved = step; dx > 0 ? moved <= dx : moved >= dx; moved += step) {
        event.type = SEL_MOTION;
        event.last_x = event.win_x;
        event.win_x = w->getWidth() / 2 + moved;
        event.root_x = event.win_x;
        w->handle(TestApp(), FXSEL(SEL_MOTION, 0), &event);
        if (check)
            check();
    }
    // The event still holds the position of the last motion, so the release happens there and adds
    // no movement of its own.
    event.type = SEL_LEFTBUTTONRELEASE;
    w->handle(TestApp(), FXSEL(SEL_LEFTBUTTONRELEASE, 0), &event);
}

// Where w's rectangle lies in its top window.
FXRectangle Box(FXWindow* w) {
    // Positions are taken relative to the top window, so boxes of widgets in different frames can
    // be compared directly. FXRectangle holds 16-bit values, hence the casts of the sizes.
    const FXPoint at = PositionIn(w, w->getShell());
    return FXRectangle(at.x, at.y, static_cast<FXshort>(w->getWidth()),
                       static_cast<FXshort>(w->getHeight()));
}

// w lies wholly inside its dialog's inner margin of 10 pixels.
bool InsideDialog(FXWindow* w) {
    const FXRectangle box = Box(w);
    FXWindow* dialog = w->getShell();
    // The right and bottom edges are counted as x + w and y + h, one past the last pixel. A button
    // that ends exactly 10 pixels before the dialog's edge therefore still passes.
    return box.x >= 10 && box.y >= 10 && box.x + box.w <= dialog->getWidth() - 10 &&
           box.y + box.h <= dialog->getHeight() - 10;
}

// The texts of the labels and buttons below root, in window order.
void CollectTexts(FXWindow* root, std::vector<std::string>& out) {
    for (FXWindow* w = root->getFirst(); w; w = w->getNext()) {
        // Push buttons, check buttons and the hyperlink are labels too, so this one cast finds
        // them all. Text fields and list boxes are not, which is why typed or selected contents
        // are missing from the lists the tests expect.
        if (FXLabel* label = dynamic_cast<FXLabel*>(w))
            if (!label->getText().empty())
                out.push_back(label->getText().text());
        // The children follow their parent's own text, which gives the depth-first order the
        // expected lists are written in. Labels without text, such as picture-only ones, leave no
        // entry.
        CollectTexts(w, out);
    }
}

std::vector<std::string> Texts(FXWindow* root) {
    std::vector<std::string> texts;
    CollectTexts(root, texts);
    return texts;
}

bool SameItems(FXComboBox* list, const std::vector<std::string>& want) {
    // Comparing the counts first keeps want[i] in range in the loop below. The order of the items
    // matters as well as their texts.
    if (list->getNumItems() != static_cast<int>(want.size()))
        return false;
    for (int i = 0; i < list->getNumItems(); ++i)
        if (want[i] != list->getItemText(i).text())
            return false;
    return true;
}

// Base fixture for the dialog tests. It adds the static hooks' reset to the main window harness
// and offers short ways to the control panel, the settings and the camera's state.
class DialogTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        resetHooks();
    }
    void TearDown() override {
        // The hooks often hold lambdas that captured locals of the test body by reference, and
        // those locals are gone by now. They are dropped before the base ends the program, the
        // reverse of the order in SetUp.
        resetHooks();
        MainWindowTest::TearDown();
    }
    // The hooks and the remembered save path are static members and would outlive a test. Clearing
    // them makes the first Save as of a test start in the picture folder again, whichever test ran
    // before.
    static void resetHooks() {
        CFormatDlg::setColourChooser(nullptr);
        CSnapShotDlg::setSaveChooser(nullptr);
        CSnapShotDlg::forgetSaves();
        FXHotLink::setOpener(nullptr);
    }

    // The program with one test camera open and showing pictures.
    CCapView* openCamera(const char* settingsText = nullptr) {
        startProgram(1, settingsText);
        command(CMainWnd::ID_NEW_CAMERA);
        // at() throws if no camera window opened, which fails the test at once instead of handing
        // out a wild pointer. The window belongs to the program, so the returned pointer is good
        // only until that window is closed or endProgram is called.
        CCapView* view = cameraWindows().at(0);
        // Waiting for a displayed frame makes sure the camera really delivers before a test opens
        // a dialog or asks for the camera's format.
        EXPECT_TRUE(RunUntil([view] { return view->displayedFrames() > 0; }));
        return view;
    }
    CSettingTab* panel() { return m_main->controlPanel(); }
    CIniFile& store() { return m_main->settings(); }
    // Finds a tool bar button by the id it sends. Only the tool bar's direct children are
    // searched, and the result is null when none has the id or the one that has it is not an
    // FXButton.
    FXButton* toolButton(FXSelector id) {
        for (FXWindow* w = m_main->toolBar()->getFirst(); w; w = w->getNext())
            if (w->getSelector() == id)
                return dynamic_cast<FXButton*>(w);
        return nullptr;
    }
    // Asks the device itself, not the dialog, for its format. The height is compared with its
    // sign, and in this header a positive one means rows stored from the bottom up, so a top-down
    // format of the same size would not match.
    bool formatIs(CCaptureDevice* device, int width, int height, int fps) {
        BITMAPINFOHEADER header;
        int32_t rate = 0;
        return device->getFormat(header, rate) && header.biWidth == width &&
               header.biHeight == height && rate == fps;
    }
    // The next frame from the camera has that size.
    static bool nextFrameIs(CCaptureDevice* device, int width, int height) {
        CVideoFrame frame;
        // The order of the conditions matters: a frame is taken only after the wait has reported
        // one, and a wait that runs out gives false without looking at the frame's header.
        return device->waitForFrame(3000) && device->takeLatest(frame) &&
               frame.header.biWidth == width && frame.header.biHeight == height;
    }
    // StoredString answers "<missing>" for a key that is not in the file. A key stored with an
    // empty text is therefore not missing, a difference the login tests rely on.
    bool keyMissing(const char* section, const char* key) {
        return StoredString(store(), section, key) == "<missing>";
    }
};

// ---- Video format ----------------------------------------------------------

TEST_F(DialogTest, FormatDialogShowsTheCameraSizesItsFormatAndItsLayout) {
    CCapView* view = openCamera();
    // The checks live in a callback that would not run if the dialog failed to open. The flag
    // turns that silence into a failure.
    bool shown = false;
    // The callback has to be registered before the click further down, because the click does not
    // return while the dialog is open. Registered afterwards, nobody would be there to close the
    // dialog.
    WhenShown<CFormatDlg>([&](CFormatDlg* dialog) {
        shown = true;
        EXPECT_EQ(std::string("Video format of ") + kCamera, dialog->getTitle().text());
        EXPECT_TRUE(SameItems(dialog->sizeList(),
                              {"160 X  120", "176 X  144", "320 X  240", "352 X  288", "640 X  480",
                               "800 X  600", "1280 X  720", "1920 X  1080"}));
        // Items count from 0, so entry 2 is "320 X  240", the size the test camera starts with.
        EXPECT_EQ(2, dialog->sizeList()->getCurrentItem());
        EXPECT_EQ(15, dialog->rateSpinner()->getValue());
        int low = 0, high = 0;
        dialog->rateSpinner()->getRange(low, high);
        EXPECT_EQ(1, low);
        EXPECT_EQ(30, high);
        EXPECT_TRUE(dialog->showTimeCheck()->getCheck());
        EXPECT_EQ(FXRGB(255, 0, 0), dialog->colourWell()->getRGBA());
        EXPECT_EQ((std::vector<std::string>{"Image format: 24 bits per pixel", "Image size:",
                                            "  Capture rate (FPS):", "Show time on preview image  ",
                                            "Choose color for time display ", "OK", "Default"}),
                  Texts(dialog));
        // Widgets sit in their rows, the buttons at the right edge, OK last.
        const FXRectangle list = Box(dialog->sizeList()), rate = Box(dialog->rateSpinner());
        const FXRectangle check = Box(dialog->showTimeCheck()), well = Box(dialog->colourWell());
        const FXRectangle ok = Box(dialog->okButton()), def = Box(dialog->defaultButton());
        EXPECT_GT(rate.x, list.x + list.w);
        // The bottom edge less 1 with a strict comparison allows widgets to touch but not to
        // overlap: a list at y 20 with height 22 lets the check box start at 42 or below.
        EXPECT_GT(check.y, list.y + list.h - 1);
        EXPECT_GT(well.y, check.y + check.h - 1);
        EXPECT_GT(ok.y, well.y + well.h);
        EXPECT_EQ(78, ok.w);
        EXPECT_EQ(78, def.w);
        EXPECT_EQ(def.y, ok.y);
        EXPECT_GT(ok.x, def.x + def.w - 1);
        EXPECT_EQ(dialog->getWidth() - 10, ok.x + ok.w);
        EXPECT_TRUE(InsideDialog(dialog->okButton()));
        EXPECT_TRUE(InsideDialog(dialog->defaultButton()));
        // Filling the widgets from the camera must not count as a change, otherwise a plain OK
        // would store values the operator had not touched.
        EXPECT_FALSE(dialog->isModified());
        SendKey(dialog, KEY_Escape, "");
    });
    SendClick(panel()->widgets().videoFormatButton);
    EXPECT_TRUE(shown);
    EXPECT_EQ(nullptr, ShownWindow<CFormatDlg>());
    EXPECT_TRUE(keyMissing(kCamera, "IMAGE_WIDTH"));
    EXPECT_TRUE(formatIs(view->device(), 320, 240, 15));
}

// One size choice made from the camera's starting format. rateBefore has to lie within 1 to 30,
// the range of 320 by 240, and low and high are the range the spinner should have after the
// choice.
struct SizeCase {
    int rateBefore;
    int item; // in the size list
    int width, height;
    int rateAfter;
    int low, high;
};

// A size change keeps the rate within the size's rates, and the running
// camera delivers the new size at once.
TEST_F(DialogTest, SizeChangeClampsTheRateAndTheCameraRunsTheNewSize) {
    const SizeCase cases[] = {
        {30, 7, 1920, 1080, 10, 5, 10}, // lowered to the highest
        {1, 6, 1280, 720, 5, 5, 15},    // raised to the lowest
        {12, 4, 640, 480, 12, 1, 30},   // kept
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.width);
        // A fresh program per case brings the camera back to 320 by 240, which the first format
        // check inside the callback depends on.
        CCapView* view = openCamera();
        CCaptureDevice* device = view->device();
        WhenShown<CFormatDlg>([&](CFormatDlg* dialog) {
            // TRUE makes the spinner send its command as it does for the operator. Without it only
            // the displayed number would change and the camera would not hear of it.
            dialog->rateSpinner()->setValue(c.rateBefore, TRUE);
            EXPECT_TRUE(formatIs(device, 320, 240, c.rateBefore));
            // The choice has to adjust range and rate together. For 1920 by 1080 the range becomes
            // 5 to 10, so a rate of 30 drops to 10, while for 1280 by 720 a rate of 1 rises to 5.
            dialog->sizeList()->setCurrentItem(c.item, TRUE);
            EXPECT_EQ(c.rateAfter, dialog->rateSpinner()->getValue());
            int low = 0, high = 0;
            dialog->rateSpinner()->getRange(low, high);
            EXPECT_EQ(c.low, low);
            EXPECT_EQ(c.high, high);
            EXPECT_TRUE(device->isRunning());
            EXPECT_TRUE(formatIs(device, c.width, c.height, c.rateAfter));
            // The format alone could be a mere note in the device. A delivered frame of the new
            // size proves that the camera was restarted with it while the dialog is still open.
            EXPECT_TRUE(nextFrameIs(device, c.width, c.height));
            SendClick(dialog->okButton());
        });
        SendClick(panel()->widgets().videoFormatButton);
        EXPECT_EQ(c.width, StoredInt(store(), kCamera, "IMAGE_WIDTH"));
        EXPECT_EQ(c.height, StoredInt(store(), kCamera, "IMAGE_HEIGHT"));
        EXPECT_EQ(c.rateAfter, StoredInt(store(), kCamera, "FRAME_RATE"));
        EXPECT_EQ(FXString().format("%d X %d, %d FPS", c.width, c.height, c.rateAfter),
                  panel()->camera().format);
        endProgram();
        // The settings file is removed once the program has ended. Left in place, a stored 1920 by
        // 1080 at 10 would be applied when the next case opens its camera, and that case expects
        // 320 by 240.
        std::remove((m_home + "/ombrel.ini").c_str());
    }
}

// One change makes OK write the whole format, not just the key that changed: size, rate and colour
// are stored with the values they already had.
TEST_F(DialogTest, OkAfterOnlyTheTimeDisplayStoresAllFiveKeys) {
    CCapView* view = openCamera();
    WhenShown<CFormatDlg>([&](CFormatDlg* dialog) {
        SendClick(dialog->showTimeCheck());
        // The renderer follows the check box at once, before OK is pressed.
        EXPECT_FALSE(view->device()->renderer().showTime());
        SendClick(dialog->okButton());
    });
    SendClick(panel()->widgets().videoFormatButton);
    EXPECT_EQ(320, StoredInt(store(), kCamera, "IMAGE_WIDTH"));
    EXPECT_EQ(240, StoredInt(store(), kCamera, "IMAGE_HEIGHT"));
    EXPECT_EQ(15, StoredInt(store(), kCamera, "FRAME_RATE"));
    EXPECT_EQ(0, StoredInt(store(), kCamera, "PREVIEW_TIME"));
    // The colour is stored as red, green and blue in decimal, separated by colons, so the red of
    // the preview becomes 255:0:0.
    EXPECT_EQ("255:0:0", StoredString(store(), kCamera, "TIME_COLOR"));
}

// The counterpart of the test before: an untouched dialog leaves all five keys absent, so the
// camera goes on using its own default format.
TEST_F(DialogTest, OkWithoutAChangeStoresNothing) {
    openCamera();
    WhenShown<CFormatDlg>([](CFormatDlg* dialog) { SendClick(dialog->okButton()); });
    SendClick(panel()->widgets().videoFormatButton);
    for (const char* key :
         {"IMAGE_WIDTH", "IMAGE_HEIGHT", "FRAME_RATE", "PREVIEW_TIME", "TIME_COLOR"})
        EXPECT_TRUE(keyMissing(kCamera, key)) << key;
}

// Changes stay on the running camera when the dialog is cancelled; only OK stores.
TEST_F(DialogTest, DefaultReturnsToTheCameraDefaultAndCancelKeepsTheCameraAsSet) {
    CCapView* view = openCamera();
    CCaptureDevice* device = view->device();
    WhenShown<CFormatDlg>([&](CFormatDlg* dialog) {
        // Entry 5 is 800 by 600. Together with the rate of 20 it moves the camera away from its
        // default in both respects, so that Default has something to undo.
        dialog->sizeList()->setCurrentItem(5, TRUE);
        dialog->rateSpinner()->setValue(20, TRUE);
        EXPECT_TRUE(formatIs(device, 800, 600, 20));
        SendClick(dialog->defaultButton());
        EXPECT_EQ(2, dialog->sizeList()->getCurrentItem());
        EXPECT_EQ(15, dialog->rateSpinner()->getValue());
        EXPECT_TRUE(formatIs(device, 320, 240, 15));
        EXPECT_TRUE(nextFrameIs(device, 320, 240));
        // Entry 4 is 640 by 480. Escape follows without OK, so the check after the click expects
        // the camera at 640 by 480 with the rate of 15 that Default had set, and no stored size.
        dialog->sizeList()->setCurrentItem(4, TRUE);
        SendKey(dialog, KEY_Escape, "");
    });
    SendClick(panel()->widgets().videoFormatButton);
    EXPECT_TRUE(formatIs(device, 640, 480, 15));
    EXPECT_TRUE(keyMissing(kCamera, "IMAGE_WIDTH"));

    WhenShown<CFormatDlg>([&](CFormatDlg* dialog) {
        // The second dialog reads its start values from the running camera. Nothing was stored,
        // yet it shows 640 by 480, the size the cancelled dialog left behind.
        EXPECT_EQ(4, dialog->sizeList()->getCurrentItem());
        SendClick(dialog->defaultButton());
        SendClick(dialog->okButton());
    });
    SendClick(panel()->widgets().videoFormatButton);
    EXPECT_EQ(320, StoredInt(store(), kCamera, "IMAGE_WIDTH"));
    EXPECT_EQ(15, StoredInt(store(), kCamera, "FRAME_RATE"));
}

// From any listed size, Default then OK stores the rate the camera runs,
// whatever range the size had before.
TEST_F(DialogTest, DefaultThenOkStoresTheRunningRateFromEverySize) {
    CCapView* view = openCamera();
    CCaptureDevice* device = view->device();
    // The sizes have different rate ranges, and the highest rate of the last one lies below the
    // default rate of 15, which makes it the hardest case.
    for (int item = 0; item < 8; ++item) {
        SCOPED_TRACE(item);
        WhenShown<CFormatDlg>([&](CFormatDlg* dialog) {
            dialog->sizeList()->setCurrentItem(item, TRUE);
            // Default has to bring back the range of 320 by 240 before it sets the rate. After
            // 1920 by 1080 the spinner still allows 5 to 10, so setting 15 first would leave 10 in
            // it, and OK would store a rate the camera does not run.
            SendClick(dialog->defaultButton());
            EXPECT_EQ(15, dialog->rateSpinner()->getValue());
            SendClick(dialog->okButton());
        });
        SendClick(panel()->widgets().videoFormatButton);
        EXPECT_TRUE(formatIs(device, 320, 240, 15));
        EXPECT_EQ(15, StoredInt(store(), kCamera, "FRAME_RATE"));
        EXPECT_EQ(320, StoredInt(store(), kCamera, "IMAGE_WIDTH"));
    }
}

// The colour dialog starts at the preview's colour; a cancelled one changes nothing.
TEST_F(DialogTest, ChosenColourGoesToThePreviewAtOnceAndIsStored) {
    CCapView* view = openCamera();
    std::vector<FXColor> offered;
    bool confirm = false;
    // Stands in for the colour dialog. It writes the new colour even when it answers false, so the
    // first click shows that the colour of a cancelled choice is ignored and not just left
    // unchanged by the chooser.
    CFormatDlg::setColourChooser([&](FXWindow*, FXColor& colour) {
        offered.push_back(colour);
        colour = FXRGB(0, 200, 10);
        return confirm;
    });
    WhenShown<CFormatDlg>([&](CFormatDlg* dialog) {
        const bool modifiedBefore = dialog->isModified();
        SendClick(dialog->colourWell());
        // Compared with the state before the click and not with a fixed value, since only the
        // effect of the cancelled choice is of interest here.
        EXPECT_EQ(modifiedBefore, dialog->isModified()); // the cancel changed nothing
        EXPECT_EQ(255u, view->device()->renderer().colour());
        confirm = true;
        SendClick(dialog->colourWell());
        EXPECT_EQ(FXRGB(0, 200, 10), dialog->colourWell()->getRGBA());
        // The renderer keeps red in the lowest byte, then green, then blue. Green 200 and blue 10
        // give 200 * 256 + 10 * 65536 = 706560, and the plain red before was 255.
        EXPECT_EQ(200u * 256 + 10 * 65536, view->device()->renderer().colour());
        SendClick(dialog->okButton());
    });
    SendClick(panel()->widgets().videoFormatButton);
    // The count is asserted first because offered[0] below needs an entry. It also shows that each
    // of the two clicks asked the chooser once.
    ASSERT_EQ(2u, offered.size());
    EXPECT_TRUE(SameRgb(FXRGB(255, 0, 0), offered[0]));
    EXPECT_EQ("0:200:10", StoredString(store(), kCamera, "TIME_COLOR"));
}

// The toolkit's colour dialog keeps the custom colours the operator left
// there for the next opening.
TEST_F(DialogTest, ColourDialogKeepsItsCustomColoursForTheRun) {
    openCamera();
    // The first of the wells that share a row.
    auto customWell = [](FXColorDialog* colours) -> FXColorWell* {
        std::vector<FXWindow*> todo{colours};
        while (!todo.empty()) {
            FXWindow* w = todo.back();
            todo.pop_back();
            std::vector<FXColorWell*> wells;
            for (FXWindow* c = w->getFirst(); c; c = c->getNext()) {
                if (FXColorWell* well = dynamic_cast<FXColorWell*>(c))
                    wells.push_back(well);
                todo.push_back(c);
            }
            // Two wells are enough to tell a row of colours from a single well. wells[0] is the
            // first in window order, so both openings reach the same one as long as the dialog is
            // built the same way.
            if (wells.size() > 1)
                return wells[0];
        }
        return nullptr;
    };
    FXColor seen = 0;
    // The first opening writes a colour into the custom well and the second reads it back. Both
    // leave the colour dialog and the format dialog with Escape, so what lasts does not depend on
    // an OK.
    for (int opening = 0; opening < 2; ++opening) {
        WhenShown<CFormatDlg>([&](CFormatDlg* dialog) {
            // The colour dialog is modal inside the format dialog, so its callback must be waiting
            // before the click on the colour well. That click returns when Escape has closed the
            // inner dialog, and only then is the outer one closed.
            WhenShown<FXColorDialog>([&](FXColorDialog* colours) {
                FXColorWell* well = customWell(colours);
                ASSERT_NE(nullptr, well);
                if (opening == 0)
                    well->setRGBA(FXRGB(1, 2, 3));
                else
                    seen = well->getRGBA();
                SendKey(colours, KEY_Escape, "");
            });
            SendClick(dialog->colourWell());
            SendKey(dialog, KEY_Escape, "");
        });
        SendClick(panel()->widgets().videoFormatButton);
    }
    EXPECT_EQ(FXRGB(1, 2, 3), seen);
}

// A size the camera does not list leaves the list without a current entry;
// a rate change then keeps the size.
TEST_F(DialogTest, UnlistedSizeStaysWhenTheRateChanges) {
    CCapView* view = openCamera((std::string("[") + kCamera +
                                 "]\r\nIMAGE_WIDTH=200\r\nIMAGE_HEIGHT=100\r\nFRAME_RATE=8\r\n")
                                    .c_str());
    ASSERT_TRUE(formatIs(view->device(), 200, 100, 8));
    WhenShown<CFormatDlg>([&](CFormatDlg* dialog) {
        // The camera's eight sizes stay as they are. The unlisted size appears as text in the box
        // but is not added as a ninth entry.
        EXPECT_EQ(8, dialog->sizeList()->getNumItems());
        EXPECT_EQ("200 X  100", std::string(dialog->sizeList()->getText().text()));
        EXPECT_EQ(8, dialog->rateSpinner()->getValue());
        // The rate change sends size and rate together. With no current list entry the size has to
        // come from the camera's present format, or 200 by 100 would be lost.
        dialog->rateSpinner()->setValue(9, TRUE);
        EXPECT_TRUE(formatIs(view->device(), 200, 100, 9));
        SendClick(dialog->okButton());
    });
    SendClick(panel()->widgets().videoFormatButton);
    EXPECT_EQ(200, StoredInt(store(), kCamera, "IMAGE_WIDTH"));
    EXPECT_EQ(9, StoredInt(store(), kCamera, "FRAME_RATE"));
}

TEST_F(DialogTest, CameraWithoutListedSizesStillChangesItsRate) {
    CCapView* view = openCamera();
    // The camera stops listing its sizes after it has been opened but before the dialog asks for
    // them, so the dialog is built with an empty list.
    view->device()->testCamera()->setListsSizes(false);
    WhenShown<CFormatDlg>([&](CFormatDlg* dialog) {
        EXPECT_EQ(std::string("Video format of ") + kCamera, dialog->getTitle().text());
        EXPECT_EQ(0, dialog->sizeList()->getNumItems());
        EXPECT_EQ(15, dialog->rateSpinner()->getValue());
        dialog->rateSpinner()->setValue(7, TRUE);
        EXPECT_TRUE(formatIs(view->device(), 320, 240, 7));
        // Default does not need the list either: the camera goes back to 320 by 240 at 15 frames,
        // although there is no entry to select.
        SendClick(dialog->defaultButton());
        EXPECT_TRUE(formatIs(view->device(), 320, 240, 15));
        SendClick(dialog->okButton());
    });
    SendClick(panel()->widgets().videoFormatButton);
    EXPECT_EQ(320, StoredInt(store(), kCamera, "IMAGE_WIDTH"));
    EXPECT_EQ(15, StoredInt(store(), kCamera, "FRAME_RATE"));
}

// A new size restarts the camera, which ends its recording: the file is
// closed, the title no longer says it records and the schedule can be set.
TEST_F(DialogTest, SizeChangeEndsARecordingAndTheWindowSaysSo) {
    CCapView* view = openCamera();
    command(CMainWnd::ID_RECORD, m_main->recordButton());
    // Everything after this is about a recording that ends, so the test stops here if none has
    // begun.
    ASSERT_TRUE(view->device()->isRecording());
    EXPECT_EQ(std::string(kCamera) + ", recording...", view->getTitle().text());
    // The schedule cannot be edited during a recording. The same group is checked again after the
    // size change, when it has to be enabled.
    EXPECT_FALSE(panel()->widgets().scheduleGroup->isEnabled());
    WhenShown<CFormatDlg>([](CFormatDlg* dialog) {
        // Entry 0 is 160 by 120, a width that cannot be mistaken for the 320 of the recording in
        // the check of the file.
        dialog->sizeList()->setCurrentItem(0, TRUE);
        SendClick(dialog->okButton());
    });
    SendClick(panel()->widgets().videoFormatButton);
    EXPECT_FALSE(view->device()->isRecording());
    EXPECT_TRUE(view->device()->isRunning());
    EXPECT_EQ(std::string(kCamera), view->getTitle().text());
    EXPECT_TRUE(panel()->widgets().scheduleGroup->isEnabled());
    const std::string listing = RunCommand("ls '" + m_home + "/AVI'");
    ASSERT_FALSE(listing.empty());
    // The first line of the listing is taken as the recording's name. The path is put in single
    // quotes for the shell below, because it may hold spaces.
    const std::string avi = m_home + "/AVI/" + listing.substr(0, listing.find('\n'));
    // ffprobe can tell the width only if the file was finished properly, so this checks two
    // things: the recording was closed, and it kept its old width of 320 although the camera now
    // runs at 160.
    EXPECT_NE(std::string::npos,
              RunCommand("ffprobe -v error -show_entries stream=width -of csv=p=0 '" + avi + "'")
                  .find("320"));
}

// What OK stores is what the camera window applies when it opens the camera.
TEST_F(DialogTest, StoredFormatReachesTheCameraAtItsNextOpening) {
    openCamera();
    WhenShown<CFormatDlg>([](CFormatDlg* dialog) {
        dialog->sizeList()->setCurrentItem(4, TRUE);
        dialog->rateSpinner()->setValue(9, TRUE);
        SendClick(dialog->showTimeCheck());
        SendClick(dialog->okButton());
    });
    SendClick(panel()->widgets().videoFormatButton);
    click(m_main->mdiClient(), FXMDIClient::ID_MDI_CLOSE);
    // Lets the program finish closing the window before the next camera is opened, so that
    // cameraWindows().at(0) below is the new window and not the old one.
    RunPending();
    command(CMainWnd::ID_NEW_CAMERA);
    CCapView* view = cameraWindows().at(0);
    EXPECT_TRUE(formatIs(view->device(), 640, 480, 9));
    EXPECT_FALSE(view->device()->renderer().showTime());
}

// ---- Video properties --------------------------------------------------------

TEST_F(DialogTest, PropertyRowsShowTheCameraAndGreyWhatItLacks) {
    CCapView* view = openCamera();
    CCaptureDevice* device = view->device();
    CTestCamera* camera = device->testCamera();
    // The two booleans tell whether the property has a range and whether its value can be read,
    // and the last argument holds the control flags. With both false the row is greyed and its
    // value stays empty.
    camera->setPropertyOffer(PROPERTY_EXPOSURE, false, false, 0);
    // Hue offers automatic control and no manual one. Its Auto box leaves nothing to choose and is
    // greyed, but it is still checked because the camera really runs hue automatically.
    camera->setPropertyOffer(PROPERTY_HUE, true, true, PROPERTY_FLAG_AUTO);
    ASSERT_TRUE(device->setProperty(PROPERTY_HUE, 20, PROPERTY_FLAG_AUTO));
    ASSERT_TRUE(device->setProperty(PROPERTY_CONTRAST, 61, 0));
    WhenShown<CVideoDialog>([&](CVideoDialog* dialog) {
        EXPECT_EQ(std::string("Video property of ") + kCamera, dialog->getTitle().text());
        struct RowCase {
            int index;
            const char* value;
            bool enabled;
            bool autoEnabled;
            bool autoChecked;
        };
        const RowCase rows[] = {
            {PROPERTY_BRIGHTNESS, "0", true, false, false},
            {PROPERTY_CONTRAST, "61", true, false, false},
            {PROPERTY_HUE, "20", true, false, true},             // flags 1: greyed, shows the state
            {PROPERTY_WHITE_BALANCE, "4600", true, true, false}, // flags 3
            {PROPERTY_GAIN, "0", true, true, false},
            {PROPERTY_EXPOSURE, "", false, false, false},
        };
        for (const RowCase& c : rows) {
            SCOPED_TRACE(kPropertyNames[c.index]);
            const CVideoDialog::Row& row = dialog->row(c.index);
            EXPECT_EQ(kPropertyNames[c.index], std::string(row.name->getText().text()));
            EXPECT_EQ(c.value, std::string(row.value->getText().text()));
            // isEnabled returns the toolkit's FXbool. Comparing it with FALSE turns it into a bool
            // that can be matched against the table.
            EXPECT_EQ(c.enabled, row.name->isEnabled() != FALSE);
            EXPECT_EQ(c.enabled, row.dial->isEnabled() != FALSE);
            EXPECT_EQ(c.enabled, row.value->isEnabled() != FALSE);
            EXPECT_EQ(c.autoEnabled, row.autoCheck->isEnabled() != FALSE);
            EXPECT_EQ(c.autoChecked, row.autoCheck->getCheck() != FALSE);
        }
        // One turn of a dial covers the whole range.
        int low = 0, high = 0;
        dialog->row(PROPERTY_HUE).dial->getRange(low, high);
        EXPECT_EQ(-180, low);
        EXPECT_EQ(180, high);
        // The increment for one revolution is the width of the range: from -180 to 180 makes 360.
        EXPECT_EQ(360, dialog->row(PROPERTY_HUE).dial->getRevolutionIncrement());
        EXPECT_EQ(20, dialog->row(PROPERTY_HUE).dial->getValue());
        // Name, dial 100 by 13, value 48 by 16 and Auto side by side, rows in order.
        for (int i = 0; i < PROPERTY_COUNT; ++i) {
            const CVideoDialog::Row& row = dialog->row(i);
            const FXRectangle name = Box(row.name), dial = Box(row.dial);
            const FXRectangle value = Box(row.value), check = Box(row.autoCheck);
            EXPECT_EQ(100, dial.w);
            EXPECT_EQ(13, dial.h);
            EXPECT_EQ(48, value.w);
            EXPECT_EQ(16, value.h);
            EXPECT_GT(dial.x, name.x);
            EXPECT_GT(value.x, dial.x + dial.w - 1);
            EXPECT_GT(check.x, value.x + value.w - 1);
            if (i > 0) {
                EXPECT_GT(dial.y, Box(dialog->row(i - 1).dial).y);
            }
        }
        const FXRectangle ok = Box(dialog->okButton()), def = Box(dialog->defaultButton());
        EXPECT_GT(ok.x, def.x);
        EXPECT_EQ(dialog->getWidth() - 10, ok.x + ok.w);
        EXPECT_TRUE(InsideDialog(dialog->okButton()));
        EXPECT_TRUE(InsideDialog(dialog->defaultButton()));
        SendClick(dialog->okButton());
    });
    SendClick(panel()->widgets().videoPropertyButton);
    // As with the format, OK without a change writes nothing, so the camera's values are not
    // frozen in the settings.
    EXPECT_TRUE(keyMissing(kCamera, "BRIGHTNESS"));
}

// Every step of the dial reaches the camera while it turns; OK then stores
// all eleven keys, -1 for the property the camera lacks.
TEST_F(DialogTest, TurningADialSendsEveryStepAndOkStoresAllEleven) {
    CCapView* view = openCamera();
    CCaptureDevice* device = view->device();
    device->testCamera()->setPropertyOffer(PROPERTY_EXPOSURE, false, false, 0);
    int steps = 0;
    int turned = 0;
    WhenShown<CVideoDialog>([&](CVideoDialog* dialog) {
        const CVideoDialog::Row& row = dialog->row(PROPERTY_CONTRAST);
        // Twenty pixels give five motions, and the check runs after each of them. Dial, value text
        // and camera have to agree at every step, which a dial that sent its value only on release
        // would fail.
        Drag(row.dial, 20, [&] {
            int32_t value = -1, flags = 0;
            ASSERT_TRUE(device->getProperty(PROPERTY_CONTRAST, value, flags));
            EXPECT_EQ(row.dial->getValue(), value);
            EXPECT_EQ(std::to_string(value), row.value->getText().text());
            // Contrast starts at 50. Only steps that have left that value are counted, because the
            // first few pixels of a drag may not be enough to move the dial.
            if (value != 50)
                ++steps;
        });
        // Read while the dialog still exists. The value is needed later for the stored key and for
        // the reopened camera.
        turned = row.dial->getValue();
        SendClick(dialog->okButton());
    });
    SendClick(panel()->widgets().videoPropertyButton);
    EXPECT_GT(steps, 2);
    EXPECT_GT(turned, 50);
    struct KeyCase {
        const char* key;
        int value;
    };
    // Apart from the turned contrast, the entries are the values the test camera starts with.
    // Exposure has neither range nor value in this test, so it is stored as -1.
    const KeyCase keys[] = {
        {"BRIGHTNESS", 0},  {"CONTRAST", turned},   {"HUE", 0},
        {"SATURATION", 50}, {"SHARPNESS", 5},       {"GAMMA", 100},
        {"COLORENABLE", 1}, {"WHITEBALANCE", 4600}, {"BACKLIGHTCOMPENSATION", 0},
        {"GAIN", 0},        {"EXPOSURE", -1}};
    for (const KeyCase& k : keys)
        EXPECT_EQ(k.value, StoredInt(store(), kCamera, k.key)) << k.key;

    // The camera window applies them at the next opening, skipping -1.
    click(m_main->mdiClient(), FXMDIClient::ID_MDI_CLOSE);
    RunPending();
    command(CMainWnd::ID_NEW_CAMERA);
    int32_t value = 0, flags = 0;
    ASSERT_TRUE(cameraWindows().at(0)->device()->getProperty(PROPERTY_CONTRAST, value, flags));
    EXPECT_EQ(turned, value);
}

// Automatic control goes with every value sent, until switched off.
TEST_F(DialogTest, AutoCheckSendsTheFlagAndTheDialKeepsIt) {
    CCapView* view = openCamera();
    CCaptureDevice* device = view->device();
    WhenShown<CVideoDialog>([&](CVideoDialog* dialog) {
        const CVideoDialog::Row& row = dialog->row(PROPERTY_WHITE_BALANCE);
        // The first click switches automatic control on, and the flag must reach the camera
        // together with the unchanged value.
        SendClick(row.autoCheck);
        int32_t value = 0, flags = 0;
        ASSERT_TRUE(device->getProperty(PROPERTY_WHITE_BALANCE, value, flags));
        EXPECT_EQ(PROPERTY_FLAG_AUTO, flags & PROPERTY_FLAG_AUTO);
        // Eight pixels are two steps. The value has to move away from 4600 while the automatic
        // flag stays set, so the dial must send the state of the Auto box along with its number.
        Drag(row.dial, 8);
        ASSERT_TRUE(device->getProperty(PROPERTY_WHITE_BALANCE, value, flags));
        EXPECT_NE(4600, value);
        EXPECT_EQ(PROPERTY_FLAG_AUTO, flags & PROPERTY_FLAG_AUTO);
        SendClick(row.autoCheck);
        ASSERT_TRUE(device->getProperty(PROPERTY_WHITE_BALANCE, value, flags));
        EXPECT_EQ(0, flags & PROPERTY_FLAG_AUTO);
        SendKey(dialog, KEY_Escape, "");
    });
    SendClick(panel()->widgets().videoPropertyButton);
    EXPECT_TRUE(keyMissing(kCamera, "WHITEBALANCE"));
}

// The Auto choices are stored beside the values and are in force again
// when the camera next opens.
TEST_F(DialogTest, AutoChoicesAreStoredAndAppliedAtTheNextOpening) {
    CCapView* view = openCamera();
    // Set before the dialog opens, so that the Auto box starts checked and the click on it
    // switches it off. The value of 5000 differs from the default of 4600 and can be recognised
    // after the reopening.
    ASSERT_TRUE(view->device()->setProperty(PROPERTY_WHITE_BALANCE, 5000, PROPERTY_FLAG_AUTO));
    WhenShown<CVideoDialog>([&](CVideoDialog* dialog) {
        ASSERT_TRUE(dialog->row(PROPERTY_WHITE_BALANCE).autoCheck->getCheck());
        SendClick(dialog->row(PROPERTY_WHITE_BALANCE).autoCheck); // off
        SendClick(dialog->row(PROPERTY_GAIN).autoCheck);          // on
        SendClick(dialog->okButton());
    });
    SendClick(panel()->widgets().videoPropertyButton);
    // The cases cover a box switched on, a box switched off, one left alone and brightness, which
    // has no automatic control to choose. The last three are stored as 0 too, so the key does not
    // depend on whether the box was clicked.
    struct AutoCase {
        int index;
        const char* key;
        int stored;
    } cases[] = {{PROPERTY_GAIN, "GAIN_AUTO", 1},
                 {PROPERTY_WHITE_BALANCE, "WHITEBALANCE_AUTO", 0},
                 {PROPERTY_EXPOSURE, "EXPOSURE_AUTO", 0},
                 {PROPERTY_BRIGHTNESS, "BRIGHTNESS_AUTO", 0}};
    for (const AutoCase& c : cases)
        EXPECT_EQ(c.stored, StoredInt(store(), kCamera, c.key)) << c.key;

    click(m_main->mdiClient(), FXMDIClient::ID_MDI_CLOSE);
    RunPending();
    command(CMainWnd::ID_NEW_CAMERA);
    CCaptureDevice* reopened = cameraWindows().at(0)->device();
    for (const AutoCase& c : cases) {
        int32_t value = 0, flags = 0;
        ASSERT_TRUE(reopened->getProperty(c.index, value, flags)) << c.key;
        // The flags are compared as a whole: the reopened camera has to report either automatic or
        // manual control, not both at once.
        EXPECT_EQ(c.stored ? PROPERTY_FLAG_AUTO : PROPERTY_FLAG_MANUAL, flags) << c.key;
    }
    int32_t value = 0, flags = 0;
    ASSERT_TRUE(reopened->getProperty(PROPERTY_WHITE_BALANCE, value, flags));
    // Switching Auto off sends and stores the value as it stood, so the reopened camera comes back
    // with 5000 and not with its default.
    EXPECT_EQ(5000, value);
}

TEST_F(DialogTest, DefaultSetsEveryPropertyTheCameraHasAndOkStoresThem) {
    CCapView* view = openCamera();
    CCaptureDevice* device = view->device();
    ASSERT_TRUE(device->setProperty(PROPERTY_BRIGHTNESS, 30, 0));
    ASSERT_TRUE(device->setProperty(PROPERTY_GAIN, 40, 0));
    WhenShown<CVideoDialog>([&](CVideoDialog* dialog) {
        EXPECT_EQ("30", std::string(dialog->row(PROPERTY_BRIGHTNESS).value->getText().text()));
        SendClick(dialog->defaultButton());
        EXPECT_EQ("0", std::string(dialog->row(PROPERTY_BRIGHTNESS).value->getText().text()));
        EXPECT_EQ(0, dialog->row(PROPERTY_BRIGHTNESS).dial->getValue());
        SendClick(dialog->okButton());
    });
    SendClick(panel()->widgets().videoPropertyButton);
    for (int index : {PROPERTY_BRIGHTNESS, PROPERTY_GAIN}) {
        // The value starts at -1 so that a call that filled in nothing could not pass for the
        // expected 0.
        int32_t value = -1, flags = 0;
        ASSERT_TRUE(device->getProperty(index, value, flags));
        EXPECT_EQ(0, value) << kPropertyNames[index];
    }
    EXPECT_EQ(0, StoredInt(store(), kCamera, "BRIGHTNESS"));
    EXPECT_EQ(0, StoredInt(store(), kCamera, "GAIN"));
}

// A property with a range but no readable value has no value of its own:
// it stores -1 (left as the camera has it) until the operator sets one.
TEST_F(DialogTest, PropertyWithoutReadableValueStoresMinusOneUntilSet) {
    CCapView* view = openCamera();
    CCaptureDevice* device = view->device();
    device->testCamera()->setPropertyOffer(PROPERTY_GAIN, true, false, 0);
    // Both rounds use the same running camera. In the first the gain is left alone and -1 is
    // stored, and in the second it is turned and its own number is stored.
    for (bool setGain : {false, true}) {
        SCOPED_TRACE(setGain);
        int gain = 0;
        WhenShown<CVideoDialog>([&](CVideoDialog* dialog) {
            const CVideoDialog::Row& row = dialog->row(PROPERTY_GAIN);
            EXPECT_TRUE(row.name->isEnabled());
            EXPECT_EQ("", std::string(row.value->getText().text()));
            EXPECT_EQ(0, row.dial->getValue()); // rests on the default
            // In the first round contrast is turned instead. An untouched dialog would store
            // nothing at all, and the test needs OK to write the gain without the gain having been
            // set.
            Drag(dialog->row(setGain ? PROPERTY_GAIN : PROPERTY_CONTRAST).dial, 12);
            gain = row.dial->getValue();
            SendClick(dialog->okButton());
        });
        SendClick(panel()->widgets().videoPropertyButton);
        EXPECT_EQ(setGain ? gain : -1, StoredInt(store(), kCamera, "GAIN"));
        if (setGain) {
            EXPECT_GT(gain, 0);
        }
    }
}

// ---- Snapshot ----------------------------------------------------------------

TEST(SnapshotTargetTest, ExtensionsDecideTheTypeAndAreWrittenInLowerCase) {
    struct Case {
        const char* chosen;
        int filter;
        const char* path;
        PictureType type;
    };
    // Filters count from 1: jpg, bmp, pcx, gif, tga, xpm, png. A known extension beats the filter
    // and is put in lower case. Otherwise the filter's extension is added to the whole name, so
    // "shot.jpeg" with filter 1 becomes "shot.jpeg.jpg" and "shot." with filter 4 becomes
    // "shot..gif". A dot in a folder name, as in "/p.gif/shot", does not count as an extension.
    const Case cases[] = {
        {"/p/shot", 1, "/p/shot.jpg", PictureType::Jpeg},
        {"/p/shot", 3, "/p/shot.pcx", PictureType::Pcx},
        {"/p/shot.JPG", 2, "/p/shot.jpg", PictureType::Jpeg},
        {"/p/shot.Bmp", 1, "/p/shot.bmp", PictureType::Bmp},
        {"/p/shot.png", 1, "/p/shot.png", PictureType::Png},
        {"/p/shot.PNG", 2, "/p/shot.png", PictureType::Png},
        {"/p/shot", 7, "/p/shot.png", PictureType::Png},
        {"/p/shot.jpeg", 1, "/p/shot.jpeg.jpg", PictureType::Jpeg},
        {"/p/shot.gif", 6, "/p/shot.gif", PictureType::Gif},
        {"/p/shot.tga", 1, "/p/shot.tga", PictureType::Tga},
        {"/p/shot.xpm", 1, "/p/shot.xpm", PictureType::Xpm},
        {"/p.gif/shot", 2, "/p.gif/shot.bmp", PictureType::Bmp},
        {"/p.d/shot", 5, "/p.d/shot.tga", PictureType::Tga},
        {"/p/shot.", 4, "/p/shot..gif", PictureType::Gif},
        {"/p/shot.jp", 1, "/p/shot.jp.jpg", PictureType::Jpeg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        const SnapshotTarget target = ResolveSnapshotTarget(c.chosen, c.filter);
        EXPECT_EQ(std::string(c.path), target.path.text());
        EXPECT_EQ(c.type, target.type);
    }
}

// Replaces the camera's moving picture by one computed picture, so that a pixel on the screen or
// in a dialog can be compared with the colour expected() gives for its place.
class SnapshotTest : public DialogTest {
  protected:
    // The camera shows one known picture: every pixel its own colour.
    CCapView* openStillCamera(const char* settingsText = nullptr) {
        CCapView* view = openCamera(settingsText);
        CCaptureDevice* device = view->device();
        // The time display is painted into the picture and changes, so it is switched off to keep
        // the pixels as computed.
        device->renderer().setShowTime(false);
        const BITMAPINFOHEADER header = MakeRgb24Header(320, 240);
        std::vector<uint8_t> frame(header.biSizeImage);
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                // Rows are stored from the bottom up, 320 * 3 = 960 bytes each, which is a
                // multiple of 4 and needs no padding. The top left pixel starts at byte 239 * 960
                // = 229440, and the bottom right one at 3 * 319 = 957.
                uint8_t* pixel = &frame[(239 - y) * 960 + 3 * x];
                const FXColor c = expected(x, y);
                // Within a pixel the bytes run blue, green, red.
                pixel[0] = FXBLUEVAL(c);
                pixel[1] = FXGREENVAL(c);
                pixel[2] = FXREDVAL(c);
            }
        device->testCamera()->setFrameSequence({frame});
        // Gives the frames sent before the change time to pass, so that a dialog opened next does
        // not pick up one of them.
        RunFor(300);
        return view;
    }
    // Red rises from left to right and green from top to bottom, while blue falls. The division
    // drops the fraction, so x 160 gives 127 and x 0 and 1 both give 0. Green is the row number
    // itself, which tells any two rows apart and shows up a picture turned upside down.
    static FXColor expected(int x, int y) { return FXRGB(x * 255 / 319, y, 255 - y); }
    void takeSnapshot() { SendClick(toolButton(CMainWnd::ID_SNAPSHOT)); }
};

TEST_F(SnapshotTest, SnapshotShowsTheCameraPictureTopRowFirst) {
    openStillCamera();
    bool shown = false;
    WhenShown<CSnapShotDlg>([&](CSnapShotDlg* dialog) {
        shown = true;
        EXPECT_EQ("Snapshot", std::string(dialog->getTitle().text()));
        ASSERT_EQ(320, dialog->picture()->getWidth());
        ASSERT_EQ(240, dialog->picture()->getHeight());
        // The dialog's pixels start with the top row, although the camera's frame starts with the
        // bottom one. Corners, edges and middle are enough to reveal a flip or a shift.
        for (int y : {0, 100, 239})
            for (int x : {0, 160, 319})
                EXPECT_EQ(expected(x, y), dialog->pixels().pixels[y * 320 + x]) << x << "," << y;
        FXWindow* box = nullptr;
        // The picture has no accessor for its frame, so the search goes up from the button to the
        // column of buttons and on to the row that holds both. The first packer there that is not
        // the button column is the picture's box.
        for (FXWindow* w = dialog->saveAsButton()->getParent()->getParent()->getFirst(); w;
             w = w->getNext())
            if (dynamic_cast<FXPacker*>(w) && w != dialog->saveAsButton()->getParent()) {
                box = w;
                break;
            }
        ASSERT_NE(nullptr, box);
        // The box is the picture plus a border of 2 pixels on each side: 320 + 4 wide and 240 + 4
        // high.
        EXPECT_EQ(324, box->getWidth());
        EXPECT_EQ(244, box->getHeight());
        const FXRectangle picture = Box(box), save = Box(dialog->saveAsButton());
        const FXRectangle ok = Box(dialog->okButton());
        EXPECT_EQ(10, picture.x);
        EXPECT_GT(save.x, picture.x + picture.w - 1);
        EXPECT_EQ(88, save.w);
        EXPECT_EQ(88, ok.w);
        EXPECT_GT(ok.y, save.y);
        EXPECT_EQ(save.x, ok.x);
        EXPECT_TRUE(InsideDialog(dialog->okButton()));
        EXPECT_TRUE(InsideDialog(box));
        // The screen shows the picture's top row at the top of the box.
        RunFor(200);
        FXImageView* view = dynamic_cast<FXImageView*>(box->getFirst());
        ASSERT_NE(nullptr, view);
        EXPECT_EQ(320, view->getWidth());
        EXPECT_EQ(240, view->getHeight());
        const std::vector<FXColor> shownPixels = WindowPixels(view);
        // The top left pixel should be (0, 0, 255). Shown upside down, the picture would have (0,
        // 239, 16) there.
        EXPECT_TRUE(SameRgb(expected(0, 0), shownPixels[0])) << std::hex << shownPixels[0];
        SendClick(dialog->okButton());
    });
    takeSnapshot();
    EXPECT_TRUE(shown);
    EXPECT_EQ(nullptr, ShownWindow<CSnapShotDlg>());
}

// Every Save as proposes the JPEG filter; the first starts in the picture
// folder, later ones where the last save went.
TEST_F(SnapshotTest, SaveAsWritesEveryFormatAndRemembersWhereItWent) {
    openStillCamera();
    const std::string folder = m_home + "/out";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    std::vector<SaveFileRequest> requests;
    // Shared by reference between the chooser and the loop in the callback: the loop counts it up,
    // and the chooser answers with the same number in the file name and as the filter.
    int filter = 0;
    CSnapShotDlg::setSaveChooser([&](FXWindow*, SaveFileRequest& request) {
        // The request is copied before the answer is written into it, so the list holds what the
        // dialog proposed and not what was chosen.
        requests.push_back(request);
        request.fileName = (folder + "/shot" + std::to_string(filter)).c_str();
        request.filterIndex = filter;
        return true;
    });
    std::string firstName;
    WhenShown<CSnapShotDlg>([&](CSnapShotDlg* dialog) {
        firstName = dialog->defaultName().text();
        for (filter = 1; filter <= kSnapshotFilterCount; ++filter)
            SendClick(dialog->saveAsButton());
        SendClick(dialog->okButton());
    });
    takeSnapshot();
    // The first name proposed: the camera and the time, as recordings are named.
    const std::string prefix = std::string(kCamera) + " ";
    ASSERT_EQ(prefix, firstName.substr(0, prefix.size()));
    // The name goes on with 12 characters of time and the 4 of ".jpg", 16 together.
    EXPECT_EQ(prefix.size() + 16, firstName.size());
    EXPECT_TRUE(StartsWithNameTime(firstName.c_str() + prefix.size())) << firstName;
    EXPECT_EQ(".jpg", firstName.substr(firstName.size() - 4));
    ASSERT_EQ(size_t(kSnapshotFilterCount), requests.size());
    CStr pictureFolder;
    store().getString("DIRECTORY", "PIC", "", pictureFolder);
    EXPECT_EQ(std::string(pictureFolder.c_str()), requests[0].folder.text());
    struct stat made;
    EXPECT_EQ(0, stat(pictureFolder.c_str(), &made)) << "the picture folder is made for the dialog";
    EXPECT_EQ(firstName, std::string(requests[0].fileName.text()));
    for (int i = 0; i < kSnapshotFilterCount; ++i) {
        const SaveFileRequest& request = requests[i];
        SCOPED_TRACE(i);
        EXPECT_EQ("Save image file.", std::string(request.title.text()));
        EXPECT_EQ("JPEG file(*.jpg)\nBitmap file(*.bmp)\nPCX file(*.pcx)\nGIF file(*.gif)\nTGA "
                  "file(*.tga)\nXPM file(*.xpm)\nPNG file(*.png)",
                  std::string(request.patterns.text()));
        // The filter goes back to JPEG for each proposal, even after the file before was saved as
        // PCX or PNG.
        EXPECT_EQ(1, request.filterIndex);
        if (i > 0) {
            // After a save the folder is left empty and the file name holds the whole path of the
            // last file. The second request, for example, proposes shot1.jpg in the output folder.
            EXPECT_EQ("", std::string(request.folder.text()));
            EXPECT_EQ(folder + "/shot" + std::to_string(i) + kSnapshotFilters[i - 1].extension,
                      request.fileName.text());
        }
        const std::string path =
            folder + "/shot" + std::to_string(i + 1) + kSnapshotFilters[i].extension;
        // identify reads the files independently of the program. Its error output is merged in, so
        // a file it cannot read shows the reason in the failed comparison.
        EXPECT_EQ("320x240", RunCommand("/usr/bin/identify -format '%wx%h' '" + path + "' 2>&1"));
    }
    // The path is static and still there after the dialog has closed, which lets the next snapshot
    // start in the same folder.
    EXPECT_EQ(folder + "/shot7.png", CSnapShotDlg::savePath().text());
    // A later snapshot proposes its own name where the last one went.
    std::string secondName;
    WhenShown<CSnapShotDlg>([&](CSnapShotDlg* dialog) {
        secondName = dialog->defaultName().text();
        filter = 1;
        SendClick(dialog->saveAsButton());
        SendClick(dialog->okButton());
    });
    takeSnapshot();
    EXPECT_EQ(folder + "/" + secondName, std::string(requests.back().fileName.text()));
}

namespace {

// Searches the window tree depth first for the save dialog's filter list and returns null if there
// is none. The list is recognised only by its number of entries, so a second list of the same
// length ahead of it would be taken instead.
FXComboBox* FilterBox(FXWindow* root) {
    for (FXWindow* w = root->getFirst(); w; w = w->getNext()) {
        FXComboBox* box = dynamic_cast<FXComboBox*>(w);
        if (box && box->getNumItems() == kSnapshotFilterCount)
            return box;
        if (FXComboBox* found = FilterBox(w))
            return found;
    }
    return nullptr;
}

} // namespace

// Another filter chosen in the save dialog changes only the extension of the
// proposed name, whose camera part holds a dot ("NO.1").
TEST_F(SnapshotTest, ChosenFilterKeepsTheProposedName) {
    openStillCamera();
    std::string proposed, shownAfterChoice;
    WhenShown<CSnapShotDlg>([&](CSnapShotDlg* dialog) {
        proposed = dialog->defaultName().text();
        WhenShown<FXFileDialog>([&](FXFileDialog* files) {
            FXComboBox* filters = FilterBox(files);
            ASSERT_NE(nullptr, filters);
            filters->setCurrentItem(kSnapshotFilterCount - 1, TRUE); // PNG, as a click picks it
            // Read before the dialog is accepted, because the name the operator sees after
            // changing the filter is what is checked. FXPath::name drops the folder.
            shownAfterChoice = FXPath::name(files->getFilename()).text();
            files->handle(files, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), nullptr);
        });
        SendClick(dialog->saveAsButton());
        SendClick(dialog->okButton());
    });
    takeSnapshot();
    ASSERT_GT(proposed.size(), 4u);
    const bool jpeg = proposed.substr(proposed.size() - 4) == ".jpg";
    // Only a ".jpg" at the very end is cut off. Cutting at the first dot would end the name at
    // "NO" and lose the rest of the camera's name together with the time.
    const std::string stem = jpeg ? proposed.substr(0, proposed.size() - 4) : proposed;
    EXPECT_EQ(stem + ".png", shownAfterChoice);
    CStr pictureFolder;
    store().getString("DIRECTORY", "PIC", "", pictureFolder);
    const std::string path = std::string(pictureFolder.c_str()) + "/" + stem + ".png";
    EXPECT_EQ(path, CSnapShotDlg::savePath().text());
    // The format is asked for as well as the size, so a JPEG written under a .png name would not
    // pass.
    EXPECT_EQ("PNG 320x240",
              RunCommand("/usr/bin/identify -format '%m %wx%h' '" + path + "' 2>&1"));
}

// The toolkit's save dialog as the snapshot opens it: its start, its
// filters, and the question before a file of the chosen name is replaced.
TEST_F(DialogTest, SaveDialogStartsInTheFolderAndAsksBeforeReplacing) {
    startProgram(0);
    const std::string existing = m_home + "/old.jpg";
    // An empty file is enough, since only its existence makes the dialog ask.
    FILE* file = fopen(existing.c_str(), "w");
    ASSERT_NE(nullptr, file);
    fclose(file);
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        int asked = 0;
        WhenShown<FXFileDialog>([&](FXFileDialog* files) {
            EXPECT_EQ(m_home, files->getDirectory().text());
            EXPECT_EQ(m_home + "/SnapShot", files->getFilename().text());
            ASSERT_EQ(kSnapshotFilterCount, files->getNumPatterns());
            // The toolkit counts patterns from 0, while the request's filterIndex counts from 1,
            // so pattern 0 here matches the filterIndex of 1 set below.
            EXPECT_EQ(0, files->getCurrentPattern());
            EXPECT_EQ("JPEG file(*.jpg)", std::string(files->getPatternText(0).text()));
            WhenShown<FXMessageBox>([&](FXMessageBox* question) {
                ++asked;
                if (replace) {
                    question->handle(question, FXSEL(SEL_COMMAND, FXMessageBox::ID_CLICKED_YES),
                                     nullptr);
                    return;
                }
                // Refused: the save dialog comes back, and is cancelled.
                WhenShown<FXFileDialog>(
                    [](FXFileDialog* again) { SendKey(again, KEY_Escape, ""); });
                // The callback for the returning save dialog is registered before No is sent. The
                // dialog comes up again after the refusal, and without someone to cancel it
                // ChooseSaveFile would not return.
                question->handle(question, FXSEL(SEL_COMMAND, FXMessageBox::ID_CLICKED_NO),
                                 nullptr);
            });
            files->setFilename(existing.c_str());
            files->handle(files, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), nullptr);
        });
        // The request is filled in after the callback is registered but before ChooseSaveFile
        // opens the dialog, so the callback sees these values. ChooseSaveFile only picks a name
        // and writes no file, so the old file is still there for the second round.
        SaveFileRequest request;
        request.title = "Save image file.";
        request.patterns = SnapshotPatternList();
        request.folder = m_home.c_str();
        request.fileName = "SnapShot";
        request.filterIndex = 1;
        EXPECT_EQ(replace, ChooseSaveFile(m_main, request));
        EXPECT_EQ(1, asked);
        if (replace) {
            EXPECT_EQ(existing, request.fileName.text());
            EXPECT_EQ(1, request.filterIndex);
        }
    }
}

// A picture larger than the screen is shown smaller in its proportions, so
// that the whole dialog with its buttons fits; the file keeps the full size.
TEST_F(SnapshotTest, LargePictureIsShownToFitTheScreenAndSavedWhole) {
    openCamera();
    WhenShown<CFormatDlg>([](CFormatDlg* dialog) {
        dialog->sizeList()->setCurrentItem(7, TRUE); // 1920 x 1080
        SendClick(dialog->okButton());
    });
    SendClick(panel()->widgets().videoFormatButton);
    const std::string path = m_home + "/big";
    CSnapShotDlg::setSaveChooser([&](FXWindow*, SaveFileRequest& request) {
        request.fileName = path.c_str();
        request.filterIndex = 2;
        return true;
    });
    bool shown = false;
    WhenShown<CSnapShotDlg>([&](CSnapShotDlg* dialog) {
        shown = true;
        RunFor(100);
        FXWindow* root = dialog->getRoot();
        EXPECT_EQ(1920, dialog->pixels().width);
        EXPECT_EQ(1080, dialog->pixels().height);
        // The dialog needs room for its margins and buttons beside the picture, so even a screen
        // of just 1920 by 1080 forces a smaller picture.
        EXPECT_LT(dialog->picture()->getWidth(), 1920);
        // One pixel of tolerance allows for rounding to whole pixels: a width of 960 calls for a
        // height of 540.
        EXPECT_NEAR(dialog->picture()->getWidth() * 1080.0 / 1920.0, dialog->picture()->getHeight(),
                    1.0);
        EXPECT_GE(dialog->getX(), 0);
        EXPECT_GE(dialog->getY(), 0);
        EXPECT_LE(dialog->getX() + dialog->getWidth(), root->getWidth());
        EXPECT_LE(dialog->getY() + dialog->getHeight(), root->getHeight());
        EXPECT_TRUE(InsideDialog(dialog->saveAsButton()));
        EXPECT_TRUE(InsideDialog(dialog->okButton()));
        SendClick(dialog->saveAsButton());
        SendClick(dialog->okButton());
    });
    takeSnapshot();
    EXPECT_TRUE(shown);
    // The chosen name had no extension, so filter 2 added ".bmp". The file has the camera's full
    // size although the dialog showed a smaller picture.
    EXPECT_EQ("1920x1080", RunCommand("/usr/bin/identify -format '%wx%h' '" + path + ".bmp' 2>&1"));
}

TEST_F(SnapshotTest, FailedSaveShowsTheErrorAndTheDialogStays) {
    openStillCamera();
    // The folder "missing" is not created, so writing the file has to fail.
    const std::string path = m_home + "/missing/picture";
    CSnapShotDlg::setSaveChooser([&](FXWindow*, SaveFileRequest& request) {
        request.fileName = path.c_str();
        return true;
    });
    WhenShown<CSnapShotDlg>([&](CSnapShotDlg* dialog) {
        SendClick(dialog->saveAsButton());
        // Messages of the main window are collected by the harness, so the error can be checked
        // here while the snapshot dialog is still open.
        ASSERT_EQ(1u, m_messages.size());
        EXPECT_EQ("ERROR", m_messages[0].caption);
        EXPECT_EQ("Failed to save file", m_messages[0].text);
        EXPECT_EQ(CMainWnd::MessageKind::Error, m_messages[0].kind);
        EXPECT_TRUE(dialog->shown());
        EXPECT_NE(nullptr, dialog->picture());
        SendClick(dialog->okButton());
    });
    takeSnapshot();
    // The path is remembered even though the save failed. The request's filter was left at 1,
    // which is where ".jpg" comes from.
    EXPECT_EQ(path + ".jpg", CSnapShotDlg::savePath().text());
    EXPECT_NE(std::string::npos, LogText().find("Failed to save picture " + path));
}

TEST_F(SnapshotTest, CancelledSaveAndCloseBoxDoNothingMore) {
    openStillCamera();
    int asked = 0;
    CSnapShotDlg::setSaveChooser([&](FXWindow*, SaveFileRequest&) {
        ++asked;
        return false;
    });
    WhenShown<CSnapShotDlg>([&](CSnapShotDlg* dialog) {
        SendClick(dialog->saveAsButton());
        EXPECT_TRUE(dialog->shown());
        // Sends the message of the window's close box, which has to end the modal dialog just as
        // the OK button does.
        dialog->handle(dialog, FXSEL(SEL_CLOSE, 0), nullptr);
    });
    takeSnapshot();
    EXPECT_EQ(1, asked);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(nullptr, ShownWindow<CSnapShotDlg>());
}

// Without a camera, or with one that sends nothing, no dialog opens and
// the operator is told why.
TEST_F(SnapshotTest, NoCameraOrNoFrameGivesAMessageInsteadOfADialog) {
    // A camera is available, but no window has been opened for it, which gives the first of the
    // two messages.
    startProgram(1);
    takeSnapshot();
    ASSERT_EQ(1u, m_messages.size());
    EXPECT_EQ("Snapshot", m_messages[0].caption);
    EXPECT_EQ("There is no camera window to take a picture from.", m_messages[0].text);
    command(CMainWnd::ID_NEW_CAMERA);
    // The window stays open with its device stopped, so the snapshot finds a camera but gets no
    // frame, and the second message appears.
    cameraWindows().at(0)->device()->stop();
    takeSnapshot();
    ASSERT_EQ(2u, m_messages.size());
    EXPECT_EQ("The camera sent no picture. Is it running?", m_messages[1].text);
    EXPECT_EQ(CMainWnd::MessageKind::Error, m_messages[1].kind);
    EXPECT_EQ(nullptr, ShownWindow<CSnapShotDlg>());
    EXPECT_NE(std::string::npos, LogText().find("failed: no frame within"));
}

// ---- Mail server login -------------------------------------------------------

class LoginTest : public DialogTest {
  protected:
    // Runs act on the login dialog and returns when the dialog has closed, so act has to close it.
    // The setting button must be enabled first, by enableSetting() or by the stored
    // MAIL_NEED_AUTH.
    void openLogin(std::function<void(CSmtpAuthDlg*)> act) {
        WhenShown<CSmtpAuthDlg>(std::move(act));
        SendClick(panel()->widgets().settingButton);
    }
    void enableSetting() {
        // The second TRUE sends the check box's command, and that command is what enables the
        // setting button.
        panel()->widgets().needAuthCheck->setCheck(TRUE, TRUE);
        ASSERT_TRUE(panel()->widgets().settingButton->isEnabled());
    }
};

TEST_F(LoginTest, LoginIsStoredTrimmedWithItsPasswordProtectedAndShownAgain) {
    startProgram(0);
    enableSetting();
    openLogin([](CSmtpAuthDlg* dialog) {
        EXPECT_EQ("ESMTP Server Authentication", std::string(dialog->getTitle().text()));
        EXPECT_EQ((std::vector<std::string>{"User name:", "Password:", "Cancel", "OK"}),
                  Texts(dialog));
        EXPECT_EQ("", std::string(dialog->userField()->getText().text()));
        EXPECT_EQ("", std::string(dialog->passwordField()->getText().text()));
        EXPECT_TRUE(dialog->passwordField()->getTextStyle() & TEXTFIELD_PASSWD);
        EXPECT_EQ(28, dialog->userField()->getNumColumns());
        const FXRectangle cancel = Box(dialog->cancelButton()), ok = Box(dialog->okButton());
        EXPECT_EQ(78, cancel.w);
        EXPECT_EQ(78, ok.w);
        EXPECT_GT(ok.x, cancel.x);
        EXPECT_TRUE(InsideDialog(dialog->okButton()));
        EXPECT_TRUE(InsideDialog(dialog->cancelButton()));
        EXPECT_GT(Box(dialog->okButton()).y, Box(dialog->passwordField()).y);
        EXPECT_GT(Box(dialog->passwordField()).y, Box(dialog->userField()).y);
        dialog->userField()->setText("  abc ");
        dialog->passwordField()->setText(" secret");
        SendClick(dialog->okButton());
    });
    // The spaces around the name are cut off before it is encoded: "  abc " is stored as the
    // base64 text of "abc", which is YWJj.
    EXPECT_EQ("YWJj", StoredString(store(), "SERVER_ACCOUNT", "MAIL_AUTH_USR"));
    // The server takes the password's base64 text; the file holds it protected.
    EXPECT_STREQ("c2VjcmV0", ReadMailPassword(store()).c_str());
    // A leading star cannot occur in base64 text, so it marks the stored password as being in
    // another form than the one ReadMailPassword returns.
    EXPECT_EQ('*', StoredString(store(), "SERVER_ACCOUNT", "MAIL_AUTH_PASSWD")[0]);
    EXPECT_TRUE(m_messages.empty());
    openLogin([](CSmtpAuthDlg* dialog) {
        EXPECT_EQ("abc", std::string(dialog->userField()->getText().text()));
        EXPECT_EQ("secret", std::string(dialog->passwordField()->getText().text()));
        SendClick(dialog->cancelButton());
    });
}

// One attempt at logging in. The first two members are typed exactly as given, spaces included,
// and accepted tells whether OK should close the dialog.
struct RefusedCase {
    std::string user;
    std::string password;
    bool accepted;
};

// Entries that are empty after trimming, or whose stored form would not
// fit the mail client (more than 299 characters), are refused.
TEST_F(LoginTest, EmptyOrOverlongEntriesAreRefusedAndTheDialogStays) {
    // Base64 turns each started group of 3 bytes into 4 characters. 222 bytes give 74 groups and
    // 296 characters, while 223 and 225 bytes both give 75 groups and 300 characters, one more
    // than the 299 that are allowed.
    const RefusedCase cases[] = {
        {"   ", "pw", false},
        {"user", "", false},
        {"user", "  ", false},
        {std::string(222, 'u'), "pw", true},    // 296 characters stored
        {std::string(225, 'u'), "pw", false},   // 300
        {"user", std::string(223, 'p'), false}, // 300
    };
    startProgram(0);
    enableSetting();
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.user.size());
        m_messages.clear();
        // Clears what an accepted case has stored, so that the empty name expected after a refusal
        // shows that this case wrote nothing.
        store().setString("SERVER_ACCOUNT", "MAIL_AUTH_USR", "");
        openLogin([&](CSmtpAuthDlg* dialog) {
            dialog->userField()->setText(c.user.c_str());
            dialog->passwordField()->setText(c.password.c_str());
            SendClick(dialog->okButton());
            EXPECT_EQ(!c.accepted, dialog->shown() != FALSE);
            if (!c.accepted) {
                // After a refusal the field keeps the entry as typed, untrimmed, so the operator
                // can correct it.
                EXPECT_EQ(c.user, dialog->userField()->getText().text());
                SendClick(dialog->cancelButton());
            }
        });
        if (c.accepted) {
            EXPECT_TRUE(m_messages.empty());
            // The only accepted case has a name of 222 characters, hence the fixed 296. Another
            // accepted case would need its own length in the table.
            EXPECT_EQ(296u, StoredString(store(), "SERVER_ACCOUNT", "MAIL_AUTH_USR").size());
        } else {
            ASSERT_EQ(1u, m_messages.size());
            EXPECT_EQ("Sorry", m_messages[0].caption);
            EXPECT_EQ("Invalid infomation length!", m_messages[0].text);
            EXPECT_EQ("", StoredString(store(), "SERVER_ACCOUNT", "MAIL_AUTH_USR"));
        }
    }
}

TEST_F(LoginTest, CancelAndCloseBoxStoreNothing) {
    startProgram(0);
    enableSetting();
    for (bool closeBox : {false, true}) {
        openLogin([&](CSmtpAuthDlg* dialog) {
            dialog->userField()->setText("abc");
            dialog->passwordField()->setText("pw");
            if (closeBox)
                dialog->handle(dialog, FXSEL(SEL_CLOSE, 0), nullptr);
            else
                SendClick(dialog->cancelButton());
        });
        EXPECT_EQ(nullptr, ShownWindow<CSmtpAuthDlg>());
        // Both keys have to be absent, not just empty, whichever way the dialog was left.
        for (const char* key : {"MAIL_AUTH_USR", "MAIL_AUTH_PASSWD"})
            EXPECT_TRUE(keyMissing("SERVER_ACCOUNT", key)) << key;
    }
}

TEST_F(LoginTest, StoredLoginWithoutPasswordShowsTheNameOnly) {
    // The stored MAIL_NEED_AUTH enables the setting button from the start, so enableSetting() is
    // not needed here.
    startProgram(0, "[SERVER_ACCOUNT]\r\nMAIL_NEED_AUTH=1\r\nMAIL_AUTH_USR=YWJj\r\n");
    openLogin([](CSmtpAuthDlg* dialog) {
        EXPECT_EQ("abc", std::string(dialog->userField()->getText().text()));
        EXPECT_EQ("", std::string(dialog->passwordField()->getText().text()));
        SendKey(dialog, KEY_Escape, "");
    });
}

// ---- About -------------------------------------------------------------------

// Receives what a hyperlink with a target sends.
class CLinkTarget : public FXObject {
    FXDECLARE(CLinkTarget)
  public:
    std::vector<std::string> texts;
    // The pointer carries the link's text. It is copied into a string at once, so the list does
    // not depend on how long the sender keeps it.
    long onCommand(FXObject*, FXSelector sel, void* ptr) {
        if (FXSELID(sel) == 7)
            texts.push_back(static_cast<const char*>(ptr));
        return 1;
    }
};
// The toolkit finds the handler through this map, which has to stand before FXIMPLEMENT names it.
// The id 7 appears here, in onCommand and in the constructor call of the link, and the three must
// agree.
FXDEFMAP(CLinkTarget) CLinkTargetMap[] = {FXMAPFUNC(SEL_COMMAND, 7, CLinkTarget::onCommand)};
FXIMPLEMENT(CLinkTarget, FXObject, CLinkTargetMap, ARRAYNUMBER(CLinkTargetMap))

// A press opens the address; the release that follows does nothing more.
TEST_F(DialogTest, AboutShowsItsTextsAndOpensTheWebAddressOnThePress) {
    startProgram(0, "[STARTUP]\r\nHOME_URL=https://example.org/ombrel\r\n");
    std::vector<std::string> opened;
    // Records the address instead of starting a browser. Answering true means that the address was
    // opened, so no failure is logged.
    FXHotLink::setOpener([&](const char* text) {
        opened.push_back(text);
        return true;
    });
    bool shown = false;
    WhenShown<CAboutDlg>([&](CAboutDlg* dialog) {
        shown = true;
        EXPECT_EQ("About Ombrel Video Capture", std::string(dialog->getTitle().text()));
        EXPECT_EQ(
            (std::vector<std::string>{"Ombrel Video Capture", "Version 1.11",
                                      CAboutDlg::kAuthorLine, "https://example.org/ombrel", "OK"}),
            Texts(dialog));
        FXFont* font = dialog->nameLabel()->getFont();
        EXPECT_EQ("helvetica", std::string(font->getName().text()));
        EXPECT_EQ(static_cast<FXuint>(FXFont::Bold), font->getWeight());
        EXPECT_EQ(static_cast<FXuint>(FXFont::Bold), font->getActualWeight());
        EXPECT_EQ(static_cast<FXuint>(FXFont::Italic), font->getSlant());
        EXPECT_EQ(120u, font->getSize()); // decipoints
        // Picture box, labels beside it top to bottom, OK centred below.
        FXWindow* box = dialog->pictureView()->getParent();
        EXPECT_EQ(121, box->getWidth());
        EXPECT_EQ(110, box->getHeight());
        FXHotLink* link = dialog->link();
        EXPECT_GT(Box(link).x, Box(box).x + box->getWidth() - 1);
        EXPECT_GT(Box(link).y, Box(dialog->nameLabel()).y);
        const FXRectangle ok = Box(dialog->okButton());
        EXPECT_EQ(78, ok.w);
        // Halving whole numbers can lose half a pixel on either side, which the tolerance of 1
        // allows for.
        EXPECT_NEAR(dialog->getWidth() / 2, ok.x + ok.w / 2, 1);
        EXPECT_TRUE(InsideDialog(dialog->okButton()));
        // Blue text, underlined from the label's left edge for the text's width.
        EXPECT_EQ(FXRGBA(0, 0, 255, 255), link->getTextColor());
        const FXRectangle line = link->underline();
        FXFont* linkFont = link->getFont();
        EXPECT_EQ(0, line.x);
        EXPECT_EQ(linkFont->getFontHeight() + 2, line.y);
        EXPECT_EQ(linkFont->getTextWidth(link->getText()), line.w);
        RunFor(200);
        const std::vector<FXColor> pixels = WindowPixels(link);
        const int width = link->getWidth();
        // Reads the screen at the start, middle and last pixel of the underline. The rectangle is
        // in the link's own coordinates, so it indexes the link's pixels directly.
        for (int x : {0, line.w / 2, line.w - 1})
            EXPECT_TRUE(SameRgb(FXRGB(0, 0, 255), pixels[line.y * width + x])) << x;
        // The pixel just behind the text exists only when the link is wider than its text. There
        // the line must have stopped, otherwise it would run along the whole label.
        if (line.w < width) {
            EXPECT_FALSE(SameRgb(FXRGB(0, 0, 255), pixels[line.y * width + line.w])) << line.w;
        }
        // The hand cursor points with its finger tip.
        EXPECT_EQ(link->handCursor(), link->getDefaultCursor());
        EXPECT_EQ(32, link->handCursor()->getWidth());
        EXPECT_EQ(32, link->handCursor()->getHeight());
        EXPECT_EQ(5, link->handCursor()->getHotX());
        EXPECT_EQ(0, link->handCursor()->getHotY());
        SendClick(link);
        // The click sends both a press and a release, and the list with exactly one address shows
        // that only one of them opened it.
        EXPECT_EQ(std::vector<std::string>{"https://example.org/ombrel"}, opened);
        SendClick(dialog->okButton());
    });
    command(CMainWnd::ID_ABOUT, menuEntry(3, "About"));
    EXPECT_TRUE(shown);
    EXPECT_EQ(nullptr, ShownWindow<CAboutDlg>());
}

// Without a stand-in the link starts xdg-open with the address as its one
// argument; a script of that name first on the path records it.
TEST_F(DialogTest, LinkStartsXdgOpenWithTheAddress) {
    // The space, the '&' and the "$HOME" would be split, cut off or replaced if the address went
    // through a shell, so the recorded text shows that it did not.
    startProgram(0, "[STARTUP]\r\nHOME_URL=https://example.org/a b&c=$HOME\r\n");
    const std::string bin = m_home + "/bin", record = m_home + "/opened.txt";
    ASSERT_EQ(0, mkdir(bin.c_str(), 0755));
    FILE* script = fopen((bin + "/xdg-open").c_str(), "w");
    ASSERT_NE(nullptr, script);
    // The script writes its argument count, a bar and the first argument. The doubled percent
    // signs are for fprintf and reach the script as single ones.
    fprintf(script, "#!/bin/sh\nprintf '%%s|%%s' \"$#\" \"$1\" > '%s'\n", record.c_str());
    fclose(script);
    chmod((bin + "/xdg-open").c_str(), 0755);
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    // The script's folder goes in front, so it is found before a real xdg-open, while the rest of
    // the path stays usable. The environment belongs to the whole process, which is why the old
    // path is put back at the end.
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    WhenShown<CAboutDlg>([](CAboutDlg* dialog) {
        // An '&' of the address is shown, not taken as a hot key mark.
        EXPECT_EQ("https://example.org/a b&c=$HOME", std::string(dialog->link()->getText().text()));
        // The underline spans the address as shown, each '&' once.
        EXPECT_EQ(dialog->link()->getFont()->getTextWidth("https://example.org/a b&c=$HOME"),
                  dialog->link()->underline().w);
        SendClick(dialog->link());
        SendClick(dialog->okButton());
    });
    command(CMainWnd::ID_ABOUT);
    // The link starts a separate process, so the file may appear after the dialog has closed. The
    // test polls for its full content and on failure prints what was there.
    EXPECT_TRUE(RunUntil(
        [&] { return readFile("opened.txt") == "1|https://example.org/a b&c=$HOME"; }, 5000))
        << "[" << readFile("opened.txt") << "]";
    setenv("PATH", path.c_str(), 1);
}

TEST_F(DialogTest, EmptyWebAddressOpensNothing) {
    startProgram(0);
    int opened = 0;
    // This opener would report success, so an empty address that did reach it would show up in the
    // count and not in the log.
    FXHotLink::setOpener([&](const char*) {
        ++opened;
        return true;
    });
    WhenShown<CAboutDlg>([](CAboutDlg* dialog) {
        SendClick(dialog->link());
        SendKey(dialog, KEY_Escape, "");
    });
    command(CMainWnd::ID_ABOUT);
    EXPECT_EQ(0, opened);
    EXPECT_EQ(std::string::npos, LogText().find("Failed to open :"));
}

TEST_F(DialogTest, LinkThatCannotBeOpenedIsLogged) {
    startProgram(0, "[STARTUP]\r\nHOME_URL=https://example.org/\r\n");
    // Answers false, as when no browser could be started. The dialog must still take the OK click
    // afterwards, and the log names the address.
    FXHotLink::setOpener([](const char*) { return false; });
    WhenShown<CAboutDlg>([](CAboutDlg* dialog) {
        SendClick(dialog->link());
        SendClick(dialog->okButton());
    });
    command(CMainWnd::ID_ABOUT);
    EXPECT_NE(std::string::npos, LogText().find("Failed to open https://example.org/"));
}

TEST_F(DialogTest, LinkWithATargetSendsItsTextAndOpensNothing) {
    startProgram(0);
    int opened = 0;
    FXHotLink::setOpener([&](const char*) {
        ++opened;
        return true;
    });
    // Declared before the box, so it is destroyed after it: the link keeps a pointer to its target
    // for as long as the box exists.
    CLinkTarget target;
    FXDialogBox box(m_main, "link");
    FXHotLink* link = new FXHotLink(&box, &target, 7, "https://example.org/x?a=1&b=2");
    // The window has to be created before it can be shown. The box is not run modally, so the test
    // lets the pending events through by itself before it clicks.
    box.create();
    box.show(PLACEMENT_SCREEN);
    RunPending();
    SendClick(link);
    EXPECT_EQ(std::vector<std::string>{"https://example.org/x?a=1&b=2"}, target.texts);
    EXPECT_EQ(0, opened);
}

// ---- Every dialog --------------------------------------------------------------

// Escape is every dialog's cancel, whatever has the focus inside it.
TEST_F(DialogTest, EscapeClosesEveryDialog) {
    // One camera window serves the format, property and snapshot cases, and the stored
    // MAIL_NEED_AUTH enables the button for the mail login.
    openCamera("[SERVER_ACCOUNT]\r\nMAIL_NEED_AUTH=1\r\n");
    // Pairs the way to open a dialog with a way to find it while it is shown. The finder is also
    // the condition RunWhen waits for.
    const struct {
        const char* name;
        std::function<FXDialogBox*()> shown;
        std::function<void()> open;
    } cases[] = {
        {"format", [] { return ShownWindow<CFormatDlg>(); },
         [this] { SendClick(panel()->widgets().videoFormatButton); }},
        {"properties", [] { return ShownWindow<CVideoDialog>(); },
         [this] { SendClick(panel()->widgets().videoPropertyButton); }},
        {"snapshot", [] { return ShownWindow<CSnapShotDlg>(); },
         [this] { SendClick(toolButton(CMainWnd::ID_SNAPSHOT)); }},
        {"about", [] { return ShownWindow<CAboutDlg>(); }, [this] { command(CMainWnd::ID_ABOUT); }},
        {"network cameras", [] { return ShownWindow<CNetworkCamerasDlg>(); },
         [this] { command(CMainWnd::ID_NETWORK_CAMERAS); }},
        {"mail login", [] { return ShownWindow<CSmtpAuthDlg>(); },
         [this] { SendClick(panel()->widgets().settingButton); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool shown = false, closed = false;
        RunWhen([&] { return c.shown() != nullptr; },
                [&] {
                    FXDialogBox* dialog = c.shown();
                    shown = true;
                    SendKey(dialog, KEY_Escape, "");
                    // Noted before the fallback below hides the dialog, so the result tells what
                    // Escape did by itself.
                    closed = !dialog->shown();
                    if (!closed) {
                        // If Escape did not close the dialog, its modal loop is ended here.
                        // Otherwise c.open() would not return, and the remaining cases would hang
                        // instead of being reported.
                        TestApp()->stopModal(dialog, FALSE);
                        dialog->hide();
                    }
                });
        c.open();
        EXPECT_TRUE(shown);
        EXPECT_TRUE(closed);
    }
}

// ---- Cameras while a dialog is open ----------------------------------------------

// The preview and the frame thread go on while the operator looks at a
// dialog: nothing there waits for the user-interface thread.
TEST_F(DialogTest, CamerasKeepRunningWhileADialogIsOpen) {
    CCapView* view = openCamera();
    uint64_t shownDuring = 0, processedDuring = 0;
    WhenShown<CVideoDialog>([&](CVideoDialog* dialog) {
        const uint64_t shown = view->displayedFrames();
        // The counter is advanced by the frame thread, hence the atomic load. Taking differences
        // leaves out the frames from before the dialog opened.
        const uint64_t processed = view->device()->counters().processed.load();
        RunFor(1000);
        shownDuring = view->displayedFrames() - shown;
        processedDuring = view->device()->counters().processed.load() - processed;
        SendClick(dialog->okButton());
    });
    SendClick(panel()->widgets().videoPropertyButton);
    // Five pictures are far fewer than a running camera delivers in that time, so a slow machine
    // still passes, while a preview that had stopped would not.
    EXPECT_GE(shownDuring, 5u);
    EXPECT_GE(processedDuring, 5u);
}

} // namespace

// The editor shows the 320 x 240 picture twice as large: cells of 20 x 20.
class ZoneEditorTest : public SnapshotTest {
  protected:
    void openZones() { SendClick(panel()->widgets().zonesButton); }
    // What the canvas shows at the middle of cell (column, row).
    static FXColor shownAt(const std::vector<FXColor>& pixels, int column, int row) {
        // A row of the canvas has 640 pixels. The middle of cell (16, 12) is at x 330 and y 250,
        // which is index 250 * 640 + 330 = 160330.
        return pixels[(row * 20 + 10) * 640 + column * 20 + 10];
    }
    static FXColor pictureAt(int column, int row) {
        // In the picture itself a cell is 10 by 10. The middle of cell (16, 12) is at (165, 125),
        // the same spot as (330, 250) on the doubled canvas.
        return expected(column * 10 + 5, row * 10 + 5);
    }
    static FXColor shadedAt(int column, int row) {
        const FXColor c = pictureAt(column, row);
        // An ignored cell is shown at a third of its brightness with 96 added to blue. Cell (16,
        // 12) has the colour (131, 125, 130) and becomes (43, 41, 139). Blue reaches at most 85 +
        // 96 = 181, so the sum cannot overflow.
        return FXRGB(FXREDVAL(c) / 3, FXGREENVAL(c) / 3, FXBLUEVAL(c) / 3 + 96);
    }
    // Row 12 is the one Drag crosses, because the canvas's middle at y 240 falls into it: 240 / 20
    // = 12.
    static CZoneMask ignoring(std::initializer_list<int> columnsOfRow12) {
        CZoneMask mask;
        for (int column : columnsOfRow12)
            mask.setIgnored(column, 12, true);
        return mask;
    }
};

// A drag from the canvas's middle (cell 16, 12) to the right paints the
// cells it crosses; a drag that starts on an ignored cell watches again.
TEST_F(ZoneEditorTest, DragPaintsCellsAndOkStoresTheMask) {
    CCapView* view = openStillCamera();
    bool shown = false;
    WhenShown<CZoneDlg>([&](CZoneDlg* dialog) {
        shown = true;
        EXPECT_EQ("Zones", std::string(dialog->getTitle().text()));
        FXCanvas* canvas = dialog->canvas();
        ASSERT_EQ(640, canvas->getWidth());
        ASSERT_EQ(480, canvas->getHeight());
        EXPECT_TRUE(InsideDialog(dialog->okButton()));
        EXPECT_GT(Box(dialog->okButton()).y, Box(canvas).y + 479);
        EXPECT_GT(Box(dialog->okButton()).x, Box(dialog->cancelButton()).x - 100);
        EXPECT_EQ(Box(dialog->clearButton()).y, Box(dialog->okButton()).y);

        Drag(canvas, 60); // x 320 to 380: cells 16 to 19
        EXPECT_EQ(ignoring({16, 17, 18, 19}), dialog->mask());
        // The mask changes at once, but the canvas is painted by the event loop, so the loop has
        // to run before the screen is read.
        RunFor(100);
        std::vector<FXColor> pixels = WindowPixels(canvas);
        for (int column : {16, 19})
            EXPECT_TRUE(SameRgb(shadedAt(column, 12), shownAt(pixels, column, 12)))
                << column << std::hex << " " << shownAt(pixels, column, 12);
        for (int column : {15, 20})
            EXPECT_TRUE(SameRgb(pictureAt(column, 12), shownAt(pixels, column, 12))) << column;
        EXPECT_TRUE(SameRgb(pictureAt(5, 2), shownAt(pixels, 5, 2)));

        // The cell under the press decides what the whole stroke does. Cell 16 was ignored, so the
        // drag to x 300 clears 16 and 15, and cell 15, which was watched already, stays as it is.
        Drag(canvas, -20); // starts on ignored cell 16, ends on 15
        EXPECT_EQ(ignoring({17, 18, 19}), dialog->mask());
        RunFor(100);
        pixels = WindowPixels(canvas);
        EXPECT_TRUE(SameRgb(pictureAt(16, 12), shownAt(pixels, 16, 12)));
        SendClick(dialog->okButton());
    });
    openZones();
    EXPECT_TRUE(shown);
    EXPECT_EQ(nullptr, ShownWindow<CZoneDlg>());
    const CZoneMask want = ignoring({17, 18, 19});
    EXPECT_EQ(want.toText().c_str(), StoredString(store(), kCamera, "MASK"));
    // OK stores the mask and also hands it to the running motion detection, so it works without
    // reopening the camera.
    EXPECT_EQ(want, view->motion()->zoneMask());
}

// A mouse that moves fast reports points far apart: the cells between
// them are painted too, across rows as well.
TEST_F(ZoneEditorTest, QuickStrokePaintsEveryCellOnTheWay) {
    openStillCamera();
    bool shown = false;
    WhenShown<CZoneDlg>([&](CZoneDlg* dialog) {
        shown = true;
        // Drag moves in steps of 4 pixels and could not leave a gap between cells, so the events
        // are built by hand here.
        FXEvent event{};
        event.code = LEFTBUTTON;
        event.click_button = LEFTBUTTON;
        event.click_count = 1;
        event.win_x = event.click_x = 10; // cell (0, 0)
        event.win_y = event.click_y = 10;
        dialog->canvas()->handle(TestApp(), FXSEL(SEL_LEFTBUTTONPRESS, 0), &event);
        event.state = LEFTBUTTONMASK;
        event.win_x = 130; // cell (6, 2) in one motion
        event.win_y = 50;
        dialog->canvas()->handle(TestApp(), FXSEL(SEL_MOTION, 0), &event);
        // No motion reports this position before the release, so the release itself has to paint
        // the last piece, cells 7 and 8 of row 2.
        event.win_x = 170; // released on cell (8, 2)
        dialog->canvas()->handle(TestApp(), FXSEL(SEL_LEFTBUTTONRELEASE, 0), &event);
        // The line from (10, 10) to (130, 50) enters row 1 at x 40 and row 2
        // at x 102; the release adds the rest of row 2 up to x 170.
        CZoneMask want;
        for (const auto& cell :
             {std::make_pair(0, 0), {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 2}, {8, 2}})
            want.setIgnored(cell.first, cell.second, true);
        // Compared as texts, so that a failure prints both masks in readable form.
        EXPECT_EQ(want.toText().c_str(), std::string(dialog->mask().toText().c_str()));
        SendClick(dialog->cancelButton());
    });
    openZones();
    EXPECT_TRUE(shown);
}

TEST_F(ZoneEditorTest, ClearInvertAndEscapeLeaveTheStoredMask) {
    const CZoneMask stored = ignoring({3});
    const std::string text =
        std::string("[Test camera   NO.1]\r\nMASK=") + stored.toText().c_str() + "\r\n";
    CCapView* view = openStillCamera(text.c_str());
    ASSERT_EQ(stored, view->motion()->zoneMask());
    bool shown = false;
    WhenShown<CZoneDlg>([&](CZoneDlg* dialog) {
        shown = true;
        EXPECT_EQ(stored, dialog->mask());
        SendClick(dialog->invertButton());
        // Inverting the mask with its single ignored cell leaves that cell watched and ignores all
        // the others.
        EXPECT_EQ(CZoneMask::kCells - 1, dialog->mask().ignoredCells());
        EXPECT_FALSE(dialog->mask().ignored(3, 12));
        RunFor(100);
        const std::vector<FXColor> pixels = WindowPixels(dialog->canvas());
        EXPECT_TRUE(SameRgb(pictureAt(3, 12), shownAt(pixels, 3, 12)));
        EXPECT_TRUE(SameRgb(shadedAt(4, 12), shownAt(pixels, 4, 12)));
        SendClick(dialog->clearButton());
        EXPECT_TRUE(dialog->mask().empty());
        SendKey(dialog, KEY_Escape, "");
    });
    openZones();
    EXPECT_TRUE(shown);
    EXPECT_EQ(nullptr, ShownWindow<CZoneDlg>());
    // The inverting and clearing changed only the dialog's own copy of the mask. After Escape both
    // the settings and the motion detection still have the mask from the start.
    EXPECT_EQ(stored.toText().c_str(), StoredString(store(), kCamera, "MASK"));
    EXPECT_EQ(stored, view->motion()->zoneMask());
}

// The picture follows the camera while the editor is open.
TEST_F(ZoneEditorTest, PictureIsLive) {
    CCapView* view = openStillCamera();
    bool shown = false;
    WhenShown<CZoneDlg>([&](CZoneDlg* dialog) {
        shown = true;
        const BITMAPINFOHEADER header = MakeRgb24Header(320, 240);
        // The new picture is one even grey. All its bytes are 90, so the order of rows and colours
        // does not matter.
        view->device()->testCamera()->setFrameSequence(
            {std::vector<uint8_t>(header.biSizeImage, 90)});
        // The canvas is read from the screen again and again until the grey arrives. Cell (5, 5)
        // is not ignored, so its colour appears unshaded.
        EXPECT_TRUE(RunUntil(
            [&] {
                return SameRgb(FXRGB(90, 90, 90), shownAt(WindowPixels(dialog->canvas()), 5, 5));
            },
            5000));
        // At least two pictures must have been painted: the still one the editor opened with and
        // the grey one that replaced it.
        EXPECT_GE(dialog->picturesShown(), 2);
        SendClick(dialog->cancelButton());
    });
    openZones();
    EXPECT_TRUE(shown);
}
