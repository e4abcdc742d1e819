#pragma once
// The shared service every screen and model talks to: table traffic by table name, single-record
// deletions, the small UI services (message, busy indicator, input markers), role names and
// access levels, the input rules and a few server calls of its own.
#include "dataset/memtable.h"
#include "mobile/core/PolaRekordu.h"
#include "mobile/server/CBaseClass.h"
#include "mobile/server/ClientClassesUnit1.h"

#include <QString>
#include <memory>

class QWidget;

namespace vx {
namespace ui {
class BusyIndicator;
}

enum class TToastLength { LongToast, ShortToast };
enum class TTypViewPic { tvpNone, tvpRejestr, tvpPodzespoly, tvpZdarzenia };
enum class TTypDocPic { tdpNone, tdpPictures, tdpDocuments };
enum class TOper { opNone, opAppend, opEdit };
enum class TRodzajSkanu { rsZdarzenie, rsZalacznik };
enum class TAccess { uacDeny = 0, uacReadOnly = 1, uacEdit = 2, uacAdmin = 3 };

struct TSDane {
    int IdRsr = 0;
    int IdKwp = 0;
    int IdLwp = 0;
    QString Opis;
};

inline constexpr int kRequiredPasswordLevel = 3;
QString nazwaGrupy(int aGrupa); // "Właściciel", "Administrator", "Użytkownik", "Gość"
// The message of a result code of the server's MailMain (1 sent, 2 no mail host, 3 no sender,
// 4 no such user); any other code is named in a message of its own.
QString komunikatMaila(int aKod);

class IMobileVXSerwis : public virtual IBaseClass {
public:
    virtual int GetIDInstance() = 0;
    virtual QString GetOwnNumPhone() = 0;
    virtual QString GetDeviceID() = 0;
    virtual QString GetInfoDevice() = 0;
    virtual QString GetVerInfo() = 0;
    virtual QString GetVerName() = 0;
    virtual QString WersjaMobilna() = 0;
    virtual ui::BusyIndicator* CreateCursor(QWidget* aSender) = 0;
    virtual void CloseCursor(ui::BusyIndicator* aCursor) = 0;
    virtual void Toast(const QString& Msg, TToastLength duration = TToastLength::LongToast,
                       int position = 0) = 0;
    virtual QString GenerujHaslo(int aDlugosc, const QString& aPrefiks) = 0;
    virtual int SilaHasla(const QString& aHaslo) = 0;
    virtual int SprawdzHaslo(const QString& aHaslo, QString& aKomunikat) = 0;
    virtual void NazwaDzialu(int aIdDzl, QString& aNazwa) = 0;
    virtual void NazwaGrupy(int aGrupa, QString& aNazwa) = 0;
    virtual TAccess Uprawnienia(int aGrupa, int aObiekt) = 0;
    virtual void GetDataSet(MemTable& DataSet, const QString& aPoleID, const QString& aId) = 0;
    virtual void UpdateDataSet(TFDJSONDataSets* ADataSetList, MemTable& DataSet) = 0;
    virtual void UpdateDataSet1(TFDJSONDataSets* ADataSetList, MemTable& DataSet,
                                const QString& aSDataSet) = 0;
    virtual TFDJSONDeltasPtr GetDeltasDataSet(MemTable& DataSet) = 0;
    virtual void ApplyUpdatesDataSet(MemTable& DataSet, QString& aError) = 0;
    // Posts a change set taken before (GetDeltasDataSet on the UI thread) with the posting method
    // of the table named `aNazwaTabeli`: a worker then never reads a table the form may change.
    virtual void ApplyUpdatesDataSet(const QString& aNazwaTabeli, TFDJSONDeltasPtr aDeltas,
                                     QString& aError) = 0;
    virtual bool UsunRSR(int aIdInst, int AID, QString& aError) = 0;
    virtual bool UsunKWP(int aIdInst, int AID, QString& aError) = 0;
    virtual bool UsunTUH(int aIdInst, int AID, QString& aError) = 0;
    virtual bool UsunLWP(int aIdInst, int AID, QString& aError) = 0;
    virtual bool UsunPIC(int aIdInst, int AID, QString& aError) = 0;
    virtual bool UsunRZD(int aIdInst, int AID, QString& aError) = 0;
    virtual bool SprawdzUzytkownika(const QString& aAdres) = 0;
    virtual int IdKsiegowego() = 0;
    virtual void PobierzNazwe(const QString& aPrefiks, QString& aNazwa) = 0;
    virtual void CzytajKodQR(const QString& aKod, TSDane& aDane) = 0;
    virtual void PobierzOpisSkanu(const TSDane& aDane, QString& aOpis) = 0;
    virtual QString WersjaWin() = 0;  // the version carried by the program file, empty when none
    virtual int Pobieranie_FTP() = 0; // update check and download: 0, 1, 3 or 4
    virtual void Aktualizacja() = 0;  // start the updater beside the program file, then quit
    virtual void GetPhoneNumber(QString& aNumer) = 0;
    virtual qint16 WyslijMail(qint16 aTypMail, const QString& aBody, const QString& aAdress) = 0;
    virtual QString GenerujPIN() = 0;
    virtual int SprawdzEmail(const QString& aEmail, QString& aKomunikat) = 0;
    virtual void KasujAlert(QWidget* aParent, QWidget* aComponent) = 0;
    virtual void WstawAlert(QWidget* aParent, QWidget* aComponent) = 0;
};
using IMobileVXSerwisPtr = std::shared_ptr<IMobileVXSerwis>;

class TMobileVXSerwis : public TBaseClass, public virtual IMobileVXSerwis {
public:
    explicit TMobileVXSerwis(TServerMethodsClient* aServerMethodsClient);
    static IMobileVXSerwisPtr Create(TServerMethodsClient* aServerMethodsClient);

    int GetIDInstance() override;
    QString GetOwnNumPhone() override;
    QString GetDeviceID() override;
    QString GetInfoDevice() override;
    QString GetVerInfo() override;
    QString GetVerName() override;
    QString WersjaMobilna() override;
    ui::BusyIndicator* CreateCursor(QWidget* aSender) override;
    void CloseCursor(ui::BusyIndicator* aCursor) override;
    void Toast(const QString& Msg, TToastLength duration = TToastLength::LongToast,
               int position = 0) override;
    QString GenerujHaslo(int aDlugosc, const QString& aPrefiks) override;
    int SilaHasla(const QString& aHaslo) override;
    int SprawdzHaslo(const QString& aHaslo, QString& aKomunikat) override;
    void NazwaDzialu(int aIdDzl, QString& aNazwa) override;
    void NazwaGrupy(int aGrupa, QString& aNazwa) override;
    TAccess Uprawnienia(int aGrupa, int aObiekt) override;
    void GetDataSet(MemTable& DataSet, const QString& aPoleID, const QString& aId) override;
    void UpdateDataSet(TFDJSONDataSets* ADataSetList, MemTable& DataSet) override;
    void UpdateDataSet1(TFDJSONDataSets* ADataSetList, MemTable& DataSet, const QString& aSDataSet) override;
    TFDJSONDeltasPtr GetDeltasDataSet(MemTable& DataSet) override;
    void ApplyUpdatesDataSet(MemTable& DataSet, QString& aError) override;
    void ApplyUpdatesDataSet(const QString& aNazwaTabeli, TFDJSONDeltasPtr aDeltas, QString& aError) override;
    bool UsunRSR(int aIdInst, int AID, QString& aError) override;
    bool UsunKWP(int aIdInst, int AID, QString& aError) override;
    bool UsunTUH(int aIdInst, int AID, QString& aError) override;
    bool UsunLWP(int aIdInst, int AID, QString& aError) override;
    bool UsunPIC(int aIdInst, int AID, QString& aError) override;
    bool UsunRZD(int aIdInst, int AID, QString& aError) override;
    bool SprawdzUzytkownika(const QString& aAdres) override;
    int IdKsiegowego() override;
    void PobierzNazwe(const QString& aPrefiks, QString& aNazwa) override;
    void CzytajKodQR(const QString& aKod, TSDane& aDane) override;
    void PobierzOpisSkanu(const TSDane& aDane, QString& aOpis) override;
    QString WersjaWin() override;
    int Pobieranie_FTP() override;
    void Aktualizacja() override;
    void GetPhoneNumber(QString& aNumer) override;
    qint16 WyslijMail(qint16 aTypMail, const QString& aBody, const QString& aAdress) override;
    QString GenerujPIN() override;
    int SprawdzEmail(const QString& aEmail, QString& aKomunikat) override;
    void KasujAlert(QWidget* aParent, QWidget* aComponent) override;
    void WstawAlert(QWidget* aParent, QWidget* aComponent) override;

    // The two halves of a model's save of one record through a single-record table (mtPolaRZD,
    // mtPolaPIC, …). PrzygotujRekord drops what a refused earlier attempt left, so a retry sends
    // one row; then appends a record under aKlucz (a new key from the server, GetNewId with the
    // table code, written into aKlucz when it has none: a retry keeps the key of its first
    // attempt), or puts the record aKlucz in edit state (loaded again by
    // aPoleKlucza when the table holds another; Error aBrak when there is none). The caller then
    // writes the fields (UstawTekst for texts) and calls ZapiszRekord, which posts the record,
    // sends the change set and clears the log; Error with the server's text when it refuses.
    void PrzygotujRekord(MemTable& t, TOper aOper, const QString& aKodTabeli, const QString& aPoleKlucza,
                         int& aKlucz, const QString& aBrak);
    void ZapiszRekord(MemTable& t);
    // Loads the single-record table with the record of that key and reads it into aRekord (as new
    // when there is none, answering false).
    template <class R>
    bool WczytajRekord(MemTable& t, const QString& aPoleKlucza, const QString& aKlucz,
                       const PolaRekordu<R>& aPola, R& aRekord) {
        GetDataSet(t, aPoleKlucza, aKlucz);
        return aPola.czytajBiezacy(t, aRekord);
    }
    // An empty text is written as NULL (the field cleared), any other unchanged.
    static void UstawTekst(MemTable& t, QStringView aPole, const QString& aWartosc);

private:
    bool usun(bool (TServerMethodsClient::*method)(const QString&, const QString&, QString&), int aIdInst,
              int AID);
    QString tenantText() const;
};

// The input rules, free of any service state (the service methods call these).
namespace rules {
bool isSpecialPasswordChar(QChar c);
int passwordStrength(const QString& password);
QString passwordRuleMessage(int requiredLevel);
int checkEmail(const QString& email, QString& message);
QString generatePassword(int length, const QString& prefix);
// A generated password of that length that passes the password rule.
QString proposePassword(int length);
QString generatePin();
} // namespace rules

} // namespace vx
