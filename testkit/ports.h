#pragma once
// Loopback ports for test peers, and waiting on a condition with a deadline.
#include <functional>

namespace vx::test {

// A loopback TCP port nobody listens on right now (bound and released at once).
int freePort();
// Something accepts TCP connections on 127.0.0.1:port.
bool canConnect(int port);
// Checks `done` every 20 ms until it holds or `ms` pass; answers whether it held.
bool waitUntil(const std::function<bool()>& done, int ms = 30000);

} // namespace vx::test
