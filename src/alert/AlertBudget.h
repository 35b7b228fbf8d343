#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace zw::alert {

// How many alert windows may be alive at once. An alert beyond the bound is not shown but
// counted under its colour; when a window closes, the alerts held back are announced
// together, one summary window per colour, oldest colour first.
class AlertBudget {
public:
    static constexpr int MaxAlive = 32;

    explicit AlertBudget(int maxAlive = MaxAlive) : max_(maxAlive) {}

    // True when a window of this colour may open now (it is counted alive); false when it
    // is held back (and counted).
    bool admit(std::uint32_t colour);
    // A window closed. Returns the summaries that may open now: colour and how many alerts
    // each stands for; each is counted alive.
    struct Summary {
        std::uint32_t colour = 0;
        int count = 0;
        bool operator==(const Summary&) const = default;
    };
    std::vector<Summary> closed();

    int alive() const { return alive_; }
    int heldBack() const;

    // The text of a summary window.
    static QString summaryText(int count);

private:
    int max_;
    int alive_ = 0;
    std::vector<Summary> held_; // in the order the colours were first held back
};

} // namespace zw::alert
