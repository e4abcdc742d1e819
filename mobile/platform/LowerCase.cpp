/*
 * Forces a line edit to lower case: a validator rewrites whatever is typed or pasted and always
 * accepts it, and the input method is also asked for lower case.
 */
#include "mobile/platform/LowerCase.h"

#include <QLineEdit>
#include <QLocale>
#include <QValidator>

namespace vx::ui {

namespace {
class MaleLitery final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        // Returning Acceptable every time means the validator never blocks text; it only rewrites
        // it.
        input = QLocale::system().toLower(input);
        return Acceptable;
    }
};
} // namespace

void lowerCaseInput(QLineEdit* edit) {
    edit->setValidator(new MaleLitery(edit));
    edit->setInputMethodHints(edit->inputMethodHints() | Qt::ImhLowercaseOnly);
}

} // namespace vx::ui
