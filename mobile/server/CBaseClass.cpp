/*
 * Converts dates and times to and from the fixed digit texts the server exchanges. It also
 * forwards sign-in, account, password and log calls to the server methods client, turning their
 * text answers into numbers, flags or a filled user record. Every server call goes through
 * client(), so a service built without a client throws Error on first use.
 */
#include "mobile/server/CBaseClass.h"

#include "dataset/errors.h"
#include "mobile/core/FNTabela.h"
#include "mobile/server/ClientClassesUnit1.h"
#include "wire/wire.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vx {

QString kodLogText(TKodLog code) {
    // The code's ordinal padded to four digits: klLogin, the second enumerator, gives "K0001".
    return QStringLiteral("K%1").arg(int(code), 4, 10, QChar(u'0'));
}

TBaseClass::TBaseClass(TServerMethodsClient* c) : FServerMethodsClient(c) {}

TServerMethodsClient& TBaseClass::client() {
    if (!FServerMethodsClient) throw Error(QStringLiteral("Brak połączenia z serwerem"));
    return *FServerMethodsClient;
}

QString TBaseClass::AddZer(int aNum, int aLicz) {
    const QString s = QString::number(aNum);
    // Pads on the left only: AddZer(7, 2) gives "07", while a number already as long or longer,
    // such as AddZer(12345, 4), comes back whole.
    return s.size() >= aLicz ? s : QString(aLicz - s.size(), u'0') + s;
}

QString TBaseClass::DateToXML(TDateTime aDate) {
    // A zero TDateTime stands for no date and gives an empty text, which XMLToDate turns back into
    // 0.
    if (aDate == 0.0) return {};
    const QDate d = dateOf(aDate);
    return AddZer(d.day(), 2) + AddZer(d.month(), 2) + AddZer(d.year(), 4);
}

QString TBaseClass::DateTimeToXML(TDateTime aDateTime) {
    const QDateTime dt = dateTimeOf(aDateTime);
    const QDate d = dt.date();
    const QTime t = dt.time();
    return AddZer(d.year(), 4) + AddZer(d.month(), 2) + AddZer(d.day(), 2) + AddZer(t.hour(), 2) +
           AddZer(t.minute(), 2) + AddZer(t.second(), 2);
}

TDateTime TBaseClass::XMLToDate(const QString& aDate) {
    if (aDate.isEmpty()) return 0.0;
    // Reads DateToXML's ddMMyyyy layout by position: year from characters 4–7, month from 2–3, day
    // from 0–1. A part that is not a number is passed on as 0.
    return encodeDate(strToIntDef(aDate.mid(4, 4), 0), strToIntDef(aDate.mid(2, 2), 0),
                      strToIntDef(aDate.mid(0, 2), 0));
}

QString TBaseClass::TimeToXML(TDateTime aDate, const QString& aDelim) {
    if (aDate == 0.0) return {};
    const QTime t = dateTimeOf(aDate).time();
    return AddZer(t.hour(), 2) + aDelim + AddZer(t.minute(), 2) + aDelim + AddZer(t.second(), 2);
}

TDateTime TBaseClass::XMLToTime(const QString& aDate) {
    if (aDate.isEmpty()) return 0.0;
    // Takes the hour from characters 0–1, the minute from 3–4 and the seconds from 6 on. The text
    // must therefore use a one-character delimiter in TimeToXML's layout, such as "hh:mm:ss".
    return encodeTime(strToIntDef(aDate.mid(0, 2), 0), strToIntDef(aDate.mid(3, 2), 0),
                      strToIntDef(aDate.mid(6, 5), 0));
}

void fillPolaLUZ(const QString& json, TPolaLUZ& p) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw Error(QStringLiteral("Niepoprawne dane użytkownika z serwera"));
    const QJsonObject o = doc.object();
    // textOf turns JSON numbers into text, so number() reads a field sent as 5 or as "5" alike,
    // and anything unparsable becomes 0.
    auto text = [&](const char* key) { return TServerMethodsClient::textOf(o.value(QLatin1String(key))); };
    auto number = [&](const char* key) { return strToIntDef(text(key), 0); };
    p.ID_APP = text("ID_APP");
    p.ID_INST = number("ID_INST");
    p.ID_TUH = number("ID_TUH");
    p.ID_DZL = number("ID_DZL");
    p.EMAIL = text("EMAIL");
    p.LOGIN = text("LOGIN");
    p.HASLO = text("HASLO");
    p.IMIE = text("IMIE");
    p.NAZWISKO = text("NAZWISKO");
    p.GRUPA = number("GRUPA");
    p.AKT = qint16(number("AKT"));
}

void TBaseClass::GetUser(const QString& aIdApp, const QString& aUser, const QString& aPassword,
                         TPolaLUZ& aPolaLUZ) {
    const QString json = client().GetUserJSON(aIdApp, aUser, aPassword);
    // An empty answer returns before parsing and leaves aPolaLUZ as the caller had it.
    if (json.isEmpty()) return;
    fillPolaLUZ(json, aPolaLUZ);
}

int TBaseClass::Logowanie(const QString& aIdApp, const QString& aUser, const QString& aPassword,
                          QString& aDataEx) {
    return client().Logowanie(aIdApp, aUser, aPassword, aDataEx);
}

int TBaseClass::UtworzKonto(const QString& aIdApp, const QString& aUser, const QString& aPassword) {
    return client().UtworzKonto(aIdApp, aUser, aPassword);
}

bool TBaseClass::ZmianaHasla(const QString& aIdApp, int aIdInst, int aIdTuh, const QString& aNewPass) {
    return client().ZmianaHasla(aIdApp, QString::number(aIdInst), QString::number(aIdTuh), aNewPass);
}

int TBaseClass::KodLog(TKodLog aKodLog, const QString& aOpis) {
    // Sends the app id, the instance and user ids as text and the K-code text, then converts the
    // server's answer with strToInt.
    return strToInt(client().KodLog(wire::kAppId, QString::number(IDInstance), kodLogText(aKodLog), aOpis,
                                    QString::number(IDTuh)));
}

} // namespace vx
