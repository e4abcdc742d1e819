/*
 * Helpers for the exchange tests: cp1250 turns a string into single-byte text through a fixed
 * table of Polish letters, and readXlsx runs an openpyxl script over a workbook and returns its
 * sheets as text lines.
 */
#include "mobile/exchange/tests/files.h"

#include <QHash>
#include <QProcess>

namespace vx::exchange::testfiles {

QByteArray cp1250(const QString& s) {
    QByteArray out;
    for (const QChar c : s) {
        static const QHash<char16_t, char> polish{
            {u'Ł', '\xA3'}, {u'ł', '\xB3'}, {u'ó', '\xF3'}, {u'Ó', '\xD3'}, {u'ź', '\x9F'},
            {u'Ź', '\x8F'}, {u'ż', '\xBF'}, {u'Ż', '\xAF'}, {u'ś', '\x9C'}, {u'Ś', '\x8C'},
            {u'ą', '\xB9'}, {u'ę', '\xEA'}, {u'ć', '\xE6'}, {u'ń', '\xF1'}};
        // ASCII is copied as it is; any other character missing from the table becomes '?'.
        out += c.unicode() < 0x80 ? char(c.unicode()) : polish.value(c.unicode(), '?');
    }
    return out;
}

QStringList readXlsx(const QString& file, QString* error) {
    QProcess py;
    // Each cell is printed as empty for None, D plus the date for datetimes, N plus repr for
    // numbers, or the text itself, joined by '|' with newlines turned into '/'.
    py.start(
        "/usr/bin/python3",
        {"-c",
         "import sys, openpyxl, datetime\n"
         "wb = openpyxl.load_workbook(sys.argv[1])\n"
         "for ws in wb.worksheets:\n"
         "    print('#', ws.title, ws.freeze_panes, ws.column_dimensions['A'].width > 5)\n"
         "    for row in ws.iter_rows(values_only=True):\n"
         "        print('|'.join('' if v is None else (v.strftime('D%Y-%m-%d') if isinstance(v, "
         "datetime.datetime)"
         " else ('N' + repr(v) if isinstance(v, (int, float)) else v)) for v in row).replace('\\n', '/'))\n",
         file});
    // A timeout or non-zero exit puts standard error and QProcess's error text into error and
    // returns no lines.
    if (!py.waitForFinished(60000) || py.exitCode() != 0) {
        *error = QString::fromUtf8(py.readAllStandardError()) + py.errorString();
        return {};
    }
    // Empty lines are dropped, so the final newline adds no empty entry.
    return QString::fromUtf8(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

} // namespace vx::exchange::testfiles
