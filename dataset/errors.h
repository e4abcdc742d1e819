#pragma once
// The one error hierarchy of the program and its server. Every failure that reaches a person is an
// Error carrying a (Polish) message; the subclasses only tell callers what kind of failure it was.
#include <QString>
#include <stdexcept>

namespace vx {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

// An HTTP or REST failure: an error status, an {"error":…} answer, or a transport failure.
class ProtocolError : public Error {
public:
    explicit ProtocolError(const QString& message, int status = 0) : Error(message), m_status(status) {}
    int status() const noexcept { return m_status; }

private:
    int m_status;
};

// A text that should have been a number, a Boolean or a date and was not.
class ConvertError : public Error {
public:
    using Error::Error;
};

// A broken expectation about data the program received (a bundle with two datasets, say).
class AssertionError : public Error {
public:
    using Error::Error;
};

} // namespace vx
