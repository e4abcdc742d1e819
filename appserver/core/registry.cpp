/*
 * Keeps the remote methods by class and name and reads call inputs as text. Registry::add refuses
 * a second method with the same class and name by throwing Error and sets its log label, and find
 * answers a pointer into the map, or null when nothing matches.
 */
#include "appserver/core/registry.h"

#include "dataset/errors.h"

namespace vx::server {

QString Call::text(int i) const {
    if (i < 0 || i >= params.size()) return {};
    const QJsonValue& v = params[i];
    if (v.isString()) return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        // A whole number loses its fraction, so 42.0 gives "42"; any other number is written with
        // 17 significant digits.
        if (d == double(qint64(d))) return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

void Registry::add(const QString& className, Method m) {
    const auto key = std::make_pair(className, m.name);
    if (m_methods.count(key))
        throw Error(QStringLiteral("Metoda %1.%2 zarejestrowana dwa razy").arg(className, m.name));
    m.label = (className + u'.' + m.name).toUtf8();
    m_methods.emplace(key, std::move(m));
}

const Method* Registry::find(const QString& className, const QString& name) const {
    const auto it = m_methods.find(std::make_pair(className, name));
    return it == m_methods.end() ? nullptr : &it->second;
}

} // namespace vx::server
