#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// One colour of icon artwork; alpha 0 is a see-through pixel.
struct IconColour {
    uint8_t r, g, b, a;
    bool operator==(const IconColour& o) const {
        return r == o.r && g == o.g && b == o.b && a == o.a;
    }
};

// An area of the picture, tested at pixel centres. Coordinates are in units
// of the icon's shorter side, so a square icon spans 0..1 both ways and
// shapes keep their proportions at every size.
using IconShape = std::function<bool(double x, double y)>;

IconShape Rect(double x0, double y0, double x1, double y1);
IconShape RoundRect(double x0, double y0, double x1, double y1, double radius);
IconShape Ellipse(double cx, double cy, double rx, double ry);
IconShape Circle(double cx, double cy, double r);
IconShape Ring(double cx, double cy, double inner, double outer);
// Filled polygon, even-odd rule; points as x0, y0, x1, y1, ...
IconShape Polygon(std::vector<double> points);
// A stroke of the given width with round ends.
IconShape Line(double x0, double y0, double x1, double y1, double width);
IconShape Union(IconShape a, IconShape b);
IconShape Minus(IconShape a, IconShape b);
// The part of a shape inside an angular sector (degrees, 0 = right, counter-clockwise).
IconShape Sector(IconShape shape, double cx, double cy, double fromDeg, double toDeg);

// Pixel buffer that artwork is painted into, layer by layer, without
// anti-aliasing, so that a picture keeps a small palette.
class CIconCanvas {
  public:
    CIconCanvas(int width, int height, IconColour background);

    // Paints the shape in fill; with an outline colour, its border pixels
    // (about 1/32 of the shorter side, at least one pixel) take that colour.
    void paint(const IconShape& shape, IconColour fill);
    void paint(const IconShape& shape, IconColour fill, IconColour outline);

    int width() const { return m_width; }
    int height() const { return m_height; }
    // Rows top-down, width * height colours.
    const std::vector<IconColour>& pixels() const { return m_pixels; }
    // Width of the short side in shape units per pixel, for thin strokes.
    double pixelSize() const { return 1.0 / m_unit; }

  private:
    std::vector<uint8_t> mask(const IconShape& shape) const;
    bool interior(const std::vector<uint8_t>& inside, int x, int y, int border) const;

    int m_width;
    int m_height;
    double m_unit; // pixels per shape unit
    std::vector<IconColour> m_pixels;
};
