/*
 * Turns elapsed time into the progress of a show or hide animation and says when it ends. The
 * spring is computed in closed form from its period and damping, so a position depends on elapsed
 * time alone and no state is kept between frames. Progress takes its end from the total duration,
 * so both agree on the moment of rest.
 */
#include "app/output/widgets/HUDAnimation.h"

#include <QEasingCurve>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vantorel {
namespace {

// A spring released from 0 towards 1, described by its undamped period and damping fraction.
struct Spring {
    double omega;   // undamped angular frequency
    double damping; // fraction of critical damping

    // The lower bounds keep the divisions finite: a duration of 0 counts as 1 ms, a damping of 0
    // as 0.01.
    explicit Spring(const HUDAnimation& animation)
        : omega(2.0 * std::numbers::pi / std::max(0.001, animation.duration.count() / 1000.0)),
          damping(std::clamp(animation.dampingFraction, 0.01, 1.0)) {}

    // Solves exp(-damping * omega * t) = 1/1000 for t. With 350 ms and 0.8, omega is about 17.95
    // and the result about 0.481 s.
    double settleSeconds() const { return std::log(1000.0) / (damping * omega); }

    double position(double t) const {
        const double decay = std::exp(-damping * omega * t);
        // Critical damping needs its own formula, as swing would be 0 and the other one divides by
        // it.
        if (damping >= 1.0) {
            return 1.0 - decay * (1.0 + omega * t);
        }
        const double swing = omega * std::sqrt(1.0 - damping * damping);
        return 1.0 - decay * (std::cos(swing * t) + damping * omega / swing * std::sin(swing * t));
    }
};

} // namespace

std::chrono::milliseconds HUDAnimation::totalDuration() const {
    if (curve == Curve::spring) {
        return std::chrono::milliseconds(
            static_cast<long>(std::ceil(Spring(*this).settleSeconds() * 1000.0)));
    }
    return curve == Curve::none ? std::chrono::milliseconds(0) : duration;
}

double HUDAnimation::progress(std::chrono::milliseconds elapsed) const {
    const std::chrono::milliseconds total = totalDuration();
    // Tested before the division below, so a total of 0 ends here at once.
    if (curve == Curve::none || elapsed >= total) {
        return 1.0;
    }
    if (elapsed <= std::chrono::milliseconds(0)) {
        return 0.0;
    }
    const double fraction = static_cast<double>(elapsed.count()) / static_cast<double>(total.count());
    switch (curve) {
    case Curve::spring:
        // The spring runs on real seconds, not on the fraction of its total.
        return Spring(*this).position(elapsed.count() / 1000.0);
    case Curve::easeInOut:
        return QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(fraction);
    case Curve::easeOut:
        return QEasingCurve(QEasingCurve::OutQuad).valueForProgress(fraction);
    case Curve::none:
        break;
    }
    return 1.0;
}

} // namespace vantorel
