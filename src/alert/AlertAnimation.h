#pragma once

#include "AlertGeometry.h"

#include <cstdint>
#include <optional>

namespace zw::alert {

// What one step of the animation asks of the window.
struct AlertStep {
    std::optional<int> transparency; // percent to apply (100 = invisible)
    std::optional<int> top;          // new top edge, twips
    std::optional<bool> topmost;     // true: topmost and visible; false: topmost off
    bool close = false;              // unload the window now
};

// The life of one alert window, stepped once per 10 ms tick: opening
// (fade-in or slide-up), display (a countdown for a self-closing alert),
// closing (fade-out or slide-down), then close. A plain class, so that a test
// can step it without a timer.
class AlertAnimation {
public:
    // Ticks per second of display.
    static constexpr int TicksPerSecond = 100;

    // A created window: placed just below the work area, in its slot.
    AlertAnimation(const AlertGeometry& geometry, int slot);

    // Starts the display: seconds >= 1 close by themselves after seconds x 100
    // ticks, 0 stays until clicked or closed by code, < 0 stays until closed by
    // code. nullopt (and nothing starts) when seconds x 100 overflows 32 bits.
    std::optional<AlertStep> start(std::int32_t seconds, bool fade);

    AlertStep tick();

    // Starts the closing animation at the next tick, in every mode.
    void closeActivate() { remaining_ = 0; }
    // A click: as closeActivate, except in code-only mode.
    void click();

    // Alpha of a transparency in percent: (100 - t) / 100 x 255, ties to even;
    // nullopt outside 0..255 (the window keeps its opacity).
    static std::optional<int> alphaFor(int transparency);

    bool started() const { return started_; }
    bool closed() const { return closed_; }
    int remaining() const { return remaining_; }
    int level() const { return level_; }
    int top() const { return top_; }
    bool pinned() const { return pinned_; }
    bool staysOpen() const { return staysOpen_; }
    bool codeOnly() const { return codeOnly_; }
    bool fade() const { return fade_; }
    int slot() const { return slot_; }

private:
    AlertStep fadeTick();
    AlertStep slideTick();

    AlertGeometry geometry_;
    int slot_;
    int top_;
    std::int32_t remaining_ = 0;
    std::int32_t level_ = 0;
    bool pinned_ = false;
    bool staysOpen_ = false;
    bool codeOnly_ = false;
    bool fade_ = true;
    bool started_ = false;
    bool closed_ = false;
};

} // namespace zw::alert
