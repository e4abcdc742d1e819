#pragma once
// The proxy of the application server's remote methods: each method is one request on the shared
// connection, turned into a value. Error kinds: most methods raise what the connection raises;
// bundle loads and print-outs raise a plain Error with the same message; change posting never
// raises and leaves the message in aError.
#include "dataset/transport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <map>
#include <memory>
#include <mutex>

namespace vx {

class RestConnection;
using TFDJSONDataSetsPtr = std::shared_ptr<TFDJSONDataSets>;
using TFDJSONDeltasPtr = std::unique_ptr<TFDJSONDeltas>;

class TServerMethodsClient {
public:
    TServerMethodsClient(RestConnection& ARestConnection, bool AInstanceOwner = true);
    ~TServerMethodsClient();
    RestConnection& connection() { return m_conn; }

    QString EchoString(const QString& Value);
    QString ReverseString(const QString& Value);
    QString VersionControl(const QString& aSystem);
    QString FTPParam(const QString& aIdApp);
    int Logowanie(const QString& aIdApp, const QString& aUserName, const QString& aUserPass,
                  QString& aDataEx);
    QString GetUserJSON(const QString& aIdApp, const QString& aUserName, const QString& aUserPass);
    int UtworzKonto(const QString& aIdApp, const QString& aUserName, const QString& aUserPass);
    bool ZmianaHasla(const QString& aIdApp, const QString& aIdInst, const QString& aIdTuh,
                     const QString& aNewPass);
    int GetNewId(const QString& aTable);
    QString KasujKonto(const QString& aIdInst);
    QString UpdateProfil(const QString& aIdInst, const QString& aIdTuh, const QString& aImie,
                         const QString& aNazwisko);
    TFDJSONDataSetsPtr GetListaTUH(const QString& AID, const QString& AUC,
                                   const QString& ARequestFilter = {});
    void ApplyChangesListaTUH(TFDJSONDeltasPtr ADeltaList, QString& aError);
    bool UsunTUH(const QString& aIdInst, const QString& AID, QString& aError);
    QString CheckUser(const QString& aIdApp, const QString& aIdInst, const QString& aAdress);
    QString IsAccouter(const QString& aIdApp, const QString& aIdInst);
    TFDJSONDataSetsPtr GetPolaTJM(const QString& AID, const QString& APole);
    QString GetName(const QString& aIdInst, const QString& aPrefix, QString& aError);
    QString KodLog(const QString& aIdApp, const QString& aIdInst, const QString& aKodLog,
                   const QString& aOpis, const QString& aIdTuh);
    TFDJSONDataSetsPtr GetRejestr(const QString& AID, const QString& ARequestFilter = {});
    void ApplyChangesRejestr(TFDJSONDeltasPtr ADeltaList, QString& aError);
    TFDJSONDataSetsPtr GetPozPodz(const QString& aIdInst, const QString& aId,
                                  const QString& ARequestFilter = {});
    QString WydrukQR(const QString& aIdInst, const QString& aIdRsr);
    // The QR labels of several columns on one sheet: the keys one per line, sent in the body (a
    // long list does not fit a URL). Text as WydrukQR.
    QString WydrukQRLista(const QString& aIdInst, const QString& aListIdRsr);
    QString GetOpisSkan(const QString& aIdInst, const QString& aIdRsr, const QString& aIdLwp,
                        const QString& aIdKwp);
    QString ListaTyp(const QString& aIdInst);
    QString ListaZasilanie(const QString& aIdInst);
    TFDJSONDataSetsPtr GetPolaRSR(const QString& aIdInst, const QString& aId,
                                  const QString& ARequestFilter = {});
    void ApplyChangesPolaRSR(TFDJSONDeltasPtr ADeltaList, QString& aError);
    bool UsunRSR(const QString& aIdInst, const QString& AID, QString& aError);
    QString NumNext(const QString& aIdInst, const QString& aRok);
    TFDJSONDataSetsPtr GetPodzespoly(const QString& AID, const QString& ARequestFilter = {});
    void ApplyChangesPodzespoly(TFDJSONDeltasPtr ADeltaList, QString& aError);
    TFDJSONDataSetsPtr GetPolaKWP(const QString& aIdInst, const QString& aId,
                                  const QString& ARequestFilter = {});
    void ApplyChangesPolaKWP(TFDJSONDeltasPtr ADeltaList, QString& aError);
    bool UsunKWP(const QString& aIdInst, const QString& AID, QString& aError);
    QString ListaJM(const QString& ARequestFilter = {});
    QString ListaKWP(const QString& aIdInst, const QString& aPole, const QString& ARequestFilter = {});
    TFDJSONDataSetsPtr GetPolaLWP(const QString& aIdInst, const QString& aId,
                                  const QString& ARequestFilter = {});
    void ApplyChangesPolaLWP(TFDJSONDeltasPtr ADeltaList, QString& aError);
    bool UsunLWP(const QString& aIdInst, const QString& AID, QString& aError);
    QString GenerujPozycjeLWP(const QString& aIdInst, const QString& aListIdKwp, const QString& aIdRsr);
    TFDJSONDataSetsPtr GetListaPic(const QString& AID, const QString& aPole,
                                   const QString& ARequestFilter = {});
    void ApplyChangesListaPic(TFDJSONDeltasPtr ADeltaList, QString& aError);
    TFDJSONDataSetsPtr GetPolaPIC(const QString& aIdInst, const QString& aId,
                                  const QString& ARequestFilter = {});
    void ApplyChangesPolaPIC(TFDJSONDeltasPtr ADeltaList, QString& aError);
    bool UsunPIC(const QString& aIdInst, const QString& AID, QString& aError);
    TFDJSONDataSetsPtr GetZdarzenia(const QString& AID, const QString& aIdRsr,
                                    const QString& ARequestFilter = {});
    void ApplyChangesZdarzenia(TFDJSONDeltasPtr ADeltaList, QString& aError);
    TFDJSONDataSetsPtr GetLRejestr(const QString& AID, const QString& ARequestFilter = {});
    TFDJSONDataSetsPtr GetPolaRZD(const QString& aIdInst, const QString& aId,
                                  const QString& ARequestFilter = {});
    void ApplyChangesPolaRZD(TFDJSONDeltasPtr ADeltaList, QString& aError);
    bool UsunRZD(const QString& aIdInst, const QString& AID, QString& aError);
    QString ListaLZD(const QString& ARequestFilter = {});
    TFDJSONDataSetsPtr GetPolaLZD(const QString& AID, const QString& APole);
    QString WydrukRzd(const QString& aIdInst, const QString& aIdRzd);
    QString MailMain(const QString& aIdInst, const QString& aTypMail, const QString& aBody,
                     const QString& aAdress);
    // Imports from a spreadsheet (owner and administrators): aDane holds the mapped fields and the
    // rows (mobile/exchange builds it); the answer counts the new, changed, unchanged and refused
    // rows, lists the refusals with their lines and the keys of the rows' records. aProba: nothing
    // is written. Without aTylkoPoprawne one refused row leaves everything as it was.
    QJsonObject ImportRejestru(const QString& aIdInst, bool aTylkoPoprawne, bool aProba,
                               const QJsonObject& aDane);
    QJsonObject ImportWyposazenia(const QString& aIdInst, bool aTylkoPoprawne, bool aProba, bool aDodajKarty,
                                  const QJsonObject& aDane);
    // The firm's whole equipment, a row per position with its column's number (for the export).
    TFDJSONDataSetsPtr GetWyposazenie(const QString& AID);

    // The firm's settings (bundle FIRMA) and the inspection schedule (bundle HARMONOGRAM); the
    // changes answer true (owner and administrators only, others get the server's refusal).
    TFDJSONDataSetsPtr GetUstawieniaFirmy(const QString& aIdInst);
    bool ZmienUstawieniaFirmy(const QString& aIdInst, const QString& aNazwa, const QString& aEmailBiura,
                              bool aPrzegladWl, int aPrzegladDzien, int aPrzegladGodz);
    TFDJSONDataSetsPtr GetHarmonogram(const QString& aIdInst);
    bool ZmienHarmonogram(const QString& aIdInst, int aIdLzd, int aDni);
    // The due list (bundle PRZEGLADY): horizon "0", "7", "30" or empty for all; type 0 and town
    // empty for all.
    TFDJSONDataSetsPtr GetPrzeglady(const QString& aIdInst, const QString& aHoryzont, int aIdLzd,
                                    const QString& aMiejscowosc);
    // The start page's figures: rows overdue, rows due within 7 days (the overdue and today's
    // included), the firm's events of this month.
    QList<int> LicznikiPrzegladow(const QString& aIdInst);
    // The crew's worksheet of the chosen rows ("ID_RSR;ID_LZD" one per line, in the body) or, with
    // none, of the filtered list; text as WydrukQR.
    QString WydrukPrzeglady(const QString& aIdInst, const QString& aKlucze, const QString& aHoryzont,
                            int aIdLzd, const QString& aMiejscowosc);
    // The history of one record (table code RSR, LWP, KWP, RZD or PIC), the firm's journal (dates
    // yyyy-MM-dd or empty, user 0 and table "" for all) and the trash with its two actions.
    TFDJSONDataSetsPtr GetHistoria(const QString& aIdInst, const QString& aTabela, const QString& aKlucz);
    TFDJSONDataSetsPtr GetDziennik(const QString& aIdInst, const QString& aOd, const QString& aDo,
                                   const QString& aIdTuh, const QString& aTabela);
    TFDJSONDataSetsPtr GetKosz(const QString& aIdInst);
    bool PrzywrocZKosza(const QString& aIdInst, const QString& aIdKosz, QString& aError);
    bool UsunTrwale(const QString& aIdInst, const QString& aIdKosz, QString& aError);
    // How many days the trash keeps what is deleted (any role may ask).
    int GetOkresKosza(const QString& aIdInst);

    // Turns one value of an answer into text: strings as they are, numbers in decimal, Booleans as
    // "true"/"false", null as the empty text.
    static QString textOf(const QJsonValue& v);

private:
    QJsonArray get(const QString& method, const QStringList& args, int expected);
    QString text(const QString& method, const QStringList& args, int inOut = 0);
    TFDJSONDataSetsPtr bundle(const QString& method, const QStringList& args);
    void post(const QString& method, TFDJSONDeltasPtr delta, QString& aError);
    bool usun(const QString& method, const QString& aIdInst, const QString& AID, QString& aError);
    QJsonObject import(const QString& method, const QStringList& args, const QJsonObject& aDane);

    RestConnection& m_conn;
    bool m_instanceOwner;
    std::mutex m_bundlesMutex;
    std::map<QString, TFDJSONDataSetsPtr> m_bundles; // the last bundle of each command
};

} // namespace vx
