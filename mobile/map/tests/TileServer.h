#pragma once
// A tile server on loopback for the map's tests and benchmarks: every /<z>/<x>/<y>.png answers
// one generated PNG; it records the paths and User-Agents it was asked with.
#include <QBuffer>
#include <QImage>
#include <httplib.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx::map::test {

class TileServer {
public:
    // tile: what every request gets (a plain blue square when none is given).
    explicit TileServer(QImage tile = {}) {
        if (tile.isNull()) {
            tile = QImage(256, 256, QImage::Format_RGB32);
            tile.fill(QColor(0xa0, 0xc8, 0xf0));
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        tile.save(&buffer, "PNG");
        m_png.assign(png.constData(), static_cast<size_t>(png.size()));
        m_server.Get(R"(/(\d+)/(\d+)/(\d+)\.png)",
                     [this](const httplib::Request& req, httplib::Response& res) {
                         {
                             std::lock_guard lock(m_mutex);
                             m_paths.push_back(req.path);
                             m_agents.push_back(req.get_header_value("User-Agent"));
                         }
                         res.set_header("Cache-Control", "max-age=86400");
                         res.set_content(m_png, "image/png");
                     });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TileServer() {
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }
    QString urlTemplate() const { return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(m_port); }
    std::vector<std::string> agents() {
        std::lock_guard lock(m_mutex);
        return m_agents;
    }
    size_t requests() {
        std::lock_guard lock(m_mutex);
        return m_paths.size();
    }

private:
    std::string m_png;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_paths, m_agents;
};

} // namespace vx::map::test
