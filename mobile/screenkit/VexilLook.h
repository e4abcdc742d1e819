#pragma once
// The program's shared look: the icon list every screen refers to by index (mobile/platform/Icons.h),
// the style sheet at a display scale, and the font of the titles.
#include "mobile/platform/Icons.h"

#include <QString>

namespace vx::ui {

// The style sheet with every size multiplied by the scale (1.0 = design size).
QString styleSheet(double scale);

// "Ethnocentric" when the font is installed, otherwise a clean sans-serif fallback.
QString titleFontFamily();

} // namespace vx::ui
