#pragma once

#include <cstdint>
#include <vector>

#include "capture/CaptureTypes.h"

// The picture of the built-in test camera: a background of colour bars and
// a gradient, built once per size and property change, with a square that
// moves over it, and a person in patterned clothes who walks across every
// 15 seconds: large enough for the default motion threshold. The eleven
// picture properties change the colours.
class CTestScene {
  public:
    CTestScene();

    // Builds the background for that size (24-bit, rows padded). False
    // when memory cannot be had.
    bool resize(int32_t width, int32_t height);
    void setProperties(const int32_t (&values)[PROPERTY_COUNT],
                       const bool (&automatic)[PROPERTY_COUNT]);

    // Draws the picture with the square at step `position` into dest
    // (imageBytes() long); with a step of 2, the picture at half the width
    // and height (rounded down): every second pixel of every second row.
    void draw(uint8_t* dest, uint32_t position, int step = 1) const;
    // Draws the passer-by over a picture drawn at that step where they are
    // time_ms after the scene began; nothing between two crossings.
    void drawPasserBy(uint8_t* dest, uint32_t time_ms, int step = 1) const;
    // True while a crossing is under way at time_ms.
    static bool passerByVisible(uint32_t time_ms);

    static constexpr uint32_t kPasserByPeriod_ms = 15000;
    static constexpr uint32_t kPasserByStart_ms = 5000; // into each period
    static constexpr uint32_t kPasserByCrossing_ms = 3000;
    int32_t imageBytes() const { return static_cast<int32_t>(m_background.size()); }

    static void defaultRange(int index, PropertyRange& out);

    // The walking figure, also drawn by the labelled scenes: its columns in
    // one row (head, torso with arms, hips, two legs; half as wide as tall)
    // and the pattern of its clothes.
    struct Span {
        int32_t begin, end; // columns [begin, end) of the figure
    };
    static int figureSpans(int32_t row, int32_t width, int32_t height, Span (&out)[2]);
    static uint32_t patternHash(uint32_t u, uint32_t v);

  private:
    struct Bgr {
        uint8_t b, g, r;
    };
    void buildTables();
    void buildBackground();
    void buildPasserBy();
    Bgr toneMap(int red, int green, int blue) const;
    Bgr barColour(int32_t x) const;
    static void storePixel(uint8_t* px, Bgr colour);
    static Span stepped(int64_t begin, int64_t end, int step, int32_t count);
    static void copyStepped(uint8_t* to, const uint8_t* from, int32_t count, int step);

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_values[PROPERTY_COUNT];
    bool m_automatic[PROPERTY_COUNT];
    uint8_t m_tone[256]; // brightness, contrast, gamma, gain, exposure, backlight
    std::vector<uint8_t> m_background;
    Bgr m_squareColour{};
    int32_t m_passerWidth = 0;
    int32_t m_passerHeight = 0;
    std::vector<uint8_t> m_passer; // figure's pixels, rows top-down, 3 bytes each
};
