#pragma once
// The report of one event: where (the column), what (type, name, remarks), when, who, and small
// copies of the event's pictures.
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

namespace vx::pdf {

struct EventReport {
    QString numerId;            // the column's NUMERID
    QString miejscowosc;        // town
    QString ulica;              // street
    QString typ;                // the event type's name
    QString nazwa;              // the event's name
    QDate data;                 // invalid: no date
    QString uwagi;              // remarks, may hold line breaks
    QString kto;                // who entered it (name or login)
    QList<QByteArray> pictures; // encoded images (JPEG, PNG, ...); ones that do not decode are skipped
};

// A4 PDF, as many pages as the remarks and pictures need, numbered. Needs a QGuiApplication;
// callable from any thread.
QByteArray renderEventReport(const EventReport& report);

} // namespace vx::pdf
