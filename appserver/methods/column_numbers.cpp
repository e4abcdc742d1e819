/*
 * Checks whether a column number is already taken within a firm, turns a unique-index failure into
 * the same kind of refusal, and forms numbers from a sequence and a year. On PostgreSQL the
 * check's advisory lock is held until the caller's transaction ends, so the write the check guards
 * should follow in that same transaction.
 */
#include "appserver/methods/column_numbers.h"

#include <QSqlQuery>

namespace vx::methods {

namespace {
// This is the first key of the two-key advisory lock and the tenant is the second, so firms never
// wait on each other's numbers.
constexpr int kBlokadaNumerow = 7340612; // with the tenant: the advisory lock of its numbers
} // namespace

QString numerSlupaZajety(store::Database& db, int idInst, const QString& numer, int idRsr) {
    if (numer.isEmpty()) return {};
    if (db.engine() == store::Engine::Postgres)
        store::exec(db, QStringLiteral("SELECT pg_advisory_xact_lock(%1, ?)").arg(kBlokadaNumerow), {idInst});
    QSqlQuery q =
        store::exec(db,
                    QStringLiteral("SELECT id_rsr, miejscowosc, ulica FROM rsr WHERE id_inst = ? AND "
                                   "numerid = ? AND id_rsr <> ? ORDER BY id_rsr"),
                    {idInst, numer, idRsr});
    // ORDER BY id_rsr makes the refusal name the lowest-keyed other column holding the number.
    if (!q.next()) return {};
    // The place reads town, then street, joined by ", " only when both are present. For example,
    // town "Lublin" and an empty street give ": Lublin".
    QString gdzie = q.value(1).toString();
    if (!q.value(2).toString().isEmpty())
        gdzie += (gdzie.isEmpty() ? QString() : QStringLiteral(", ")) + q.value(2).toString();
    return QStringLiteral("Numer %1 ma już inny słup%2 (klucz %3). Podaj inny numer albo pobierz kolejny.")
        .arg(numer, gdzie.isEmpty() ? QString() : QStringLiteral(": ") + gdzie, q.value(0).toString());
}

QString numerSlupaZBledu(const QString& blad, const QString& numer) {
    // SQLite: "UNIQUE constraint failed: rsr.id_inst, rsr.numerid"; PostgreSQL names the index.
    if (!blad.contains(QStringLiteral("rsr_numerid")) && !blad.contains(QStringLiteral("rsr.numerid")))
        return {};
    return QStringLiteral("Numer %1 ma już inny słup. Podaj inny numer albo pobierz kolejny.").arg(numer);
}

QString numerSlupa(qint64 numer, int rok) {
    // The sequence is zero-padded to five digits, then a dash and the year are added. For example,
    // 42 and 24 give "00042-24"; a longer sequence is not cut.
    return QStringLiteral("%1-%2").arg(numer, 5, 10, QLatin1Char('0')).arg(rok);
}

} // namespace vx::methods
