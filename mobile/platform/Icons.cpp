/*
 * Loads the glyph list from the resources once, maps an index to a glyph file, and recolours each
 * glyph into pixmaps for normal and disabled use. ensureResources() must run before any resource
 * path is read, so each reader calls it first. The white set and the dark set each keep their own
 * cache by index, so a glyph is tinted once per colour.
 */
#include "mobile/platform/Icons.h"

#include <QFile>
#include <QHash>
#include <QPainter>

// Resources of a static library are registered explicitly (outside any namespace).
static void initVexilResources() {
    Q_INIT_RESOURCE(vexil);
}

namespace vx::ui {

void ensureResources() {
    // A function-local static runs its initialiser once, even when several threads call.
    static const bool once = (initVexilResources(), true);
    (void)once;
}

namespace {

QString iconFile(int index) {
    ensureResources();
    // Read once: if the list cannot be opened it stays empty, and every index then gives an empty
    // icon.
    static const QStringList files = [] {
        QStringList list;
        QFile f(QStringLiteral(":/icons/icons.txt"));
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return list;
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(u'#')) continue;
            const QStringList cols = line.split(u'|');
            // The third column, split on the bar character, names the file; a line with fewer
            // columns is skipped and takes no index.
            if (cols.size() >= 3) list << QStringLiteral(":/icons/") + cols[2];
        }
        return list;
    }();
    return index >= 0 && index < files.size() ? files[index] : QString();
}

// The glyphs are single-colour shapes: rendered at each size and painted over in one colour.
QIcon tintedFile(const QString& file, const QColor& colour) {
    if (file.isEmpty()) return {};
    QIcon source(file);
    QIcon out;
    for (int size : {16, 24, 32, 48, 64, 128}) {
        QPixmap pm = source.pixmap(size, size);
        if (pm.isNull()) continue;
        QPainter p(&pm);
        // SourceIn keeps the glyph's alpha and replaces only its colour, so the shape is
        // unchanged.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(pm.rect(), colour);
        p.end();
        out.addPixmap(pm, QIcon::Normal);
        QPixmap faded = pm;
        QPainter f(&faded);
        f.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QColor dim = colour;
        // The disabled image is the same shape in the same colour at 45 % opacity.
        dim.setAlphaF(0.45);
        f.fillRect(faded.rect(), dim);
        f.end();
        out.addPixmap(faded, QIcon::Disabled);
    }
    return out;
}

QIcon tinted(int index, const QColor& colour) {
    return tintedFile(iconFile(index), colour);
}

QIcon cached(QHash<int, QIcon>& cache, int index, const QColor& colour) {
    auto it = cache.find(index);
    // An index outside the list is cached too, as an empty icon.
    if (it == cache.end()) it = cache.insert(index, tinted(index, colour));
    return *it;
}

} // namespace

QIcon ilWhite(int index) {
    static QHash<int, QIcon> cache;
    return cached(cache, index, Qt::white);
}

QIcon ilDark(int index) {
    static QHash<int, QIcon> cache;
    return cached(cache, index, QColor(0x1d, 0x3b, 0x53));
}

QIcon extraIcon(const QString& name, const QColor& colour) {
    ensureResources();
    return tintedFile(QStringLiteral(":/extra/%1.svg").arg(name), colour);
}

} // namespace vx::ui
