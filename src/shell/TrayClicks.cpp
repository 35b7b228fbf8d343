#include "TrayClicks.h"

namespace zw::shell {

std::optional<TrayAction> TrayClicks::activated(Activation activation, qint64 nowMs) {
    switch (activation) {
    case Activation::Trigger:
        if (pendingSince_ && nowMs - *pendingSince_ <= intervalMs_) {
            pendingSince_.reset();
            return TrayAction::DoubleClick;
        }
        pendingSince_ = nowMs;
        return TrayAction::Click;
    case Activation::DoubleClick:
        // A host that reports double-clicks itself (XEmbed) sends its first click as
        // a single activation; the pair is this one double-click.
        pendingSince_.reset();
        return TrayAction::DoubleClick;
    case Activation::Context:
        pendingSince_.reset();
        return TrayAction::Menu;
    case Activation::Other:
        break;
    }
    return std::nullopt;
}

} // namespace zw::shell
