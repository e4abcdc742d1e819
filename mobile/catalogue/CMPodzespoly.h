#pragma once
// The catalogue model: single equipment cards read and written through the data module's
// mtPolaKWP, units of measure read through mtPolaTJM, and the conversions between unit keys, unit
// codes and the lines of the unit pick list.
//
// Units are global and the client never writes them, so within one opening of the catalogue the
// pick list is read once and every unit looked up is kept: a conversion asks the server only the
// first time it meets a key or a code. The kept units are guarded by a mutex because lookups run
// on the form's workers.
#include "dataset/memtable.h"
#include "mobile/server/CMobileVXSerwis.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <memory>

namespace vx {

class TPolaKWP {
public:
    int ID_INST = 0;
    int ID_KWP = 0;
    int ID_JM = 0;
    QString NAZWA;
    QString KOD;
    QString UWAGI;
    QString AKT;
    int ID_TUH = 0;
};

class TPolaTJM {
public:
    int ID_JM = 0;
    QString JM;
    QString NAZWAJM;
    QString JMO;
    long double ILM2 = 0; // never filled by the client
};

// Field lengths of a card that the edit page enforces (the server refuses longer texts).
inline constexpr int kDlugoscNazwyKWP = 50;
inline constexpr int kDlugoscKoduKWP = 20;

// The catalogue list row (mtPodzespoly, the register's mtListaPodz): the card, the code of its
// unit joined in by the server, and the list's two calculated texts.
FieldDefs layoutListaKWP();

class IMPodzespoly : public virtual IMobileVXSerwis {
public:
    // The server's unit codes, one per line, as the server sends them.
    virtual void PobierzListeJM(QString& aLista) = 0;
    // Unit text by code or by key in a display mode: 0 the code, 1 and 2 the alternative text
    // (JMO) when it has one, else the code; both trimmed. Other modes leave aTekst as it was. An
    // unknown unit gives the empty text.
    virtual void OpisJMKod(const QString& aKod, qint16 aTryb, QString& aTekst) = 0;
    virtual void OpisJM(int aIdJm, qint16 aTryb, QString& aTekst) = 0;
    // Zero-based index of the first line equal to aTekst, both trimmed, case-sensitive; -1 if none.
    virtual int IndeksNaLiscie(const QString& aLista, const QString& aTekst) = 0;
    // Key of the unit with this code (trimmed before the lookup); 0 when no unit has it.
    virtual int IdJM(const QString& aKod) = 0;
    // Loads card aIdKwp into mtPolaKWP and copies it out; key 0 leaves the table empty, ready for
    // an append, and the record zeroed.
    virtual void WczytajKWP(int aIdKwp, TPolaKWP& aPola) = 0;
    virtual void CzyscPolaKWP(TPolaKWP& aPola) = 0;
    // Appends (with a new key, written back into aPola) or edits the loaded card, sends it and
    // answers its key; the server's refusal is an Error with its text.
    virtual int ZapiszKWP(TOper aOper, TPolaKWP& aPola) = 0;

    // The pick list of this opening: read from the server the first time, kept afterwards. The
    // codes are trimmed; blank lines are left out.
    virtual QStringList JednostkiMiary() = 0;
    virtual bool JednostkiWczytane() = 0;
};
using IMPodzespolyPtr = std::shared_ptr<IMPodzespoly>;

class TMPodzespoly : public TMobileVXSerwis, public virtual IMPodzespoly {
public:
    explicit TMPodzespoly(TServerMethodsClient* aServerMethodsClient);
    static std::shared_ptr<TMPodzespoly> Create(TServerMethodsClient* aServerMethodsClient);

    void PobierzListeJM(QString& aLista) override;
    void OpisJMKod(const QString& aKod, qint16 aTryb, QString& aTekst) override;
    void OpisJM(int aIdJm, qint16 aTryb, QString& aTekst) override;
    int IndeksNaLiscie(const QString& aLista, const QString& aTekst) override;
    int IdJM(const QString& aKod) override;
    void WczytajKWP(int aIdKwp, TPolaKWP& aPola) override;
    void CzyscPolaKWP(TPolaKWP& aPola) override;
    int ZapiszKWP(TOper aOper, TPolaKWP& aPola) override;
    QStringList JednostkiMiary() override;
    bool JednostkiWczytane() override;

    // The model's own single-record tables (named as the data module's templates, so the shared
    // service serves them): a catalogue worker never loads a table another screen's worker uses.
    MemTable& mtPolaKWP() { return FPolaKWP; }
    MemTable& mtPolaTJM() { return FPolaTJM; }

private:
    // Loads the unit by key field ("ID_JM" or "JM") into mtPolaTJM and copies it out; false when
    // no unit has that value.
    bool WczytajTJM(const QString& aPole, const QString& aWartosc, TPolaTJM& aPola);
    // The unit with this key or trimmed code, from the kept ones or else from the server (and
    // kept from then on); false when there is none.
    bool JednostkaKlucza(int aIdJm, TPolaTJM& aPola);
    bool JednostkaKodu(const QString& aKod, TPolaTJM& aPola);
    void Zachowaj(const TPolaTJM& aPola);

    MemTable FPolaKWP{QStringLiteral("mtPolaKWP")};
    MemTable FPolaTJM{QStringLiteral("mtPolaTJM")};

    QMutex FMutex;
    bool FListaWczytana = false;
    QStringList FLista;                // trimmed codes of the pick list
    QHash<QString, QString> FWypisane; // trimmed code → the line as the server listed it
    QHash<int, TPolaTJM> FJednostki;   // kept units by key
    QHash<QString, int> FKody;         // trimmed code → key; 0: no unit has it
};

} // namespace vx
