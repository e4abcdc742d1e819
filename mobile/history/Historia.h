#pragma once
// What the history, the journal and the trash show: the server's rows (GetHistoria, GetDziennik,
// GetKosz) with the texts a person reads computed from them, and the delete questions' sentence
// about the trash. Plain values and tables, no widgets: the screens and their tests share them.
#include "dataset/memtable.h"

#include <QString>

namespace vx::historia {

// A history or journal row: ID_HIS, TABELA, KLUCZ, RODZAJ, ID_TUH, KTO, KIEDY, ZMIANY as the server
// sends them, then SKIEDY ("13.12.2026 11:02"), SNAGLOWEK (when · who · what happened), SZMIANY
// (every changed field on one line), SZMIANYWIERSZE (one field a line) and SRZECZ (the record's
// kind with its key, for the journal).
FieldDefs layoutHistorii();
// A trash entry: ID_KOSZ, TABELA, KLUCZ, OPIS, ID_TUH, KTO, KIEDY, USUNIECIE, then SRODZAJ
// ("słup"), SKTO (who deleted it and when, and until when it is kept: "Jan Nowak, 13.12.2026
// 11:02 · w koszu do 12.01.2027").
FieldDefs layoutKosza();

// "dodanie", "zmiana", "usunięcie do kosza", "przywrócenie z kosza", "usunięcie trwałe".
QString nazwaZdarzenia(QStringView aRodzaj);
// The kind of record of a table code as a person names it: "słup", "zdarzenie",
// "zdjęcie/dokument", "karta", "wyposażenie"; an unknown code as it came.
QString nazwaRzeczy(QStringView aTabela);
// A field as its page labels it ("GPS North"); an unknown field as it came.
QString nazwaPola(const QString& aPole);
// The changes (the server's JSON list of field, old, new) as "Pole: stare → nowe" joined by
// `aSeparator`; an insert lists what it set ("Pole: nowe"), an empty value shows as "—". Text
// that is not such a list comes back as it is, so nothing the server sends is hidden.
QString opisZmian(const QString& aZmiany, QStringView aRodzaj, const QString& aSeparator);

// How many days the trash keeps a deleted item: the server's period, read after each sign-in (and
// from a trash list), else the usual 30.
int okresKosza();
void ustawOkresKosza(int aDni);
// The sentence a delete question ends with: "Słup trafi do kosza na 30 dni."
QString doKosza(const QString& aCo);
// A delete question with that sentence on a line of its own.
QString pytanieDoKosza(const QString& aPytanie, const QString& aCo);

// The journal's answer holds at most this many rows, the newest (the server's limit).
inline constexpr int kLimitDziennika = 5000;

} // namespace vx::historia
