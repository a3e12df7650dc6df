/*
 * Builds one icon object for each embedded picture and keeps them in an array indexed by IconId,
 * so kIconBlobs must have the same order as the enum. The set owns its icons. The recolouring
 * function works on an icon's pixels in memory and is independent of the set.
 */
#include "CIconSet.h"

#include <cstdlib>

using namespace FX;

CIconSet::CIconSet(FXApp* app) {
    for (int i = 0; i < ICON_COUNT; ++i) {
        const IconBlob& blob = kIconBlobs[i];
        if (blob.windowsIcon)
            m_icons[i] = new FXICOIcon(app, blob.bytes);
        else
            m_icons[i] = new FXGIFIcon(app, blob.bytes);
    }
}

CIconSet::~CIconSet() {
    // A default-constructed set holds null pointers, which delete ignores.
    for (FXIcon* icon : m_icons)
        delete icon;
}

void recolourIcon(FXIcon* icon, FXColor colour, FXint x, FXint y) {
    constexpr int kTolerance = 25;
    FXColor* pixels = icon->getData();
    const FXint width = icon->getWidth(), height = icon->getHeight();
    // For a width of 32, an x of 0 samples column 29. An icon less than 3 pixels wide gives a
    // negative column and is left unchanged.
    const FXint sampleX = x > 0 ? x : width - 3;
    const FXint sampleY = y > 0 ? y : height - 3;
    if (!pixels || sampleX < 0 || sampleY < 0 || sampleX >= width || sampleY >= height)
        return;
    // Copied before the loop, which may overwrite the sample pixel itself.
    const FXColor reference = pixels[sampleY * width + sampleX];
    auto near = [&](FXColor pixel) {
        return std::abs(int(FXREDVAL(pixel)) - int(FXREDVAL(reference))) <= kTolerance &&
               std::abs(int(FXGREENVAL(pixel)) - int(FXGREENVAL(reference))) <= kTolerance &&
               std::abs(int(FXBLUEVAL(pixel)) - int(FXBLUEVAL(reference))) <= kTolerance;
    };
    for (FXint i = 0; i < width * height; ++i)
        if (near(pixels[i]))
            pixels[i] = FXRGBA(FXREDVAL(colour), FXGREENVAL(colour), FXBLUEVAL(colour),
                               FXALPHAVAL(pixels[i]));
}
