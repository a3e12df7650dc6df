/*
 * Drives the real main window from inside the toolkit's own event loop, so that a test acts on it
 * much as a user would. Waits and delayed calls are small toolkit objects that hang on a timer or
 * chore of the one application; a dialog's modal loop serves them too, which is how a test reaches
 * a dialog while the command that opened it is still blocked. The fixture makes a folder, starts
 * the program in it and takes both down again. Input helpers call the handlers directly, so a wait
 * for a dialog must be set up before the click that opens it.
 */
#include "UiHarness.h"

#include <fxkeys.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/AppGlobals.h"
#include "base/Log.h"
#include "capture/CCaptureDevice.h"
#include "capture/CCaptureService.h"
#include "capture/testcam/CTestCamera.h"
#include "motion/CMotionAlarm.h"
#include "ui/CCapView.h"

using namespace FX;

// The lambda runs once and its result is kept, null included, so setting DISPLAY after the first
// call changes nothing. The application is not deleted.
FXApp* TestApp() {
    static FXApp* app = [] {
        if (!getenv("DISPLAY"))
            return static_cast<FXApp*>(nullptr);
        FXApp* created = new FXApp("Ombrel", "");
        static char name[] = "ui_tests";
        // Static because the application keeps the argument vector it is given, beyond the end of
        // this lambda.
        static char* argv[] = {name, nullptr};
        int argc = 1;
        created->init(argc, argv);
        created->create();
        return created;
    }();
    return app;
}

// Runs one function when the event loop next idles.
class CLater : public FXObject {
    FXDECLARE(CLater)
  public:
    // The default argument supplies the parameterless constructor that FXIMPLEMENT's factory
    // needs; calling the empty function of such an object would throw.
    explicit CLater(std::function<void()> fn = nullptr) : m_fn(std::move(fn)) {}
    // A chore fires once, so the object can free itself here; nothing may touch a member after the
    // delete.
    long onChore(FXObject*, FXSelector, void*) {
        m_fn();
        delete this;
        return 1;
    }

  private:
    std::function<void()> m_fn;
};

FXDEFMAP(CLater) CLaterMap[] = {FXMAPFUNC(SEL_CHORE, 0, CLater::onChore)};
FXIMPLEMENT(CLater, FXObject, CLaterMap, ARRAYNUMBER(CLaterMap))

void RunLater(std::function<void()> fn) {
    // Each call gets its own object because the application holds one chore per target and
    // selector; a shared target would let a second call replace the first.
    TestApp()->addChore(new CLater(std::move(fn)), 0);
}

// Raises a flag when its timer fires.
class CTimerFlag : public FXObject {
    FXDECLARE(CTimerFlag)
  public:
    FXuint fired = 0;
    long onTimeout(FXObject*, FXSelector, void*) {
        fired = 1;
        return 1;
    }
};

FXDEFMAP(CTimerFlag) CTimerFlagMap[] = {FXMAPFUNC(SEL_TIMEOUT, 0, CTimerFlag::onTimeout)};
FXIMPLEMENT(CTimerFlag, FXObject, CTimerFlagMap, ARRAYNUMBER(CTimerFlagMap))

class CWhenReady;
// The waits whose act has not run yet (the user-interface thread only).
std::vector<CWhenReady*> s_waiting;

// Polls its condition on a short timer until it holds or time runs out.
class CWhenReady : public FXObject {
    FXDECLARE(CWhenReady)
  public:
    static constexpr FXuint kPoll_ms = 10;
    CWhenReady() = default;
    // The deadline counts from construction, so time spent before the event loop starts is part of
    // timeout_ms.
    CWhenReady(std::function<bool()> ready, std::function<void()> act, int timeout_ms)
        : m_ready(std::move(ready)), m_act(std::move(act)),
          m_end(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms)) {
        s_waiting.push_back(this);
    }
    // Leaving the list here covers both ways a wait ends, by its own timer or by
    // FailUnfinishedWaits, whose loop relies on it.
    ~CWhenReady() override {
        s_waiting.erase(std::remove(s_waiting.begin(), s_waiting.end(), this), s_waiting.end());
    }
    // The condition is tested before the deadline, so one that comes true late still counts if
    // this poll sees it. Both final branches fall through to the delete; the polling branch
    // returns early because the object must live on.
    long onTimeout(FXObject*, FXSelector, void*) {
        if (m_ready()) {
            m_act();
            // A failed assertion left the act early: its dialog would wait for ever.
            if (::testing::Test::HasFatalFailure() && TestApp()->getModalWindow())
                TestApp()->stopModal(TestApp()->getModalWindow(), 0);
        } else if (std::chrono::steady_clock::now() > m_end) {
            ADD_FAILURE() << "what the test waited for did not come";
            if (TestApp()->getModalWindow())
                TestApp()->stopModal(TestApp()->getModalWindow(), 0);
        } else {
            // Toolkit timers fire once, so each further poll has to be asked for. With 10000 ms
            // and a 10 ms poll that is at most about 1000 checks.
            TestApp()->addTimeout(this, 0, kPoll_ms);
            return 1;
        }
        delete this;
        return 1;
    }

  private:
    std::function<bool()> m_ready;
    std::function<void()> m_act;
    std::chrono::steady_clock::time_point m_end;
};

FXDEFMAP(CWhenReady) CWhenReadyMap[] = {FXMAPFUNC(SEL_TIMEOUT, 0, CWhenReady::onTimeout)};
FXIMPLEMENT(CWhenReady, FXObject, CWhenReadyMap, ARRAYNUMBER(CWhenReadyMap))

void RunWhen(std::function<bool()> ready, std::function<void()> act, int timeout_ms) {
    TestApp()->addTimeout(new CWhenReady(std::move(ready), std::move(act), timeout_ms), 0,
                          CWhenReady::kPoll_ms);
}

void FailUnfinishedWaits() {
    while (!s_waiting.empty()) {
        CWhenReady* wait = s_waiting.back();
        ADD_FAILURE() << "what the test waited for (a dialog to show) never came";
        // The timer goes first: left in place, it would later call a deleted object. The delete
        // then takes the entry off s_waiting, which is what ends the loop.
        TestApp()->removeTimeout(wait, 0);
        delete wait;
    }
}

FXDEFMAP(CModalCloser) CModalCloserMap[] = {FXMAPFUNC(SEL_TIMEOUT, 0, CModalCloser::onTimeout)};
FXIMPLEMENT(CModalCloser, FXObject, CModalCloserMap, ARRAYNUMBER(CModalCloserMap))

CModalCloser::CModalCloser() {
    TestApp()->addTimeout(this, 0, CWhenReady::kPoll_ms);
}

CModalCloser::~CModalCloser() {
    // A timer is pending between polls, so it must be withdrawn before the object goes.
    TestApp()->removeTimeout(this, 0);
}

// Closes one modal window per poll, so nested dialogs go from the innermost outwards. The count
// rises with each Escape sent, and the timer is set again whether or not a dialog was found.
long CModalCloser::onTimeout(FXObject*, FXSelector, void*) {
    if (FXWindow* modal = TestApp()->getModalWindow()) {
        SendKey(modal, KEY_Escape, "");
        ++m_closed;
    }
    TestApp()->addTimeout(this, 0, CWhenReady::kPoll_ms);
    return 1;
}

// The blocking loop, as the program runs it: only it serves the wake-up
// pipes at once (a non-blocking pass stops early while widgets refresh).
void RunFor(unsigned ms) {
    CTimerFlag flag;
    TestApp()->addTimeout(&flag, 0, ms);
    TestApp()->runUntil(flag.fired);
    // The loop can also end before the timer fires, and flag lives on the stack: its timer must
    // not outlast this call.
    TestApp()->removeTimeout(&flag, 0);
}

void RunPending() {
    TestApp()->runWhileEvents();
}

// A condition that already holds returns without running the loop at all. Otherwise it is tested
// between slices of about 5 ms, and once more after the deadline so that the last slice counts.
bool RunUntil(const std::function<bool()>& pred, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return pred();
        RunFor(5);
    }
    return true;
}

// Unset, empty and "0" mean no; any other text, even "no", means yes.
bool DisplayRequired() {
    const char* required = getenv("OMBREL_REQUIRE_DISPLAY");
    return required && *required && strcmp(required, "0") != 0;
}

void MainWindowTest::SetUp() {
    if (!TestApp())
        SKIP_WITHOUT_DISPLAY();
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/ombrel-ui-XXXXXX";
    m_home = mkdtemp(pattern);
    m_peersFolder = m_home + "/peers";
    g_appDir = m_home.c_str();
    g_quit = 0;
}

// Runs after a skipped SetUp too, when m_home is still empty. Unfinished waits go first:
// endProgram runs the event loop, and their functions may refer to locals of a test body that has
// already returned.
void MainWindowTest::TearDown() {
    FailUnfinishedWaits();
    endProgram();
    if (!m_home.empty())
        std::system(("rm -rf '" + m_home + "'").c_str());
}

// Null settings leave the file alone, so a second start in one test finds what the first one
// saved; an empty text replaces it with an empty file. The inner block closes the file before the
// window is built, and the message recorder is set before create() so that messages from there on
// are caught.
void MainWindowTest::startProgram(int testCameras, const char* settingsText, bool openAll) {
    if (settingsText) {
        std::ofstream out(m_home + "/ombrel.ini", std::ios::binary);
        out << settingsText;
    }
    CCaptureService::setTestCameraCount(testCameras);
    m_main = new CMainWnd(TestApp());
    m_main->setMessageBox(
        [this](FXWindow*, CMainWnd::MessageKind kind, const char* caption, const char* text) {
            m_messages.push_back({caption, text, kind});
        });
    m_main->setPeersFolder(m_peersFolder.c_str());
    m_main->setOpenAllAtStart(openAll);
    m_main->create();
    RunPending();
}

// May be called twice, as when a test ends the program itself and TearDown follows: deleting null
// does nothing. g_quit is cleared last, after the window's teardown and its remaining events.
void MainWindowTest::endProgram() {
    delete m_main;
    m_main = nullptr;
    if (TestApp())
        RunPending();
    g_quit = 0;
}

long MainWindowTest::click(FXObject* target, FXSelector id, FXObject* sender) {
    return target->handle(sender, FXSEL(SEL_COMMAND, id), reinterpret_cast<void*>(1));
}

long MainWindowTest::command(FXSelector id, FXObject* sender) {
    return click(m_main, id, sender);
}

// Returns when the handlers have finished, so a click that opens a modal dialog comes back after
// that dialog has closed.
void SendClick(FXWindow* w) {
    FXEvent event{}; // zeroed: the toolkit reads fields (moved, state) a test does not set
    event.code = LEFTBUTTON;
    event.win_x = event.click_x = w->getWidth() / 2;
    event.win_y = event.click_y = w->getHeight() / 2;
    event.click_button = LEFTBUTTON;
    event.click_count = 1;
    event.type = SEL_LEFTBUTTONPRESS;
    w->handle(TestApp(), FXSEL(SEL_LEFTBUTTONPRESS, 0), &event);
    event.type = SEL_LEFTBUTTONRELEASE;
    // A release reports the buttons held just before it, hence the left button's mask here and not
    // on the press.
    event.state = LEFTBUTTONMASK;
    w->handle(TestApp(), FXSEL(SEL_LEFTBUTTONRELEASE, 0), &event);
}

void SendEnter(FXWindow* w) {
    FXEvent event{};
    event.type = SEL_ENTER;
    w->handle(TestApp(), FXSEL(SEL_ENTER, 0), &event);
}

// The press may already end top's modal run, but the release is still sent to it, so top must
// outlive both calls.
void SendKey(FXWindow* top, FXuint code, const char* text, FXuint state) {
    FXEvent event{};
    event.code = code;
    event.text = text;
    event.state = state;
    event.type = SEL_KEYPRESS;
    top->handle(TestApp(), FXSEL(SEL_KEYPRESS, 0), &event);
    event.type = SEL_KEYRELEASE;
    top->handle(TestApp(), FXSEL(SEL_KEYRELEASE, 0), &event);
}

RecordingOpener::RecordingOpener(const std::string& folder) {
    const std::string script = folder + "/xdg-open";
    // The script writes to a temporary name and then renames it, so a test that sees "opened"
    // finds it complete. The unnamed stream closes at the end of this statement, before the script
    // can be run.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                          << folder << "/opened.tmp\nmv " << folder << "/opened.tmp " << folder
                          << "/opened\n";
    chmod(script.c_str(), 0755);
    const char* path = getenv("PATH");
    m_path = path ? path : "";
    setenv("PATH", (folder + ":" + m_path).c_str(), 1);
}

RecordingOpener::~RecordingOpener() {
    // Puts back the PATH saved at construction, so openers that overlap must be destroyed in
    // reverse order.
    setenv("PATH", m_path.c_str(), 1);
}

// Root itself is not checked, and a hidden window is skipped with all below it. A child at x 90 in
// a parent 100 wide fits with width 10 but is listed with width 20.
std::vector<std::string> WindowsOutsideTheirParents(FXWindow* root) {
    std::vector<std::string> outside;
    for (FXWindow* w = root->getFirst(); w; w = w->getNext()) {
        if (!w->shown())
            continue;
        if (w->getX() < 0 || w->getY() < 0 || w->getX() + w->getWidth() > root->getWidth() ||
            w->getY() + w->getHeight() > root->getHeight())
            outside.push_back(
                std::string(w->getClassName()) + " at " + std::to_string(w->getX()) + "," +
                std::to_string(w->getY()) + " size " + std::to_string(w->getWidth()) + "x" +
                std::to_string(w->getHeight()) + " in " + root->getClassName() + " " +
                std::to_string(root->getWidth()) + "x" + std::to_string(root->getHeight()));
        const std::vector<std::string> below = WindowsOutsideTheirParents(w);
        outside.insert(outside.end(), below.begin(), below.end());
    }
    return outside;
}

// Adds up offsets on the way up: a button at 5,6 in a frame at 10,20 of the ancestor gives 15,26.
// If ancestor is not among the parents, the sum runs to the topmost window.
FXPoint PositionIn(FXWindow* w, FXWindow* ancestor) {
    FXPoint at(0, 0);
    for (; w && w != ancestor; w = w->getParent()) {
        at.x += static_cast<FXshort>(w->getX());
        at.y += static_cast<FXshort>(w->getY());
    }
    return at;
}

std::vector<FXColor> WindowPixels(FXWindow* w) {
    // Exposes still queued are painted first: on a loaded machine the event
    // loop may not have got to them, and an unpainted window reads black.
    TestApp()->repaint();
    const FXint width = w->getWidth(), height = w->getHeight();
    FXImage image(TestApp(), nullptr, IMAGE_KEEP, width, height);
    image.create();
    {
        FXDCWindow dc(&image);
        dc.drawArea(w, 0, 0, width, height, 0, 0);
    }
    // Reads the drawn pixels back from the display server into the memory getData points to; the
    // drawing context is closed first so that the copy is done. Pixel x,y is then at y * width +
    // x.
    image.restore();
    return std::vector<FXColor>(image.getData(), image.getData() + width * height);
}

bool SameRgb(FXColor a, FXColor b) {
    return FXREDVAL(a) == FXREDVAL(b) && FXGREENVAL(a) == FXGREENVAL(b) &&
           FXBLUEVAL(a) == FXBLUEVAL(b);
}

std::string StoredString(CIniFile& store, const char* section, const char* key) {
    CStr value;
    store.getString(section, key, "<missing>", value);
    return value.c_str();
}

int StoredInt(CIniFile& store, const char* section, const char* key) {
    // Starts as the marker too, so a read that leaves it untouched also counts as missing.
    int value = -12345;
    store.getInt(section, key, -12345, value);
    return value;
}

std::string WithoutHotKeyMark(const char* text) {
    std::string plain(text);
    const size_t mark = plain.find('&');
    if (mark != std::string::npos)
        plain.erase(mark, 1);
    return plain;
}

// The prefix may carry its '&', since the stored text has none. The first match wins, and children
// that are not menu commands, such as separators, are passed over.
FXMenuCommand* MainWindowTest::menuEntry(int pane, const char* prefix) {
    const std::string label = WithoutHotKeyMark(prefix);
    for (FXWindow* w = m_main->menuPane(pane)->getFirst(); w; w = w->getNext()) {
        FXMenuCommand* entry = dynamic_cast<FXMenuCommand*>(w);
        if (entry && std::string(entry->getText().text()).find(label) == 0)
            return entry;
    }
    return nullptr;
}

std::vector<CCapView*> MainWindowTest::cameraWindows() {
    std::vector<CCapView*> views;
    for (FXWindow* w = m_main->mdiClient()->getFirst(); w; w = w->getNext())
        if (CCapView* view = dynamic_cast<CCapView*>(w))
            views.push_back(view);
    return views;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string MainWindowTest::readFile(const char* name) {
    std::ifstream in(m_home + "/" + name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Needs a started program with a test camera; with no camera window, at(0) throws and the test
// fails. At 15 frames a second, 2 seconds make 30 frames filled by turns with 0 and 200. Detection
// goes on before the frames are handed over, so it is ready for the first change.
CCapView* MainWindowTest::openFlickeringCamera(int seconds) {
    command(CMainWnd::ID_NEW_CAMERA);
    CCapView* view = cameraWindows().at(0);
    BITMAPINFOHEADER header;
    int32_t fps = 0;
    EXPECT_TRUE(view->device()->getFormat(header, fps));
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < seconds * fps; ++i)
        frames.emplace_back(header.biSizeImage, i % 2 ? 200 : 0);
    EXPECT_TRUE(view->motion()->enable(true));
    view->device()->testCamera()->setFrameSequence(std::move(frames));
    return view;
}
