#pragma once

#include <fx.h>

#include <vector>

// A rectangle in pixels: a place for a window, or a part of the screen.
struct PlaceRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// What a window manager adds around a window: its borders and title bar.
struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

// A new camera window goes one step down and right of the last free place,
// so every title bar stays in sight; each step is a little more than a title bar.
constexpr int kCascadeStep_px = 30;

// Where a new camera window of the wanted size goes in an MDI client of
// clientW x clientH, given the top-left corners of the windows already
// shown: the first cascade place that none of them holds, the window made
// smaller (keeping its proportions) to fit the client from there. False when
// no place is left where it keeps at least half its size.
bool CascadePlace(const std::vector<FX::FXPoint>& taken, int clientW, int clientH, int wantedW,
                  int wantedH, PlaceRect& place);

// The main window's client area (the part the toolkit draws) inside the
// work area, with room for the frame: the wanted size, smaller where the
// work area is, centred; or the whole room when maximized.
PlaceRect FitInWorkArea(const PlaceRect& workArea, const FrameExtents& frame, int wantedW,
                        int wantedH, bool maximized);

// The part of the screen that windows may use, leaving out desktop panels,
// as the window manager tells it (_NET_WORKAREA); the whole screen without one.
PlaceRect ScreenWorkArea(FX::FXApp* app);

// The frame the window manager puts around window, asked for before the
// window is shown (_NET_REQUEST_FRAME_EXTENTS) and waited for a moment;
// nothing without a window manager, an assumed title bar and border when
// one runs but does not answer.
FrameExtents WindowFrameExtents(FX::FXTopWindow* window);
