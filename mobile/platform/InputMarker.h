#pragma once
// The thin brown bar that marks an input which failed its check. It belongs to the form (the
// parent) and lies over the input's bottom edge, following it as the layout moves it.
#include <QWidget>

namespace vx::ui {

inline constexpr int kMarkerHeight = 5;
inline const QString kMarkerPrefix = QStringLiteral("REC");

// Adds the marker "REC" + input's name unless the parent already has it.
void markInput(QWidget* parent, QWidget* input);
// Removes that marker if present.
void unmarkInput(QWidget* parent, QWidget* input);
QWidget* markerOf(QWidget* parent, QWidget* input);

} // namespace vx::ui
