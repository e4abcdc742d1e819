/*
 * Implements the shared service on top of TBaseClass. Table loads pick a server method by the
 * table's name, and saves post a change set through a name-to-method table. Deletions, name
 * lookups and mail go through the same server methods client, with the tenant sent as the text of
 * IDInstance. A single-record save runs as PrzygotujRekord, then field writes, then ZapiszRekord,
 * on one MemTable whose change log carries the row to the server. The UI services, input rules and
 * self-update delegate to the platform, rules and update modules.
 */
#include "mobile/server/CMobileVXSerwis.h"

#include "dataset/errors.h"
#include "mobile/core/FNTabela.h"
#include "mobile/platform/BusyIndicator.h"
#include "mobile/platform/InputMarker.h"
#include "mobile/platform/Toast.h"
#include "mobile/update/self_update.h"
#include "wire/roles.h"
#include "wire/wire.h"

#include <QCoreApplication>
#include <QDir>

#include <QSysInfo>

namespace vx {

QString nazwaGrupy(int aGrupa) {
    static const QString names[] = {QStringLiteral("Właściciel"), QStringLiteral("Administrator"),
                                    QStringLiteral("Użytkownik"), QStringLiteral("Gość")};
    // A group outside 0–3, such as -1 or 4, gets an empty name.
    return aGrupa >= 0 && aGrupa < 4 ? names[aGrupa] : QString();
}

QString komunikatMaila(int aKod) {
    switch (aKod) {
    case 1:
        return QStringLiteral("Na adres mailowy użytkownika przesłano parametry logowania");
    case 2:
        return QStringLiteral("Brak przypisanego adresu hosta");
    case 3:
        return QStringLiteral("Brak przypisanego adresu użytkownia wysyłającego.");
    case 4:
        return QStringLiteral("Brak użytkownika w bazie danych");
    default:
        // A server of another version may answer with a code this client does not know; saying
        // nothing would leave the user waiting for a mail that may never come.
        return QStringLiteral("Serwer nie wysłał maila (kod odpowiedzi %1)").arg(aKod);
    }
}

TMobileVXSerwis::TMobileVXSerwis(TServerMethodsClient* c) : TBaseClass(c) {}

IMobileVXSerwisPtr TMobileVXSerwis::Create(TServerMethodsClient* c) {
    return std::make_shared<TMobileVXSerwis>(c);
}

QString TMobileVXSerwis::tenantText() const {
    return QString::number(IDInstance);
}

int TMobileVXSerwis::GetIDInstance() {
    return IDInstance;
}
QString TMobileVXSerwis::GetOwnNumPhone() {
    return QStringLiteral("800111222");
}
QString TMobileVXSerwis::GetDeviceID() {
    return {};
}
QString TMobileVXSerwis::GetInfoDevice() {
    return {};
}
QString TMobileVXSerwis::GetVerInfo() {
    const QStringList parts = QSysInfo::productVersion().split(u'.');
    // Takes the major and minor parts of the platform version, with missing or non-numeric parts
    // read as 0: "10.3.1" gives "Version=10.3" and "11" gives "Version=11.0".
    return QStringLiteral("Version=%1.%2")
        .arg(strToIntDef(parts.value(0), 0))
        .arg(strToIntDef(parts.value(1), 0));
}
QString TMobileVXSerwis::GetVerName() {
    return {};
}
QString TMobileVXSerwis::WersjaMobilna() {
    return QStringLiteral("5.0.0.0");
}

ui::BusyIndicator* TMobileVXSerwis::CreateCursor(QWidget* aSender) {
    // The indicator is parented to aSender and handed to the caller, who ends it with CloseCursor.
    return new ui::BusyIndicator(aSender);
}

void TMobileVXSerwis::CloseCursor(ui::BusyIndicator* aCursor) {
    // A null cursor is ignored. Otherwise the cursor is stopped and deleted later by the event
    // loop, so code still running inside one of its event handlers is not left with a freed
    // object.
    if (!aCursor) return;
    aCursor->stop();
    aCursor->deleteLater();
}

void TMobileVXSerwis::Toast(const QString& Msg, TToastLength, int) {
    // Length and position are not used; every message goes through ui::toast the same way.
    ui::toast(Msg);
}

QString TMobileVXSerwis::GenerujHaslo(int aDlugosc, const QString& aPrefiks) {
    return rules::generatePassword(aDlugosc, aPrefiks);
}
int TMobileVXSerwis::SilaHasla(const QString& aHaslo) {
    return rules::passwordStrength(aHaslo);
}
int TMobileVXSerwis::SprawdzHaslo(const QString& aHaslo, QString& aKomunikat) {
    const int strength = SilaHasla(aHaslo);
    // aKomunikat is written only when the strength is below the required level 3, so a passing
    // password leaves the caller's text as it was. The strength is returned in both cases.
    if (strength < kRequiredPasswordLevel) aKomunikat = rules::passwordRuleMessage(kRequiredPasswordLevel);
    return strength;
}
void TMobileVXSerwis::NazwaDzialu(int, QString& aNazwa) {
    // The name is cleared whatever the department id.
    aNazwa.clear();
}
void TMobileVXSerwis::NazwaGrupy(int aGrupa, QString& aNazwa) {
    aNazwa = nazwaGrupy(aGrupa);
}

TAccess TMobileVXSerwis::Uprawnienia(int aGrupa, int aObiekt) {
    // The server's own table, so a screen offers exactly what the server will accept.
    return TAccess(int(wire::access(aGrupa, aObiekt)));
}

void TMobileVXSerwis::GetDataSet(MemTable& DataSet, const QString& aPoleID, const QString& aId) {
    // The table is replaced only by an answer that arrived and was read: a call that fails (the
    // server gone, a refusal) leaves the rows it held, so a list keeps showing them.
    TServerMethodsClient& c = client();
    // The client was fetched just above, before any name is compared, so with no client every
    // table fails with the connection Error first.
    const QString tenant = tenantText();
    const QString& name = DataSet.name();
    TFDJSONDataSetsPtr bundle;
    if (name == u"mtRejestr" || name == u"mtLRejestr") {
        // The two register tables each have their own server method, while mtPodzespoly and
        // mtListaPodz below share GetPodzespoly.
        bundle = name == u"mtRejestr" ? c.GetRejestr(tenant) : c.GetLRejestr(tenant);
    } else if (name == u"mtPodzespoly" || name == u"mtListaPodz") {
        bundle = c.GetPodzespoly(tenant);
    } else if (name == u"mtPolaRSR") {
        bundle = c.GetPolaRSR(tenant, aId);
    } else if (name == u"mtPolaKWP") {
        bundle = c.GetPolaKWP(tenant, aId);
    } else if (name == u"mtPolaLWP") {
        bundle = c.GetPolaLWP(tenant, aId);
    } else if (name == u"mtPolaPIC") {
        bundle = c.GetPolaPIC(tenant, aId);
    } else if (name == u"mtPolaRZD") {
        bundle = c.GetPolaRZD(tenant, aId);
    } else if (name == u"mtZdarzenia") {
        bundle = c.GetZdarzenia(tenant, aId);
    } else if (name == u"mtListaPic") {
        // For this list aPoleID, not aId, is the second argument.
        bundle = c.GetListaPic(tenant, aPoleID);
    } else if (name == u"mtListaTUH") {
        bundle = c.GetListaTUH(tenant, QStringLiteral("0")); // the server answers the whole list
    } else if (name == u"mtPolaTJM") {
        // The last two tables send no tenant: aId goes first and aPoleID second.
        bundle = c.GetPolaTJM(aId, aPoleID);
    } else if (name == u"mtPolaLZD") {
        bundle = c.GetPolaLZD(aId, aPoleID);
    } else {
        // A table no server method serves is a fault of the screen: said with its name, never
        // answered with an empty list.
        throw Error(QStringLiteral("Brak metody serwera dla tabeli %1").arg(name));
    }
    // An empty pointer comes from a JSON null answer and closes the table; a non-null one replaces
    // its rows.
    if (bundle)
        UpdateDataSet(bundle.get(), DataSet);
    else
        DataSet.close(); // the server answered with no data
}

void TMobileVXSerwis::UpdateDataSet(TFDJSONDataSets* ADataSetList, MemTable& DataSet) {
    // The table is closed before the check, so a null list also leaves it closed when
    // AssertionError is thrown.
    DataSet.close();
    if (!ADataSetList)
        throw AssertionError(QStringLiteral("Brak zbioru danych dla tabeli %1").arg(DataSet.name()));
    updateDataSet(*ADataSetList, DataSet);
}

void TMobileVXSerwis::UpdateDataSet1(TFDJSONDataSets* ADataSetList, MemTable& DataSet,
                                     const QString& aSDataSet) {
    DataSet.close();
    // Same order as UpdateDataSet, but the error names the data set asked for in aSDataSet.
    if (!ADataSetList) throw Error(QStringLiteral("Brak zbioru danych %1").arg(aSDataSet));
    updateDataSet1(*ADataSetList, DataSet, aSDataSet);
}

TFDJSONDeltasPtr TMobileVXSerwis::GetDeltasDataSet(MemTable& DataSet) {
    // Wraps the change set from deltasOf in an object of its own, which the caller then owns and
    // can post without touching the table again.
    return std::make_unique<TFDJSONDeltas>(deltasOf(DataSet));
}

void TMobileVXSerwis::PrzygotujRekord(MemTable& t, TOper aOper, const QString& aKodTabeli,
                                      const QString& aPoleKlucza, int& aKlucz, const QString& aBrak) {
    if (t.isOpen()) {
        if (t.state() != TableState::Browse) t.cancel();
        t.cancelUpdates();
    }
    if (aOper == TOper::opAppend) {
        if (!t.isOpen()) t.open();
        // The append path empties the table so the change log will hold just the new row; a closed
        // table is opened first.
        t.emptyTable();
        t.append();
        // A key issued for an earlier attempt stays this record's key: a save that reached the
        // server but whose answer was lost must not come back as a second record.
        if (aKlucz <= 0) aKlucz = client().GetNewId(aKodTabeli);
        return;
    }
    // Reloads when the table is closed, empty or positioned on another key, for example aKlucz 42
    // while the current row holds 17. A table already on 42 is edited as it stands.
    if (!t.isOpen() || t.isEmpty() || t.current().asInteger(aPoleKlucza) != aKlucz) {
        GetDataSet(t, aPoleKlucza, QString::number(aKlucz));
        if (!t.isOpen() || t.isEmpty()) throw Error(aBrak);
    }
    t.edit();
}

void TMobileVXSerwis::ZapiszRekord(MemTable& t) {
    try {
        t.post();
    } catch (...) {
        // A failed post is cancelled before rethrowing, so the table leaves edit state and
        // PrzygotujRekord can start again.
        t.cancel();
        throw;
    }
    QString error;
    // Server refusals come back in error, not as exceptions. The log is committed only after a
    // clean answer, so a refused save keeps its row cached until PrzygotujRekord drops it.
    ApplyUpdatesDataSet(t, error);
    if (!error.isEmpty()) throw Error(error);
    t.commitUpdates();
}

void TMobileVXSerwis::UstawTekst(MemTable& t, QStringView aPole, const QString& aWartosc) {
    t.field(aPole).setValue(aWartosc.isEmpty() ? QVariant() : QVariant(aWartosc));
}

void TMobileVXSerwis::ApplyUpdatesDataSet(MemTable& DataSet, QString& aError) {
    // Takes the change set from the table itself and hands it, with the table's name, to the
    // overload below.
    ApplyUpdatesDataSet(DataSet.name(), GetDeltasDataSet(DataSet), aError);
}

void TMobileVXSerwis::ApplyUpdatesDataSet(const QString& aNazwaTabeli, TFDJSONDeltasPtr aDeltas,
                                          QString& aError) {
    using Post = void (TServerMethodsClient::*)(TFDJSONDeltasPtr, QString&);
    // Maps each table name that has a posting method to that method; these ten tables are the only
    // ones this overload can save.
    static const std::pair<const char16_t*, Post> posting[] = {
        {u"mtRejestr", &TServerMethodsClient::ApplyChangesRejestr},
        {u"mtPolaRSR", &TServerMethodsClient::ApplyChangesPolaRSR},
        {u"mtPodzespoly", &TServerMethodsClient::ApplyChangesPodzespoly},
        {u"mtPolaKWP", &TServerMethodsClient::ApplyChangesPolaKWP},
        {u"mtListaTUH", &TServerMethodsClient::ApplyChangesListaTUH},
        {u"mtPolaLWP", &TServerMethodsClient::ApplyChangesPolaLWP},
        {u"mtListaPic", &TServerMethodsClient::ApplyChangesListaPic},
        {u"mtPolaPIC", &TServerMethodsClient::ApplyChangesPolaPIC},
        {u"mtZdarzenia", &TServerMethodsClient::ApplyChangesZdarzenia},
        {u"mtPolaRZD", &TServerMethodsClient::ApplyChangesPolaRZD},
    };
    // A linear scan over the entries. A name not listed, such as mtLRejestr, posts nothing and
    // leaves aError unchanged.
    for (const auto& [name, post] : posting) {
        if (aNazwaTabeli == QStringView(name)) {
            (client().*post)(std::move(aDeltas), aError);
            return;
        }
    }
}

bool TMobileVXSerwis::usun(bool (TServerMethodsClient::*method)(const QString&, const QString&, QString&),
                           int aIdInst, int AID) {
    QString error;
    // Ids go out as decimal text. A non-empty error text from the server is shown as a long toast,
    // and the server's own flag is returned.
    const bool ok = (client().*method)(QString::number(aIdInst), QString::number(AID), error);
    if (!error.isEmpty()) Toast(error, TToastLength::LongToast);
    return ok;
}

bool TMobileVXSerwis::UsunRSR(int i, int id, QString&) {
    return usun(&TServerMethodsClient::UsunRSR, i, id);
}
bool TMobileVXSerwis::UsunKWP(int i, int id, QString&) {
    return usun(&TServerMethodsClient::UsunKWP, i, id);
}
bool TMobileVXSerwis::UsunTUH(int i, int id, QString&) {
    return usun(&TServerMethodsClient::UsunTUH, i, id);
}
bool TMobileVXSerwis::UsunLWP(int i, int id, QString&) {
    return usun(&TServerMethodsClient::UsunLWP, i, id);
}
bool TMobileVXSerwis::UsunPIC(int i, int id, QString&) {
    return usun(&TServerMethodsClient::UsunPIC, i, id);
}
bool TMobileVXSerwis::UsunRZD(int i, int id, QString&) {
    return usun(&TServerMethodsClient::UsunRZD, i, id);
}

bool TMobileVXSerwis::SprawdzUzytkownika(const QString& aAdres) {
    // Sends the app id, tenant and address; the answer text becomes the result through strToBool.
    return strToBool(client().CheckUser(wire::kAppId, tenantText(), aAdres));
}

int TMobileVXSerwis::IdKsiegowego() {
    return strToInt(client().IsAccouter(wire::kAppId, tenantText()));
}

void TMobileVXSerwis::PobierzNazwe(const QString& aPrefiks, QString& aNazwa) {
    QString error;
    // aNazwa takes the server's answer even when an error text came with it.
    aNazwa = client().GetName(tenantText(), aPrefiks, error);
    if (!error.isEmpty()) Toast(error, TToastLength::LongToast);
}

void TMobileVXSerwis::CzytajKodQR(const QString& aKod, TSDane& aDane) {
    // Every field is reset first, so a code starting with neither 'R' nor 'W' leaves all ids 0 and
    // Opis empty.
    aDane.IdRsr = aDane.IdKwp = aDane.IdLwp = 0;
    aDane.Opis.clear();
    if (!aKod.startsWith(u'R') && !aKod.startsWith(u'W')) return;
    // from is a 1-based position of a four-digit field, so number(2) reads characters 2–5. For
    // example, "R0012-0345" with IDInstance 12 gives IdRsr 345, and "W0012-0345-0007-0009" also
    // gives IdLwp 7 and IdKwp 9. A non-numeric field reads as 0.
    auto number = [&](int from) { return strToIntDef(aKod.mid(from - 1, 4), 0); };
    if (number(2) != IDInstance) {
        aDane.IdRsr = -1; // a tag of another tenant
        return;
    }
    aDane.IdRsr = number(7);
    if (aKod.startsWith(u'W')) {
        aDane.IdLwp = number(12);
        aDane.IdKwp = number(17);
    }
}

void TMobileVXSerwis::PobierzOpisSkanu(const TSDane& aDane, QString& aOpis) {
    aOpis = client().GetOpisSkan(tenantText(), QString::number(aDane.IdRsr), QString::number(aDane.IdLwp),
                                 QString::number(aDane.IdKwp));
}

QString TMobileVXSerwis::WersjaWin() {
    return update::wersjaWin(QDir::currentPath());
}

int TMobileVXSerwis::Pobieranie_FTP() {
    update::UpdateContext ctx;
    // ftpParam captures this, so the service must outlive the update run.
    ctx.ftpParam = [this](const QString& aIdApp) { return client().FTPParam(aIdApp); };
    ctx.idApp = wire::kAppId;
    ctx.ask = [](const QString& question) { return ui::ask(question); }; // on the UI thread, worker waits
    // The progress sink is null when dmTabela is not set.
    ctx.progress = dmTabela ? dmTabela->ftpProgress() : nullptr;
    ctx.workingDir = QDir::currentPath();
    return update::pobieranieFtp(ctx);
}

void TMobileVXSerwis::Aktualizacja() {
    // Passes the program's directory, the updater file name and the working directory, with an
    // empty value for the last parameter.
    update::aktualizacja(QCoreApplication::applicationDirPath(), update::kUpdaterFile, QDir::currentPath(),
                         {});
}

// The number is left as the caller passed it.
void TMobileVXSerwis::GetPhoneNumber(QString&) {}

qint16 TMobileVXSerwis::WyslijMail(qint16 aTypMail, const QString& aBody, const QString& aAdress) {
    // The mail type goes out as text, and the answer is parsed with strToInt into the result code
    // that komunikatMaila explains.
    return qint16(strToInt(client().MailMain(tenantText(), QString::number(aTypMail), aBody, aAdress)));
}

QString TMobileVXSerwis::GenerujPIN() {
    return rules::generatePin();
}

int TMobileVXSerwis::SprawdzEmail(const QString& aEmail, QString& aKomunikat) {
    return rules::checkEmail(aEmail, aKomunikat);
}

void TMobileVXSerwis::KasujAlert(QWidget* aParent, QWidget* aComponent) {
    // Both markers delegate to the platform's input marking for aComponent inside aParent.
    ui::unmarkInput(aParent, aComponent);
}
void TMobileVXSerwis::WstawAlert(QWidget* aParent, QWidget* aComponent) {
    ui::markInput(aParent, aComponent);
}

} // namespace vx
