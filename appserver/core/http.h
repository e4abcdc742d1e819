#pragma once
// The HTTP side of the REST convention: credential check, path and body decoding, sessions in
// the Pragma header, dispatch to the registry and the result/error envelopes. One log line per
// request on stderr (verb, class.method, status, milliseconds) and never a secret or a body.
#include "appserver/core/config.h"
#include "appserver/core/registry.h"
#include "appserver/core/sessions.h"

#include <memory>

namespace vx::server {

class HttpServer {
public:
    HttpServer(const Config& config, const Registry& registry, store::Database& db, SessionStore& sessions);
    ~HttpServer();

    // Binds the listening socket; false (with a message on stderr) when it cannot.
    bool bind();
    int port() const;
    void run();  // serves until stop()
    void stop(); // from any thread

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vx::server
