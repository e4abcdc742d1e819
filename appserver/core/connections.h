#pragma once
// The HTTP library's server with the socket side kept in our hands: the library reads a request
// head and body through a stream of ours, which bounds how many bytes and how much time a client
// may take for each, and every connection first passes a cap on the connections one address holds
// at once. The library trusts a client's framing (a chunked body is read whole whatever its size,
// a declared length over the limit is read and thrown away before the answer, a POST without a
// length is read until the client closes); the request handlers answer those before any body is
// read and close the connection through closeAfterAnswer().
#include <QStringList>
#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vx::server {

struct ConnectionLimits {
    int readTimeoutMs = 10000;   // a request head must arrive within it; each body read waits at most it
    int writeTimeoutMs = 30000;  // each write of an answer waits at most it
    size_t headBytes = 64 << 10; // request line and headers together
    size_t bodyBytes = 0;        // raw bytes (framing included) a body may take before the read fails
    int perAddress = 0;          // open connections one address may hold; 0: no cap
    QStringList exempt;          // addresses the cap does not apply to (trusted proxies)
    std::string refusalBody;     // the JSON answer to a connection over the cap
};

class GuardedServer : public httplib::Server {
public:
    explicit GuardedServer(ConnectionLimits limits);

    // After binding: the library listens with a backlog of 5, and connections beyond it wait for
    // the client to retry its connect (1 s, then 3 s, 7 s), which a burst of clients that open a
    // connection per request easily passes.
    void widenBacklog();

    // For the handlers, about the connection served on the calling thread:
    // the head is read; from now on reads count against the body's budget.
    static void beginBody();
    // a read of the body failed because the body passed its budget.
    static bool bodyOverBudget();
    // the connection ends after this answer (its body was not read, or not all of it).
    static void closeAfterAnswer();

    // The peer of that connection: its canonical address (see canonicalAddress()) and the key
    // addressKey() makes of it; null outside a connection or when the peer has no IP address.
    static const QString& peerAddress();
    static const QString& peerKey();

    // The key the per-address cap counts a peer by: its canonical address, an IPv6 one by its /64.
    static QString addressKey(const QString& canonical);

private:
    bool process_and_close_socket(socket_t sock) override;
    bool admit(const QString& key); // a null key: not capped
    void release(const QString& key);

    ConnectionLimits m_limits;
    std::string m_refusal; // the whole answer to a connection over the cap
    std::mutex m_mutex;
    std::condition_variable m_freed;
    std::unordered_map<QString, int> m_open;
};

} // namespace vx::server
