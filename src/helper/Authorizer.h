#pragma once

#include <QString>

#include <functional>

namespace zw::helper {

enum class AuthResult {
    Allowed,
    Refused, // the authority said no, or the user cancelled the password dialog
    Failed,  // the authority could not be asked
};

// Asks whether the sender of a call may do an action. The answer may come later (a
// password dialog); done is called once, on the thread that asked.
class Authorizer {
public:
    virtual ~Authorizer() = default;
    virtual void check(const QString& action, const QString& busName,
                       std::function<void(AuthResult)> done) = 0;
};

} // namespace zw::helper
