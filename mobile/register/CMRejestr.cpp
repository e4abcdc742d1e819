/*
 * Implements the register model over the data module's single-record tables and the server client.
 * Records move between the structs and mtPolaRSR or mtPolaLWP through the kPolaRSR and kPolaLWP
 * field maps. Every save first goes through doZapisu, which drops pending changes and either
 * appends under a key or edits the loaded row, and only then does ZapiszRekord post it.
 * PrzenumerujRSR builds on NumerRSR and ZapiszRSR and retries with fresh server numbers when a
 * number is taken. Print-outs arrive as text and are checked and turned into PDF bytes; saving and
 * opening them is a separate step.
 */
#include "mobile/register/CMRejestr.h"

#include "dataset/convert.h"
#include "dataset/errors.h"
#include "mobile/catalogue/CMPodzespoly.h"
#include "mobile/core/FNTabela.h"
#include "mobile/core/PolaRekordu.h"
#include "mobile/platform/Formaty.h"
#include "mobile/platform/MemoText.h"
#include "mobile/platform/OpenPDF.h"
#include "mobile/platform/PrintOut.h"
#include "mobile/platform/TextSearch.h"

#include <QDate>
#include <QLocale>
#include <cmath>

namespace vx {

namespace {

// The refusal for an empty print-out text, shared by both QR print-outs.
const QString kBrakWydruku = QStringLiteral("Brak pliku wydruku QR do pobrania");

// Maps each column field name to its TPolaRSR member; ID_INST is marked Firma and DATAMTZ Data,
// and the rest carry no ZapisPola mark.
const PolaRekordu<TPolaRSR> kPolaRSR(
    PoleRekordu{u"ID_INST", &TPolaRSR::ID_INST, ZapisPola::Firma}, PoleRekordu{u"ID_RSR", &TPolaRSR::ID_RSR},
    PoleRekordu{u"NUMERID", &TPolaRSR::NUMERID}, PoleRekordu{u"MIEJSCOWOSC", &TPolaRSR::MIEJSCOWOSC},
    PoleRekordu{u"ULICA", &TPolaRSR::ULICA}, PoleRekordu{u"UWAGI", &TPolaRSR::UWAGI},
    PoleRekordu{u"NGPS", &TPolaRSR::NGPS}, PoleRekordu{u"EGPS", &TPolaRSR::EGPS},
    PoleRekordu{u"TYP", &TPolaRSR::TYP}, PoleRekordu{u"ZASILANIE", &TPolaRSR::ZASILANIE},
    PoleRekordu{u"DATAMTZ", &TPolaRSR::DATAMTZ, ZapisPola::Data}, PoleRekordu{u"ID_TUH", &TPolaRSR::ID_TUH},
    PoleRekordu{u"AKT", &TPolaRSR::AKT}, PoleRekordu{u"NUM", &TPolaRSR::NUM});

// An empty memo is an empty text, never NULL; a state never set is NULL.
const PolaRekordu<TPolaLWP> kPolaLWP(PoleRekordu{u"ID_INST", &TPolaLWP::ID_INST, ZapisPola::Firma},
                                     PoleRekordu{u"ID_LWP", &TPolaLWP::ID_LWP},
                                     PoleRekordu{u"ID_KWP", &TPolaLWP::ID_KWP},
                                     PoleRekordu{u"ID_RSR", &TPolaLWP::ID_RSR},
                                     PoleRekordu{u"ILOSC", &TPolaLWP::ILOSC},
                                     PoleRekordu{u"NS", &TPolaLWP::NS},
                                     PoleRekordu{u"UWAGI", &TPolaLWP::UWAGI, ZapisPola::PustyTekst},
                                     PoleRekordu{u"STAT", &TPolaLWP::STAT, ZapisPola::ZeroNull});

// A calculated string field whose value fn computes from the row.
FieldDef wyliczane(const char* name, std::function<QVariant(const RecordView&)> fn) {
    return FieldDef::calculated(QString::fromLatin1(name), FieldType::String, std::move(fn));
}

// The layout of a column's equipment positions: the stored fields, plus Kartoteka (card name with
// code) and SIlosc (quantity with unit); SUwagi always yields a null value.
FieldDefs ukladPozycji() {
    return {keyField("ID_INST"),
            requiredField("ID_LWP"),
            keyField("ID_KWP"),
            requiredField("ID_RSR"),
            FieldDef::decimal("ILOSC", 18, 3),
            FieldDef::string("NS", 50),
            FieldDef::memo("UWAGI"),
            FieldDef::string("NAZWA", 50),
            FieldDef::string("KOD", 20),
            FieldDef::integer("ID_TUH"),
            FieldDef::fixedString("AKT", 1),
            FieldDef::integer("ID_JM"),
            FieldDef::fixedString("JM", 4),
            wyliczane("Kartoteka",
                      [](const RecordView& r) {
                          return QVariant(nazwaKartoteki(r.asString(u"NAZWA"), r.asString(u"KOD")));
                      }),
            wyliczane("SIlosc",
                      [](const RecordView& r) {
                          return QVariant(iloscZJednostka(r.asFloat(u"ILOSC"), r.asString(u"JM")));
                      }),
            wyliczane("SUwagi", [](const RecordView&) { return QVariant(); })};
}

void listaEkranu(MemTable& t, const FieldDefs& defs) {
    t.setFieldDefs(defs);
    t.setAutoCommitUpdates(true);
}

QString pdfZTekstu(const QString& text) {
    // Only emptiness is checked here; printOutBytes then refuses a text that does not start with
    // %PDF- or that holds a character above 255.
    if (text.isEmpty()) throw Error(kBrakWydruku);
    return text;
}

} // namespace

FieldDefs layoutListaRSR() {
    FieldDefs f = layoutRSR();
    f.removeIf([](const FieldDef& d) { return d.name == u"NUM"; }); // the list carries no NUM
    f << wyliczane("Nazwa", [](const RecordView& r) {
        return QVariant(nazwaSlupa(r.asString(u"MIEJSCOWOSC"), r.asString(u"ULICA")));
    }) << wyliczane("SUwagi", [](const RecordView& r) {
        return QVariant(ui::poleDoMemo(r.asString(u"UWAGI")));
    }) << wyliczane("SGps", [](const RecordView& r) {
        return QVariant(ui::tekstGps(r.asFloat(u"NGPS"), r.asFloat(u"EGPS")));
    }) << wyliczane("SDataMTZ", [](const RecordView& r) {
        // A zero or invalid mounting date gives an empty text, so the zero date is never shown as
        // a date.
        const TDateTime d = r.asDateTime(u"DATAMTZ");
        return QVariant(d != 0 && dateOf(d).isValid() ? QLocale().toString(dateOf(d), QLocale::ShortFormat)
                                                      : QString());
    });
    return f;
}

std::function<bool(const RecordView&)> filtrRejestru(const QString& aTekst, const MemTable& aRejestr) {
    const QString tekst = ui::foldForSearch(aTekst);
    // An empty text, or one that folds to empty, keeps every row.
    if (tekst.isEmpty()) return [](const RecordView&) { return true; };
    if (tekst.startsWith(u'#')) {
        // The field indices are looked up once, so the filter holds only for rows laid out like
        // aRejestr.
        const int id = aRejestr.fieldIndex(u"ID_RSR");
        return [klucz = tekst.mid(1), id](const RecordView& r) {
            // The key is compared as text with the row's integer: "#12" finds key 12, "#012" finds
            // nothing, and a bare "#" matches no row.
            return !klucz.isEmpty() && klucz == QString::number(r.value(id).toInt());
        };
    }
    const int pola[] = {aRejestr.fieldIndex(u"NUMERID"), aRejestr.fieldIndex(u"MIEJSCOWOSC"),
                        aRejestr.fieldIndex(u"ULICA")};
    // Case and diacritics folded on both sides; a value without letters outside ASCII is compared
    // without a folded copy.
    return [tekst, a = pola[0], b = pola[1], c = pola[2]](const RecordView& r) {
        for (int f : {a, b, c})
            if (ui::containsFolded(r.value(f).toString(), tekst)) return true;
        return false;
    };
}

TServerMethodsClient& klient(const IMRejestrPtr& model) {
    TServerMethodsClient* c = model->GetServerMethodsClient();
    if (!c) throw Error(QStringLiteral("Brak połączenia z serwerem"));
    return *c;
}

QString nazwaSlupa(const QString& aMiejscowosc, const QString& aUlica) {
    // Both parts are trimmed: " Łódź " and "Długa 5 " give "Łódź; Długa 5"; two empty parts still
    // give "; ".
    return trimmed(aMiejscowosc) + QStringLiteral("; ") + trimmed(aUlica);
}

QString opisSlupa(const QString& aNumer, const QString& aMiejscowosc, const QString& aUlica) {
    return trimmed(aNumer) + QStringLiteral(", ") + nazwaSlupa(aMiejscowosc, aUlica);
}

QString nazwaKartoteki(const QString& aNazwa, const QString& aKod) {
    // The code is tested trimmed but appended as given: "Lampa" and "L1" give "Lampa ;L1", while a
    // blank code gives just "Lampa".
    return trimmed(aKod).isEmpty() ? aNazwa : aNazwa + QStringLiteral(" ;") + aKod;
}

QString iloscZJednostka(double aIlosc, const QString& aJm) {
    return ui::tekstIlosci(aIlosc, aJm);
}

TMRejestr::TMRejestr(TServerMethodsClient* c) : TMobileVXSerwis(c) {
    // Each screen table gets its layout once, when the model is made.
    listaEkranu(FRejestr, layoutListaRSR());
    listaEkranu(FPozPodz, ukladPozycji());
    listaEkranu(FListaPodz, layoutListaKWP()); // the catalogue list row, Kartoteka its card name
}

IMRejestrPtr TMRejestr::Create(TServerMethodsClient* c) {
    return std::make_shared<TMRejestr>(c);
}

QString TMRejestr::NumerRSR(int aNum, int aRok) {
    int num = aNum;
    // Zero or a negative number is replaced by the server's next one for this tenant and year.
    if (num <= 0) num = strToInt(client().NumNext(QString::number(GetIDInstance()), QString::number(aRok)));
    // The magnitude is taken in 64 bits, so even INT_MIN has a positive absolute value. It is
    // padded to at least five digits: 42 with 2025 gives "00042-2025", while 123456 keeps all six
    // digits.
    const QString digits = QStringLiteral("%1").arg(qAbs(qint64(num)), 5, 10, QLatin1Char('0'));
    // A negative number from the server keeps its sign in front: -7 gives "-00007-2025".
    return (num < 0 ? QStringLiteral("-") : QString()) + digits + u'-' + QString::number(aRok);
}

bool TMRejestr::PrzenumerujRSR(TPolaRSR& aPola) {
    // Nothing is renumbered without a stored key and a mounting date.
    if (aPola.ID_RSR <= 0 || aPola.DATAMTZ <= 0) return false;
    int rok = dateOf(aPola.DATAMTZ).year();
    // A date that still falls in 1899 takes the current year instead.
    if (rok == 1899) rok = QDate::currentDate().year();
    // The number comes from NUMERID when that converts to a non-zero integer, else from NUM, else
    // from the server.
    int numer = strToIntDef(aPola.NUMERID, 0);
    if (numer == 0) numer = aPola.NUM;
    if (numer == 0)
        numer = strToInt(client().NumNext(QString::number(GetIDInstance()), QString::number(rok)));
    // A few tries: each refusal draws a number the server had free a moment ago.
    for (int proba = 0;; ++proba) {
        const QString numerId = NumerRSR(numer, rok);
        // When the column is already numbered this way, nothing is saved and false is answered;
        // the same holds on a later pass against the reloaded record.
        if (numer == aPola.NUM && numerId == aPola.NUMERID) return false;
        // The save works on a copy, so aPola changes only once the server accepts it.
        TPolaRSR p = aPola;
        p.NUM = numer;
        p.NUMERID = numerId;
        try {
            ZapiszRSR(TOper::opEdit, p);
            aPola = p;
            return true;
        } catch (const Error& e) {
            // Only the server's duplicate-number refusal for this exact text is retried, and only
            // while proba is below 5. At most six saves are tried, and the sixth refusal is
            // rethrown.
            if (proba >= 5 ||
                !e.message().startsWith(QStringLiteral("Numer %1 ma już inny słup").arg(numerId)))
                throw;
        }
        WczytajRSR(aPola.ID_RSR, aPola); // the refused attempt's row goes; the stored one is edited
        numer = strToInt(client().NumNext(QString::number(GetIDInstance()), QString::number(rok)));
    }
}

void TMRejestr::WczytajRSR(int aIdRsr, TPolaRSR& aPola) {
    WczytajRekord(dmTabela->mtPolaRSR, QStringLiteral("ID_RSR"), QString::number(aIdRsr), kPolaRSR, aPola);
}

void TMRejestr::CzyscPolaRSR(TPolaRSR& aPola) {
    aPola = TPolaRSR();
}

void TMRejestr::doZapisu(MemTable& t, TOper aOper, int& aKlucz, const QString& aKod, const QString& aBrak) {
    // A save starts from the record as loaded: a retry after a refusal must not send the refused
    // row a second time beside the new one.
    if (!t.isOpen()) throw Error(QStringLiteral("Tabela %1 nie została wczytana").arg(t.name()));
    t.cancel();
    t.cancelUpdates();
    if (aOper == TOper::opAppend) {
        t.append();
        // A key issued for an earlier, refused attempt stays this record's key.
        if (aKlucz <= 0) aKlucz = client().GetNewId(aKod);
    } else {
        // Editing needs the loaded record; an empty table means the record went away, and that is
        // reported as aBrak.
        if (t.isEmpty()) throw Error(aBrak);
        t.edit();
    }
}

int TMRejestr::ZapiszRSR(TOper aOper, TPolaRSR& aPola) {
    MemTable& t = dmTabela->mtPolaRSR;
    doZapisu(t, aOper, aPola.ID_RSR, QStringLiteral("RSR"), QStringLiteral("Słupa nie ma już w rejestrze"));
    kPolaRSR.zapisz(t, aPola, GetIDInstance());
    ZapiszRekord(t);
    // The key is read back from the table's current row after the post, not from aPola.
    return t.current().asInteger(u"ID_RSR");
}

void TMRejestr::PobierzWydrukQR(int aIdInst, int aIdRsr, QByteArray& aDane) {
    // Cleared first, so a failed fetch leaves no earlier print-out in aDane.
    aDane.clear();
    const QString text = client().WydrukQR(QString::number(aIdInst), QString::number(aIdRsr));
    aDane = ui::printOutBytes(pdfZTekstu(text));
}

void TMRejestr::OtworzWydrukQR(const QByteArray& aDane) {
    // The file is written first, and the opener gets the path that savePrintOut answers.
    TOpenPDF::Open(ui::savePrintOut(aDane));
}

void TMRejestr::PobierzPozPodz(MemTable& aDataSet, int aIdInst, int aIdRsr) {
    if (aDataSet.isOpen()) aDataSet.close();
    TFDJSONDataSetsPtr bundle = client().GetPozPodz(QString::number(aIdInst), QString::number(aIdRsr));
    UpdateDataSet(bundle.get(), aDataSet);
}

void TMRejestr::WczytajLWP(int aIdLwp, TPolaLWP& aPola) {
    WczytajRekord(dmTabela->mtPolaLWP, QStringLiteral("ID_LWP"), QString::number(aIdLwp), kPolaLWP, aPola);
}

void TMRejestr::CzyscPolaLWP(TPolaLWP& aPola) {
    aPola = TPolaLWP();
    // The tenant is set after the reset and is the only non-zero field.
    aPola.ID_INST = GetIDInstance();
}

int TMRejestr::ZapiszLWP(TOper aOper, TPolaLWP& aPola) {
    MemTable& t = dmTabela->mtPolaLWP;
    doZapisu(t, aOper, aPola.ID_LWP, QStringLiteral("LWP"),
             QStringLiteral("Pozycji wyposażenia nie ma już na słupie"));
    kPolaLWP.zapisz(t, aPola, GetIDInstance());
    ZapiszRekord(t);
    return t.current().asInteger(u"ID_LWP");
}

int TMRejestr::DodajPozycjeLWP(const QString& aListIdKwp, int aIdRsr) {
    // The server answers, as text, how many positions it made.
    return strToInt(
        client().GenerujPozycjeLWP(QString::number(GetIDInstance()), aListIdKwp, QString::number(aIdRsr)));
}

void TMRejestr::PobierzEtykietyQR(int aIdInst, const QList<int>& aIdRsr, QByteArray& aDane) {
    aDane.clear();
    QString list;
    for (int id : aIdRsr)
        list += QString::number(id) + kKoniecLinii;
    const QString text = client().WydrukQRLista(QString::number(aIdInst), list);
    // The same checks as for the single label: pdfZTekstu refuses an empty text and printOutBytes
    // a non-PDF one.
    aDane = ui::printOutBytes(pdfZTekstu(text));
}

} // namespace vx
