#pragma once
// The root of the program's services: the server methods client, the date and time texts the
// server expects, the signed-in user's record, sign-in, account creation, password change and the
// activity log.
#include "dataset/convert.h"
#include "mobile/core/PolaLUZ.h"

#include <QString>
#include <memory>

namespace vx {

class TServerMethodsClient;

enum class TKodLog { klError, klLogin, klLogout, klNRsr, klNRzd, klKwp };
QString kodLogText(TKodLog code); // "K0000" … "K0005"

class IBaseClass {
public:
    virtual ~IBaseClass() = default;
    virtual QString AddZer(int aNum, int aLicz) = 0;
    virtual QString DateToXML(TDateTime aDate) = 0;         // ddMMyyyy, empty for 0
    virtual QString DateTimeToXML(TDateTime aDateTime) = 0; // yyyyMMddhhmmss
    virtual TDateTime XMLToDate(const QString& aDate) = 0;
    virtual QString TimeToXML(TDateTime aDate, const QString& aDelim) = 0;
    virtual TDateTime XMLToTime(const QString& aDate) = 0;
    virtual void GetUser(const QString& aIdApp, const QString& aUser, const QString& aPassword,
                         TPolaLUZ& aPolaLUZ) = 0;
    virtual int Logowanie(const QString& aIdApp, const QString& aUser, const QString& aPassword,
                          QString& aDataEx) = 0;
    virtual int UtworzKonto(const QString& aIdApp, const QString& aUser, const QString& aPassword) = 0;
    virtual bool ZmianaHasla(const QString& aIdApp, int aIdInst, int aIdTuh, const QString& aNewPass) = 0;
    virtual int KodLog(TKodLog aKodLog, const QString& aOpis) = 0;
    virtual TServerMethodsClient* GetServerMethodsClient() = 0;
    virtual void SetServerMethodsClient(TServerMethodsClient* aServerMethodsClient) = 0;
};

class TBaseClass : public virtual IBaseClass {
public:
    explicit TBaseClass(TServerMethodsClient* aServerMethodsClient);

    QString AddZer(int aNum, int aLicz) override;
    QString DateToXML(TDateTime aDate) override;
    QString DateTimeToXML(TDateTime aDateTime) override;
    TDateTime XMLToDate(const QString& aDate) override;
    QString TimeToXML(TDateTime aDate, const QString& aDelim) override;
    TDateTime XMLToTime(const QString& aDate) override;
    void GetUser(const QString& aIdApp, const QString& aUser, const QString& aPassword,
                 TPolaLUZ& aPolaLUZ) override;
    int Logowanie(const QString& aIdApp, const QString& aUser, const QString& aPassword,
                  QString& aDataEx) override;
    int UtworzKonto(const QString& aIdApp, const QString& aUser, const QString& aPassword) override;
    bool ZmianaHasla(const QString& aIdApp, int aIdInst, int aIdTuh, const QString& aNewPass) override;
    int KodLog(TKodLog aKodLog, const QString& aOpis) override;
    TServerMethodsClient* GetServerMethodsClient() override { return FServerMethodsClient; }
    void SetServerMethodsClient(TServerMethodsClient* c) override { FServerMethodsClient = c; }

protected:
    TServerMethodsClient& client(); // Error when no client was given

private:
    TServerMethodsClient* FServerMethodsClient; // not owned: the connection module owns it
};

// Fills a user record from the server's user JSON: a missing key clears a text field and zeroes a
// number; numbers may come as JSON numbers or as strings.
void fillPolaLUZ(const QString& json, TPolaLUZ& aPolaLUZ);

} // namespace vx
