/*
 * Decodes mail by running the SMTP peer's script under the fixed Python and parsing its JSON
 * standard output: readEml takes one file's object, and readMailFolder takes one array element per
 * file.
 */
#include "testkit/mail.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <stdexcept>

namespace vx::test {

QString python() {
    return QStringLiteral("/usr/bin/python3");
}

QString smtpSinkScript() {
    return QStringLiteral(VEXIL_SMTP_SINK_SCRIPT);
}

namespace {
QJsonDocument decode(const QString& option, const QString& path) {
    QProcess p;
    p.start(python(), {smtpSinkScript(), option, path});
    // After a 30-second limit, a timeout, a crash or a nonzero exit becomes a runtime_error
    // carrying the script's standard error.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(
            ("cannot decode " + path + ": " + QString::fromLocal8Bit(p.readAllStandardError()))
                .toStdString());
    // Output that is not valid JSON gives a null document, so callers get an empty object or list
    // instead of an error.
    return QJsonDocument::fromJson(p.readAllStandardOutput());
}
} // namespace

QJsonObject readEml(const QString& path) {
    return decode(QStringLiteral("--decode"), path).object();
}

QList<QJsonObject> readMailFolder(const QString& dir) {
    QList<QJsonObject> out;
    for (const QJsonValue& v : decode(QStringLiteral("--decode-dir"), dir).array())
        out << v.toObject();
    return out;
}

} // namespace vx::test
