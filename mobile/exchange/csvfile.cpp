/*
 * Decodes the file's bytes and splits them into a header and rows, one character at a time. The
 * encoding and separator are settled first, either from the caller or guessed from the bytes and
 * the first line. A small state machine (quoted, wasQuoted, the current cell and record) then
 * builds each record, and endRecord files the first non-empty record as the header and the rest as
 * rows with their starting lines. Limits on size, rows and cells throw Error with a Polish message
 * instead of returning part of the file.
 */
#include "mobile/exchange/csvfile.h"

#include "dataset/errors.h"

#include <QFile>
#include <QStringDecoder>

namespace vx::exchange {

namespace {

// 64 << 20 bytes is 64 MiB; the messages shift it back by 20 to print 64.
constexpr qint64 kMaxBytes = 64 << 20;
// Counted without the header row.
constexpr int kMaxRows = 100000;
constexpr int kMaxCells = 1000;

// Windows-1250 from 0x80 to 0xFF; the five bytes it leaves unassigned read as U+FFFD.
constexpr char16_t kCp1250[128] = {
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021, 0xFFFD, 0x2030, 0x0160, 0x2039, 0x015A,
    0x0164, 0x017D, 0x0179, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD,
    0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA,
    0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4,
    0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};

// The three bytes of a UTF-8 byte order mark; detectEncoding takes them as UTF-8 without checking
// the rest.
bool hasBom(const QByteArray& b) {
    return b.startsWith("\xEF\xBB\xBF");
}

// The separator the header line uses most (';' before tab before ',' on a tie), outside quotes.
QChar guessSeparator(const QString& text) {
    // Only the first line counts, because the loop stops at its line break. A quoted header cell
    // may hold separators or line breaks without being counted or stopping the loop.
    // "Nr,Miasto;Ulica" ties one to one and gives ';'. With no separator at all ';' is returned,
    // so a one-column file still parses.
    int semicolons = 0, tabs = 0, commas = 0;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'"') quoted = !quoted;
        if (quoted) continue;
        if (c == u'\n' || c == u'\r') break;
        semicolons += c == u';';
        tabs += c == u'\t';
        commas += c == u',';
    }
    if (semicolons >= tabs && semicolons >= commas && semicolons > 0) return u';';
    if (tabs >= commas && tabs > 0) return u'\t';
    if (commas > 0) return u',';
    return u';';
}

} // namespace

Encoding detectEncoding(const QByteArray& bytes) {
    if (hasBom(bytes)) return Encoding::Utf8;
    // Stateless keeps no partial sequence for a later call, so a sequence cut off at the end is an
    // error too. The decoded text is thrown away and only hasError is read; plain ASCII comes back
    // as Utf8.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(utf8(bytes));
    return utf8.hasError() ? Encoding::Windows1250 : Encoding::Utf8;
}

QString decode(const QByteArray& bytes, Encoding encoding) {
    if (encoding == Encoding::Auto) encoding = detectEncoding(bytes);
    if (encoding == Encoding::Utf8) return QString::fromUtf8(hasBom(bytes) ? bytes.mid(3) : bytes);
    // Windows-1250 gives one UTF-16 unit per byte, so the string is sized to the byte count and
    // filled in place. Bytes below 0x80 are ASCII, and the rest are looked up in kCp1250.
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* d = out.data();
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        *d++ = b < 0x80 ? QChar(b) : QChar(kCp1250[b - 0x80]);
    }
    return out;
}

CsvFile parseCsv(const QByteArray& bytes, Encoding encoding, QChar separator) {
    if (bytes.size() > kMaxBytes)
        throw Error(QStringLiteral("Plik jest za duży: najwyżej %1 MB").arg(kMaxBytes >> 20));
    CsvFile out;
    out.encoding = encoding == Encoding::Auto ? detectEncoding(bytes) : encoding;
    const QString text = decode(bytes, out.encoding);
    // A null separator means guess, and the guess is made on the decoded text.
    out.separator = separator.isNull() ? guessSeparator(text) : separator;
    const QChar sep = out.separator;

    QStringList record;
    QString cell;
    int line = 1, recordLine = 1;
    bool quoted = false, wasQuoted = false;
    auto endCell = [&] {
        // Throws when the 1001st cell would be appended.
        if (record.size() == kMaxCells)
            throw Error(QStringLiteral("Wiersz %1 ma więcej niż %2 pól").arg(recordLine).arg(kMaxCells));
        record << cell;
        cell.clear();
        wasQuoted = false;
    };
    auto endRecord = [&] {
        endCell();
        // A blank line yields one empty cell and is dropped, and so is a line holding only "". A
        // line of bare separators has several cells and is kept.
        const bool empty = record.size() == 1 && record.front().isEmpty();
        if (!empty) {
            // The first kept record becomes the header, so blank lines before it are skipped.
            if (out.header.isEmpty() && out.rows.isEmpty()) {
                out.header = record;
            } else {
                if (out.rows.size() == kMaxRows)
                    throw Error(QStringLiteral("Plik ma więcej niż %1 wierszy").arg(kMaxRows));
                out.rows << record;
                out.lines << recordLine;
            }
        }
        record.clear();
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                // A doubled quote inside quotes is one literal quote. A single quote closes the
                // quoting, and what follows it up to the separator is appended to the same cell.
                if (i + 1 < n && text[i + 1] == u'"') {
                    cell += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == u'\n' || (c == u'\r' && !(i + 1 < n && text[i + 1] == u'\n'))) ++line;
                cell += c;
            }
            continue;
        }
        // A quote opens quoting only at the start of a cell and once per cell; anywhere else it is
        // kept as a character.
        if (c == u'"' && cell.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == sep) {
            endCell();
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
            endRecord();
            recordLine = ++line;
        } else {
            cell += c;
        }
    }
    // Text that does not end with a line break still files its last record, and wasQuoted keeps a
    // final "" that has no characters.
    if (!cell.isEmpty() || !record.isEmpty() || wasQuoted) endRecord();
    if (out.header.isEmpty()) throw Error(QStringLiteral("Plik nie ma wiersza nagłówka"));
    return out;
}

CsvFile readCsvFile(const QString& path, Encoding encoding, QChar separator) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw Error(QStringLiteral("Nie można otworzyć pliku %1").arg(path));
    // Checked on the file size before readAll, so an oversized file is never loaded; parseCsv
    // checks again for bytes handed to it directly.
    if (f.size() > kMaxBytes)
        throw Error(QStringLiteral("Plik jest za duży: najwyżej %1 MB").arg(kMaxBytes >> 20));
    return parseCsv(f.readAll(), encoding, separator);
}

} // namespace vx::exchange
