#include "mobile/updater/relaunch.h"

#include <QCoreApplication>
#include <QDir>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A client that has not ended within this time is not ending on its own.
    constexpr std::chrono::minutes kWaitLimit{5};
    return vx::updater::run(QCoreApplication::applicationDirPath(), QDir::currentPath(), kWaitLimit);
}
