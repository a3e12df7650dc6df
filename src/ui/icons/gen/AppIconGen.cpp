// Build tool: draws the program's icon at the sizes desktops look for and
// writes them as FOLDER/<n>x<n>/apps/ombrel.png (the hicolor theme's layout).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "CPngWriter.h"
#include "IconArt.h"
#include "IconFile.h"

namespace {

// Creates each parent in turn, as mkdir makes one level at a time: "out/16x16" yields "out", then
// "out/16x16". Starting at 1 keeps a leading slash from giving an empty path, and a folder that is
// already there counts as success.
bool MakeFolders(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/')
            continue;
        if (mkdir(path.substr(0, at).c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Draws afresh for this size instead of scaling a finished picture, on a canvas that starts fully
// see-through.
bool WriteIcon(const IconArt& art, int size, const std::string& root) {
    CIconCanvas canvas(size, size, IconColour{0, 0, 0, 0});
    art.draw(canvas);
    std::vector<uint8_t> bytes;
    if (!CPngWriter::encode(canvas, bytes))
        return false;
    const std::string folder =
        root + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
    if (!MakeFolders(folder))
        return false;
    return WriteIconFile(folder + "/ombrel.png", bytes);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: appicongen FOLDER\n");
        return 2;
    }
    const IconArt& art = IconArtworks()[ICON_APP];
    for (int size : {16, 32, 48, 64, 128, 256}) {
        // The first failure ends the run with 1; sizes written before it stay on disk. Wrong usage
        // gives 2.
        if (!WriteIcon(art, size, argv[1])) {
            fprintf(stderr, "appicongen: cannot write the %d pixel icon into %s: %s\n", size,
                    argv[1], strerror(errno));
            return 1;
        }
    }
    return 0;
}
