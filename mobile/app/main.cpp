// Vexil: the data module, the main window and the connection module, in this order, then the
// message loop until the main window closes.
#include "mobile/core/FNTabela.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/PrintOut.h"
#include "mobile/server/ClientModuleUnit1.h"
#include "mobile/start/FMStart.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

int main(int argc, char** argv) {
    // The map's web view shares GL contexts with the widgets; it must be said before the
    // application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexil"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vexil"));
    QApplication::setQuitOnLastWindowClosed(false);   // the main window alone decides
    QApplication::setStyle(QStringLiteral("Fusion")); // the same plain base on every desktop
    vx::ui::loadQtTranslations(); // Qt's own dialogs in Polish, like the rest of the program

    // A deployment may name the server instead of shipping a settings file; the address is used
    // as one typed on the page shown without a connection (stored once a connection succeeds).
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption serwer(QStringLiteral("serwer"), QStringLiteral("Adres serwera (HOST[:PORT])."),
                                    QStringLiteral("HOST[:PORT]"));
    parser.addOption(serwer);
    parser.process(app);
    if (parser.isSet(serwer)) {
        QString host, port;
        const QString blad = vx::rozbierzAdresSerwera(parser.value(serwer), host, port);
        if (!blad.isEmpty()) {
            std::fprintf(stderr, "--serwer: %s\n", qPrintable(blad));
            return 2;
        }
        vx::ustawAdresSerwera(host, port);
    }

    vx::dmTabela = new vx::TdmTabela;
    auto* main = new vx::TfrmStart;
    QObject::connect(main, &QObject::destroyed, &app, &QCoreApplication::quit);
    vx::ClientModule1 = new vx::TClientModule1;
    main->show();
    const int rc = app.exec();

    // A connection attempt may still be running; it uses the connection module until it ends.
    vx::ui::waitForTasks();
    delete vx::ClientModule1;
    vx::ClientModule1 = nullptr;
    delete vx::dmTabela;
    vx::dmTabela = nullptr;
    return rc;
}
