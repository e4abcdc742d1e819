#pragma once
// QR label sheets: each column's own label first, then one per equipment position on it.
#include <QByteArray>
#include <QList>
#include <QString>

namespace vx::pdf {

struct ColumnLabel {
    int idInst = 0;
    int idRsr = 0;
    QString numerId;     // NUMERID
    QString miejscowosc; // town
    QString ulica;       // street
};

struct PositionLabel {
    int idLwp = 0;
    int idKwp = 0;
    QString nazwa; // the catalogue card's name
};

// One column's labels: its own, then one per equipment position.
struct ColumnLabels {
    ColumnLabel column;
    QList<PositionLabel> positions;
};

// A4 PDF: a grid of labels, each a QR code of its tag with the column's number, town and street
// (column) or the card name (position) printed under it; the columns one after the other, as many
// pages as the labels need. Throws vx::Error when a key cannot be written as a four-digit tag;
// then nothing is printed. Needs a QGuiApplication (any platform, "offscreen" on a server);
// callable from any thread.
QByteArray renderLabelSheet(const QList<ColumnLabels>& columns);
inline QByteArray renderLabelSheet(const ColumnLabel& column, const QList<PositionLabel>& positions) {
    return renderLabelSheet({{column, positions}});
}

} // namespace vx::pdf
