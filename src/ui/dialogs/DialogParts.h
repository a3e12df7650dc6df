#pragma once

#include <fx.h>

#include <functional>
#include <vector>

// Layout shared by the system's own dialogs.
constexpr FX::FXuint kDialogDecor = FX::DECOR_TITLE | FX::DECOR_BORDER;
constexpr FX::FXuint kDialogDecorWithClose = kDialogDecor | FX::DECOR_CLOSE;
constexpr int kDialogMargin = 10;
constexpr int kDialogSpacing = 4;
constexpr int kDialogButtonWidth = 78;

// A toolbar-style button with a raised frame, the icon before the text and
// a fixed width; layout adds placement such as LAYOUT_RIGHT.
FX::FXButton* AddDialogButton(FX::FXComposite* parent, const char* text, FX::FXIcon* icon,
                              FX::FXObject* target, FX::FXSelector id, int width,
                              FX::FXuint layout);

// A box without title, fixed at the picture's size plus 4, holding a view
// of the picture.
FX::FXImageView* AddPictureBox(FX::FXComposite* parent, FX::FXImage* picture);

// Opens the toolkit's colour dialog at colour; true with the chosen colour
// (opaque) when the operator confirms. Its custom colours stay for the run.
bool ChooseColour(FX::FXWindow* owner, FX::FXColor& colour);
using ColourChooserFn = std::function<bool(FX::FXWindow* owner, FX::FXColor& colour)>;

// text as lines no wider than room_px in font, broken at blanks; its own
// line breaks stay. A word wider than the room stands on a line alone.
std::vector<FX::FXString> WrapWords(const FX::FXString& text, FX::FXFont* font, int room_px);
