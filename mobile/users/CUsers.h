#pragma once
// The users screen's model: the shared service (every table and server operation it needs) with
// the screen's one table, mtListaTUH, the tenant's users. The table lives in the model, not in
// the form: a load still running when the form closes fills a table that is still there.
#include "mobile/server/CMobileVXSerwis.h"

#include <memory>

namespace vx {

// The users list: the stored fields of TUH as the server sends them, then the texts of the list
// item, calculated per row: SOwner "Rola:" + the role name, SOpis the names (the group header),
// SDzial "Dzial:" + the department name (always empty).
FieldDefs layoutListaTUH();

class IMUsers : public virtual IMobileVXSerwis {
public:
    virtual MemTable& mtListaTUH() = 0;
};
using IMUsersPtr = std::shared_ptr<IMUsers>;

class TMUsers : public TMobileVXSerwis, public virtual IMUsers {
public:
    explicit TMUsers(TServerMethodsClient* aServerMethodsClient);
    static IMUsersPtr Create(TServerMethodsClient* aServerMethodsClient);

    MemTable& mtListaTUH() override { return FmtListaTUH; }

private:
    MemTable FmtListaTUH{QStringLiteral("mtListaTUH")};
};

} // namespace vx
