#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zw::test {

// Runs a program with an argument vector (never a shell), feeding it input (or nothing),
// bounded in time. True when it ended normally with status 0; output gets stdout and stderr.
bool runCommand(const QString& program, const QStringList& args, QString* output = nullptr,
                const QByteArray& input = {}, int timeoutMs = 20000);

// Kills every process inside a network namespace.
void killAllInNamespace(const QString& ns);

// Deletes the namespaces named prefix + <pid of the test that made them> + "-..." whose
// test process has ended (a crashed earlier run); a live owner's namespaces are left alone.
void removeLeftoverNamespaces(const QString& prefix);

} // namespace zw::test
