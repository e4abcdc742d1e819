#pragma once
// Turning the parts of an HTTP request into a method call, with no socket involved: credential,
// path segments, verb, session header and body. Each step either lets the request go on or
// says which answer ends it. The HTTP server runs the steps around the session look-up; the
// fuzz target runs them on arbitrary bytes.
#include "appserver/core/registry.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <string_view>

namespace vx::server {

// An answer that ends a request before its method runs.
struct Refusal {
    int status = 0;
    QByteArray body;            // the JSON envelope
    bool askCredential = false; // add WWW-Authenticate
};

struct RequestHead {
    QByteArray what; // "Class.method" (UTF-8) for the log; "-" until known
    const Method* method = nullptr;
    QStringList args;          // decoded path arguments
    QString sessionId;         // from the Pragma header; empty: a new session
    bool closeSession = false; // GET /datasnap/rest/CloseSession/: sign the session out, no method
    std::optional<Refusal> refusal;
};

// Credential (nothing when the header is absent), target (path and query as sent), verb and the
// Pragma header.
RequestHead parseHead(const Registry& registry, std::string_view verb, std::string_view target,
                      std::optional<std::string_view> authorization, std::string_view pragma);

struct RequestParams {
    QList<QJsonValue> params; // path arguments then body values, padded to the method's inputs
    std::optional<Refusal> refusal;
};

// The method's inputs from the path arguments and the body; too many inputs or a body that is
// not JSON is refused.
RequestParams parseParams(const Method& method, const QStringList& pathArgs, std::string_view body);

} // namespace vx::server
