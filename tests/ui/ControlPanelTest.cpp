/*
 * Drives the control panel inside the running main window as an operator would, and compares
 * widgets, live values, settings store and saved file with one another. A test calls startProgram
 * with a number of test cameras and optional ini text, works the widgets through the fixture's
 * clicks and key events, then reads the results through m_main. Tests of persistence call
 * endProgram, which saves, and start again in the same home folder. Lookups by text or position
 * walk the window tree depth first. Mail, FTP and MQTT servers are started before the program that
 * has to reach them.
 */
#include <fxkeys.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "AlarmTestSupport.h"
#include "MqttTestSupport.h"
#include "NetTestSupport.h"
#include "RecordTestSupport.h"
#include "TestFolders.h"
#include "UiHarness.h"
#include "base/FileUtil.h"
#include "capture/CCameraEntry.h"
#include "capture/CCaptureDevice.h"
#include "capture/CCaptureService.h"
#include "motion/CMotionAlarm.h"
#include "motion/ProgramStart.h"
#include "motion/Retention.h"
#include "net/CDeliveryWorker.h"
#include "net/CMailMessage.h"
#include "record/CVideoCompressor.h"
#include "record/CompressorCatalog.h"
#include "settings/PasswordProtection.h"
#include "ui/CCapView.h"
#include "ui/CSettingTab.h"
#include "ui/dialogs/CFormatDlg.h"
#include "ui/dialogs/CSmtpAuthDlg.h"
#include "ui/dtp/FXDtp.h"

using namespace FX;

namespace {

// Depth-first: every window below root.
void CollectWindows(FXWindow* root, std::vector<FXWindow*>& out) {
    // Root itself is left out, and a window is added before its children, so the result is in
    // reading order of the tree. PageTexts compares that order, and lookups by text return the
    // first match in it.
    for (FXWindow* w = root->getFirst(); w; w = w->getNext()) {
        out.push_back(w);
        CollectWindows(w, out);
    }
}

// The texts a page shows (group titles, labels, checks, radios, buttons),
// in the order of the window tree; widgets without text are left out.
std::vector<std::string> PageTexts(FXWindow* page) {
    std::vector<FXWindow*> windows;
    CollectWindows(page, windows);
    std::vector<std::string> texts;
    for (FXWindow* w : windows) {
        FXString text;
        // Two casts are enough: in FOX a group box is not a label, while buttons, checks and
        // radios derive from FXLabel. Text fields do not, so what is typed in them never shows up
        // among the page's texts.
        if (FXGroupBox* group = dynamic_cast<FXGroupBox*>(w))
            text = group->getText();
        else if (FXLabel* label = dynamic_cast<FXLabel*>(w))
            text = label->getText();
        if (!text.empty())
            texts.push_back(text.text());
    }
    return texts;
}

// Agreement to the second is enough, because the schedule times are compared as the pickers show
// them; nothing finer takes part.
bool SameTime(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
           a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

} // namespace

// Adds panel lookups and simulated input to MainWindowTest. The helpers fetch the panel and store
// from m_main at each call, and tests that restart the program fetch their widgets again after
// startProgram instead of keeping pointers from the run before.
class ControlPanelTest : public MainWindowTest {
  protected:
    CSettingTab* panel() { return m_main->controlPanel(); }
    CIniFile& store() { return m_main->settings(); }

    // Page n of the tab book (0 to 3): the frame after the n-th tab.
    FXWindow* page(int n) {
        // The children of the tab book alternate between tab and page, so page n is 2n + 1 steps
        // after the first child: one step for page 0, seven for page 3. The walk does not look for
        // the end, so n has to name an existing page.
        FXWindow* w = panel()->getFirst();
        for (int i = 0; i < 2 * n + 1; ++i)
            w = w->getNext();
        return w;
    }

    // Makes page n the current one and lets the event loop lay it out.
    void showPage(int n) {
        // FOX lays windows out later, from its event loop. Positions measured straight after
        // setCurrent could still be those from before, so tests that compare places go through
        // here first.
        panel()->setCurrent(n);
        RunFor(100);
    }

    FXCheckButton* checkNamed(const char* text) {
        // Searches the whole panel, hidden pages included, so no page has to be shown before one
        // of its checks is used. The text must match exactly. ADD_FAILURE does not end the test,
        // so a caller that uses the result at once relies on the text being there.
        std::vector<FXWindow*> windows;
        CollectWindows(panel(), windows);
        for (FXWindow* w : windows) {
            FXCheckButton* check = dynamic_cast<FXCheckButton*>(w);
            if (check && check->getText() == text)
                return check;
        }
        ADD_FAILURE() << "no check " << text;
        return nullptr;
    }

    // What the operator's click does: the state changes and the target is told.
    static void clickCheck(FXCheckButton* check, bool on) { check->setCheck(on, TRUE); }
    static void clickRadio(FXRadioButton* radio) { radio->setCheck(TRUE, TRUE); }
    // Sends the command straight to the button's target, with the button as sender. This skips
    // press, release and the test for being enabled, so it works on hidden pages too; SendClick is
    // used where the event path matters.
    static void clickButton(FXButton* button) {
        button->getTarget()->handle(button, FXSEL(SEL_COMMAND, button->getSelector()), nullptr);
    }

    // Each character as a key press and release in the field.
    static void type(FXTextField* field, const std::string& text) {
        // The events go to the field's own handler, so it needs no keyboard focus. The press
        // inserts the character and the release makes the panel store the text; a press alone
        // would leave the store behind. Text goes in at the cursor, hence clear() before a field
        // that already holds something.
        for (char c : text) {
            FXEvent event{};
            // Through an unsigned char, because a plain char may be signed and would turn bytes
            // above 127 into a negative key code.
            event.code = static_cast<FXuchar>(c);
            event.text = FXString(c, 1);
            event.state = 0;
            event.type = SEL_KEYPRESS;
            field->handle(field, FXSEL(SEL_KEYPRESS, 0), &event);
            event.type = SEL_KEYRELEASE;
            field->handle(field, FXSEL(SEL_KEYRELEASE, 0), &event);
        }
    }
    // A key release in a field the operator has emptied.
    static void clear(FXTextField* field) {
        // setText without a notify argument tells nobody. The release that follows is what lets
        // the panel see the empty field, and being a release it edits nothing itself.
        field->setText("");
        FXEvent event{};
        event.code = KEY_BackSpace;
        event.type = SEL_KEYRELEASE;
        field->handle(field, FXSEL(SEL_KEYRELEASE, 0), &event);
    }

    // Delivers the command of the time arrow with that arrow as sender. One call moves the
    // picker's time by one step, which is enough to tell it from a picker left alone.
    void stepTime(FXDtp* picker) {
        picker->handle(picker->getUpButton(CDateTimeEditor::TIME_PART),
                       FXSEL(SEL_COMMAND, FXDtp::ID_TIME_UP), nullptr);
    }

    // A left press on the picture makes this camera the current one, and the panel then shows its
    // values. The event pointer is null, so the handler is reached without a mouse position.
    void activate(CCapView* view) {
        view->handle(view->canvas(), FXSEL(SEL_LEFTBUTTONPRESS, CCapView::ID_CANVAS), nullptr);
    }
};

TEST_F(ControlPanelTest, EveryPageShowsItsTexts) {
    startProgram(0);
    // The spellings and double blanks belong to the contract: checkNamed and PlainLabelNamed find
    // widgets by these same texts, so a corrected label has to be changed here and in the tests
    // that look it up.
    const std::vector<std::vector<std::string>> expected = {
        {"Video", "Adjust video settings", "Device:", "Format:", "Motion detect",
         "Mode:", "Zones...", "Threshold in percent:", "Enable detect now",
         "Schedule for recording:", "Immediately", "Schedule", "Start at:", "Stop  at:"},
        {"When motion is detected, do:", "Take a picture", "Start avi recording",
         "Before:", "FTP Zipped picture", "FTP Zipped avi", "Email Zipped picture",
         "Email Zipped avi", "Alarm the specifed sound file", "Execute the specified program",
         "Record duration time(seconds):", "Compressor for recording",
         "Driver:", "Quality:", "On Startup:", "Maximize the main window",
         "Open all of the video device", "Maximize all of the video window"},
        {"Folders for saving:", "Avi:", "Picture:", "Keep recordings and pictures (0: no limit):",
         "At most:", "GB in all", "For at most:", "days", "Sound alarmed on motion detected:",
         "Play repeatly", "Test", "Program executed on motion detected:", "Execute only one time"},
        {"Internet account:", "Use connection:", "Email account:", "Mail to:", "Mail From:",
         "My SMTP Server:", "Port:", "Security:", "Server need authentication", "Setting",
         "FTP account:", "FTP Server:", "Port:", "User name:", "Password:", "Remote Dir:"},
    };
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(PageTexts(page(n)), expected[n]) << "page " << n + 1;

    // Every widget sends to the main window.
    std::vector<FXWindow*> windows;
    CollectWindows(panel(), windows);
    for (FXWindow* w : windows) {
        // The walk also returns inner parts, such as the text field of a spinner, whose target is
        // the control around them. The test is therefore limited to the outer controls, whose
        // commands the main window handles and stores.
        if (dynamic_cast<FXCheckButton*>(w) || dynamic_cast<FXSpinner*>(w) ||
            dynamic_cast<FXComboBox*>(w) || dynamic_cast<FXRadioButton*>(w) ||
            dynamic_cast<FXDtp*>(w)) {
            EXPECT_EQ(w->getTarget(), m_main);
        }
    }
    struct Range {
        FXSpinner* spinner;
        FXint low, high;
    };
    // The lower ends carry meaning. 0 must be reachable for the two retention limits, where it
    // stands for no limit, and for the ports and the seconds before an event. The duration starts
    // at 5, although a smaller stored value is still used as read.
    for (const Range& r : {Range{panel()->widgets().thresholdSpinner, 1, 100},
                           Range{panel()->widgets().durationSpinner, 5, 999},
                           Range{panel()->widgets().preSecondsSpinner, 0, 10},
                           Range{panel()->widgets().qualitySpinner, 30, 100},
                           Range{panel()->widgets().keepSizeSpinner, 0, 100000},
                           Range{panel()->widgets().keepDaysSpinner, 0, 9999},
                           Range{panel()->widgets().mailPortSpinner, 0, 65535},
                           Range{panel()->widgets().ftpPortSpinner, 0, 65535}}) {
        FXint low = 0, high = 0;
        r.spinner->getRange(low, high);
        EXPECT_EQ(low, r.low);
        EXPECT_EQ(high, r.high);
    }
}

TEST_F(ControlPanelTest, FirstStartShowsTheDefaults) {
    startProgram(0);
    // The sound action is on by default although the sound field, checked below, is empty.
    for (const char* on : {"Take a picture", "Start avi recording", "Alarm the specifed sound file",
                           "Execute only one time"})
        EXPECT_TRUE(checkNamed(on)->getCheck()) << on;
    for (const char* off :
         {"FTP Zipped picture", "FTP Zipped avi", "Email Zipped picture", "Email Zipped avi",
          "Execute the specified program", "Play repeatly", "Server need authentication",
          "Maximize the main window", "Open all of the video device",
          "Maximize all of the video window", "Enable detect now"})
        EXPECT_FALSE(checkNamed(off)->getCheck()) << off;
    EXPECT_EQ(panel()->widgets().durationSpinner->getValue(), 10);
    EXPECT_EQ(panel()->widgets().qualitySpinner->getValue(), 65);
    // Without a camera the spinner shows 12, the same number a new camera starts with and the
    // panel returns to once the last camera closes.
    EXPECT_EQ(panel()->widgets().thresholdSpinner->getValue(), 12);
    EXPECT_STREQ(panel()->widgets().aviField->getText().text(), (m_home + "/AVI").c_str());
    EXPECT_STREQ(panel()->widgets().pictureField->getText().text(), (m_home + "/PIC").c_str());
    for (FXTextField* empty : {panel()->widgets().deviceField, panel()->widgets().formatField,
                               panel()->widgets().soundField, panel()->widgets().programField,
                               panel()->widgets().mailToField, panel()->widgets().mailFromField,
                               panel()->widgets().smtpServerField,
                               panel()->widgets().ftpServerField, panel()->widgets().ftpUserField,
                               panel()->widgets().ftpPasswordField, panel()->widgets().ftpDirField})
        EXPECT_TRUE(empty->getText().empty()) << empty->getText().text();
    // This run has made no peers folder, so there is no connection to list.
    EXPECT_EQ(panel()->widgets().connectionList->getNumItems(), 0);

    // Enabling: the schedule group and "Setting" are off, the rest on.
    EXPECT_FALSE(panel()->widgets().settingButton->isEnabled());
    // The element type is spelled out because the pointers have different widget types, from which
    // a braced list alone could not deduce one. The picker's inner time field is included to show
    // that disabling reaches the parts of a picker.
    for (FXWindow* w : std::vector<FXWindow*>{
             panel()->widgets().scheduleGroup, panel()->widgets().immediatelyRadio,
             panel()->widgets().scheduleRadio, panel()->widgets().startLabel,
             panel()->widgets().stopLabel, panel()->widgets().startPicker,
             panel()->widgets().stopPicker, panel()->widgets().startPicker->getTimeField()})
        EXPECT_FALSE(w->isEnabled());
    for (FXWindow* w : std::vector<FXWindow*>{
             panel()->widgets().detectCheck, panel()->widgets().testButton,
             panel()->widgets().thresholdSpinner, panel()->widgets().videoPropertyButton})
        EXPECT_TRUE(w->isEnabled());
}

TEST_F(ControlPanelTest, CompressorListHoldsTheListedCompressorsAndSelectsDivX) {
    startProgram(0);
    std::vector<CCompressorInfo> listed;
    ASSERT_TRUE(CVideoCompressor::listCompressors(listed));
    FXComboBox* list = panel()->widgets().compressorList;
    ASSERT_EQ(list->getNumItems(), static_cast<int>(listed.size()));
    int expected = 0;
    // Counting down leaves the lowest matching index: matches at 5 and 2 end with 2, and no match
    // leaves 0. This is the choice expected when no driver is stored.
    for (int i = static_cast<int>(listed.size()) - 1; i >= 0; --i)
        if (strstr(listed[i].description, "DivX"))
            expected = i;
    EXPECT_EQ(list->getCurrentItem(), expected);
    // The list and currentCompressor() have to agree on the same entry, so both the handler code
    // and the shown text are compared with the catalogue.
    const CCompressorInfo* current = panel()->currentCompressor();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->handler, listed[expected].handler);
    EXPECT_STREQ(list->getText().text(), listed[expected].description);
    EXPECT_EQ(m_main->panelValues().snapshot().compressorIndex, expected);
    // Nothing chosen yet: DRIVER stays missing.
    EXPECT_EQ(StoredString(store(), "CODEC", "DRIVER"), "<missing>");
}

TEST_F(ControlPanelTest, StoredDriverSelectsIgnoringCaseAndChoosingStoresIt) {
    std::vector<CCompressorInfo> listed;
    ASSERT_TRUE(CVideoCompressor::listCompressors(listed));
    ASSERT_GE(listed.size(), 2u);
    // The last of at least two entries cannot be item 0, so a match by name can be told from the
    // fallback to the first entry. Upper case checks that the comparison ignores case.
    std::string driver = listed.back().description;
    for (char& c : driver)
        c = static_cast<char>(toupper(c));
    startProgram(0, ("[CODEC]\r\nDRIVER=" + driver + "\r\nQUALITY=90\r\n").c_str());
    FXComboBox* list = panel()->widgets().compressorList;
    EXPECT_EQ(list->getCurrentItem(), list->getNumItems() - 1);
    EXPECT_EQ(panel()->widgets().qualitySpinner->getValue(), 90);

    // The second argument makes FOX notify the target, as a pick by the user does. Without it the
    // list would change and nothing would be stored.
    list->setCurrentItem(0, TRUE);
    EXPECT_EQ(StoredString(store(), "CODEC", "DRIVER"), listed[0].description);
    EXPECT_EQ(m_main->panelValues().snapshot().compressorIndex, 0);
    panel()->widgets().qualitySpinner->setValue(40, TRUE);
    EXPECT_EQ(StoredInt(store(), "CODEC", "QUALITY"), 40);
    EXPECT_EQ(m_main->panelValues().snapshot().quality_percent, 40);
}

// "Camera stream (no re-encoding)" is offered while the active camera has a
// stream of its own; chosen, it stays the choice when a camera without one
// is shown, whose list shows the first compressor it records with.
TEST_F(ControlPanelTest, CameraStreamIsOfferedOnlyForACameraWithAStream) {
    // One start of the program, with what is stored, which kind of camera is then shown, and the
    // choice and list entry that have to result.
    struct Case {
        const char* name;
        const char* settings;
        int chosen;        // -1: the first compressor with "DivX"
        bool cameraStream; // the shown camera has a stream
        int shown;         // current item; -1 the camera-stream entry
    };
    std::vector<CCompressorInfo> listed;
    ASSERT_TRUE(CVideoCompressor::listCompressors(listed));
    // The camera stream comes after the installed compressors, so its index equals their number:
    // with five of them, items 0 to 4, it is item 5.
    const int installed = static_cast<int>(listed.size());
    const std::string stored =
        std::string("[CODEC]\r\nDRIVER=") + kCameraStreamDescription + "\r\n";
    const Case cases[] = {
        {"default-with-stream", "\r\n", -1, true, -1},
        {"stored-without-stream", stored.c_str(), installed, false, 0},
        {"stored-with-stream", stored.c_str(), installed, true, installed},
    };
    int divx = 0;
    for (int i = installed - 1; i >= 0; --i)
        if (strstr(listed[i].description, "DivX"))
            divx = i;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startProgram(0, c.settings);
        FXComboBox* list = panel()->widgets().compressorList;
        EXPECT_EQ(list->getNumItems(), installed);
        const int chosen = c.chosen < 0 ? divx : c.chosen;
        // The live index may lie one past the end of the list: a stored camera stream gives
        // "installed" although the list holds no such entry until a camera with a stream is shown.
        EXPECT_EQ(m_main->panelValues().snapshot().compressorIndex, chosen);
        // No camera is open here. A copy of the panel's own state with one flag changed stands in
        // for one, which keeps this test free of a device with a stream.
        CameraPanelState state = panel()->camera();
        state.cameraStream = c.cameraStream;
        panel()->showCamera(state);
        ASSERT_EQ(list->getNumItems(), installed + (c.cameraStream ? 1 : 0));
        // In the first row nothing is stored, so the expected item is the default one: the first
        // DivX entry, or 0 when there is none.
        EXPECT_EQ(list->getCurrentItem(), c.shown < 0 ? divx : c.shown);
        if (c.cameraStream) {
            EXPECT_STREQ(list->getItemText(installed).text(), "Camera stream (no re-encoding)");
            // The extra item has no compressor behind it, so its index must map to the code for
            // the camera stream.
            EXPECT_EQ(ListedCompressorCode(installed), kCameraStreamCode);
        }
        // Showing no camera changes the list, never the choice.
        panel()->clearCamera();
        EXPECT_EQ(list->getNumItems(), installed);
        EXPECT_EQ(m_main->panelValues().snapshot().compressorIndex, chosen);
        // clearCamera has just taken the extra entry away; it has to be back before it can be
        // chosen below.
        panel()->showCamera(state);
        if (c.cameraStream) {
            // Choosing the entry stores its description like a compressor name, which is what the
            // two "stored" rows start from.
            list->setCurrentItem(installed, TRUE);
            EXPECT_EQ(StoredString(store(), "CODEC", "DRIVER"), kCameraStreamDescription);
            EXPECT_EQ(m_main->panelValues().snapshot().compressorIndex, installed);
        }
        endProgram();
    }
}

// The search goes on one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa". The word must not be empty, as that would match at every position.
size_t Occurrences(const std::string& text, const std::string& word) {
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

// The list shows the compressor a camera records with; when that is not
// the stored choice, its tip and the status bar say why, and the log once.
TEST_F(ControlPanelTest, CompressorListTellsWhyTheStoredChoiceDoesNotApply) {
    std::vector<CCompressorInfo> listed;
    ASSERT_TRUE(CVideoCompressor::listCompressors(listed));
    ASSERT_GE(listed.size(), 2u);
    const std::string first = listed[0].description;
    // %s takes the first installed compressor, because a stored choice that cannot apply falls
    // back to item 0 and not to DivX. The last row has no stored driver and so nothing to explain.
    const struct {
        const char* driver; // stored DRIVER, empty for none
        const char* notice; // the tip's lines; the status bar and the log get them as one
    } cases[] = {
        {kCameraStreamDescription, "\"Camera stream (no re-encoding)\" cannot apply:\ncamera Test "
                                   "camera   NO.1 has no stream of its own,\nit records with %s"},
        {"Nonexistent codec",
         "The stored \"Nonexistent codec\" cannot apply:\nit is not installed here,\nrecording "
         "uses %s"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver);
        const std::string settings =
            *c.driver ? std::string("[CODEC]\r\nDRIVER=") + c.driver + "\r\n" : "\r\n";
        // Taken before the start, so that a line logged while the settings load is counted as
        // well.
        const size_t logMark = LogSize();
        startProgram(2, settings.c_str());
        command(CMainWnd::ID_NEW_CAMERA);
        command(CMainWnd::ID_NEW_CAMERA);
        std::vector<CCapView*> views = cameraWindows();
        ASSERT_EQ(views.size(), 2u);
        // Going back and forth shows camera 1 again. The explanation has to come back in the tip
        // and the status bar then, but must not be logged a second time.
        activate(views[0]);
        activate(views[1]);
        activate(views[0]);
        FXComboBox* list = panel()->widgets().compressorList;
        if (*c.driver) {
            EXPECT_EQ(first, list->getText().text());
        }
        // The empty notice has no placeholder, so formatting it gives an empty text and the row
        // expects no tip.
        const FXString tip = FXString().format(c.notice, first.c_str());
        EXPECT_EQ(tip, list->getTipText());
        // The tip breaks its sentence over lines; joined with blanks it is the one line expected
        // in both the status bar and the log.
        const std::string line = FXString(tip).substitute('\n', ' ').text();
        const std::string logged = LogSince(logMark);
        if (tip.empty()) {
            EXPECT_EQ(std::string::npos, logged.find("cannot apply")) << logged;
        } else {
            EXPECT_EQ(line, m_main->statusLine()->getNormalText().text());
            EXPECT_EQ(1u, Occurrences(logged, line)) << logged;
            // Choosing a compressor makes it the one in force: nothing to tell.
            list->setCurrentItem(1, TRUE);
            EXPECT_EQ("", std::string(list->getTipText().text()));
        }
        endProgram();
    }
}

// What the format dialog gives the running camera shows in the Format
// field at once, while the dialog is still open, and stays when it closes.
TEST_F(ControlPanelTest, FormatFieldFollowsTheFormatDialogAtOnce) {
    startProgram(1);
    command(CMainWnd::ID_NEW_CAMERA);
    ASSERT_EQ(panel()->camera().format, "320 X 240, 15 FPS");
    std::vector<std::string> seen;
    // Registered before the click, because the dialog is modal: SendClick below returns after it
    // has closed, and this function runs in between. The field's text is collected after each step
    // and compared once the dialog is gone.
    WhenShown<CFormatDlg>([&](CFormatDlg* dialog) {
        const auto field = [this] { return std::string(panel()->camera().format.text()); };
        dialog->sizeList()->setCurrentItem(4, TRUE);
        seen.push_back(field());
        dialog->rateSpinner()->setValue(20, TRUE);
        seen.push_back(field());
        SendClick(dialog->defaultButton());
        seen.push_back(field());
        dialog->sizeList()->setCurrentItem(5, TRUE);
        seen.push_back(field());
        // Escape closes the dialog without undoing anything: 800 X 600, the last size picked, has
        // to remain in the field.
        SendKey(dialog, KEY_Escape, "");
    });
    SendClick(panel()->widgets().videoFormatButton);
    // In order: item 4 is 640 X 480, the spinner raises the rate from 15 to 20, the default button
    // returns to 320 X 240 at 15, and item 5 is 800 X 600.
    EXPECT_EQ(seen, (std::vector<std::string>{"640 X 480, 15 FPS", "640 X 480, 20 FPS",
                                              "320 X 240, 15 FPS", "800 X 600, 15 FPS"}));
    EXPECT_EQ(panel()->camera().format, "800 X 600, 15 FPS");
}

// The limits show what the file holds (off when missing), and a change is
// stored at once for the janitor, which reads the store.
TEST_F(ControlPanelTest, RetentionLimitsShowAndStoreTheirValues) {
    startProgram(0, "[RETENTION]\r\nMAX_DAYS=30\r\n");
    // MAX_GB is missing from the file and reads as 0, which means no limit.
    EXPECT_EQ(panel()->widgets().keepSizeSpinner->getValue(), 0);
    EXPECT_EQ(panel()->widgets().keepDaysSpinner->getValue(), 30);
    struct Case {
        FXSpinner* spinner;
        const char* key;
        int value;
    };
    for (const Case& c : {Case{panel()->widgets().keepSizeSpinner, "MAX_GB", 250},
                          Case{panel()->widgets().keepDaysSpinner, "MAX_DAYS", 7}}) {
        c.spinner->setValue(c.value, TRUE);
        EXPECT_EQ(StoredInt(store(), "RETENTION", c.key), c.value) << c.key;
    }
    const RetentionConfig config = ReadRetentionConfig(store());
    // One GB counts as 2 to the 30th bytes, so 250 gives 268,435,456,000. The cast has to come
    // before the shift, since the result does not fit 32 bits. Seven days are 604,800 seconds.
    EXPECT_EQ(config.maxBytes, uint64_t(250) << 30);
    EXPECT_EQ(config.maxAge_s, 7 * 24 * 3600);
}

// Ties the text beside a check to the place where its state is stored.
struct FlagCase {
    const char* text;
    const char* section;
    const char* key;
};

TEST_F(ControlPanelTest, EveryCheckStoresItsKey) {
    startProgram(0);
    // The section follows the key's place in the file, not the page: "Play repeatly" and "Execute
    // only one time" are kept in DIRECTORY beside the paths they refer to.
    const FlagCase cases[] = {
        {"Take a picture", "MOTION_HANDLE", "SAVE_PIC"},
        {"Start avi recording", "MOTION_HANDLE", "SAVE_AVI"},
        {"FTP Zipped picture", "MOTION_HANDLE", "FTP_PIC"},
        {"FTP Zipped avi", "MOTION_HANDLE", "FTP_AVI"},
        {"Email Zipped picture", "MOTION_HANDLE", "MAIL_PIC"},
        {"Email Zipped avi", "MOTION_HANDLE", "MAIL_AVI"},
        {"Alarm the specifed sound file", "MOTION_HANDLE", "PLAY_SOUND"},
        {"Execute the specified program", "MOTION_HANDLE", "EXEC_PRGM"},
        {"Play repeatly", "DIRECTORY", "REPEAT_SOUND"},
        {"Execute only one time", "DIRECTORY", "PRGM_ONCE"},
        {"Maximize the main window", "STARTUP", "MAX_MAIN"},
        {"Open all of the video device", "STARTUP", "OPEN_VIDEO"},
        {"Maximize all of the video window", "STARTUP", "MAX_VIDEO"},
        {"Server need authentication", "SERVER_ACCOUNT", "MAIL_NEED_AUTH"},
    };
    for (const FlagCase& c : cases) {
        FXCheckButton* check = checkNamed(c.text);
        ASSERT_NE(check, nullptr);
        // Starting from the present state lets one loop serve both defaults. "Take a picture" is
        // on at first, so the clicks store 0 and then 1; "FTP Zipped avi" is off and gets 1 and
        // then 0.
        const bool before = check->getCheck();
        clickCheck(check, !before);
        EXPECT_EQ(StoredInt(store(), c.section, c.key), before ? 0 : 1) << c.text;
        clickCheck(check, before);
        EXPECT_EQ(StoredInt(store(), c.section, c.key), before ? 1 : 0) << c.text;
    }
    clickCheck(checkNamed("Email Zipped avi"), true);
    // The live values have to follow as well as the store.
    EXPECT_TRUE(m_main->panelValues().snapshot().mailAvi);
}

// Holds a pointer to a member of Widgets instead of a widget, so the table does not depend on a
// particular panel; the field is looked up with .* when its row runs.
struct FieldCase {
    FXTextField* CSettingTab::Widgets::*field;
    const char* section;
    const char* key;
};

TEST_F(ControlPanelTest, TextFieldsStoreTheirTextAtEveryKeyRelease) {
    startProgram(0);
    const FieldCase cases[] = {
        {&CSettingTab::Widgets::aviField, "DIRECTORY", "AVI"},
        {&CSettingTab::Widgets::pictureField, "DIRECTORY", "PIC"},
        {&CSettingTab::Widgets::soundField, "DIRECTORY", "SOUND"},
        {&CSettingTab::Widgets::programField, "DIRECTORY", "PRGM"},
        {&CSettingTab::Widgets::smtpServerField, "SERVER_ACCOUNT", "MAIL_SVR"},
        {&CSettingTab::Widgets::mailToField, "SERVER_ACCOUNT", "MAIL_TO"},
        {&CSettingTab::Widgets::mailFromField, "SERVER_ACCOUNT", "MAIL_FROM"},
        {&CSettingTab::Widgets::ftpServerField, "SERVER_ACCOUNT", "FTP_SVR"},
        {&CSettingTab::Widgets::ftpUserField, "SERVER_ACCOUNT", "FTP_USR"},
        {&CSettingTab::Widgets::ftpDirField, "SERVER_ACCOUNT", "FTP_DIR"},
    };
    for (const FieldCase& c : cases) {
        FXTextField* field = panel()->widgets().*c.field;
        // The folder fields start with their default paths, and without this the typed text would
        // be added to them.
        clear(field);
        type(field, "/a");
        EXPECT_EQ(StoredString(store(), c.section, c.key), "/a") << c.key;
        // A second piece of typing shows that the store follows each key and does not wait until
        // the field is left.
        type(field, "b");
        EXPECT_EQ(StoredString(store(), c.section, c.key), "/ab") << c.key;
    }
    EXPECT_STREQ(m_main->panelValues().snapshot().aviFolder.c_str(), "/ab");

    // The save timer brings the typed text into the file.
    clear(panel()->widgets().mailToField);
    type(panel()->widgets().mailToField, "guard@example.org");
    // Sends the timer's message directly instead of waiting for the timer to run out.
    m_main->handle(m_main, FXSEL(SEL_TIMEOUT, CMainWnd::ID_SAVE_TIMER), nullptr);
    EXPECT_NE(readFile("ombrel.ini").find("MAIL_TO=guard@example.org\r\n"), std::string::npos);
}

TEST_F(ControlPanelTest, FtpPasswordIsStoredProtectedAndShownAgainAtTheNextStart) {
    startProgram(0);
    // Typing stores the password anew at each release, so what is read next is the protected form
    // of the complete text.
    type(panel()->widgets().ftpPasswordField, "s3cret");
    const std::string stored = StoredString(store(), "SERVER_ACCOUNT", "FTP_PASSWD");
    CStr plain;
    // Protection can be reversed by decodePassword, which is why the field can show the password
    // again after a restart.
    ASSERT_TRUE(decodePassword(CStr(stored.c_str()), plain));
    EXPECT_STREQ(plain.c_str(), "s3cret");
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);

    clear(panel()->widgets().ftpPasswordField); // an empty field keeps the stored password
    EXPECT_EQ(StoredString(store(), "SERVER_ACCOUNT", "FTP_PASSWD"), stored);
    endProgram();
    EXPECT_EQ(readFile("ombrel.ini").find("s3cret"), std::string::npos);

    // Started without ini text, so the file saved by endProgram is read. The field really holds
    // the plain password; TEXTFIELD_PASSWD makes it display as masked characters.
    startProgram(0);
    EXPECT_STREQ(panel()->widgets().ftpPasswordField->getText().text(), "s3cret");
    EXPECT_TRUE(panel()->widgets().ftpPasswordField->getTextStyle() & TEXTFIELD_PASSWD);
}

// A stored duration outside the spinner's range of 5 to 999 and the nearest end of that range,
// which the spinner shows instead.
struct DurationCase {
    int stored;
    int shown;
};

// WithParamInterface adds the parameter to the existing window fixture; deriving from
// TestWithParam would bring in a second test base class.
class DurationTest : public ControlPanelTest, public ::testing::WithParamInterface<DurationCase> {};

TEST_P(DurationTest, HoldTimeKeepsTheStoredValueUntilTheSpinnerChanges) {
    const DurationCase& c = GetParam();
    startProgram(0, ("[MOTION_HANDLE]\r\nDURATION=" + std::to_string(c.stored) + "\r\n").c_str());
    EXPECT_EQ(panel()->widgets().durationSpinner->getValue(), c.shown);
    // Showing 5 for a stored 3 must not write 5 back: merely starting the program would otherwise
    // change how long alarms last.
    EXPECT_EQ(m_main->panelValues().holdTime_s(), c.stored);

    // The new value has to differ from the shown one and stay in range, so the case at the upper
    // end goes down to 998 and the other goes from 5 to 6.
    const int next = c.shown == 999 ? 998 : 6; // what one arrow click gives
    panel()->widgets().durationSpinner->setValue(next, TRUE);
    EXPECT_EQ(m_main->panelValues().holdTime_s(), next);
    EXPECT_EQ(StoredInt(store(), "MOTION_HANDLE", "DURATION"), m_main->panelValues().holdTime_s());
}

INSTANTIATE_TEST_SUITE_P(Stored, DurationTest,
                         ::testing::Values(DurationCase{3, 5}, DurationCase{1000, 999}));

// The seconds before an event start at 0 (the clip as without them), are
// shown as stored and reach the alarm threads and the store at once.
TEST_F(ControlPanelTest, PreSecondsSpinnerStoresAtOnce) {
    startProgram(0);
    FXSpinner* spinner = panel()->widgets().preSecondsSpinner;
    EXPECT_EQ(spinner->getValue(), 0);
    EXPECT_EQ(m_main->panelValues().preEvent_s(), 0);
    spinner->setValue(3, TRUE);
    EXPECT_EQ(m_main->panelValues().preEvent_s(), 3);
    EXPECT_EQ(StoredInt(store(), "MOTION_HANDLE", "PRE_SECONDS"), 3);
    endProgram();

    // The same home folder and no ini text: the 3 has to come from the file saved at the end of
    // the first run.
    startProgram(0);
    EXPECT_EQ(panel()->widgets().preSecondsSpinner->getValue(), 3);
    EXPECT_EQ(m_main->panelValues().preEvent_s(), 3);
}

TEST_F(ControlPanelTest, ServerNeedAuthenticationEnablesSetting) {
    startProgram(0);
    clickCheck(panel()->widgets().needAuthCheck, true);
    EXPECT_TRUE(panel()->widgets().settingButton->isEnabled());
    // The checks on the dialog run in a function that would simply be skipped if it did not open,
    // so the flag proves that it did.
    bool loginShown = false;
    // Has to be registered before the button is clicked, because the login dialog is modal and the
    // click returns after it is closed.
    WhenShown<CSmtpAuthDlg>([&](CSmtpAuthDlg* dialog) {
        loginShown = true;
        SendClick(dialog->cancelButton());
    });
    clickButton(panel()->widgets().settingButton);
    EXPECT_TRUE(loginShown);
    clickCheck(panel()->widgets().needAuthCheck, false);
    EXPECT_FALSE(panel()->widgets().settingButton->isEnabled());
    endProgram();

    startProgram(0, "[SERVER_ACCOUNT]\r\nMAIL_NEED_AUTH=1\r\n");
    EXPECT_TRUE(panel()->widgets().needAuthCheck->getCheck());
    EXPECT_TRUE(panel()->widgets().settingButton->isEnabled());
}

// The panel's key handling stores field texts without taking the keys of
// checks and buttons.
TEST_F(ControlPanelTest, SpaceBarStillTogglesACheck) {
    startProgram(0);
    FXCheckButton* check = panel()->widgets().needAuthCheck;
    // The events go to the check itself. FOX toggles a check on the release of the space bar after
    // a press, so both are needed; a panel that swallowed either one would leave the check as it
    // was.
    FXEvent event{};
    event.code = KEY_space;
    event.state = 0;
    event.type = SEL_KEYPRESS;
    check->handle(check, FXSEL(SEL_KEYPRESS, 0), &event);
    event.type = SEL_KEYRELEASE;
    check->handle(check, FXSEL(SEL_KEYRELEASE, 0), &event);
    EXPECT_TRUE(check->getCheck());
    EXPECT_EQ(StoredInt(store(), "SERVER_ACCOUNT", "MAIL_NEED_AUTH"), 1);
    EXPECT_TRUE(panel()->widgets().settingButton->isEnabled());
}

TEST_F(ControlPanelTest, FolderBrowseButtonsStoreTheChosenFolder) {
    startProgram(0);
    std::vector<std::string> titles, folders;
    std::string answer = m_home + "/chosen";
    // Replaces the folder dialog, so the click does not wait for anybody. The answer is captured
    // by reference, and changing the variable later changes what the next click gets.
    m_main->setFolderChooser([&](FXWindow*, const char* title, const FXString& folder) {
        titles.push_back(title);
        folders.push_back(folder.text());
        return FXString(answer.c_str());
    });
    clickButton(panel()->widgets().aviBrowseButton);
    clickButton(panel()->widgets().pictureBrowseButton);
    EXPECT_EQ(titles, (std::vector<std::string>{"Directory for AVI", "Directory for picture"}));
    // The chooser is handed the folder in force before the choice, so browsing starts where the
    // recordings already go.
    EXPECT_EQ(folders, (std::vector<std::string>{m_home + "/AVI", m_home + "/PIC"}));
    EXPECT_STREQ(panel()->widgets().aviField->getText().text(), answer.c_str());
    EXPECT_EQ(StoredString(store(), "DIRECTORY", "AVI"), answer);
    EXPECT_EQ(StoredString(store(), "DIRECTORY", "PIC"), answer);

    answer.clear(); // cancelled
    clickButton(panel()->widgets().aviBrowseButton);
    // An empty answer means cancelled: both the field and the store must keep the folder chosen
    // before.
    EXPECT_STREQ(panel()->widgets().aviField->getText().text(), (m_home + "/chosen").c_str());
    EXPECT_EQ(StoredString(store(), "DIRECTORY", "AVI"), m_home + "/chosen");
}

// The toolkit's own folder dialog opens in the stored folder, and OK without
// a change keeps it.
TEST_F(ControlPanelTest, FolderDialogConfirmedUnchangedKeepsTheStoredFolder) {
    const std::string avi = m_home + "/x/avi", pic = m_home + "/y/pic";
    // The folders must exist, since this test uses the real dialog and expects it to open in them.
    for (const std::string& folder : {avi, pic})
        ASSERT_TRUE(MakeDirPath(folder.c_str()));
    startProgram(0, ("[DIRECTORY]\r\nAVI=" + avi + "\r\nPIC=" + pic + "\r\n").c_str());
    const struct {
        FXButton* button;
        FXTextField* field;
        const char* key;
        std::string folder;
    } cases[] = {
        {panel()->widgets().aviBrowseButton, panel()->widgets().aviField, "AVI", avi},
        {panel()->widgets().pictureBrowseButton, panel()->widgets().pictureField, "PIC", pic}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        bool shown = false;
        // The selector is the first child of FXDirDialog and holds the OK button. An ASSERT in
        // here leaves just this function, not the test, so the checks after the click still run.
        WhenShown<FXDirDialog>([&](FXDirDialog* dialog) {
            shown = true;
            FXDirSelector* selector = dynamic_cast<FXDirSelector*>(dialog->getFirst());
            ASSERT_NE(selector, nullptr);
            EXPECT_STREQ(selector->getDirectory().text(), c.folder.c_str());
            SendClick(selector->acceptButton());
        });
        clickButton(c.button);
        EXPECT_TRUE(shown);
        EXPECT_STREQ(c.field->getText().text(), c.folder.c_str());
        EXPECT_EQ(StoredString(store(), "DIRECTORY", c.key), c.folder);
    }
}

// Each tab shows only its icon, so its tip says what the page holds.
TEST_F(ControlPanelTest, EveryTabHasATip) {
    startProgram(0);
    const char* tips[] = {"Camera: video, motion and schedule",
                          "Start-up, motion actions and recording", "Folders, sound and program",
                          "Internet, mail and FTP accounts"};
    FXWindow* tab = panel()->getFirst();
    for (const char* tip : tips) {
        ASSERT_NE(tab, nullptr);
        ASSERT_NE(dynamic_cast<FXTabItem*>(tab), nullptr);
        EXPECT_STREQ(static_cast<FXTabItem*>(tab)->getTipText().text(), tip);
        // Skips the page between two tabs. The test for null covers the end of the list, and the
        // ASSERT at the top of the loop then reports a missing tab.
        tab = tab->getNext() ? tab->getNext()->getNext() : nullptr;
    }
}

// A short 8-bit mono WAV file.
static void WriteWav(const std::string& path) {
    // 800 samples at 8000 per second last a tenth of a second, short enough that continued playing
    // has to come from looping.
    const uint32_t samples = 800;
    std::string out = "RIFF";
    // Writes the low byte first, as RIFF files want it, on a machine of either byte order: 8000 in
    // four bytes becomes 40 1F 00 00 in hexadecimal.
    auto put = [&out](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    // The RIFF size leaves out its own eight bytes: a header of 44 bytes and 800 samples make 844,
    // and 844 less 8 is 836.
    put(36 + samples, 4);
    out += "WAVEfmt ";
    // The format chunk is 16 bytes: PCM, one channel, 8000 samples and 8000 bytes per second, one
    // byte per sample frame, 8 bits. The byte rate is rate times frame size, so these fields have
    // to change together.
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(8000, 4);
    put(8000, 4);
    put(1, 2);
    put(8, 2);
    out += "data";
    put(samples, 4);
    for (uint32_t i = 0; i < samples; ++i)
        out.push_back(static_cast<char>(i % 2 ? 200 : 50));
    // The unnamed stream is closed at the end of the statement, so the file is complete before a
    // player opens it.
    std::ofstream(path, std::ios::binary) << out;
}

TEST_F(ControlPanelTest, SoundBrowseSetsThePlayerAndTestLoopsUntilStopSound) {
    setenv("SDL_AUDIODRIVER", "dummy", 0); // no sound card on the test machines
    startProgram(0);
    const std::string wav = m_home + "/alarm.wav";
    WriteWav(wav);
    // The starting value tells an empty folder passed by the program from a chooser that was never
    // called.
    std::string title, patterns, folder = "<unset>";
    m_main->setFileChooser([&](FXWindow*, const char* t, const char* p, const FXString& f) {
        title = t;
        patterns = p;
        folder = f.text();
        return FXString(wav.c_str());
    });
    // A typed name does not reach the player.
    type(panel()->widgets().soundField, wav);
    clickCheck(panel()->widgets().playRepeatCheck, true);
    clickButton(panel()->widgets().testButton);
    // The path is in the field and the file exists, but the player gets its file from the browse
    // button, so there is nothing to loop yet.
    EXPECT_FALSE(m_main->alarmSound().isLooping());

    clickButton(panel()->widgets().soundBrowseButton);
    EXPECT_EQ(title, "Choose a sound file.");
    EXPECT_EQ(patterns, "Sound file(*.wav)");
    EXPECT_EQ(folder, "");
    EXPECT_STREQ(panel()->widgets().soundField->getText().text(), wav.c_str());
    EXPECT_EQ(StoredString(store(), "DIRECTORY", "SOUND"), wav);

    // Now the player has the file, and with "Play repeatly" on, the test sound goes on until the
    // stop button ends it.
    clickButton(panel()->widgets().testButton);
    EXPECT_TRUE(m_main->alarmSound().isLooping());
    clickButton(m_main->stopSoundButton());
    EXPECT_FALSE(m_main->alarmSound().isLooping());
    EXPECT_EQ(m_main->alarmSound().playCount(), 0);
}

// The chooser starts on all files; a chosen path is stored as a command line
// that starts that whole path.
TEST_F(ControlPanelTest, ProgramBrowseAcceptsAnyFileAndStoresIt) {
    startProgram(0);
    // The key holds a command line, so a chosen path with a blank is put in single quotes;
    // unquoted, "my alarm.sh" would split into a program "my" and an argument. A path without
    // blanks stays as it is.
    const struct {
        std::string chosen, stored;
    } cases[] = {{"/usr/bin/true", "/usr/bin/true"},
                 {m_home + "/my alarm.sh", "'" + m_home + "/my alarm.sh'"}};
    for (const auto& c : cases) {
        std::string title, patterns;
        m_main->setFileChooser([&](FXWindow*, const char* t, const char* p, const FXString&) {
            title = t;
            patterns = p;
            return FXString(c.chosen.c_str());
        });
        clickButton(panel()->widgets().programBrowseButton);
        EXPECT_EQ(title, "Choose a program file.");
        EXPECT_EQ(patterns, "All files(*)\nProgram file(*.exe)");
        EXPECT_EQ(panel()->widgets().programField->getText().text(), c.stored);
        EXPECT_EQ(StoredString(store(), "DIRECTORY", "PRGM"), c.stored);
        EXPECT_EQ(m_main->panelValues().snapshot().program.c_str(), c.stored);
    }
    // The stored line starts the chosen script, blank and all.
    const std::string script = m_home + "/my alarm.sh";
    // The script leaves a file behind as proof that it ran. The path inside it is quoted, so a
    // home folder with blanks would still work.
    std::ofstream(script) << "#!/bin/sh\ntouch '" << m_home << "/ran'\n";
    chmod(script.c_str(), 0755);
    CStr reason;
    ASSERT_TRUE(StartProgram(StoredString(store(), "DIRECTORY", "PRGM").c_str(), reason))
        << reason.c_str();
    // StartProgram returning true does not say that the script has finished, so its file is
    // awaited for up to five seconds.
    EXPECT_TRUE(RunUntil([&] { return HasFile(m_home + "/ran"); }, 5000));
}

TEST_F(ControlPanelTest, ConnectionListShowsThePeersAndStoresTheChoice) {
    // The peers have to be in place before the start, as the list is checked without refreshing
    // it. Hidden files, names ending in "~" and folders are not connections, so two of the five
    // entries remain, sorted by name.
    mkdir(m_peersFolder.c_str(), 0755);
    for (const char* name : {"work", "home", ".hidden", "work~"})
        std::ofstream(m_peersFolder + "/" + name) << "noauth\n";
    mkdir((m_peersFolder + "/sub").c_str(), 0755);
    startProgram(0, "[SERVER_ACCOUNT]\r\nRAS_ENTRY=work\r\n");
    FXComboBox* list = panel()->widgets().connectionList;
    ASSERT_EQ(list->getNumItems(), 2);
    EXPECT_STREQ(list->getItem(0).text(), "home");
    EXPECT_STREQ(list->getItem(1).text(), "work");
    // "work" was written to the folder first but sorts second; the stored name has to select it by
    // text, not by position.
    EXPECT_EQ(list->getCurrentItem(), 1);

    list->setCurrentItem(0, TRUE);
    EXPECT_EQ(StoredString(store(), "SERVER_ACCOUNT", "RAS_ENTRY"), "home");
    EXPECT_STREQ(m_main->panelValues().snapshot().connection.c_str(), "home");
}

TEST_F(ControlPanelTest, DetectCheckAndThresholdActOnTheCurrentCamera) {
    startProgram(1);
    command(CMainWnd::ID_NEW_CAMERA);
    CCapView* view = cameraWindows().at(0);
    // A new threshold has to reach three places at once: the camera's entry, the running detector
    // and the camera's own section in the store.
    panel()->widgets().thresholdSpinner->setValue(30, TRUE);
    EXPECT_EQ(view->entry()->motionThreshold, 30);
    EXPECT_EQ(view->motion()->threshold(), 30);
    EXPECT_EQ(StoredInt(store(), "Test camera   NO.1", "MOTION_THRESHOLD"), 30);

    clickCheck(panel()->widgets().detectCheck, true);
    // The check acts on the device and on the motion alarm, so both are asked; the store keeps the
    // state for the next start.
    EXPECT_TRUE(view->device()->detectorEnabled());
    EXPECT_TRUE(view->motion()->isRunning());
    EXPECT_EQ(StoredInt(store(), "Test camera   NO.1", "DETECT"), 1);
    clickCheck(panel()->widgets().detectCheck, false);
    EXPECT_FALSE(view->device()->detectorEnabled());
    EXPECT_EQ(StoredInt(store(), "Test camera   NO.1", "DETECT"), 0);
    // Switching detection off must not reset the threshold stored before.
    EXPECT_EQ(StoredInt(store(), "Test camera   NO.1", "MOTION_THRESHOLD"), 30);
}

// A command from afar (the session directory, as the MQTT bridge sends it)
// reaches the camera on the window's thread, and the panel follows it; the
// camera's title follows a recording started that way.
TEST_F(ControlPanelTest, CommandsFromAfarShowInTheWindowAndPanel) {
    startProgram(1);
    command(CMainWnd::ID_NEW_CAMERA);
    CCapView* view = cameraWindows().at(0);
    ASSERT_FALSE(panel()->widgets().detectCheck->getCheck());
    // Commands name a camera by its index, which is taken from the directory's own list instead of
    // being assumed.
    const std::vector<CameraState> cameras = m_main->core().directory().cameras();
    ASSERT_EQ(cameras.size(), 1u);
    ASSERT_TRUE(m_main->core().directory().command(cameras[0].index, RemoteCommand::DetectionOn));
    // command() returning true means the command was taken; the effect comes later on the window's
    // thread, so the event loop has to run until it shows. FXbool is an integer type, hence the
    // comparison with FALSE.
    EXPECT_TRUE(RunUntil([&] { return panel()->widgets().detectCheck->getCheck() != FALSE; }));
    EXPECT_TRUE(view->device()->detectorEnabled());
    ASSERT_TRUE(
        m_main->core().directory().command(cameras[0].index, RemoteCommand::RecordingStart));
    // FXString::find returns a position, or -1 when the text is absent, so 0 counts as found. The
    // end of the recording is checked below with the opposite test.
    EXPECT_TRUE(RunUntil([&] { return view->getTitle().find("recording...") >= 0; }));
    ASSERT_TRUE(m_main->core().directory().command(cameras[0].index, RemoteCommand::DetectionOff));
    EXPECT_TRUE(RunUntil([&] { return panel()->widgets().detectCheck->getCheck() == FALSE; }));
    ASSERT_TRUE(m_main->core().directory().command(cameras[0].index, RemoteCommand::RecordingStop));
    EXPECT_TRUE(RunUntil([&] { return view->getTitle().find("recording...") < 0; }));
}

// The mode is picked from its list with the keyboard, as a user does; the
// one number field then holds the mode's own number, beside its new label.
TEST_F(ControlPanelTest, ModeListSwitchesTheDetectorAndWhatTheNumberFieldHolds) {
    startProgram(1);
    command(CMainWnd::ID_NEW_CAMERA);
    CCapView* view = cameraWindows().at(0);
    const char* camera = "Test camera   NO.1";
    const CSettingTab::Widgets& w = panel()->widgets();
    // One key press in the mode list and everything that has to follow from it.
    struct Step {
        FXuint key;
        const char* shown;
        DetectMode mode;
        const char* label;
        int number; // the spinner's value once the mode is shown
    };
    // The steps depend on each other: the list starts at "Simple", Down reaches "Adaptive" and Up
    // returns. On the way back the field must show 12 again, the threshold, and not the area shown
    // in between.
    const Step steps[] = {
        {KEY_Down, "Adaptive", DetectMode::Adaptive, "Min. area in 0.1 %:", 3},
        {KEY_Up, "Simple", DetectMode::Simple, "Threshold in percent:", 12},
    };
    EXPECT_STREQ(w.modeList->getText().text(), "Simple");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.shown);
        w.modeList->setFocus();
        // The key goes to the main window, which passes it on to the widget with the focus; that
        // is why the list gets the focus first.
        SendKey(m_main, step.key, "");
        RunPending();
        EXPECT_STREQ(w.modeList->getText().text(), step.shown);
        EXPECT_EQ(StoredInt(store(), camera, "DETECT_MODE"), static_cast<int>(step.mode));
        EXPECT_EQ(view->motion()->mode(), step.mode);
        EXPECT_STREQ(w.thresholdLabel->getText().text(), step.label);
        EXPECT_EQ(w.thresholdSpinner->getValue(), step.number);
        // The two labels differ in length, so the layout is checked in both modes: the label has
        // to end before the field begins, and their tops must be less than one field height apart.
        const FXPoint label = PositionIn(w.thresholdLabel, panel());
        const FXPoint field = PositionIn(w.thresholdSpinner, panel());
        EXPECT_LE(label.x + w.thresholdLabel->getWidth(), field.x);
        EXPECT_LT(std::abs(label.y - field.y), w.thresholdSpinner->getHeight());
        if (step.mode == DetectMode::Adaptive) {
            // 0 is below the threshold's lower limit of 1, so this also shows that the field's
            // range has changed with the mode.
            w.thresholdSpinner->setValue(0, TRUE);
            EXPECT_EQ(view->motion()->minArea(), 0);
            EXPECT_EQ(StoredInt(store(), camera, "MIN_AREA"), 0);
            EXPECT_EQ(view->motion()->threshold(), 12); // the threshold is left as it was
            // Puts the mode's starting number back, so the next step begins from the state the
            // table assumes.
            w.thresholdSpinner->setValue(3, TRUE);
        }
    }
    // The numbers entered in Adaptive mode belong to MIN_AREA, so nothing may have been written to
    // the threshold's key.
    EXPECT_EQ(StoredInt(store(), camera, "MOTION_THRESHOLD"), -12345);
}

// A camera that was watching watches again when its window opens, after a
// restart too, with its stored threshold; one that was not stays off.
TEST_F(ControlPanelTest, DetectionResumesAsLastChosen) {
    for (const bool watching : {true, false}) {
        SCOPED_TRACE(watching);
        startProgram(1);
        command(CMainWnd::ID_NEW_CAMERA);
        panel()->widgets().thresholdSpinner->setValue(40, TRUE);
        // Detection is switched on in both rounds, so the second round stores an explicit off
        // instead of leaving the key unwritten.
        clickCheck(panel()->widgets().detectCheck, true);
        if (!watching)
            clickCheck(panel()->widgets().detectCheck, false);
        endProgram(); // saves the settings
        startProgram(1);
        command(CMainWnd::ID_NEW_CAMERA);
        // The view belongs to the second run; nothing has been clicked there, so whatever is on
        // was switched on by opening the window.
        CCapView* view = cameraWindows().at(0);
        EXPECT_EQ(view->device()->detectorEnabled(), watching);
        EXPECT_EQ(view->motion()->threshold(), 40);
        EXPECT_EQ(panel()->widgets().detectCheck->getCheck() != FALSE, watching);
        endProgram();
        // Without this, the second round would find the first round's settings in the same home
        // folder.
        std::remove((m_home + "/ombrel.ini").c_str());
    }
}

TEST_F(ControlPanelTest, EachCameraWindowShowsItsOwnStartModeThresholdAndTimes) {
    startProgram(2);
    command(CMainWnd::ID_NEW_CAMERA);
    command(CMainWnd::ID_NEW_CAMERA);
    std::vector<CCapView*> views = cameraWindows();
    ASSERT_EQ(views.size(), 2u);
    // The window opened last is the current one, so the changes below belong to camera 2.
    ASSERT_EQ(m_main->currentCamera(), views[1]);
    const char* second = "Test camera   NO.2";

    clickRadio(panel()->widgets().scheduleRadio);
    EXPECT_FALSE(panel()->widgets().immediatelyRadio->getCheck());
    EXPECT_EQ(views[1]->startMode(), 1);
    EXPECT_EQ(StoredInt(store(), second, "START_MODE"), 1);
    panel()->widgets().thresholdSpinner->setValue(40, TRUE);
    // One step for the start and two for the stop, so that a mix-up of the two pickers would show
    // in the comparisons.
    stepTime(panel()->widgets().startPicker);
    stepTime(panel()->widgets().stopPicker);
    stepTime(panel()->widgets().stopPicker);
    SYSTEMTIME start, stop;
    panel()->widgets().startPicker->getDateTime(start);
    panel()->widgets().stopPicker->getDateTime(stop);
    EXPECT_TRUE(SameTime(views[1]->scheduleStart(), start));
    EXPECT_TRUE(SameTime(views[1]->scheduleStop(), stop));
    // The store keeps a time as the text made by FormatDateTime, so it is compared as text,
    // whereas the view is compared field by field.
    EXPECT_EQ(StoredString(store(), second, "START"), FormatDateTime(start).c_str());
    EXPECT_EQ(StoredString(store(), second, "STOP"), FormatDateTime(stop).c_str());
    // Camera 1 must still have its own stop time, since the pickers are shared by both cameras.
    EXPECT_FALSE(SameTime(views[0]->scheduleStop(), stop));

    activate(views[0]);
    EXPECT_TRUE(panel()->widgets().immediatelyRadio->getCheck());
    EXPECT_FALSE(panel()->widgets().scheduleRadio->getCheck());
    EXPECT_EQ(panel()->widgets().thresholdSpinner->getValue(), 12);
    panel()->widgets().stopPicker->getDateTime(stop);
    EXPECT_TRUE(SameTime(views[0]->scheduleStop(), stop));
    // Showing camera 1 fills the same widgets again. That must not count as a change by the
    // operator, so no start mode may appear in its section.
    EXPECT_EQ(StoredInt(store(), "Test camera   NO.1", "START_MODE"), -12345);

    // Returning to camera 2 has to bring back its own mode, threshold and time from the view,
    // after the widgets have shown other values.
    activate(views[1]);
    EXPECT_TRUE(panel()->widgets().scheduleRadio->getCheck());
    EXPECT_FALSE(panel()->widgets().immediatelyRadio->getCheck());
    EXPECT_EQ(panel()->widgets().thresholdSpinner->getValue(), 40);
    panel()->widgets().startPicker->getDateTime(start);
    EXPECT_TRUE(SameTime(views[1]->scheduleStart(), start));

    clickRadio(panel()->widgets().immediatelyRadio);
    EXPECT_FALSE(panel()->widgets().scheduleRadio->getCheck());
    EXPECT_EQ(views[1]->startMode(), 0);
    EXPECT_EQ(StoredInt(store(), second, "START_MODE"), 0);
}

TEST_F(ControlPanelTest, ClosingTheLastCameraEmptiesThePanelAndGreysTheSchedule) {
    startProgram(1);
    command(CMainWnd::ID_NEW_CAMERA);
    // Gives the camera values that differ from the defaults, so the check for 12 after closing
    // shows a real reset.
    panel()->widgets().thresholdSpinner->setValue(55, TRUE);
    clickCheck(panel()->widgets().detectCheck, true);
    EXPECT_TRUE(panel()->widgets().scheduleGroup->isEnabled());
    EXPECT_TRUE(panel()->widgets().startPicker->isEnabled());
    EXPECT_STREQ(panel()->widgets().formatField->getText().text(), "320 X 240, 15 FPS");

    click(m_main->mdiClient(), FXMDIClient::ID_MDI_CLOSE);
    // The closing of the window is carried out by pending events, so they have to run before the
    // panel is looked at.
    RunPending();
    EXPECT_TRUE(panel()->widgets().deviceField->getText().empty());
    EXPECT_TRUE(panel()->widgets().formatField->getText().empty());
    EXPECT_FALSE(panel()->widgets().detectCheck->getCheck());
    EXPECT_EQ(panel()->widgets().thresholdSpinner->getValue(), 12);
    for (FXWindow* w : std::vector<FXWindow*>{
             panel()->widgets().scheduleGroup, panel()->widgets().immediatelyRadio,
             panel()->widgets().scheduleRadio, panel()->widgets().startLabel,
             panel()->widgets().stopLabel, panel()->widgets().startPicker,
             panel()->widgets().stopPicker})
        EXPECT_FALSE(w->isEnabled());
}

TEST_F(ControlPanelTest, CameraWidgetsWithoutACameraStoreNothing) {
    startProgram(0);
    // The schedule group is grey without a camera. Enabling it by force lets the commands arrive,
    // so the test covers the handlers and not just the disabled widgets.
    panel()->enableScheduleGroup(true); // as if a camera had enabled it
    clickRadio(panel()->widgets().scheduleRadio);
    EXPECT_TRUE(
        panel()->widgets().scheduleRadio->getCheck()); // the widget keeps what the user gave
    clickCheck(panel()->widgets().detectCheck, true);
    panel()->widgets().thresholdSpinner->setValue(70, TRUE);
    stepTime(panel()->widgets().startPicker);
    clickButton(panel()->widgets().videoFormatButton);
    clickButton(panel()->widgets().videoPropertyButton);
    EXPECT_TRUE(m_messages.empty());
    // Forces a save, so an entry made by one of the clicks above would show in the file. The
    // default folders from the first start are what remains.
    m_main->handle(m_main, FXSEL(SEL_TIMEOUT, CMainWnd::ID_SAVE_TIMER), nullptr);
    EXPECT_EQ(readFile("ombrel.ini"),
              "\r\n[DIRECTORY]\r\nAVI=" + m_home + "/AVI\r\nPIC=" + m_home + "/PIC\r\n");
}

// The recording takes the compressor of the "Driver:" list and the quality
// of the spinner, which the AVI stream header keeps times 100.
TEST_F(ControlPanelTest, RecordingUsesTheChosenCompressorAndQuality) {
    startProgram(1);
    command(CMainWnd::ID_NEW_CAMERA);
    CCapView* view = cameraWindows().at(0);
    FXComboBox* list = panel()->widgets().compressorList;
    int mjpg = -1;
    // Looks for the compressor by its code in the item data, because the descriptions depend on
    // what is installed.
    for (int i = 0; i < list->getNumItems(); ++i)
        if (static_cast<CCompressorInfo*>(list->getItemData(i))->handler ==
            MakeFourCC('M', 'J', 'P', 'G'))
            mjpg = i;
    ASSERT_GE(mjpg, 0);
    list->setCurrentItem(mjpg, TRUE);
    panel()->widgets().qualitySpinner->setValue(90, TRUE);

    command(CMainWnd::ID_RECORD, m_main->recordButton());
    ASSERT_TRUE(view->device()->isRecording());
    // A recording stopped at once could hold no frame, so three more processed frames are awaited.
    // The count starts from its present value because frames were already processed before
    // recording began.
    const uint64_t before = view->device()->counters().processed.load();
    ASSERT_TRUE(
        RunUntil([&] { return view->device()->counters().processed.load() >= before + 3; }));
    command(CMainWnd::ID_RECORD, m_main->recordButton());
    ASSERT_FALSE(view->device()->isRecording());

    const std::string listing = m_home + "/list.txt";
    ASSERT_EQ(std::system(("ls '" + m_home + "/AVI' > '" + listing + "'").c_str()), 0);
    std::string name = readFile("list.txt");
    ASSERT_FALSE(name.empty());
    // Keeps the first line of the listing, which is the clip's file name.
    name.erase(name.find('\n'));
    const std::string avi = readFile(("AVI/" + name).c_str());
    const size_t strh = avi.find("strh");
    ASSERT_NE(strh, std::string::npos);
    // Copies the bytes instead of casting a pointer, since the position in the text need not be
    // aligned for a 32-bit read.
    auto word = [&avi](size_t at) {
        uint32_t value;
        memcpy(&value, avi.data() + at, 4);
        return value;
    };
    // After "strh" come four bytes of size and four of stream type, which puts the handler at 12.
    EXPECT_EQ(word(strh + 12), MakeFourCC('M', 'J', 'P', 'G'));
    // The quality is 40 bytes into the stream header and the header starts 8 bytes after the
    // chunk's name, so 48. A spinner value of 90 is kept as 9000.
    EXPECT_EQ(word(strh + 48), 9000u);
}

namespace {

// Widgets the operator can type into or choose from: the parts inside a
// combo box, spinner or picker belong to it.
bool IsInput(FXWindow* w) {
    if (dynamic_cast<FXComboBox*>(w) || dynamic_cast<FXSpinner*>(w) || dynamic_cast<FXDtp*>(w))
        return true;
    // Without the test of the parent, a spinner would be found twice, as itself and as its inner
    // text field, and the nearest input could turn out to be the inner one.
    FXWindow* parent = w->getParent();
    return dynamic_cast<FXTextField*>(w) && !dynamic_cast<FXComboBox*>(parent) &&
           !dynamic_cast<FXSpinner*>(parent);
}

FXLabel* PlainLabelNamed(FXWindow* root, const char* text) {
    std::vector<FXWindow*> windows;
    CollectWindows(root, windows);
    // In FOX isMemberOf also holds for derived classes, so a button with the same text would match
    // too. The first match in tree order wins, which makes this unfit for a text that occurs twice
    // on a page, such as "Port:".
    for (FXWindow* w : windows)
        if (w->isMemberOf(FXMETACLASS(FXLabel)) && static_cast<FXLabel*>(w)->getText() == text)
            return static_cast<FXLabel*>(w);
    return nullptr;
}

// Where a label's input is expected: on the same row, or under the label as with "Use
// connection:".
enum class Beside { RIGHT, BELOW };

// The input nearest to the label on its right in the same row, or the
// nearest below it that starts under it.
FXWindow* InputBeside(FXWindow* page, FXLabel* label, Beside where) {
    // To the right, the label's middle line has to cross the widget, and the distance runs from
    // the label's right edge to the widget's left one: a label at 10 with width 50 and a field at
    // 65 are 5 apart. Below, the two must overlap sideways and the distance is vertical. Positions
    // are relative to the page, which has to be laid out.
    const FXPoint at = PositionIn(label, page);
    const FXint middle = at.y + label->getHeight() / 2;
    std::vector<FXWindow*> windows;
    CollectWindows(page, windows);
    FXWindow* best = nullptr;
    // Larger than distances inside a window, so the first candidate replaces it.
    FXint bestDistance = 1 << 20;
    for (FXWindow* w : windows) {
        if (!IsInput(w))
            continue;
        const FXPoint p = PositionIn(w, page);
        FXint distance = -1;
        if (where == Beside::RIGHT && p.y <= middle && middle < p.y + w->getHeight())
            distance = p.x - (at.x + label->getWidth());
        else if (where == Beside::BELOW && p.x <= at.x + label->getWidth() &&
                 at.x <= p.x + w->getWidth())
            distance = p.y - (at.y + label->getHeight());
        // -1 and other negative distances mean that the widget is not on the wanted side. At equal
        // distances the one found first is kept.
        if (distance >= 0 && distance < bestDistance) {
            best = w;
            bestDistance = distance;
        }
    }
    return best;
}

// One label with the input that has to be nearest to it.
struct LabelledCase {
    int page;
    const char* label;
    Beside where;
    // A plain function pointer, which lambdas without captures convert to. They state FXWindow* as
    // their result because the widgets have different types and would otherwise give different
    // signatures.
    FXWindow* (*field)(CSettingTab*);
    const char* section; // the key typing into the field stores; null: none
    const char* key;
};

} // namespace

// A click into any widget and a key in it, with the main window holding the
// keyboard focus, as the event loop delivers them.
TEST_F(ControlPanelTest, EveryWidgetSurvivesFocusClickAndKey) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    startProgram(1);
    command(CMainWnd::ID_NEW_CAMERA);
    // Both choosers answer as if cancelled, so the browse buttons neither wait for a dialog nor
    // change a path.
    m_main->setFolderChooser([](FXWindow*, const char*, const FXString&) { return FXString(); });
    m_main->setFileChooser(
        [](FXWindow*, const char*, const char*, const FXString&) { return FXString(); });
    RunPending();
    // Without this message the main window does not count as having the keyboard focus, and the
    // keys sent to it would not go on to the focused widget.
    FXEvent focus{};
    focus.type = SEL_FOCUSIN;
    m_main->handle(TestApp(), FXSEL(SEL_FOCUSIN, 0), &focus);
    // Device and format are for display, so the "x" sent to each widget must leave both texts
    // unchanged.
    const FXString device = panel()->widgets().deviceField->getText();
    const FXString format = panel()->widgets().formatField->getText();
    ASSERT_FALSE(device.empty());

    std::vector<FXWindow*> windows;
    CollectWindows(panel(), windows);
    CModalCloser closer; // the camera buttons open their dialogs
    for (FXWindow* w : windows) {
        SCOPED_TRACE(w->getClassName());
        w->setFocus();
        SendClick(w);
        // The click may have opened a drop-down list. It is closed again before the next step,
        // because an open menu takes the input meant for other widgets.
        for (FXWindow* other : windows) {
            FXMenuButton* button = dynamic_cast<FXMenuButton*>(other);
            if (button && button->getMenu() && button->getMenu()->shown())
                button->handle(button, FXSEL(SEL_COMMAND, FXWindow::ID_UNPOST), nullptr);
        }
        SendKey(m_main, KEY_x, "x");
        EXPECT_EQ(panel()->widgets().deviceField->getText(), device);
        EXPECT_EQ(panel()->widgets().formatField->getText(), format);
    }
    RunPending();
    // The loop goes over inner parts and buttons as well, and none of those clicks may close the
    // camera or open another.
    EXPECT_EQ(cameraWindows().size(), 1u);
    // The buttons for video format and video property each open a dialog, hence at least two.
    EXPECT_GE(closer.closed(), 2);
}

TEST_F(ControlPanelTest, EveryLabelSitsBesideItsFieldAndTypingThereStoresItsKey) {
    startProgram(0);
    // The rows give the page, the label, the side, the expected input and, for the text fields,
    // the key that typing there has to change. Lists, spinners, pickers and the two display fields
    // are checked for their place alone.
    const LabelledCase cases[] = {
        {0, "Device:", Beside::RIGHT,
         [](CSettingTab* p) -> FXWindow* { return p->widgets().deviceField; }, nullptr, nullptr},
        {0, "Format:", Beside::RIGHT,
         [](CSettingTab* p) -> FXWindow* { return p->widgets().formatField; }, nullptr, nullptr},
        {0, "Threshold in percent:", Beside::RIGHT,
         [](CSettingTab* p) -> FXWindow* { return p->widgets().thresholdSpinner; }, nullptr,
         nullptr},
        {0, "Start at:", Beside::RIGHT,
         [](CSettingTab* p) -> FXWindow* { return p->widgets().startPicker; }, nullptr, nullptr},
        {0, "Stop  at:", Beside::RIGHT,
         [](CSettingTab* p) -> FXWindow* { return p->widgets().stopPicker; }, nullptr, nullptr},
        {1, "Record duration time(seconds):", Beside::RIGHT,
         [](CSettingTab* p) -> FXWindow* { return p->widgets().durationSpinner; }, nullptr,
         nullptr},
        {1, "Driver:", Beside::RIGHT,
         [](CSettingTab* p) -> FXWindow* { return p->widgets().compressorList; }, nullptr, nullptr},
        {1, "Quality:", Beside::RIGHT,
         [](CSettingTab* p) -> FXWindow* { return p->widgets().qualitySpinner; }, nullptr, nullptr},
        {2, "Avi:", Beside::RIGHT,
         [](CSettingTab* p) -> FXWindow* { return p->widgets().aviField; }, "DIRECTORY", "AVI"},
        {2, "Picture:", Beside::RIGHT,
         [](CSettingTab* p) -> FXWindow* { return p->widgets().pictureField; }, "DIRECTORY", "PIC"},
        {2, "At most:", Beside::RIGHT,
         [](CSettingTab* p) -> FXWindow* { return p->widgets().keepSizeSpinner; }, nullptr,
         nullptr},
        {2, "For at most:", Beside::RIGHT,
         [](CSettingTab* p) -> FXWindow* { return p->widgets().keepDaysSpinner; }, nullptr,
         nullptr},
        {3, "Use connection:", Beside::BELOW,
         [](CSettingTab* p) -> FXWindow* { return p->widgets().connectionList; }, nullptr, nullptr},
        {3, "Mail to:", Beside::RIGHT,
         [](CSettingTab* p) -> FXWindow* { return p->widgets().mailToField; }, "SERVER_ACCOUNT",
         "MAIL_TO"},
        {3, "Mail From:", Beside::RIGHT,
         [](CSettingTab* p) -> FXWindow* { return p->widgets().mailFromField; }, "SERVER_ACCOUNT",
         "MAIL_FROM"},
        {3, "My SMTP Server:", Beside::RIGHT,
         [](CSettingTab* p) -> FXWindow* { return p->widgets().smtpServerField; }, "SERVER_ACCOUNT",
         "MAIL_SVR"},
        {3, "FTP Server:", Beside::RIGHT,
         [](CSettingTab* p) -> FXWindow* { return p->widgets().ftpServerField; }, "SERVER_ACCOUNT",
         "FTP_SVR"},
        {3, "User name:", Beside::RIGHT,
         [](CSettingTab* p) -> FXWindow* { return p->widgets().ftpUserField; }, "SERVER_ACCOUNT",
         "FTP_USR"},
        {3, "Password:", Beside::RIGHT,
         [](CSettingTab* p) -> FXWindow* { return p->widgets().ftpPasswordField; },
         "SERVER_ACCOUNT", "FTP_PASSWD"},
        {3, "Remote Dir:", Beside::RIGHT,
         [](CSettingTab* p) -> FXWindow* { return p->widgets().ftpDirField; }, "SERVER_ACCOUNT",
         "FTP_DIR"},
    };
    for (const LabelledCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The positions InputBeside compares are valid once the page has been shown and laid out.
        showPage(c.page);
        FXLabel* label = PlainLabelNamed(page(c.page), c.label);
        ASSERT_NE(label, nullptr);
        FXWindow* beside = InputBeside(page(c.page), label, c.where);
        // The search goes by position, not by the widget's name, so two exchanged labels would
        // fail here even though both fields still exist.
        EXPECT_EQ(beside, c.field(panel()));
        FXTextField* field = dynamic_cast<FXTextField*>(beside);
        if (!c.key || !field)
            continue;
        clear(field);
        type(field, "/q7");
        std::string stored = StoredString(store(), c.section, c.key);
        // The password is the one text stored in protected form, so it has to be decoded before
        // the comparison.
        if (field == panel()->widgets().ftpPasswordField) {
            CStr plain;
            ASSERT_TRUE(decodePassword(CStr(stored.c_str()), plain));
            stored = plain.c_str();
        }
        EXPECT_EQ(stored, "/q7");
    }
}

namespace {

// The label nearest to the left of w in w's row.
FXLabel* LabelBefore(FXWindow* page, FXWindow* w) {
    // The mirror image of InputBeside: the widget's middle line has to cross the label, and the
    // distance runs from the label's right edge to the widget's left one. This tells the two
    // "Port:" labels on the account page apart, which a search by text cannot do.
    const FXPoint at = PositionIn(w, page);
    const FXint middle = at.y + w->getHeight() / 2;
    std::vector<FXWindow*> windows;
    CollectWindows(page, windows);
    FXLabel* best = nullptr;
    FXint bestDistance = 1 << 20;
    for (FXWindow* other : windows) {
        if (!other->isMemberOf(FXMETACLASS(FXLabel)))
            continue;
        const FXPoint p = PositionIn(other, page);
        const FXint distance = at.x - (p.x + other->getWidth());
        if (p.y <= middle && middle < p.y + other->getHeight() && distance >= 0 &&
            distance < bestDistance) {
            best = static_cast<FXLabel*>(other);
            bestDistance = distance;
        }
    }
    return best;
}

// The text field inside a spinner, where the operator types.
FXTextField* SpinnerField(FXSpinner* spinner) {
    // Looks at direct children alone, where FXSpinner keeps its text field. Callers need it
    // because type() and clear() work on an FXTextField.
    for (FXWindow* w = spinner->getFirst(); w; w = w->getNext())
        if (FXTextField* field = dynamic_cast<FXTextField*>(w))
            return field;
    return nullptr;
}

} // namespace

// The mail port and security sit under the mail server, on the page, and
// count without a login; the FTP port sits beside the FTP server. Typed or
// picked, each is stored at once and shown again at the next start; the
// login dialog no longer has them.
TEST_F(ControlPanelTest, PortsAndSecuritySitUnderTheirServersAndAreStored) {
    startProgram(0);
    showPage(3);
    const CSettingTab::Widgets& w = panel()->widgets();
    // One input, the label expected to its left, and the server field it has to sit by.
    struct Placed {
        FXWindow* input;
        const char* label;
        FXWindow* server;
        bool beside; // on the server's row, to its right; else on the row below
    } placed[] = {{w.mailPortSpinner, "Port:", w.smtpServerField, false},
                  {w.mailSecurityList, "Security:", w.smtpServerField, false},
                  {w.ftpPortSpinner, "Port:", w.ftpServerField, true}};
    for (const Placed& p : placed) {
        SCOPED_TRACE(p.label);
        FXLabel* label = LabelBefore(page(3), p.input);
        ASSERT_NE(label, nullptr);
        EXPECT_STREQ(label->getText().text(), p.label);
        const FXPoint input = PositionIn(p.input, page(3));
        const FXPoint server = PositionIn(p.server, page(3));
        if (p.beside) {
            EXPECT_GE(input.x, server.x + p.server->getWidth());
            // Compares the middles, not the tops, so widgets of different height on one row still
            // count as level if they are less than 4 pixels apart.
            EXPECT_LT(std::abs((input.y + p.input->getHeight() / 2) -
                               (server.y + p.server->getHeight() / 2)),
                      4);
        } else {
            // The gap between the server field's lower edge and the input's upper one: at least 0,
            // so they do not overlap, and below 12, so no other row fits between them.
            const FXint below = input.y - server.y - p.server->getHeight();
            EXPECT_GE(below, 0);
            EXPECT_LT(below, 12);
        }
        EXPECT_TRUE(p.input->isEnabled()); // "Server need authentication" is off
    }

    struct Typed {
        FXSpinner* spinner;
        const char* key;
    } typed[] = {{w.mailPortSpinner, "MAIL_PORT"}, {w.ftpPortSpinner, "FTP_PORT"}};
    for (const Typed& t : typed) {
        FXTextField* field = SpinnerField(t.spinner);
        ASSERT_NE(field, nullptr);
        field->setText("");
        // The field is emptied first because it shows 0. The digits arrive one by one, so the port
        // has to be stored again with each key until it is 2121.
        type(field, "2121");
        EXPECT_EQ(StoredInt(store(), "SERVER_ACCOUNT", t.key), 2121) << t.key;
    }
    // Two picks in turn, so the value found after the restart, 1, differs both from the default 0
    // and from the first pick.
    w.mailSecurityList->setCurrentItem(2, TRUE);
    EXPECT_EQ(StoredInt(store(), "SERVER_ACCOUNT", "MAIL_SECURITY"), 2);
    w.mailSecurityList->setCurrentItem(1, TRUE);
    EXPECT_EQ(StoredInt(store(), "SERVER_ACCOUNT", "MAIL_SECURITY"), 1);
    // Goes from the typed 2121 to 2122, which shows that the spinner took over the typed text as
    // its value.
    w.ftpPortSpinner->increment(TRUE); // an arrow click
    EXPECT_EQ(StoredInt(store(), "SERVER_ACCOUNT", "FTP_PORT"), 2122);
    endProgram();

    EXPECT_NE(readFile("ombrel.ini").find("FTP_PORT=2122\r\n"), std::string::npos);
    startProgram(0);
    EXPECT_EQ(panel()->widgets().mailPortSpinner->getValue(), 2121);
    EXPECT_EQ(panel()->widgets().ftpPortSpinner->getValue(), 2122);
    EXPECT_EQ(panel()->widgets().mailSecurityList->getCurrentItem(), 1);
    EXPECT_STREQ(panel()->widgets().mailSecurityList->getText().text(), "STARTTLS");
    clickCheck(panel()->widgets().needAuthCheck, true);
    WhenShown<CSmtpAuthDlg>([](CSmtpAuthDlg* dialog) {
        std::vector<FXWindow*> windows;
        CollectWindows(dialog, windows);
        // Ports are spinners and the security choice is a combo box, so the absence of both types
        // shows that neither has stayed in the dialog.
        for (FXWindow* child : windows) {
            EXPECT_EQ(dynamic_cast<FXSpinner*>(child), nullptr);
            EXPECT_EQ(dynamic_cast<FXComboBox*>(child), nullptr);
        }
        SendClick(dialog->cancelButton());
    });
    clickButton(panel()->widgets().settingButton);
}

// A file from before the ports and Auto choices were kept reads as it always
// did (port 0, no protection, values applied with manual control) and is
// left as it is.
TEST_F(ControlPanelTest, FileWithoutPortsOrAutoChoicesReadsAndStaysAsBefore) {
    // Written with CRLF and with both folders present, so the program has no reason to add or
    // reformat anything and the file can be compared byte for byte at the end.
    const std::string text = "[DIRECTORY]\r\nAVI=" + m_home + "/AVI\r\nPIC=" + m_home +
                             "/PIC\r\n[SERVER_ACCOUNT]\r\nMAIL_SVR=mail.example.com\r\n"
                             "FTP_SVR=ftp.example.com\r\n[Test camera   NO.1]\r\nGAIN=40\r\n"
                             "WHITEBALANCE=5000\r\n";
    startProgram(1, text.c_str());
    EXPECT_EQ(panel()->widgets().mailPortSpinner->getValue(), 0);
    EXPECT_EQ(panel()->widgets().ftpPortSpinner->getValue(), 0);
    EXPECT_STREQ(panel()->widgets().mailSecurityList->getText().text(), "None");
    command(CMainWnd::ID_NEW_CAMERA);
    CCaptureDevice* device = cameraWindows().at(0)->device();
    // The values come without an entry for automatic control, and must then be applied with the
    // manual flag, not left to the camera.
    for (int index : {PROPERTY_GAIN, PROPERTY_WHITE_BALANCE}) {
        int32_t value = 0, flags = 0;
        ASSERT_TRUE(device->getProperty(index, value, flags));
        EXPECT_EQ(value, index == PROPERTY_GAIN ? 40 : 5000);
        EXPECT_EQ(flags, PROPERTY_FLAG_MANUAL);
    }
    endProgram();
    // endProgram saves the settings, so a port, a security choice or an Auto entry written merely
    // because it was missing would show here.
    EXPECT_EQ(readFile("ombrel.ini"), text);
}

// A server that wants TLS on a port of its own and no login is set up on
// the page alone, and the program's delivery worker sends there.
TEST_F(ControlPanelTest, MailGoesOutInTlsWithoutALoginAsThePageSays) {
    // The server on localhost presents a test certificate, which has to be trusted before the mail
    // can be delivered over TLS.
    TrustTestCertificate(true);
    MailServer server(2);
    startProgram(0);
    const CSettingTab::Widgets& w = panel()->widgets();
    clear(w.smtpServerField);
    type(w.smtpServerField, "localhost");
    FXTextField* port = SpinnerField(w.mailPortSpinner);
    // Replaces the 0 shown for a missing port; the digits typed next would otherwise be added to
    // it.
    port->setText("");
    type(port, std::to_string(server.port));
    w.mailSecurityList->setCurrentItem(2, TRUE);

    CMailMessage mail;
    mail.from = "alarm@example.com";
    mail.subject = "Motion";
    mail.body = "in TLS";
    mail.addRecipient("guard@example.com", nullptr);
    // The mail is posted straight to the delivery thread, so no motion alarm is needed. Server,
    // port and security are not part of the message and have to come from what was entered on the
    // page.
    ASSERT_TRUE(CDeliveryWorker::PostMail(mail, nullptr, m_main->core().deliveryThreadId()));
    // PostMail returns before the mail has gone out, so the server's list of envelopes is watched
    // for up to 15 seconds. The log is printed if nothing arrives.
    ASSERT_TRUE(RunUntil([&] { return server.envelopes().size() == 1; }, 15000)) << LogText();
    EXPECT_NE(server.envelopes()[0].find("\"tls\": true"), std::string::npos);
    // Authentication was left off, so neither the server nor the log may show a login.
    EXPECT_EQ(server.envelopes()[0].find("\"login\": true"), std::string::npos);
    EXPECT_EQ(LogText().find("auth login"), std::string::npos);
}

// A server typed with a port ("host:2121") is not stored as it is: leaving
// the field or Enter says why, and the field goes back to what is stored.
TEST_F(ControlPanelTest, ServerTextWithAPortIsRefusedWithAMessage) {
    struct Case {
        FXTextField* CSettingTab::Widgets::*field;
        const char* key;
        const char* name;
    } cases[] = {{&CSettingTab::Widgets::ftpServerField, "FTP_SVR", "FTP Server"},
                 {&CSettingTab::Widgets::smtpServerField, "MAIL_SVR", "My SMTP Server"}};
    startProgram(0);
    showPage(3);
    // Gives the main window the keyboard focus, so that Tab and Return reach the field through it
    // as they do for a user.
    FXEvent focus{};
    focus.type = SEL_FOCUSIN;
    m_main->handle(TestApp(), FXSEL(SEL_FOCUSIN, 0), &focus);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        FXTextField* field = panel()->widgets().*c.field;
        // Both ways of finishing an entry are tried, because the message belongs to leaving or
        // confirming the field, not to typing.
        for (FXuint leave : {KEY_Tab, KEY_Return}) {
            m_messages.clear();
            field->setFocus();
            clear(field);
            type(field, "host:2121");
            EXPECT_STREQ(field->getText().text(), "host:2121");
            // The letters before the colon form a plain name and may be stored as they are typed;
            // from the colon on nothing more is taken. Checking for ':' is therefore right, while
            // checking for an empty key would not be.
            EXPECT_EQ(StoredString(store(), "SERVER_ACCOUNT", c.key).find(':'), std::string::npos);
            // No message yet: a box that opened in the middle of typing would interrupt the
            // operator.
            EXPECT_TRUE(m_messages.empty());
            SendKey(m_main, leave, leave == KEY_Tab ? "\t" : "\r");
            ASSERT_EQ(m_messages.size(), 1u);
            EXPECT_EQ(m_messages[0].caption, c.name);
            EXPECT_EQ(m_messages[0].text, std::string("\"host:2121\" holds a port. Enter the "
                                                      "server name alone in \"") +
                                              c.name + ":\" and its port in \"Port:\".");
            EXPECT_EQ(m_messages[0].kind, CMainWnd::MessageKind::Error);
            // The refused text has to give way to the stored one, or the page would show a server
            // that is not in use.
            EXPECT_STREQ(field->getText().text(),
                         StoredString(store(), "SERVER_ACCOUNT", c.key).c_str());
        }
        // A name alone is taken, and leaving the field then says nothing.
        m_messages.clear();
        field->setFocus();
        clear(field);
        type(field, "mail.example.com");
        SendKey(m_main, KEY_Tab, "\t");
        EXPECT_TRUE(m_messages.empty());
        EXPECT_EQ(StoredString(store(), "SERVER_ACCOUNT", c.key), "mail.example.com");
    }
    EXPECT_STREQ(m_main->panelValues().snapshot().ftpServer.c_str(), "mail.example.com");
}

// At the default size every page shows whole, and a new camera window
// keeps its title bar buttons inside the camera area.
TEST_F(ControlPanelTest, PagesFitTheDefaultWindowAndLeaveRoomForACamera) {
    startProgram(1);
    // The size is a precondition for the checks below: in a larger window a page that is too big
    // would pass.
    ASSERT_EQ(m_main->getWidth(), 800);
    ASSERT_EQ(m_main->getHeight(), 600);
    for (int n = 0; n < 4; ++n) {
        showPage(n);
        EXPECT_EQ(WindowsOutsideTheirParents(page(n)), std::vector<std::string>())
            << "page " << n + 1;
    }
    command(CMainWnd::ID_NEW_CAMERA);
    // The new window gets its final size and place in the event loop, so its edges are measured
    // after that.
    RunFor(100);
    CCapView* view = cameraWindows().at(0);
    // The buttons are at the right end of the title bar, so a right edge inside the camera area
    // keeps them within reach.
    EXPECT_LE(view->getX() + view->getWidth(), m_main->mdiClient()->getWidth());
    EXPECT_LE(view->getY() + view->getHeight(), m_main->mdiClient()->getHeight());
}

// A stored connection with what the list shows for it and the name that is really used. The two
// differ when the connection is missing from the peers folder.
struct ConnectionCase {
    const char* stored;
    std::vector<std::string> items;
    const char* shown; // the list's text
    const char* live;  // what the delivery worker dials
};

TEST_F(ControlPanelTest, ConnectionListShowsTheConnectionThatIsDialled) {
    // "gone" has no file in the folder, yet it is kept: it is added at the end as "gone (missing)"
    // and stays the live connection. An empty name selects nothing and adds no entry.
    const ConnectionCase cases[] = {
        {"work", {"home", "work"}, "work", "work"},
        {"gone", {"home", "work", "gone (missing)"}, "gone (missing)", "gone"},
        {"", {"home", "work"}, "", ""},
    };
    mkdir(m_peersFolder.c_str(), 0755);
    for (const char* name : {"work", "home"})
        std::ofstream(m_peersFolder + "/" + name) << "noauth\n";
    for (const ConnectionCase& c : cases) {
        SCOPED_TRACE(c.stored);
        startProgram(0,
                     (std::string("[SERVER_ACCOUNT]\r\nRAS_ENTRY=") + c.stored + "\r\n").c_str());
        FXComboBox* list = panel()->widgets().connectionList;
        std::vector<std::string> items;
        for (int i = 0; i < list->getNumItems(); ++i)
            items.push_back(list->getItem(i).text());
        EXPECT_EQ(items, c.items);
        EXPECT_STREQ(list->getText().text(), c.shown);
        EXPECT_STREQ(m_main->panelValues().snapshot().connection.c_str(), c.live);
        // The panel itself has to give the bare name, because the item's text may carry the mark.
        EXPECT_STREQ(panel()->connectionName().c_str(), c.live);

        // Choosing an item stores its connection, never the mark.
        for (int i = list->getNumItems() - 1; i >= 0; --i) {
            list->setCurrentItem(i, TRUE);
            const std::string name = panel()->connectionName().c_str();
            // The item's text has to begin with the name: "gone (missing)" cut to four characters
            // is "gone".
            EXPECT_EQ(name, std::string(list->getItem(i).text()).substr(0, name.size()));
            EXPECT_EQ(StoredString(store(), "SERVER_ACCOUNT", "RAS_ENTRY"), name);
            EXPECT_EQ(m_main->panelValues().snapshot().connection.c_str(), name);
        }
        endProgram();
        // Choosing items has stored a connection, so the file is removed before the next row
        // starts in the same home folder.
        std::remove((m_home + "/ombrel.ini").c_str());
    }
}

// A stored text for MAIL_NEED_AUTH and whether the "Setting" button may be used after the start.
struct AuthCase {
    const char* stored;
    bool settingEnabled;
};

TEST_F(ControlPanelTest, SettingStartsEnabledOnlyForAStoredAuthenticationAboveZero) {
    // The limit is "above zero", not "other than zero", so -1 leaves the button off. "x" is not a
    // number and counts as off too.
    const AuthCase cases[] = {{"1", true}, {"2", true}, {"0", false}, {"-1", false}, {"x", false}};
    for (const AuthCase& c : cases) {
        SCOPED_TRACE(c.stored);
        startProgram(
            0, (std::string("[SERVER_ACCOUNT]\r\nMAIL_NEED_AUTH=") + c.stored + "\r\n").c_str());
        EXPECT_EQ(panel()->widgets().settingButton->isEnabled(), c.settingEnabled);
        endProgram();
    }
}

// Every part of a picker shows it is disabled as soon as the schedule group
// is, not only after something else makes it redraw.
TEST_F(ControlPanelTest, PickersLookDisabledWithTheScheduleGroup) {
    startProgram(1);
    command(CMainWnd::ID_NEW_CAMERA);
    FXApp* app = TestApp();
    // The date and time fields draw themselves, so each of the four is looked at instead of the
    // picker around them.
    const std::vector<FXDtpField*> fields = {panel()->widgets().startPicker->getDateField(),
                                             panel()->widgets().startPicker->getTimeField(),
                                             panel()->widgets().stopPicker->getDateField(),
                                             panel()->widgets().stopPicker->getTimeField()};
    struct Look {
        bool enabled;
        FXColor background;
    };
    // The order matters: the enabled look needs the open camera, and the second pass closes it to
    // get the disabled one.
    for (const Look look : {Look{true, app->getBackColor()}, Look{false, app->getBaseColor()}}) {
        if (!look.enabled) {
            click(m_main->mdiClient(), FXMDIClient::ID_MDI_CLOSE);
            RunPending();
        }
        ASSERT_EQ(panel()->widgets().scheduleGroup->isEnabled(), look.enabled);
        const auto backgroundOf = [](FXDtpField* field) {
            // Pixels lie row by row, so the index is y times width plus x: in a field 80 wide and
            // 20 high it is 10 * 80 + 3 = 803. Column 3 is inside the frame and left of the text,
            // where the plain background shows.
            return WindowPixels(field)[field->getHeight() / 2 * field->getWidth() + 3];
        };
        // A loaded X server may take a while to draw; the colour decides. The
        // pixels are read back from the screen, so nothing may cover them.
        m_main->raise();
        // The result is not used: if the colours do not come within five seconds, the checks below
        // fail and print what they found.
        RunUntil(
            [&] {
                // Requests a new drawing at each try, since a drawing lost while another window
                // covered the field would not come back by itself.
                for (FXDtpField* field : fields)
                    field->update();
                for (FXDtpField* field : fields)
                    if (!SameRgb(backgroundOf(field), look.background))
                        return false;
                return true;
            },
            5000);
        for (FXDtpField* field : fields) {
            const std::vector<FXColor> pixels = WindowPixels(field);
            const FXint width = field->getWidth(), height = field->getHeight();
            const FXColor background = pixels[height / 2 * width + 3];
            EXPECT_TRUE(SameRgb(background, look.background))
                << std::hex << background << " enabled " << look.enabled << " shown "
                << field->shown() << " on top " << (TestApp()->getActiveWindow() == m_main);
            // Inside the frame, whose inner line is black too.
            bool blackText = false;
            // Leaves out two pixels on each side for the frame. A single pixel in the text colour
            // is enough to count as black text, which may be there in the enabled look alone.
            for (FXint y = 2; y < height - 2; ++y)
                for (FXint x = 2; x < width - 2; ++x)
                    blackText = blackText || SameRgb(pixels[y * width + x], app->getForeColor());
            EXPECT_EQ(blackText, look.enabled);
        }
    }
}

// Every command has its dialog: the update pass leaves them enabled, and
// "Setting" follows "Server need authentication" alone.
TEST_F(ControlPanelTest, CommandsWithTheirDialogsStayEnabled) {
    startProgram(1);
    command(CMainWnd::ID_NEW_CAMERA);
    FXButton* snapshot = nullptr;
    // The button is found by its command, as the toolbar's order and captions are free to change.
    for (FXWindow* w = m_main->toolBar()->getFirst(); w; w = w->getNext())
        if (w->getSelector() == CMainWnd::ID_SNAPSHOT)
            snapshot = dynamic_cast<FXButton*>(w);
    ASSERT_NE(snapshot, nullptr);
    // A widget and the state the update pass has to leave it in.
    struct UpdateCase {
        FXWindow* widget;
        bool enabled;
    };
    const UpdateCase cases[] = {
        {snapshot, true},
        {menuEntry(3, "About"), true},
        {panel()->widgets().videoPropertyButton, true},
        {panel()->widgets().videoFormatButton, true},
        {panel()->widgets().settingButton, false}, // authentication is off
        {m_main->recordButton(), true},
        {menuEntry(3, "Help"), true},
        {panel()->widgets().needAuthCheck, true},
        {panel()->widgets().connectionList, true},
        {panel()->widgets().mailToField, true},
        {panel()->widgets().smtpServerField, true},
    };
    // True once the whole table holds at the same time; a widget that flips between two states
    // would keep the wait from ending early.
    auto settled = [&cases] {
        for (const UpdateCase& c : cases)
            if (c.widget->isEnabled() != c.enabled)
                return false;
        return true;
    };
    // The event loop's update pass sets them.
    EXPECT_TRUE(RunUntil(settled, 5000));
    // Asks for one more update by hand, to show that the settled state stays and was not a passing
    // one.
    for (const UpdateCase& c : cases) {
        c.widget->handle(TestApp(), FXSEL(SEL_UPDATE, 0), nullptr);
        EXPECT_EQ(c.widget->isEnabled(), c.enabled) << c.widget->getClassName();
    }
    clickCheck(panel()->widgets().needAuthCheck, true);
    // Lets several update passes go by after the click, because the button must stay enabled
    // through them and not just right after the check changed.
    RunFor(300);
    panel()->widgets().settingButton->handle(TestApp(), FXSEL(SEL_UPDATE, 0), nullptr);
    EXPECT_TRUE(panel()->widgets().settingButton->isEnabled());
}

// A fresh program set up only through its window, with the default actions
// (pictures and clip) plus the four mail and FTP checks, turns one crossing
// of a labelled scene into pictures, a clip, one mail and one upload of the
// same archive holding them, and empties its outbox.
TEST_F(ControlPanelTest, FreshStartDeliversTheAlarmSetUpInTheWindowByMailAndFtp) {
    // Both servers have to accept connections before the program is set up, so a slow start of
    // theirs cannot turn into a failed delivery in the log.
    MailServer mail(0);
    FtpServer ftp("camera", "s3cret");
    ASSERT_TRUE(WaitForPort(mail.port, 10000));
    ASSERT_TRUE(WaitForPort(ftp.port, 10000));
    // The scene is chosen while the camera opens and set back right after, so a later camera does
    // not get it.
    CCaptureService::setTestScene("person-near");
    startProgram(1);
    command(CMainWnd::ID_NEW_CAMERA);
    CCaptureService::setTestScene("");
    ASSERT_EQ(cameraWindows().size(), 1u);
    CCapView* view = cameraWindows()[0];
    // Marked after the camera has opened, so messages from starting up do not count in the search
    // for trouble at the end.
    const size_t logMark = LogSize();

    const CSettingTab::Widgets& w = panel()->widgets();
    for (const char* check :
         {"FTP Zipped picture", "FTP Zipped avi", "Email Zipped picture", "Email Zipped avi"})
        clickCheck(checkNamed(check), true);
    // 5 is the lowest value the spinner takes. It keeps the clip short, so that motion can end
    // before the scene's next crossing.
    w.durationSpinner->setValue(5, TRUE);
    // The table below keeps pointers into these strings, so they need names and have to outlive
    // it.
    const std::string mailPort = std::to_string(mail.port), ftpPort = std::to_string(ftp.port);
    const std::pair<FXTextField*, const char*> fields[] = {
        {w.mailToField, "guard@example.com"}, {w.mailFromField, "alarm@example.com"},
        {w.smtpServerField, "127.0.0.1"},     {SpinnerField(w.mailPortSpinner), mailPort.c_str()},
        {w.ftpServerField, "127.0.0.1"},      {SpinnerField(w.ftpPortSpinner), ftpPort.c_str()},
        {w.ftpUserField, "camera"},           {w.ftpPasswordField, "s3cret"},
    };
    for (const auto& [field, text] : fields) {
        ASSERT_NE(field, nullptr) << text;
        field->setText("");
        type(field, text);
    }
    clickCheck(w.detectCheck, true);

    // The scene's crossing comes every 12 s.
    ASSERT_TRUE(RunUntil([&] { return view->motion()->inMotion(); }, 20000));
    ASSERT_TRUE(RunUntil([&] { return !view->motion()->inMotion(); }, 10000));
    clickCheck(w.detectCheck, false); // before the scene's next crossing
    const std::string outbox = m_home + "/outbox";
    ASSERT_TRUE(RunUntil(
        [&] {
            // One mail, one upload and an empty outbox have to hold together: the outbox alone
            // would also be empty before the archive is made.
            return mail.mails().size() == 1 && ListFolder(ftp.folder).size() == 1 &&
                   ListFolder(outbox).empty();
        },
        15000))
        << mail.mails().size() << " mails, outbox: " << ListFolder(outbox).size();

    ASSERT_EQ(mail.envelopes().size(), 1u);
    // The envelope has to name the recipient typed on the page and no login, since authentication
    // was left off.
    EXPECT_NE(mail.envelopes()[0].find("\"to\": [\"guard@example.com\"]"), std::string::npos);
    EXPECT_NE(mail.envelopes()[0].find("\"login\": null"), std::string::npos);
    const std::string received = m_home + "/received";
    ASSERT_EQ(mkdir(received.c_str(), 0700), 0);
    WriteFileBytes(received + "/alarm.eml", mail.mails()[0]);
    const std::vector<std::string> attachments = SaveAttachments(received + "/alarm.eml", received);
    ASSERT_EQ(attachments.size(), 1u);
    const std::string uploaded = ftp.folder + "/" + ListFolder(ftp.folder)[0];
    // Equal bytes show that mail and FTP sent the same archive and that neither transfer changed
    // it.
    EXPECT_EQ(ReadFileBytes(attachments[0]), ReadFileBytes(uploaded));

    bool intact = false;
    const std::vector<std::string> zipped = ZipEntries(uploaded, &intact);
    EXPECT_TRUE(intact);
    const std::vector<std::string> pictures = ListFolder(m_home + "/PIC");
    const std::vector<std::string> clips = ListFolder(m_home + "/AVI");
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_FALSE(pictures.empty());
    // ListFolder returns sorted names, and lower_bound finds the place where the clip keeps the
    // list sorted. The archive's entries have to come in this order, with nothing missing and
    // nothing extra.
    std::vector<std::string> kept = pictures;
    kept.insert(std::lower_bound(kept.begin(), kept.end(), clips[0]), clips[0]);
    EXPECT_EQ(zipped, kept);
    // Unpacks the clip alone and compares it with the one on disk: an archive made before the clip
    // was finished would hold a shorter copy.
    RunCommand("cd '" + received + "' && unzip -qo '" + uploaded + "' '" + clips[0] + "'");
    EXPECT_EQ(ReadFileBytes(received + "/" + clips[0]), ReadFileBytes(m_home + "/AVI/" + clips[0]));
    // ffprobe decodes the video stream and counts what it could read, so the clip is shown to hold
    // real frames and not just a header.
    const auto rows =
        Ffprobe("-count_frames -select_streams v -show_entries stream=codec_type,nb_read_frames",
                m_home + "/AVI/" + clips[0]);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_GT(ToNumber(rows[0].at(1)), 0);

    // Words that would point to trouble, in upper or lower case. A delivery that succeeded after a
    // failed try would pass the checks above but not this one.
    const std::regex alarming("fail|cannot|refused|not sent|error", std::regex::icase);
    EXPECT_FALSE(std::regex_search(LogSince(logMark), alarming)) << LogSince(logMark);
}

// The MQTT page: what is typed is stored at once, the password protected;
// "Connect" takes the broker with that login, and the fields sit in one
// column under their labels.
TEST_F(ControlPanelTest, MqttPageStoresItsFieldsAndConnectsWithThem) {
    // The broker expects this user and password, so "online" can arrive only if the login typed on
    // the page is really used.
    Broker broker({"cam", "right", false});
    // Subscribed before the program starts, so neither status message can be missed.
    Listener listener(broker.port, "site/panel/#", "cam", "right");
    startProgram(0);
    // The fifth page of the tab book, which page() reaches after nine steps.
    const int mqttPage = 4;
    showPage(mqttPage);
    const CSettingTab::Widgets& w = panel()->widgets();
    FXTextField* column[] = {w.mqttUserField, w.mqttPasswordField, w.mqttTopicField,
                             w.mqttClientField, w.mqttCaField};
    for (FXTextField* field : column) {
        // Equal left edges make the column; the port is not part of it, as it sits to the right of
        // the host on the same row.
        EXPECT_EQ(PositionIn(field, page(mqttPage)).x,
                  PositionIn(w.mqttHostField, page(mqttPage)).x);
        EXPECT_TRUE(field->shown());
    }
    EXPECT_GE(PositionIn(w.mqttPortSpinner, page(mqttPage)).x,
              PositionIn(w.mqttHostField, page(mqttPage)).x + w.mqttHostField->getWidth());
    type(w.mqttHostField, "127.0.0.1");
    FXTextField* port = SpinnerField(w.mqttPortSpinner);
    ASSERT_NE(port, nullptr);
    // The spinner already shows a number, to which the typed digits would be added.
    port->setText("");
    type(port, std::to_string(broker.port));
    type(w.mqttUserField, "cam");
    type(w.mqttPasswordField, "right");
    type(w.mqttTopicField, "site/panel");
    EXPECT_EQ(StoredString(store(), "MQTT", "HOST"), "127.0.0.1");
    EXPECT_EQ(StoredInt(store(), "MQTT", "PORT"), broker.port);
    EXPECT_EQ(StoredString(store(), "MQTT", "TOPIC"), "site/panel");
    // The field holds the plain password while the store must not; decoding the stored text shows
    // that it was protected and not lost.
    const std::string stored = StoredString(store(), "MQTT", "PASSWD");
    EXPECT_EQ(stored.find("right"), std::string::npos);
    CStr plain;
    ASSERT_TRUE(decodePassword(CStr(stored.c_str()), plain));
    EXPECT_STREQ(plain.c_str(), "right");
    // Typing stores the values, but the test waits for the status after this click, with host,
    // port, login and topic already in the store.
    clickButton(w.mqttConnectButton);
    EXPECT_TRUE(RunUntil([&] {
        std::string status;
        return listener.latest("site/panel/status", status) && status == "online";
    }));
    endProgram();
    // The listener has its own connection to the broker, so it still hears the "offline" that
    // follows the end of the program.
    EXPECT_TRUE(listener.waitFor("site/panel/status", "offline"));
    EXPECT_EQ(readFile("ombrel.ini").find("right"), std::string::npos);
    // A second start reads the saved file: the password comes back in plain form in its field
    // although the file does not contain it.
    startProgram(0);
    EXPECT_STREQ(panel()->widgets().mqttPasswordField->getText().text(), "right");
    EXPECT_EQ(panel()->widgets().mqttPortSpinner->getValue(), broker.port);
}
