/*
 * Steps an alert window through opening, display and closing, and tells the phase from remaining_
 * together with level_ or top_ rather than from a phase variable. start() has to run first: before
 * it, and after the closing step, tick() returns an empty step. Nothing here touches a window; the
 * caller applies what each returned step holds.
 */
#include "AlertAnimation.h"

#include <cmath>
#include <limits>

namespace zw::alert {

AlertAnimation::AlertAnimation(const AlertGeometry& geometry, int slot)
    : geometry_(geometry), slot_(slot), top_(geometry.workBottom()) {}

std::optional<AlertStep> AlertAnimation::start(std::int32_t seconds, bool fade) {
    // The largest accepted value is 21474836, as 2147483647 / 100 rounds down.
    if (seconds > std::numeric_limits<std::int32_t>::max() / TicksPerSecond)
        return std::nullopt;
    if (seconds >= 1) {
        remaining_ = seconds * TicksPerSecond;
    } else {
        staysOpen_ = true;
        // Kept at 1 and not counted down, so the display goes on until remaining_ is set to 0.
        remaining_ = 1;
        codeOnly_ = seconds < 0;
    }
    fade_ = fade;
    started_ = true;
    AlertStep step;
    if (fade_) {
        level_ = 100;
        top_ = geometry_.slotTop(slot_);
        step.top = top_;
        step.transparency = 100;
        step.topmost = true;
    } else {
        // Slot 1 covers its 1000 twips in 20 ticks of 50; higher slots have further to go and move
        // at 100.
        level_ = slot_ <= 1 ? 50 : 100; // twips per tick
    }
    return step;
}

void AlertAnimation::click() {
    if (!codeOnly_)
        remaining_ = 0;
}

std::optional<int> AlertAnimation::alphaFor(int t) {
    const double alpha = std::nearbyint((100.0 - t) / 100.0 * 255.0);
    if (alpha < 0 || alpha > 255)
        return std::nullopt;
    return int(alpha);
}

AlertStep AlertAnimation::tick() {
    if (!started_ || closed_)
        return {};
    return fade_ ? fadeTick() : slideTick();
}

AlertStep AlertAnimation::fadeTick() {
    AlertStep step;
    if (remaining_ > 0 && level_ > 0) {
        level_ -= 2;
        step.transparency = level_;
    } else if (remaining_ > 0) {
        if (!staysOpen_)
            --remaining_;
    } else if (level_ <= 100) {
        // From 0 the last step reaches 102, for which alphaFor() gives nullopt, so the window
        // keeps alpha 0 until the next tick closes it.
        level_ += 2;
        step.transparency = level_;
    } else {
        closed_ = true;
        step.close = true;
    }
    return step;
}

AlertStep AlertAnimation::slideTick() {
    AlertStep step;
    const int target = geometry_.workBottom() - slot_ * AlertGeometry::Height;
    if (remaining_ > 0 && target < top_ && top_ > 0) {
        // Still below its place and not yet shown.
        top_ -= level_;
        step.top = top_;
    } else if (remaining_ > 0) {
        if (!pinned_) {
            // The last slide step can overshoot, so the window is set exactly on its place, or at
            // 0 when the stack is higher than the work area.
            top_ = target < 0 ? 0 : target;
            pinned_ = true;
            step.top = top_;
            step.topmost = true;
        }
        if (!staysOpen_)
            --remaining_;
    } else if (top_ <= geometry_.screenHeight()) {
        if (pinned_) {
            pinned_ = false;
            step.topmost = false;
        }
        top_ += level_;
        step.top = top_;
    } else {
        closed_ = true;
        step.close = true;
    }
    return step;
}

} // namespace zw::alert
