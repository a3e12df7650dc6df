#pragma once

#include <cstdint>
#include <vector>

#include "base/CStr.h"

// Where something real is in a labelled scene's picture: pixels from the
// picture's top left, clipped to the picture.
struct SceneBox {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// A test picture whose every change is known: a yard with a wall, a door and
// a path, seen through a sensor with noise, under light that may switch,
// drift or flicker, with a branch swaying in a corner or someone or something
// crossing. The same time always gives the same picture (the noise is seeded
// by the time), and truth() tells when and where something real is in it.
// The script lasts length_ms() and then starts again.
class CLabelledScene {
  public:
    static int sceneCount();
    static const char* sceneName(int index);
    // -1 when no scene has that name.
    static int findScene(const char* name);
    // Every name, separated by ", ".
    static CStr sceneList();

    // An index out of range gives the first scene.
    explicit CLabelledScene(int index);

    const char* name() const;
    static constexpr uint32_t kLength_ms = 12000;
    // The one crossing of the script, when the scene has one.
    bool crossing(uint32_t& enter_ms, uint32_t& leave_ms) const;

    // False when memory for that size cannot be had.
    bool resize(int32_t width, int32_t height);
    // Into a 24-bit frame of the size, bottom-up rows padded to 4 bytes.
    void draw(uint8_t* dest, uint32_t time_ms);
    // True while something real is in the picture at time_ms; box says where.
    bool truth(uint32_t time_ms, SceneBox& box) const;

  private:
    struct Rgb {
        int r, g, b;
    };
    uint32_t scriptTime_ms(uint32_t time_ms) const { return time_ms % kLength_ms; }
    // The mover's whole box at that time, also outside the picture; false
    // when the scene has no mover at that time.
    bool moverBox(uint32_t time_ms, SceneBox& box) const;
    void buildBackground();
    void buildNoise();
    void drawMover(uint32_t time_ms);
    void drawPerson(const SceneBox& box, bool patterned);
    void drawCar(const SceneBox& box);
    void drawAnimal(const SceneBox& box);
    void drawBranch(uint32_t time_ms);
    void fillDisc(int32_t cx, int32_t cy, int32_t radius, Rgb colour);
    void fillSpan(int32_t y, int32_t begin, int32_t end, Rgb colour);
    // The picture (the background or m_picture) in the light and noise of that time.
    void storeLit(const std::vector<uint8_t>& picture, uint8_t* dest, uint32_t time_ms) const;
    int32_t rowGain256(uint32_t time_ms, int32_t y) const;

    int m_index;
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::vector<uint8_t> m_background; // top-down, 3 bytes a pixel, no padding
    std::vector<uint8_t> m_picture;    // the background with this frame's mover
    std::vector<int8_t> m_grain;       // sensor noise values of the scene's strength
};
