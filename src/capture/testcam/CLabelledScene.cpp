/*
 * Draws scripted test pictures whose moving things have a known place. A scene is a row of a table
 * that pairs a noise strength with a kind of light and a mover. The constructor draws the noise
 * store, and resize() must succeed before draw() puts anything out. Each frame copies the fixed
 * background, paints the mover into the copy, then storeLit() applies the light and noise on the
 * way to the caller's frame. truth() and the drawing of a crossing both take their place from
 * moverBox(), so the answer and the picture move together.
 */
#include "CLabelledScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "CTestScene.h"
#include "base/FrameTypes.h"

namespace {

enum class Light { Steady, Switch, Cloud, Flicker };
// Branch moves pixels but has no row in kMovers, so crossing() and truth() answer false for it:
// motion that must not count as something real.
enum class Mover { None, Branch, PersonNear, PersonFar, PersonPlain, Car, Animal };

// The position in the table is the scene's index; the first row also serves for an index out of
// range.
struct SceneRow {
    const char* name;
    double noiseSigma; // grey levels, each colour byte on its own
    Light light;
    Mover mover;
};

constexpr SceneRow kScenes[] = {
    {"noise-2", 2, Light::Steady, Mover::None},
    {"noise-5", 5, Light::Steady, Mover::None},
    {"noise-8", 8, Light::Steady, Mover::None},
    {"noise-12", 12, Light::Steady, Mover::None},
    {"light-switch", 2, Light::Switch, Mover::None},
    {"cloud", 2, Light::Cloud, Mover::None},
    {"flicker", 2, Light::Flicker, Mover::None},
    {"branch", 2, Light::Steady, Mover::Branch},
    {"person-near", 2, Light::Steady, Mover::PersonNear},
    {"person-far", 2, Light::Steady, Mover::PersonFar},
    {"person-plain", 2, Light::Steady, Mover::PersonPlain},
    {"car", 2, Light::Steady, Mover::Car},
    {"animal", 2, Light::Steady, Mover::Animal},
};
constexpr int kSceneCount = sizeof kScenes / sizeof kScenes[0];

// Sizes as seen in a 640 x 480 picture, scaled with the picture.
struct MoverRow {
    Mover kind;
    // bottom480 is the line the mover stands on; the top follows from it, as 470 - 408 = 62 for
    // the near person at 480 rows.
    int32_t width640, height480, bottom480;
    // Time from touching the left edge from outside to having left at the right, so a wide mover
    // goes faster than a narrow one with the same time.
    uint32_t crossing_ms;
};
constexpr MoverRow kMovers[] = {
    {Mover::PersonNear, 204, 408, 470, 3000},  {Mover::PersonFar, 60, 140, 300, 6000},
    {Mover::PersonPlain, 204, 408, 470, 3000}, {Mover::Car, 300, 110, 440, 3000},
    {Mover::Animal, 36, 22, 455, 4000},
};

// The slowest crossing, 6000 ms, ends at 8500 ms and so fits in the 12000 ms script. A longer one
// would be cut off where the script starts again.
constexpr uint32_t kEnter_ms = 2500;
constexpr uint32_t kLightSwitch_ms = 3000;
// Must stay a power of two, as buildNoise() masks with this less one.
constexpr int kNoiseValues = 1024; // indexed by 10 random bits
// Noise values drawn from them once, much longer than a row: each row of a
// picture takes its noise from a stretch of them chosen at random.
constexpr size_t kGrainBytes = size_t(1) << 20;
constexpr double kTwoPi = 6.283185307179586;

// xorshift.
inline void nextNoise(uint32_t& state) {
    // A state of 0 would stay 0 for good, so the seed must be something else.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
}

// Null for None and Branch, which the callers take as "nothing crosses here".
const MoverRow* moverRow(Mover kind) {
    for (const MoverRow& row : kMovers)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

// Spreads neighbouring inputs over the whole 32-bit range, so that rows and frames that follow
// each other get unrelated noise. 0 maps to 0.
uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    return x ^ (x >> 16);
}

// The value below which a share p of a standard normal variable lies.
double normalQuantile(double p) {
    // Bisection on the normal distribution function, written with erfc. Sixty halvings of a range
    // 16 wide go below what a double can tell apart. The outermost share asked for, 0.5 / 1024,
    // lies near -3.3, well inside the range.
    double low = -8, high = 8;
    for (int i = 0; i < 60; ++i) {
        const double mid = (low + high) / 2;
        (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p ? low : high) = mid;
    }
    return (low + high) / 2;
}

uint8_t clampByte(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// A row of the picture in light of that gain (in 1/256) with its noise: a
// load and an add per byte, sixteen at a time (a fixed count the compiler
// makes one vector step).
template <class Lit>
void lightRowWith(uint8_t* __restrict to, const uint8_t* __restrict from,
                  const int8_t* __restrict grain, int32_t bytes, Lit lit) {
    // A row of 50 pixels has 150 bytes: nine blocks of sixteen make 144, and the last loop does
    // the remaining 6.
    int32_t i = 0;
    for (; i + 16 <= bytes; i += 16)
        for (int32_t k = 0; k < 16; ++k)
            to[i + k] = lit(from[i + k], grain[i + k]);
    for (; i < bytes; ++i)
        to[i] = lit(from[i], grain[i]);
}

// Steady light (a gain of 1) needs no product, which halves the work.
void lightRow(uint8_t* to, const uint8_t* from, const int8_t* grain, int32_t bytes, int32_t gain) {
    // rowGain256() gives exactly 256 for a gain of 1.0, so steady scenes, and the steady stretches
    // of the others, come this way.
    if (gain == 256)
        lightRowWith(to, from, grain, bytes,
                     [](uint8_t value, int8_t noise) { return clampByte(value + noise); });
    else
        lightRowWith(to, from, grain, bytes, [gain](uint8_t value, int8_t noise) {
            // The noise is added after the gain, so dim light does not weaken it. At gain 115 a
            // value of 200 becomes 23000 >> 8 = 89 before the noise.
            return clampByte(((value * gain) >> 8) + noise);
        });
}

} // namespace

int CLabelledScene::sceneCount() {
    return kSceneCount;
}

const char* CLabelledScene::sceneName(int index) {
    return index >= 0 && index < kSceneCount ? kScenes[index].name : "";
}

int CLabelledScene::findScene(const char* name) {
    // A null name skips the loop and ends as not found.
    for (int i = 0; name && i < kSceneCount; ++i)
        if (!strcmp(kScenes[i].name, name))
            return i;
    return -1;
}

CStr CLabelledScene::sceneList() {
    CStr list;
    for (int i = 0; i < kSceneCount; ++i) {
        if (i > 0)
            list.append(", ");
        list.append(kScenes[i].name);
    }
    return list;
}

// From here on m_index is a valid row, which is why the other methods use it unchecked. The noise
// depends on the scene alone, not on the size, so resize() need not build it again.
CLabelledScene::CLabelledScene(int index) : m_index(index < 0 || index >= kSceneCount ? 0 : index) {
    buildNoise();
}

const char* CLabelledScene::name() const {
    return kScenes[m_index].name;
}

bool CLabelledScene::crossing(uint32_t& enter_ms, uint32_t& leave_ms) const {
    // Without a crossing the caller's two values stay untouched. For the car they become 2500 and
    // 5500; the second is the first moment it is gone.
    const MoverRow* row = moverRow(kScenes[m_index].mover);
    if (!row)
        return false;
    enter_ms = kEnter_ms;
    leave_ms = kEnter_ms + row->crossing_ms;
    return true;
}

// The noise's exact distribution in evenly spaced quantiles, so that its
// tails are there whatever the random bits; the grain is drawn from them.
void CLabelledScene::buildNoise() {
    // The strongest scene, sigma 12, reaches about 12 * 3.3, rounded to 40, so the values fit the
    // int8_t grain. A sigma above about 38 would wrap round in the cast below.
    int16_t values[kNoiseValues];
    for (int i = 0; i < kNoiseValues; ++i)
        values[i] = static_cast<int16_t>(
            std::lround(kScenes[m_index].noiseSigma * normalQuantile((i + 0.5) / kNoiseValues)));
    m_grain.resize(kGrainBytes);
    // A fixed seed gives the same grain in every run and in every instance of the same scene.
    uint32_t state = 0x2545F491u;
    for (int8_t& grain : m_grain) {
        nextNoise(state);
        grain = static_cast<int8_t>(values[state & (kNoiseValues - 1)]);
    }
}

bool CLabelledScene::resize(int32_t width, int32_t height) {
    // A row may take up at most half the grain, which leaves storeLit() more than half a million
    // places to start from and keeps its subtraction from going below zero. A size refused here
    // leaves the earlier picture in use.
    if (width <= 0 || height <= 0 || size_t(width) * 3 > kGrainBytes / 2)
        return false;
    const size_t bytes = static_cast<size_t>(width) * height * 3;
    try {
        m_background.assign(bytes, 0);
        m_picture.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        // An empty background is what draw() tests for, so after a failure it writes nothing.
        m_background.clear();
        m_picture.clear();
        return false;
    }
    // buildBackground() reads the size from the members, so they are set first.
    m_width = width;
    m_height = height;
    buildBackground();
    return true;
}

// A wall lit from the left with a door and a picture on it above a path;
// a fixed fine texture, as real surfaces have.
void CLabelledScene::buildBackground() {
    // At 480 rows the path begins at row 297.
    const int32_t horizon = m_height * 62 / 100;
    for (int32_t y = 0; y < m_height; ++y) {
        for (int32_t x = 0; x < m_width; ++x) {
            const bool door = x >= m_width * 70 / 100 && x < m_width * 82 / 100 &&
                              y >= m_height * 20 / 100 && y < horizon;
            const bool frame = x >= m_width * 30 / 100 && x < m_width * 42 / 100 &&
                               y >= m_height * 18 / 100 && y < m_height * 32 / 100;
            Rgb c = y >= horizon ? Rgb{100, 95, 88}
                    : door       ? Rgb{110, 80, 60}
                    : frame      ? Rgb{60, 80, 120}
                                 : Rgb{150, 145, 135};
            // The wall is lifted by 18 at the left edge, falling to 0 at the right. The path
            // starts at 0 and brightens downwards, by 3 in the last of 480 rows.
            const int lift = y < horizon ? static_cast<int>(18 * (m_width - x) / m_width)
                                         : static_cast<int>(10 * (y - horizon) / m_height);
            // From -5 to 5, taken from the position alone, so the texture stands still from frame
            // to frame, unlike the noise.
            const int grain = static_cast<int>(CTestScene::patternHash(static_cast<uint32_t>(x),
                                                                       static_cast<uint32_t>(y)) %
                                               11) -
                              5;
            // Blue comes first, the byte order of a 24-bit bitmap.
            uint8_t* px = &m_background[(static_cast<size_t>(y) * m_width + x) * 3];
            px[0] = clampByte(c.b + lift + grain);
            px[1] = clampByte(c.g + lift + grain);
            px[2] = clampByte(c.r + lift + grain);
        }
    }
}

bool CLabelledScene::moverBox(uint32_t time_ms, SceneBox& box) const {
    const MoverRow* row = moverRow(kScenes[m_index].mover);
    const uint32_t t = scriptTime_ms(time_ms);
    // The end is exclusive: a crossing of 3000 ms covers script times 2500 to 5499.
    if (!row || t < kEnter_ms || t >= kEnter_ms + row->crossing_ms)
        return false;
    // At least one pixel each way, so that tiny pictures still have a mover and the drawing never
    // divides by a zero height.
    box.width = std::max(1, m_width * row->width640 / 640);
    box.height = std::max(1, m_height * row->height480 / 480);
    box.top = m_height * row->bottom480 / 480 - box.height;
    // The way runs from just outside the left edge to just outside the right. In a 640 wide
    // picture the near person, 204 wide, travels 844; at 4000 ms it has done 1500 * 844 / 3000 =
    // 422, so its left is at 218.
    const int64_t travel = int64_t(m_width) + box.width;
    box.left = static_cast<int32_t>(int64_t(t - kEnter_ms) * travel / row->crossing_ms) - box.width;
    return true;
}

bool CLabelledScene::truth(uint32_t time_ms, SceneBox& box) const {
    SceneBox whole;
    if (!moverBox(time_ms, whole))
        return false;
    // Clipped at both ends: a box from -50 that is 204 wide becomes 0 to 154.
    const int32_t left = std::max(0, whole.left);
    const int32_t top = std::max(0, whole.top);
    const int32_t right = std::min(m_width, whole.left + whole.width);
    const int32_t bottom = std::min(m_height, whole.top + whole.height);
    // Just after entering, the box may still end at column 0. In the example of the near person
    // the first column shows at 2504 ms, not at 2500.
    if (left >= right || top >= bottom)
        return false;
    box = SceneBox{left, top, right - left, bottom - top};
    return true;
}

// A scene without a mover is lit straight from its background.
void CLabelledScene::draw(uint8_t* dest, uint32_t time_ms) {
    if (m_background.empty())
        return;
    const bool still = kScenes[m_index].mover == Mover::None;
    if (!still) {
        // The copy also wipes out the mover of the frame before.
        memcpy(m_picture.data(), m_background.data(), m_background.size());
        drawMover(time_ms);
    }
    storeLit(still ? m_background : m_picture, dest, time_ms);
}

void CLabelledScene::drawMover(uint32_t time_ms) {
    const Mover kind = kScenes[m_index].mover;
    // The branch must be taken out first: it has no box, so moverBox() would answer false and
    // nothing would be drawn.
    if (kind == Mover::Branch) {
        drawBranch(time_ms);
        return;
    }
    SceneBox box;
    // Before and after the crossing the picture stays the bare background.
    if (!moverBox(time_ms, box))
        return;
    if (kind == Mover::Car)
        drawCar(box);
    else if (kind == Mover::Animal)
        drawAnimal(box);
    else
        drawPerson(box, kind != Mover::PersonPlain);
}

void CLabelledScene::fillSpan(int32_t y, int32_t begin, int32_t end, Rgb colour) {
    if (y < 0 || y >= m_height)
        return;
    // The end is exclusive, and an empty or reversed span paints nothing.
    begin = std::max(0, begin);
    end = std::min(m_width, end);
    uint8_t* px = &m_picture[(static_cast<size_t>(y) * m_width + begin) * 3];
    for (int32_t x = begin; x < end; ++x, px += 3) {
        px[0] = clampByte(colour.b);
        px[1] = clampByte(colour.g);
        px[2] = clampByte(colour.r);
    }
}

void CLabelledScene::fillDisc(int32_t cx, int32_t cy, int32_t radius, Rgb colour) {
    for (int32_t dy = -radius; dy <= radius; ++dy) {
        // Half the chord at that row: radius 5 at dy 3 gives 4, and the extra 1 below makes 9
        // pixels with the centre one.
        const int32_t half = static_cast<int32_t>(std::sqrt(double(radius) * radius - dy * dy));
        fillSpan(cy + dy, cx - half, cx + half + 1, colour);
    }
}

// Patterned clothes change nearly every pixel they pass over; plain ones
// are close to the wall and the path behind them.
void CLabelledScene::drawPerson(const SceneBox& box, bool patterned) {
    static const Rgb kPatterned[3] = {{90, 60, 40}, {70, 80, 130}, {50, 50, 60}};
    static const Rgb kPlain[3] = {{105, 90, 75}, {137, 131, 122}, {89, 85, 80}};
    // The shift runs from -64 to 63 with the pattern and from -3 to 3 without.
    const int spread = patterned ? 128 : 7;
    for (int32_t v = 0; v < box.height; ++v) {
        const double share = (v + 0.5) / box.height;
        const Rgb base = (patterned ? kPatterned : kPlain)[share < 0.14 ? 0 : share < 0.6 ? 1 : 2];
        // There is room for two spans a row, so figureSpans() must not report more.
        CTestScene::Span spans[2];
        const int count = CTestScene::figureSpans(v, box.width, box.height, spans);
        for (int i = 0; i < count; ++i)
            for (int32_t u = spans[i].begin; u < spans[i].end; ++u) {
                // Hashed from the place within the box, so the pattern travels with the person; v
                // / 2 makes its cells two rows high.
                const uint32_t h =
                    CTestScene::patternHash(static_cast<uint32_t>(u), static_cast<uint32_t>(v / 2));
                const int shift = static_cast<int>(h % spread) - spread / 2;
                // A base of 50 shifted by -64 goes below zero; fillSpan() clamps it to 0.
                fillSpan(box.top + v, box.left + u, box.left + u + 1,
                         Rgb{base.r + shift, base.g + shift, base.b + shift});
            }
    }
}

// Seen from the side, driving to the right: body, cabin with two windows, wheels.
void CLabelledScene::drawCar(const SceneBox& box) {
    const Rgb body{150, 30, 35}, sill{110, 22, 26}, glass{45, 55, 65}, tyre{25, 25, 25};
    const int32_t w = box.width, h = box.height;
    for (int32_t v = 0; v < h; ++v) {
        const int32_t y = box.top + v;
        // With a height of 110 the cabin takes rows 0 to 43, the body rows 44 to 89 and the sill
        // the rest.
        if (v < h * 40 / 100) {
            fillSpan(y, box.left + w * 22 / 100, box.left + w * 72 / 100, body);
            if (v >= h * 8 / 100 && v < h * 36 / 100) {
                fillSpan(y, box.left + w * 26 / 100, box.left + w * 46 / 100, glass);
                fillSpan(y, box.left + w * 49 / 100, box.left + w * 68 / 100, glass);
            }
        } else if (v < h * 82 / 100) {
            fillSpan(y, box.left, box.left + w, body);
        } else {
            fillSpan(y, box.left + w * 3 / 100, box.left + w * 97 / 100, sill);
        }
    }
    // Drawn last, over body and sill. At a height of 110 the wheels are centred on row 90 with
    // radius 19, so they touch row 109, the last of the box.
    const int32_t radius = std::max(1, h * 18 / 100);
    fillDisc(box.left + w * 20 / 100, box.top + h * 82 / 100, radius, tyre);
    fillDisc(box.left + w * 80 / 100, box.top + h * 82 / 100, radius, tyre);
}

// A striped cat walking to the right: body, head in front.
void CLabelledScene::drawAnimal(const SceneBox& box) {
    const Rgb fur{125, 105, 75}, stripe{85, 70, 50};
    const double cx = box.width * 0.42, cy = box.height * 0.6;
    const double rx = box.width * 0.4, ry = box.height * 0.3;
    for (int32_t v = 0; v < box.height; ++v) {
        const double dy = (v + 0.5 - cy) / ry;
        // Keeps the square root below from a negative argument in rows above and below the body.
        if (std::fabs(dy) < 1) {
            const int32_t half = static_cast<int32_t>(rx * std::sqrt(1 - dy * dy));
            const int32_t begin = static_cast<int32_t>(cx) - half,
                          end = static_cast<int32_t>(cx) + half;
            // Stripes three pixels wide, counted from the box's left so that they move along with
            // it.
            for (int32_t u = begin; u < end; ++u)
                fillSpan(box.top + v, box.left + u, box.left + u + 1, (u / 3) % 2 ? stripe : fur);
        }
        if (v >= box.height * 85 / 100) { // legs
            fillSpan(box.top + v, box.left + box.width * 15 / 100, box.left + box.width * 22 / 100,
                     fur);
            fillSpan(box.top + v, box.left + box.width * 62 / 100, box.left + box.width * 69 / 100,
                     fur);
        }
    }
    fillDisc(box.left + box.width * 85 / 100, box.top + box.height * 35 / 100,
             std::max(1, box.height * 22 / 100), fur);
}

// A leafy branch from the top right corner, swaying in gusts, its leaves
// fluttering each on its own.
void CLabelledScene::drawBranch(uint32_t time_ms) {
    const double t = scriptTime_ms(time_ms);
    const double angle =
        0.45 + 0.10 * std::sin(kTwoPi * t / 1700) + 0.05 * std::sin(kTwoPi * t / 650);
    const double pivotX = m_width - 1, pivotY = m_height * 0.04;
    const double length = m_width * 0.42;
    const int32_t limb = std::max(1, m_width * 8 / 1000);
    // Overlapping discs make the limb: 640 pixels wide, they stand 6.7 apart with a radius of 5.
    for (int i = 0; i <= 40; ++i) {
        const double s = length * i / 40;
        fillDisc(static_cast<int32_t>(pivotX - s * std::cos(angle)),
                 static_cast<int32_t>(pivotY + s * std::sin(angle)), limb, Rgb{70, 50, 35});
    }
    constexpr int kLeaves = 16;
    const int32_t leafRadius = std::max(1, m_width * 22 / 1000);
    for (int i = 0; i < kLeaves; ++i) {
        // Adding i shifts the phase from leaf to leaf, so they do not flutter in step.
        const double leafAngle = angle + 0.05 * std::sin(kTwoPi * t / 400 + i);
        const double s = length * (0.25 + 0.75 * i / (kLeaves - 1));
        // Leaves sit by turns on either side, 3 % of the width off, at right angles to their own
        // direction.
        const double side = (i % 2 ? 1 : -1) * m_width * 0.03;
        const double x = pivotX - s * std::cos(leafAngle) + side * std::sin(leafAngle);
        const double y = pivotY + s * std::sin(leafAngle) + side * std::cos(leafAngle);
        fillDisc(static_cast<int32_t>(x), static_cast<int32_t>(y), leafRadius,
                 Rgb{35 + 6 * (i % 4), 85 + 8 * (i % 3), 30});
    }
}

// Light on the picture, per row, in 1/256: steady, switched on (a dim room
// first), a cloud passing, or mains flicker as a rolling shutter sees it.
int32_t CLabelledScene::rowGain256(uint32_t time_ms, int32_t y) const {
    const double t = scriptTime_ms(time_ms);
    double gain = 1.0;
    switch (kScenes[m_index].light) {
    case Light::Steady:
        break;
    case Light::Switch:
        // The dim room comes out as a gain of 115 in 256.
        gain = t < kLightSwitch_ms ? 0.45 : 1.0;
        break;
    case Light::Cloud: {
        // Falls for 3 s, holds at 0.65 for 2 s and rises for 3 s; halfway down, at 3500 ms, the
        // gain is 0.825, or 211 in 256. It is back at 1 by 10000 ms, so the script starts again
        // without a jump.
        const double dim = 0.35;
        if (t >= 2000 && t < 5000)
            gain = 1 - dim * (t - 2000) / 3000;
        else if (t >= 5000 && t < 7000)
            gain = 1 - dim;
        else if (t >= 7000 && t < 10000)
            gain = 1 - dim * (10000 - t) / 3000;
        break;
    }
    case Light::Flicker:
        // One wave each 10 ms, with 2.5 waves from top to bottom. Frames a multiple of 10 ms apart
        // show the bands in the same place; other intervals make them wander.
        gain = 1 + 0.08 * std::sin(kTwoPi * (t * 0.1 + 2.5 * y / m_height));
        break;
    }
    return static_cast<int32_t>(gain * 256 + 0.5);
}

// Each row's noise is a stretch of the grain chosen by the time and the row.
void CLabelledScene::storeLit(const std::vector<uint8_t>& picture, uint8_t* dest,
                              uint32_t time_ms) const {
    // The caller's rows are padded and ours are not: 50 pixels take 150 bytes here and 152 there.
    // The padding is left unwritten.
    const int32_t stride = BitmapStride(m_width, 24), rowBytes = m_width * 3;
    // Seeded from the full time, not the script time, so the next run of the script shows the same
    // movement under other noise.
    const uint32_t frameSeed = mix(time_ms * 2654435761u + 1);
    // The last start still leaves a whole row of grain behind it.
    const uint32_t starts = static_cast<uint32_t>(m_grain.size()) - rowBytes + 1;
    for (int32_t y = 0; y < m_height; ++y) {
        const int32_t gain = rowGain256(time_ms, y);
        const uint8_t* from = &picture[static_cast<size_t>(y) * rowBytes];
        const int8_t* grain =
            &m_grain[mix(frameSeed ^ static_cast<uint32_t>(y) * 0x9E3779B9u) % starts];
        // Our top row goes to the last row of the bottom-up frame.
        lightRow(dest + static_cast<size_t>(m_height - 1 - y) * stride, from, grain, rowBytes,
                 gain);
    }
}
