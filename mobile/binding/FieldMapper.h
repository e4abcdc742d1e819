#pragma once
// Binds edit controls to fields of the current record of a TableModel's table, without tracking:
// a control shows the field's value whenever the current record changes, and the value reaches
// the field when the control is left (focus out, or Enter in a line edit). A screen calls submit()
// before it saves, so a value typed into the control that still has the focus is not lost.
//
// Controls are read and written through their user property (QLineEdit text, QPlainTextEdit
// plainText, QComboBox currentText, spin boxes value, QDateEdit date, QCheckBox checked), or the
// property named at the mapping (a view page's QLabel "text": shown like an edit control, never
// written back). An empty text becomes NULL in the field. A value the field cannot take stays in
// the control and its message is shown; the record keeps its old value.
#include <QObject>
#include <QPointer>
#include <QString>
#include <vector>

class QWidget;

namespace vx::ui {

class TableModel;

class FieldMapper : public QObject {
    Q_OBJECT
public:
    explicit FieldMapper(TableModel* model, QObject* parent = nullptr);

    void addMapping(QWidget* control, const QString& fieldName);
    // The field shown through the named property; a control that takes no input (a label) is only
    // filled, an input is also written back like the others.
    void addMapping(QWidget* control, const QString& fieldName, const QByteArray& propertyName);
    void clearMappings();

    // Fills every control from the current record (all empty when there is none or no table).
    void revert();
    // Writes every control's value into the current record (editing it); false when a value was
    // refused (its message was shown).
    bool submit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Mapping {
        QPointer<QWidget> control;
        QString field;
        QByteArray property; // empty: the control's user property
        bool input = true;   // written back into the record
    };
    bool write(const Mapping& m);
    TableModel* m_model;
    std::vector<Mapping> m_mappings;
    bool m_writing = false;
};

} // namespace vx::ui
