#pragma once
// The remote methods a server offers, by class and name. A method declares how many input
// values it takes (path segments, then body values) and answers the "result" array itself:
// its in/out values in declared order, then its return value.
#include "appserver/core/config.h"
#include "appserver/core/sessions.h"
#include "appserver/store/database.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <functional>
#include <unordered_map>

namespace vx::server {

struct Call {
    QList<QJsonValue> params; // in declared order; missing trailing inputs are empty texts
    Session& session;
    SessionStore& sessions;
    store::Database& db;
    const Config& config;
    QString address = {}; // the client's address as the address limits count it

    // Input i as text: a JSON string as it is, a number in decimal, anything else empty.
    QString text(int i) const;
};

struct Method {
    QString name;
    int inputs = 0;
    std::function<QJsonArray(Call&)> run;
    QByteArray label; // "Class.method" in UTF-8, for the log; set by Registry::add
    // False for a method that reads nothing of the database: its request runs the session
    // look-up alone, without a read transaction around it and the method.
    bool readsData = true;
};

class Registry {
public:
    void add(const QString& className, Method m);
    const Method* find(const QString& className, const QString& name) const;
    int size() const { return int(m_methods.size()); }

private:
    struct KeyHash {
        size_t operator()(const std::pair<QString, QString>& k) const noexcept {
            return qHashMulti(0, k.first, k.second);
        }
    };
    // Looked up by every request: hashed rather than ordered, which compared a few texts each time.
    std::unordered_map<std::pair<QString, QString>, Method, KeyHash> m_methods;
};

} // namespace vx::server
