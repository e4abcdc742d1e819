#pragma once
// What an imported row of the register or of the equipment may hold, decided once for the client
// (which marks problems in the preview) and the server (which refuses them whatever a client sent).
//
// Values travel between the two in one canonical text form per field, the empty text being NULL:
//   texts as they are; GPS degrees with a '.' decimal point; the mounting date yyyy-MM-dd; the flag
//   "1" or "0"; a quantity with a '.' decimal point.
// The client turns what a spreadsheet wrote into that form with the parse… functions; both ends
// check it with checkValue().
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace vx::exchange {

// Field names of an import, the stored names of the register (RSR) and the equipment (LWP, KWP).
inline const QString fNumer = QStringLiteral("NUMERID");
inline const QString fMiasto = QStringLiteral("MIEJSCOWOSC");
inline const QString fUlica = QStringLiteral("ULICA");
inline const QString fTyp = QStringLiteral("TYP");
inline const QString fZasilanie = QStringLiteral("ZASILANIE");
inline const QString fNgps = QStringLiteral("NGPS");
inline const QString fEgps = QStringLiteral("EGPS");
inline const QString fData = QStringLiteral("DATAMTZ");
inline const QString fAkt = QStringLiteral("AKT");
inline const QString fUwagi = QStringLiteral("UWAGI");
inline const QString fKod = QStringLiteral("KOD");
inline const QString fNazwa = QStringLiteral("NAZWA");
inline const QString fIlosc = QStringLiteral("ILOSC");
inline const QString fNs = QStringLiteral("NS");

enum class Kind { Columns, Equipment };

// The fields an import of the kind may carry, in the order the server reads them.
const QStringList& importFields(Kind kind);
// Characters a text field holds (0: unlimited or not a text).
int fieldSize(const QString& field);

// The firm's identifying numbers: at least five digits, "-", a four-digit year ("00017-2026").
bool numberInFormat(const QString& numer);
// The sequence number inside a number in that format (17 for "00017-2026"); 0 for any other text.
int sequenceOf(const QString& numer);
// The number built from a sequence number and a year, as the register builds it.
QString formatNumber(int sequence, int year);

// The problem with a canonical value of the field, or the empty text when it may be stored.
QString checkValue(const QString& field, const QString& value);

// Spreadsheet text → canonical value. `error` gets the problem for text that cannot be read whole.
struct Parsed {
    QString value;
    QString error;
};
// One GPS coordinate: a decimal point or a decimal comma ("51.76543", "51,76543"), blanks around;
// rounded to the six decimals a position keeps (about 0.1 m).
Parsed parseCoordinate(const QString& text, bool latitude);
// A pair as map sites copy it: "51.76543, 19.45678" (or separated by a blank or ';').
struct ParsedPair {
    Parsed lat, lon;
};
ParsedPair parseGpsPair(const QString& text);
// A date as spreadsheets write one: 2024-05-01, 01.05.2024, 1.5.2024, 01/05/2024, 01-05-2024,
// with an optional time after it.
Parsed parseDate(const QString& text);
// The flag "Kartoteka nieaktywna": tak/1/x/true → "1", nie/0/false/empty → "0".
Parsed parseFlag(const QString& text);
// A quantity greater than zero with a '.' or ',' decimal point and at most three decimals (empty: 1).
Parsed parseQuantity(const QString& text);
// A text cell: a leading apostrophe the export put before a formula character is taken off.
QString parseText(const QString& text);

// A decimal as imports compare it: the digits a reader sees ("51.7", not "51.700000").
QString canonicalDecimal(double v, int decimals);

// Number of characters (code points), the unit field sizes count in.
int textLength(const QString& s);

} // namespace vx::exchange
