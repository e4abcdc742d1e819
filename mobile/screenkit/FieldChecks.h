#pragma once
// The checks of an edit page before a save: every check runs; a failed one marks its input and
// keeps its message, a passed one clears the input's mark. done() answers whether all passed;
// otherwise the focus goes to the first failed input that can take it (the message keeps clear of
// it) and every message is shown in one, a line each.
//
//   ui::FieldChecks checks(this);
//   checks.check(edNazwa, !trimmed(edNazwa->text()).isEmpty(), QStringLiteral("Wymagane pole \"Nazwa\""));
//   if (!checks.done()) return;
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace vx::ui {

class FieldChecks {
public:
    explicit FieldChecks(QWidget* form) : m_form(form) {}

    FieldChecks& check(QWidget* input, bool ok, const QString& message);
    FieldChecks& fail(QWidget* input, const QString& message) { return check(input, false, message); }
    // Clears the marks of inputs the page checks elsewhere (or no longer).
    FieldChecks& clear(std::initializer_list<QWidget*> inputs);

    bool passed() const { return m_messages.isEmpty(); }
    const QStringList& messages() const { return m_messages; }
    bool done();

private:
    QPointer<QWidget> m_form;
    QStringList m_messages;
    QList<QPointer<QWidget>> m_failed;
};

} // namespace vx::ui
