#pragma once
// The report of one event: where (the column), what (type, name, remarks), when, who, and the
// event's pictures, each in its own proportions and sharp enough to print.
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include <functional>

namespace vx::pdf {

// An encoded picture (JPEG, PNG, …), fetched when it is needed: the report reads each picture's
// size first and paints it later, holding one picture at a time however many and large they are.
using PictureLoader = std::function<QByteArray()>;
inline PictureLoader pictureBytes(QByteArray data) {
    return [data = std::move(data)] { return data; };
}

struct EventReport {
    QString firma;                 // the firm's name, in every page's header
    QString numerId;               // the column's NUMERID
    QString miejscowosc;           // town
    QString ulica;                 // street
    QString typ;                   // the event type's name
    QString nazwa;                 // the event's name
    QDate data;                    // invalid: no date
    QString uwagi;                 // remarks, may hold line breaks
    QString kto;                   // who entered it (name or login)
    QDate printed;                 // the print date in the footer; invalid: none
    QList<PictureLoader> pictures; // ones that do not decode are skipped
};

// Pictures are printed at most this many dots per inch of paper (more only grows the file) and,
// unless the picture is too small for its box, at least kMinPictureDpi.
inline constexpr int kPictureDpi = 250;
inline constexpr int kMinPictureDpi = 200;

// A4 PDF, as many pages as the remarks and pictures need, numbered, with a signature line
// "Podpis wykonawcy" at the end. Needs a QGuiApplication; callable from any thread.
QByteArray renderEventReport(const EventReport& report);

} // namespace vx::pdf
