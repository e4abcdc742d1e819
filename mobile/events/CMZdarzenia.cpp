#include "mobile/events/CMZdarzenia.h"

#include "dataset/convert.h"
#include "dataset/errors.h"
#include "mobile/core/FNTabela.h"
#include "mobile/core/PolaRekordu.h"
#include "mobile/platform/Formaty.h"
#include "mobile/platform/MemoText.h"
#include "mobile/platform/OpenPDF.h"
#include "mobile/platform/PrintOut.h"
#include "mobile/platform/TextSearch.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QStringMatcher>

namespace vx {

namespace {

const PolaRekordu<TPolaRZD>
    kPolaRZD(PoleRekordu{u"ID_INST", &TPolaRZD::ID_INST, ZapisPola::Firma},
             PoleRekordu{u"ID_RZD", &TPolaRZD::ID_RZD}, PoleRekordu{u"ID_RSR", &TPolaRZD::ID_RSR},
             PoleRekordu{u"ID_LZD", &TPolaRZD::ID_LZD}, PoleRekordu{u"NAZWA", &TPolaRZD::NAZWA},
             PoleRekordu{u"UWAGI", &TPolaRZD::UWAGI}, PoleRekordu{u"ID_TUH", &TPolaRZD::ID_TUH},
             PoleRekordu{u"DATAOPER", &TPolaRZD::DATAOPER, ZapisPola::Data});

const PolaRekordu<TPolaLZD> kPolaLZD(PoleRekordu{u"ID_LZD", &TPolaLZD::ID_LZD},
                                     PoleRekordu{u"NAZWA", &TPolaLZD::NAZWA},
                                     PoleRekordu{u"UWAGI", &TPolaLZD::UWAGI});

QString data(const QVariant& v) {
    return v.isValid() ? ui::tekstDaty(v.toDate()) : QString();
}

// "date-type" of an events row, from the stored date and the type's name.
QString detal(const QVariant& dataOper, const QString& zadanie) {
    return trimmed(data(dataOper)) + u'-' + trimmed(zadanie);
}

} // namespace

FieldDefs layoutZdarzenia() {
    FieldDefs f{FieldDef::integer(QStringLiteral("ID_INST"), true, true),
                FieldDef::integer(QStringLiteral("ID_RZD")),
                FieldDef::integer(QStringLiteral("ID_RSR")),
                FieldDef::integer(QStringLiteral("ID_LZD")),
                FieldDef::string(QStringLiteral("NAZWA"), 50),
                FieldDef::memo(QStringLiteral("UWAGI")),
                FieldDef::integer(QStringLiteral("ID_TUH")),
                FieldDef::date(QStringLiteral("DATAOPER")),
                FieldDef::string(QStringLiteral("ZADANIE"), 50),
                FieldDef::string(QStringLiteral("NUMERID"), 15),
                FieldDef::string(QStringLiteral("MIEJSCOWOSC"), 50),
                FieldDef::string(QStringLiteral("ULICA"), 100)};
    f << FieldDef::calculated(QStringLiteral("SUwagi"), FieldType::String, [](const RecordView& r) {
        return QVariant(ui::poleDoMemo(r.asString(u"UWAGI")));
    });
    f << FieldDef::calculated(QStringLiteral("SDataOper"), FieldType::String,
                              [](const RecordView& r) { return QVariant(data(r.value(u"DATAOPER"))); });
    f << FieldDef::calculated(QStringLiteral("SDetail"), FieldType::String, [](const RecordView& r) {
        return QVariant(detal(r.value(u"DATAOPER"), r.asString(u"ZADANIE")));
    });
    f << FieldDef::calculated(QStringLiteral("SNazwaSl"), FieldType::String, [](const RecordView& r) {
        return QVariant(trimmed(r.asString(u"NUMERID")) + QStringLiteral("; ") +
                        trimmed(r.asString(u"MIEJSCOWOSC")) + u';' + trimmed(r.asString(u"ULICA")));
    });
    return f;
}

namespace szukanie {

namespace {
// Case-insensitive comparison folds both sides without writing a lower-cased copy of every value:
// for the letters a user types (Polish ones included) it agrees with lower-casing the value by
// the locale, and with the search table made once per search it keeps a search over a hundred
// thousand events within a keystroke's pause.
using Szukacz = std::shared_ptr<const QStringMatcher>;
Szukacz szukacz(const QString& szukany) {
    return std::make_shared<const QStringMatcher>(ui::foldForSearch(szukany), Qt::CaseInsensitive);
}
// The matcher holds the folded search text; a value with letters outside ASCII is folded too.
bool zawiera(const QStringMatcher& m, const QString& tekst) {
    return m.indexIn(tekst) >= 0 || (ui::needsFolding(tekst) && m.indexIn(ui::foldForSearch(tekst)) >= 0);
}
bool zawiera(const QStringMatcher& m, const RecordView& r, int field) {
    return zawiera(m, r.value(field).toString()); // NULL: an empty text
}
} // namespace

std::function<bool(const RecordView&)> zdarzenia(const MemTable& aTabela, const QString& szukany) {
    if (szukany.isEmpty()) return [](const RecordView&) { return true; };
    const int nazwa = aTabela.fieldIndex(u"NAZWA"), uwagi = aTabela.fieldIndex(u"UWAGI"),
              dataOper = aTabela.fieldIndex(u"DATAOPER"), zadanie = aTabela.fieldIndex(u"ZADANIE"),
              idLzd = aTabela.fieldIndex(u"ID_LZD"), idRsr = aTabela.fieldIndex(u"ID_RSR"),
              numer = aTabela.fieldIndex(u"NUMERID"), miasto = aTabela.fieldIndex(u"MIEJSCOWOSC"),
              ulica = aTabela.fieldIndex(u"ULICA");
    // The type's name and the column's number, town and street come with the type's and the
    // column's key: a log of many events on few columns, types and days answers each
    // (day, type) and each column once per search instead of once a row.
    auto detale = std::make_shared<QHash<QPair<qint64, int>, bool>>();
    auto slupy = std::make_shared<QHash<int, bool>>();
    const Szukacz m = szukacz(szukany);
    return [=](const RecordView& r) {
        if (zawiera(*m, r, nazwa) || zawiera(*m, r, uwagi)) return true;
        const QVariant dzien = r.value(dataOper);
        const QPair<qint64, int> dzienTyp{dzien.isValid() ? dzien.toDate().toJulianDay() : LLONG_MIN,
                                          r.value(idLzd).toInt()};
        auto d = detale->constFind(dzienTyp);
        if (d == detale->cend()) // SDetail, "date-type": the text may run across the dash
            d = detale->insert(dzienTyp, zawiera(*m, detal(dzien, r.value(zadanie).toString())));
        if (*d) return true;
        const int slup = r.value(idRsr).toInt();
        auto s = slupy->constFind(slup);
        if (s == slupy->cend())
            s = slupy->insert(slup, zawiera(*m, r, numer) || zawiera(*m, r, miasto) || zawiera(*m, r, ulica));
        return *s;
    };
}

} // namespace szukanie

TMZdarzenia::TMZdarzenia(TServerMethodsClient* aServerMethodsClient, MemTable* aPolaRZD, MemTable* aPolaLZD)
    : TMobileVXSerwis(aServerMethodsClient), FPolaRZD(aPolaRZD), FPolaLZD(aPolaLZD) {
    FZdarzenia.setFieldDefs(layoutZdarzenia());
    FLRejestr.setFieldDefs(layoutListaRSR());
}

IMZdarzeniaPtr TMZdarzenia::Create(TServerMethodsClient* aServerMethodsClient) {
    return std::make_shared<TMZdarzenia>(aServerMethodsClient);
}

MemTable& TMZdarzenia::polaRZD() {
    return tabelaModelu(FPolaRZD, &TdmTabela::mtPolaRZD);
}

MemTable& TMZdarzenia::polaLZD() {
    return tabelaModelu(FPolaLZD, &TdmTabela::mtPolaLZD);
}

void TMZdarzenia::PobierzListeLZD(QString& aLista) {
    aLista = client().ListaLZD();
}

void TMZdarzenia::WczytajLZD(int aIdLzd, TPolaLZD& aPola) {
    WczytajRekord(polaLZD(), QStringLiteral("ID_LZD"), QString::number(aIdLzd), kPolaLZD, aPola);
}

QString TMZdarzenia::NazwaLZD(int aIdLzd) {
    TPolaLZD pola;
    WczytajLZD(aIdLzd, pola);
    return trimmed(pola.NAZWA);
}

int TMZdarzenia::IdLZD(const QString& aNazwa) {
    MemTable& t = polaLZD();
    GetDataSet(t, QStringLiteral("NAZWA"), aNazwa);
    if (!t.isOpen() || t.isEmpty()) return 0;
    return t.current().asInteger(u"ID_LZD");
}

int TMZdarzenia::IndeksNaLiscie(const QString& aLista, const QString& aTekst) {
    return ui::indeksLinii(aLista, aTekst);
}

void TMZdarzenia::WczytajRZD(int aIdRzd, TPolaRZD& aPola) {
    MemTable& t = polaRZD();
    GetDataSet(t, QStringLiteral("ID_RZD"), QString::number(aIdRzd));
    if (!t.isOpen()) t.open();
    kPolaRZD.czytajBiezacy(t, aPola);
}

void TMZdarzenia::CzyscPolaRZD(TPolaRZD& aPola) {
    aPola = TPolaRZD{};
    aPola.ID_INST = GetIDInstance();
}

int TMZdarzenia::ZapiszRZD(TOper aOper, TPolaRZD& aPola) {
    if (aOper == TOper::opNone) throw Error(QStringLiteral("Brak operacji zapisu zdarzenia"));
    // A type key 0 names no type: the server would refuse it, and a record without one is lost.
    if (aPola.ID_LZD <= 0) throw Error(QStringLiteral("Wybierz typ zdarzenia."));
    if (aPola.ID_RSR <= 0) throw Error(QStringLiteral("Zdarzenie musi należeć do słupa."));

    MemTable& t = polaRZD();
    PrzygotujRekord(t, aOper, QStringLiteral("RZD"), QStringLiteral("ID_RZD"), aPola.ID_RZD,
                    QStringLiteral("Zdarzenie %1 nie istnieje").arg(aPola.ID_RZD));
    try {
        kPolaRZD.zapisz(t, aPola, GetIDInstance());
    } catch (...) {
        t.cancel();
        throw;
    }
    ZapiszRekord(t);
    return t.current().asInteger(u"ID_RZD");
}

void TMZdarzenia::PobierzRaportRZD(int aIdInst, int aIdRzd, QByteArray& aDane) {
    aDane.clear();
    const QString tekst = client().WydrukRzd(QString::number(aIdInst), QString::number(aIdRzd));
    if (tekst.isEmpty()) throw Error(kBrakRaportu);
    aDane = ui::printOutBytes(tekst);
}

void TMZdarzenia::OtworzRaportRZD(const QByteArray& aDane) {
    TOpenPDF::Open(ui::savePrintOut(aDane));
}

} // namespace vx
