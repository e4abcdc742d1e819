#pragma once
// The crew's worksheet: the inspections to do, on A4 pages grouped by town and sorted by street,
// each with what the crew needs on the spot (number, address, GPS, type, last and due date, the
// column's QR code to scan there) and what it fills in (a box "wykonano", lines for remarks);
// the firm's name, the date and page numbers on every page, a signature line at the end.
#include <QDate>
#include <QList>
#include <QString>

namespace vx::pdf {

struct WorksheetRow {
    int idInst = 0, idRsr = 0; // the column's QR tag
    QString numerId, miejscowosc, ulica;
    QString gps;     // "51.765430, 19.456780"; empty: none
    QString zadanie; // the event type's name
    QDate ostatnio;  // invalid: never done
    QDate termin;
    int zalegle = 0; // days overdue (> 0), 0 today, < 0 days left
};

struct Worksheet {
    QString firma;
    QDate date;
    QList<WorksheetRow> rows; // any order: the sheet groups and sorts them
};

// How late or how soon: "zaległy 12 dni", "termin dziś", "za 1 dzień".
QString lateness(int zalegle);

// Throws vx::Error when a key cannot be written as a QR tag (as the label sheet does); needs a
// QGuiApplication; callable from any thread.
QByteArray renderWorksheet(const Worksheet& sheet);

} // namespace vx::pdf
