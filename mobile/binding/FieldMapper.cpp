/*
 * Copies values between widgets and the current record of the model's table. revert() fills every
 * mapped control from that record, and write() puts one control's value into it, first starting an
 * edit when the table is browsing. A write happens on focus-out through the event filter, on Enter
 * in a line edit, or for every mapping through submit(). m_writing is set around each write so
 * that a currentRecordChanged or modelReset raised by the edit does not refill the controls and
 * overwrite what was typed.
 */
#include "mobile/binding/FieldMapper.h"

#include "dataset/errors.h"
#include "mobile/binding/TableModel.h"
#include "mobile/platform/Toast.h"

#include <QEvent>
#include <QLineEdit>
#include <QMetaProperty>
#include <QWidget>

namespace vx::ui {

namespace {

// An empty name picks the user property; an unknown name gives an invalid QMetaProperty, which the
// callers treat as nothing to read or write.
QMetaProperty controlProperty(QWidget* w, const QByteArray& name) {
    if (name.isEmpty()) return w->metaObject()->userProperty();
    const int i = w->metaObject()->indexOfProperty(name.constData());
    return i >= 0 ? w->metaObject()->property(i) : QMetaProperty();
}

QVariant controlValue(QWidget* w, const QByteArray& name) {
    const QVariant v = controlProperty(w, name).read(w);
    if (v.typeId() == QMetaType::QString && v.toString().isEmpty()) return {}; // empty text: NULL
    return v;
}

void setControlValue(QWidget* w, const QByteArray& name, const QVariant& v) {
    const QMetaProperty p = controlProperty(w, name);
    if (!p.isValid()) return;
    if (!v.isValid()) {
        // NULL: the property type's empty value (empty text, 0, unchecked).
        p.write(w, QVariant(p.metaType()));
        return;
    }
    QVariant converted = v;
    // When no conversion exists, the value is written as it is.
    if (converted.canConvert(p.metaType())) converted.convert(p.metaType());
    p.write(w, converted);
}

} // namespace

FieldMapper::FieldMapper(TableModel* model, QObject* parent) : QObject(parent), m_model(model) {
    connect(model, &TableModel::currentRecordChanged, this, [this] {
        if (!m_writing) revert();
    });
    connect(model, &TableModel::modelReset, this, [this] {
        if (!m_writing) revert();
    });
}

void FieldMapper::addMapping(QWidget* control, const QString& fieldName) {
    addMapping(control, fieldName, {});
}

void FieldMapper::addMapping(QWidget* control, const QString& fieldName, const QByteArray& propertyName) {
    // A label, or a read-only text, only shows the field.
    const QVariant readOnly = control->property("readOnly");
    // An input needs keyboard focus, no true readOnly property and a writable property; a QLabel
    // has no focus, so it is only filled.
    const bool input = control->focusPolicy() != Qt::NoFocus && !(readOnly.isValid() && readOnly.toBool()) &&
                       controlProperty(control, propertyName).isWritable();
    m_mappings.push_back({control, fieldName, propertyName, input});
    // The filter sees the control's focus-out, which triggers write().
    control->installEventFilter(this);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        connect(edit, &QLineEdit::returnPressed, this, [this, edit] {
            for (const Mapping& m : m_mappings)
                if (m.control == edit) write(m);
        });
    }
    // Refills all controls, so the new one shows the current record's value at once.
    revert();
}

void FieldMapper::clearMappings() {
    for (const Mapping& m : m_mappings)
        if (m.control) m.control->removeEventFilter(this);
    m_mappings.clear();
}

void FieldMapper::revert() {
    MemTable* t = m_model->table();
    // A record exists when a row is current or an insert is in progress, even before the new
    // record has a row number.
    const bool has = t && t->isOpen() && (t->recNo() >= 0 || t->state() == TableState::Insert);
    const RecordView r = has ? t->current() : RecordView();
    for (const Mapping& m : m_mappings) {
        if (!m.control) continue;
        // An unknown field name clears the control, the same as no record.
        const int field = t ? t->fieldIndex(m.field) : -1;
        setControlValue(m.control, m.property, has && field >= 0 ? r.value(field) : QVariant());
    }
}

bool FieldMapper::write(const Mapping& m) {
    MemTable* t = m_model->table();
    // Skipped mappings return true, so they never make submit() report a failure.
    if (!m.control || !m.input || !t || !t->isOpen()) return true;
    if (t->state() == TableState::Browse && t->recNo() < 0) return true; // no record to write into
    const int field = t->fieldIndex(m.field);
    if (field < 0) return true;
    const QVariant value = controlValue(m.control, m.property);
    const QVariant stored = t->current().value(field);
    // Equal means both NULL, or both non-NULL with the same text under the field's definition;
    // then no edit is started.
    if (value.isValid() == stored.isValid() &&
        (!value.isValid() ||
         conv::asString(t->fieldDefs()[field], stored) == conv::asString(t->fieldDefs()[field], value)))
        return true; // unchanged: the record stays in browse state
    m_writing = true;
    try {
        if (t->state() == TableState::Browse) t->edit();
        t->field(field).setValue(value);
    } catch (const Error& e) {
        m_writing = false;
        toast(e.message());
        return false;
    }
    m_writing = false;
    return true;
}

bool FieldMapper::submit() {
    bool ok = true;
    for (const Mapping& m : m_mappings)
        ok = write(m) && ok;
    return ok;
}

bool FieldMapper::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        for (const Mapping& m : m_mappings)
            if (m.control == watched) write(m);
    }
    // The event is never consumed; the control still gets its focus-out.
    return QObject::eventFilter(watched, event);
}

} // namespace vx::ui
