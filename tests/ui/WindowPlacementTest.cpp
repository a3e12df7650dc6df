#include <fxkeys.h>
#include <sys/stat.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "UiHarness.h"
#include "ui/CCapView.h"
#include "ui/CSettingTab.h"
#include "ui/WindowPlacement.h"
#include "ui/dialogs/CZoneDlg.h"

// After the test framework, whose own names Xlib's macros would replace.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace FX;

namespace {

// Where w lies on the screen, as the X server has it (a window manager puts
// top windows into frames of its own).
PlaceRect OnScreen(FXWindow* w) {
    FXint x = 0, y = 0;
    w->translateCoordinatesTo(x, y, TestApp()->getRootWindow(), 0, 0);
    return {x, y, w->getWidth(), w->getHeight()};
}

bool Inside(const PlaceRect& inner, const PlaceRect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

bool Holds(const PlaceRect& r, int x, int y) {
    return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
}

// The frame the window manager has put around the shown window; all 0 until it has.
FrameExtents ShownFrame(FXWindow* w) {
    Display* display = static_cast<Display*>(TestApp()->getDisplay());
    FrameExtents frame;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, static_cast<Window>(w->id()),
                           XInternAtom(display, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                           XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
        data && format == 32 && items == 4) {
        const long* values = reinterpret_cast<const long*>(data);
        frame = {int(values[0]), int(values[1]), int(values[2]), int(values[3])};
    }
    if (data)
        XFree(data);
    return frame;
}

// The window on the screen with the frame the window manager put around it.
PlaceRect OnScreenFramed(FXWindow* w, const FrameExtents& frame) {
    const PlaceRect client = OnScreen(w);
    return {client.x - frame.left, client.y - frame.top, client.w + frame.left + frame.right,
            client.h + frame.top + frame.bottom};
}

std::string Text(const PlaceRect& r) {
    return std::to_string(r.w) + "x" + std::to_string(r.h) + "+" + std::to_string(r.x) + "+" +
           std::to_string(r.y);
}

} // namespace

class WindowPlacementTest : public MainWindowTest {
  protected:
    // Opens count cameras with the New Camera command, one at a time as
    // the operator does, and checks that each lies inside the MDI client
    // and that no later window covers the title bar of an earlier one.
    void openOneByOneAndSeeEveryTitle(int count) {
        startProgram(count);
        RunFor(200);
        for (int i = 0; i < count; ++i) {
            command(CMainWnd::ID_NEW_CAMERA);
            RunFor(100);
        }
        ASSERT_TRUE(m_messages.empty());
        const std::vector<CCapView*> views = cameraWindows();
        ASSERT_EQ(views.size(), static_cast<size_t>(count));
        FXMDIClient* client = m_main->mdiClient();
        const PlaceRect area{0, 0, client->getWidth(), client->getHeight()};
        for (size_t i = 0; i < views.size(); ++i) {
            const PlaceRect own{views[i]->getX(), views[i]->getY(), views[i]->getWidth(),
                                views[i]->getHeight()};
            EXPECT_TRUE(Inside(own, area)) << i << ": " << Text(own) << " in " << Text(area);
            // The title bar's start: the window's icon and the camera's name.
            const int titleX = own.x + 8, titleY = own.y + 8;
            for (size_t j = i + 1; j < views.size(); ++j) {
                const PlaceRect later{views[j]->getX(), views[j]->getY(), views[j]->getWidth(),
                                      views[j]->getHeight()};
                EXPECT_FALSE(Holds(later, titleX, titleY))
                    << "window " << j << " " << Text(later) << " covers the title of " << i << " "
                    << Text(own);
            }
        }
    }
};

// Opened one by one, each camera window lies where the earlier ones leave
// their titles in sight.
TEST_F(WindowPlacementTest, CameraWindowsOpenedOneByOneLeaveEveryTitleInSight) {
    openOneByOneAndSeeEveryTitle(3);
}

// The same on an 800 x 600 screen with a window manager: tests/ui runs
// these under Xvfb with openbox (see CMakeLists.txt).
class SmallScreenTest : public WindowPlacementTest {
  protected:
    void SetUp() override {
        WindowPlacementTest::SetUp();
        ASSERT_NE(TestApp(), nullptr);
        ASSERT_EQ(TestApp()->getRootWindow()->getWidth(), 800);
        ASSERT_EQ(TestApp()->getRootWindow()->getHeight(), 600);
        Display* display = static_cast<Display*>(TestApp()->getDisplay());
        ASSERT_NE(XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True), static_cast<Atom>(None))
            << "no window manager runs";
    }
    // A desktop panel as a desktop's own would be: a dock that reserves the
    // screen's top rows; the work area then starts below it.
    static Window showDesktopPanel(int height) {
        Display* display = static_cast<Display*>(TestApp()->getDisplay());
        Window panel =
            XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, height, 0, 0, 0);
        const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
        const Atom dock = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(display, panel, type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&dock), 1);
        const long strut[4] = {0, 0, height, 0};
        XChangeProperty(display, panel, XInternAtom(display, "_NET_WM_STRUT", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 4);
        XMapWindow(display, panel);
        XSync(display, False);
        EXPECT_TRUE(RunUntil([&] { return ScreenWorkArea(TestApp()).y == height; }, 5000))
            << "the window manager keeps the work area at " << Text(ScreenWorkArea(TestApp()));
        return panel;
    }
    static void removeDesktopPanel(Window panel) {
        Display* display = static_cast<Display*>(TestApp()->getDisplay());
        XDestroyWindow(display, panel);
        XSync(display, False);
        RunUntil([&] { return ScreenWorkArea(TestApp()).y == 0; }, 5000);
    }
};

// Nine windows do not all find a cascade place in the small client: then
// they are tiled.
TEST_F(SmallScreenTest, CameraWindowsOpenedOneByOneLeaveEveryTitleInSight) {
    for (const int count : {3, 9}) {
        SCOPED_TRACE(count);
        openOneByOneAndSeeEveryTitle(count);
        endProgram();
    }
}

// The window manager's frame, title bar and all, lies inside the work area:
// the whole screen, and the screen without a desktop panel at its top.
TEST_F(SmallScreenTest, MainWindowWithItsTitleBarFitsTheWorkArea) {
    const int panelHeights[] = {0, 40};
    for (const int panelHeight : panelHeights) {
        SCOPED_TRACE(panelHeight);
        Window panel = None;
        if (panelHeight > 0) {
            ASSERT_NO_FATAL_FAILURE(panel = showDesktopPanel(panelHeight));
        }
        startProgram(0);
        FrameExtents frame;
        ASSERT_TRUE(RunUntil(
            [&] {
                frame = ShownFrame(m_main);
                return frame.top > 0;
            },
            5000));
        RunFor(300);
        const PlaceRect framed = OnScreenFramed(m_main, frame);
        const PlaceRect work = ScreenWorkArea(TestApp());
        EXPECT_EQ(work.y, panelHeight);
        EXPECT_TRUE(Inside(framed, work)) << Text(framed) << " in " << Text(work);
        // The panel and the camera area still fit the smaller window.
        EXPECT_GE(m_main->mdiClient()->getWidth(), 352 / 2);
        endProgram();
        if (panel != None)
            removeDesktopPanel(panel);
    }
}

// The window made smaller for the screen still holds every page of the panel whole.
TEST_F(SmallScreenTest, EveryPanelPageFitsTheWindowThatFitsTheScreen) {
    startProgram(1);
    RunFor(300);
    CSettingTab* panel = m_main->controlPanel();
    for (int n = 0; n < static_cast<int>(std::size(CSettingTab::kPageTips)); ++n) {
        panel->setCurrent(n);
        RunFor(100);
        // The page is the frame after the n-th tab.
        FXWindow* page = panel->childAtIndex(2 * n + 1);
        EXPECT_EQ(WindowsOutsideTheirParents(page), std::vector<std::string>()) << "page " << n + 1;
    }
}

namespace {

FXLabel* LabelHolding(FXWindow* root, const char* part) {
    for (FXWindow* w = root->getFirst(); w; w = w->getNext()) {
        FXLabel* label = dynamic_cast<FXLabel*>(w);
        if (label && label->getText().find(part) >= 0)
            return label;
        if (FXLabel* found = LabelHolding(w, part))
            return found;
    }
    return nullptr;
}

} // namespace

// A message with a long path and reason, as Play gives on a machine without
// xdg-open, is broken into lines: the whole box stays on the screen.
TEST_F(SmallScreenTest, LongMessageFitsTheScreen) {
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    startProgram(0);
    const std::string noOpener = m_home + "/bin-without-opener";
    ASSERT_EQ(mkdir(noOpener.c_str(), 0755), 0);
    setenv("PATH", noOpener.c_str(), 1);
    m_main->setMessageBox(CMainWnd::screenMessageBox);
    const std::string film = m_home + "/AVI/Front door   NO.1 2027-01-03 08-34-11.avi";
    m_main->setFileChooser(
        [&](FXWindow*, const char*, const char*, const FXString&) { return film.c_str(); });
    bool shown = false;
    WhenShown<FXMessageBox>([&](FXMessageBox* box) {
        shown = true;
        RunFor(200);
        const PlaceRect placed = OnScreen(box);
        const PlaceRect screen{0, 0, 800, 600};
        EXPECT_TRUE(Inside(placed, screen)) << Text(placed);
        FXLabel* text = LabelHolding(box, "xdg-utils");
        ASSERT_NE(text, nullptr);
        EXPECT_LE(text->getDefaultWidth(), text->getWidth());
        SendKey(box, KEY_Escape, "");
    });
    command(CMainWnd::ID_PLAY);
    setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(shown);
}

// Below a desktop panel the zones editor, buttons and all, stays in the work area.
TEST_F(SmallScreenTest, ZonesEditorFitsTheWorkArea) {
    const Window panel = showDesktopPanel(40);
    startProgram(1);
    command(CMainWnd::ID_NEW_CAMERA);
    RunFor(500);
    bool shown = false;
    WhenShown<CZoneDlg>([&](CZoneDlg* dialog) {
        shown = true;
        FrameExtents frame;
        RunUntil(
            [&] {
                frame = ShownFrame(dialog);
                return frame.top > 0;
            },
            5000);
        RunFor(200);
        const PlaceRect framed = OnScreenFramed(dialog, frame);
        const PlaceRect work = ScreenWorkArea(TestApp());
        EXPECT_TRUE(Inside(framed, work)) << Text(framed) << " in " << Text(work);
        // The picture keeps the camera's proportions.
        EXPECT_EQ(dialog->canvas()->getWidth() * 3, dialog->canvas()->getHeight() * 4);
        SendKey(dialog, KEY_Escape, "");
    });
    SendClick(m_main->controlPanel()->widgets().zonesButton);
    EXPECT_TRUE(shown);
    endProgram();
    removeDesktopPanel(panel);
}
