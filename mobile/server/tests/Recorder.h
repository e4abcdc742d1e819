/*
 * Every GET or POST to any path is copied into a Seen record under the mutex and then answered
 * with the Reply from the test's handler. seen() hands back a copy, so a test can read it while
 * requests keep arriving.
 */
#pragma once
// A small HTTP peer for checking what the client puts on the wire: it records every request and
// answers what the test tells it to.
#include <httplib.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx::test {

struct Seen {
    std::string method, path, body;
    httplib::Headers headers;
    // Returns the first value stored under name, or an empty string when the request lacked it.
    std::string header(const char* name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct Reply {
    int status = 200;
    std::string body = R"({"result":[]})";
    std::string pragma;
};

class Recorder {
public:
    using Handler = std::function<Reply(const Seen&)>;
    explicit Recorder(Handler handler) : m_handler(std::move(handler)) {
        auto serve = [this](const httplib::Request& req, httplib::Response& res) {
            Seen s{req.method, req.target, req.body, req.headers}; // target: the path as sent, still encoded
            Reply r;
            {
                std::lock_guard lock(m_mutex);
                m_seen.push_back(s);
            }
            // The handler runs outside the lock, so it may call seen() without deadlock. The
            // request is already recorded even if the handler throws.
            r = m_handler(s);
            res.status = r.status;
            if (!r.pragma.empty()) res.set_header("Pragma", r.pragma);
            res.set_content(r.body, "application/json");
        };
        m_server.Get(".*", serve);
        m_server.Post(".*", serve);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Waiting here lets a test send its first request right after construction.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Recorder() {
        // stop() makes listen_after_bind return, which lets the join finish.
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }
    std::vector<Seen> seen() {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    Handler m_handler;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Seen> m_seen;
};

} // namespace vx::test
