/*
 * Registers every method family into the one registry by calling each family's add function in
 * turn, ending with the history, trash and import families; the mailer is passed only to addMail,
 * whose MailMain handler captures it by reference.
 */
#include "appserver/methods/methods.h"

#include "appserver/methods/history.h"
#include "appserver/methods/imports.h"
#include "appserver/methods/trash.h"

namespace vx::methods {

void registerAll(server::Registry& r, const mail::Mailer& mailer) {
    addSystem(r);
    addAccounts(r);
    addUsers(r);
    addRegister(r);
    addCatalogue(r);
    addEvents(r);
    addAttachments(r);
    addLists(r);
    addMail(r, mailer);
    addWdrQR(r);
    addWdrRzd(r);
    history::addHistoryMethods(r);
    trash::addTrashMethods(r);
    addFirm(r);
    addInspections(r);
    addWdrPrzeglady(r);
    addImports(r);
}

} // namespace vx::methods
