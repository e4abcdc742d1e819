#pragma once
#include "dataset/errors.h"

namespace vx::mail {

// A mail request the server will not carry out (a body that is not its template, an address that
// is not allowed, a rate limit reached). The message is meant for the person who asked.
class MailRefused : public Error {
public:
    using Error::Error;
};

} // namespace vx::mail
