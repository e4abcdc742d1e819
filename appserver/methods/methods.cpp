#include "methods.h"

namespace vx::methods {

void registerAll(server::Registry& r) {
    addSystem(r);
    addAccounts(r);
    addUsers(r);
    addRegister(r);
    addCatalogue(r);
    addEvents(r);
    addAttachments(r);
    addLists(r);
    addPending(r);
}

} // namespace vx::methods
