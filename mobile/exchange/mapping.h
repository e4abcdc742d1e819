#pragma once
// Which register field each column of a file fills, guessed from its header: the export's own
// headers, and the names firms give the same things in their spreadsheets ("Nr", "Miasto", "Adres",
// "Szerokość", "GPS" as one "lat, lon" cell…); compared without letter case, diacritics, blanks or
// punctuation. The user may change any of it.
#include "exchange/rules.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vx::exchange {

enum class Target {
    None, // the column is not imported
    Numer,
    Miasto,
    Ulica,
    Typ,
    Zasilanie,
    Ngps,
    Egps,
    Gps, // "lat, lon" in one cell
    Data,
    Akt,
    Uwagi,
    Kod,
    Nazwa,
    Ilosc,
    Ns,
};

// The targets a file of the kind may map to, None first (the choices of the dialog).
QList<Target> targetsOf(Kind kind);
QString targetCaption(Target t); // "Numer identyfikacyjny", "GPS (szerokość, długość)"…
// The import fields a target fills (Gps fills NGPS and EGPS; None nothing).
QStringList fieldsOf(Target t);

Target guessTarget(const QString& header, Kind kind);
// One target per header, each target taken by its first header only.
QList<Target> guessMapping(const QStringList& header, Kind kind);
// An equipment file names a card or a quantity and no town or street.
Kind guessKind(const QStringList& header);

} // namespace vx::exchange
