#pragma once
// The register model: one column (RSR) or one equipment position (LWP) read and written at a time
// through the data module's single-record tables, identifying numbers, a column's equipment list,
// positions made in bulk from catalogue cards, and the QR label print-outs. It also owns the
// register screen's own tables: the register list, the equipment list of a column and the
// catalogue pick list.
//
// Threads: the loads, saves and print-out fetches run on workers; OtworzWydrukQR on the UI thread.
// The model takes no locks: the screen makes sure one task at a time uses a table.
#include "mobile/server/CMobileVXSerwis.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

namespace vx {

// One column of the register, as the edit page and the model exchange it.
struct TPolaRSR {
    int ID_INST = 0;
    int ID_RSR = 0;
    QString NUMERID, MIEJSCOWOSC, ULICA, UWAGI;
    double NGPS = 0, EGPS = 0;
    QString TYP, ZASILANIE;
    TDateTime DATAMTZ = 0; // 0: no mounting date
    int ID_TUH = 0;
    QString AKT;
    int NUM = 0; // sequence number inside NUMERID; 0 when none was issued
};

// One equipment position on a column.
struct TPolaLWP {
    int ID_INST = 0;
    int ID_LWP = 0;
    int ID_RSR = 0;
    int ID_KWP = 0;
    double ILOSC = 0;
    QString NS, UWAGI;
    qint16 STAT = 0;
};

// The line break that ends each key of the lists the model sends: the one the server writes into
// its own lists.
inline const QString kKoniecLinii = QStringLiteral("\r\n");

class IMRejestr : public virtual IMobileVXSerwis {
public:
    // "%.5d-%d" of the sequence number and the year; a number of 0 or less is drawn from the
    // server's NumNext for the tenant and the year first.
    virtual QString NumerRSR(int aNum, int aRok) = 0;
    // Loads mtPolaRSR with the column of that key and copies it out; key 0 leaves the table open
    // and empty (ready for an append) and the record zeroed.
    virtual void WczytajRSR(int aIdRsr, TPolaRSR& aPola) = 0;
    virtual void CzyscPolaRSR(TPolaRSR& aPola) = 0;
    // Appends (opAppend, taking a new key into aPola.ID_RSR) or edits the loaded column, posts the
    // change set and answers the key. The server's refusal is an Error with its text.
    virtual int ZapiszRSR(TOper aOper, TPolaRSR& aPola) = 0;
    // Renumbering of one column (its record loaded): a column keeps the number it has, or the
    // leading digits of its text, "%.5d-%d" with the year of its mounting; one without draws the
    // next. A number another column already has is never given: the server refuses it, and the
    // column draws the next free one instead. Answers whether the column was saved changed.
    virtual bool PrzenumerujRSR(TPolaRSR& aPola) = 0;
    // The QR label sheet of one column as PDF bytes; Error "Brak pliku wydruku QR do pobrania"
    // when the server has none, and for a text that is no PDF.
    virtual void PobierzWydrukQR(int aIdInst, int aIdRsr, QByteArray& aDane) = 0;
    // Writes the print-out into the documents folder ("FR" + date + time + ".pdf") and shows it
    // in the document opener. UI thread.
    virtual void OtworzWydrukQR(const QByteArray& aDane) = 0;
    // Loads a column's equipment list (the server's GetPozPodz) into aDataSet.
    virtual void PobierzPozPodz(MemTable& aDataSet, int aIdInst, int aIdRsr) = 0;
    virtual void WczytajLWP(int aIdLwp, TPolaLWP& aPola) = 0;
    virtual void CzyscPolaLWP(TPolaLWP& aPola) = 0; // ID_INST := the tenant, the rest zero
    virtual int ZapiszLWP(TOper aOper, TPolaLWP& aPola) = 0;
    // One position per catalogue key of the list (each key followed by a line break) on the
    // column; answers how many the server made.
    virtual int DodajPozycjeLWP(const QString& aListIdKwp, int aIdRsr) = 0;

    // One QR label per listed column, in the order given, on one PDF sheet (the server's
    // WdrQRLista); the same errors as PobierzWydrukQR.
    virtual void PobierzEtykietyQR(int aIdInst, const QList<int>& aIdRsr, QByteArray& aDane) = 0;

    // The register screen's tables.
    virtual MemTable& mtRejestr() = 0;   // the register list, with Nazwa and SUwagi
    virtual MemTable& mtPozPodz() = 0;   // a column's equipment, with Kartoteka and SIlosc
    virtual MemTable& mtListaPodz() = 0; // the catalogue pick list, with Kartoteka
};
using IMRejestrPtr = std::shared_ptr<IMRejestr>;
// The model's server client for a call on a worker; Error "Brak połączenia z serwerem" without one.
TServerMethodsClient& klient(const IMRejestrPtr& model);

class TMRejestr : public TMobileVXSerwis, public virtual IMRejestr {
public:
    explicit TMRejestr(TServerMethodsClient* aServerMethodsClient);
    static IMRejestrPtr Create(TServerMethodsClient* aServerMethodsClient);

    QString NumerRSR(int aNum, int aRok) override;
    void WczytajRSR(int aIdRsr, TPolaRSR& aPola) override;
    void CzyscPolaRSR(TPolaRSR& aPola) override;
    int ZapiszRSR(TOper aOper, TPolaRSR& aPola) override;
    bool PrzenumerujRSR(TPolaRSR& aPola) override;
    void PobierzWydrukQR(int aIdInst, int aIdRsr, QByteArray& aDane) override;
    void OtworzWydrukQR(const QByteArray& aDane) override;
    void PobierzPozPodz(MemTable& aDataSet, int aIdInst, int aIdRsr) override;
    void WczytajLWP(int aIdLwp, TPolaLWP& aPola) override;
    void CzyscPolaLWP(TPolaLWP& aPola) override;
    int ZapiszLWP(TOper aOper, TPolaLWP& aPola) override;
    int DodajPozycjeLWP(const QString& aListIdKwp, int aIdRsr) override;
    void PobierzEtykietyQR(int aIdInst, const QList<int>& aIdRsr, QByteArray& aDane) override;

    MemTable& mtRejestr() override { return FRejestr; }
    MemTable& mtPozPodz() override { return FPozPodz; }
    MemTable& mtListaPodz() override { return FListaPodz; }

private:
    // The template table ready for the record's fields: appended (under the record's key, a new
    // one from GetNewId(aKod) when it has none) or the loaded record in edit; Error aBrak when
    // there is no loaded record to edit.
    void doZapisu(MemTable& t, TOper aOper, int& aKlucz, const QString& aKod, const QString& aBrak);

    MemTable FRejestr{QStringLiteral("mtRejestr")};
    MemTable FPozPodz{QStringLiteral("mtPozPodz")};
    MemTable FListaPodz{QStringLiteral("mtListaPodz")};
};

// The register's list row (mtRejestr, and the events screen's column picker): a column's fields
// without NUM, with the calculated Nazwa ("town; street"), SUwagi (the remark as a memo shows it)
// SGps ("lat, lon" with dots, empty for none) and SDataMTZ (the mounting date in the locale's short
// form, empty for none).
FieldDefs layoutListaRSR();
// The record filter of the register's search text: every record for an empty text; "#key" the one
// column of that key; otherwise the columns whose number, town or street contains the text, with
// case and diacritics folded ("lodz" finds "Łódź").
std::function<bool(const RecordView&)> filtrRejestru(const QString& aTekst, const MemTable& aRejestr);

// The texts the register's lists show, shared with the tests.
// "T; S": town and street, each trimmed.
QString nazwaSlupa(const QString& aMiejscowosc, const QString& aUlica);
// "N, T; S": a column's number, town and street, as window titles name the column.
QString opisSlupa(const QString& aNumer, const QString& aMiejscowosc, const QString& aUlica);
// "N ;K" when the code K (trimmed) is not empty, else the card name N.
QString nazwaKartoteki(const QString& aNazwa, const QString& aKod);
// "1 234,5 U": the quantity by "###,##0.###" in the locale, a blank and the unit code.
QString iloscZJednostka(double aIlosc, const QString& aJm);

} // namespace vx
