/*
 * Runs a save dialog and works out the path and picture type of a snapshot from a chosen name. One
 * table supplies both the pattern list and the types, so its order defines the filter numbers,
 * which count from 1. The dialog loop writes its request only once a name is accepted.
 */
#include "SnapshotSaving.h"

#include <strings.h>

using namespace FX;

// Row n belongs to filter index n + 1, and the first row also serves any index out of range.
const SnapshotFilter kSnapshotFilters[kSnapshotFilterCount] = {
    {"JPEG file(*.jpg)", ".jpg", PictureType::Jpeg},
    {"Bitmap file(*.bmp)", ".bmp", PictureType::Bmp},
    {"PCX file(*.pcx)", ".pcx", PictureType::Pcx},
    {"GIF file(*.gif)", ".gif", PictureType::Gif},
    {"TGA file(*.tga)", ".tga", PictureType::Tga},
    {"XPM file(*.xpm)", ".xpm", PictureType::Xpm},
    {"PNG file(*.png)", ".png", PictureType::Png},
};

FXString SnapshotPatternList() {
    FXString list;
    for (int i = 0; i < kSnapshotFilterCount; ++i) {
        if (i > 0)
            list += "\n";
        list += kSnapshotFilters[i].text;
    }
    return list;
}

SnapshotTarget ResolveSnapshotTarget(const FXString& chosen, int filterIndex) {
    if (filterIndex < 1 || filterIndex > kSnapshotFilterCount)
        filterIndex = 1;
    const SnapshotFilter* filter = &kSnapshotFilters[filterIndex - 1];
    FXString base = chosen;
    const FXint dot = chosen.rfind('.');
    // The difference counts the dot, so 4 means three letters. "yard.BMP" has its dot at 4 and 8 -
    // 4 is 4, so it becomes "yard.bmp" under any filter. "a.jpeg" gives 5, keeps its ending and
    // becomes "a.jpeg.jpg" under filter 1.
    if (dot >= 0 && chosen.length() - dot == 4) {
        for (const SnapshotFilter& known : kSnapshotFilters) {
            if (strcasecmp(chosen.text() + dot, known.extension) == 0) {
                filter = &known;
                base = chosen.left(dot);
                break;
            }
        }
    }
    return {base + filter->extension, filter->type};
}

namespace {

bool AgreeToReplace(FXWindow* owner, const FXString& path) {
    return FXMessageBox::question(owner, MBOX_YES_NO, "Save image file.",
                                  "%s already exists.\nDo you want to replace it?",
                                  path.text()) == MBOX_CLICKED_YES;
}

} // namespace

bool ChooseSaveFile(FXWindow* owner, SaveFileRequest& request) {
    FXFileDialog dialog(owner, request.title);
    dialog.setPatternList(request.patterns);
    // The dialog counts patterns from 0, the request from 1.
    dialog.setCurrentPattern(request.filterIndex - 1);
    FXString start = request.fileName;
    // A file name that is already absolute wins over the folder.
    if (!request.folder.empty() && !FXPath::isAbsolute(start))
        start = request.folder + PATHSEPSTRING + start;
    dialog.setFilename(start);
    for (;;) {
        // Cancelling leaves the request as the caller filled it.
        if (!dialog.execute(PLACEMENT_OWNER))
            return false;
        const FXString path = dialog.getFilename();
        // An empty name or a refused replacement shows the same dialog again.
        if (path.empty() || (FXStat::exists(path) && !AgreeToReplace(&dialog, path)))
            continue;
        request.fileName = path;
        request.filterIndex = dialog.getCurrentPattern() + 1;
        return true;
    }
}
