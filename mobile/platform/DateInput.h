#pragma once
// Date boxes that take a date typed whole. A QDateEdit edits one section at a time: with its
// whole text selected, the digits typed land in the section Qt picks and skip on over the
// separators it adds by itself, so the day of "20.05.2023" is lost. Here typing over the whole
// selection reads day, month and year as written (dd.MM.yyyy: a dot, comma, dash or slash between
// them, or the digits alone, two for the day and the month), and sets the date as soon as what has
// been typed makes one; a section not typed keeps its value. Typing into one section stays as Qt
// does it.
class QDateEdit;

namespace vx::ui {

// Idempotent per box.
void poleDaty(QDateEdit* aPole);

} // namespace vx::ui
