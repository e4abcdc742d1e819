/*
 * Exports four kinds of tables as xlsx sheets and as semicolon-separated CSV. Each kind is a fixed
 * list of Out entries, each pairing a column description with a table field name and a display
 * mode. addSheet and csv look up each field once, then walk the records in order and render each
 * cell by the column's type. A field the table lacks gives an empty cell rather than an error. The
 * public functions only choose the list and the sheet name; the workbook writers open a file, add
 * their sheets and close it.
 */
#include "exchange/book.h"

#include "dataset/convert.h"

namespace vx::exchange {

namespace {

using C = XlsxColumn;

// One column of a file: its header, the table field it shows and how.
struct Out {
    XlsxColumn column;
    QString field;
    enum Show { Plain, Flag } show = Plain;
};

QList<XlsxColumn> columnsOf(const QList<Out>& outs) {
    QList<XlsxColumn> cols;
    for (const Out& o : outs)
        cols << o.column;
    return cols;
}

// Built on first use and shared afterwards; C++ makes that first initialisation thread-safe.
const QList<Out>& registerOut() {
    static const QList<Out> outs{{{"Numer identyfikacyjny", C::Text, 20}, "NUMERID"},
                                 {{"Miejscowość", C::Text, 22}, "MIEJSCOWOSC"},
                                 {{"Ulica", C::Text, 32}, "ULICA"},
                                 {{"Typ", C::Text, 12}, "TYP"},
                                 {{"Zasilanie", C::Text, 12}, "ZASILANIE"},
                                 {{"GPS North", C::Decimal, 12, 6}, "NGPS"},
                                 {{"GPS East", C::Decimal, 12, 6}, "EGPS"},
                                 {{"Data montażu", C::Date, 13}, "DATAMTZ"},
                                 {{"Kartoteka nieaktywna", C::Text, 10}, "AKT", Out::Flag},
                                 {{"Uwagi", C::Text, 40}, "UWAGI"},
                                 {{"Klucz", C::Integer, 9}, "ID_RSR"}};
    return outs;
}

const QList<Out>& equipmentOut() {
    static const QList<Out> outs{{{"Numer identyfikacyjny", C::Text, 20}, "NUMERID"},
                                 {{"Kartoteka", C::Text, 30}, "NAZWA"},
                                 {{"Kod", C::Text, 16}, "KOD"},
                                 {{"Ilość", C::Decimal, 10, 3}, "ILOSC"},
                                 {{"JM", C::Text, 6}, "JM"},
                                 {{"Numer S/N", C::Text, 22}, "NS"},
                                 {{"Uwagi", C::Text, 40}, "UWAGI"}};
    return outs;
}

const QList<Out>& eventsOut() {
    static const QList<Out> outs{{{"Data", C::Date, 12}, "DATAOPER"},
                                 {{"Zdarzenie", C::Text, 20}, "ZADANIE"},
                                 {{"Nazwa", C::Text, 30}, "NAZWA"},
                                 {{"Numer identyfikacyjny", C::Text, 20}, "NUMERID"},
                                 {{"Miejscowość", C::Text, 22}, "MIEJSCOWOSC"},
                                 {{"Ulica", C::Text, 32}, "ULICA"},
                                 {{"Uwagi", C::Text, 40}, "UWAGI"},
                                 {{"Klucz", C::Integer, 9}, "ID_RZD"}};
    return outs;
}

const QList<Out>& catalogueOut() {
    static const QList<Out> outs{
        {{"Nazwa", C::Text, 30}, "NAZWA"}, {{"Kod", C::Text, 16}, "KOD"},
        {{"JM", C::Text, 6}, "JM"},        {{"Kartoteka nieaktywna", C::Text, 10}, "AKT", Out::Flag},
        {{"Uwagi", C::Text, 40}, "UWAGI"}, {{"Klucz", C::Integer, 9}, "ID_KWP"}};
    return outs;
}

QString flagText(const RecordView& r, int f) {
    // The trimmed text is read as an integer; anything nonzero shows as "tak", and zero or
    // unparsable text shows as an empty cell.
    return strToIntDef(trimmed(r.value(f).toString()), 0) != 0 ? QStringLiteral("tak") : QString();
}

void addSheet(XlsxWriter& w, const QString& name, const QList<Out>& outs, const MemTable& t) {
    w.addSheet(name, columnsOf(outs));
    QList<int> idx;
    for (const Out& o : outs)
        idx << t.fieldIndex(o.field);
    QVariantList values;
    const int n = t.recordCount();
    for (int row = 0; row < n; ++row) {
        const RecordView r = t.record(row);
        values.clear();
        for (int i = 0; i < outs.size(); ++i) {
            const int f = idx[i];
            // Missing fields and NULLs both become an empty QVariant, so the sheet shows no value
            // for either.
            if (f < 0 || r.isNull(f)) {
                values << QVariant();
                continue;
            }
            const Out& o = outs[i];
            // A flag column shows text, whatever the column's own type.
            if (o.show == Out::Flag)
                values << flagText(r, f);
            else if (o.column.type == C::Decimal)
                values << r.asString(o.field); // exact digits of a decimal
            else
                values << r.value(f);
        }
        w.addRow(values);
    }
}

QString csvCell(QString v, bool text) {
    // A text a spreadsheet would take for a formula is kept as text.
    if (text && !v.isEmpty() && QStringLiteral("=+-@\t\r").contains(v.front())) v.prepend(u'\'');
    // Quotes are added for a separator, a quote, a line break, or leading or trailing whitespace;
    // a"b becomes "a""b".
    if (v.contains(u';') || v.contains(u'"') || v.contains(u'\n') || v.contains(u'\r') || v != v.trimmed()) {
        v.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        v = u'"' + v + u'"';
    }
    return v;
}

QByteArray csv(const QList<Out>& outs, const MemTable& t, const QLocale& locale) {
    QLocale numbers = locale;
    // With no group separator, 1234.5 in a Polish locale with 2 decimals prints as 1234,50 rather
    // than 1 234,50.
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    QStringList header;
    QList<int> idx;
    for (const Out& o : outs) {
        header << o.column.header;
        idx << t.fieldIndex(o.field);
    }
    // The byte order mark lets spreadsheets detect UTF-8. Header texts are not passed through
    // csvCell.
    QString out = QChar(0xFEFF) + header.join(u';') + QStringLiteral("\r\n");
    const int n = t.recordCount();
    for (int row = 0; row < n; ++row) {
        const RecordView r = t.record(row);
        QStringList cells;
        for (int i = 0; i < outs.size(); ++i) {
            const int f = idx[i];
            const Out& o = outs[i];
            if (f < 0) {
                cells << QString();
            } else if (o.show == Out::Flag) {
                cells << flagText(r, f);
            } else if (o.column.type == C::Decimal) {
                // Decimals go through a double here, unlike the sheet path, which takes the
                // value's own string.
                cells << (r.isNull(f) ? QString()
                                      : numbers.toString(r.value(f).toDouble(), 'f', o.column.decimals));
            } else if (o.column.type == C::Date) {
                const QDate d = r.value(f).toDate();
                // Invalid or NULL dates become empty cells.
                cells << (d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString());
            } else if (o.column.type == C::Integer) {
                // NULL converts to 0 here, so a NULL integer prints as 0, not as an empty cell.
                cells << QString::number(r.value(f).toInt());
            } else {
                // Only plain text cells go through csvCell; flag, number and date cells are
                // written as they are.
                cells << csvCell(r.value(f).toString(), true);
            }
        }
        out += cells.join(u';') + QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

QStringList headersOf(const QList<Out>& outs) {
    QStringList h;
    for (const Out& o : outs)
        h << o.column.header;
    return h;
}

} // namespace

const QStringList& registerHeaders() {
    // Built once from the same list as the register export, so these headers always match its
    // columns.
    static const QStringList h = headersOf(registerOut());
    return h;
}
const QStringList& equipmentHeaders() {
    static const QStringList h = headersOf(equipmentOut());
    return h;
}

void addRegisterSheet(XlsxWriter& w, const MemTable& t) {
    addSheet(w, QStringLiteral("Rejestr"), registerOut(), t);
}
void addEquipmentSheet(XlsxWriter& w, const MemTable& t) {
    addSheet(w, QStringLiteral("Wyposażenie"), equipmentOut(), t);
}
void addEventsSheet(XlsxWriter& w, const MemTable& t) {
    addSheet(w, QStringLiteral("Zdarzenia"), eventsOut(), t);
}
void addCatalogueSheet(XlsxWriter& w, const MemTable& t) {
    addSheet(w, QStringLiteral("Katalog"), catalogueOut(), t);
}

void writeRegisterWorkbook(const QString& path, const MemTable& rejestr, const MemTable& wyposazenie) {
    // Each workbook is one XlsxWriter on one path: sheets are added in order, then close() is
    // called.
    XlsxWriter w(path);
    addRegisterSheet(w, rejestr);
    addEquipmentSheet(w, wyposazenie);
    w.close();
}

void writeEventsWorkbook(const QString& path, const MemTable& zdarzenia) {
    XlsxWriter w(path);
    addEventsSheet(w, zdarzenia);
    w.close();
}

void writeCatalogueWorkbook(const QString& path, const MemTable& katalog) {
    XlsxWriter w(path);
    addCatalogueSheet(w, katalog);
    w.close();
}

QByteArray registerCsv(const MemTable& t, const QLocale& locale) {
    return csv(registerOut(), t, locale);
}
QByteArray equipmentCsv(const MemTable& t, const QLocale& locale) {
    return csv(equipmentOut(), t, locale);
}
QByteArray eventsCsv(const MemTable& t, const QLocale& locale) {
    return csv(eventsOut(), t, locale);
}
QByteArray catalogueCsv(const MemTable& t, const QLocale& locale) {
    return csv(catalogueOut(), t, locale);
}

} // namespace vx::exchange
