/*
 * Implements the history service's calls. Each list call asks the client for a packet of data
 * sets, and wczytaj loads the named set into the caller's table, throwing when no packet came.
 * Kosz also sets the trash period from its first row. Restore and permanent erase share wykonaj,
 * which passes the instance id and the trash key to a client method and shows any returned text as
 * a toast. Uzytkownicy reads the users' table and builds one display name per row.
 */
#include "mobile/history/CMHistoria.h"

#include "dataset/convert.h"
#include "dataset/errors.h"
#include "dataset/transport.h"
#include "mobile/history/Historia.h"

#include <cmath>

namespace vx {

void TMHistoria::wczytaj(TFDJSONDataSetsPtr aPaczka, MemTable& aTabela, const QString& aNazwa) {
    // A null packet is an error naming the set, not an empty table.
    if (!aPaczka) throw Error(QStringLiteral("Brak zbioru danych %1").arg(aNazwa));
    // The table keeps its own fields (the texts the list shows are calculated from the stored
    // ones); the answer's rows are taken by field name.
    MemTable odpowiedz;
    updateDataSet1(*aPaczka, odpowiedz, aNazwa);
    aTabela.loadFrom(std::move(odpowiedz));
}

void TMHistoria::Historia(MemTable& aTabela, const QString& aKod, int aKlucz) {
    wczytaj(client().GetHistoria(QString::number(GetIDInstance()), aKod, QString::number(aKlucz)), aTabela,
            QStringLiteral("HIS"));
}

void TMHistoria::Dziennik(MemTable& aTabela, const TFiltrDziennika& aFiltr) {
    // An invalid date is sent as an empty string, which is how no bound is expressed; an IdTuh of
    // 0 or less likewise sends an empty user.
    auto data = [](const QDate& d) { return d.isValid() ? d.toString(Qt::ISODate) : QString(); };
    wczytaj(client().GetDziennik(QString::number(GetIDInstance()), data(aFiltr.Od), data(aFiltr.Do),
                                 aFiltr.IdTuh > 0 ? QString::number(aFiltr.IdTuh) : QString(), aFiltr.Tabela),
            aTabela, QStringLiteral("HIS"));
}

void TMHistoria::Kosz(MemTable& aTabela) {
    wczytaj(client().GetKosz(QString::number(GetIDInstance())), aTabela, QStringLiteral("KOSZ"));
    // Every entry is erased its period after the deletion: the first one tells the period.
    if (!aTabela.isEmpty()) {
        const RecordView r = aTabela.record(0);
        // The two date-times differ by the period, and rounding absorbs the times of day: a
        // difference of 29.6 becomes 30.
        const double dni = r.asDateTime(u"USUNIECIE") - r.asDateTime(u"KIEDY");
        historia::ustawOkresKosza(int(std::lround(dni)));
    }
}

bool TMHistoria::wykonaj(bool (TServerMethodsClient::*aMetoda)(const QString&, const QString&, QString&),
                         int aIdKosz) {
    QString blad;
    // The client fills blad with the server's text; it is toasted whether or not ok is true.
    const bool ok = (client().*aMetoda)(QString::number(GetIDInstance()), QString::number(aIdKosz), blad);
    if (!blad.isEmpty()) Toast(blad, TToastLength::LongToast);
    return ok;
}

bool TMHistoria::Przywroc(int aIdKosz) {
    return wykonaj(&TServerMethodsClient::PrzywrocZKosza, aIdKosz);
}

bool TMHistoria::UsunTrwale(int aIdKosz) {
    return wykonaj(&TServerMethodsClient::UsunTrwale, aIdKosz);
}

QList<QPair<int, QString>> TMHistoria::Uzytkownicy() {
    MemTable t(QStringLiteral("mtListaTUH"));
    GetDataSet(t, {}, {});
    QList<QPair<int, QString>> out;
    for (int i = 0; i < t.recordCount(); ++i) {
        const RecordView r = t.record(i);
        // A column missing from the answer reads as empty text. With IMIE empty and NAZWISKO "B",
        // the joined " B" is trimmed to "B"; with both empty, LOGIN is used.
        auto pole = [&](QStringView n) { return t.fieldIndex(n) >= 0 ? r.asString(n).trimmed() : QString(); };
        QString nazwa = (pole(u"IMIE") + u' ' + pole(u"NAZWISKO")).trimmed();
        if (nazwa.isEmpty()) nazwa = pole(u"LOGIN");
        out.append({r.asInteger(u"ID_TUH"), nazwa});
    }
    return out;
}

} // namespace vx
