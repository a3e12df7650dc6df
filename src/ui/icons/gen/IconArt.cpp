/*
 * Builds the artwork of the program's icon set as layers of flat-coloured shapes and lists it in
 * one table for an encoder to walk. Small motifs such as a camera, folder or clock are drawn in
 * local 0..1 coordinates inside a Box, which scales them onto the canvas. The draw functions
 * combine motifs at chosen boxes, and IconArtworks() ties such a function to an icon id, a name, a
 * file form and pixel sizes. Paint order matters throughout: a later shape covers the earlier
 * ones, so backgrounds come first and badges last.
 */
#include "IconArt.h"

namespace {

// One palette for the whole set keeps the pictures consistent.
constexpr IconColour kInk{38, 42, 50, 255};
// The artwork uses twelve opaque colours and the canvas does not blend edges, so a picture stays
// far below the 256 colours at which the GIF encoder gives up. Reuse a colour from here rather
// than writing a new one inside a motif.
constexpr IconColour kSteel{96, 104, 118, 255};
constexpr IconColour kSilver{172, 180, 192, 255};
constexpr IconColour kLens{44, 100, 178, 255};
constexpr IconColour kGlass{150, 198, 242, 255};
constexpr IconColour kRed{206, 36, 36, 255};
constexpr IconColour kGreen{40, 150, 60, 255};
constexpr IconColour kYellow{244, 196, 44, 255};
constexpr IconColour kFolder{234, 182, 70, 255};
constexpr IconColour kFolderBack{190, 138, 36, 255};
constexpr IconColour kPaper{250, 250, 244, 255};
constexpr IconColour kSky{122, 172, 232, 255};
constexpr IconColour kClear{0, 0, 0, 0};

// A square area of the icon that a motif is drawn into; motifs use local
// coordinates 0..1 across the box.
struct Box {
    // The left and top edge and the side length are in canvas shape units, where 1 is the
    // picture's shorter side. X and Y map positions and add the offset; L maps radii and stroke
    // widths and must not add it. In the box {0.5, 0.5, 0.42}, local x 0.08 becomes 0.5 + 0.08 *
    // 0.42 = 0.5336, while a width of 0.08 becomes 0.0336.
    double x, y, size;
    double X(double u) const { return x + u * size; }
    double Y(double v) const { return y + v * size; }
    double L(double d) const { return d * size; }
};

// Maps local coordinates to themselves. On a picture that is not square it covers only a square at
// the left or top, which is why the wide icons compute their own positions.
constexpr Box kWhole{0, 0, 1};

IconShape BoxRect(const Box& b, double x0, double y0, double x1, double y1) {
    return Rect(b.X(x0), b.Y(y0), b.X(x1), b.Y(y1));
}

IconShape BoxRound(const Box& b, double x0, double y0, double x1, double y1, double r) {
    return RoundRect(b.X(x0), b.Y(y0), b.X(x1), b.Y(y1), b.L(r));
}

IconShape BoxCircle(const Box& b, double cx, double cy, double r) {
    return Circle(b.X(cx), b.Y(cy), b.L(r));
}

IconShape BoxLine(const Box& b, double x0, double y0, double x1, double y1, double w) {
    return Line(b.X(x0), b.Y(y0), b.X(x1), b.Y(y1), b.L(w));
}

// The list alternates x and y, so even indexes go through X and odd ones through Y. It is taken by
// value because it is rewritten in place before being handed on.
IconShape BoxPolygon(const Box& b, std::vector<double> points) {
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = i % 2 ? b.Y(points[i]) : b.X(points[i]);
    return Polygon(std::move(points));
}

// The body is painted over the lower part of the viewfinder hump (they overlap from 0.28 to 0.34),
// which hides the hump's bottom outline and joins the two. The outline's thickness follows the
// canvas and not the box, so a camera in a small box gets a relatively heavier border.
void camera(CIconCanvas& c, const Box& b) {
    c.paint(BoxRound(b, 0.28, 0.16, 0.62, 0.34, 0.05), kSteel, kInk);
    c.paint(BoxRound(b, 0.04, 0.28, 0.96, 0.86, 0.08), kSteel, kInk);
    c.paint(BoxCircle(b, 0.5, 0.57, 0.23), kLens, kInk);
    // Painted without outline: at 16 pixels this spot is about 2.6 pixels across, and a border of
    // one pixel on both sides would leave almost nothing of the glass colour.
    c.paint(BoxCircle(b, 0.44, 0.51, 0.08), kGlass);
    c.paint(BoxCircle(b, 0.82, 0.4, 0.05), kRed);
}

// The tab goes first, so that the front, starting at 0.26, covers its lower edge.
void folder(CIconCanvas& c, const Box& b) {
    c.paint(BoxRound(b, 0.04, 0.14, 0.46, 0.36, 0.04), kFolderBack, kInk);
    c.paint(BoxRound(b, 0.04, 0.26, 0.96, 0.88, 0.05), kFolder, kInk);
}

void speaker(CIconCanvas& c, const Box& b) {
    c.paint(BoxPolygon(b, {0.06, 0.36, 0.28, 0.36, 0.54, 0.12, 0.54, 0.88, 0.28, 0.64, 0.06, 0.64}),
            kSteel, kInk);
    // Two sound waves, with radii 0.2 to 0.28 and 0.34 to 0.42 around a point at the cone's mouth.
    // The sector from -50 to 50 degrees crosses zero and opens to the right.
    for (double r : {0.2, 0.34})
        c.paint(
            Sector(Ring(b.X(0.56), b.Y(0.5), b.L(r), b.L(r + 0.08)), b.X(0.56), b.Y(0.5), -50, 50),
            kInk);
}

void recordDot(CIconCanvas& c, const Box& b) {
    c.paint(BoxCircle(b, 0.5, 0.5, 0.36), kRed, kInk);
}

void playTriangle(CIconCanvas& c, const Box& b) {
    c.paint(BoxPolygon(b, {0.24, 0.12, 0.86, 0.5, 0.24, 0.88}), kGreen, kInk);
}

void plus(CIconCanvas& c, const Box& b) {
    // The bars are joined before painting so that one outline runs round the whole shape. Painted
    // one after the other, the second bar's border would cut across the first. The cross and the
    // tick are joined for the same reason.
    c.paint(Union(BoxRect(b, 0.36, 0.08, 0.64, 0.92), BoxRect(b, 0.08, 0.36, 0.92, 0.64)), kGreen,
            kInk);
}

void cross(CIconCanvas& c, const Box& b) {
    c.paint(Union(BoxLine(b, 0.2, 0.2, 0.8, 0.8, 0.26), BoxLine(b, 0.8, 0.2, 0.2, 0.8, 0.26)), kRed,
            kInk);
}

void tick(CIconCanvas& c, const Box& b) {
    // Both strokes end at (0.4, 0.8), where their round ends form the elbow; move that point in
    // both.
    c.paint(Union(BoxLine(b, 0.14, 0.54, 0.4, 0.8, 0.24), BoxLine(b, 0.4, 0.8, 0.88, 0.2, 0.24)),
            kGreen, kInk);
}

void clock(CIconCanvas& c, const Box& b) {
    c.paint(BoxCircle(b, 0.5, 0.5, 0.46), kPaper, kInk);
    c.paint(BoxLine(b, 0.5, 0.5, 0.5, 0.18, 0.09), kInk);
    c.paint(BoxLine(b, 0.5, 0.5, 0.74, 0.6, 0.09), kInk);
    c.paint(BoxCircle(b, 0.5, 0.5, 0.06), kRed);
}

void programWindow(CIconCanvas& c, const Box& b) {
    c.paint(BoxRound(b, 0.06, 0.12, 0.94, 0.88, 0.05), kPaper, kInk);
    // Shares the window's left, right and top edges and has no outline, so it covers the ink
    // border there and squares off the rounded top corners.
    c.paint(BoxRect(b, 0.06, 0.12, 0.94, 0.32), kLens);
    c.paint(BoxLine(b, 0.22, 0.46, 0.38, 0.58, 0.08), kInk);
    c.paint(BoxLine(b, 0.38, 0.58, 0.22, 0.7, 0.08), kInk);
    c.paint(BoxLine(b, 0.48, 0.72, 0.72, 0.72, 0.08), kInk);
}

void globe(CIconCanvas& c, const Box& b) {
    c.paint(BoxCircle(b, 0.5, 0.5, 0.44), kSky, kInk);
    c.paint(BoxPolygon(b, {0.22, 0.3, 0.42, 0.22, 0.48, 0.42, 0.34, 0.6, 0.2, 0.5}), kGreen);
    c.paint(BoxPolygon(b, {0.58, 0.5, 0.8, 0.46, 0.76, 0.74, 0.6, 0.8}), kGreen);
    // Stroke width of the meridian, scaled to the box before it is subtracted from the radii,
    // which are scaled too. The ring lies between an ellipse of 0.2 by 0.44 and one of 0.14 by
    // 0.38, and its outer edge touches the globe's rim at top and bottom.
    const double t = b.L(0.06);
    c.paint(Minus(Ellipse(b.X(0.5), b.Y(0.5), b.L(0.2), b.L(0.44)),
                  Ellipse(b.X(0.5), b.Y(0.5), b.L(0.2) - t, b.L(0.44) - t)),
            kInk);
    c.paint(BoxRect(b, 0.06, 0.47, 0.94, 0.53), kInk);
}

void speedLines(CIconCanvas& c, const Box& b) {
    for (double y : {0.32, 0.5, 0.68})
        c.paint(BoxLine(b, 0.06, y, 0.34, y, 0.07), kInk);
}

void motion(CIconCanvas& c, const Box& b) {
    speedLines(c, b);
    // The ball follows the lines because the middle one, with its round end, reaches x = 0.375,
    // while the ball begins at 0.36.
    c.paint(BoxCircle(b, 0.64, 0.5, 0.28), kYellow, kInk);
    c.paint(BoxCircle(b, 0.56, 0.42, 0.08), kPaper);
}

void screenPair(CIconCanvas& c, const Box& b) {
    // The cable's ends lie inside the two screens, so it has to be painted before them to seem to
    // come out from behind.
    c.paint(BoxLine(b, 0.3, 0.3, 0.7, 0.72, 0.1), kInk);
    c.paint(BoxRound(b, 0.02, 0.06, 0.5, 0.44, 0.04), kGlass, kInk);
    c.paint(BoxRound(b, 0.5, 0.54, 0.98, 0.92, 0.04), kGlass, kInk);
}

void lightning(CIconCanvas& c, const Box& b) {
    c.paint(BoxPolygon(b, {0.56, 0.02, 0.16, 0.56, 0.44, 0.56, 0.32, 0.98, 0.84, 0.4, 0.56, 0.4,
                           0.72, 0.02}),
            kYellow, kInk);
}

void filmStrip(CIconCanvas& c, const Box& b) {
    // The base is itself ink and needs no outline; what the lighter rectangles leave uncovered
    // forms the strip's frame.
    c.paint(BoxRect(b, 0.1, 0.08, 0.9, 0.92), kInk);
    for (double y = 0.14; y < 0.86; y += 0.18) {
        c.paint(BoxRect(b, 0.16, y, 0.26, y + 0.1), kPaper);
        c.paint(BoxRect(b, 0.74, y, 0.84, y + 0.1), kPaper);
    }
    c.paint(BoxRect(b, 0.32, 0.14, 0.68, 0.86), kSky);
}

void landscape(CIconCanvas& c, const Box& b) {
    c.paint(BoxRect(b, 0.08, 0.14, 0.92, 0.86), kSky, kInk);
    c.paint(BoxPolygon(b, {0.12, 0.82, 0.42, 0.4, 0.62, 0.64, 0.74, 0.52, 0.88, 0.82}), kGreen);
    c.paint(BoxCircle(b, 0.7, 0.32, 0.1), kYellow);
}

void note(CIconCanvas& c, const Box& b) {
    c.paint(BoxLine(b, 0.62, 0.12, 0.62, 0.76, 0.12), kInk);
    c.paint(BoxLine(b, 0.62, 0.12, 0.86, 0.3, 0.12), kInk);
    // The head's right edge, 0.46 + 0.22 = 0.68, meets the stem's right edge, 0.62 + 0.06. Keep
    // the two equal when resizing either.
    c.paint(Ellipse(b.X(0.46), b.Y(0.78), b.L(0.22), b.L(0.16)), kInk);
}

void umbrella(CIconCanvas& c, const Box& b) {
    c.paint(BoxLine(b, 0.5, 0.5, 0.5, 0.84, 0.08), kInk);
    // The lower half of a ring forms the handle's hook. Its right limb runs from 0.4 + 0.06 = 0.46
    // to 0.4 + 0.14 = 0.54, exactly the width of the shaft at x = 0.5, so the two join without a
    // step.
    c.paint(Sector(Ring(b.X(0.4), b.Y(0.84), b.L(0.06), b.L(0.14)), b.X(0.4), b.Y(0.84), 180, 360),
            kInk);
    // The canopy is the upper half of a disc, and being painted after the shaft it covers the
    // shaft's top end.
    c.paint(Sector(BoxCircle(b, 0.5, 0.52, 0.46), b.X(0.5), b.Y(0.52), 0, 180), kLens, kInk);
    c.paint(BoxCircle(b, 0.5, 0.34, 0.12), kGlass, kInk);
    c.paint(BoxCircle(b, 0.5, 0.34, 0.05), kInk);
}

// Whole icons.

void drawAbout(CIconCanvas& c) {
    const double aspect = static_cast<double>(c.width()) / c.height();
    // Centres a square of 0.9 across the width. At 117 by 106 the aspect is about 1.104, so the
    // left edge is at about 0.102. This holds only for pictures at least as wide as high, since
    // the height is then the unit.
    const Box centre{(aspect - 0.9) / 2, 0.02, 0.9};
    umbrella(c, centre);
    // The box is placed in the umbrella's own coordinates, so the camera moves with it; its size
    // of 0.36 is in canvas units and does not follow.
    camera(c, Box{centre.X(0.56), centre.Y(0.6), 0.36});
}

void drawApp(CIconCanvas& c) {
    umbrella(c, kWhole);
}
void drawCamera(CIconCanvas& c) {
    camera(c, kWhole);
}
void drawToolSnapshot(CIconCanvas& c) {
    camera(c, Box{0.06, 0.12, 0.86});
    lightning(c, Box{0.02, 0.02, 0.34});
}
void drawToolNewCamera(CIconCanvas& c) {
    camera(c, Box{0.04, 0.04, 0.8});
    plus(c, Box{0.5, 0.5, 0.42});
}
void drawToolRecord(CIconCanvas& c) {
    c.paint(BoxCircle(kWhole, 0.5, 0.5, 0.42), kSilver, kInk);
    // This box is centred on the disc, 0.16 + 0.68 / 2 = 0.5, and gives the dot a radius of 0.36 *
    // 0.68, about 0.245, inside the silver disc of 0.42.
    recordDot(c, Box{0.16, 0.16, 0.68});
}
void drawToolPlayback(CIconCanvas& c) {
    filmStrip(c, Box{0.04, 0.04, 0.74});
    playTriangle(c, Box{0.44, 0.44, 0.5});
}
void drawToolStopSound(CIconCanvas& c) {
    speaker(c, Box{0.04, 0.04, 0.8});
    cross(c, Box{0.5, 0.5, 0.44});
}

void drawVideo(CIconCanvas& c) {
    // The right-hand parts are measured back from the picture's right edge, which lies at the
    // aspect ratio in shape units: about 1.415 at 75 by 53. The body then ends at 1.015 and the
    // lens hood starts at 0.995, an overlap of 0.02 that leaves no gap. The picture must not be
    // higher than wide.
    const double aspect = static_cast<double>(c.width()) / c.height();
    c.paint(Circle(0.34, 0.22, 0.16), kSteel, kInk);
    c.paint(Circle(0.74, 0.22, 0.16), kSteel, kInk);
    c.paint(RoundRect(0.06, 0.36, aspect - 0.4, 0.92, 0.06), kSteel, kInk);
    c.paint(Polygon({aspect - 0.42, 0.54, aspect - 0.04, 0.38, aspect - 0.04, 0.9, aspect - 0.42,
                     0.74}),
            kSilver, kInk);
    c.paint(Circle(0.26, 0.52, 0.05), kRed);
}

void drawSound(CIconCanvas& c) {
    speaker(c, kWhole);
}
void drawSchedule(CIconCanvas& c) {
    clock(c, kWhole);
}
void drawProgram(CIconCanvas& c) {
    programWindow(c, kWhole);
}
// Used by two table rows, at 32 and at 16 pixels, so a change here alters both icons.
void drawInternet(CIconCanvas& c) {
    globe(c, kWhole);
}
void drawMotion(CIconCanvas& c) {
    motion(c, kWhole);
}
void drawNewCamera(CIconCanvas& c) {
    camera(c, kWhole);
    plus(c, Box{0.5, 0.5, 0.5});
}
void drawOk(CIconCanvas& c) {
    tick(c, kWhole);
}
void drawQuit(CIconCanvas& c) {
    cross(c, kWhole);
}
void drawRecord(CIconCanvas& c) {
    recordDot(c, kWhole);
}
void drawPlay(CIconCanvas& c) {
    playTriangle(c, kWhole);
}
void drawFolders(CIconCanvas& c) {
    folder(c, kWhole);
}
void drawAviFolder(CIconCanvas& c) {
    folder(c, kWhole);
    filmStrip(c, Box{0.34, 0.36, 0.5});
}
void drawPictureFolder(CIconCanvas& c) {
    folder(c, kWhole);
    landscape(c, Box{0.3, 0.34, 0.56});
}
// Messages to other computers: the globe with a flash, not the web page's plain globe.
void drawBroker(CIconCanvas& c) {
    globe(c, Box{0.0, 0.0, 0.84});
    // The box reaches to 1.04, past the picture's edge, but the flash itself stops at 0.42 + 0.84
    // * 0.62, about 0.94, and is not cut off.
    lightning(c, Box{0.42, 0.36, 0.62});
}
void drawNetwork(CIconCanvas& c) {
    screenPair(c, kWhole);
}
void drawSaveAs(CIconCanvas& c) {
    c.paint(BoxRound(kWhole, 0.08, 0.08, 0.92, 0.92, 0.06), kLens, kInk);
    c.paint(BoxRect(kWhole, 0.28, 0.1, 0.7, 0.36), kSilver);
    c.paint(BoxRect(kWhole, 0.22, 0.52, 0.78, 0.9), kPaper);
}
void drawTest(CIconCanvas& c) {
    lightning(c, kWhole);
}
void drawFormat(CIconCanvas& c) {
    c.paint(BoxRect(kWhole, 0.04, 0.12, 0.96, 0.88), kGlass, kInk);
    c.paint(BoxLine(kWhole, 0.24, 0.7, 0.76, 0.3, 0.1), kInk);
    // The two arrowheads mirror each other through the centre: a corner at (x, y) in one is at (1
    // - x, 1 - y) in the other.
    c.paint(BoxPolygon(kWhole, {0.8, 0.24, 0.8, 0.5, 0.56, 0.24}), kInk);
    c.paint(BoxPolygon(kWhole, {0.2, 0.76, 0.2, 0.5, 0.44, 0.76}), kInk);
}
void drawDevice(CIconCanvas& c) {
    // Heights of the three slider knobs. The tracks stand at x = 0.2, 0.5 and 0.8 and a knob is
    // 0.24 wide, which leaves 0.06 between neighbours.
    const double knob[3] = {0.62, 0.3, 0.5};
    for (int i = 0; i < 3; ++i) {
        const double x = 0.2 + 0.3 * i;
        c.paint(BoxLine(kWhole, x, 0.08, x, 0.92, 0.08), kInk);
        c.paint(BoxRound(kWhole, x - 0.12, knob[i] - 0.1, x + 0.12, knob[i] + 0.1, 0.04), kLens,
                kInk);
    }
}
void drawDefault(CIconCanvas& c) {
    // Runs counter-clockwise from 100 degrees past the full turn to 390, which is 30, leaving a
    // gap at the upper right. The arrowhead is painted afterwards over the arc's beginning.
    c.paint(Sector(Ring(0.5, 0.5, 0.22, 0.4), 0.5, 0.5, 100, 390), kGreen, kInk);
    c.paint(BoxPolygon(kWhole, {0.34, 0.02, 0.34, 0.4, 0.04, 0.2}), kGreen, kInk);
}
void drawProgramBrowse(CIconCanvas& c) {
    folder(c, kWhole);
    programWindow(c, Box{0.34, 0.34, 0.6});
}
void drawSoundBrowse(CIconCanvas& c) {
    folder(c, kWhole);
    note(c, Box{0.34, 0.3, 0.6});
}

// A list of events, each line with its mark, and the clock of when.
void drawToolEvents(CIconCanvas& c) {
    c.paint(BoxRound(kWhole, 0.1, 0.04, 0.76, 0.9, 0.04), kPaper, kInk);
    for (double y : {0.2, 0.36, 0.52, 0.68}) {
        c.paint(BoxRect(kWhole, 0.18, y, 0.26, y + 0.08), kRed);
        // The stroke is centred on the mark beside it, which is 0.08 high. The clock, painted
        // last, covers the right ends of the two lower rows.
        c.paint(BoxLine(kWhole, 0.34, y + 0.04, 0.66, y + 0.04, 0.05), kSteel);
    }
    clock(c, Box{0.5, 0.5, 0.48});
}

// Pixel sizes as width and height. The GIF rows take a single size because a GIF here holds one
// picture; the Windows icon rows hold two. The table uses these lists when it is first built, so
// IconArtworks() must not be called from a static initializer of another source file, which may
// run before they exist.
const std::vector<std::pair<int, int>> k16{{16, 16}};
const std::vector<std::pair<int, int>> k32{{32, 32}};
const std::vector<std::pair<int, int>> k46{{46, 46}};
const std::vector<std::pair<int, int>> kIco{{16, 16}, {32, 32}};

} // namespace

// Rows stand in the order of IconId, one for each id, so a new id needs its row at the matching
// place. Gif89a is chosen where see-through pixels have to survive, as Gif87a cannot store them.
const std::vector<IconArt>& IconArtworks() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<IconArt> artworks = {
        {ICON_ABOUT, "iconAbout", IconForm::Gif87a, {{117, 106}}, drawAbout},
        {ICON_APP, "iconApp", IconForm::Gif87a, k32, drawApp},
        {ICON_CAMERA_MINI, "iconCameraMini", IconForm::Gif89a, k16, drawCamera},
        {ICON_TOOL_SNAPSHOT, "iconToolSnapshot", IconForm::Gif87a, k46, drawToolSnapshot},
        {ICON_TOOL_NEW_CAMERA, "iconToolNewCamera", IconForm::Gif87a, k46, drawToolNewCamera},
        {ICON_TOOL_RECORD, "iconToolRecord", IconForm::Gif87a, k46, drawToolRecord},
        {ICON_TOOL_PLAYBACK, "iconToolPlayback", IconForm::Gif87a, k46, drawToolPlayback},
        {ICON_TOOL_STOP_SOUND, "iconToolStopSound", IconForm::Gif87a, k46, drawToolStopSound},
        {ICON_VIDEO, "iconVideo", IconForm::Gif89a, {{75, 53}}, drawVideo},
        {ICON_SOUND, "iconSound", IconForm::Gif87a, k32, drawSound},
        {ICON_SCHEDULE, "iconSchedule", IconForm::Gif87a, k32, drawSchedule},
        {ICON_PROGRAM, "iconProgram", IconForm::Gif87a, k32, drawProgram},
        {ICON_INTERNET, "iconInternet", IconForm::Gif87a, k32, drawInternet},
        {ICON_MOTION, "iconMotion", IconForm::Gif87a, {{48, 48}}, drawMotion},
        {ICON_NEW_CAMERA, "iconNewCamera", IconForm::Gif87a, k16, drawNewCamera},
        {ICON_OK, "iconOk", IconForm::Gif87a, k16, drawOk},
        {ICON_QUIT, "iconQuit", IconForm::Gif87a, k16, drawQuit},
        {ICON_RECORD, "iconRecord", IconForm::Gif87a, k16, drawRecord},
        {ICON_PLAY, "iconPlay", IconForm::Gif87a, k16, drawPlay},
        {ICON_FOLDERS, "iconFolders", IconForm::Gif87a, k16, drawFolders},
        {ICON_AVI_FOLDER, "iconAviFolder", IconForm::Gif87a, k16, drawAviFolder},
        {ICON_PICTURE_FOLDER, "iconPictureFolder", IconForm::Gif87a, k16, drawPictureFolder},
        {ICON_NETWORK, "iconNetwork", IconForm::Gif87a, k16, drawNetwork},
        {ICON_SAVE_AS, "iconSaveAs", IconForm::Gif89a, k16, drawSaveAs},
        {ICON_TEST, "iconTest", IconForm::Gif87a, k16, drawTest},
        {ICON_FORMAT, "iconFormat", IconForm::WindowsIcon, kIco, drawFormat},
        {ICON_DEVICE, "iconDevice", IconForm::WindowsIcon, kIco, drawDevice},
        {ICON_DEFAULT, "iconDefault", IconForm::WindowsIcon, kIco, drawDefault},
        {ICON_PROGRAM_BROWSE, "iconProgramBrowse", IconForm::WindowsIcon, kIco, drawProgramBrowse},
        {ICON_SOUND_BROWSE, "iconSoundBrowse", IconForm::WindowsIcon, kIco, drawSoundBrowse},
        {ICON_TOOL_EVENTS, "iconToolEvents", IconForm::Gif87a, k46, drawToolEvents},
        // The web page's tab: the globe of the Internet account, tab-sized.
        {ICON_WEB, "iconWeb", IconForm::Gif87a, k16, drawInternet},
        {ICON_BROKER, "iconBroker", IconForm::Gif87a, k16, drawBroker},
    };
    return artworks;
}
