/*
 * Runs the main window with its camera windows and checks what an operator would meet: titles,
 * message boxes, status texts, pixels on the screen, saved files and log lines. A test usually
 * calls startProgram with a number of test cameras and the text of the settings file, then sends
 * commands or toolkit events. Pictures, schedules and background opens arrive through the event
 * loop, so a test turns that loop with RunUntil or RunFor until the awaited state appears. Message
 * boxes are collected in m_messages, where an empty list means nothing was reported. endProgram
 * runs the teardown, which saves the settings, so results of closing are checked after it.
 */
#include <fxkeys.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "FileAccess.h"
#include "NetTestSupport.h"
#include "NetcamTestSupport.h"
#include "RecordTestSupport.h"
#include "SmallDisk.h"
#include "TestFolders.h"
#include "TestLog.h"
#include "UiHarness.h"
#include "base/AppGlobals.h"
#include "base/CMsgQueue.h"
#include "base/DateTime.h"
#include "base/DisplayColour.h"
#include "capture/CCameraEntry.h"
#include "capture/CCaptureDevice.h"
#include "capture/CCaptureService.h"
#include "capture/CTimeTextPainter.h"
#include "capture/CaptureTypes.h"
#include "capture/testcam/CTestCamera.h"
#include "motion/CMotionAlarm.h"
#include "net/CDeliveryWorker.h"
#include "record/CRecordSchedule.h"
#include "settings/CKeySettings.h"
#include "ui/CCapView.h"
#include "ui/CSettingTab.h"
#include "ui/HelpPage.h"

using namespace FX;

// Creating the window arms the save timer but writes no settings file yet. The file appears when
// the timer's handler runs, which is why its absence is checked first and its exact content
// afterwards.
TEST_F(MainWindowTest, FirstStartShowsEmptyWindowAndWritesFoldersAtTheSaveTimer) {
    startProgram(0);
    EXPECT_STREQ(m_main->getTitle().text(), "Ombrel");
    EXPECT_EQ(m_main->getWidth(), 800);
    EXPECT_EQ(m_main->getHeight(), 600);
    EXPECT_TRUE(m_main->shown());
    EXPECT_TRUE(m_main->controlPanel()->shown());
    EXPECT_TRUE(cameraWindows().empty());
    EXPECT_TRUE(m_messages.empty());
    EXPECT_FALSE(m_main->controlPanel()->scheduleGroupEnabled());
    EXPECT_TRUE(TestApp()->hasTimeout(m_main, CMainWnd::ID_SAVE_TIMER));
    EXPECT_FALSE(HasFile(m_home + "/ombrel.ini"));

    // The timeout is handed straight to the window's handler, so the test does not wait out the
    // real period. The handler must also arm the timer again, as a toolkit timeout fires once.
    m_main->handle(m_main, FXSEL(SEL_TIMEOUT, CMainWnd::ID_SAVE_TIMER), nullptr);
    // The whole file is compared, including the empty first line and the CRLF line ends. A further
    // key written on a first start would therefore make this test fail, and the expected text has
    // to grow with it.
    EXPECT_EQ(readFile("ombrel.ini"),
              "\r\n[DIRECTORY]\r\nAVI=" + m_home + "/AVI\r\nPIC=" + m_home + "/PIC\r\n");
    EXPECT_TRUE(TestApp()->hasTimeout(m_main, CMainWnd::ID_SAVE_TIMER)); // armed again
    EXPECT_TRUE(HasFile(m_home + "/index.htm"));
}

TEST_F(MainWindowTest, MenusCarryTheirTextsAcceleratorsAndTargets) {
    startProgram(0);
    // One expected menu entry. pane is the index given to menuPane, and text is the label with its
    // '&' hot key mark, by which menuEntry looks the entry up. target and id together say who
    // receives the command and as what.
    struct Entry {
        int pane;
        const char* text;
        const char* accel;
        const char* help;
        FXObject* target;
        FXSelector id;
    };
    FXMDIClient* mdi = m_main->mdiClient();
    // Accelerator texts are compared as they stand, spaces included: Quit's text begins with five
    // blanks. Quit goes to the application, the tiling entries go to the MDI client, and the other
    // entries go to the main window.
    const Entry entries[] = {
        {0, "New Camera", "", "Create new camera window.", m_main, CMainWnd::ID_NEW_CAMERA},
        {0, "&Events...", "", "Browse the motion events: when, which camera, what was sent.",
         m_main, CMainWnd::ID_EVENTS},
        {0, "&Network cameras...", "", "Add, edit, remove and test network cameras.", m_main,
         CMainWnd::ID_NETWORK_CAMERAS},
        {0, "&Quit", "     Ctl-Q", "Quit system.", TestApp(), FXApp::ID_QUIT},
        {1, "&Record", "Ctl-R", "Record toggle.", m_main, CMainWnd::ID_RECORD},
        {1, "&Play", "Ctl-P", "Play file.", m_main, CMainWnd::ID_PLAY},
        {2, "Tile Horizontally", "", "Tile windows horizontally.", mdi,
         FXMDIClient::ID_MDI_TILEHORIZONTAL},
        {2, "Tile Vertically", "", "Tile windows vertically.", mdi,
         FXMDIClient::ID_MDI_TILEVERTICAL},
        {2, "Cascade", "", "Cascade windows.", mdi, FXMDIClient::ID_MDI_CASCADE},
        {2, "Delete", "", "Delete current viewer window.", mdi, FXMDIClient::ID_MDI_CLOSE},
        {3, "Help", "", "Show help.", m_main, CMainWnd::ID_HELP},
        {3, "About", "", "About Ombrel.", m_main, CMainWnd::ID_ABOUT},
    };
    for (const Entry& e : entries) {
        FXMenuCommand* entry = menuEntry(e.pane, e.text);
        ASSERT_NE(entry, nullptr) << e.text;
        // The widget hands back its label without the hot key mark, so "&Quit" in the table has to
        // be compared as "Quit".
        EXPECT_EQ(entry->getText().text(), WithoutHotKeyMark(e.text));
        EXPECT_STREQ(entry->getAccelText().text(), e.accel) << e.text;
        EXPECT_STREQ(entry->getHelpText().text(), e.help) << e.text;
        EXPECT_EQ(entry->getTarget(), e.target) << e.text;
        EXPECT_EQ(entry->getSelector(), e.id) << e.text;
    }
    // The accelerator text beside an entry is only what the menu displays. What reacts to a key
    // press is the window's accelerator table, so the three Ctrl combinations are looked up there
    // too. MKUINT packs the key into the low half and the modifier into the high half.
    FXAccelTable* accels = m_main->getAccelTable();
    for (FXuint key : {KEY_q, KEY_r, KEY_p})
        EXPECT_TRUE(accels->hasAccel(MKUINT(key, CONTROLMASK))) << key;
}

TEST_F(MainWindowTest, ToolbarButtonsShowOnlyIconsWithTipsAndHelp) {
    startProgram(0);
    struct Tool {
        const char* tip;
        const char* help;
        FXSelector id;
    };
    // The rows stand in the order of the buttons on the toolbar, because the loop below pairs the
    // two lists by index. Moving a button means moving its row.
    const Tool tools[] = {
        {"New camera", "Add new camera window.", CMainWnd::ID_NEW_CAMERA},
        {"Start/stop recording", "Current camera start/stop recording.", CMainWnd::ID_RECORD},
        {"Snapshot", "Take a picture from current camera.", CMainWnd::ID_SNAPSHOT},
        {"Playback", "Playback AVI file.", CMainWnd::ID_PLAY},
        {"Stop sound", "Stop alarm sound.", CMainWnd::ID_SOUND_PROGRAM},
        {"Events", "Browse the motion events.", CMainWnd::ID_EVENTS},
    };
    std::vector<FXButton*> buttons;
    // The toolbar may hold children that are not buttons. The cast yields null for those and they
    // are passed over, so the indexes count buttons only.
    for (FXWindow* w = m_main->toolBar()->getFirst(); w; w = w->getNext())
        if (FXButton* button = dynamic_cast<FXButton*>(w))
            buttons.push_back(button);
    // This must stop the test on a mismatch: the loop below indexes the six rows of tools with the
    // button count.
    ASSERT_EQ(buttons.size(), 6u);
    for (size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_STREQ(buttons[i]->getText().text(), "");
        EXPECT_STREQ(buttons[i]->getTipText().text(), tools[i].tip);
        EXPECT_STREQ(buttons[i]->getHelpText().text(), tools[i].help);
        EXPECT_EQ(buttons[i]->getTarget(), m_main);
        EXPECT_EQ(buttons[i]->getSelector(), tools[i].id);
        EXPECT_EQ(buttons[i]->getIcon()->getWidth(), 46);
    }
    // The window's own accessors must name the same widgets as the positions found above: index 1
    // is the recording button and index 4 the one that stops the sound.
    EXPECT_EQ(m_main->recordButton(), buttons[1]);
    EXPECT_EQ(m_main->stopSoundButton(), buttons[4]);
}

TEST_F(MainWindowTest, ViewMenuTogglesToolbarAndControlPanel) {
    startProgram(0);
    // The check entries are found by walking the pane, not by their labels. An entry that targets
    // the main window is no show or hide switch for a bar, so it is passed over.
    for (FXWindow* w = m_main->menuPane(1)->getFirst(); w; w = w->getNext()) {
        FXMenuCheck* check = dynamic_cast<FXMenuCheck*>(w);
        if (!check || check->getTarget() == m_main) // picture proportions: a test of its own
            continue;
        // A target other than the toolbar is taken to be the control panel. The assertion after it
        // then stops the test if a check entry points at a third widget, before the wrong bar is
        // toggled.
        FXWindow* bar = check->getTarget() == m_main->toolBar()
                            ? static_cast<FXWindow*>(m_main->toolBar())
                            : static_cast<FXWindow*>(m_main->controlPanel());
        ASSERT_EQ(check->getTarget(), bar);
        EXPECT_TRUE(bar->shown());
        // The first click hides the bar and the second shows it again, which leaves the window as
        // it was for the next check entry.
        click(bar, FXWindow::ID_TOGGLESHOWN, check);
        EXPECT_FALSE(bar->shown());
        click(bar, FXWindow::ID_TOGGLESHOWN, check);
        EXPECT_TRUE(bar->shown());
    }
}

// With zero devices the command must give its own message, different from the one shown when the
// devices are there but taken. The text is matched letter for letter, so the program's spelling is
// part of the check.
TEST_F(MainWindowTest, NewCameraWithoutAnyDeviceTellsNoVideoDevice) {
    startProgram(0);
    command(CMainWnd::ID_NEW_CAMERA);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].caption, "Ombrel");
    EXPECT_EQ(m_messages[0].text, "No video device availiable!");
    EXPECT_TRUE(cameraWindows().empty());
}

TEST_F(MainWindowTest, NewCameraOpensEachFreeDeviceThenTellsNoMore) {
    startProgram(2);
    // The first command comes with the menu entry as its sender and the second without one, so the
    // handler has to work both ways.
    command(CMainWnd::ID_NEW_CAMERA, m_main->menuPane(0)->getFirst());
    command(CMainWnd::ID_NEW_CAMERA);
    EXPECT_TRUE(m_messages.empty());
    std::vector<CCapView*> views = cameraWindows();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_STREQ(views[0]->getTitle().text(), "Test camera   NO.1");
    EXPECT_STREQ(views[1]->getTitle().text(), "Test camera   NO.2");
    // The camera opened last becomes the active child. The current camera and the control panel
    // have to follow it, which the next lines check through three separate paths.
    EXPECT_EQ(m_main->mdiClient()->getActiveChild(), views[1]);
    EXPECT_EQ(m_main->currentCamera(), views[1]);
    EXPECT_STREQ(m_main->controlPanel()->camera().device.text(), "Test camera   NO.2");
    EXPECT_TRUE(m_main->controlPanel()->scheduleGroupEnabled());
    for (CCapView* view : views) {
        EXPECT_EQ(view->entry()->inUse, 1);
        EXPECT_TRUE(view->device()->isRunning());
    }

    // Both devices are marked in use by now, so a third request finds none free. It must leave the
    // two windows as they are.
    command(CMainWnd::ID_NEW_CAMERA);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].text, "No more video device availiable!");
    EXPECT_EQ(cameraWindows().size(), 2u);

    // Each window shows its own frames.
    EXPECT_TRUE(RunUntil(
        [&] { return views[0]->displayedFrames() >= 3 && views[1]->displayedFrames() >= 3; }));
}

// While the detector is in a motion event the preview is framed in red.
// What reaches the screen is the picture as taken, pixel for pixel: a frame
// of red above blue, green on the left, shows that way round in the window.
TEST_F(MainWindowTest, TheScreenShowsThePictureAsTaken) {
    startProgram(1);
    command(CMainWnd::ID_NEW_CAMERA);
    CCapView* view = cameraWindows().at(0);
    BITMAPINFOHEADER header;
    int32_t fps;
    ASSERT_TRUE(view->device()->getFormat(header, fps));
    // The buffer takes the size the device reports for one picture, and the rows are addressed
    // through the stride. That keeps the loop right when rows carry padding: 320 pixels of 3 bytes
    // make 960 bytes and need none, while other widths may.
    std::vector<uint8_t> frame(header.biSizeImage);
    const int32_t stride = BitmapStride(header.biWidth, 24);
    for (int32_t row = 0; row < header.biHeight; ++row) // stored from the bottom
        for (int32_t x = 0; x < header.biWidth; ++x) {
            uint8_t* bgr = &frame[size_t(row) * stride + size_t(x) * 3];
            // Row 0 is the lowest line of the picture, so the upper half is the half with the
            // larger row numbers: with 240 rows, 120 to 239. Mixing this up would give the picture
            // upside down, which is the very fault the test looks for.
            const bool top = row >= header.biHeight / 2, left = x < header.biWidth / 4;
            bgr[0] = top ? 0 : 255;
            bgr[1] = left ? 255 : 0;
            bgr[2] = top ? 255 : 0;
        }
    view->device()->testCamera()->setFrameSequence({frame});
    // Frames made before the sequence was set may still be on their way. Waiting for three more
    // than were shown so far makes sure the window holds the new picture before the screen is
    // read.
    const uint64_t shown = view->displayedFrames();
    ASSERT_TRUE(RunUntil([&] { return view->displayedFrames() >= shown + 3; }));
    const std::vector<FXColor> screen = WindowPixels(view->canvas());
    const int width = view->pictureWidth(), height = view->pictureHeight();
    // The picture must fill the canvas exactly. The loop below uses one index for the screen
    // pixels and the picture data, and these only line up when both have the same width.
    ASSERT_EQ(width, view->canvas()->getWidth());
    ASSERT_EQ(height, view->canvas()->getHeight());
    for (int i = 0; i < width * height; ++i)
        ASSERT_TRUE(SameRgb(screen[size_t(i)], FXRGB(DisplayRed(view->pictureData()[i]),
                                                     DisplayGreen(view->pictureData()[i]),
                                                     DisplayBlue(view->pictureData()[i]))))
            << "at " << i % width << "," << i / width;
    // The mask drops the top byte of the colour value, so that only red, green and blue are
    // compared.
    const auto at = [&](int x, int y) { return screen[size_t(y) * width + x] & 0xffffffu; };
    EXPECT_EQ(at(width / 2, height / 4), FXRGB(255, 0, 0) & 0xffffffu) << "red above";
    EXPECT_EQ(at(width / 2, height * 3 / 4), FXRGB(0, 0, 255) & 0xffffffu) << "blue below";
    // A column at one eighth of the width lies inside the green left quarter. In the lower half
    // green is added to blue, so cyan is expected there: on a picture 320 wide, column 40 lies
    // below the limit of 80.
    EXPECT_EQ(at(width / 8, height * 3 / 4), FXRGB(0, 255, 255) & 0xffffffu) << "green left";
}

TEST_F(MainWindowTest, MotionEventIsMarkedOnThePreview) {
    startProgram(1, "[MOTION_HANDLE]\r\nDURATION=0\r\n");
    CCapView* view = openFlickeringCamera(3);
    BITMAPINFOHEADER header;
    int32_t fps;
    ASSERT_TRUE(view->device()->getFormat(header, fps));
    ASSERT_TRUE(RunUntil([&] { return view->motionShown(); }));
    // The frame runs below the time text, which stays as drawn.
    const int width = view->pictureWidth(), height = view->pictureHeight();
    // The time text covers a fixed number of rows of the camera's picture. They are scaled to the
    // height of the preview and rounded up, so a row that is partly text counts as text. At equal
    // heights the result is kTextRows itself, and at half the height it is half of that, rounded
    // up.
    const int textRows =
        (CTimeTextPainter::kTextRows * height + header.biHeight - 1) / header.biHeight;
    const uint32_t* picture = view->pictureData();
    const auto red = [&](int x, int y) {
        return picture[y * width + x] == DisplayColour(255, 0, 0);
    };
    // Above the frame's top edge no pixel may be pure red. Columns left of six tenths of the width
    // are not checked, because the time text is there.
    for (int y = 0; y < textRows; ++y)
        for (int x = width * 6 / 10; x < width; ++x) // right of the text
            ASSERT_FALSE(red(x, y)) << x << "," << y << " of " << width << "x" << height;
    // The frame's top edge is the first row below the text and its bottom edge is the last row of
    // the picture. The following loop checks the left and right columns between them.
    for (int x = 0; x < width; ++x) {
        ASSERT_TRUE(red(x, textRows)) << x;
        ASSERT_TRUE(red(x, height - 1)) << x;
    }
    for (int y = textRows; y < height; ++y)
        ASSERT_TRUE(red(0, y) && red(width - 1, y)) << y;
    // Two states have to end: the detector's event and the mark on the preview. The mark lives in
    // the displayed picture, so it can go only with a later frame.
    EXPECT_TRUE(RunUntil([&] { return !view->motion()->inMotion() && !view->motionShown(); }));
    view->motion()->enable(false);
}

// A fresh start makes the alarm folders (default settings: pictures and
// clips ticked); one that cannot be made is said in the status bar at start
// and again at a motion event, while the other still gets its files.
TEST_F(MainWindowTest, AlarmFoldersAreMadeAtStartAndOneThatCannotBeIsShown) {
    // A plain file stands where a parent folder would be needed. Creating a folder below it fails
    // with "Not a directory" whatever account runs the test, which a folder without write
    // permission would not ensure for root.
    const std::string blocker = m_home + "/a-file";
    ASSERT_TRUE(WriteFileBytes(blocker, "x"));
    const std::string said = "The folder " + blocker +
                             "/PIC cannot be created (Not a directory); alarm files cannot be "
                             "saved there";
    startProgram(
        1, ("[DIRECTORY]\r\nPIC=" + blocker + "/PIC\r\n[MOTION_HANDLE]\r\nDURATION=0\r\n").c_str());
    EXPECT_TRUE(HasFile(m_home + "/AVI"));
    EXPECT_EQ(said, m_main->statusLine()->getText().text());

    // The start-up message is wiped first. Otherwise the text found later might be the old one,
    // and not the one the motion event has to bring.
    m_main->showStatus("");
    CCapView* view = openFlickeringCamera(2);
    EXPECT_TRUE(RunUntil([&] {
        return m_main->statusLine()->getText() == ("Test camera   NO.1: " + said).c_str();
    })) << m_main->statusLine()->getText().text();
    EXPECT_TRUE(RunUntil([&] { return !view->motion()->inMotion(); }));
    view->motion()->enable(false);
    // The clip must have been saved although the picture folder failed. Exactly one file shows
    // that one event made one clip.
    EXPECT_EQ(ListFolder(m_home + "/AVI").size(), 1u);
}

// A key file others can read is used, and the window says so at start: an
// operator who started the program from the desktop never sees the terminal.
TEST_F(MainWindowTest, KeyFileOthersCanReadIsShownAtStart) {
    // The current key settings are shared by the whole process. They are kept here and put back
    // once the program has started, so the test key does not reach the tests that run after this
    // one.
    const CKeySettings saved = CKeySettings::current();
    const std::string key = m_home + "/" + CKeySettings::kFileName;
    ASSERT_TRUE(WriteFileBytes(key, "password_key_byte=5a\n"));
    // The mode is set explicitly because the one a new file gets depends on the umask. The warning
    // quotes it as 0644, so it has to be exact.
    ASSERT_EQ(chmod(key.c_str(), 0644), 0);
    CStr warning;
    // The keys are loaded before the window exists, as the window shows the warning while it
    // starts. The call still succeeds: readable by others means a warning, not a refusal.
    ASSERT_TRUE(CKeySettings::loadCurrent(m_home.c_str(), nullptr, &warning));
    startProgram(0);
    CKeySettings::setCurrent(saved);
    EXPECT_EQ("Key file " + key + ": other users can read or change it (mode 0644): make it " +
                  "owner-only (chmod 600)",
              m_main->statusLine()->getText().text());
}

TEST_F(MainWindowTest, ClosingACameraWindowFreesItsDeviceAndEmptiesThePanel) {
    startProgram(1);
    command(CMainWnd::ID_NEW_CAMERA);
    ASSERT_EQ(cameraWindows().size(), 1u);
    // Only the device's entry is kept across the close. It outlives the window, so its inUse can
    // be read afterwards, while a pointer to the view would be stale by then.
    CCameraEntry* entry = cameraWindows()[0]->entry();
    ASSERT_TRUE(RunUntil([&] { return cameraWindows()[0]->displayedFrames() > 0; }));

    click(m_main->mdiClient(), FXMDIClient::ID_MDI_CLOSE, menuEntry(2, "Delete"));
    // The close leaves work queued in the event loop, and it has to run before windows and devices
    // are counted.
    RunPending();
    EXPECT_TRUE(cameraWindows().empty());
    EXPECT_EQ(entry->inUse, 0);
    // With no camera left the panel goes back to its empty state. The threshold there is 12, the
    // same value a camera without stored settings gets, and not the last one shown.
    const CameraPanelState& panel = m_main->controlPanel()->camera();
    EXPECT_STREQ(panel.device.text(), "");
    EXPECT_STREQ(panel.format.text(), "");
    EXPECT_EQ(panel.threshold, 12);
    EXPECT_FALSE(m_main->controlPanel()->scheduleGroupEnabled());

    command(CMainWnd::ID_NEW_CAMERA); // the freed device opens again
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(cameraWindows().size(), 1u);
}

TEST_F(MainWindowTest, RecordWithoutCameraDoesNothing) {
    startProgram(0);
    // A result of 1 means the window handled the command, so having no camera counts as a normal
    // case for the button as well as the menu entry.
    EXPECT_EQ(command(CMainWnd::ID_RECORD, m_main->recordButton()), 1);
    EXPECT_EQ(command(CMainWnd::ID_RECORD, menuEntry(1, "&Record")), 1);
    EXPECT_TRUE(m_messages.empty());
    // This fails only when the settings are marked as changed and the file exists as well. Either
    // one alone is accepted.
    EXPECT_FALSE(m_main->settings().isModified() && HasFile(m_home + "/ombrel.ini"));
}

TEST_F(MainWindowTest, QuitEndsTheEventLoopAndTeardownSavesSettings) {
    startProgram(1);
    command(CMainWnd::ID_NEW_CAMERA);
    CCaptureDevice* device = cameraWindows().at(0)->device();
    ASSERT_TRUE(device->isRunning());
    FXMenuCommand* quit = menuEntry(0, "&Quit");
    // run() does not return before the program quits, so the click has to be scheduled first and
    // is then delivered from inside the loop.
    RunLater([&] { click(quit->getTarget(), quit->getSelector(), quit); });
    EXPECT_EQ(TestApp()->run(), 0);
    // Quit only ends the loop. The settings are written by the teardown, so the file must still be
    // absent here and present after endProgram.
    EXPECT_FALSE(HasFile(m_home + "/ombrel.ini"));
    endProgram();
    EXPECT_NE(readFile("ombrel.ini").find("[DIRECTORY]"), std::string::npos);
}

// The toolkit passes the close on as the application's quit and deletes
// the window, which runs the teardown.
TEST_F(MainWindowTest, CloseBoxEndsTheEventLoopAndTearsDown) {
    startProgram(0);
    RunLater([&] { m_main->close(TRUE); });
    EXPECT_EQ(TestApp()->run(), 0);
    // Closing may already have deleted the window, so its pointer is compared with the root
    // window's children and not dereferenced. If it is gone, m_main is cleared to keep endProgram
    // from using a deleted window.
    bool stillThere = false;
    for (FXWindow* w = TestApp()->getRootWindow()->getFirst(); w; w = w->getNext())
        stillThere |= w == m_main;
    if (!stillThere)
        m_main = nullptr;
    endProgram();
    EXPECT_NE(readFile("ombrel.ini").find("[DIRECTORY]"), std::string::npos);
}

TEST_F(MainWindowTest, ClickIntoAnInactivePreviewShowsThatCamera) {
    startProgram(2);
    command(CMainWnd::ID_NEW_CAMERA);
    command(CMainWnd::ID_NEW_CAMERA);
    std::vector<CCapView*> views = cameraWindows();
    ASSERT_EQ(views.size(), 2u);
    ASSERT_STREQ(m_main->controlPanel()->camera().device.text(), "Test camera   NO.2");
    // The press is handed to the view as if its canvas had sent it. The second camera is active at
    // this point, so the panel can only change if the click makes the first one active.
    views[0]->handle(views[0]->canvas(), FXSEL(SEL_LEFTBUTTONPRESS, CCapView::ID_CANVAS), nullptr);
    EXPECT_STREQ(m_main->controlPanel()->camera().device.text(), "Test camera   NO.1");
    EXPECT_STREQ(m_main->controlPanel()->camera().format.text(), "320 X 240, 15 FPS");
    EXPECT_FALSE(m_main->controlPanel()->camera().detect);

    // Detection is switched on at the second camera while the panel shows the first. The panel has
    // to read the detector's state when the camera becomes active, and cannot rely on what it
    // displayed before.
    ASSERT_TRUE(views[1]->motion()->enable(true));
    views[1]->handle(views[1]->canvas(), FXSEL(SEL_CLICKED, CCapView::ID_CANVAS), nullptr);
    EXPECT_STREQ(m_main->controlPanel()->camera().device.text(), "Test camera   NO.2");
    EXPECT_TRUE(m_main->controlPanel()->camera().detect);
}

TEST_F(MainWindowTest, StatusBarShowsTheActiveCamerasRates) {
    startProgram(1);
    command(CMainWnd::ID_NEW_CAMERA);
    CCapView* view = cameraWindows().at(0);
    // The status timer is fired twice with frames displayed in between, so that the second tick
    // has something to count since the first. A check below refuses a capture rate that begins
    // with 0.0.
    m_main->handle(m_main, FXSEL(SEL_TIMEOUT, CMainWnd::ID_STATUS_TIMER), nullptr);
    ASSERT_TRUE(RunUntil([&] { return view->displayedFrames() >= 5; }));
    m_main->handle(m_main, FXSEL(SEL_TIMEOUT, CMainWnd::ID_STATUS_TIMER), nullptr);
    const std::string text = m_main->rateLabel()->getText().text();
    // rfind with start position 0 can match only at the beginning of the text, so a result of 0
    // means "starts with". The same form is used for other prefixes below.
    EXPECT_EQ(text.rfind("Capture ", 0), 0u) << text;
    EXPECT_NE(text.find(" fps, display "), std::string::npos) << text;
    EXPECT_EQ(text.find("Capture 0.0"), std::string::npos) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(" fps, [0-9]+ dropped, 0 reconnects$"))) << text;
    // The tip holds every count of the camera.
    const std::string tip = m_main->rateLabel()->getTipText().text();
    EXPECT_EQ(tip.rfind("received ", 0), 0u) << tip;
    EXPECT_NE(tip.find(", displayed "), std::string::npos) << tip;
    EXPECT_NE(tip.find(", reconnects 0"), std::string::npos) << tip;

    // With the camera gone the next tick has to clear the label and its tip. Otherwise the rates
    // of a closed camera would stay on display.
    click(m_main->mdiClient(), FXMDIClient::ID_MDI_CLOSE);
    m_main->handle(m_main, FXSEL(SEL_TIMEOUT, CMainWnd::ID_STATUS_TIMER), nullptr);
    EXPECT_STREQ(m_main->rateLabel()->getText().text(), "");
    EXPECT_STREQ(m_main->rateLabel()->getTipText().text(), "");
}

// No real signal is sent. Setting the flag is enough, because the window looks at it from a timer
// inside the event loop and then ends that loop normally with result 0.
TEST_F(MainWindowTest, QuitSignalEndsTheEventLoop) {
    startProgram(0);
    g_quit = 1; // what SIGINT and SIGTERM do
    EXPECT_EQ(TestApp()->run(), 0);
}

// One case of stored camera settings: section holds the lines below the camera's section title,
// and the fields after it are the values expected once the camera is open. name becomes part of
// the test's name, so it may hold only letters, digits and underscores.
struct StoredCameraCase {
    const char* name;
    const char* section;
    int width, height, fps;
    int threshold;
    bool showTime;
    uint32_t colour;
    int startMode;
};

class StoredCameraSettingsTest : public MainWindowTest,
                                 public ::testing::WithParamInterface<StoredCameraCase> {};

TEST_P(StoredCameraSettingsTest, AppliedWhenTheDeviceIsAttached) {
    const StoredCameraCase& c = GetParam();
    // The section title is the camera's full name, with its three blanks before "NO.1". The
    // settings are found by this text.
    std::string text = std::string("[Test camera   NO.1]\r\n") + c.section;
    startProgram(1, text.c_str());
    command(CMainWnd::ID_NEW_CAMERA);
    ASSERT_EQ(cameraWindows().size(), 1u);
    CCapView* view = cameraWindows()[0];
    BITMAPINFOHEADER header;
    int32_t fps;
    ASSERT_TRUE(view->device()->getFormat(header, fps));
    EXPECT_EQ(header.biWidth, c.width);
    EXPECT_EQ(header.biHeight, c.height);
    EXPECT_EQ(fps, c.fps);
    // The threshold is kept in the device's entry and again in the detector. Both must carry the
    // stored value, or the panel and the detection would disagree.
    EXPECT_EQ(view->entry()->motionThreshold, c.threshold);
    EXPECT_EQ(view->motion()->threshold(), c.threshold);
    EXPECT_EQ(view->device()->renderer().showTime(), c.showTime);
    EXPECT_EQ(view->device()->renderer().colour(), c.colour);
    EXPECT_EQ(view->startMode(), c.startMode);
    EXPECT_STREQ(m_main->controlPanel()->camera().format.text(),
                 FXString().format("%d X %d, %d FPS", c.width, c.height, c.fps).text());
}

// The first case shows the values that apply when nothing is stored. In the second, the colour
// 0:255:0 becomes 255 * 256 = 65280, as its middle part goes into the second byte. In the third, a
// size without a frame rate is not a complete format, so the camera stays at 320 x 240 and 15.
const StoredCameraCase kStoredCases[] = {
    {"NoSection", "", 320, 240, 15, 12, true, 255, 0},
    {"FullFormat",
     "IMAGE_WIDTH=640\r\nIMAGE_HEIGHT=480\r\nFRAME_RATE=30\r\nMOTION_THRESHOLD=33\r\n"
     "PREVIEW_TIME=0\r\nTIME_COLOR=0:255:0\r\nSTART_MODE=1\r\n",
     640, 480, 30, 33, false, 255 * 256, 1},
    {"FormatWithoutRateUnchanged", "IMAGE_WIDTH=640\r\nIMAGE_HEIGHT=480\r\n", 320, 240, 15, 12,
     true, 255, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, StoredCameraSettingsTest, ::testing::ValuesIn(kStoredCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, StoredPropertiesAndScheduleTimesAreApplied) {
    startProgram(1, "[Test camera   NO.1]\r\nBRIGHTNESS=40\r\nCONTRAST=-1\r\n"
                    "START=2026-01-02 03:04:05\r\nSTOP=garbage\r\n");
    // A separate device object reads the contrast the camera has by itself. It must release the
    // device before the window's own open, which needs that same device free.
    CCaptureDevice probe;
    ASSERT_TRUE(probe.open(0));
    int32_t contrast, flags;
    ASSERT_TRUE(probe.getProperty(PROPERTY_CONTRAST, contrast, flags));
    probe.release();

    command(CMainWnd::ID_NEW_CAMERA);
    CCapView* view = cameraWindows().at(0);
    int32_t value;
    ASSERT_TRUE(view->device()->getProperty(PROPERTY_BRIGHTNESS, value, flags));
    EXPECT_EQ(value, 40);
    ASSERT_TRUE(view->device()->getProperty(PROPERTY_CONTRAST, value, flags));
    // The stored contrast of -1 means "leave as it is": the value must equal the one read by the
    // probe. Brightness, with a stored 40, is really set.
    EXPECT_EQ(value, contrast);
    const SYSTEMTIME& start = view->scheduleStart();
    EXPECT_EQ(start.wYear, 2026);
    EXPECT_EQ(start.wMonth, 1);
    EXPECT_EQ(start.wDay, 2);
    EXPECT_EQ(start.wHour, 3);
    EXPECT_EQ(start.wMinute, 4);
    EXPECT_EQ(start.wSecond, 5);
    SYSTEMTIME now;
    GetLocalTime(now);
    EXPECT_EQ(view->scheduleStop().wYear, now.wYear); // unreadable: the moment of attaching
}

// By the start-up settings, or by --open-all whatever they say.
TEST_F(MainWindowTest, OpenAllDevicesAtStartTilesThem) {
    // The first case opens the cameras through the settings. In the second the settings say no and
    // the start option alone decides. Each round ends its program, so the next one starts from its
    // own settings text.
    const struct {
        const char* settings;
        bool openAll;
    } cases[] = {{"[STARTUP]\r\nOPEN_VIDEO=1\r\nMAX_VIDEO=1\r\n", false},
                 {"[STARTUP]\r\nOPEN_VIDEO=0\r\nMAX_VIDEO=0\r\n", true}};
    for (const auto& c : cases) {
        startProgram(2, c.settings, c.openAll);
        std::vector<CCapView*> views = cameraWindows();
        ASSERT_EQ(views.size(), 2u) << c.settings;
        EXPECT_TRUE(m_messages.empty());
        // Tiled horizontally: the two windows share the client area's height.
        EXPECT_EQ(views[0]->getWidth(), m_main->mdiClient()->getWidth());
        // Together with the full width checked above, different vertical positions show the
        // windows lying one above the other.
        EXPECT_NE(views[0]->getY(), views[1]->getY());
        endProgram();
    }
}

TEST_F(MainWindowTest, ScheduleMessagesFromAnotherThreadAreHandledOnTheWindowThread) {
    startProgram(1);
    command(CMainWnd::ID_NEW_CAMERA);
    CCapView* view = cameraWindows().at(0);
    // The messages come from a foreign thread. The join makes sure both are queued before the
    // count is read, so a count of zero proves that the sending thread did not run the handler
    // itself.
    std::thread sender([view] {
        view->postMessage(MSG_SCHEDULE_RECORD, 0, 0);
        view->postMessage(MSG_SCHEDULE_RECORD, 1, 0);
    });
    sender.join();
    EXPECT_EQ(view->scheduleMessages(), 0u); // nothing runs before the window's thread does
    EXPECT_TRUE(RunUntil([&] { return view->scheduleMessages() == 2; }));
}

// A minimised camera window gets no pictures, so its camera costs what a
// camera without a window does; restored, it shows pictures again.
TEST_F(MainWindowTest, MinimisedCameraMakesNoPictures) {
    startProgram(1);
    command(CMainWnd::ID_NEW_CAMERA);
    CCapView* view = cameraWindows().at(0);
    CCaptureDevice* device = view->device();
    // The test camera counts the pictures it has drawn, which tells a camera that makes no
    // pictures from a window that merely does not show them.
    CTestCamera* camera = device->testCamera();
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(RunUntil([&] { return view->displayedFrames() >= 5; }));
    click(view, FXMDIChild::ID_MDI_MINIMIZE); // what the window's button does
    ASSERT_TRUE(view->isMinimized());
    RunFor(300); // a picture already on its way still lands
    const uint64_t displayed = view->displayedFrames();
    // Three counts are taken after the window has come to rest. Shown and drawn pictures must then
    // stand still while the count of processed frames goes on, so the minimised camera is still at
    // work.
    const uint32_t drawn = camera->framesDrawn();
    const uint64_t processed = device->counters().processed.load();
    ASSERT_TRUE(RunUntil([&] { return device->counters().processed.load() >= processed + 10; }));
    EXPECT_EQ(view->displayedFrames(), displayed);
    // One more drawn picture is allowed, for a frame that was just being made when the count was
    // read.
    EXPECT_LE(camera->framesDrawn(), drawn + 1);
    click(view, FXMDIChild::ID_MDI_RESTORE);
    ASSERT_FALSE(view->isMinimized());
    EXPECT_TRUE(RunUntil([&] { return view->displayedFrames() >= displayed + 5; }));
}

TEST_F(MainWindowTest, ResizedWindowGetsFramesOfTheNewCanvasSize) {
    startProgram(1);
    command(CMainWnd::ID_NEW_CAMERA);
    CCapView* view = cameraWindows().at(0);
    view->resize(500, 420);
    // The canvas has to grow beyond 400 before the sizes are compared. Without that condition, a
    // picture that fits a canvas not yet resized could end the wait at once.
    ASSERT_TRUE(RunUntil([&] {
        return view->canvas()->getWidth() > 400 &&
               view->pictureWidth() == view->canvas()->getWidth() &&
               view->pictureHeight() == view->canvas()->getHeight();
    }));
}

namespace {

// The menubar's title that opens pane.
FXMenuTitle* TitleOf(FXWindow* parent, FXPopup* pane) {
    // Searches the children depth first, as a title may sit inside a nested menubar. The title is
    // recognised by the pane it opens and not by its text. Null means that no title below parent
    // opens the pane.
    for (FXWindow* w = parent->getFirst(); w; w = w->getNext()) {
        FXMenuTitle* title = dynamic_cast<FXMenuTitle*>(w);
        if (title && title->getMenu() == pane)
            return title;
        if (FXMenuTitle* inside = TitleOf(w, pane))
            return inside;
    }
    return nullptr;
}

// Widgets show their state after the toolkit's update pass.
void RunRefreshPass() {
    TestApp()->forceRefresh();
    RunPending();
}

// A click on the menubar's title of pane, which opens it, then on its entry.
void ClickMenuEntry(CMainWnd* main, int pane, FXWindow* entry) {
    // The assertions in this helper only leave the helper. A caller goes on after a failure here,
    // and its own checks then show that the click had no effect.
    FXMenuTitle* title = TitleOf(main, main->menuPane(pane));
    ASSERT_NE(title, nullptr);
    SendClick(title);
    RunPending();
    ASSERT_TRUE(main->menuPane(pane)->shown());
    // The pointer is moved onto the entry before the click, as a real mouse would do it. The
    // refresh at the end brings the entry's check mark up to date, so callers can read it right
    // away.
    SendEnter(entry);
    SendClick(entry);
    RunPending();
    RunRefreshPass();
}

} // namespace

// "Keep picture proportions" clicked in the View menu: the choice is stored
// (and found again after a restart), and a wide window shows the camera's
// picture unstretched between black bars; clicked again, the picture fills
// the window once more.
TEST_F(MainWindowTest, KeepPictureProportionsLetterboxesThePictureAndIsStored) {
    startProgram(1);
    FXMenuCommand* entry = menuEntry(1, "Keep picture proportions");
    ASSERT_NE(entry, nullptr);
    FXMenuCheck* check = dynamic_cast<FXMenuCheck*>(entry);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(entry->getTarget(), m_main);
    EXPECT_EQ(entry->getSelector(), FXSelector(CMainWnd::ID_KEEP_PROPORTIONS));
    command(CMainWnd::ID_NEW_CAMERA);
    CCapView* view = cameraWindows().at(0);
    BITMAPINFOHEADER header;
    int32_t fps;
    ASSERT_TRUE(view->device()->getFormat(header, fps));
    // An even grey of 200 differs clearly from the black bars, so a pixel tells by its colour
    // alone which of the two it belongs to.
    view->device()->testCamera()->setFrameSequence(
        {std::vector<uint8_t>(header.biSizeImage, 200)}); // light grey, bars stand out
    view->resize(500, 200);
    // Stretched means that the picture starts in the canvas corner and has the canvas size. The
    // same condition is awaited before the option is switched on and after it is switched off.
    const auto fills = [&] {
        return view->pictureLeft() == 0 && view->pictureTop() == 0 &&
               view->pictureWidth() == view->canvas()->getWidth() &&
               view->pictureHeight() == view->canvas()->getHeight();
    };
    ASSERT_TRUE(RunUntil(fills)) << "stretched by default";
    RunRefreshPass();
    EXPECT_FALSE(check->getCheck());

    const auto clickEntry = [&] { ClickMenuEntry(m_main, 1, check); };
    clickEntry();
    // The choice is in the settings as soon as the click has been handled. Writing them to the
    // file comes later, with the end of the program.
    EXPECT_EQ(StoredInt(m_main->settings(), "VIEW", "KEEP_PROPORTIONS"), 1);
    EXPECT_TRUE(check->getCheck());
    const int canvasWidth = view->canvas()->getWidth(), canvasHeight = view->canvas()->getHeight();
    // The changed setting reaches the screen with a later frame. The canvas keeps its size, so a
    // picture narrower than the canvas shows that the new layout has arrived.
    ASSERT_TRUE(RunUntil([&] { return view->pictureWidth() < canvasWidth; }));
    const int left = view->pictureLeft(), width = view->pictureWidth();
    const int height = view->pictureHeight();
    EXPECT_EQ(height, canvasHeight);
    EXPECT_EQ(view->pictureTop(), 0);
    // The width is a whole number of pixels, so the ratio may be off by up to one pixel's share, 1
    // / height. At a height of 150 a 4:3 picture is 200 wide; 201 would change the ratio by 1/150,
    // which is just the tolerance.
    EXPECT_NEAR(double(width) / height, double(header.biWidth) / header.biHeight, 1.0 / height);
    // An odd number of spare columns cannot be split evenly between the two bars, hence one pixel
    // of tolerance.
    EXPECT_NEAR(left, (canvasWidth - width) / 2, 1);
    // Two further frames make sure that the canvas has been painted with the new layout before its
    // pixels are read.
    const uint64_t shown = view->displayedFrames();
    ASSERT_TRUE(RunUntil([&] { return view->displayedFrames() >= shown + 2; }));
    const std::vector<FXColor> screen = WindowPixels(view->canvas());
    const uint32_t* picture = view->pictureData();
    for (int y = 0; y < canvasHeight; ++y)
        for (int x = 0; x < canvasWidth; ++x) {
            const FXColor at = screen[size_t(y) * canvasWidth + x];
            if (x < left || x >= left + width) {
                ASSERT_TRUE(SameRgb(at, FXRGB(0, 0, 0))) << "bar at " << x << "," << y;
                continue;
            }
            // The picture data holds no bars. Its rows are only width pixels long, so the bar to
            // the left is subtracted from the screen column: the screen column left is picture
            // column 0.
            const uint32_t p = picture[size_t(y) * width + (x - left)];
            ASSERT_TRUE(SameRgb(at, FXRGB(DisplayRed(p), DisplayGreen(p), DisplayBlue(p))))
                << "picture at " << x << "," << y << " left " << left << " width " << width
                << " canvas " << canvasWidth << "x" << canvasHeight << " screen " << std::hex << at
                << " picture " << p;
        }
    // Comparing the screen with the picture data would also pass if both were black. The grey in
    // the middle shows that the camera's own picture arrived.
    EXPECT_TRUE(SameRgb(screen[size_t(canvasHeight / 2) * canvasWidth + canvasWidth / 2],
                        FXRGB(200, 200, 200)));

    clickEntry();
    EXPECT_EQ(StoredInt(m_main->settings(), "VIEW", "KEEP_PROPORTIONS"), 0);
    EXPECT_FALSE(check->getCheck());
    EXPECT_TRUE(RunUntil(fills)) << "stretched again";

    // A third click switches the option on again, so the restart has to bring back a value that
    // differs from the default.
    clickEntry();
    endProgram(); // saves the settings
    startProgram(1);
    RunRefreshPass();
    // The entry has to be looked up again, because the widgets of the first run went with its
    // window.
    check = dynamic_cast<FXMenuCheck*>(menuEntry(1, "Keep picture proportions"));
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->getCheck()) << "kept over a restart";
    command(CMainWnd::ID_NEW_CAMERA);
    view = cameraWindows().at(0);
    view->resize(500, 200);
    EXPECT_TRUE(RunUntil([&] { return view->pictureLeft() > 0; }));
}

// Fixture for what the program hands to the desktop to open. A RecordingOpener is in place for the
// length of the test, and what it was asked to open is read from the file "opened" in the test's
// home folder.
class DesktopOpenTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // The base SetUp may have skipped the test. SetUp of this class still goes on after that,
        // so it has to look and leave by itself, or it would prepare an opener for a test that
        // does not run.
        if (IsSkipped())
            return;
        m_opener = std::make_unique<RecordingOpener>(m_home);
    }
    void TearDown() override {
        // The opener depends on the folder the base fixture prepared, so it goes first.
        m_opener.reset();
        MainWindowTest::TearDown();
    }
    std::string opened() {
        // The opener runs as a process of its own, so its file appears some time after the command
        // has returned. The wait is limited to ten seconds; the caller's comparison reports a file
        // that did not come.
        RunUntil([&] { return HasFile(m_home + "/opened"); }, 10000);
        return readFile("opened");
    }
    // The program started with Play's chooser answering film.avi: what Help
    // and Play each open.
    struct OpenCase {
        FXSelector command;
        std::string path;
    };
    std::vector<OpenCase> startForHelpAndPlay() {
        startProgram(0);
        // The chooser would wait for an operator, so it is replaced by a function that answers at
        // once. Help does not use it; Play takes its answer as the chosen file.
        m_main->setFileChooser([this](FXWindow*, const char*, const char*, const FXString&) {
            return FXString((m_home + "/film.avi").c_str());
        });
        return {{CMainWnd::ID_HELP, m_home + "/index.htm"},
                {CMainWnd::ID_PLAY, m_home + "/film.avi"}};
    }
    std::unique_ptr<RecordingOpener> m_opener;
};

TEST_F(DesktopOpenTest, PlayAsksForAFilmInTheAviFolderAndOpensTheChosenFile) {
    startProgram(0);
    std::string title, patterns, folder;
    // The name holds blanks, quotes, a semicolon and a command substitution. Passed through a
    // shell it would be split or would run "touch x". The test expects the name to arrive whole as
    // one line and no file x to appear.
    const std::string chosen = m_home + "/my film; $(touch x) 'one'.avi";
    m_main->setFileChooser([&](FXWindow*, const char* t, const char* p, const FXString& f) {
        title = t;
        patterns = p;
        folder = f.text();
        return FXString(chosen.c_str());
    });
    command(CMainWnd::ID_PLAY, menuEntry(1, "&Play"));
    EXPECT_EQ(title, "Choose a film file.");
    EXPECT_EQ(patterns, "Movie(*.avi)");
    EXPECT_EQ(folder, m_home + "/AVI");
    EXPECT_EQ(opened(), chosen + "\n");
    EXPECT_FALSE(HasFile(m_home + "/x"));
}

TEST_F(DesktopOpenTest, CancelledPlayOpensNothing) {
    startProgram(0);
    // An empty answer from the chooser means that the operator cancelled.
    m_main->setFileChooser(
        [](FXWindow*, const char*, const char*, const FXString&) { return FXString(); });
    command(CMainWnd::ID_PLAY);
    // The condition never becomes true, so this just keeps the event loop turning for 300 ms, time
    // in which a wrongly started opener could leave its mark.
    RunUntil([] { return false; }, 300);
    EXPECT_FALSE(HasFile(m_home + "/opened"));
}

TEST_F(DesktopOpenTest, HelpOpensTheInstalledHelpPage) {
    startProgram(0);
    command(CMainWnd::ID_HELP, menuEntry(3, "Help"));
    EXPECT_EQ(opened(), m_home + "/index.htm\n");
    EXPECT_NE(readFile("index.htm").find("<html"), std::string::npos);
}

// Without xdg-open, Help and Play tell the operator what is missing and log it.
TEST_F(DesktopOpenTest, MissingOpenerIsReportedAndLogged) {
    const std::string noOpener = m_home + "/bin-without-opener";
    mkdir(noOpener.c_str(), 0755);
    // The search path is reduced to one empty folder, so xdg-open cannot be found even on a
    // machine that has it installed.
    setenv("PATH", noOpener.c_str(), 1);
    for (const OpenCase& c : startForHelpAndPlay()) {
        m_messages.clear();
        // The log grows through the test. Searching from its present end keeps a line of the round
        // before from counting for this one, and the line breaks around the expected text make
        // sure it is a whole line.
        const size_t logStart = LogText().size();
        command(c.command);
        const std::string expected =
            c.path + " cannot be opened: the program xdg-open cannot be started (No such file or "
                     "directory). Install the package xdg-utils, which provides it.";
        ASSERT_EQ(m_messages.size(), 1u) << c.path;
        EXPECT_EQ(m_messages[0].caption, "Ombrel");
        EXPECT_EQ(m_messages[0].kind, CMainWnd::MessageKind::Error);
        EXPECT_EQ(m_messages[0].text, expected);
        EXPECT_NE(LogText().find("\n" + expected + "\n", logStart), std::string::npos);
    }
}

// A viewer that starts but finds no program for the file (Help and Play
// alike) is shown to the operator and logged, once.
TEST_F(DesktopOpenTest, ViewerWithoutProgramIsReportedAndLogged) {
    // The script leaves a mark and ends with status 3, the number the message has to quote.
    // Writing through a stream keeps the mode of a file that exists already, and the script relies
    // on that to be executable.
    std::ofstream(m_home + "/xdg-open") << "#!/bin/sh\ntouch " << m_home << "/ran\nexit 3\n";
    for (const OpenCase& c : startForHelpAndPlay()) {
        SCOPED_TRACE(c.path);
        m_messages.clear();
        // The mark of the round before is removed, so that the wait below really sees this round's
        // script run.
        std::remove((m_home + "/ran").c_str());
        const size_t logStart = LogText().size();
        command(c.command);
        EXPECT_TRUE(m_messages.empty()); // the viewer has not ended yet
        ASSERT_TRUE(RunUntil([&] { return HasFile(m_home + "/ran"); }));
        const std::string expected = "xdg-open could not open " + c.path +
                                     " (exit status 3): no program for this kind of file is "
                                     "set up";
        // The script's end is noticed later than its start, on a tick of the status timer, so the
        // box has to be awaited. Waiting on beyond the next tick then shows that the failure is
        // reported once only.
        ASSERT_TRUE(RunUntil([&] { return !m_messages.empty(); }, 5000));
        RunFor(1200); // a second status tick adds nothing
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0].caption, "Ombrel");
        EXPECT_EQ(m_messages[0].kind, CMainWnd::MessageKind::Error);
        EXPECT_EQ(m_messages[0].text, expected);
        EXPECT_NE(LogText().find("\n" + expected + "\n", logStart), std::string::npos);
    }
}

// Fixture for recordings: it opens one camera, builds schedule times relative to now, and looks at
// the films through ls and ffprobe. Films are thus checked as files from outside, not by what the
// program says about them.
class RecordingTest : public MainWindowTest {
  protected:
    CCapView* openCamera(const char* settingsText = nullptr) {
        startProgram(1, settingsText);
        command(CMainWnd::ID_NEW_CAMERA);
        return cameraWindows().at(0);
    }
    // Local time seconds_from_now ahead, as the date-time pickers give it.
    static SYSTEMTIME LocalIn(int seconds_from_now) {
        // localtime_r counts years from 1900 and months from 0, and SYSTEMTIME holds the real
        // numbers: 126 and 0 become 2026 and 1. The weekday stands before the day of the month in
        // the initialiser. Milliseconds are 0, so a time built here can lie up to a second nearer
        // than asked for.
        const time_t when = time(nullptr) + seconds_from_now;
        tm local;
        localtime_r(&when, &local);
        return SYSTEMTIME{uint16_t(local.tm_year + 1900), uint16_t(local.tm_mon + 1),
                          uint16_t(local.tm_wday),        uint16_t(local.tm_mday),
                          uint16_t(local.tm_hour),        uint16_t(local.tm_min),
                          uint16_t(local.tm_sec),         0};
    }
    // File names in the recording folder (the default one when folder is empty).
    std::vector<std::string> recordings(const std::string& folder = "") {
        std::vector<std::string> names;
        // The listing is written outside the film folder, so it does not count itself as a
        // recording. A folder that does not exist gives an empty listing and so an empty list.
        std::string listing = m_home + "/list.txt";
        const std::string listed = folder.empty() ? m_home + "/AVI" : folder;
        std::system(("ls '" + listed + "' > '" + listing + "' 2>/dev/null").c_str());
        std::ifstream in(listing);
        for (std::string line; std::getline(in, line);)
            names.push_back(line);
        return names;
    }
    // Frames that ffprobe counts in a recording.
    int framesIn(const std::string& name) {
        // ffprobe decodes the film to count its frames, so a file that cannot be decoded does not
        // pass for a good one. If it prints nothing, atoi makes 0 of it and the callers' lower
        // limits fail.
        const std::string out = m_home + "/frames.txt";
        std::system(("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                     "stream=nb_read_frames -of csv=p=0 '" +
                     m_home + "/AVI/" + name + "' > '" + out + "'")
                        .c_str());
        return atoi(readFile("frames.txt").c_str());
    }
};

TEST_F(RecordingTest, RecordImmediatelyWritesAFilmIntoTheAviFolder) {
    CCapView* view = openCamera();
    CCaptureDevice* device = view->device();
    command(CMainWnd::ID_RECORD, m_main->recordButton());
    ASSERT_TRUE(device->isRecording());
    EXPECT_STREQ(view->getTitle().text(), "Test camera   NO.1, recording...");
    EXPECT_FALSE(m_main->controlPanel()->scheduleGroupEnabled());
    const uint64_t before = device->counters().processed.load();
    // Ten processed frames are awaited while the recording runs, but only five are demanded of the
    // film. The margin keeps the test from depending on which frames reached the file before the
    // stop.
    ASSERT_TRUE(RunUntil([&] { return device->counters().processed.load() >= before + 10; }));

    command(CMainWnd::ID_RECORD, menuEntry(1, "&Record"));
    EXPECT_FALSE(device->isRecording());
    EXPECT_STREQ(view->getTitle().text(), "Test camera   NO.1");
    EXPECT_TRUE(m_main->controlPanel()->scheduleGroupEnabled());
    EXPECT_TRUE(m_messages.empty());
    const std::vector<std::string> files = recordings();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind("Test camera   NO.1 ", 0), 0u) << files[0];
    // The name ends in the time of recording, which the test cannot foresee. So the beginning is
    // compared as text and the rest only by its length, against a sample of the same form.
    EXPECT_EQ(files[0].size(), std::string("Test camera   NO.1 07-04-130509.avi").size());
    EXPECT_GE(framesIn(files[0]), 5);
}

TEST_F(RecordingTest, UncreatableFolderIsReportedAndNothingRecords) {
    // No folder can be created below /proc, not even by root, so the failure does not depend on
    // who runs the test.
    CCapView* view = openCamera("[DIRECTORY]\r\nAVI=/proc/ombrel-no-such-place/AVI\r\n");
    command(CMainWnd::ID_RECORD);
    EXPECT_FALSE(view->device()->isRecording());
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].caption, "Error");
    EXPECT_EQ(m_messages[0].text,
              "The directory /proc/ombrel-no-such-place/AVI for saving AVI files can not be "
              "created");
    EXPECT_EQ(m_messages[0].kind, CMainWnd::MessageKind::Error);
    EXPECT_STREQ(view->getTitle().text(), "Test camera   NO.1");
}

// One trailing '/' of the folder is dropped: both spellings record into it.
TEST_F(RecordingTest, FolderWithOrWithoutTrailingSlashGivesTheSamePlace) {
    for (const char* slash : {"", "/"}) {
        // The process number in the name keeps test runs going on at the same time out of each
        // other's folder.
        const std::string folder = std::string("/tmp/ombrel-clips-") + std::to_string(getpid());
        const std::string settings = "[DIRECTORY]\r\nAVI=" + folder + slash + "\r\n";
        CCapView* view = openCamera(settings.c_str());
        // The first call starts the recording and the second one stops it. The film file exists
        // although no frames were awaited in between.
        ASSERT_TRUE(view->toggleRecording());
        ASSERT_TRUE(view->toggleRecording());
        const std::vector<std::string> files = recordings(folder);
        ASSERT_EQ(files.size(), 1u) << "folder written with '" << slash << "'";
        EXPECT_EQ(files[0].rfind("Test camera   NO.1 ", 0), 0u) << files[0];
        EXPECT_TRUE(m_messages.empty());
        // The folder has to go before the next round, which uses the same one and again expects
        // exactly one film.
        std::system(("rm -rf '" + folder + "'").c_str());
        endProgram();
    }
}

// The compressor the panel shows cannot take the camera's format (x264
// needs even sizes): the operator is told, nothing records.
TEST_F(RecordingTest, UnopenableCompressorIsReported) {
    CCapView* view = openCamera("[CODEC]\r\nDRIVER=H.264 / AVC video (x264)\r\n"
                                "[Test camera   NO.1]\r\nIMAGE_WIDTH=176\r\nIMAGE_HEIGHT=131\r\n"
                                "FRAME_RATE=15\r\n");
    // The stored compressor is only selected if the machine offers it. Where the panel shows
    // another one, the case cannot be set up and the test is skipped.
    if (!m_main->panelValues().snapshot().compressor.equals("H.264 / AVC video (x264)"))
        GTEST_SKIP() << "no H.264 encoder on this machine";
    command(CMainWnd::ID_RECORD);
    EXPECT_FALSE(view->device()->isRecording());
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].caption, "Error");
    // Only the beginning of the text is compared. What follows the colon is the reason for the
    // refusal, and its wording is left open.
    EXPECT_EQ(
        m_messages[0].text.rfind("Failed to initialize compressor\n\nH.264 / AVC video (x264) "
                                 "can not record frames of 176 x 131: ",
                                 0),
        0u)
        << m_messages[0].text;
    EXPECT_STREQ(view->getTitle().text(), "Test camera   NO.1");
    EXPECT_TRUE(recordings().empty());
}

// Arming one camera's schedule leaves the other camera's mode and recording alone.
TEST_F(RecordingTest, TwoCamerasKeepTheirOwnModesAndSchedules) {
    startProgram(2);
    command(CMainWnd::ID_NEW_CAMERA);
    command(CMainWnd::ID_NEW_CAMERA);
    std::vector<CCapView*> views = cameraWindows();
    ASSERT_EQ(views.size(), 2u);
    // Makes a camera the active one and lets the event loop settle, as the Record command and the
    // panel both go by the active camera.
    const auto activate = [this](CCapView* view) {
        m_main->mdiClient()->setActiveChild(view);
        RunPending();
    };
    views[0]->setStartMode(CCapView::START_BY_SCHEDULE);
    // The times lie one and two minutes ahead, so the schedule stays armed without firing while
    // the test runs.
    views[0]->setScheduleStart(LocalIn(60));
    views[0]->setScheduleStop(LocalIn(120));
    activate(views[0]);
    ASSERT_EQ(m_main->currentCamera(), views[0]);
    command(CMainWnd::ID_RECORD);
    ASSERT_TRUE(views[0]->schedule()->isArmed()) << (m_messages.empty() ? "" : m_messages[0].text);
    activate(views[1]);
    // The first camera's mode must not have leaked into the second one. If it had, the next Record
    // command would arm a schedule where it should start recording at once.
    EXPECT_EQ(views[1]->startMode(), CCapView::START_IMMEDIATELY);
    EXPECT_TRUE(m_main->controlPanel()->scheduleGroupEnabled());
    command(CMainWnd::ID_RECORD);
    EXPECT_TRUE(views[1]->device()->isRecording());
    EXPECT_FALSE(views[1]->schedule()->isArmed());
    EXPECT_TRUE(views[0]->schedule()->isArmed());
    EXPECT_FALSE(views[0]->device()->isRecording());
    // The same command stops the second camera's recording, and the first camera's schedule has to
    // stay armed through that as well.
    command(CMainWnd::ID_RECORD);
    EXPECT_FALSE(views[1]->device()->isRecording());
    EXPECT_TRUE(views[0]->schedule()->isArmed());
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(RecordingTest, ScheduleWithTimesNotAheadIsRefused) {
    CCapView* view = openCamera();
    view->setStartMode(CCapView::START_BY_SCHEDULE); // both times are the moment of attaching
    command(CMainWnd::ID_RECORD);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].caption, "Error settings");
    EXPECT_EQ(m_messages[0].text.rfind("Please check your schedule time setting!", 0), 0u);
    EXPECT_FALSE(view->schedule()->isArmed());
    EXPECT_TRUE(m_main->controlPanel()->scheduleGroupEnabled());
}

TEST_F(RecordingTest, RecordCommandCancelsAWaitingScheduleWithoutRecording) {
    CCapView* view = openCamera();
    view->setStartMode(CCapView::START_BY_SCHEDULE);
    view->setScheduleStart(LocalIn(60));
    view->setScheduleStop(LocalIn(120));
    command(CMainWnd::ID_RECORD);
    ASSERT_TRUE(view->schedule()->isArmed());
    EXPECT_FALSE(m_main->controlPanel()->scheduleGroupEnabled());
    // While a schedule is waiting, Record means cancel: nothing starts, and the panel's schedule
    // group can be used again.
    command(CMainWnd::ID_RECORD);
    EXPECT_FALSE(view->schedule()->isArmed());
    EXPECT_TRUE(m_main->controlPanel()->scheduleGroupEnabled());
    // Time for a message the cancelled schedule might still have sent. A recording started by it
    // would show in the two checks that follow.
    RunUntil([] { return false; }, 300);
    EXPECT_FALSE(view->device()->isRecording());
    EXPECT_TRUE(recordings().empty());
}

TEST_F(RecordingTest, ScheduledRecordingStartsAndStopsByItself) {
    CCapView* view = openCamera();
    view->setStartMode(CCapView::START_BY_SCHEDULE);
    // Whole seconds: a start 2-3 s ahead is still ahead when a loaded
    // machine arms it.
    view->setScheduleStart(LocalIn(3));
    view->setScheduleStop(LocalIn(5));
    command(CMainWnd::ID_RECORD);
    ASSERT_TRUE(view->schedule()->isArmed());
    ASSERT_TRUE(RunUntil([&] { return view->device()->isRecording(); }))
        << view->scheduleMessages() << " messages, " << m_messages.size() << " boxes "
        << (m_messages.empty() ? "" : m_messages[0].text) << " armed "
        << view->schedule()->isArmed();
    EXPECT_STREQ(view->getTitle().text(), "Test camera   NO.1, recording...");
    // Both have to be over. A stopped recording with the schedule still armed would leave the
    // panel's schedule group locked.
    ASSERT_TRUE(
        RunUntil([&] { return !view->device()->isRecording() && !view->schedule()->isArmed(); }));
    EXPECT_STREQ(view->getTitle().text(), "Test camera   NO.1");
    EXPECT_TRUE(m_main->controlPanel()->scheduleGroupEnabled());
    EXPECT_EQ(recordings().size(), 1u);
    EXPECT_TRUE(m_messages.empty());
}

// A schedule left armed when the program ended is armed again when it
// starts and opens the camera: the clock on the picture, the status bar, the
// panel's schedule group and the log say so. A start time already passed
// records at once; a stop time passed arms nothing and asks nothing.
TEST_F(RecordingTest, StoredScheduleIsArmedAgainAtStart) {
    // The times are offsets in seconds from now, and start mode 1 selects the schedule. logged is
    // null where the log must not mention a schedule at all, as for the camera set to start
    // immediately.
    const struct {
        const char* name;
        int startMode;
        int start_s, stop_s; // from now
        bool armed, recording;
        const char* logged; // after the camera's name; %1 start, %2 stop
    } cases[] = {
        {"ahead", 1, 60, 120, true, false, "re-armed: start %1, stop %2\n"},
        {"start passed", 1, -60, 120, true, true,
         "re-armed: start %1 has passed, recording now until %2\n"},
        {"stop passed", 1, -120, -60, false, false, "not re-armed: its stop time %2 has passed\n"},
        {"immediately", 0, 60, 120, false, false, nullptr},
    };
    for (const auto& c : cases) {
        const size_t logStart = LogText().size();
        // The two texts are made once and used twice, in the settings and in the expected log
        // line. The clock moving on during the test therefore cannot make them differ.
        const std::string start = FormatDateTime(LocalIn(c.start_s)).c_str();
        const std::string stop = FormatDateTime(LocalIn(c.stop_s)).c_str();
        const std::string settings = "[STARTUP]\r\nOPEN_VIDEO=1\r\n[Test camera   NO.1]\r\n"
                                     "START_MODE=" +
                                     std::to_string(c.startMode) + "\r\nSTART=" + start +
                                     "\r\nSTOP=" + stop + "\r\n";
        startProgram(1, settings.c_str());
        ASSERT_EQ(cameraWindows().size(), 1u) << c.name;
        CCapView* view = cameraWindows()[0];
        EXPECT_EQ(view->schedule()->isArmed(), c.armed) << c.name;
        EXPECT_EQ(m_main->controlPanel()->scheduleGroupEnabled(), !c.armed) << c.name;
        FXLabel* status = m_main->recordingLabel();
        // A recording that the schedule started counts twice in the status bar, once as recording
        // and once as armed, because its stop time is still to come.
        const std::string expected = !c.armed      ? ""
                                     : c.recording ? "1 camera recording, 1 schedule armed"
                                                   : "1 schedule armed";
        EXPECT_TRUE(RunUntil([&] {
            return view->recordingShown() == c.recording && view->scheduleShown() == c.armed &&
                   status->getText().text() == expected && view->displayedFrames() > 3;
        })) << c.name
            << ": " << status->getText().text();
        const std::string log = LogText().substr(logStart);
        const std::string prefix = "\nRecording schedule of camera Test camera   NO.1 ";
        if (c.logged) {
            // Puts a value in place of a two-character token. A text without the token stays as it
            // is: the line for a passed stop time names no start, so filling %1 changes nothing
            // there.
            const auto fill = [](std::string text, const char* token, const std::string& value) {
                const size_t at = text.find(token);
                return at == std::string::npos ? text : text.replace(at, 2, value);
            };
            const std::string line = fill(fill(prefix + c.logged, "%1", start), "%2", stop);
            EXPECT_NE(log.find(line), std::string::npos) << c.name << ": " << line << "\n" << log;
            // Nobody asked for it just now: the status bar tells, no box.
            EXPECT_TRUE(RunUntil([&] {
                return "\n" + std::string(m_main->statusLine()->getNormalText().text()) + "\n" ==
                       line;
            })) << c.name
                << ": " << m_main->statusLine()->getNormalText().text();
        } else
            EXPECT_EQ(log.find(prefix), std::string::npos) << c.name << "\n" << log;
        // The text after << is evaluated only if the check fails, and then the list has an entry.
        // That is why at(0) does not throw on the empty list of a good run.
        EXPECT_TRUE(m_messages.empty()) << c.name << ": " << m_messages.at(0).text;
        endProgram();
        // Films and the saved settings are removed so that the next case starts with its own
        // settings and not with those this one left.
        std::system(("rm -rf '" + m_home + "/AVI' '" + m_home + "/ombrel.ini'").c_str());
    }
}

// Recording and an armed schedule show on the picture and in the status
// bar; the title stays as it is.
TEST_F(RecordingTest, RecordingAndArmedScheduleAreMarked) {
    startProgram(2);
    command(CMainWnd::ID_NEW_CAMERA);
    command(CMainWnd::ID_NEW_CAMERA);
    std::vector<CCapView*> views = cameraWindows();
    ASSERT_EQ(views.size(), 2u);
    FXLabel* status = m_main->recordingLabel();
    RunFor(100);
    EXPECT_STREQ(status->getText().text(), "");
    EXPECT_FALSE(views[1]->recordingShown() || views[1]->scheduleShown());

    // The camera opened last is the active one, so this command goes to the second camera and
    // leaves the first free for the schedule.
    command(CMainWnd::ID_RECORD); // the second camera is active
    ASSERT_TRUE(views[1]->device()->isRecording());
    views[0]->setStartMode(CCapView::START_BY_SCHEDULE);
    views[0]->setScheduleStart(LocalIn(60));
    views[0]->setScheduleStop(LocalIn(120));
    m_main->mdiClient()->setActiveChild(views[0]);
    command(CMainWnd::ID_RECORD);
    ASSERT_TRUE(views[0]->schedule()->isArmed());
    ASSERT_TRUE(RunUntil([&] {
        return views[1]->recordingShown() && !views[1]->scheduleShown() &&
               views[0]->scheduleShown() && !views[0]->recordingShown();
    }));
    // The status bar follows at the toolkit's next update pass (at the latest
    // with the status timer), not with each picture.
    EXPECT_TRUE(RunUntil([&] {
        return status->getText() == "1 camera recording, 1 schedule armed" && status->shown();
    })) << status->getText().text();
    EXPECT_STREQ(views[1]->getTitle().text(), "Test camera   NO.2, recording...");
    EXPECT_STREQ(views[0]->getTitle().text(), "Test camera   NO.1");
    // The red dot sits in the bottom left corner of the picture.
    const int width = views[1]->pictureWidth(), height = views[1]->pictureHeight();
    // The pixel lies 14 columns from the left edge and 14 rows up from the bottom: in a picture of
    // 320 x 240 that is column 14 in row 226.
    EXPECT_EQ(views[1]->pictureData()[(height - 14) * width + 14], DisplayColour(255, 0, 0));

    // The first camera is still active here, so Record cancels its schedule. After the switch to
    // the second camera the same command stops a recording.
    command(CMainWnd::ID_RECORD); // cancels the schedule
    m_main->mdiClient()->setActiveChild(views[1]);
    command(CMainWnd::ID_RECORD); // stops the recording
    ASSERT_TRUE(
        RunUntil([&] { return !views[0]->scheduleShown() && !views[1]->recordingShown(); }));
    // With nothing to report the label must be hidden as well as empty.
    EXPECT_TRUE(RunUntil([&] { return status->getText().empty() && !status->shown(); }))
        << status->getText().text();
    EXPECT_TRUE(m_messages.empty());
}

// A camera whose stream drops out while it records and detects: the title,
// the picture and the status bar say so, the detector rests (the panel still
// shows it chosen), and when the stream is back everything carries on, the
// recording as one film that reads whole.
TEST_F(RecordingTest, LostStreamIsShownAndTheRecordingGoesOnAsOneFilm) {
    CCapView* view = openCamera();
    CCaptureDevice* device = view->device();
    CTestCamera* camera = device->testCamera();
    BITMAPINFOHEADER header;
    int32_t fps;
    ASSERT_TRUE(device->getFormat(header, fps));
    // A picture that never changes gives the detector nothing to find, so a motion event could
    // only come from the loss of the stream. It also makes the notice easy to tell from the
    // picture on the screen.
    camera->setFrameSequence({std::vector<uint8_t>(header.biSizeImage, 60)});
    ASSERT_TRUE(view->switchDetection(true));
    command(CMainWnd::ID_RECORD, m_main->recordButton());
    ASSERT_TRUE(device->isRecording());
    FXLabel* status = m_main->recordingLabel();
    uint64_t processed = device->counters().processed.load();
    ASSERT_TRUE(RunUntil([&] { return device->counters().processed.load() >= processed + 10; }));
    // The middle of the canvas, where the notice goes.
    const auto middle = [&](const std::function<bool(FXColor)>& match) {
        const std::vector<FXColor> pixels = WindowPixels(view->canvas());
        const int width = view->canvas()->getWidth(), height = view->canvas()->getHeight();
        int count = 0;
        for (int y = height / 2 - 10; y <= height / 2 + 10; ++y)
            for (int x = width / 4; x < width * 3 / 4; ++x)
                count += match(pixels[y * width + x]) ? 1 : 0;
        return count;
    };
    // Builds a test for one colour, to be handed to middle.
    const auto is = [](FXColor colour) {
        return [colour](FXColor pixel) { return SameRgb(pixel, colour); };
    };

    // The even grey frame as the screen shows it.
    const std::vector<FXColor> before = WindowPixels(view->canvas());
    // The sample lies on the middle row but at column 10, outside the band where the notice will
    // appear. It is taken from the screen and not assumed to be 60, so the comparison uses the
    // colour as it is really displayed.
    const FXColor picture =
        before[(view->canvas()->getHeight() / 2) * view->canvas()->getWidth() + 10];
    const int width = view->canvas()->getWidth();
    // Before the loss the whole band has the picture's colour. On a canvas 320 wide that makes 21
    // * (240 - 80) = 3360 pixels.
    ASSERT_EQ(middle(is(picture)), 21 * (width * 3 / 4 - width / 4));

    camera->setStreamLost(true);
    ASSERT_TRUE(RunUntil([&] { return view->isReconnecting() && view->reconnectingShown(); }));
    EXPECT_STREQ(view->getTitle().text(), "Test camera   NO.1, recording..., reconnecting...");
    EXPECT_TRUE(RunUntil([&] {
        return status->getText() == "1 camera recording, 1 camera reconnecting";
    })) << status->getText().text();
    // The notice is recognised by its colours, white letters on black. The limits are far below
    // what a text needs, so they do not depend on the exact font.
    EXPECT_GT(middle(is(FXRGB(255, 255, 255))), 20);
    EXPECT_GT(middle(is(FXRGB(0, 0, 0))), 200);
    // The detector pauses while its check box stays ticked. The tick shows the operator's choice,
    // and that choice has to survive the interruption.
    EXPECT_FALSE(device->detectorEnabled());
    EXPECT_TRUE(m_main->controlPanel()->widgets().detectCheck->getCheck());
    EXPECT_TRUE(device->isRecording());
    processed = device->counters().processed.load();
    RunFor(500);
    // No frame may pass while the stream is gone. The same count then serves further down as the
    // base for the frames that follow the return.
    EXPECT_EQ(device->counters().processed.load(), processed);

    const uint64_t displayed = view->displayedFrames();
    camera->setStreamLost(false);
    ASSERT_TRUE(RunUntil([&] {
        return !view->isReconnecting() && view->displayedFrames() >= displayed + 5 &&
               !view->reconnectingShown();
    }));
    EXPECT_STREQ(view->getTitle().text(), "Test camera   NO.1, recording...");
    EXPECT_TRUE(RunUntil([&] { return status->getText() == "1 camera recording, 1 reconnect"; }))
        << status->getText().text();
    // No pixel of the band may differ from the picture's colour any more, so the notice has left
    // no traces on the canvas.
    EXPECT_TRUE(
        RunUntil([&] { return middle([&](FXColor pixel) { return !is(picture)(pixel); }) == 0; }));
    EXPECT_TRUE(device->detectorEnabled());
    // Neither the loss nor the return of the picture may count as motion, otherwise a broken
    // connection would raise an alarm.
    EXPECT_EQ(view->motion()->motionFramesPosted(), 0u);
    EXPECT_EQ(device->counters().reconnects.load(), 1u);
    ASSERT_TRUE(RunUntil([&] { return device->counters().processed.load() >= processed + 10; }));
    // Fired by hand so that the label holds the present counts when it is read. A single reconnect
    // has to appear in the singular.
    m_main->handle(m_main, FXSEL(SEL_TIMEOUT, CMainWnd::ID_STATUS_TIMER), nullptr);
    const std::string rate = m_main->rateLabel()->getText().text();
    EXPECT_TRUE(std::regex_search(rate, std::regex(" dropped, 1 reconnect$"))) << rate;

    command(CMainWnd::ID_RECORD, m_main->recordButton());
    ASSERT_FALSE(device->isRecording());
    EXPECT_STREQ(view->getTitle().text(), "Test camera   NO.1");
    const std::vector<std::string> files = recordings();
    ASSERT_EQ(files.size(), 1u);
    int exitStatus = -1;
    // The order of the redirections matters: errors go to the pipe first, and only then is the
    // normal output dropped. The result therefore holds nothing but ffprobe's complaints, and an
    // empty one means the film reads without errors across the gap.
    const std::string errors = RunCommand(
        "ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" +
            m_home + "/AVI/" + files[0] + "' 2>&1 >/dev/null",
        &exitStatus);
    EXPECT_EQ(exitStatus, 0);
    EXPECT_EQ(errors, "");
    // Ten frames were awaited before the loss and ten after the return. Twenty in a single file
    // show that both parts went into the same film.
    EXPECT_GE(framesIn(files[0]), 20);
    const std::string stats = view->statsLine().text();
    EXPECT_EQ(stats.rfind("Test camera   NO.1: received ", 0), 0u) << stats;
    EXPECT_NE(stats.find(", reconnects 1; processed "), std::string::npos) << stats;
    view->switchDetection(false);
    EXPECT_TRUE(m_messages.empty());
}

// A scheduled recording runs when its window closes or the program quits:
// the schedule's thread ends before anything it posts to goes, the film is
// finished, and the log tells the story.
TEST_F(RecordingTest, ClosingOrQuittingDuringAScheduledRecordingEndsItCleanly) {
    const struct {
        const char* name;
        bool quit;
    } cases[] = {{"window closed", false}, {"program quit", true}};
    for (const auto& c : cases) {
        const size_t logStart = LogText().size();
        CCapView* view = openCamera();
        view->setStartMode(CCapView::START_BY_SCHEDULE);
        view->setScheduleStart(LocalIn(3));
        // The stop time is an hour away, so the schedule is still running when the window closes
        // and has to be ended by the close itself.
        view->setScheduleStop(LocalIn(3600));
        command(CMainWnd::ID_RECORD);
        ASSERT_TRUE(view->schedule()->isArmed()) << c.name;
        // The title is awaited and not the device's state, as it changes on the window's thread,
        // once the schedule's message has been handled there.
        ASSERT_TRUE(RunUntil([&] {
            return std::string(view->getTitle().text()) == "Test camera   NO.1, recording...";
        })) << c.name;
        const uint64_t before = view->device()->counters().processed.load();
        ASSERT_TRUE(
            RunUntil([&] { return view->device()->counters().processed.load() >= before + 5; }));
        // Either way leads through endProgram before the film is looked at. The view is not used
        // after this point, as it is gone in both cases.
        if (c.quit) {
            endProgram();
        } else {
            click(m_main->mdiClient(), FXMDIClient::ID_MDI_CLOSE, menuEntry(2, "Delete"));
            RunFor(200);
            EXPECT_TRUE(cameraWindows().empty()) << c.name;
            EXPECT_FALSE(m_main->controlPanel()->scheduleGroupEnabled()) << c.name;
            endProgram();
        }
        const std::vector<std::string> files = recordings();
        ASSERT_EQ(files.size(), 1u) << c.name;
        EXPECT_GE(framesIn(files[0]), 3) << c.name;
        const std::string log = LogText().substr(logStart);
        // Both ways of ending must leave the same five entries, from the opening of the camera to
        // its closing. Each one is searched for by itself, so their order is not checked.
        for (const char* line :
             {"\nCamera Test camera   NO.1 opened: 320 x 240, 15 frames per second\n",
              "\nRecording schedule of camera Test camera   NO.1 armed: start ",
              "\nRecording schedule of camera Test camera   NO.1 fired: start\n",
              "\nRecording schedule of camera Test camera   NO.1 cancelled, the window closes\n",
              "\nCamera Test camera   NO.1 closed: 320 x 240, 15 frames per second\n"})
            EXPECT_NE(log.find(line), std::string::npos) << c.name << ": " << line << "\n" << log;
        EXPECT_TRUE(m_messages.empty()) << c.name;
        std::system(("rm -rf '" + m_home + "/AVI'").c_str());
    }
}

// A settings file that exists but cannot be read (left by a run under
// another account, or a folder in its place) is reported, and neither the
// save timer nor the end of the program writes over it or backs it up.
TEST_F(MainWindowTest, UnreadableSettingsFileIsReportedAndLeftAlone) {
    const std::string path = m_home + "/ombrel.ini";
    const char kText[] = "\r\n[STARTUP]\r\nMAX_MAIN=0\r\n";
    // reason serves twice: it chooses how the settings file is made unreadable, and its strerror
    // text must appear in the message.
    const struct {
        const char* name;
        int reason;
    } cases[] = {{"mode 000", EACCES}, {"folder", EISDIR}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reason == EISDIR) {
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        } else {
            std::ofstream(path, std::ios::binary) << kText;
            ASSERT_EQ(chmod(path.c_str(), 0), 0);
        }
        {
            // The guard covers just the program's run and must be active, since a file of mode 000
            // is otherwise still readable for root. Its block ends before the test itself opens
            // the file again.
            FileModesEnforced enforced;
            ASSERT_TRUE(enforced.active());
            startProgram(0);
            ASSERT_EQ(m_messages.size(), 1u);
            EXPECT_EQ(m_messages[0].caption, "Settings file");
            EXPECT_EQ(m_messages[0].kind, CMainWnd::MessageKind::Error);
            const std::string reason = std::string("(") + strerror(c.reason) + ")";
            EXPECT_NE(m_messages[0].text.find(path + "\ncannot be read " + reason),
                      std::string::npos)
                << m_messages[0].text;
            EXPECT_FALSE(m_main->controlPanel()->maximizeMainWindow());
            m_main->handle(m_main, FXSEL(SEL_TIMEOUT, CMainWnd::ID_SAVE_TIMER), nullptr);
            // After the save timer the settings still count as changed. A save that went through
            // would have cleared that, so the window has noticed that it did not write.
            EXPECT_TRUE(m_main->settings().isModified());
            endProgram();
        }
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(S_ISDIR(info.st_mode), c.reason == EISDIR);
        if (c.reason != EISDIR) {
            // The mode bits must still be zero. Had the file been replaced by a new one, they
            // would show it even if the text were the same.
            EXPECT_EQ(info.st_mode & 07777, 0u);
            chmod(path.c_str(), 0600);
            EXPECT_EQ(readFile("ombrel.ini"), kText);
        }
        EXPECT_FALSE(HasFile(path + ".bak"));
        // The star stands outside the quotes so that the shell expands it. Files that begin with
        // the same name, such as a backup, go too and cannot disturb the next case.
        std::system(("rm -rf '" + path + "'*").c_str());
        m_messages.clear();
    }
}

// SIGTERM while that box is up ends the box's own loop through the quit
// watch; the watch must be armed again so the program still ends.
TEST_F(MainWindowTest, QuitWatchOutlivesTheSettingsBox) {
    ASSERT_EQ(mkdir((m_home + "/ombrel.ini").c_str(), 0700), 0);
    CCaptureService::setTestCameraCount(0);
    // The window is built step by step and not through startProgram, because the message box has
    // to be replaced by one that also takes the timeout away. It must be set before create, during
    // which the box comes up.
    m_main = new CMainWnd(TestApp());
    m_main->setMessageBox(
        [this](FXWindow*, CMainWnd::MessageKind kind, const char* caption, const char* text) {
            m_messages.push_back({caption, text, kind});
            // A toolkit timeout is gone once it has fired. Removing it here leaves the window in
            // the state it would be in if the watch had fired inside the box's own loop.
            TestApp()->removeTimeout(m_main, CMainWnd::ID_QUIT_WATCH); // it fired in the box
        });
    m_main->setPeersFolder(m_peersFolder.c_str());
    m_main->create();
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_TRUE(TestApp()->hasTimeout(m_main, CMainWnd::ID_QUIT_WATCH));
}

// The window starts the delivery worker; a job it cannot deliver is kept in
// the outbox, and the worker has ended once the window is gone. The server
// is a port nobody listens on, so nothing else on this machine (an FTP
// server on port 21) takes or refuses the job.
TEST_F(MainWindowTest, DeliveryWorkerLivesWithTheWindowAndKeepsWhatItCannotSend) {
    const std::string settings =
        "[SERVER_ACCOUNT]\r\nFTP_SVR=127.0.0.1\r\nFTP_PORT=" + std::to_string(FreePort()) + "\r\n";
    startProgram(0, settings.c_str());
    // The thread's number is copied while the window exists, as it is needed once more after the
    // window has gone. 0 would mean that no worker is running.
    const uint32_t worker = m_main->deliveryThreadId();
    ASSERT_NE(worker, 0u);
    const std::string archive = m_home + "/Motion-12-14-093000-000.zip";
    std::ofstream(archive) << "evidence";
    ASSERT_TRUE(CDeliveryWorker::PostUpload(archive.c_str(), "Motion.zip", "", worker));
    const std::string outbox = m_home + "/outbox";
    // The job is kept when the original archive has disappeared and the outbox is there. One
    // without the other could be a move still under way, so both are awaited together, for up to a
    // minute.
    ASSERT_TRUE(RunUntil([&] { return !HasFile(archive) && HasFile(outbox); }, 60000));
    // What the worker's thread tells the operator shows in the status bar.
    FXStatusLine* line =
        static_cast<FXStatusBar*>(m_main->rateLabel()->getParent())->getStatusLine();
    EXPECT_TRUE(RunUntil([&] {
        return line->getNormalText().find("Alarm upload not sent yet: FTP login failed: ") == 0;
    })) << line->getNormalText().text();
    endProgram();
    // Posting to a thread that no longer exists fails, and that is the proof that the worker has
    // ended.
    EXPECT_FALSE(CMsgQueue::post(worker, MSG_SEND_FTP, 0, 0)); // the thread has ended
    std::string kept;
    // The names are joined into one text and searched, so the outbox may put something of its own
    // before or after the archive's name.
    for (const auto& entry : std::filesystem::directory_iterator(outbox))
        kept += entry.path().filename().string() + " ";
    EXPECT_NE(kept.find("Motion.zip"), std::string::npos) << kept;
}

// The help page is written whole or not at all: a full program folder gets
// none (and the next start writes it), an empty one left by an older run is
// written again, an edited one is kept.
TEST_F(MainWindowTest, HelpPageIsWrittenWholeOrNotAtAll) {
    const std::string home = m_home + "/small";
    // Room for the event record's first pages and its shared-memory file too.
    SmallDisk disk(home, "256k");
    ASSERT_TRUE(disk.mounted) << "a 256 KiB tmpfs can not be mounted at " << home;
    // The program folder is moved to the small disk for this test and put back at the end, as the
    // variable is shared with the tests that follow.
    g_appDir = home.c_str();
    disk.fill();
    const std::string page = home + "/index.htm";
    startProgram(0);
    endProgram();
    // On the full disk even an empty or cut-off page would be wrong: the next start would find a
    // file there.
    EXPECT_FALSE(HasFile(page));

    std::remove((home + "/filler").c_str());
    // The first round leaves an empty page and expects the full built-in one, the second leaves an
    // edited page and expects it back unchanged. The expression *left is zero only for the empty
    // text, and that picks the expectation.
    for (const char* left : {"", "<html>edited</html>"}) {
        ASSERT_TRUE(WriteFileBytes(page, left));
        startProgram(0);
        endProgram();
        EXPECT_EQ(ReadFileBytes(page),
                  *left ? left
                        : std::string(reinterpret_cast<const char*>(kHelpPage), kHelpPageSize));
    }
    g_appDir = m_home.c_str();
}

// A network camera that takes its time to answer (a listener that accepts
// and says nothing) opens in the background: its window is there at once
// with "Connecting...", while the main window goes on answering: another
// camera window opens, a menu entry works, and the connecting window closes
// at once, leaving no thread behind. Where the camera answers later, once
// the silent peer has gone and a real one listens there, its picture comes.
class BackgroundOpenTest : public MainWindowTest {
  protected:
    void startWithCamera(int port) {
        const std::string settings =
            "[NETWORK_CAMERAS]\r\nGate=http://127.0.0.1:" + std::to_string(port) + "/\r\n";
        startProgram(1, settings.c_str());
    }

    // Opens the network camera's window; it comes with the command's return.
    CCapView* openConnecting(const SilentServer& silent) {
        // The number of connections is read before the command, so the wait below sees the one
        // this open makes. When the window comes back the connection may not have been made yet.
        const int accepted = silent.accepted();
        // One test camera is there as well, but the network camera is opened first, as the check
        // of the name shows. The helper has to return the view, so it uses checks that do not
        // leave the function, and callers repeat those they depend on.
        command(CMainWnd::ID_NEW_CAMERA);
        EXPECT_EQ(cameraWindows().size(), 1u);
        CCapView* view = cameraWindows().at(0);
        EXPECT_EQ(std::string(view->entry()->name.c_str()).rfind("Gate", 0), 0u);
        EXPECT_TRUE(view->isConnecting()) << "the open was over before the window answered";
        // There is no device as long as the open is under way. Code that uses the view must expect
        // null here.
        EXPECT_EQ(view->device(), nullptr);
        EXPECT_TRUE(RunUntil([&] { return silent.accepted() > accepted; }));
        EXPECT_TRUE(RunUntil([&] { return view->connectingShown(); }));
        return view;
    }
};

TEST_F(BackgroundOpenTest, WindowAnswersWhileCameraConnectsAndClosesAtOnce) {
    SilentServer silent(FreePort());
    startWithCamera(silent.port);
    CCapView* connecting = openConnecting(silent);
    ASSERT_TRUE(connecting->isConnecting());
    EXPECT_EQ(ThreadsNamed("camera-open"), 1);

    command(CMainWnd::ID_NEW_CAMERA);
    ASSERT_EQ(cameraWindows().size(), 2u);
    // The order of the windows is not taken for granted: whichever is not the connecting one must
    // be the test camera's.
    CCapView* test =
        cameraWindows().at(1) == connecting ? cameraWindows().at(0) : cameraWindows().at(1);
    ASSERT_NE(test->device(), nullptr);
    EXPECT_TRUE(RunUntil([&] { return test->displayedFrames() > 0; }));
    FXMenuCommand* keep = menuEntry(1, "Keep picture proportions");
    ASSERT_NE(keep, nullptr);
    ClickMenuEntry(m_main, 1, keep);
    EXPECT_EQ(StoredInt(m_main->settings(), "VIEW", "KEEP_PROPORTIONS"), 1);
    EXPECT_TRUE(connecting->isConnecting()) << "the camera said nothing: still connecting";

    // The entry is kept because the window is deleted by the close. Its inUse shows afterwards
    // that the camera has been given back.
    CCameraEntry* entry = connecting->entry();
    const auto closeStart = std::chrono::steady_clock::now();
    connecting->close(FALSE);
    RunPending();
    // The time covers the close and the events it leaves. Two seconds is generous for a close that
    // only abandons the open, yet short enough to notice one that waits for the silent peer.
    const auto closing = std::chrono::steady_clock::now() - closeStart;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(closing).count(), 2000)
        << "the close waited for the camera's time limit";
    EXPECT_EQ(cameraWindows().size(), 1u);
    EXPECT_FALSE(entry->inUse);
    EXPECT_EQ(ThreadsNamed("camera-open"), 0);
    RunFor(300); // a wake from the abandoned open would come now
    EXPECT_EQ(cameraWindows().size(), 1u);
    EXPECT_EQ(LogText().find("cannot be opened"), std::string::npos)
        << "an abandoned open is no failure: " << LogText();
}

TEST_F(BackgroundOpenTest, PictureComesWhenCameraAnswersLater) {
    // The server is held by pointer so that it can be ended in the middle of the test. Its port is
    // copied first, because the real camera has to listen on the same one, the only address the
    // program knows.
    std::unique_ptr<SilentServer> silent(new SilentServer(FreePort()));
    const int port = silent->port;
    startWithCamera(port);
    CCapView* view = openConnecting(*silent);
    silent.reset();
    MjpegServer camera(port, "320x240", 10);
    // The first attempt was lost with the silent server. The longer limit leaves time for the new
    // one to start up and for the window to reach it.
    ASSERT_TRUE(RunUntil([&] { return view->displayedFrames() > 0; }, 20000));
    EXPECT_FALSE(view->isConnecting());
    EXPECT_FALSE(view->connectingShown());
    ASSERT_NE(view->device(), nullptr);
    // The camera's picture: red above, blue below.
    const int width = view->pictureWidth(), height = view->pictureHeight();
    const uint32_t top = view->pictureData()[size_t(height / 4) * width + width / 2];
    const uint32_t bottom = view->pictureData()[size_t(3 * height / 4) * width + width / 2];
    // The pictures come as JPEG, which does not keep colours exactly. So a strong channel has to
    // be above 200 and a weak one below 60, where an exact comparison would fail.
    EXPECT_GT(DisplayRed(top), 200);
    EXPECT_LT(DisplayBlue(top), 60);
    EXPECT_GT(DisplayBlue(bottom), 200);
    EXPECT_LT(DisplayRed(bottom), 60);
}
