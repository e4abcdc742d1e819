// The connection test, the echo methods, the version and the update site.
#include "appserver/methods/context.h"
#include "appserver/methods/methods.h"

namespace vx::methods {

namespace {
// These answer from their arguments and the settings alone.
void addWithoutData(server::Registry& r, const QString& className, const QString& name, int inputs,
                    std::function<QJsonArray(Call&)> fn) {
    server::Method m{name, inputs, std::move(fn)};
    m.readsData = false;
    r.add(className, std::move(m));
}
} // namespace

void addSystem(server::Registry& r) {
    addWithoutData(r, QStringLiteral("DSAdmin"), "GetPlatformName", 0,
                   [](Call&) { return QJsonArray{QStringLiteral("Linux")}; });
    addWithoutData(r, kMain, "EchoString", 1, [](Call& c) { return QJsonArray{c.text(0)}; });
    addWithoutData(r, kMain, "ReverseString", 1, [](Call& c) {
        const QList<uint> cps = c.text(0).toUcs4();
        QString out;
        for (auto it = cps.crbegin(); it != cps.crend(); ++it)
            out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&*it), 1);
        return QJsonArray{out};
    });
    addWithoutData(r, kMain, "VersionControl", 1,
                   [](Call&) { return QJsonArray{QStringLiteral(VX_SERVER_VERSION)}; });
    // Four lines: user, password, host (empty: no update site), port.
    addWithoutData(r, kMain, "FTPParam", 1, [](Call& c) {
        const server::Config& k = c.config;
        return QJsonArray{
            QStringList{k.ftpUser, k.ftpPassword, k.ftpHost, QString::number(k.ftpPort)}.join("\r\n")};
    });
}

} // namespace vx::methods
