#pragma once

#include <chrono>

namespace vantorel {

// The timing of one change of the heads-up capsule's visibility.
struct HUDAnimation {
    enum class Curve { none, spring, easeInOut, easeOut };

    Curve curve = Curve::none;
    // easeInOut and easeOut: the whole animation; spring: the time of one undamped swing.
    std::chrono::milliseconds duration{0};
    // spring only: 1 = no overshoot, smaller = more bounce.
    double dampingFraction = 1.0;

    static HUDAnimation spring(std::chrono::milliseconds response, double dampingFraction) {
        return {Curve::spring, response, dampingFraction};
    }
    static HUDAnimation easeInOut(std::chrono::milliseconds duration) {
        return {Curve::easeInOut, duration, 1.0};
    }
    static HUDAnimation easeOut(std::chrono::milliseconds duration) {
        return {Curve::easeOut, duration, 1.0};
    }

    // How long it runs until it rests (a spring: until it is within 0.1 % of its target).
    std::chrono::milliseconds totalDuration() const;
    // Progress from 0 to 1 after `elapsed` (a spring may pass 1 on its way).
    double progress(std::chrono::milliseconds elapsed) const;

    bool operator==(const HUDAnimation&) const = default;
};

} // namespace vantorel
