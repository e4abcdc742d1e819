/*
 * Collects check results for a form: each failure is marked and queued, and done() focuses the
 * first usable failed input and shows all messages in one toast.
 */
#include "mobile/screenkit/FieldChecks.h"

#include "mobile/platform/InputMarker.h"
#include "mobile/platform/Toast.h"

namespace vx::ui {

FieldChecks& FieldChecks::check(QWidget* input, bool ok, const QString& message) {
    if (ok) {
        unmarkInput(m_form, input);
        return *this;
    }
    markInput(m_form, input);
    m_messages << message;
    m_failed << input;
    return *this;
}

FieldChecks& FieldChecks::clear(std::initializer_list<QWidget*> inputs) {
    for (QWidget* input : inputs)
        unmarkInput(m_form, input);
    return *this;
}

bool FieldChecks::done() {
    if (passed()) return true;
    for (QWidget* input : m_failed) {
        // Inputs destroyed since the check (null QPointer), disabled or unfocusable are skipped;
        // if none qualify, only the toast appears.
        if (input && input->isEnabled() && input->focusPolicy() != Qt::NoFocus) {
            input->setFocus();
            break;
        }
    }
    toast(m_messages.join(u'\n'));
    return false;
}

} // namespace vx::ui
