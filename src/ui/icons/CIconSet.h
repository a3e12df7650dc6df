#pragma once

#include <fx.h>

#include "IconData.h"

// The program's 31 icons, loaded from the embedded picture files with the
// toolkit's default options. Owned by the main window; created with it.
class CIconSet {
  public:
    CIconSet() = default; // holds no icons
    explicit CIconSet(FX::FXApp* app);
    ~CIconSet();
    CIconSet(const CIconSet&) = delete;
    CIconSet& operator=(const CIconSet&) = delete;

    FX::FXIcon* get(IconId id) const { return m_icons[id]; }

  private:
    FX::FXIcon* m_icons[ICON_COUNT] = {};
};

// Replaces the background of an icon that is not yet created: every pixel
// whose red, green and blue each lie within 25 of the colour at the sample
// point takes the new colour. A sample coordinate that is not above 0
// means 3 pixels in from the right or bottom edge.
void recolourIcon(FX::FXIcon* icon, FX::FXColor colour, FX::FXint x, FX::FXint y);
