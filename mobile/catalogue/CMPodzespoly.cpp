#include "mobile/catalogue/CMPodzespoly.h"

#include "dataset/convert.h"
#include "dataset/errors.h"
#include "mobile/platform/MemoText.h"

#include <QMutexLocker>
#include <QRegularExpression>

namespace vx {

namespace {
FieldDef keyField(const char* name) {
    return FieldDef::integer(QString::fromLatin1(name), true, true);
}

QString fieldText(const RecordView& r, const char* name) {
    return r.value(r.fieldIndex(QString::fromLatin1(name))).toString();
}

// Writes a text by the table's rule: an empty text clears the field.
void zapiszTekst(MemTable& t, const char* name, const QString& value) {
    Field f = t.field(QString::fromLatin1(name));
    if (value.isEmpty())
        f.clear();
    else
        f.setAsString(value);
}

void opisWTrybie(const TPolaTJM& aPola, bool aZnaleziona, qint16 aTryb, QString& aTekst) {
    if (aTryb < 0 || aTryb > 2) return;
    if (!aZnaleziona) {
        aTekst.clear();
        return;
    }
    const QString jmo = trimmed(aPola.JMO);
    aTekst = aTryb != 0 && !jmo.isEmpty() ? jmo : trimmed(aPola.JM);
}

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
    GetDataSet(FPolaTJM, aPole, aWartosc);
    aPola = TPolaTJM{};
    if (!FPolaTJM.isOpen() || FPolaTJM.isEmpty()) return false;
    aPola.ID_JM = FPolaTJM.field(u"ID_JM").asInteger();
    aPola.JM = FPolaTJM.field(u"JM").asString();
    aPola.NAZWAJM = FPolaTJM.field(u"NAZWAJM").asString();
    aPola.JMO = FPolaTJM.field(u"JMO").asString();
    return true;
}

void TMPodzespoly::Zachowaj(const TPolaTJM& aPola) {
    QMutexLocker lock(&FMutex);
    FJednostki.insert(aPola.ID_JM, aPola);
    FKody.insert(trimmed(aPola.JM), aPola.ID_JM);
}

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

bool TMPodzespoly::JednostkaKodu(const QString& aKod, TPolaTJM& aPola) {
    const QString kod = trimmed(aKod);
    QString wypisany = kod;
    {
        QMutexLocker lock(&FMutex);
        const auto kept = FKody.constFind(kod);
        if (kept != FKody.cend()) {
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
    const QString szukany = trimmed(aTekst);
    const QStringList lines = ui::liniePola(aLista);
    for (int i = 0; i < lines.size(); ++i)
        if (trimmed(lines[i]) == szukany) return i;
    return -1;
}

int TMPodzespoly::IdJM(const QString& aKod) {
    TPolaTJM pola;
    return JednostkaKodu(aKod, pola) ? pola.ID_JM : 0;
}

void TMPodzespoly::WczytajKWP(int aIdKwp, TPolaKWP& aPola) {
    GetDataSet(FPolaKWP, QString(), QString::number(aIdKwp));
    CzyscPolaKWP(aPola);
    if (!FPolaKWP.isOpen() || FPolaKWP.isEmpty()) return;
    aPola.ID_INST = FPolaKWP.field(u"ID_INST").asInteger();
    aPola.ID_KWP = FPolaKWP.field(u"ID_KWP").asInteger();
    aPola.NAZWA = FPolaKWP.field(u"NAZWA").asString();
    aPola.KOD = FPolaKWP.field(u"KOD").asString();
    aPola.AKT = FPolaKWP.field(u"AKT").asString();
    aPola.UWAGI = FPolaKWP.field(u"UWAGI").asString();
    aPola.ID_TUH = FPolaKWP.field(u"ID_TUH").asInteger();
    aPola.ID_JM = FPolaKWP.field(u"ID_JM").asInteger();
}

void TMPodzespoly::CzyscPolaKWP(TPolaKWP& aPola) {
    aPola = TPolaKWP{};
}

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
    t.field(u"ID_INST").setAsInteger(GetIDInstance());
    t.field(u"ID_KWP").setAsInteger(aPola.ID_KWP);
    zapiszTekst(t, "NAZWA", aPola.NAZWA);
    zapiszTekst(t, "KOD", aPola.KOD);
    if (aPola.ID_JM == 0)
        t.field(u"ID_JM").clear();
    else
        t.field(u"ID_JM").setAsInteger(aPola.ID_JM);
    zapiszTekst(t, "AKT", aPola.AKT);
    t.field(u"ID_TUH").setAsInteger(aPola.ID_TUH);
    zapiszTekst(t, "UWAGI", aPola.UWAGI);
    t.post();
    QString error;
    ApplyUpdatesDataSet(t, error);
    if (!error.isEmpty()) throw Error(error);
    if (t.updatesPending()) t.commitUpdates();
    return t.field(u"ID_KWP").asInteger();
}

} // namespace vx
