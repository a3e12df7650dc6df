/*
 * Works out where windows go: camera windows cascade inside an MDI client, and the main window is
 * fitted into the screen's work area. CascadePlace and FitInWorkArea are pure arithmetic on
 * pixels, while ScreenWorkArea and WindowFrameExtents supply measurements by reading window
 * manager properties from the X server. No state is kept between calls. Both property readers have
 * fallbacks, so a result comes back even when the window manager stays silent.
 */
#include "WindowPlacement.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/Log.h"

using namespace FX;

namespace {

// A window manager that does not say how large its frame is gets room for a
// usual title bar and border.
constexpr FrameExtents kAssumedFrame{4, 4, 28, 4};
constexpr auto kFrameAnswerWait = std::chrono::milliseconds(300);
constexpr auto kFramePoll = std::chrono::milliseconds(10);

// A corner counts as held when it is under 15 pixels away on both axes: 40,40 blocks the place
// 30,30, but 45,30 does not.
bool Taken(const std::vector<FXPoint>& taken, int x, int y) {
    for (const FXPoint& corner : taken)
        if (std::abs(corner.x - x) < kCascadeStep_px / 2 &&
            std::abs(corner.y - y) < kCascadeStep_px / 2)
            return true;
    return false;
}

// The window's 32-bit values under name, at most count of them; false when
// it has none.
bool ReadCardinals(Display* display, Window window, const char* name, long* values, int count) {
    // With True the atom is looked up, not created; None means no client has used the name yet.
    const Atom property = XInternAtom(display, name, True);
    if (property == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, count, False, AnyPropertyType, &type,
                           &format, &items, &after, &data) != Success)
        return false;
    // Xlib hands over format 32 items as C longs, even where long has 64 bits, hence the cast
    // below. A property with too few items leaves values untouched.
    const bool whole = data && format == 32 && items >= static_cast<unsigned long>(count);
    if (whole)
        for (int i = 0; i < count; ++i)
            values[i] = reinterpret_cast<long*>(data)[i];
    if (data)
        XFree(data);
    return whole;
}

bool WindowManagerRuns(Display* display) {
    long check = 0;
    return ReadCardinals(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", &check,
                         1) &&
           check != 0;
}

void AskForFrameExtents(Display* display, Window window) {
    XEvent ask{};
    ask.xclient.type = ClientMessage;
    ask.xclient.window = window;
    ask.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    ask.xclient.format = 32;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &ask);
    XSync(display, False);
}

} // namespace

bool CascadePlace(const std::vector<FXPoint>& taken, int clientW, int clientH, int wantedW,
                  int wantedH, PlaceRect& place) {
    for (int x = kCascadeStep_px, y = kCascadeStep_px;;
         x += kCascadeStep_px, y += kCascadeStep_px) {
        // The 1.0 keeps a window from growing beyond the wanted size. For a client of 800 x 600
        // and a wanted 640 x 480, place 150,150 gives 450 / 480 = 0.9375, so 600 x 450. The scale
        // shrinks with each step, which ends the loop.
        const double scale =
            std::min({1.0, double(clientW - x) / wantedW, double(clientH - y) / wantedH});
        if (scale < 0.5)
            return false;
        if (Taken(taken, x, y))
            continue;
        place = {x, y, int(wantedW * scale), int(wantedH * scale)};
        return true;
    }
}

PlaceRect FitInWorkArea(const PlaceRect& workArea, const FrameExtents& frame, int wantedW,
                        int wantedH, bool maximized) {
    PlaceRect room{workArea.x + frame.left, workArea.y + frame.top,
                   workArea.w - frame.left - frame.right, workArea.h - frame.top - frame.bottom};
    if (maximized)
        return room;
    // A room of 1912 x 1048 at 4,28 puts a wanted 800 x 600 at 560,252.
    const int w = std::min(wantedW, room.w), h = std::min(wantedH, room.h);
    return {room.x + (room.w - w) / 2, room.y + (room.h - h) / 2, w, h};
}

PlaceRect ScreenWorkArea(FXApp* app) {
    FXWindow* root = app->getRootWindow();
    PlaceRect screen{0, 0, root->getWidth(), root->getHeight()};
    Display* display = static_cast<Display*>(app->getDisplay());
    long area[4] = {};
    if (!display || !ReadCardinals(display, DefaultRootWindow(display), "_NET_WORKAREA", area, 4) ||
        area[2] <= 0 || area[3] <= 0)
        return screen;
    return {int(area[0]), int(area[1]), int(area[2]), int(area[3])};
}

FrameExtents WindowFrameExtents(FXTopWindow* window) {
    Display* display = static_cast<Display*>(window->getApp()->getDisplay());
    // The id is zero until the window is created on the server, so create it before asking.
    if (!display || !window->id() || !WindowManagerRuns(display))
        return FrameExtents();
    const Window xid = static_cast<Window>(window->id());
    AskForFrameExtents(display, xid);
    long extents[4] = {};
    const auto until = std::chrono::steady_clock::now() + kFrameAnswerWait;
    // The answer arrives as a property on the window, so reading is simply retried until it
    // appears or time runs out.
    while (!ReadCardinals(display, xid, "_NET_FRAME_EXTENTS", extents, 4)) {
        if (std::chrono::steady_clock::now() >= until) {
            WriteLog("The window manager does not tell the size of its window frames: room "
                     "is left for a usual title bar");
            return kAssumedFrame;
        }
        std::this_thread::sleep_for(kFramePoll);
        XSync(display, False);
    }
    // The property's order is left, right, top, bottom, which FrameExtents' fields must keep.
    return {int(extents[0]), int(extents[1]), int(extents[2]), int(extents[3])};
}
