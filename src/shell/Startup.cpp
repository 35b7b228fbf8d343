#include "Startup.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace zw::shell {
namespace {
QString lastTwo(std::int64_t v) {
    const QString s = QLatin1Char('0') + QString::number(v);
    return s.right(2);
}
} // namespace

QString UptimeText(std::int64_t t) {
    if (t < 0)
        t = 0;
    const std::int64_t h = ((t / 1000) / 60) / 60;
    const std::int64_t m = ((t / 1000) / 60) - 60 * h;
    const std::int64_t s = (t / 1000) - (3600 * h + 60 * m);
    return QStringLiteral("Windows起動の経過時間 ") + lastTwo(h) + QLatin1Char(':') + lastTwo(m) +
           QLatin1Char(':') + lastTwo(s);
}

QString manifestFileName(const QString& base) {
    return base + QStringLiteral(".exe.MANIFEST");
}

QByteArray manifestText(const QString& base) {
    const QStringList lines = {
        QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"),
        QStringLiteral(
            R"(<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">)"),
        QStringLiteral("<assemblyIdentity"),
        QStringLiteral("  name=\"%1.exe\"").arg(base),
        QStringLiteral(R"(  processorArchitecture="x86")"),
        QStringLiteral(R"(  version="1.0.0.0")"),
        QStringLiteral(R"(  type="win32"/>)"),
        QStringLiteral("<description></description>"),
        QStringLiteral("<dependency>"),
        QStringLiteral("  <dependentAssembly>"),
        QStringLiteral("    <assemblyIdentity"),
        QStringLiteral(R"(      type="win32")"),
        QStringLiteral(R"(      name="Microsoft.Windows.Common-Controls")"),
        QStringLiteral(R"(      version="6.0.0.0")"),
        QStringLiteral(R"(      processorArchitecture="x86")"),
        QStringLiteral(R"(      publicKeyToken="6595b64144ccf1df")"),
        QStringLiteral(R"(      language="*")"),
        QStringLiteral("    />"),
        QStringLiteral("  </dependentAssembly>"),
        QStringLiteral("</dependency>"),
        QStringLiteral("</assembly>"),
    };
    return lines.join(QStringLiteral("\r\n")).toLocal8Bit();
}

ManifestResult WriteManifest(const QString& dir, const QString& base) {
    const QString path = QDir(dir).filePath(manifestFileName(base));
    if (QFile::exists(path))
        return ManifestResult::AlreadyThere;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return ManifestResult::CannotWrite;
    const QByteArray text = manifestText(base);
    if (f.write(text) != text.size()) {
        f.close();
        f.remove();
        return ManifestResult::CannotWrite;
    }
    return ManifestResult::Written;
}

bool showAtStart(const QString& text) {
    static const QRegularExpression number(
        QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$)"));
    if (!number.match(text).hasMatch())
        return true;
    return text.trimmed().toDouble() == 1.0;
}

} // namespace zw::shell
