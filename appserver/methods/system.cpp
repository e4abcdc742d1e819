// The connection test, the echo methods, the version and the update site.
#include "appserver/methods/context.h"
#include "appserver/methods/methods.h"

namespace vx::methods {

void addSystem(server::Registry& r) {
    r.add(QStringLiteral("DSAdmin"),
          server::Method{"GetPlatformName", 0, [](Call&) { return QJsonArray{QStringLiteral("Linux")}; }});
    add(r, "EchoString", 1, [](Call& c) { return QJsonArray{c.text(0)}; });
    add(r, "ReverseString", 1, [](Call& c) {
        const QList<uint> cps = c.text(0).toUcs4();
        QString out;
        for (auto it = cps.crbegin(); it != cps.crend(); ++it)
            out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&*it), 1);
        return QJsonArray{out};
    });
    add(r, "VersionControl", 1, [](Call&) { return QJsonArray{QStringLiteral(VX_SERVER_VERSION)}; });
    // Four lines: user, password, host (empty: no update site), port.
    add(r, "FTPParam", 1, [](Call& c) {
        const server::Config& k = c.config;
        return QJsonArray{
            QStringList{k.ftpUser, k.ftpPassword, k.ftpHost, QString::number(k.ftpPort)}.join("\r\n")};
    });
}

} // namespace vx::methods
