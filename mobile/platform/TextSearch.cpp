#include "mobile/platform/TextSearch.h"

#include <algorithm>

namespace vx::ui {

namespace {

// The base letter of a letter with diacritics (its canonical decomposition's first character);
// "ł" has no decomposition in Unicode and is mapped by hand.
QChar baseLetter(QChar c) {
    if (c.unicode() < 0x80) return c;
    if (c == u'ł') return u'l';
    if (c == u'Ł') return u'L';
    if (c.decompositionTag() == QChar::Canonical) {
        const QString d = c.decomposition();
        if (!d.isEmpty()) return baseLetter(d.front());
    }
    return c;
}

} // namespace

QString foldForSearch(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        c = baseLetter(c);
    return out.toCaseFolded();
}

bool needsFolding(QStringView text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x80; });
}

bool containsFolded(const QString& text, const QString& folded) {
    if (folded.isEmpty()) return true;
    if (!needsFolding(text)) return text.contains(folded, Qt::CaseInsensitive);
    return foldForSearch(text).contains(folded);
}

} // namespace vx::ui
