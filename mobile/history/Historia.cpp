/*
 * Turns the server's history, journal and trash rows into text a person reads. The two layouts put
 * calculated string fields after the raw ones, and each calculated field builds its text from that
 * row's raw fields: dates, who acted, the event's and the record's names, and the list of changes.
 * Fixed tables name event kinds, table codes and fields, and leave unknown codes as they came. The
 * trash period is held in one atomic, which okresKosza reads, ustawOkresKosza writes and the
 * delete-question sentences quote.
 */
#include "mobile/history/Historia.h"

#include "dataset/convert.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>

namespace vx::historia {

namespace {

// Holds 30 days until a positive period is stored. Relaxed ordering is enough because only this
// one number is shared, with no other data that must be seen alongside it.
std::atomic<int> g_okresKosza{30};

// A null field gives an empty string rather than a formatted date; czas keeps hours and minutes,
// while data below keeps only the day.
QString czas(const RecordView& r, QStringView aPole) {
    if (r.isNull(r.fieldIndex(aPole))) return {};
    return dateTimeOf(r.asDateTime(aPole)).toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

QString data(const RecordView& r, QStringView aPole) {
    if (r.isNull(r.fieldIndex(aPole))) return {};
    return dateTimeOf(r.asDateTime(aPole)).toString(QStringLiteral("dd.MM.yyyy"));
}

QString wartosc(const QJsonValue& v) {
    if (v.isNull() || v.isUndefined()) return QStringLiteral("—");
    // QJsonDocument holds only an array or an object, so a non-string value is wrapped in a
    // one-element array, written compactly, and the brackets are cut off: 5 becomes "[5]" and then
    // "5".
    QString s = v.isString() ? v.toString()
                             : QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact))
                                   .mid(1)
                                   .chopped(1);
    // Remarks keep their line breaks in the record; on one line of the list they read as spaces.
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ');
    // The \r\n pair is replaced before a lone \n, so a Windows break gives one space ("a\r\nb" →
    // "a b"). A value that is empty after trimming shows as "—", the same as null.
    s = s.trimmed();
    return s.isEmpty() ? QStringLiteral("—") : s;
}

// Who made a change: the user's name; a user deleted since by the key the row keeps; a row
// without a user was written by the server's own job.
QString kto(const RecordView& r) {
    const QString nazwa = r.asString(u"KTO").trimmed();
    if (!nazwa.isEmpty()) return nazwa;
    if (r.isNull(r.fieldIndex(u"ID_TUH"))) return QStringLiteral("serwer");
    // A name made only of spaces counts as absent; with ID_TUH 77 the row reads "użytkownik #77".
    return QStringLiteral("użytkownik #%1").arg(r.asInteger(u"ID_TUH"));
}

FieldDef tekst(const char* aNazwa, std::function<QVariant(const RecordView&)> aFn) {
    return FieldDef::calculated(QString::fromLatin1(aNazwa), FieldType::String, std::move(aFn));
}

} // namespace

FieldDefs layoutHistorii() {
    FieldDefs f{FieldDef::integer(QStringLiteral("ID_HIS"), true, true),
                FieldDef::string(QStringLiteral("TABELA"), 8),
                FieldDef::integer(QStringLiteral("KLUCZ")),
                FieldDef::fixedString(QStringLiteral("RODZAJ"), 1),
                FieldDef::integer(QStringLiteral("ID_TUH")),
                FieldDef::string(QStringLiteral("KTO"), 101),
                FieldDef::dateTime(QStringLiteral("KIEDY")),
                FieldDef::memo(QStringLiteral("ZMIANY"))};
    f << tekst("SKIEDY", [](const RecordView& r) { return QVariant(czas(r, u"KIEDY")); });
    f << tekst("SNAGLOWEK", [](const RecordView& r) {
        return QVariant(QStringLiteral("%1 · %2 · %3")
                            .arg(czas(r, u"KIEDY"), kto(r), nazwaZdarzenia(r.asString(u"RODZAJ"))));
    });
    f << tekst("SZMIANY", [](const RecordView& r) {
        // SZMIANY and SZMIANYWIERSZE hold the same changes, joined by "; " for one list line and
        // by line breaks for a page showing one entry whole.
        return QVariant(opisZmian(r.asString(u"ZMIANY"), r.asString(u"RODZAJ"), QStringLiteral("; ")));
    });
    f << tekst("SZMIANYWIERSZE", [](const RecordView& r) {
        return QVariant(opisZmian(r.asString(u"ZMIANY"), r.asString(u"RODZAJ"), QStringLiteral("\n")));
    });
    f << tekst("SRZECZ", [](const RecordView& r) {
        return QVariant(
            QStringLiteral("%1 #%2").arg(nazwaRzeczy(r.asString(u"TABELA"))).arg(r.asInteger(u"KLUCZ")));
    });
    return f;
}

FieldDefs layoutKosza() {
    FieldDefs f{FieldDef::integer(QStringLiteral("ID_KOSZ"), true, true),
                FieldDef::string(QStringLiteral("TABELA"), 8),
                FieldDef::integer(QStringLiteral("KLUCZ")),
                FieldDef::string(QStringLiteral("OPIS"), 255),
                FieldDef::integer(QStringLiteral("ID_TUH")),
                FieldDef::string(QStringLiteral("KTO"), 101),
                FieldDef::dateTime(QStringLiteral("KIEDY")),
                FieldDef::dateTime(QStringLiteral("USUNIECIE"))};
    f << tekst("SRODZAJ", [](const RecordView& r) { return QVariant(nazwaRzeczy(r.asString(u"TABELA"))); });
    f << tekst("SKTO", [](const RecordView& r) {
        // KIEDY keeps its time and USUNIECIE only its day; a null one leaves its part empty.
        return QVariant(
            QStringLiteral("%1, %2 · w koszu do %3").arg(kto(r), czas(r, u"KIEDY"), data(r, u"USUNIECIE")));
    });
    return f;
}

QString nazwaZdarzenia(QStringView aRodzaj) {
    // Only the first letter decides. An empty code becomes a null QChar, falls to the default and
    // comes back empty, and any other letter returns the whole code unchanged.
    const QChar k = aRodzaj.isEmpty() ? QChar() : aRodzaj.front();
    switch (k.unicode()) {
    case u'I':
        return QStringLiteral("dodanie");
    case u'U':
        return QStringLiteral("zmiana");
    case u'D':
        return QStringLiteral("usunięcie do kosza");
    case u'R':
        return QStringLiteral("przywrócenie z kosza");
    case u'E':
        return QStringLiteral("usunięcie trwałe");
    default:
        return aRodzaj.toString();
    }
}

QString nazwaRzeczy(QStringView aTabela) {
    static const QHash<QString, QString> nazwy{{QStringLiteral("RSR"), QStringLiteral("słup")},
                                               {QStringLiteral("RZD"), QStringLiteral("zdarzenie")},
                                               {QStringLiteral("PIC"), QStringLiteral("zdjęcie/dokument")},
                                               {QStringLiteral("KWP"), QStringLiteral("karta")},
                                               {QStringLiteral("LWP"), QStringLiteral("wyposażenie")}};
    // The lookup trims the code, but the fallback returns it untrimmed: "RSR " gives "słup", while
    // an unknown "ABC " stays "ABC ".
    return nazwy.value(aTabela.trimmed().toString(), aTabela.toString());
}

QString nazwaPola(const QString& aPole) {
    static const QHash<QString, QString> nazwy{
        {QStringLiteral("NUMERID"), QStringLiteral("Numer identyfikacyjny")},
        {QStringLiteral("NUM"), QStringLiteral("Numer kolejny")},
        {QStringLiteral("MIEJSCOWOSC"), QStringLiteral("Miejscowość")},
        {QStringLiteral("ULICA"), QStringLiteral("Ulica")},
        {QStringLiteral("TYP"), QStringLiteral("Typ")},
        {QStringLiteral("ZASILANIE"), QStringLiteral("Zasilanie")},
        {QStringLiteral("NGPS"), QStringLiteral("GPS North")},
        {QStringLiteral("EGPS"), QStringLiteral("GPS East")},
        {QStringLiteral("DATAMTZ"), QStringLiteral("Data montażu")},
        {QStringLiteral("AKT"), QStringLiteral("Nieaktywna")},
        {QStringLiteral("UWAGI"), QStringLiteral("Uwagi")},
        {QStringLiteral("NAZWA"), QStringLiteral("Nazwa")},
        {QStringLiteral("KOD"), QStringLiteral("Kod")},
        {QStringLiteral("ID_JM"), QStringLiteral("Jednostka miary")},
        {QStringLiteral("ID_KWP"), QStringLiteral("Karta")},
        {QStringLiteral("ID_RSR"), QStringLiteral("Słup")},
        {QStringLiteral("ID_RZD"), QStringLiteral("Zdarzenie")},
        {QStringLiteral("ID_LZD"), QStringLiteral("Typ zdarzenia")},
        {QStringLiteral("DATAOPER"), QStringLiteral("Data")},
        {QStringLiteral("ILOSC"), QStringLiteral("Ilość")},
        {QStringLiteral("PICT"), QStringLiteral("Plik")},
        {QStringLiteral("MINPIC"), QStringLiteral("Miniatura")},
        {QStringLiteral("STAT"), QStringLiteral("Stan")},
        {QStringLiteral("ID_TUH"), QStringLiteral("Użytkownik")},
    };
    // The match is exact and case-sensitive, with no trimming, so an unknown name such as "XYZ"
    // comes back as it is.
    return nazwy.value(aPole, aPole);
}

QString opisZmian(const QString& aZmiany, QStringView aRodzaj, const QString& aSeparator) {
    if (aZmiany.trimmed().isEmpty()) return {};
    QJsonParseError blad;
    const QJsonDocument doc = QJsonDocument::fromJson(aZmiany.toUtf8(), &blad);
    // Text that does not parse, or that parses to an object, is returned untouched. Text that is
    // empty or only whitespace was already answered with an empty string, not a dash.
    if (blad.error != QJsonParseError::NoError || !doc.isArray()) return aZmiany;
    const bool dodanie = aRodzaj.startsWith(u'I');
    QStringList wiersze;
    for (const QJsonValue& v : doc.array()) {
        // An item that is not an object reads as an empty object, with an empty field name and "—"
        // values. So [1, "x", {"new":5}] gives ": — → —; : — → —; : — → 5".
        const QJsonObject o = v.toObject();
        const QString pole = nazwaPola(o.value(QLatin1String("field")).toString());
        const QString nowe = wartosc(o.value(QLatin1String("new")));
        wiersze
            << (dodanie
                    ? QStringLiteral("%1: %2").arg(pole, nowe)
                    : QStringLiteral("%1: %2 → %3").arg(pole, wartosc(o.value(QLatin1String("old"))), nowe));
    }
    return wiersze.join(aSeparator);
}

int okresKosza() {
    return g_okresKosza.load(std::memory_order_relaxed);
}

void ustawOkresKosza(int aDni) {
    // Zero or a negative period is ignored, and the last stored one stays.
    if (aDni > 0) g_okresKosza.store(aDni, std::memory_order_relaxed);
}

QString doKosza(const QString& aCo) {
    const int dni = okresKosza();
    // Only 1 takes "dzień". For aCo "Zdarzenie" and 12 days this gives "Zdarzenie trafi do kosza
    // na 12 dni.", and aCo goes in as given, so the caller supplies its capital letter.
    return QStringLiteral("%1 trafi do kosza na %2 %3.")
        .arg(aCo)
        .arg(dni)
        .arg(dni == 1 ? QStringLiteral("dzień") : QStringLiteral("dni"));
}

QString pytanieDoKosza(const QString& aPytanie, const QString& aCo) {
    return aPytanie + u'\n' + doKosza(aCo);
}

} // namespace vx::historia
