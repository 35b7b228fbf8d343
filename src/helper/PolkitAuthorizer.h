#pragma once

#include "Authorizer.h"

#include <QDBusConnection>

namespace zw::helper {

// polkit's CheckAuthorization for the caller's unique bus name, with user interaction
// allowed (an authentication agent may ask for a password), answered asynchronously.
class PolkitAuthorizer : public Authorizer {
public:
    explicit PolkitAuthorizer(QDBusConnection bus);
    void check(const QString& action, const QString& busName,
               std::function<void(AuthResult)> done) override;

private:
    QDBusConnection bus_;
};

} // namespace zw::helper
