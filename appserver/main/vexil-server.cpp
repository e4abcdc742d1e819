// vexil-server: the application server. Reads its settings, brings the database schema up to
// date and serves the REST methods until SIGTERM or SIGINT.
#include "config.h"
#include "database.h"
#include "errors.h"
#include "http.h"
#include "methods.h"
#include "migrations.h"
#include "passwords.h"
#include "registry.h"
#include "sessions.h"

#include <QDir>
#include <QGuiApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <thread>

int main(int argc, char** argv) {
    // Print-outs are painted with Qt's GUI classes; the server has no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    // Every thread started from here on inherits the blocked signals; one thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QGuiApplication app(argc, argv);
    try {
        const vx::server::Config config = vx::server::parseConfig(app.arguments().mid(1));
        if (config.help) {
            std::fputs(vx::server::usage().toUtf8().constData(), stdout);
            return 0;
        }
        vx::server::initCrypto();
        if (config.db.isEmpty() && !QDir().mkpath(config.dataDir))
            throw vx::Error(QStringLiteral("Nie można utworzyć katalogu danych %1").arg(config.dataDir));
        vx::store::Database db(vx::store::parseDbUrl(config.dbUrl()));
        vx::store::migrate(db, vx::store::coreMigrations());

        vx::server::Registry registry;
        vx::methods::registerAll(registry);
        vx::server::SessionStore sessions(db, config.sessionTimeoutSec);
        vx::server::HttpServer server(config, registry, db, sessions);
        if (!server.bind()) return 1;
        std::fprintf(stderr, "vexil-server listening on %s:%d\n", config.listenHost.toUtf8().constData(), server.port());
        std::fflush(stderr);

        std::thread waiter([&] {
            int sig = 0;
            sigwait(&stopSignals, &sig);
            std::fprintf(stderr, "vexil-server stopping (signal %d)\n", sig);
            server.stop();
        });
        server.run();
        // Stopped by something other than a signal: release the waiter.
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
        std::fprintf(stderr, "vexil-server stopped\n");
        return 0;
    } catch (const vx::Error& e) {
        std::fprintf(stderr, "vexil-server: %s\n", e.message().toUtf8().constData());
        return 2;
    }
}
