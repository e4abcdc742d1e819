#include "mobile/register/RejestrTekst.h"

#include "dataset/convert.h"

#include <QDate>
#include <QLocale>
#include <QStringList>

namespace vx {

namespace {

QString csvPole(QString v, bool tekst) {
    // A text a spreadsheet would take for a formula is kept as text.
    if (tekst && !v.isEmpty() && QStringLiteral("=+-@\t\r").contains(v.front())) v.prepend(u'\'');
    if (v.contains(u';') || v.contains(u'"') || v.contains(u'\n') || v.contains(u'\r') || v != v.trimmed()) {
        v.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        v = u'"' + v + u'"';
    }
    return v;
}

} // namespace

QString liczbaSlupow(int n) {
    const int d = n % 10, s = n % 100;
    if (n == 1) return QStringLiteral("1 słup");
    if (d >= 2 && d <= 4 && (s < 12 || s > 14)) return QStringLiteral("%1 słupy").arg(n);
    return QStringLiteral("%1 słupów").arg(n);
}

QByteArray rejestrCsv(const MemTable& t) {
    QLocale liczby;
    liczby.setNumberOptions(QLocale::OmitGroupSeparator);
    QString out =
        QStringLiteral("\uFEFFNumer identyfikacyjny;Miejscowość;Ulica;Typ;Zasilanie;GPS North;GPS East;"
                       "Data montażu;Kartoteka nieaktywna;Uwagi;Klucz\r\n");
    const int n = t.recordCount();
    auto idx = [&](const char* name) { return t.fieldIndex(QString::fromLatin1(name)); };
    const int numer = idx("NUMERID"), miasto = idx("MIEJSCOWOSC"), ulica = idx("ULICA"), typ = idx("TYP"),
              zas = idx("ZASILANIE"), ngps = idx("NGPS"), egps = idx("EGPS"), data = idx("DATAMTZ"),
              akt = idx("AKT"), uwagi = idx("UWAGI"), id = idx("ID_RSR");
    for (int i = 0; i < n; ++i) {
        const RecordView r = t.record(i);
        auto txt = [&](int f) { return csvPole(r.value(f).toString(), true); };
        auto num = [&](int f) {
            return r.isNull(f) ? QString() : liczby.toString(r.value(f).toDouble(), 'f', 6);
        };
        const QDate d = r.value(data).toDate();
        QStringList row{txt(numer),
                        txt(miasto),
                        txt(ulica),
                        txt(typ),
                        txt(zas),
                        num(ngps),
                        num(egps),
                        d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString(),
                        strToIntDef(r.value(akt).toString(), 0) != 0 ? QStringLiteral("tak") : QString(),
                        txt(uwagi),
                        QString::number(r.value(id).toInt())};
        out += row.join(u';') + QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

} // namespace vx
