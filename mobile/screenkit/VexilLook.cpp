/*
 * Builds the program's style sheet for a display scale and picks the title font; styleSheet reads
 * the bundled sheet once, turns each "<n>spx" size into rounded pixels, then inserts the quoted
 * titleFontFamily where @title-font appears.
 */
#include "mobile/screenkit/VexilLook.h"

#include <QFile>
#include <QFontDatabase>
#include <QRegularExpression>

namespace vx::ui {

QString titleFontFamily() {
    // Decided on the first call only, so a font installed later is not picked up.
    static const QString family = QFontDatabase::families().contains(QStringLiteral("Ethnocentric"))
                                      ? QStringLiteral("Ethnocentric")
                                      : QStringLiteral("DejaVu Sans");
    return family;
}

QString styleSheet(double scale) {
    ensureResources();
    static const QString source = [] {
        QFile f(QStringLiteral(":/style/vexil.qss"));
        // A resource that fails to open leaves an empty sheet for every later call.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }();
    // Sizes are written as "<n>spx" (scaled pixels); the title font as @title-font.
    static const QRegularExpression spx(QStringLiteral("(\\d+)spx"));
    QString out;
    out.reserve(source.size());
    qsizetype last = 0;
    for (auto it = spx.globalMatch(source); it.hasNext();) {
        const auto m = it.next();
        out += QStringView(source).mid(last, m.capturedStart() - last);
        // Rounds to nearest with a floor of 1: 7spx at 1.5 gives 11px, 1spx at 0.3 gives 1px.
        const int px = qMax(1, int(m.captured(1).toInt() * scale + 0.5));
        out += QString::number(px) + QStringLiteral("px");
        last = m.capturedEnd();
    }
    out += QStringView(source).mid(last);
    out.replace(QStringLiteral("@title-font"), QStringLiteral("\"%1\"").arg(titleFontFamily()));
    return out;
}

} // namespace vx::ui
