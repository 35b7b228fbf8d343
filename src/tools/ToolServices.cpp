/*
 * Borrows the platform's services as plain pointers, so the platform must outlive the returned
 * struct and its copies.
 */
#include "ToolServices.h"

namespace zw::tools {

ToolServices ToolServices::from(const platform::Platform& p) {
    ToolServices s;
    s.browser = p.tools.browser.get();
    s.neighbours = p.tools.neighbours.get();
    s.ports = p.tools.ports.get();
    s.messages = p.tools.messages.get();
    s.resolver = p.resolver.get();
    return s;
}

} // namespace zw::tools
