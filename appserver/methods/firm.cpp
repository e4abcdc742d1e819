/*
 * Stores and serves each firm's own settings in firm_settings, one row per id_inst. firmSettings
 * reads the row, or default values when there is none, and firmName falls back to the owner when
 * no name is set. The two registered methods read the settings, with defaults filled in by
 * COALESCE, or change them. Every change goes through writeFirmSettings, which upserts the row and
 * logs the changed fields to the history under the code FRM in the same transaction.
 */
#include "appserver/methods/firm.h"

#include "appserver/mail/mime.h"
#include "appserver/methods/context.h"
#include "appserver/methods/history.h"
#include "appserver/methods/methods.h"
#include "appserver/methods/tables.h"
#include "dataset/convert.h"
#include "dataset/errors.h"

#include <QSqlQuery>

namespace vx::methods {

namespace {

// Used both as the NAZWA field's width and as the length check in ZmienUstawieniaFirmy.
constexpr int kMaxName = 100;

// Order matches the select list of GetUstawieniaFirmy: id, name, office address, on/off, weekday,
// hour.
FieldDefs firmFields() {
    return {FieldDef::integer("ID_INST", true, true), FieldDef::string("NAZWA", kMaxName),
            FieldDef::string("EMAIL_BIURA", 254),     FieldDef::smallInt("PRZEGLAD_WL"),
            FieldDef::smallInt("PRZEGLAD_DZIEN"),     FieldDef::smallInt("PRZEGLAD_GODZ")};
}

// Both bounds are inclusive: with lo 1 and hi 7, the values 0 and 8 are refused with a message
// naming the range.
int boundedArg(const Call& c, int i, const QString& what, int lo, int hi) {
    const int v = intArg(c, i, what);
    if (v < lo || v > hi)
        throw Error(
            QStringLiteral("Niepoprawna wartość parametru %1: dozwolone %2–%3").arg(what).arg(lo).arg(hi));
    return v;
}

// The one place the firm's settings are written.
void writeFirmSettings(Call& c, const FirmSettings& s) {
    // The read and the upsert share one transaction, so the history compares against the very row
    // being replaced; the first save inserts, later saves overwrite all five columns.
    c.db.transaction([&] {
        // With no row yet this holds the defaults, so a first save logs only fields that differ
        // from them; setting just a name logs only NAZWA.
        const FirmSettings before = firmSettings(c.db, c.session.idInst);
        store::exec(
            c.db,
            QStringLiteral(
                "INSERT INTO firm_settings (id_inst, nazwa, email_biura, digest_on, digest_weekday, "
                "digest_hour) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (id_inst) DO UPDATE SET "
                "nazwa = excluded.nazwa, email_biura = excluded.email_biura, digest_on = "
                "excluded.digest_on, digest_weekday = excluded.digest_weekday, digest_hour = "
                "excluded.digest_hour"),
            {c.session.idInst, s.nazwa, s.emailBiura, s.digestOn ? 1 : 0, s.digestWeekday, s.digestHour});
        // The firm's settings are one record of the firm, keyed by the firm.
        QList<history::FieldChange> changes;
        auto note = [&](const char* field, const QVariant& a, const QVariant& b) {
            // Unchanged fields are left out; digestOn is passed as an int so its old and new
            // values show as 0 and 1.
            if (a != b) changes.append({QString::fromLatin1(field), a, b});
        };
        note("NAZWA", before.nazwa, s.nazwa);
        note("EMAIL_BIURA", before.emailBiura, s.emailBiura);
        note("DIGEST_ON", int(before.digestOn), int(s.digestOn));
        note("DIGEST_WEEKDAY", before.digestWeekday, s.digestWeekday);
        note("DIGEST_HOUR", before.digestHour, s.digestHour);
        // Saving identical values writes no history row.
        if (!changes.isEmpty())
            history::record(c.db, c, QStringLiteral("FRM"), c.session.idInst, history::Kind::Change, changes);
    });
}

} // namespace

FirmSettings firmSettings(store::Database& db, int idInst) {
    FirmSettings s;
    QSqlQuery q =
        store::exec(db,
                    QStringLiteral("SELECT nazwa, email_biura, digest_on, digest_weekday, digest_hour "
                                   "FROM firm_settings WHERE id_inst = ?"),
                    {idInst});
    // With no row, the struct's defaults stay.
    if (q.next()) {
        s.nazwa = q.value(0).toString();
        s.emailBiura = q.value(1).toString();
        s.digestOn = q.value(2).toInt() != 0;
        s.digestWeekday = q.value(3).toInt();
        s.digestHour = q.value(4).toInt();
    }
    return s;
}

QString firmName(store::Database& db, int idInst) {
    // A blank or whitespace-only name counts as not set.
    const QString set =
        store::scalar(db, QStringLiteral("SELECT nazwa FROM firm_settings WHERE id_inst = ?"), {idInst})
            .toString()
            .trimmed();
    if (!set.isEmpty()) return set;
    // The fallback user is the one with the lowest id_tuh among users of group 0.
    QSqlQuery q =
        store::exec(db,
                    QStringLiteral("SELECT imie, nazwisko, login FROM tuh WHERE id_inst = ? AND grupa = 0 "
                                   "ORDER BY id_tuh LIMIT 1"),
                    {idInst});
    // Empty when the firm has no such user.
    if (!q.next()) return {};
    // Example: empty imie and "Nowak" give "Nowak"; when both are empty, the login is used.
    const QString name = (q.value(0).toString() + u' ' + q.value(1).toString()).trimmed();
    return name.isEmpty() ? q.value(2).toString() : name;
}

void addFirm(server::Registry& r) {
    // GetUstawieniaFirmy(aIdInst): bundle FIRMA, one row; the defaults when nothing was set.
    add(r, "GetUstawieniaFirmy", 1, [](Call& c) {
        requireTenant(c, 0);
        const FirmSettings d;
        // The left join from tenants gives a firm with no settings row one row, with null name and
        // address and defaults taken from a default-built FirmSettings; the three defaults are
        // bound first because they come first in the SQL.
        return QJsonArray{
            bundle(c.db, QStringLiteral("FIRMA"), firmFields(),
                   QStringLiteral("SELECT t.id_inst, f.nazwa, f.email_biura, COALESCE(f.digest_on, ?), "
                                  "COALESCE(f.digest_weekday, ?), COALESCE(f.digest_hour, ?) FROM tenants t "
                                  "LEFT JOIN firm_settings f ON f.id_inst = t.id_inst WHERE t.id_inst = ?"),
                   {d.digestOn ? 1 : 0, d.digestWeekday, d.digestHour, c.session.idInst})};
    });

    // ZmienUstawieniaFirmy(aIdInst, aNazwa, aEmailBiura, aPrzegladWl, aPrzegladDzien,
    // aPrzegladGodz): [true].
    add(r, "ZmienUstawieniaFirmy", 6, [](Call& c) {
        requireTenant(c, 0);
        requireOwnerOrAdmin(
            c, QStringLiteral("Tylko właściciel lub administrator może zmieniać ustawienia firmy"));
        FirmSettings s;
        s.nazwa = c.text(1).trimmed();
        // Checked after trimming, so surrounding spaces do not count toward the limit.
        if (textLength(s.nazwa) > kMaxName)
            throw Error(QStringLiteral("Nazwa firmy jest za długa (dozwolone %1 znaków)").arg(kMaxName));
        s.emailBiura = c.text(2).trimmed();
        // An empty address is allowed and means none.
        if (!s.emailBiura.isEmpty() && !mail::isValidAddress(s.emailBiura))
            throw Error(QStringLiteral("Niepoprawny adres e-mail biura: %1").arg(s.emailBiura.left(60)));
        // strToBool's own error is replaced by one that names the parameter.
        try {
            s.digestOn = strToBool(c.text(3));
        } catch (const Error&) {
            throw Error(
                QStringLiteral("Niepoprawna wartość parametru PRZEGLAD_WL: oczekiwano true lub false"));
        }
        s.digestWeekday = boundedArg(c, 4, QStringLiteral("PRZEGLAD_DZIEN"), 1, 7);
        s.digestHour = boundedArg(c, 5, QStringLiteral("PRZEGLAD_GODZ"), 0, 23);
        writeFirmSettings(c, s);
        return QJsonArray{boolText(true)};
    });
}

} // namespace vx::methods
