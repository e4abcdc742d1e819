// Pick lists, new keys and sequence numbers, file name proposals and scan descriptions.
#include "appserver/methods/column_numbers.h"
#include "appserver/methods/context.h"
#include "appserver/methods/methods.h"
#include "appserver/methods/tables.h"
#include "appserver/store/counters.h"
#include "dataset/convert.h"
#include "dataset/errors.h"

#include <QCollator>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlQuery>
#include <algorithm>

namespace vx::methods {

using store::exec;
using store::scalar;

namespace {

// Each CR and each LF becomes one space, so a stored value can never break the CRLF-joined lists
// built below; "a\r\nb" comes out as "a  b", with two spaces.
QString oneLine(QString s) {
    s.replace(u'\r', u' ');
    s.replace(u'\n', u' ');
    return s;
}

// The tenant's distinct values of a register column, sorted the Polish way.
QJsonArray usedValues(Call& c, const char* column) {
    // The column name is spliced into the SQL, and all three %1 take it; the callers in this file
    // pass only the literals "typ" and "zasilanie". The rows are filtered by the session's tenant,
    // not by the argument.
    requireTenant(c, 0);
    QStringList out;
    QSqlQuery q =
        exec(c.db,
             QStringLiteral("SELECT DISTINCT %1 FROM rsr WHERE id_inst = ? AND %1 IS NOT NULL AND %1 <> ''")
                 .arg(QLatin1String(column)),
             {c.session.idInst});
    while (q.next())
        out << oneLine(q.value(0).toString());
    // Polish collation puts letters in the Polish alphabet order, so "Lublin" < "Łódź" < "Mława".
    // When the collator calls two strings equal, the plain QString comparison breaks the tie, so
    // the order stays strict and repeatable.
    QCollator coll{QLocale(QLocale::Polish, QLocale::Poland)};
    std::sort(out.begin(), out.end(), [&](const QString& a, const QString& b) {
        const int r = coll.compare(a, b);
        return r != 0 ? r < 0 : a < b;
    });
    // The answer is a one-element array holding the whole list as a single CRLF-joined string;
    // with no values it is one empty string.
    return QJsonArray{out.join("\r\n")};
}

// A new key of a table, skipping any key a row already holds.
int newKey(Call& c, const TableDef& t) {
    // Draws from the tenant's counter for this table code until it gives a value no row holds, for
    // example a key typed in by hand. If the counter gives 7 and row 7 exists, it draws again and
    // returns 8. This loop has no bound, unlike NumNext.
    for (;;) {
        const int id = int(store::nextCounter(c.db, c.session.idInst, t.code));
        if (!scalar(
                 c.db,
                 QStringLiteral("SELECT 1 FROM %1 WHERE id_inst = ? AND %2 = ?").arg(t.sql, t.key.toLower()),
                 {c.session.idInst, id})
                 .isValid())
            return id;
    }
}

// A negative idRsr gives the other-account message and zero gives the unknown-code message, before
// any query runs. Otherwise the text starts with the column's number, town and street, then adds
// either the equipment position or the card.
QString describe(Call& c, int idRsr, int idLwp, int idKwp) {
    if (idRsr < 0) return QStringLiteral("Kod należy do innego konta");
    if (idRsr == 0) return QStringLiteral("Nieznany kod");
    QSqlQuery q = exec(c.db, "SELECT numerid, miejscowosc, ulica FROM rsr WHERE id_inst = ? AND id_rsr = ?",
                       {c.session.idInst, idRsr});
    if (!q.next()) return QStringLiteral("Brak słupa o kluczu %1").arg(idRsr);
    QString text = QStringLiteral("Słup %1, %2, %3")
                       .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
    // Releases the column query's result before the next query runs on the same connection.
    q.finish();
    // A position takes precedence, and idKwp is ignored whenever idLwp > 0. The join also requires
    // l.id_rsr = idRsr, so a position on another column reports as missing.
    if (idLwp > 0) {
        QSqlQuery p = exec(c.db,
                           "SELECT k.nazwa, k.kod, l.ns FROM lwp l JOIN kwp k ON k.id_inst = l.id_inst AND "
                           "k.id_kwp = l.id_kwp WHERE l.id_inst = ? AND l.id_lwp = ? AND l.id_rsr = ?",
                           {c.session.idInst, idLwp, idRsr});
        if (p.next()) {
            text += QStringLiteral("; wyposażenie: %1").arg(p.value(0).toString());
            // The card code and the serial number are added only when non-empty, giving for
            // example "Słup N, town, street; wyposażenie: Lampa (L1), nr seryjny 55".
            if (!p.value(1).toString().isEmpty()) text += QStringLiteral(" (%1)").arg(p.value(1).toString());
            if (!p.value(2).toString().isEmpty())
                text += QStringLiteral(", nr seryjny %1").arg(p.value(2).toString());
        } else {
            text += QStringLiteral("; brak pozycji wyposażenia o kluczu %1").arg(idLwp);
        }
    } else if (idKwp > 0) {
        const QVariant n =
            scalar(c.db, "SELECT nazwa FROM kwp WHERE id_inst = ? AND id_kwp = ?", {c.session.idInst, idKwp});
        // An unknown card adds nothing, unlike an unknown position, which adds a "brak" note.
        if (n.isValid()) text += QStringLiteral("; karta: %1").arg(n.toString());
    }
    return text;
}

} // namespace

// In each add call, the number is the count of arguments the method takes.
void addLists(server::Registry& r) {
    add(r, "ListaTyp", 1, [](Call& c) { return usedValues(c, "typ"); });
    add(r, "ListaZasilanie", 1, [](Call& c) { return usedValues(c, "zasilanie"); });

    // ListaKWP(aIdInst, aPole): one field of every card, in key order whatever the field.
    add(r, "ListaKWP", 2, [](Call& c) {
        requireTenant(c, 0);
        static const QStringList allowed{"ID_INST", "ID_KWP", "NAZWA", "KOD", "ID_TUH", "AKT", "ID_JM"};
        const QString field = c.text(1);
        // The field is spliced into the SQL, so only these exact upper-case names pass,
        // case-sensitively, and they are lower-cased for the query. The error echoes at most 30
        // characters of the rejected value.
        if (!allowed.contains(field))
            throw Error(QStringLiteral("Niedozwolone pole listy kart: %1").arg(field.left(30)));
        QStringList out;
        QSqlQuery q = exec(
            c.db, QStringLiteral("SELECT %1 FROM kwp WHERE id_inst = ? ORDER BY id_kwp").arg(field.toLower()),
            {c.session.idInst});
        while (q.next())
            out << oneLine(q.value(0).toString());
        return QJsonArray{out.join("\r\n")};
    });

    // This needs only a signed-in session, with no tenant argument. Edit rights are checked
    // against the screen of the table the code names. An unknown code is echoed up to 10
    // characters.
    add(r, "GetNewId", 1, [](Call& c) {
        requireSignedIn(c);
        const TableDef* t = tableDef(c.text(0));
        if (!t) throw Error(QStringLiteral("Nieznany kod tabeli: %1").arg(c.text(0).left(10)));
        requireEdit(c, t->screen);
        return QJsonArray{newKey(c, *t)};
    });

    // The counter is kept per tenant and per year under the name "NUM" followed by the year. The
    // answer is the raw counter value n as text, while the taken-check uses the full column number
    // that numerSlupa makes from n and the year.
    add(r, "NumNext", 2, [](Call& c) {
        requireTenant(c, 0);
        requireEdit(c, wire::ScreenRegister);
        const int year = intArg(c, 1, "ROK");
        // The year is checked before any draw, so a bad year advances no counter.
        if (year < 1 || year > 9999) throw Error(QStringLiteral("Niepoprawny rok: %1").arg(year));
        // A number a column already has (typed by hand, say) is skipped: drawing it again would
        // give two columns one number. Bounded: a firm has far fewer columns than this.
        const QString counter = QStringLiteral("NUM%1").arg(year);
        for (int attempt = 0; attempt < 100000; ++attempt) {
            const qint64 n = store::nextCounter(c.db, c.session.idInst, counter);
            if (numerSlupaZajety(c.db, c.session.idInst, numerSlupa(n, year), 0).isEmpty())
                return QJsonArray{QString::number(n)};
        }
        throw Error(QStringLiteral("Nie znaleziono wolnego numeru słupa na rok %1").arg(year));
    });

    // GetName(aIdInst, aPrefix, aError): [aError, name]; a unique name for a new file.
    add(r, "GetName", 3, [](Call& c) {
        requireTenant(c, 0);
        // This allows 0 to 10 letters, digits, underscores or hyphens. \z anchors at the very end,
        // so a trailing newline fails where $ would let it through. A bad prefix is answered in
        // the first element, not thrown.
        static const QRegularExpression prefix(QStringLiteral("^[A-Za-z0-9_-]{0,10}\\z"));
        if (!prefix.match(c.text(1)).hasMatch())
            return QJsonArray{QStringLiteral("Niepoprawny przedrostek nazwy pliku"), QString()};
        const qint64 n = store::nextCounter(c.db, c.session.idInst, QStringLiteral("NAME"));
        // This is local time to the second. The NAME counter keeps names apart within the same
        // second: prefix "SKAN" and counter 42 give "SKAN_<yyyyMMdd_HHmmss>_42", and an empty
        // prefix drops the leading "SKAN_".
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
        QString name = c.text(1).isEmpty() ? QString() : c.text(1) + u'_';
        name += stamp + u'_' + QString::number(n);
        return QJsonArray{QString(), name};
    });

    // GetOpisSkan(aIdInst, aIdRsr, aIdLwp, aIdKwp): [aIdLwp, aIdKwp, description].
    add(r, "GetOpisSkan", 4, [](Call& c) {
        requireTenant(c, 0);
        const int idRsr = intArg(c, 1, "ID_RSR");
        // The position and card keys go through strToIntDef with default 0, which describe treats
        // as "none". The raw texts are echoed back unchanged in the first two elements.
        const int idLwp = strToIntDef(c.text(2), 0);
        const int idKwp = strToIntDef(c.text(3), 0);
        return QJsonArray{c.text(2), c.text(3), describe(c, idRsr, idLwp, idKwp)};
    });
}

} // namespace vx::methods
