// WdrRzd(aIdInst, aIdRzd): the report of one event.
#include "appserver/methods/firm.h"
#include "appserver/methods/methods.h"
#include "appserver/methods/printout.h"
#include "appserver/pdf/report.h"

#include <QSqlQuery>

namespace vx::methods {

namespace {
// Past this many pictures a report would only grow, not inform.
constexpr int kMaxPictures = 48;
} // namespace

void addWdrRzd(server::Registry& r) {
    addPrintOut(r, "WdrRzd", 2, [](Call& c) -> std::optional<QByteArray> {
        // The tenant always comes from the session, and every query below also filters on it, so
        // an event key belonging to another tenant finds no row.
        const int idRzd = intArg(c, 1, QStringLiteral("ID_RZD"));
        const int inst = c.session.idInst;
        pdf::EventReport report;
        {
            QSqlQuery q = store::exec(
                c.db,
                QStringLiteral(
                    "SELECT s.numerid, s.miejscowosc, s.ulica, t.nazwa, z.nazwa, z.dataoper, z.uwagi, "
                    "u.imie, u.nazwisko, u.login FROM rzd z "
                    "LEFT JOIN rsr s ON s.id_inst = z.id_inst AND s.id_rsr = z.id_rsr "
                    "LEFT JOIN lzd t ON t.id_lzd = z.id_lzd "
                    "LEFT JOIN tuh u ON u.id_inst = z.id_inst AND u.id_tuh = z.id_tuh "
                    "WHERE z.id_inst = ? AND z.id_rzd = ? AND z.trash_id IS NULL"),
                {inst, idRzd});
            // A missing, trashed or other tenant's event ends the call with no document rather
            // than an empty report.
            if (!q.next()) return std::nullopt;
            report.numerId = q.value(0).toString();
            report.miejscowosc = q.value(1).toString();
            report.ulica = q.value(2).toString();
            report.typ = q.value(3).toString();
            report.nazwa = q.value(4).toString();
            // A NULL date stays an invalid QDate, which the report prints as a dash.
            report.data = q.value(5).isNull() ? QDate() : q.value(5).toDate();
            report.uwagi = q.value(6).toString();
            // First and last name joined and trimmed. "Jan" with no surname gives "Jan". With both
            // empty, the single space trims to nothing and the login is used instead.
            const QString name = (q.value(7).toString() + u' ' + q.value(8).toString()).trimmed();
            report.kto = name.isEmpty() ? q.value(9).toString() : name;
        }
        report.firma = firmName(c.db, inst);
        // This is the machine's local date.
        report.printed = QDate::currentDate();
        // The picture itself (the list's thumbnail has neither its pixels nor always its proportions),
        // the thumbnail only when no picture was stored; read one at a time while the report is made.
        QSqlQuery p = store::exec(c.db,
                                  QStringLiteral("SELECT id_pic FROM pic WHERE id_inst = ? AND id_rzd = ? "
                                                 "AND trash_id IS NULL ORDER BY id_pic LIMIT ?"),
                                  {inst, idRzd, kMaxPictures});
        // Only the ids are read here. Each loader captures the connection by reference and its id
        // by value. The report calls it twice, once for the size and once to paint, and each call
        // runs its own query.
        while (p.next())
            report.pictures.append([&db = c.db, inst, idPic = p.value(0).toInt()] {
                // A NULL or zero-length pict falls back to the stored thumbnail minpic.
                return store::scalar(
                           db,
                           QStringLiteral("SELECT CASE WHEN pict IS NULL OR LENGTH(pict) = 0 THEN minpic "
                                          "ELSE pict END FROM pic WHERE id_inst = ? AND id_pic = ?"),
                           {inst, idPic})
                    .toByteArray();
            });
        // Releases the id query's result set before the loaders run their queries on the same
        // connection.
        p.finish();
        return pdf::renderEventReport(report);
    });
}

} // namespace vx::methods
