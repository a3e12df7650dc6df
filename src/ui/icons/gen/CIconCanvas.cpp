/*
 * Draws shapes into a grid of pixels without blending. A shape is a function that tells whether a
 * point is inside, and shapes combine by calling one another; they capture their arguments by
 * value, so they stay usable after the function that made them returns. Coordinates are fractions
 * of the canvas's shorter side, so the same drawing works at different sizes. Both paint methods
 * first turn the shape into a mask, then overwrite the pixels it covers, so later shapes lie on
 * top.
 */
#include "CIconCanvas.h"

#include <algorithm>
#include <cmath>

IconShape Rect(double x0, double y0, double x1, double y1) {
    return [=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
}

IconShape RoundRect(double x0, double y0, double x1, double y1, double radius) {
    return [=](double x, double y) {
        if (x < x0 || x >= x1 || y < y0 || y >= y1)
            return false;
        // Distance to the inner rectangle, which is 0 along the straight sides. In a unit square
        // with radius 0.2, the point (0.05, 0.05) gives 0.15 twice; 0.045 exceeds 0.04, so the
        // corner is cut off.
        const double dx = std::max({x0 + radius - x, 0.0, x - (x1 - radius)});
        const double dy = std::max({y0 + radius - y, 0.0, y - (y1 - radius)});
        return dx * dx + dy * dy <= radius * radius;
    };
}

IconShape Ellipse(double cx, double cy, double rx, double ry) {
    return [=](double x, double y) {
        const double dx = (x - cx) / rx;
        const double dy = (y - cy) / ry;
        return dx * dx + dy * dy <= 1.0;
    };
}

IconShape Circle(double cx, double cy, double r) {
    return Ellipse(cx, cy, r, r);
}

IconShape Ring(double cx, double cy, double inner, double outer) {
    return Minus(Circle(cx, cy, outer), Circle(cx, cy, inner));
}

// Takes x and y in turn in one flat list; the last point is joined to the first.
IconShape Polygon(std::vector<double> points) {
    return [points = std::move(points)](double x, double y) {
        bool inside = false;
        const size_t n = points.size() / 2;
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            const double xi = points[2 * i], yi = points[2 * i + 1];
            const double xj = points[2 * j], yj = points[2 * j + 1];
            // Counts the edges crossed to the right of the point; an odd count means inside. The
            // first test skips horizontal edges, so the division is not by zero.
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
                inside = !inside;
        }
        return inside;
    };
}

IconShape Line(double x0, double y0, double x1, double y1, double width) {
    return [=](double x, double y) {
        const double vx = x1 - x0, vy = y1 - y0;
        const double lengthSquared = vx * vx + vy * vy;
        double t = lengthSquared > 0 ? ((x - x0) * vx + (y - y0) * vy) / lengthSquared : 0;
        // Keeps the nearest point on the segment, which gives round ends. A line of no length
        // becomes a dot.
        t = std::clamp(t, 0.0, 1.0);
        const double dx = x - (x0 + t * vx), dy = y - (y0 + t * vy);
        return dx * dx + dy * dy <= width * width / 4;
    };
}

IconShape Union(IconShape a, IconShape b) {
    return [=](double x, double y) { return a(x, y) || b(x, y); };
}

IconShape Minus(IconShape a, IconShape b) {
    return [=](double x, double y) { return a(x, y) && !b(x, y); };
}

IconShape Sector(IconShape shape, double cx, double cy, double fromDeg, double toDeg) {
    return [=](double x, double y) {
        // y grows downwards on screen; counter-clockwise as seen.
        double angle = std::atan2(cy - y, x - cx) * 180.0 / M_PI;
        // atan2 gives -180 to 180. For a sector from 90 to 270, a point at -135 becomes 225 and is
        // found inside.
        if (angle < fromDeg)
            angle += 360.0;
        return angle >= fromDeg && angle <= toDeg && shape(x, y);
    };
}

CIconCanvas::CIconCanvas(int width, int height, IconColour background)
    : m_width(width), m_height(height), m_unit(std::min(width, height)),
      m_pixels(static_cast<size_t>(width) * height, background) {}

std::vector<uint8_t> CIconCanvas::mask(const IconShape& shape) const {
    std::vector<uint8_t> inside(m_pixels.size());
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            inside[static_cast<size_t>(y) * m_width + x] =
                shape((x + 0.5) / m_unit, (y + 0.5) / m_unit) ? 1 : 0;
    return inside;
}

// True when the whole square of pixels around this one is inside. Beyond the canvas counts as
// outside, so a shape cut off by the edge gets an outline there too.
bool CIconCanvas::interior(const std::vector<uint8_t>& inside, int x, int y, int border) const {
    for (int dy = -border; dy <= border; ++dy)
        for (int dx = -border; dx <= border; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= m_width || ny >= m_height)
                return false;
            if (!inside[static_cast<size_t>(ny) * m_width + nx])
                return false;
        }
    return true;
}

void CIconCanvas::paint(const IconShape& shape, IconColour fill) {
    const std::vector<uint8_t> inside = mask(shape);
    for (size_t i = 0; i < inside.size(); ++i)
        if (inside[i])
            m_pixels[i] = fill;
}

void CIconCanvas::paint(const IconShape& shape, IconColour fill, IconColour outline) {
    const std::vector<uint8_t> inside = mask(shape);
    // The outline grows with the canvas but is at least one pixel: 1 at 16 and 32, 2 at 64, 8 at
    // 256. It is taken from the shape's own pixels, so the shape does not get larger.
    const int border = std::max(1, static_cast<int>(std::lround(m_unit / 32.0)));
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) {
            const size_t i = static_cast<size_t>(y) * m_width + x;
            if (inside[i])
                m_pixels[i] = interior(inside, x, y, border) ? fill : outline;
        }
}
