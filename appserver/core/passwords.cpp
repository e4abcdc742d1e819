#include "appserver/core/passwords.h"

#include "dataset/errors.h"

#include <sodium.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vx::server {

namespace {

// A hash of the interactive cost takes 64 MiB for as long as it runs: with every request thread
// signing someone in at once the server would need gigabytes. More hashes at a time than cores
// finish no sooner, so the others wait their turn.
class HashTurns {
public:
    HashTurns() : m_free(int(std::max(2u, std::thread::hardware_concurrency()))) {}
    void take() {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_free > 0; });
        --m_free;
    }
    void give() {
        {
            std::lock_guard lock(m_mutex);
            ++m_free;
        }
        m_cv.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_free;
};

HashTurns& turns() {
    static HashTurns t;
    return t;
}

struct HashTurn {
    HashTurn() { turns().take(); }
    ~HashTurn() { turns().give(); }
    HashTurn(const HashTurn&) = delete;
    HashTurn& operator=(const HashTurn&) = delete;
};

} // namespace

void initCrypto() {
    if (sodium_init() < 0) throw Error(QStringLiteral("Nie można uruchomić biblioteki kryptograficznej"));
}

QByteArray hashPassword(const QString& password, PasswordCost cost) {
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    const bool min = cost == PasswordCost::Min;
    HashTurn turn;
    if (crypto_pwhash_str(out, pw.constData(), quint64(pw.size()),
                          min ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          min ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw Error(QStringLiteral("Brak pamięci na zabezpieczenie hasła"));
    return QByteArray(out);
}

bool verifyPassword(const QByteArray& hash, const QString& password) {
    if (hash.isEmpty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
    const QByteArray pw = password.toUtf8();
    HashTurn turn;
    return crypto_pwhash_str_verify(hash.constData(), pw.constData(), quint64(pw.size())) == 0;
}

QString randomToken(int bytes) {
    QByteArray buf(bytes, Qt::Uninitialized);
    randombytes_buf(buf.data(), size_t(buf.size()));
    return QString::fromLatin1(buf.toHex());
}

quint32 randomBelow(quint32 bound) {
    return randombytes_uniform(bound);
}

QString temporaryPassword() {
    static const char upper[] = "ABCDEFGHJKLMNPQRSTUVWXYZ";
    static const char lower[] = "abcdefghijkmnopqrstuvwxyz";
    static const char digits[] = "23456789";
    static const char special[] = "!#$%&*+-?@_";
    const auto pick = [](const char* set, size_t n) {
        return QLatin1Char(set[randombytes_uniform(quint32(n - 1))]);
    };
    QString body;
    // Positions 1..11: lower-case letters, with one digit, one special character and one more
    // upper-case letter at random places.
    for (int i = 0; i < 11; ++i)
        body += pick(lower, sizeof lower);
    const int d = int(randombytes_uniform(11));
    int s = int(randombytes_uniform(11));
    while (s == d)
        s = int(randombytes_uniform(11));
    int u = int(randombytes_uniform(11));
    while (u == d || u == s)
        u = int(randombytes_uniform(11));
    body[d] = pick(digits, sizeof digits);
    body[s] = pick(special, sizeof special);
    body[u] = pick(upper, sizeof upper);
    return QString(pick(upper, sizeof upper)) + body;
}

} // namespace vx::server
