/*
 * Writes an XLSX workbook through libxlsxwriter in constant-memory mode, one sheet after another.
 * The Impl holds the open workbook, the current sheet, the bold and date formats made once in the
 * constructor, the decimal formats made on demand, and the column list with one cell format per
 * column. addSheet must come before any addRow: it resets the columns and the row counter, writes
 * the bold header at row 0 and freezes it. addRow then fills the next row by column type, and
 * close finishes the file. If close never ran, the destructor closes the workbook and deletes the
 * file. Each failing library call becomes an Error.
 */
#include "exchange/xlsx.h"

#include "dataset/errors.h"

#include <QFile>
#include <xlsxwriter.h>

namespace vx::exchange {

namespace {
// What a cell of a spreadsheet holds at most; longer remarks are cut there.
constexpr int kMaxCellChars = 32767;
// addRow refuses a row once the next index reaches this. With the header at index 0, that leaves
// kMaxRows - 1 data rows, the count its message reports.
constexpr int kMaxRows = 1048576;

// Counts days from 30 December 1899. For 1 March 1900: 2 days to 1 January, 31 more to 1 February,
// 28 more gives 61.
double excelDay(const QDate& d) {
    return double(QDate(1899, 12, 30).daysTo(d));
}

// XML 1.0 has no place for most control characters; a cell keeps tab and line breaks.
QByteArray cellText(QString s) {
    // Each character is replaced in place, so the length is unchanged and the cut below still
    // counts the original QString units.
    for (QChar& c : s)
        if (c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') c = u' ';
    // The limit applies before UTF-8 encoding, so it counts QString units and not bytes.
    if (s.size() > kMaxCellChars) s.truncate(kMaxCellChars);
    return s.toUtf8();
}

QString sheetName(QString name) {
    for (QChar& c : name)
        if (QStringLiteral("[]:*?/\\").contains(c)) c = u'_';
    return name.left(31);
}
} // namespace

// State shared by all calls of one writer; the formats are created by and belong to the workbook.
struct XlsxWriter::Impl {
    QString path;
    lxw_workbook* wb = nullptr;
    lxw_worksheet* ws = nullptr;
    lxw_format* bold = nullptr;
    lxw_format* date = nullptr;
    // Index n holds the format showing n decimals; the list only grows, and it is shared by every
    // sheet of the workbook.
    QList<lxw_format*> decimals; // by number of decimals shown
    QList<XlsxColumn> columns;
    // Parallel to columns: the date format, a decimal format, or null (Text and Integer) for the
    // library's default.
    QList<lxw_format*> columnFormat;
    // Index of the next row to write; constant-memory mode needs rows written in increasing order,
    // which the post-increment in addRow keeps.
    lxw_row_t row = 0;

    // Fills the list up to index n. A first call with n = 2 adds "0", "0.0" and "0.00" and returns
    // the last; a later call with a smaller n reuses the existing format.
    lxw_format* decimalFormat(int n) {
        while (decimals.size() <= n) {
            lxw_format* f = workbook_add_format(wb);
            const int k = int(decimals.size());
            const QByteArray pattern = k == 0 ? QByteArray("0") : "0." + QByteArray(k, '0');
            format_set_num_format(f, pattern.constData());
            decimals << f;
        }
        return decimals[n];
    }
    // Turns a library error into an Error naming the file, the step being written and the
    // library's own message.
    void check(lxw_error e, const char* what) {
        if (e != LXW_NO_ERROR)
            throw Error(QStringLiteral("Nie można zapisać arkusza %1 (%2: %3)")
                            .arg(path, QLatin1String(what), QString::fromUtf8(lxw_strerror(e))));
    }
};

XlsxWriter::XlsxWriter(const QString& path) : d(new Impl) {
    d->path = path;
    lxw_workbook_options options{};
    // Keeps one row in memory at a time, so memory stays flat whatever the row count.
    options.constant_memory = LXW_TRUE;
    // Converts the path to the local file-name encoding that the C library expects.
    const QByteArray file = QFile::encodeName(path);
    d->wb = workbook_new_opt(file.constData(), &options);
    if (!d->wb) throw Error(QStringLiteral("Nie można utworzyć pliku %1").arg(path));
    d->bold = workbook_add_format(d->wb);
    format_set_bold(d->bold);
    d->date = workbook_add_format(d->wb);
    format_set_num_format(d->date, "yyyy-mm-dd");
}

// d->wb is still set only when close was never reached. In that case the workbook is closed only
// to release it, and the file is then removed.
XlsxWriter::~XlsxWriter() {
    // A workbook never closed (an error on the way) leaves no half-written file behind.
    if (d->wb) {
        workbook_close(d->wb);
        QFile::remove(d->path);
    }
}

// Column formats are applied per cell in addRow, not per column. The sheet name is cleaned by
// sheetName, but a failing workbook_add_worksheet is still thrown here.
void XlsxWriter::addSheet(const QString& name, const QList<XlsxColumn>& columns) {
    const QByteArray n = sheetName(name).toUtf8();
    d->ws = workbook_add_worksheet(d->wb, n.constData());
    if (!d->ws) throw Error(QStringLiteral("Nie można dodać arkusza %1").arg(name));
    d->columns = columns;
    d->columnFormat.clear();
    d->row = 0;
    for (int i = 0; i < columns.size(); ++i) {
        const XlsxColumn& c = columns[i];
        // The shown decimals are clamped to 0..12, so 15 gives the "0.000000000000" format and -1
        // gives "0".
        lxw_format* f = c.type == XlsxColumn::Date      ? d->date
                        : c.type == XlsxColumn::Decimal ? d->decimalFormat(qBound(0, c.decimals, 12))
                                                        : nullptr;
        d->columnFormat << f;
        d->check(worksheet_set_column(d->ws, lxw_col_t(i), lxw_col_t(i), c.width, nullptr),
                 "szerokość kolumny");
        d->check(worksheet_write_string(d->ws, 0, lxw_col_t(i), cellText(c.header).constData(), d->bold),
                 "nagłówek");
    }
    // Freezes the header row at the top, so it stays in view while scrolling.
    worksheet_freeze_panes(d->ws, 1, 0);
    d->row = 1;
}

void XlsxWriter::addRow(const QVariantList& values) {
    if (!d->ws) throw Error(QStringLiteral("Arkusz nie został rozpoczęty"));
    // Checked before the counter moves, so a refused row leaves the sheet as it was.
    if (d->row >= lxw_row_t(kMaxRows))
        throw Error(QStringLiteral("Arkusz mieści najwyżej %1 wierszy").arg(kMaxRows - 1));
    // The row is used even when every value is empty, so an empty list still leaves a blank row.
    const lxw_row_t r = d->row++;
    // Values beyond the columns are ignored; missing trailing values leave their cells empty.
    for (int i = 0; i < d->columns.size() && i < values.size(); ++i) {
        const QVariant& v = values[i];
        if (!v.isValid() || v.isNull()) continue;
        const lxw_col_t col = lxw_col_t(i);
        switch (d->columns[i].type) {
        case XlsxColumn::Integer:
        case XlsxColumn::Decimal: {
            bool ok = false;
            const double x = v.typeId() == QMetaType::QString ? v.toString().toDouble(&ok) : v.toDouble(&ok);
            if (ok)
                d->check(worksheet_write_number(d->ws, r, col, x, d->columnFormat[i]), "liczba");
            else
                d->check(worksheet_write_string(d->ws, r, col, cellText(v.toString()).constData(), nullptr),
                         "tekst");
            break;
        }
        case XlsxColumn::Date: {
            // A text value must be exactly yyyy-MM-dd. Anything else gives an invalid date, and
            // the cell stays empty.
            const QDate day = v.typeId() == QMetaType::QString
                                  ? QDate::fromString(v.toString(), QStringLiteral("yyyy-MM-dd"))
                                  : v.toDate();
            // Spreadsheets count days from 1900 with a 29 February 1900 that never was: a serial is
            // the same day everywhere only from March 1900 on; earlier days go as text.
            if (day.isValid() && day >= QDate(1900, 3, 1))
                d->check(worksheet_write_number(d->ws, r, col, excelDay(day), d->date), "data");
            else if (day.isValid())
                d->check(worksheet_write_string(d->ws, r, col, day.toString(Qt::ISODate).toUtf8().constData(),
                                                nullptr),
                         "data");
            break;
        }
        case XlsxColumn::Text: {
            const QByteArray s = cellText(v.toString());
            // An empty text writes nothing, so "" and a null value both leave the cell empty.
            if (!s.isEmpty())
                d->check(worksheet_write_string(d->ws, r, col, s.constData(), nullptr), "tekst");
            break;
        }
        }
    }
}

// d->wb is cleared before closing, so that after a failed close the destructor neither closes the
// workbook again nor removes the file a second time.
void XlsxWriter::close() {
    lxw_workbook* wb = d->wb;
    d->wb = nullptr;
    const lxw_error e = workbook_close(wb);
    if (e != LXW_NO_ERROR) {
        QFile::remove(d->path);
        throw Error(QStringLiteral("Nie można zapisać pliku %1: %2")
                        .arg(d->path, QString::fromUtf8(lxw_strerror(e))));
    }
}

} // namespace vx::exchange
