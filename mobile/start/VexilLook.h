#pragma once
// The program's shared look: the icon list every screen refers to by index, the style sheet at a
// display scale, and the font of the titles.
#include <QColor>
#include <QIcon>
#include <QString>

namespace vx::ui {

// The icon list "ilWhite": white glyphs for coloured buttons, 26 images in their fixed index
// order. An index outside the list gives an empty icon.
inline constexpr int kIconCount = 26;
QIcon ilWhite(int index);
// The same glyph in the dark colour of text on light rows (side menu, settings rows).
QIcon ilDark(int index);

// Glyphs outside the list, for the window's own chrome: "back", "close", "reveal", "conceal",
// "propose" (a proposed password).
QIcon extraIcon(const QString& name, const QColor& colour);

// The style sheet with every size multiplied by the scale (1.0 = design size).
QString styleSheet(double scale);

// "Ethnocentric" when the font is installed, otherwise a clean sans-serif fallback.
QString titleFontFamily();

} // namespace vx::ui
