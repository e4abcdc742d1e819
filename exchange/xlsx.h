#pragma once
// A workbook written with libxlsxwriter: sheets one after another, each with a bold header row
// that stays in view (frozen) and fixed column widths, written row by row in constant memory, so
// a register of any size costs the same memory. Texts stay texts, numbers are numbers, dates are
// dates (shown yyyy-mm-dd).
#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

namespace vx::exchange {

struct XlsxColumn {
    enum Type { Text, Integer, Decimal, Date };
    QString header;
    Type type = Text;
    double width = 12; // characters
    int decimals = 0;  // shown decimals of a Decimal
};

class XlsxWriter {
public:
    // Error when the file cannot be started.
    explicit XlsxWriter(const QString& path);
    ~XlsxWriter();
    XlsxWriter(const XlsxWriter&) = delete;
    XlsxWriter& operator=(const XlsxWriter&) = delete;

    // Starts the next sheet (a sheet once left is finished) and writes its header row.
    void addSheet(const QString& name, const QList<XlsxColumn>& columns);
    // One row of the current sheet, a value per column: an invalid or null QVariant leaves the cell
    // empty; a Decimal or Integer column takes a number or a number's text ('.' point), a Date
    // column a QDate (or yyyy-MM-dd text), a Text column anything as text.
    void addRow(const QVariantList& values);
    // Writes the file; Error when it could not be written whole. Called by nothing else.
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vx::exchange
