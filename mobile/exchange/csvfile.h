#pragma once
// A CSV file as spreadsheets save it, read into rows of cells: UTF-8 with or without a byte order
// mark, or Windows-1250 (what a Polish spreadsheet saves as "CSV"), told apart by whether the bytes
// are valid UTF-8; the separator ';', ',' or tab, the one the header line uses most; quoted cells
// with separators, line breaks and doubled quotes. Both can be overridden. Every row keeps the line
// of the file it starts on, so a problem can name it.
#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

namespace vx::exchange {

enum class Encoding { Auto, Utf8, Windows1250 };

struct CsvFile {
    Encoding encoding = Encoding::Utf8; // as read (never Auto)
    QChar separator;
    QStringList header;
    QList<QStringList> rows; // without the header; empty lines skipped
    QList<int> lines;        // the file line each row starts on (the header is line 1 when it is first)
};

// The bytes' encoding: a byte order mark or valid UTF-8 is UTF-8, anything else Windows-1250.
Encoding detectEncoding(const QByteArray& bytes);
QString decode(const QByteArray& bytes, Encoding encoding); // a UTF-8 byte order mark is dropped

// Error with a Polish message for a file too large (64 MiB), with too many rows (100,000) or cells
// in a row (1,000), or with no header.
CsvFile parseCsv(const QByteArray& bytes, Encoding encoding = Encoding::Auto, QChar separator = QChar());
CsvFile readCsvFile(const QString& path, Encoding encoding = Encoding::Auto, QChar separator = QChar());

} // namespace vx::exchange
