#include "DialogParts.h"

#include <vector>

using namespace FX;

namespace {

constexpr int kCustomColourCount = 16;

// The custom colours of the colour dialog, kept from one opening to the
// next; user-interface thread only.
FXColor g_customColours[kCustomColourCount];
bool g_customColoursKept = false;

// The custom wells share one row; the main well sits alone in its frame.
void CollectCustomWells(FXWindow* root, std::vector<FXColorWell*>& out) {
    std::vector<FXColorWell*> here;
    for (FXWindow* w = root->getFirst(); w; w = w->getNext()) {
        if (FXColorWell* well = dynamic_cast<FXColorWell*>(w))
            here.push_back(well);
        CollectCustomWells(w, out);
    }
    if (here.size() > 1)
        out.insert(out.end(), here.begin(), here.end());
}

} // namespace

FXButton* AddDialogButton(FXComposite* parent, const char* text, FXIcon* icon, FXObject* target,
                          FXSelector id, int width, FXuint layout) {
    return new FXButton(parent, text, icon, target, id,
                        BUTTON_TOOLBAR | FRAME_RAISED | ICON_BEFORE_TEXT | LAYOUT_FIX_WIDTH |
                            layout,
                        0, 0, width, 0);
}

FXImageView* AddPictureBox(FXComposite* parent, FXImage* picture) {
    FXPacker* box =
        new FXPacker(parent, FRAME_SUNKEN | FRAME_THICK | LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT, 0,
                     0, picture->getWidth() + 4, picture->getHeight() + 4, 0, 0, 0, 0, 0, 0);
    return new FXImageView(box, picture, nullptr, 0, LAYOUT_FILL_X | LAYOUT_FILL_Y);
}

namespace {

// The toolkit fills its wells from its registry when the dialog shows;
// ours are put back after that, so every opening shows what the operator
// left there during this run.
class CKeptColourDialog : public FXColorDialog {
  public:
    CKeptColourDialog(FXWindow* owner, const char* title) : FXColorDialog(owner, title) {}

    void show(FXuint placement) override {
        FXColorDialog::show(placement);
        CollectCustomWells(this, m_wells);
        if (m_wells.size() > size_t(kCustomColourCount))
            m_wells.resize(kCustomColourCount);
        if (g_customColoursKept)
            for (size_t i = 0; i < m_wells.size(); ++i)
                m_wells[i]->setRGBA(g_customColours[i]);
    }

    void keepWells() const {
        for (size_t i = 0; i < m_wells.size(); ++i)
            g_customColours[i] = m_wells[i]->getRGBA();
        g_customColoursKept = !m_wells.empty();
    }

  private:
    std::vector<FXColorWell*> m_wells;
};

} // namespace

bool ChooseColour(FXWindow* owner, FXColor& colour) {
    CKeptColourDialog dialog(owner, "Color");
    dialog.setOpaqueOnly(TRUE);
    dialog.setRGBA(colour);
    const bool chosen = dialog.execute(PLACEMENT_OWNER) != 0;
    dialog.keepWells();
    if (chosen)
        colour = dialog.getRGBA() | FXRGBA(0, 0, 0, 255);
    return chosen;
}

namespace {

void WrapParagraph(const FXString& text, FXFont* font, int room_px, std::vector<FXString>& lines) {
    FXString line;
    for (FXint at = 0; at <= text.length();) {
        FXint end = text.find(' ', at);
        if (end < 0)
            end = text.length();
        const FXString word = text.mid(at, end - at);
        const FXString longer = line.empty() ? word : line + " " + word;
        if (line.empty() || font->getTextWidth(longer) <= room_px) {
            line = longer;
        } else {
            lines.push_back(line);
            line = word;
        }
        at = end + 1;
    }
    lines.push_back(line);
}

} // namespace

std::vector<FXString> WrapWords(const FXString& text, FXFont* font, int room_px) {
    std::vector<FXString> lines;
    for (FXint at = 0; at <= text.length();) {
        FXint end = text.find('\n', at);
        if (end < 0)
            end = text.length();
        WrapParagraph(text.mid(at, end - at), font, room_px, lines);
        at = end + 1;
    }
    return lines;
}
