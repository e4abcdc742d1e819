// The floor the application server is measured against: cpp-httplib answering a fixed JSON body
// from one handler, with the listening socket, thread count, timeouts and route of vexil-server
// (appserver/core/http.cpp) and nothing of its own per request. scripts/bench-server runs it
// beside the server so both figures come from the same run.
//   bench_bare_http [PORT] [server-pool]
// PORT 0 or none: a free port, printed as "listening on 127.0.0.1:PORT". The threads are the
// library's own pool, the floor the server's goals were set against; with "server-pool" they are
// the server's (appserver/core/workers.h), which also makes the floor itself cheaper.
#include "appserver/core/workers.h"

#include <httplib.h>

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {
// The server widens the library's listen backlog of 5 the same way.
struct Server : httplib::Server {
    void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }
};
} // namespace

int main(int argc, char** argv) {
    const int wanted = argc > 1 ? std::atoi(argv[1]) : 0;
    Server http;
    const int threads = std::clamp(32 * int(std::max(1u, std::thread::hardware_concurrency())), 64, 1024);
    if (argc > 2 && std::string(argv[2]) == "server-pool")
        http.new_task_queue = [threads] { return new vx::server::WorkerPool(size_t(threads)); };
    else
        http.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    http.set_tcp_nodelay(true);
    http.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof(yes));
    });
    http.set_keep_alive_timeout(2);
    http.set_keep_alive_max_count(1000);
    http.set_read_timeout(10, 0);
    http.set_write_timeout(30, 0);
    http.set_payload_max_length(64u * 1024 * 1024);
    static const std::string body = R"({"result":["ping"]})";
    http.Get("[\\s\\S]*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/json; charset=utf-8");
    });
    const int port = wanted == 0 ? http.bind_to_any_port("127.0.0.1")
                                 : (http.bind_to_port("127.0.0.1", wanted) ? wanted : -1);
    if (port <= 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", wanted);
        return 1;
    }
    http.widenBacklog();
    std::fprintf(stderr, "listening on 127.0.0.1:%d\n", port);
    std::fflush(stderr);
    return http.listen_after_bind() ? 0 : 1;
}
