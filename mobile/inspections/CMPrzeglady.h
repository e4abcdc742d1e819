#pragma once
// The inspections model: the firm's due list (each row one column and one scheduled event type),
// the schedule of intervals per event type, the weekly digest's settings, the crew's worksheet and
// the counts of the start page; with the Polish texts of how late or how soon a row is due.
#include "dataset/memtable.h"
#include "mobile/server/CMobileVXSerwis.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <memory>

namespace vx {

// "1 dzień", "2 dni", "12 dni".
QString tekstDni(int aDni);
// How a row stands by its days overdue (ZALEGLE: > 0 late, 0 today, < 0 days left): "zaległy 12
// dni", "dziś", "za 3 dni".
QString tekstTerminu(int aZalegle);
// The group a row is listed under: "Zaległe", "W ciągu 7 dni" (today included), "W ciągu 30 dni",
// "Później".
QString grupaTerminu(int aZalegle);
// "1 zaległy", "2 zaległe", "5 zaległych", "22 zaległe", "112 zaległych".
QString tekstZaleglych(int aLiczba);
// The start page's caption of the inspections: "Przeglądy — 12 zaległych"; plain "Przeglądy" with
// none.
QString tytulPrzegladow(int aZalegle);

// The due list's filters: the horizon in days ahead (0: overdue or due today; -1: every row), one
// event type (0: every scheduled one), one town (empty: every town).
struct TFiltrPrzegladow {
    int Horyzont = 30;
    int IdLzd = 0;
    QString Miejscowosc;
};

// One event type of the schedule and its interval (0: not scheduled).
struct TPozycjaHarmonogramu {
    int ID_LZD = 0;
    QString NAZWA;
    int DNI = 0;
};

// The firm's settings of the weekly digest (the firm's name travels along unchanged).
struct TUstawieniaPrzegladow {
    QString NAZWA;
    QString EMAIL_BIURA;
    bool PRZEGLAD_WL = true;
    int PRZEGLAD_DZIEN = 1; // 1 Monday … 7 Sunday
    int PRZEGLAD_GODZ = 7;
};

// The start page's figures: rows overdue, rows due within 7 days from today on (today included),
// the firm's events of this month.
struct TLicznikiPrzegladow {
    int Zalegle = 0;
    int Tydzien = 0;
    int ZdarzeniaMiesiaca = 0;
};

// The due list's row: dueFields of the server and the texts the list shows (Slup "number — town,
// street", Opis "type · last date", Stan "zaległy 12 dni", Grupa), and KLUCZ: one integer per
// (column, type) pair, the same across reloads of one model, so the list keeps its current and
// checked rows.
class TKluczePrzegladow {
public:
    int klucz(int aIdRsr, int aIdLzd);
    // The pair of a key; (0, 0) for a key never given.
    QPair<int, int> para(int aKlucz) const;

private:
    mutable QMutex FMutex;
    QHash<QPair<int, int>, int> FKlucze;
    QList<QPair<int, int>> FPary;
};

FieldDefs layoutPrzeglady(const std::shared_ptr<TKluczePrzegladow>& aKlucze);

class TMPrzeglady : public TMobileVXSerwis {
public:
    explicit TMPrzeglady(TServerMethodsClient* aServerMethodsClient);
    static std::shared_ptr<TMPrzeglady> Create(TServerMethodsClient* aServerMethodsClient);

    MemTable& mtPrzeglady() { return FPrzeglady; }
    const std::shared_ptr<TKluczePrzegladow>& klucze() const { return FKlucze; }

    // Fills mtPrzeglady with the due rows of the filter, in due-date order.
    void WczytajPrzeglady(int aIdInst, const TFiltrPrzegladow& aFiltr);
    QList<TPozycjaHarmonogramu> Harmonogram(int aIdInst);
    // Each changed interval in turn; the server's refusal is an Error with its text.
    void ZapiszHarmonogram(int aIdInst, const QList<TPozycjaHarmonogramu>& aZmiany);
    TUstawieniaPrzegladow Ustawienia(int aIdInst);
    void ZapiszUstawienia(int aIdInst, const TUstawieniaPrzegladow& aUstawienia);
    // The crew's worksheet of the chosen rows (keys of mtPrzeglady), or of the filtered list when
    // none are chosen: the PDF's bytes.
    QByteArray Arkusz(int aIdInst, const QList<int>& aKlucze, const TFiltrPrzegladow& aFiltr);
    TLicznikiPrzegladow Liczniki(int aIdInst);

private:
    std::shared_ptr<TKluczePrzegladow> FKlucze;
    MemTable FPrzeglady{QStringLiteral("mtPrzeglady")};
};
using TMPrzegladyPtr = std::shared_ptr<TMPrzeglady>;

} // namespace vx
