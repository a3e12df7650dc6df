#pragma once

#include <cstdint>

#include "base/FrameTypes.h"

// What the camera window marks on its preview, over the camera's picture.
struct PreviewMarks {
    bool motion = false;    // a red frame while the camera is in a motion event
    bool recording = false; // a red dot at the bottom left
    bool scheduled = false; // a clock beside it while a schedule is armed
    int textRows = 0;       // rows the time text takes at the top; the frame stays below
    PictureRegion moving;   // what the frame goes around; empty: the whole picture
};

// Paints the marks into a top-down picture of display colours (as
// CFrameScaler makes them), clipped to the picture.
void PaintPreviewMarks(uint32_t* pixels, int width, int height, const PreviewMarks& marks);
