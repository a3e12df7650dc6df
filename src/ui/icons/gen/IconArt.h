#pragma once

#include <vector>

#include "CIconCanvas.h"
#include "ui/icons/IconData.h"

enum class IconForm { Gif87a, Gif89a, WindowsIcon };

// What the generator makes of one icon: its form, the sizes it is drawn at
// (one for a GIF; the first of a Windows icon is 16x16) and its artwork.
struct IconArt {
    IconId id;
    const char* name;
    IconForm form;
    std::vector<std::pair<int, int>> sizes;
    void (*draw)(CIconCanvas& canvas);
};

// Every icon of the set, in IconId order.
const std::vector<IconArt>& IconArtworks();

// The colour behind opaque icons: the toolkit's own base colour, so that
// menu icons sit on their menu without a frame.
constexpr IconColour kIconBackground{212, 208, 200, 255};
