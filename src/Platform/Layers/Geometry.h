#pragma once
#include <algorithm>
#include <cmath>

namespace vantor::layers {

// Layer geometry is in points with y growing downwards (the tree is "flipped", like GTK's widget space).
struct Point {
    double x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
    Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
    Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
};

struct Size {
    double width = 0, height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;
    friend bool operator==(const Rect&, const Rect&) = default;

    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}

    double min_x() const { return origin.x; }
    double mid_x() const { return origin.x + size.width / 2; }
    double max_x() const { return origin.x + size.width; }
    double min_y() const { return origin.y; }
    double mid_y() const { return origin.y + size.height / 2; }
    double max_y() const { return origin.y + size.height; }
    bool is_empty() const { return size.width <= 0 || size.height <= 0; }
    // Half-open, so a point on the far edge belongs to the neighbour.
    bool contains(Point p) const { return p.x >= min_x() && p.x < max_x() && p.y >= min_y() && p.y < max_y(); }
};

// An affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct Transform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    friend bool operator==(const Transform&, const Transform&) = default;

    static Transform identity() { return {}; }
    static Transform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Transform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    bool is_identity() const { return *this == Transform{}; }
    // This transform applied after other.
    Transform concat(const Transform& o) const {
        return {o.a * a + o.b * c, o.a * b + o.b * d, o.c * a + o.d * c, o.c * b + o.d * d,
                o.tx * a + o.ty * c + tx, o.tx * b + o.ty * d + ty};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Transform inverted() const {
        double det = a * d - b * c;
        if (std::abs(det) <= 1e-12) return {};
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
};

// Colours are sRGB components in 0...1, alpha not premultiplied.
struct Color {
    double red = 0, green = 0, blue = 0, alpha = 1;
    friend bool operator==(const Color&, const Color&) = default;

    static Color rgb(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    static Color white(double w, double a = 1) { return {w, w, w, a}; }
    static Color clear() { return {0, 0, 0, 0}; }
    Color with_alpha(double a) const { return {red, green, blue, a}; }
};

inline double lerp(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace vantor::layers
