#include "mobile/register/RejestrTekst.h"

#include "exchange/book.h"

#include <QDate>
#include <QLocale>
#include <QStringList>

namespace vx {

QString liczbaSlupow(int n) {
    const int d = n % 10, s = n % 100;
    if (n == 1) return QStringLiteral("1 słup");
    if (d >= 2 && d <= 4 && (s < 12 || s > 14)) return QStringLiteral("%1 słupy").arg(n);
    return QStringLiteral("%1 słupów").arg(n);
}

QByteArray rejestrCsv(const MemTable& t) {
    // The same file the workbook's register sheet and the import read back: one writer for both.
    return exchange::registerCsv(t);
}

} // namespace vx
