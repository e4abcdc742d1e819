#pragma once
// The connection module: the one REST connection to the application server, the settings it is
// tried with, and the one server methods client every call of the program goes through.
#include "mobile/core/RestConnection.h"

#include <QString>
#include <memory>

namespace vx {

class TServerMethodsClient;

class TClientModule1 {
public:
    TClientModule1();
    ~TClientModule1();

    RestConnection DSRestConnection1;

    bool InstanceOwner() const { return FInstanceOwner; }
    // Created on first use and the same object ever after.
    TServerMethodsClient* GetServerMethodsClient();
    TServerMethodsClient* ServerMethodsClient() { return GetServerMethodsClient(); }

    void SetHost(const QString& v) { FHost = v; }
    void SetPort(const QString& v) { FPort = v; }
    void SetProtocol(const QString& v) { FProtocol = v; }

    // Applies host, port (8080 when not a number), protocol and the fixed credential, and asks the
    // server for its platform name. Any failure becomes Error("Brak połączenia z serwerem"), with
    // the failure's own text as the detail on the next line.
    bool TestConnection();

private:
    bool FInstanceOwner = true;
    std::unique_ptr<TServerMethodsClient> FServerMethodsClient;
    QString FProtocol, FPort, FHost;
};

extern TClientModule1* ClientModule1;

// Signs the remembered user (PolaLUZ) in again after the server dropped the session; installed on
// the connection by the module.
bool reSignInRememberedUser(TServerMethodsClient& client);

} // namespace vx
