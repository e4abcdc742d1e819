/*
 * Maps the server's methods onto calls through a RestConnection. Read methods send their arguments
 * as a GET and take values from the answer array by position. Data-set loads parse the first
 * element into a TFDJSONDataSets, while change sets, imports and print lists travel as a POST
 * body. Answers are normalized through textOf and boolOf, so a value may arrive as a string,
 * number or bool. Loads, imports and prints rethrow any Error as a plain Error with its message,
 * and posts report failure through aError instead of throwing. When the client owns its instances,
 * each loaded bundle is also kept per method name, under a mutex, until that method runs again.
 */
#include "mobile/server/ClientClassesUnit1.h"

#include "dataset/convert.h"
#include "dataset/errors.h"
#include "mobile/core/RestConnection.h"
#include "wire/wire.h"

#include <QJsonObject>
#include <cmath>

namespace vx {

namespace {
const QString kGet = QStringLiteral("GET");
const QString kPost = QStringLiteral("POST");

// A bool is taken as is and a number is true when non-zero; anything else goes through strToBool
// on its text.
bool boolOf(const QJsonValue& v) {
    if (v.isBool()) return v.toBool();
    if (v.isDouble()) return v.toDouble() != 0;
    return strToBool(TServerMethodsClient::textOf(v));
}
} // namespace

TServerMethodsClient::TServerMethodsClient(RestConnection& ARestConnection, bool AInstanceOwner)
    : m_conn(ARestConnection), m_instanceOwner(AInstanceOwner) {}

TServerMethodsClient::~TServerMethodsClient() = default;

QString TServerMethodsClient::textOf(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return boolToStr(v.toBool());
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers below 9e15 in magnitude, inside a double's exact integer range, print
        // without a fraction, so 42.0 gives "42". Others print with 17 significant digits, so 0.1
        // gives "0.10000000000000001".
        if (std::trunc(d) == d && std::fabs(d) < 9.0e15) return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    // Null, arrays and objects give an empty text.
    default:
        return {};
    }
}

QJsonArray TServerMethodsClient::get(const QString& method, const QStringList& args, int expected) {
    const QJsonArray r = m_conn.call(kGet, wire::kServerClass, method, args);
    // expected is the least answer length the caller will index; Logowanie asks for 2 because it
    // reads positions 0 and 1. A shorter answer becomes a ProtocolError before any read.
    if (r.size() < expected)
        throw ProtocolError(QStringLiteral("Niepełna odpowiedź serwera na %1").arg(method));
    return r;
}

QString TServerMethodsClient::text(const QString& method, const QStringList& args, int inOut) {
    // inOut is the position of the wanted value, so the answer must hold inOut + 1 elements: inOut
    // 2 needs three and reads the third.
    return textOf(get(method, args, inOut + 1).at(inOut));
}

TFDJSONDataSetsPtr TServerMethodsClient::bundle(const QString& method, const QStringList& args) {
    try {
        const QJsonValue v = get(method, args, 1).at(0);
        TFDJSONDataSetsPtr result;
        // The first element has three cases: an object is parsed, null gives an empty pointer that
        // GetDataSet answers by closing its table, and anything else is a ProtocolError.
        if (v.isObject())
            result = std::make_shared<TFDJSONDataSets>(TFDJSONDataSets::fromJson(v.toObject()));
        else if (!v.isNull())
            throw ProtocolError(QStringLiteral("Serwer nie przysłał zbioru danych (%1)").arg(method));
        // The client layer owns what it returns until the same command runs again.
        if (m_instanceOwner) {
            // The lock lets loads running on different threads record their bundles in the one
            // map.
            std::lock_guard lock(m_bundlesMutex);
            // A null result also replaces the entry, so the cache stops holding the previous
            // bundle of that method.
            m_bundles[method] = result;
        }
        return result;
    } catch (const Error& e) {
        throw Error(e.message()); // callers never see the protocol-error class from loads
    }
}

void TServerMethodsClient::post(const QString& method, TFDJSONDeltasPtr delta, QString& aError) {
    try {
        // A null change set goes out as JSON null.
        const QJsonValue body = delta ? QJsonValue(delta->toJson()) : QJsonValue(QJsonValue::Null);
        delta.reset(); // consumed once marshalled
        // The answer is not read. Transport or server errors land in aError instead of
        // propagating, and aError is left untouched on success.
        m_conn.call(kPost, wire::kServerClass, method, {}, QJsonArray{body}, true);
    } catch (const Error& e) {
        aError = e.message();
    }
}

bool TServerMethodsClient::usun(const QString& method, const QString& aIdInst, const QString& AID,
                                QString& aError) {
    // aError goes out as the third argument and comes back as element 0, with the success flag as
    // element 1.
    const QJsonArray r = get(method, {aIdInst, AID, aError}, 2);
    aError = textOf(r.at(0));
    return boolOf(r.at(1));
}

QString TServerMethodsClient::EchoString(const QString& Value) {
    return text(QStringLiteral("EchoString"), {Value});
}
QString TServerMethodsClient::ReverseString(const QString& Value) {
    return text(QStringLiteral("ReverseString"), {Value});
}
QString TServerMethodsClient::VersionControl(const QString& aSystem) {
    return text(QStringLiteral("VersionControl"), {aSystem});
}
QString TServerMethodsClient::FTPParam(const QString& aIdApp) {
    return text(QStringLiteral("FTPParam"), {aIdApp});
}

int TServerMethodsClient::Logowanie(const QString& aIdApp, const QString& aUserName, const QString& aUserPass,
                                    QString& aDataEx) {
    const QJsonArray r = get(QStringLiteral("Logowanie"), {aIdApp, aUserName, aUserPass, aDataEx}, 2);
    aDataEx = textOf(r.at(0));
    // aDataEx is replaced by element 0, and element 1 is the result code, 0 when it is not a
    // number.
    return strToIntDef(textOf(r.at(1)), 0);
}

QString TServerMethodsClient::GetUserJSON(const QString& aIdApp, const QString& aUserName,
                                          const QString& aUserPass) {
    // The JSON text is element 1 of the answer.
    return text(QStringLiteral("GetUserJSON"), {aIdApp, aUserName, aUserPass}, 1);
}

int TServerMethodsClient::UtworzKonto(const QString& aIdApp, const QString& aUserName,
                                      const QString& aUserPass) {
    // An answer that is not a number gives -2.
    return strToIntDef(text(QStringLiteral("UtworzKonto"), {aIdApp, aUserName, aUserPass}, 1), -2);
}

bool TServerMethodsClient::ZmianaHasla(const QString& aIdApp, const QString& aIdInst, const QString& aIdTuh,
                                       const QString& aNewPass) {
    // Ids go as text, and the flag is read from element 2, so at least three elements are needed.
    return boolOf(get(QStringLiteral("ZmianaHasla"), {aIdApp, aIdInst, aIdTuh, aNewPass}, 3).at(2));
}

int TServerMethodsClient::GetNewId(const QString& aTable) {
    const QJsonValue v = get(QStringLiteral("GetNewId"), {aTable}, 1).at(0);
    // A JSON number is used directly; anything else is converted from its text with strToInt.
    return v.isDouble() ? v.toInt() : strToInt(textOf(v));
}

QString TServerMethodsClient::KasujKonto(const QString& aIdInst) {
    return text(QStringLiteral("KasujKonto"), {aIdInst});
}

QString TServerMethodsClient::UpdateProfil(const QString& aIdInst, const QString& aIdTuh,
                                           const QString& aImie, const QString& aNazwisko) {
    // The value is element 2 of the answer.
    return text(QStringLiteral("UpdateProfil"), {aIdInst, aIdTuh, aImie, aNazwisko}, 2);
}

TFDJSONDataSetsPtr TServerMethodsClient::GetListaTUH(const QString& AID, const QString& AUC, const QString&) {
    // The last, unnamed parameter is accepted but not sent, as in the other loads that take one.
    return bundle(QStringLiteral("GetListaTUH"), {AID, AUC});
}
void TServerMethodsClient::ApplyChangesListaTUH(TFDJSONDeltasPtr d, QString& aError) {
    post(QStringLiteral("ApplyChangesListaTUH"), std::move(d), aError);
}
bool TServerMethodsClient::UsunTUH(const QString& aIdInst, const QString& AID, QString& aError) {
    return usun(QStringLiteral("UsunTUH"), aIdInst, AID, aError);
}
QString TServerMethodsClient::CheckUser(const QString& aIdApp, const QString& aIdInst,
                                        const QString& aAdress) {
    return text(QStringLiteral("CheckUser"), {aIdApp, aIdInst, aAdress}, 1);
}
QString TServerMethodsClient::IsAccouter(const QString& aIdApp, const QString& aIdInst) {
    return text(QStringLiteral("IsAccouter"), {aIdApp, aIdInst});
}
TFDJSONDataSetsPtr TServerMethodsClient::GetPolaTJM(const QString& AID, const QString& APole) {
    return bundle(QStringLiteral("GetPolaTJM"), {AID, APole});
}
QString TServerMethodsClient::GetName(const QString& aIdInst, const QString& aPrefix, QString& aError) {
    // Same shape as usun: element 0 is the error text written back to aError, and element 1 is the
    // name.
    const QJsonArray r = get(QStringLiteral("GetName"), {aIdInst, aPrefix, aError}, 2);
    aError = textOf(r.at(0));
    return textOf(r.at(1));
}
QString TServerMethodsClient::KodLog(const QString& aIdApp, const QString& aIdInst, const QString& aKodLog,
                                     const QString& aOpis, const QString& aIdTuh) {
    // All five arguments go as text, and the result is element 1.
    return text(QStringLiteral("KodLog"), {aIdApp, aIdInst, aKodLog, aOpis, aIdTuh}, 1);
}
TFDJSONDataSetsPtr TServerMethodsClient::GetRejestr(const QString& AID, const QString&) {
    return bundle(QStringLiteral("GetRejestr"), {AID});
}
void TServerMethodsClient::ApplyChangesRejestr(TFDJSONDeltasPtr d, QString& aError) {
    post(QStringLiteral("ApplyChangesRejestr"), std::move(d), aError);
}
TFDJSONDataSetsPtr TServerMethodsClient::GetPozPodz(const QString& aIdInst, const QString& aId,
                                                    const QString&) {
    return bundle(QStringLiteral("GetPozPodz"), {aIdInst, aId});
}
QString TServerMethodsClient::WydrukQR(const QString& aIdInst, const QString& aIdRsr) {
    try {
        // The server method is named WdrQR. Any Error from the call or a short answer is rethrown
        // as a plain Error with its message.
        return text(QStringLiteral("WdrQR"), {aIdInst, aIdRsr});
    } catch (const Error& e) {
        throw Error(e.message());
    }
}
QString TServerMethodsClient::WydrukQRLista(const QString& aIdInst, const QString& aListIdRsr) {
    try {
        // The id list travels as the POST body while aIdInst stays among the call arguments. An
        // empty answer is a ProtocolError.
        const QJsonArray r = m_conn.call(kPost, wire::kServerClass, QStringLiteral("WdrQRLista"), {aIdInst},
                                         QJsonArray{aListIdRsr}, true);
        if (r.isEmpty()) throw ProtocolError(QStringLiteral("Niepełna odpowiedź serwera na WdrQRLista"));
        return textOf(r.at(0));
    } catch (const Error& e) {
        throw Error(e.message());
    }
}
QJsonObject TServerMethodsClient::import(const QString& method, const QStringList& args,
                                         const QJsonObject& aDane) {
    try {
        const QJsonArray r = m_conn.call(kPost, wire::kServerClass, method, args, QJsonArray{aDane}, true);
        // The first element must be an object, which is returned as it came.
        if (r.isEmpty() || !r.at(0).isObject())
            throw ProtocolError(QStringLiteral("Niepełna odpowiedź serwera na %1").arg(method));
        return r.at(0).toObject();
    } catch (const Error& e) {
        throw Error(e.message());
    }
}
QJsonObject TServerMethodsClient::ImportRejestru(const QString& aIdInst, bool aTylkoPoprawne, bool aProba,
                                                 const QJsonObject& aDane) {
    // Flags go out as text through boolToStr, in the order of the parameters.
    return import(QStringLiteral("ImportRejestru"), {aIdInst, boolToStr(aTylkoPoprawne), boolToStr(aProba)},
                  aDane);
}
QJsonObject TServerMethodsClient::ImportWyposazenia(const QString& aIdInst, bool aTylkoPoprawne, bool aProba,
                                                    bool aDodajKarty, const QJsonObject& aDane) {
    return import(QStringLiteral("ImportWyposazenia"),
                  {aIdInst, boolToStr(aTylkoPoprawne), boolToStr(aProba), boolToStr(aDodajKarty)}, aDane);
}
TFDJSONDataSetsPtr TServerMethodsClient::GetWyposazenie(const QString& AID) {
    return bundle(QStringLiteral("GetWyposazenie"), {AID});
}
QString TServerMethodsClient::GetOpisSkan(const QString& aIdInst, const QString& aIdRsr,
                                          const QString& aIdLwp, const QString& aIdKwp) {
    try {
        // The description is element 2 of the answer.
        return text(QStringLiteral("GetOpisSkan"), {aIdInst, aIdRsr, aIdLwp, aIdKwp}, 2);
    } catch (const Error& e) {
        throw Error(e.message());
    }
}
QString TServerMethodsClient::ListaTyp(const QString& aIdInst) {
    return text(QStringLiteral("ListaTyp"), {aIdInst});
}
QString TServerMethodsClient::ListaZasilanie(const QString& aIdInst) {
    return text(QStringLiteral("ListaZasilanie"), {aIdInst});
}
TFDJSONDataSetsPtr TServerMethodsClient::GetPolaRSR(const QString& aIdInst, const QString& aId,
                                                    const QString&) {
    return bundle(QStringLiteral("GetPolaRSR"), {aIdInst, aId});
}
void TServerMethodsClient::ApplyChangesPolaRSR(TFDJSONDeltasPtr d, QString& aError) {
    post(QStringLiteral("ApplyChangesPolaRSR"), std::move(d), aError);
}
bool TServerMethodsClient::UsunRSR(const QString& aIdInst, const QString& AID, QString& aError) {
    return usun(QStringLiteral("UsunRSR"), aIdInst, AID, aError);
}
QString TServerMethodsClient::NumNext(const QString& aIdInst, const QString& aRok) {
    return text(QStringLiteral("NumNext"), {aIdInst, aRok});
}
TFDJSONDataSetsPtr TServerMethodsClient::GetPodzespoly(const QString& AID, const QString&) {
    return bundle(QStringLiteral("GetPodzespoly"), {AID});
}
void TServerMethodsClient::ApplyChangesPodzespoly(TFDJSONDeltasPtr d, QString& aError) {
    post(QStringLiteral("ApplyChangesPodzespoly"), std::move(d), aError);
}
TFDJSONDataSetsPtr TServerMethodsClient::GetPolaKWP(const QString& aIdInst, const QString& aId,
                                                    const QString&) {
    return bundle(QStringLiteral("GetPolaKWP"), {aIdInst, aId});
}
void TServerMethodsClient::ApplyChangesPolaKWP(TFDJSONDeltasPtr d, QString& aError) {
    post(QStringLiteral("ApplyChangesPolaKWP"), std::move(d), aError);
}
bool TServerMethodsClient::UsunKWP(const QString& aIdInst, const QString& AID, QString& aError) {
    return usun(QStringLiteral("UsunKWP"), aIdInst, AID, aError);
}
QString TServerMethodsClient::ListaJM(const QString&) {
    // The ignored parameter is not sent, so ListaJM goes with no arguments.
    return text(QStringLiteral("ListaJM"), {});
}
QString TServerMethodsClient::ListaKWP(const QString& aIdInst, const QString& aPole, const QString&) {
    return text(QStringLiteral("ListaKWP"), {aIdInst, aPole});
}
TFDJSONDataSetsPtr TServerMethodsClient::GetPolaLWP(const QString& aIdInst, const QString& aId,
                                                    const QString&) {
    return bundle(QStringLiteral("GetPolaLWP"), {aIdInst, aId});
}
void TServerMethodsClient::ApplyChangesPolaLWP(TFDJSONDeltasPtr d, QString& aError) {
    post(QStringLiteral("ApplyChangesPolaLWP"), std::move(d), aError);
}
bool TServerMethodsClient::UsunLWP(const QString& aIdInst, const QString& AID, QString& aError) {
    return usun(QStringLiteral("UsunLWP"), aIdInst, AID, aError);
}
QString TServerMethodsClient::GenerujPozycjeLWP(const QString& aIdInst, const QString& aListIdKwp,
                                                const QString& aIdRsr) {
    // The generated result is element 1 of the answer.
    return text(QStringLiteral("GenerujPozycjeLWP"), {aIdInst, aListIdKwp, aIdRsr}, 1);
}
TFDJSONDataSetsPtr TServerMethodsClient::GetListaPic(const QString& AID, const QString& aPole,
                                                     const QString&) {
    return bundle(QStringLiteral("GetListaPic"), {AID, aPole});
}
void TServerMethodsClient::ApplyChangesListaPic(TFDJSONDeltasPtr d, QString& aError) {
    post(QStringLiteral("ApplyChangesListaPic"), std::move(d), aError);
}
TFDJSONDataSetsPtr TServerMethodsClient::GetPolaPIC(const QString& aIdInst, const QString& aId,
                                                    const QString&) {
    return bundle(QStringLiteral("GetPolaPIC"), {aIdInst, aId});
}
void TServerMethodsClient::ApplyChangesPolaPIC(TFDJSONDeltasPtr d, QString& aError) {
    post(QStringLiteral("ApplyChangesPolaPIC"), std::move(d), aError);
}
bool TServerMethodsClient::UsunPIC(const QString& aIdInst, const QString& AID, QString& aError) {
    return usun(QStringLiteral("UsunPIC"), aIdInst, AID, aError);
}
TFDJSONDataSetsPtr TServerMethodsClient::GetZdarzenia(const QString& AID, const QString& aIdRsr,
                                                      const QString&) {
    return bundle(QStringLiteral("GetZdarzenia"), {AID, aIdRsr});
}
void TServerMethodsClient::ApplyChangesZdarzenia(TFDJSONDeltasPtr d, QString& aError) {
    post(QStringLiteral("ApplyChangesZdarzenia"), std::move(d), aError);
}
TFDJSONDataSetsPtr TServerMethodsClient::GetLRejestr(const QString& AID, const QString&) {
    return bundle(QStringLiteral("GetLRejestr"), {AID});
}
TFDJSONDataSetsPtr TServerMethodsClient::GetPolaRZD(const QString& aIdInst, const QString& aId,
                                                    const QString&) {
    return bundle(QStringLiteral("GetPolaRZD"), {aIdInst, aId});
}
void TServerMethodsClient::ApplyChangesPolaRZD(TFDJSONDeltasPtr d, QString& aError) {
    post(QStringLiteral("ApplyChangesPolaRZD"), std::move(d), aError);
}
bool TServerMethodsClient::UsunRZD(const QString& aIdInst, const QString& AID, QString& aError) {
    return usun(QStringLiteral("UsunRZD"), aIdInst, AID, aError);
}
QString TServerMethodsClient::ListaLZD(const QString&) {
    return text(QStringLiteral("ListaLZD"), {});
}
TFDJSONDataSetsPtr TServerMethodsClient::GetPolaLZD(const QString& AID, const QString& APole) {
    return bundle(QStringLiteral("GetPolaLZD"), {AID, APole});
}
QString TServerMethodsClient::WydrukRzd(const QString& aIdInst, const QString& aIdRzd) {
    try {
        return text(QStringLiteral("WdrRzd"), {aIdInst, aIdRzd});
    } catch (const Error& e) {
        throw Error(e.message());
    }
}
QString TServerMethodsClient::MailMain(const QString& aIdInst, const QString& aTypMail, const QString& aBody,
                                       const QString& aAdress) {
    // The result code is element 2, and WyslijMail turns it into a number.
    return text(QStringLiteral("MailMain"), {aIdInst, aTypMail, aBody, aAdress}, 2);
}
TFDJSONDataSetsPtr TServerMethodsClient::GetUstawieniaFirmy(const QString& aIdInst) {
    return bundle(QStringLiteral("GetUstawieniaFirmy"), {aIdInst});
}
bool TServerMethodsClient::ZmienUstawieniaFirmy(const QString& aIdInst, const QString& aNazwa,
                                                const QString& aEmailBiura, bool aPrzegladWl,
                                                int aPrzegladDzien, int aPrzegladGodz) {
    // Gives true only when the answer text is exactly "true"; any other text, empty included,
    // gives false.
    return text(QStringLiteral("ZmienUstawieniaFirmy"),
                {aIdInst, aNazwa, aEmailBiura, boolToStr(aPrzegladWl), QString::number(aPrzegladDzien),
                 QString::number(aPrzegladGodz)}) == u"true";
}
TFDJSONDataSetsPtr TServerMethodsClient::GetHarmonogram(const QString& aIdInst) {
    return bundle(QStringLiteral("GetHarmonogram"), {aIdInst});
}
bool TServerMethodsClient::ZmienHarmonogram(const QString& aIdInst, int aIdLzd, int aDni) {
    // Uses the same exact "true" text test as ZmienUstawieniaFirmy.
    return text(QStringLiteral("ZmienHarmonogram"),
                {aIdInst, QString::number(aIdLzd), QString::number(aDni)}) == u"true";
}
TFDJSONDataSetsPtr TServerMethodsClient::GetPrzeglady(const QString& aIdInst, const QString& aHoryzont,
                                                      int aIdLzd, const QString& aMiejscowosc) {
    // The id goes as decimal text among the filter arguments, in parameter order.
    return bundle(QStringLiteral("GetPrzeglady"),
                  {aIdInst, aHoryzont, QString::number(aIdLzd), aMiejscowosc});
}
QList<int> TServerMethodsClient::LicznikiPrzegladow(const QString& aIdInst) {
    const QJsonArray r = get(QStringLiteral("LicznikiPrzegladow"), {aIdInst}, 3);
    // Three counters come from the first three elements, and an element that is not a number reads
    // as 0.
    return {r.at(0).toInt(), r.at(1).toInt(), r.at(2).toInt()};
}
QString TServerMethodsClient::WydrukPrzeglady(const QString& aIdInst, const QString& aKlucze,
                                              const QString& aHoryzont, int aIdLzd,
                                              const QString& aMiejscowosc) {
    try {
        // The keys and filters travel as the POST body, with aIdInst as the only call argument.
        // Any Error is rethrown plain.
        const QJsonArray r =
            m_conn.call(kPost, wire::kServerClass, QStringLiteral("WdrPrzeglady"), {aIdInst},
                        QJsonArray{aKlucze, aHoryzont, QString::number(aIdLzd), aMiejscowosc}, true);
        if (r.isEmpty()) throw ProtocolError(QStringLiteral("Niepełna odpowiedź serwera na WdrPrzeglady"));
        return textOf(r.at(0));
    } catch (const Error& e) {
        throw Error(e.message());
    }
}
TFDJSONDataSetsPtr TServerMethodsClient::GetHistoria(const QString& aIdInst, const QString& aTabela,
                                                     const QString& aKlucz) {
    return bundle(QStringLiteral("GetHistoria"), {aIdInst, aTabela, aKlucz});
}
TFDJSONDataSetsPtr TServerMethodsClient::GetDziennik(const QString& aIdInst, const QString& aOd,
                                                     const QString& aDo, const QString& aIdTuh,
                                                     const QString& aTabela) {
    return bundle(QStringLiteral("GetDziennik"), {aIdInst, aOd, aDo, aIdTuh, aTabela});
}
TFDJSONDataSetsPtr TServerMethodsClient::GetKosz(const QString& aIdInst) {
    return bundle(QStringLiteral("GetKosz"), {aIdInst});
}
bool TServerMethodsClient::PrzywrocZKosza(const QString& aIdInst, const QString& aIdKosz, QString& aError) {
    // Restoring and permanent removal answer in the same error-and-flag shape as a deletion, so
    // they reuse usun.
    return usun(QStringLiteral("PrzywrocZKosza"), aIdInst, aIdKosz, aError);
}
bool TServerMethodsClient::UsunTrwale(const QString& aIdInst, const QString& aIdKosz, QString& aError) {
    return usun(QStringLiteral("UsunTrwale"), aIdInst, aIdKosz, aError);
}
int TServerMethodsClient::GetOkresKosza(const QString& aIdInst) {
    // An answer element that is not a number reads as 0; a missing one is a ProtocolError from
    // get.
    return get(QStringLiteral("GetOkresKosza"), {aIdInst}, 1).at(0).toInt();
}

} // namespace vx
