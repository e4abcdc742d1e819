/*
 * Builds the inspections data model: Polish phrases for how late or how soon a row is due, a
 * registry that gives each (ID_RSR, ID_LZD) pair a stable positive integer key, the due table's
 * field layout with calculated columns, and the TMPrzeglady calls to the server. The KLUCZ field
 * asks the shared TKluczePrzegladow for a key each time it is evaluated, and Arkusz maps the
 * chosen keys back to pairs through the same registry. Keys therefore stay valid across reloads of
 * one model. A false answer from the server, or an empty print text, becomes an Error.
 */
#include "mobile/inspections/CMPrzeglady.h"

#include "dataset/convert.h"
#include "dataset/errors.h"
#include "mobile/platform/Formaty.h"
#include "mobile/platform/PrintOut.h"

#include <QDate>
#include <QMutexLocker>

namespace vx {

namespace {

QString tekstPola(const RecordView& r, QStringView pole) {
    return trimmed(r.asString(pole));
}

// A negative horizon (-1, every row) is sent as an empty string; 0 becomes "0" and 30 becomes
// "30".
QString horyzontTekst(int aHoryzont) {
    return aHoryzont < 0 ? QString() : QString::number(aHoryzont);
}

} // namespace

// Only exactly 1 takes the singular: 1 gives "1 dzień", while 0, 2 and 21 take "dni".
QString tekstDni(int aDni) {
    return QStringLiteral("%1 %2").arg(aDni).arg(aDni == 1 ? QStringLiteral("dzień") : QStringLiteral("dni"));
}

// The sign picks the phrase and the magnitude is passed on: 12 gives "zaległy 12 dni", 0 gives
// "dziś", -3 gives "za 3 dni".
QString tekstTerminu(int aZalegle) {
    if (aZalegle > 0) return QStringLiteral("zaległy ") + tekstDni(aZalegle);
    if (aZalegle == 0) return QStringLiteral("dziś");
    return QStringLiteral("za ") + tekstDni(-aZalegle);
}

// The boundaries are inclusive: 0 (today) through -7 falls in the 7-day group, -8 through -30 in
// the 30-day group, and -31 or less in "Później".
QString grupaTerminu(int aZalegle) {
    if (aZalegle > 0) return QStringLiteral("Zaległe");
    if (aZalegle >= -7) return QStringLiteral("W ciągu 7 dni");
    if (aZalegle >= -30) return QStringLiteral("W ciągu 30 dni");
    return QStringLiteral("Później");
}

// Polish plural: only exactly 1 is singular; a count ending in 2–4 takes "zaległe" unless its last
// two digits are 12–14. So 22 (2, 22) gives "zaległe", 112 (2, 12) gives "zaległych", and 21 or 0
// gives "zaległych".
QString tekstZaleglych(int aLiczba) {
    const int jednosci = aLiczba % 10, setki = aLiczba % 100;
    QString slowo;
    if (aLiczba == 1)
        slowo = QStringLiteral("zaległy");
    else if (jednosci >= 2 && jednosci <= 4 && (setki < 12 || setki > 14))
        slowo = QStringLiteral("zaległe");
    else
        slowo = QStringLiteral("zaległych");
    return QStringLiteral("%1 %2").arg(aLiczba).arg(slowo);
}

// Zero or a negative count gives the plain caption.
QString tytulPrzegladow(int aZalegle) {
    return aZalegle > 0 ? QStringLiteral("Przeglądy — ") + tekstZaleglych(aZalegle)
                        : QStringLiteral("Przeglądy");
}

// Key k is stored at FPary[k-1], so keys start at 1 and grow by one for each new pair. Asking
// again for a known pair returns its old key. Pairs are never removed. The mutex keeps the lookup
// and the insertion together, so one pair can never receive two keys.
int TKluczePrzegladow::klucz(int aIdRsr, int aIdLzd) {
    QMutexLocker lock(&FMutex);
    const QPair<int, int> para{aIdRsr, aIdLzd};
    if (const auto i = FKlucze.constFind(para); i != FKlucze.constEnd()) return *i;
    FPary.append(para);
    // The size after the append is the new key: the first pair gets 1, the second 2.
    const int k = int(FPary.size());
    FKlucze.insert(para, k);
    return k;
}

QPair<int, int> TKluczePrzegladow::para(int aKlucz) const {
    QMutexLocker lock(&FMutex);
    // Key 0, negative keys and keys never given all map to (0, 0); callers test first > 0.
    if (aKlucz < 1 || aKlucz > FPary.size()) return {0, 0};
    return FPary.at(aKlucz - 1);
}

FieldDefs layoutPrzeglady(const std::shared_ptr<TKluczePrzegladow>& aKlucze) {
    auto wyliczane = [](const char* nazwa, FieldType typ, std::function<QVariant(const RecordView&)> fn) {
        return FieldDef::calculated(QString::fromLatin1(nazwa), typ, std::move(fn));
    };
    return {FieldDef::integer(QStringLiteral("ID_INST"), true, true),
            FieldDef::integer(QStringLiteral("ID_RSR"), true, true),
            FieldDef::integer(QStringLiteral("ID_LZD"), true, true),
            FieldDef::string(QStringLiteral("NUMERID"), 15),
            FieldDef::string(QStringLiteral("MIEJSCOWOSC"), 50),
            FieldDef::string(QStringLiteral("ULICA"), 100),
            FieldDef::decimal(QStringLiteral("NGPS"), 18, 6),
            FieldDef::decimal(QStringLiteral("EGPS"), 18, 6),
            FieldDef::string(QStringLiteral("ZADANIE"), 50),
            FieldDef::integer(QStringLiteral("DNI")),
            FieldDef::date(QStringLiteral("OSTATNIO")),
            FieldDef::date(QStringLiteral("TERMIN")),
            FieldDef::integer(QStringLiteral("ZALEGLE")),
            wyliczane("KLUCZ", FieldType::Integer,
                      [aKlucze](const RecordView& r) {
                          // Evaluating a row registers its pair, so a row gets its key the first
                          // time it is read.
                          return aKlucze->klucz(int(r.asInteger(u"ID_RSR")), int(r.asInteger(u"ID_LZD")));
                      }),
            wyliczane("Grupa", FieldType::String,
                      [](const RecordView& r) { return grupaTerminu(int(r.asInteger(u"ZALEGLE"))); }),
            wyliczane("Slup", FieldType::String,
                      [](const RecordView& r) {
                          // Worked examples: "S12", "Kraków", "Długa" gives "S12 — Kraków, Długa";
                          // with no town it gives "S12 — Długa"; with no number it gives "Kraków,
                          // Długa"; with all three empty it gives an empty text.
                          const QString numer = tekstPola(r, u"NUMERID");
                          const QString miasto = tekstPola(r, u"MIEJSCOWOSC");
                          const QString ulica = tekstPola(r, u"ULICA");
                          QString adres = miasto;
                          if (!ulica.isEmpty())
                              adres += (adres.isEmpty() ? QString() : QStringLiteral(", ")) + ulica;
                          if (numer.isEmpty()) return adres;
                          return adres.isEmpty() ? numer : numer + QStringLiteral(" — ") + adres;
                      }),
            wyliczane("Opis", FieldType::String,
                      [](const RecordView& r) {
                          // A null date is tested before conversion and shows as "nigdy", e.g.
                          // "Wymiana · ostatnio: nigdy".
                          const QVariant ostatnio = r.value(r.fieldIndex(QStringLiteral("OSTATNIO")));
                          const QDate dzien = ostatnio.isNull() ? QDate() : dateOf(r.asDateTime(u"OSTATNIO"));
                          return tekstPola(r, u"ZADANIE") + QStringLiteral(" · ostatnio: ") +
                                 (dzien.isValid() ? ui::tekstDaty(dzien) : QStringLiteral("nigdy"));
                      }),
            wyliczane("Stan", FieldType::String,
                      [](const RecordView& r) { return tekstTerminu(int(r.asInteger(u"ZALEGLE"))); })};
}

// FKlucze must exist before setFieldDefs, because the layout's KLUCZ lambda captures it.
TMPrzeglady::TMPrzeglady(TServerMethodsClient* c)
    : TMobileVXSerwis(c), FKlucze(std::make_shared<TKluczePrzegladow>()) {
    FPrzeglady.setFieldDefs(layoutPrzeglady(FKlucze));
    FPrzeglady.setAutoCommitUpdates(true);
}

std::shared_ptr<TMPrzeglady> TMPrzeglady::Create(TServerMethodsClient* c) {
    return std::make_shared<TMPrzeglady>(c);
}

// The "PRZEGLADY" dataset of the answer replaces the contents of FPrzeglady.
void TMPrzeglady::WczytajPrzeglady(int aIdInst, const TFiltrPrzegladow& aFiltr) {
    TFDJSONDataSetsPtr b = client().GetPrzeglady(QString::number(aIdInst), horyzontTekst(aFiltr.Horyzont),
                                                 aFiltr.IdLzd, aFiltr.Miejscowosc);
    UpdateDataSet1(b.get(), FPrzeglady, QStringLiteral("PRZEGLADY"));
}

// Reads each row of the "HARMONOGRAM" dataset in order into a plain list with NAZWA trimmed; an
// empty dataset gives an empty list.
QList<TPozycjaHarmonogramu> TMPrzeglady::Harmonogram(int aIdInst) {
    MemTable t(QStringLiteral("mtHarmonogram"));
    TFDJSONDataSetsPtr b = client().GetHarmonogram(QString::number(aIdInst));
    UpdateDataSet1(b.get(), t, QStringLiteral("HARMONOGRAM"));
    QList<TPozycjaHarmonogramu> out;
    for (t.first(); !t.eof(); t.next())
        out.append({int(t.field(u"ID_LZD").asInteger()), trimmed(t.field(u"NAZWA").asString()),
                    int(t.field(u"DNI").asInteger())});
    return out;
}

// Stops at the first refusal; intervals sent before it are not rolled back.
void TMPrzeglady::ZapiszHarmonogram(int aIdInst, const QList<TPozycjaHarmonogramu>& aZmiany) {
    for (const TPozycjaHarmonogramu& p : aZmiany)
        if (!client().ZmienHarmonogram(QString::number(aIdInst), p.ID_LZD, p.DNI))
            throw Error(QStringLiteral("Serwer nie zapisał harmonogramu dla typu \"%1\"").arg(p.NAZWA));
}

TUstawieniaPrzegladow TMPrzeglady::Ustawienia(int aIdInst) {
    MemTable t(QStringLiteral("mtFirma"));
    TFDJSONDataSetsPtr b = client().GetUstawieniaFirmy(QString::number(aIdInst));
    UpdateDataSet1(b.get(), t, QStringLiteral("FIRMA"));
    TUstawieniaPrzegladow u;
    // With no row, the struct's defaults are returned: digest on, day 1, hour 7, empty texts.
    if (t.isEmpty()) return u;
    u.NAZWA = t.field(u"NAZWA").asString();
    u.EMAIL_BIURA = t.field(u"EMAIL_BIURA").asString();
    u.PRZEGLAD_WL = t.field(u"PRZEGLAD_WL").asInteger() != 0;
    u.PRZEGLAD_DZIEN = int(t.field(u"PRZEGLAD_DZIEN").asInteger());
    u.PRZEGLAD_GODZ = int(t.field(u"PRZEGLAD_GODZ").asInteger());
    return u;
}

void TMPrzeglady::ZapiszUstawienia(int aIdInst, const TUstawieniaPrzegladow& u) {
    if (!client().ZmienUstawieniaFirmy(QString::number(aIdInst), u.NAZWA, trimmed(u.EMAIL_BIURA),
                                       u.PRZEGLAD_WL, u.PRZEGLAD_DZIEN, u.PRZEGLAD_GODZ))
        throw Error(QStringLiteral("Serwer nie zapisał ustawień zestawienia przeglądów"));
}

// Keys become lines "ID_RSR;ID_LZD": keys 3 and 5 for pairs (12, 4) and (12, 7) send "12;4\n12;7".
// Unknown keys are skipped. An empty key list sends an empty text alongside the filter.
QByteArray TMPrzeglady::Arkusz(int aIdInst, const QList<int>& aKlucze, const TFiltrPrzegladow& aFiltr) {
    QStringList pary;
    for (int k : aKlucze) {
        const QPair<int, int> p = FKlucze->para(k);
        if (p.first > 0) pary << QStringLiteral("%1;%2").arg(p.first).arg(p.second);
    }
    const QString tekst =
        client().WydrukPrzeglady(QString::number(aIdInst), pary.join(u'\n'), horyzontTekst(aFiltr.Horyzont),
                                 aFiltr.IdLzd, aFiltr.Miejscowosc);
    if (tekst.isEmpty()) throw Error(QStringLiteral("Brak wydruku arkusza przeglądów"));
    return ui::printOutBytes(tekst);
}

TLicznikiPrzegladow TMPrzeglady::Liczniki(int aIdInst) {
    const QList<int> l = client().LicznikiPrzegladow(QString::number(aIdInst));
    // value() gives 0 for any figure missing from a short answer.
    return {l.value(0), l.value(1), l.value(2)};
}

} // namespace vx
