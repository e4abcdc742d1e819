#pragma once
// An edit that turns everything typed (or pasted) into lower case with the user's locale, as the
// login and e-mail fields do.
class QLineEdit;

namespace vx::ui {

void lowerCaseInput(QLineEdit* edit);

} // namespace vx::ui
