#pragma once
// The events model: one event of a column read into and written from the data module's
// single-record table mtPolaRZD, the shared event types (mtPolaLZD) turned from names into keys and
// back, and the event report print-out fetched, written into the documents folder and opened.
//
// The two lists of the events screen (the events and the column picker) are the screen's own
// tables; their layouts are here so that the screen, its tests and the benchmark share them.
//
// Threads: every call that reaches the server runs on a worker, one at a time per table (the
// screen's actions see to that); OtworzRaportRZD opens a window and runs on the UI thread.
#include "dataset/memtable.h"
#include "mobile/register/CMRejestr.h"
#include "mobile/server/CMobileVXSerwis.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace vx {

// The event being added or edited.
struct TPolaRZD {
    int ID_INST = 0;
    int ID_RZD = 0;
    int ID_RSR = 0;
    int ID_LZD = 0;
    QString NAZWA;
    TDateTime DATAOPER = 0;
    QString UWAGI;
    int ID_TUH = 0;
};

// One event type.
struct TPolaLZD {
    int ID_LZD = 0;
    QString NAZWA;
    QString UWAGI;
};

inline constexpr int kPreselectedLZD = 2; // the type a new event starts with
inline const QString kPrefiksNazwy = QStringLiteral("Zdarzenie: ");
inline const QString kBrakRaportu = QStringLiteral("Brak pliku raportu zdarzeń do pobrania");

// The events list (mtZdarzenia): the event, its type's name, the column's number, town and street,
// and the calculated SUwagi, SDataOper (short date), SDetail ("date-type") and SNazwaSl
// ("number; town;street").
FieldDefs layoutZdarzenia();

class IMZdarzenia : public virtual IMobileVXSerwis {
public:
    // The names of all event types, one per line, as the server sends them.
    virtual void PobierzListeLZD(QString& aLista) = 0;
    // The trimmed name of a type; empty when no type has the key.
    virtual QString NazwaLZD(int aIdLzd) = 0;
    // The key of the type of that name; 0 when none has it.
    virtual int IdLZD(const QString& aNazwa) = 0;
    // Zero-based index of the first line equal to aTekst, both trimmed (exact case); -1 when none.
    virtual int IndeksNaLiscie(const QString& aLista, const QString& aTekst) = 0;
    // Loads mtPolaRZD with the event and copies it into aPola; key 0 (or a key no event has)
    // leaves the table open and empty for an append, and aPola all zeros and empty texts.
    virtual void WczytajRZD(int aIdRzd, TPolaRZD& aPola) = 0;
    virtual void CzyscPolaRZD(TPolaRZD& aPola) = 0;
    // Writes one event and answers its key; a new event's key is written back into aPola. Error
    // with the server's text when it refuses; Error when the type key is 0 or the operation none.
    virtual int ZapiszRZD(TOper aOper, TPolaRZD& aPola) = 0;
    // The report of one event as the bytes of a PDF; Error kBrakRaportu when the server sends
    // nothing, and when the text is no PDF of bytes.
    virtual void PobierzRaportRZD(int aIdInst, int aIdRzd, QByteArray& aDane) = 0;
    // Writes the report into the documents folder as "FR<date><time>.pdf" and opens it in the
    // document opener. UI thread.
    virtual void OtworzRaportRZD(const QByteArray& aDane) = 0;

    // The screen's lists: the events (layoutZdarzenia) and the column picker (the register's list row,
    // layoutListaRSR). They live with the model, so a worker still filling one when the screen closes writes
    // into a table that is still there.
    virtual MemTable& mtZdarzenia() = 0;
    virtual MemTable& mtLRejestr() = 0;
};
using IMZdarzeniaPtr = std::shared_ptr<IMZdarzenia>;

class TMZdarzenia : public TMobileVXSerwis, public IMZdarzenia {
public:
    // aPolaRZD, aPolaLZD: the single-record tables (the data module's when null).
    explicit TMZdarzenia(TServerMethodsClient* aServerMethodsClient, MemTable* aPolaRZD = nullptr,
                         MemTable* aPolaLZD = nullptr);
    static IMZdarzeniaPtr Create(TServerMethodsClient* aServerMethodsClient);

    void PobierzListeLZD(QString& aLista) override;
    QString NazwaLZD(int aIdLzd) override;
    int IdLZD(const QString& aNazwa) override;
    int IndeksNaLiscie(const QString& aLista, const QString& aTekst) override;
    void WczytajRZD(int aIdRzd, TPolaRZD& aPola) override;
    void CzyscPolaRZD(TPolaRZD& aPola) override;
    int ZapiszRZD(TOper aOper, TPolaRZD& aPola) override;
    void PobierzRaportRZD(int aIdInst, int aIdRzd, QByteArray& aDane) override;
    void OtworzRaportRZD(const QByteArray& aDane) override;
    MemTable& mtZdarzenia() override { return FZdarzenia; }
    MemTable& mtLRejestr() override { return FLRejestr; }

    void WczytajLZD(int aIdLzd, TPolaLZD& aPola);

private:
    MemTable& polaRZD();
    MemTable& polaLZD();
    MemTable* FPolaRZD;
    MemTable* FPolaLZD;
    MemTable FZdarzenia{QStringLiteral("mtZdarzenia")};
    MemTable FLRejestr{QStringLiteral("mtLRejestr")};
};

// The row test of the events search; an empty text lets every row pass. (The column picker
// searches as the register does.)
namespace szukanie {
// The text occurs in NAZWA, UWAGI, SDetail, NUMERID, MIEJSCOWOSC or ULICA, with case and
// diacritics folded.
std::function<bool(const RecordView&)> zdarzenia(const MemTable& aTabela, const QString& szukany);
} // namespace szukanie

} // namespace vx
