#pragma once
// main() of a test or benchmark that shows a web view on the offscreen platform.
#include <QApplication>
#include <QStandardPaths>
#include <unistd.h>

namespace vx::map::test {

// Before the application exists: GL is shared as WebEngine wants, no GPU, and as root (a
// container) Chromium's sandbox off; the map's cache goes into the test folders.
inline void prepareWebEngine() {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-logging");
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QStandardPaths::setTestModeEnabled(true);
}

} // namespace vx::map::test
