// Mail and print-outs answer a clear refusal until the mail and PDF services are wired in.
#include "context.h"
#include "errors.h"
#include "methods.h"

namespace vx::methods {

namespace {
QJsonArray unavailable(Call&) {
    throw Error(QStringLiteral("Usługa niedostępna: poczta i wydruki nie są jeszcze skonfigurowane"));
}
} // namespace

void addPending(server::Registry& r) {
    add(r, "MailMain", 4, unavailable);
    add(r, "WdrQR", 2, unavailable);
    add(r, "WdrRzd", 2, unavailable);
}

} // namespace vx::methods
