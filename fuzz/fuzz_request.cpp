// The server's request parsing on arbitrary bytes: credential, target with path segments, verb,
// session header and body, as the HTTP layer takes them apart before a method runs.
// Input: one byte choosing the verb, then the target, the Authorization header, the Pragma
// header and the body separated by NUL bytes (missing parts are empty; a missing credential
// part means no Authorization header).
#include "appserver/core/request.h"

#include <cstdint>
#include <string_view>

namespace {

const vx::server::Registry& registry() {
    static const vx::server::Registry r = [] {
        vx::server::Registry reg;
        const auto none = [](vx::server::Call&) { return QJsonArray{}; };
        // Names and arities like the real ones, including verb-prefixed and quoted forms.
        reg.add(QStringLiteral("TServerMethods1"), {QStringLiteral("EchoString"), 1, none});
        reg.add(QStringLiteral("TServerMethods1"), {QStringLiteral("MailMain"), 4, none});
        reg.add(QStringLiteral("TServerMethods1"), {QStringLiteral("GetPolaRSR"), 2, none});
        reg.add(QStringLiteral("TServerMethods1"), {QStringLiteral("ApplyChangesRejestr"), 1, none});
        reg.add(QStringLiteral("TServerMethods1"), {QStringLiteral("updateWdrQR"), 2, none});
        reg.add(QStringLiteral("DSAdmin"), {QStringLiteral("GetPlatformName"), 0, none});
        return reg;
    }();
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* const verbs[] = {"GET", "POST", "PUT", "DELETE", "PATCH"};
    const char* verb = verbs[data[0] % 5];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string_view parts[4];
    int n = 0;
    for (; n < 4; ++n) {
        const size_t nul = n < 3 ? rest.find('\0') : std::string_view::npos;
        parts[n] = rest.substr(0, nul);
        if (nul == std::string_view::npos) {
            rest = {};
            ++n;
            break;
        }
        rest.remove_prefix(nul + 1);
    }
    const std::optional<std::string_view> authorization =
        n >= 2 ? std::optional<std::string_view>(parts[1]) : std::nullopt;
    const vx::server::RequestHead head =
        vx::server::parseHead(registry(), verb, parts[0], authorization, parts[2]);
    if (head.refusal) {
        if (head.refusal->body.isEmpty()) __builtin_trap();
        return 0;
    }
    if (!head.method) __builtin_trap();
    const vx::server::RequestParams p = vx::server::parseParams(*head.method, head.args, parts[3]);
    if (!p.refusal && p.params.size() != head.method->inputs) __builtin_trap();
    return 0;
}
