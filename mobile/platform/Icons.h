#pragma once
// The program's glyphs (resources/icons, resources/extra), tinted for the surface they sit on. They
// live with the platform layer because windows below the screens (the document window) draw them
// too; the screens reach them through the look (mobile/screenkit/VexilLook.h).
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

// Registers the program's resources (icons, style sheet) once; every reader calls it first.
void ensureResources();

} // namespace vx::ui
