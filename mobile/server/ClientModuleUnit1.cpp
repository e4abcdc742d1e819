/*
 * Backs the connection module: the server methods client is made on first request and, at that
 * moment, a re-sign-in callback bound to it is installed on the connection. TestConnection applies
 * the stored settings and asks for the platform name, while reSignInRememberedUser signs the
 * remembered user in again through that same client.
 */
#include "mobile/server/ClientModuleUnit1.h"

#include "dataset/convert.h"
#include "dataset/errors.h"
#include "mobile/core/FNTabela.h"
#include "mobile/server/ClientClassesUnit1.h"
#include "wire/wire.h"

namespace vx {

TClientModule1* ClientModule1 = nullptr;

TClientModule1::TClientModule1() {
    // Design-time values; the settings replace them before the first call.
    DSRestConnection1.setPort(8087);
    FInstanceOwner = true;
}

TClientModule1::~TClientModule1() = default;

TServerMethodsClient* TClientModule1::GetServerMethodsClient() {
    if (!FServerMethodsClient) {
        FServerMethodsClient = std::make_unique<TServerMethodsClient>(DSRestConnection1, FInstanceOwner);
        TServerMethodsClient* c = FServerMethodsClient.get();
        // The lambda keeps a raw pointer, which stays valid only while FServerMethodsClient owns
        // the client.
        DSRestConnection1.setReSignIn([c] { return reSignInRememberedUser(*c); });
    }
    return FServerMethodsClient.get();
}

bool TClientModule1::TestConnection() {
    try {
        DSRestConnection1.setHost(FHost);
        DSRestConnection1.setProtocol(FProtocol);
        // A port such as "abc" falls back to 8080.
        DSRestConnection1.setPort(strToIntDef(FPort, 8080));
        DSRestConnection1.setCredential(QString::fromLatin1(wire::kCredentialUser),
                                        QString::fromLatin1(wire::kCredentialPassword));
        DSRestConnection1.platformName();
    } catch (const Error& e) {
        // A transport failure already says so; anything else (an answer that is not this server's)
        // becomes its detail.
        throw Error(e.message().startsWith(kBrakPolaczenia) ? e.message() : brakPolaczenia(e.message()));
    }
    return true;
}

bool reSignInRememberedUser(TServerMethodsClient& client) {
    QString login, haslo;
    {
        // Login and password are copied under the lock, so the network call below runs without
        // holding PolaLUZMutex.
        std::lock_guard lock(PolaLUZMutex);
        if (!PolaLUZ) return false;
        login = PolaLUZ->LOGIN.toLower();
        haslo = PolaLUZ->HASLO;
    }
    if (login.isEmpty()) return false;
    QString dataEx;
    // Any result of zero or more counts as a successful sign-in; a negative one does not.
    return client.Logowanie(wire::kAppId, login, haslo, dataEx) >= 0;
}

} // namespace vx
