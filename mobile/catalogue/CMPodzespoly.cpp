/*
 * Implements the catalogue model: one equipment card at a time is read into and saved from
 * FPolaKWP, and unit keys and codes are turned into units through FPolaTJM. Every unit lookup goes
 * first to the kept maps (FJednostki by key, FKody from trimmed code to key) and reaches the
 * server only on a miss. A miss is kept too, as a zeroed unit or as code key 0, so the server is
 * not asked again. The pick list is read once, and its raw lines are kept in FWypisane for code
 * lookups. All kept unit state sits behind FMutex, which no lookup holds during a server call.
 */
#include "mobile/catalogue/CMPodzespoly.h"

#include "dataset/convert.h"
#include "dataset/errors.h"
#include "mobile/core/FNTabela.h"
#include "mobile/core/PolaRekordu.h"
#include "mobile/platform/MemoText.h"

#include <QMutexLocker>
#include <QRegularExpression>

namespace vx {

namespace {
// Reads the named field of a list row as text; the calculated Kartoteka and SUwagi fields of
// layoutListaKWP are built from it.
QString fieldText(const RecordView& r, const char* name) {
    return r.value(r.fieldIndex(QString::fromLatin1(name))).toString();
}

// A card without a unit has NULL, not 0.
const PolaRekordu<TPolaKWP> kPolaKWP(PoleRekordu{u"ID_INST", &TPolaKWP::ID_INST, ZapisPola::Firma},
                                     PoleRekordu{u"ID_KWP", &TPolaKWP::ID_KWP},
                                     PoleRekordu{u"NAZWA", &TPolaKWP::NAZWA},
                                     PoleRekordu{u"KOD", &TPolaKWP::KOD}, PoleRekordu{u"AKT", &TPolaKWP::AKT},
                                     PoleRekordu{u"UWAGI", &TPolaKWP::UWAGI},
                                     PoleRekordu{u"ID_TUH", &TPolaKWP::ID_TUH},
                                     PoleRekordu{u"ID_JM", &TPolaKWP::ID_JM, ZapisPola::ZeroNull});

// ILM2 has no column here, so a loaded unit keeps it at 0.
const PolaRekordu<TPolaTJM> kPolaTJM(PoleRekordu{u"ID_JM", &TPolaTJM::ID_JM},
                                     PoleRekordu{u"JM", &TPolaTJM::JM},
                                     PoleRekordu{u"NAZWAJM", &TPolaTJM::NAZWAJM},
                                     PoleRekordu{u"JMO", &TPolaTJM::JMO});

// Example: JM " szt " with an empty JMO gives "szt" in every valid mode; with JMO "sztuka", mode 0
// still gives "szt" and modes 1 and 2 give "sztuka".
void opisWTrybie(const TPolaTJM& aPola, bool aZnaleziona, qint16 aTryb, QString& aTekst) {
    if (aTryb < 0 || aTryb > 2) return;
    if (!aZnaleziona) {
        aTekst.clear();
        return;
    }
    const QString jmo = trimmed(aPola.JMO);
    aTekst = aTryb != 0 && !jmo.isEmpty() ? jmo : trimmed(aPola.JM);
}

// Both tables keep edits in a change log until they are applied; ZapiszKWP inspects and discards
// that log through updatesPending and cancelUpdates.
void setupTemplate(MemTable& t) {
    t.setCachedUpdates(true);
    t.setAutoCommitUpdates(true);
}
} // namespace

// SUwagi is the remark as the view page shows it: like the memo, without the closing line break.
FieldDefs layoutListaKWP() {
    return {keyField("ID_INST"),
            keyField("ID_KWP"),
            FieldDef::string(QStringLiteral("NAZWA"), 50),
            FieldDef::string(QStringLiteral("KOD"), 20),
            FieldDef::memo(QStringLiteral("UWAGI")),
            FieldDef::integer(QStringLiteral("ID_TUH")),
            FieldDef::fixedString(QStringLiteral("AKT"), 1),
            FieldDef::integer(QStringLiteral("ID_JM")),
            FieldDef::string(QStringLiteral("JM"), 4),
            FieldDef::calculated(QStringLiteral("Kartoteka"), FieldType::String,
                                 [](const RecordView& r) { return fieldText(r, "NAZWA"); }),
            FieldDef::calculated(QStringLiteral("SUwagi"), FieldType::String,
                                 [](const RecordView& r) { return ui::poleDoMemo(fieldText(r, "UWAGI")); })};
}

TMPodzespoly::TMPodzespoly(TServerMethodsClient* c) : TMobileVXSerwis(c) {
    setupTemplate(FPolaKWP);
    setupTemplate(FPolaTJM);
}

std::shared_ptr<TMPodzespoly> TMPodzespoly::Create(TServerMethodsClient* c) {
    return std::make_shared<TMPodzespoly>(c);
}

void TMPodzespoly::PobierzListeJM(QString& aLista) {
    aLista = client().ListaJM();
}

// The flag is checked under the lock but the server is read without it, so two first calls racing
// may both fetch; each stores a full list and the later one remains. Duplicates are dropped by
// trimmed code, keeping the first line: lines " kg" and "kg" give the list ["kg"], and FWypisane
// maps "kg" to " kg".
QStringList TMPodzespoly::JednostkiMiary() {
    {
        QMutexLocker lock(&FMutex);
        if (FListaWczytana) return FLista;
    }
    QString tekst;
    PobierzListeJM(tekst);
    QStringList lista;
    QHash<QString, QString> wypisane;
    for (const QString& linia : ui::liniePola(tekst)) {
        const QString kod = trimmed(linia);
        if (kod.isEmpty() || wypisane.contains(kod)) continue;
        lista << kod;
        wypisane.insert(kod, linia);
    }
    QMutexLocker lock(&FMutex);
    FLista = lista;
    FWypisane = std::move(wypisane);
    FListaWczytana = true;
    return lista;
}

bool TMPodzespoly::JednostkiWczytane() {
    QMutexLocker lock(&FMutex);
    return FListaWczytana;
}

bool TMPodzespoly::WczytajTJM(const QString& aPole, const QString& aWartosc, TPolaTJM& aPola) {
    return WczytajRekord(FPolaTJM, aPole, aWartosc, kPolaTJM, aPola);
}

void TMPodzespoly::Zachowaj(const TPolaTJM& aPola) {
    QMutexLocker lock(&FMutex);
    FJednostki.insert(aPola.ID_JM, aPola);
    FKody.insert(trimmed(aPola.JM), aPola.ID_JM);
}

// A kept record answers without the server, and the lock is dropped before any server call. A kept
// record with ID_JM 0 is a remembered miss, so the caller gets false and a zeroed record.
bool TMPodzespoly::JednostkaKlucza(int aIdJm, TPolaTJM& aPola) {
    {
        QMutexLocker lock(&FMutex);
        const auto kept = FJednostki.constFind(aIdJm);
        if (kept != FJednostki.cend()) {
            aPola = *kept;
            return aPola.ID_JM != 0;
        }
    }
    const bool found = WczytajTJM(QStringLiteral("ID_JM"), QString::number(aIdJm), aPola);
    QMutexLocker lock(&FMutex);
    if (found) {
        FJednostki.insert(aPola.ID_JM, aPola);
        FKody.insert(trimmed(aPola.JM), aPola.ID_JM);
    } else {
        FJednostki.insert(aIdJm, TPolaTJM{}); // no unit has this key in this opening
    }
    return found;
}

// An FKody value of 0 marks a code known to have no unit. An empty code is never sent to the
// server and is kept as a miss. Otherwise the raw pick-list line is tried first and the trimmed
// code second: for the line " kg", JM = " kg" is asked, then JM = "kg".
bool TMPodzespoly::JednostkaKodu(const QString& aKod, TPolaTJM& aPola) {
    const QString kod = trimmed(aKod);
    QString wypisany = kod;
    {
        QMutexLocker lock(&FMutex);
        const auto kept = FKody.constFind(kod);
        if (kept != FKody.cend()) {
            // A nonzero code key is only kept together with its found unit in FJednostki.
            aPola = *kept ? FJednostki.value(*kept) : TPolaTJM{};
            return *kept != 0;
        }
        // The server finds a code as it stores it, which may carry blanks the pick list drops.
        wypisany = FWypisane.value(kod, kod);
    }
    bool found = !kod.isEmpty() && WczytajTJM(QStringLiteral("JM"), wypisany, aPola);
    if (!found && wypisany != kod && !kod.isEmpty()) found = WczytajTJM(QStringLiteral("JM"), kod, aPola);
    QMutexLocker lock(&FMutex);
    if (found) {
        FJednostki.insert(aPola.ID_JM, aPola);
        FKody.insert(kod, aPola.ID_JM);
    } else {
        FKody.insert(kod, 0);
    }
    return found;
}

void TMPodzespoly::OpisJMKod(const QString& aKod, qint16 aTryb, QString& aTekst) {
    if (aTryb < 0 || aTryb > 2) return;
    TPolaTJM pola;
    const bool found = JednostkaKodu(aKod, pola);
    opisWTrybie(pola, found, aTryb, aTekst);
}

void TMPodzespoly::OpisJM(int aIdJm, qint16 aTryb, QString& aTekst) {
    if (aTryb < 0 || aTryb > 2) return;
    TPolaTJM pola;
    const bool found = JednostkaKlucza(aIdJm, pola);
    opisWTrybie(pola, found, aTryb, aTekst);
}

int TMPodzespoly::IndeksNaLiscie(const QString& aLista, const QString& aTekst) {
    return ui::indeksLinii(aLista, aTekst);
}

int TMPodzespoly::IdJM(const QString& aKod) {
    TPolaTJM pola;
    return JednostkaKodu(aKod, pola) ? pola.ID_JM : 0;
}

// The lookup's found flag is dropped; the edit page treats ID_KWP 0 in the copied record as a card
// that no longer exists.
void TMPodzespoly::WczytajKWP(int aIdKwp, TPolaKWP& aPola) {
    WczytajRekord(FPolaKWP, QString(), QString::number(aIdKwp), kPolaKWP, aPola);
}

void TMPodzespoly::CzyscPolaKWP(TPolaKWP& aPola) {
    aPola = TPolaKWP{};
}

// Needs FPolaKWP opened by WczytajKWP. opEdit changes its first row, the one loaded card, and
// opAppend adds a row; any other operation answers the key and sends nothing. The key answered is
// read back from the table after the updates are applied.
int TMPodzespoly::ZapiszKWP(TOper aOper, TPolaKWP& aPola) {
    MemTable& t = FPolaKWP;
    if (!t.isOpen()) throw Error(QStringLiteral("Kartoteka nie została wczytana do zapisu"));
    // A save the server refused left its row in the change log: each attempt starts again from
    // the card as loaded, so a retry sends one row, not two.
    if (t.state() != TableState::Browse) t.cancel();
    if (t.updatesPending()) t.cancelUpdates();
    if (aOper == TOper::opAppend) {
        t.append();
        // A key issued for an earlier attempt stays this card's key: a save that reached the
        // server but whose answer was lost must not come back as a second card.
        if (aPola.ID_KWP <= 0) aPola.ID_KWP = client().GetNewId(QStringLiteral("KWP"));
    } else if (aOper == TOper::opEdit) {
        if (t.isEmpty()) throw Error(QStringLiteral("Nie znaleziono kartoteki do zapisu"));
        t.first();
        t.edit();
    } else {
        return aPola.ID_KWP;
    }
    // Fields go into the table through kPolaKWP, with the instance key supplied for the field
    // marked Firma.
    kPolaKWP.zapisz(t, aPola, GetIDInstance());
    t.post();
    QString error;
    ApplyUpdatesDataSet(t, error);
    // A refusal becomes an Error carrying the server's text; only a clean apply reaches
    // commitUpdates, which empties the log.
    if (!error.isEmpty()) throw Error(error);
    if (t.updatesPending()) t.commitUpdates();
    return t.field(u"ID_KWP").asInteger();
}

} // namespace vx
