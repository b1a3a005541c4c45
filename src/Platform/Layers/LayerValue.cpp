/*
 * Blends two layer values by a fraction: std::visit picks an overload from the pair of types held,
 * so matching geometry and colours blend component by component, while other pairs switch at the
 * end.
 */
#include "LayerValue.h"

namespace vantor::layers {

namespace {

Color mix(const Color& a, const Color& b, double t) {
    return {lerp(a.red, b.red, t), lerp(a.green, b.green, t), lerp(a.blue, b.blue, t), lerp(a.alpha, b.alpha, t)};
}

// An absent colour fades as the other colour with no alpha, so a background fades in rather than from black.
Color present_or_clear(const std::optional<Color>& c, const std::optional<Color>& other) {
    if (c) return *c;
    if (other) return other->with_alpha(0);
    return Color::clear();
}

struct Interpolator {
    double t;
    LayerValue operator()(double a, double b) const { return lerp(a, b, t); }
    LayerValue operator()(Point a, Point b) const { return Point{lerp(a.x, b.x, t), lerp(a.y, b.y, t)}; }
    LayerValue operator()(const Rect& a, const Rect& b) const {
        return Rect{lerp(a.origin.x, b.origin.x, t), lerp(a.origin.y, b.origin.y, t), lerp(a.size.width, b.size.width, t),
                    lerp(a.size.height, b.size.height, t)};
    }
    LayerValue operator()(const Color& a, const Color& b) const { return mix(a, b, t); }
    LayerValue operator()(const Transform& a, const Transform& b) const {
        return Transform{lerp(a.a, b.a, t), lerp(a.b, b.b, t), lerp(a.c, b.c, t), lerp(a.d, b.d, t), lerp(a.tx, b.tx, t),
                         lerp(a.ty, b.ty, t)};
    }
    LayerValue operator()(const std::optional<Color>& a, const std::optional<Color>& b) const {
        // The ends return the optional itself, since a mix is never empty and an absent colour
        // would otherwise come back as a transparent one. Between them, absent to alpha 0.8 at t
        // 0.5 gives that colour at alpha 0.4.
        if (t >= 1) return b;
        if (t <= 0) return a;
        return std::optional<Color>(mix(present_or_clear(a, b), present_or_clear(b, a), t));
    }
    // Catches pairs with no exact overload above, even a Color with an optional colour, because an
    // exact template match beats a conversion. At t 0.99 the result is still a.
    template <class A, class B>
    LayerValue operator()(const A& a, const B& b) const {
        if (t >= 1) return b;
        return a;
    }
};

}  // namespace

LayerValue interpolate(const LayerValue& from, const LayerValue& to, double t) {
    return std::visit(Interpolator{t}, from, to);
}

}  // namespace vantor::layers
