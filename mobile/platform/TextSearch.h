#pragma once
// How a list's search compares texts: case folded and diacritics removed on both sides, so "lodz"
// finds "Łódź" and "zolw" finds "Żółw". The typed text is folded once per search; a value is
// folded only when it has letters outside ASCII, so a search over a large table stays cheap.
#include <QString>
#include <QStringView>

namespace vx::ui {

// The text as the search compares it: case folded, diacritics removed ("Łódź" → "lodz").
QString foldForSearch(const QString& text);
// Whether the text has characters outside ASCII (only those need folding).
bool needsFolding(QStringView text);
// Whether `text` contains `folded` (a text already passed through foldForSearch), folding `text`
// the same way.
bool containsFolded(const QString& text, const QString& folded);

} // namespace vx::ui
