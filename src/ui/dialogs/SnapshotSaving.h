#pragma once

#include <fx.h>

#include "display/FrameImage.h"

// One file type of the snapshot's save dialog, in filter order (index 1 first).
struct SnapshotFilter {
    const char* text;
    const char* extension; // with the dot, lower case
    PictureType type;
};
constexpr int kSnapshotFilterCount = 7;
extern const SnapshotFilter kSnapshotFilters[kSnapshotFilterCount];

// The filter list as the toolkit's file dialog takes it, one per line.
FX::FXString SnapshotPatternList();

// Where a chosen name is saved and how: a name ending in a dot and exactly
// three letters of one of the seven types (any case) is saved as that type
// with the extension written in lower case; any other name as the type of
// the chosen filter (1 to 7), with its extension appended.
struct SnapshotTarget {
    FX::FXString path;
    PictureType type;
};
SnapshotTarget ResolveSnapshotTarget(const FX::FXString& chosen, int filterIndex);

// What the save dialog is asked and answers.
struct SaveFileRequest {
    FX::FXString title;
    FX::FXString patterns;
    int filterIndex = 1;   // in: proposed; out: chosen (1-based)
    FX::FXString folder;   // where to start; empty: from the file name
    FX::FXString fileName; // in: proposed; out: the chosen path
};
// True when the operator chose a name; an existing file is replaced only
// after the operator agreed.
bool ChooseSaveFile(FX::FXWindow* owner, SaveFileRequest& request);
