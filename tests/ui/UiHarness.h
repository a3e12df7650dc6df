#pragma once

#include <fx.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TestLog.h"
#include "ui/CMainWnd.h"

// The test program's one toolkit application, opened on $DISPLAY (the
// tests run on their own Xvfb server); null when there is no display.
FX::FXApp* TestApp();

// Without a display a window test skips, except inside the test command
// (OMBREL_REQUIRE_DISPLAY set), where a skip would hide that nothing ran.
bool DisplayRequired();
#define SKIP_WITHOUT_DISPLAY()                                                                     \
    do {                                                                                           \
        if (DisplayRequired())                                                                     \
            FAIL() << "no display";                                                                \
        GTEST_SKIP() << "no display";                                                              \
    } while (0)

// Lets the event loop run until pred holds or timeout_ms passes; the
// result of pred at the end.
bool RunUntil(const std::function<bool()>& pred, int timeout_ms = 15000);
// Runs the program's blocking event loop for ms milliseconds.
void RunFor(unsigned ms);
// Runs fn from the event loop once it runs (for commands that end the loop).
void RunLater(std::function<void()> fn);
// Handles every event that is already waiting.
void RunPending();

// Calls act from the event loop, a modal one included, once ready() holds.
// When it does not hold within timeout_ms, the innermost modal run is ended
// instead, so that a test whose dialog never shows fails rather than hangs.
void RunWhen(std::function<bool()> ready, std::function<void()> act, int timeout_ms = 10000);
// Fails the test once for each RunWhen (and so each WhenShown) whose act
// never ran, as when the command that should open a dialog opened none;
// every window test's tear-down calls it.
void FailUnfinishedWaits();

// The first shown top-level window of type T, or null.
template <class T> T* ShownWindow() {
    for (FX::FXWindow* w = TestApp()->getRootWindow()->getFirst(); w; w = w->getNext())
        if (T* found = dynamic_cast<T*>(w))
            if (found->shown())
                return found;
    return nullptr;
}

// Runs act on the dialog of type T from within its modal run, as soon as it
// is shown; the command that opens it follows the call.
template <class T> void WhenShown(std::function<void(T*)> act, int timeout_ms = 10000) {
    RunWhen([] { return ShownWindow<T>() != nullptr; }, [act] { act(ShownWindow<T>()); },
            timeout_ms);
}

// While it lives, every dialog that runs modally is closed as the Escape
// key closes it, so that clicks on every widget of a window can be tried.
class CModalCloser : public FX::FXObject {
    FXDECLARE(CModalCloser)
  public:
    CModalCloser();
    ~CModalCloser() override;
    int closed() const { return m_closed; }
    long onTimeout(FX::FXObject*, FX::FXSelector, void*);

  private:
    int m_closed = 0;
};

// A left click in the middle of w, as the event loop delivers it: press,
// then release.
void SendClick(FX::FXWindow* w);
// The pointer comes over w, as before a click on a menu entry.
void SendEnter(FX::FXWindow* w);
// A key pressed and released while top is the active window: the event
// loop gives both to the top window, which hands them to its focus chain.
void SendKey(FX::FXWindow* top, FX::FXuint code, const char* text, FX::FXuint state = 0);
// A stand-in for xdg-open in folder that writes each argument it is given,
// one a line, into folder/opened; folder stays first in PATH while it lives.
class RecordingOpener {
  public:
    explicit RecordingOpener(const std::string& folder);
    ~RecordingOpener();
    RecordingOpener(const RecordingOpener&) = delete;
    RecordingOpener& operator=(const RecordingOpener&) = delete;

  private:
    std::string m_path; // PATH before
};
// Every shown window below root that does not lie wholly inside its
// parent, one line each (class, place, size, parent), from the last layout.
std::vector<std::string> WindowsOutsideTheirParents(FX::FXWindow* root);
// Where w lies within ancestor (one of its parents), from the last layout.
FX::FXPoint PositionIn(FX::FXWindow* w, FX::FXWindow* ancestor);
// The pixels w shows on the screen, row by row (w must be visible).
std::vector<FX::FXColor> WindowPixels(FX::FXWindow* w);
// Same red, green and blue, whatever the alpha.
bool SameRgb(FX::FXColor a, FX::FXColor b);

// A stored value, or "<missing>" / -12345 when the key is not there.
std::string StoredString(CIniFile& store, const char* section, const char* key);
int StoredInt(CIniFile& store, const char* section, const char* key);

// A menu text as the toolkit keeps it: the '&' marking the hot key removed.
std::string WithoutHotKeyMark(const char* text);

// A message box as the main window would show it.
struct ShownMessage {
    std::string caption;
    std::string text;
    CMainWnd::MessageKind kind;
};

// A main window in a fresh program folder, created as the program does,
// with message boxes recorded instead of shown. Tests drive it by sending
// the messages that clicks and keys send.
class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the main window with that many test cameras; a settings file
    // text, when given, is written first. openAll: as --open-all does.
    void startProgram(int testCameras, const char* settingsText = nullptr, bool openAll = false);
    // Deletes the main window, running its teardown.
    void endProgram();

    // What a click on a menu entry or button does: its target receives the
    // command with the entry as sender.
    static long click(FX::FXObject* target, FX::FXSelector id, FX::FXObject* sender = nullptr);
    long command(FX::FXSelector id, FX::FXObject* sender = nullptr);
    // The menu entry of a pane whose text starts with prefix.
    FX::FXMenuCommand* menuEntry(int pane, const char* prefix);
    std::vector<class CCapView*> cameraWindows();
    // Opens the first camera with detection on and a picture that flickers
    // for the seconds given, then stays calm.
    class CCapView* openFlickeringCamera(int seconds);
    std::string readFile(const char* name);

    std::string m_home;
    // The dial-up peers folder the program lists; a missing folder in the
    // program folder unless a test sets another.
    std::string m_peersFolder;
    CMainWnd* m_main = nullptr;
    std::vector<ShownMessage> m_messages;
};
