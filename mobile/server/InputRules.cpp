/*
 * Validates user input and generates secrets. passwordStrength grades a trimmed password 0 to 3 by
 * its length (4, 6, 8), by how many of upper case, digit and special character it holds, and by
 * whether it starts with a letter; passwordRuleMessage words the same length thresholds.
 * proposePassword repeats generatePassword until the grade reaches kRequiredPasswordLevel, giving
 * up after 100 draws.
 */
#include "dataset/convert.h"
#include "mobile/server/CMobileVXSerwis.h"

#include <QRandomGenerator>

namespace vx::rules {

namespace {
// ASCII ranges only, so Polish letters count as neither upper case nor letters.
bool isUpper(QChar c) {
    return c >= u'A' && c <= u'Z';
}
bool isLetter(QChar c) {
    return isUpper(c) || (c >= u'a' && c <= u'z');
}
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

const QString kRuleMessages[] = {
    {},
    QStringLiteral("Hasło powinno zawierać co najmniej %1 znaki, Jedną literę dużą lub znak specjalny [!@#$] "
                   "lub cyfrę "),
    QStringLiteral(
        "Hasło powinno zawierać co najmniej %1 znaków, Pierwszym znakiem hasła powinna być litera, Hasło "
        "musi zawierać co najmniej jedną literę dużą lub znak specjalny [!@#$] lub cyfrę "),
    QStringLiteral(
        "Hasło powinno zawierać co najmniej %1 znaków, Pierwszym znakiem hasła powinna być litera. Hasło "
        "musi zawierać co najmniej jedną literę dużą i co najmniej jeden znak specjalny [!@#$] oraz co "
        "najmniej jedną cyfrę "),
};
const int kRuleMinLength[] = {0, 4, 6, 8};
} // namespace

bool isSpecialPasswordChar(QChar c) {
    // 'Z' is in this set, so it counts as both upper case and special.
    return QStringLiteral("!#$%&()*+-/<>?@Z[]^_{|}").contains(c);
}

int passwordStrength(const QString& password) {
    const QString p = trimmed(password);
    if (p.isEmpty()) return 0;
    bool upper = false, digit = false, special = false;
    for (QChar c : p) {
        upper |= isUpper(c);
        digit |= isDigit(c);
        special |= isSpecialPasswordChar(c);
    }
    // Lower case adds no class. "abcdef1!" has digit and special (classes 2), length 8
    // (lengthClass 3) and a letter first, so the second rule returns 2.
    const int classes = int(upper) + int(digit) + int(special);
    const bool letterFirst = isLetter(p.front());
    const int len = int(p.size());
    const int lengthClass = len >= 8 ? 3 : len >= 6 ? 2 : len >= 4 ? 1 : 0;
    if (lengthClass == 3 && classes == 3 && letterFirst) return 3;
    if (lengthClass >= 2 && classes >= 1 && letterFirst) return 2;
    // Only level 1 ignores the first character: "1abc" scores 1, while "1bcdefA!" scores 0.
    if (lengthClass == 1 && classes >= 1) return 1;
    return 0;
}

QString passwordRuleMessage(int requiredLevel) {
    // Because of the clamp, entry 0 of each table is never read.
    const int level = std::clamp(requiredLevel, 1, 3);
    return kRuleMessages[level].arg(kRuleMinLength[level]);
}

int checkEmail(const QString& email, QString& message) {
    if (trimmed(email).isEmpty()) {
        message = QStringLiteral("Wprowadz poprawny adres mailowy");
        return 1;
    }
    if (!email.contains(u'@')) {
        message = QStringLiteral("Niewłaściwy format adresu mailowego");
        return 2;
    }
    const qsizetype dot = email.lastIndexOf(u'.');
    const QString tail = dot < 0 ? QString() : email.mid(dot);
    if (tail != u".pl" && tail != u".com" && tail != u".org") {
        message = QStringLiteral("Niewłaściwa domena adresu mailowego");
        return 3;
    }
    return 0;
}

QString generatePassword(int length, const QString& prefix) {
    auto* rng = QRandomGenerator::global();
    QString s;
    // Draws length - 2 characters, then appends a digit and one of codes 33 to 46. The first draw
    // must be a letter, which within codes 33 to 121 means A–Z or a–y.
    for (int i = 0; i < length - 2; ++i) {
        for (;;) {
            const QChar c(char16_t(33 + rng->bounded(89))); // codes 33 to 121
            const bool ok = i == 0 ? isLetter(c) : !QStringLiteral("\"'()*+,-./:;<=>[\\]^_`").contains(c);
            if (ok) {
                s += c;
                break;
            }
        }
    }
    s += QChar(char16_t(u'0' + rng->bounded(10)));
    s += QChar(char16_t(33 + rng->bounded(14)));
    return prefix + s;
}

QString proposePassword(int length) {
    // About one draw in eight fails the password rule; a proposal the next check refuses is no
    // proposal, so such draws are repeated.
    QString password;
    for (int i = 0; i < 100; ++i) {
        password = generatePassword(length, QString());
        // If all 100 draws fall short, the last one is returned as it is.
        if (passwordStrength(password) >= kRequiredPasswordLevel) break;
    }
    return password;
}

QString generatePin() {
    auto* rng = QRandomGenerator::global();
    QString pin;
    for (int i = 0; i < 4; ++i)
        pin += QChar(char16_t(u'0' + rng->bounded(9))); // never 9
    return pin;
}

} // namespace vx::rules
