/*
 * Builds the subject and CRLF-joined body of each of the four mails the server sends, from fixed
 * text plus only the values passed in. The reminder and login-parameters mails share one private
 * body builder and differ only in subject and opening sentence. Each function returns a Composed
 * pair for the caller to address and encode.
 */
#include "appserver/mail/templates.h"

#include "appserver/mail/mime.h"

#include <QStringList>

namespace vx::mail {

// The first body line comes from wire::pinMailBody, then an empty line and the validity note, so
// the body has exactly three CRLF-separated lines.
Composed pinMail(const QString& pin) {
    return {QStringLiteral("Kod weryfikacyjny aplikacji Vexil"),
            QStringList{
                wire::pinMailBody(pin), QString(),
                QStringLiteral("Kod jest ważny przez minutę. Jeśli nie zakładasz konta w programie Vexil, "
                               "zignoruj tę wiadomość.")}
                .join(QStringLiteral("\r\n"))};
}

Composed welcomeMail(const QString& login, const WelcomeLinks& links) {
    // A single space, not an empty string. The body mixes truly empty lines with one-space lines,
    // and mime_test pins a one-space line at index 10, so swapping the two changes the expected
    // text.
    const QString blank = QStringLiteral(" ");
    // There are 15 entries, so joining gives 14 CRLF separators and the login sits at index 4. The
    // trailing spaces on several lines are part of the text: mailer_test finds the login with a
    // pattern that needs the space before the CRLF.
    const QStringList lines{
        QStringLiteral("Witamy w programie Vexil."),
        QString(),
        QStringLiteral("Link do pobrania programu dla systemu Windows: ") + links.downloadUrl,
        blank,
        QStringLiteral("Twój login: %1 ").arg(login),
        blank,
        QStringLiteral("W celu zapewnienia bezpieczeństwa Twoich danych, zweryfikuj adres mailowy. "),
        QStringLiteral("Jak będziesz miał/miała jakiekolwiek uwagi odnośnie działania systemu lub propozycje "
                       "dodania nowych funkcji, to bardzo prosimy o kontakt. "),
        blank,
        QStringLiteral("Dziękujemy, że używasz programu Vexil - serwis słupów reklamowych "),
        blank,
        blank,
        blank,
        QStringLiteral("Administratorem twoich danych jest firma Norvane. "),
        QStringLiteral(
            "Jeśli chcesz dowiedzieć się więcej o przetwarzaniu twoich danych przez naszą firmę, wejdź na "
            "stronę %1 lub skontaktuj się z nami pod adresem %2 ")
            .arg(links.privacyUrl, links.contactEmail),
    };
    // The subject repeats the first line without its final full stop.
    return {QStringLiteral("Witamy w programie Vexil"), lines.join(QStringLiteral("\r\n"))};
}

namespace {

// Seven lines: the caller's opening, an empty line, login, temporary password, an empty line and
// two fixed notes. Only the two functions below can use it because it is in the anonymous
// namespace.
QString credentialsBody(const QString& opening, const QString& login, const QString& temporaryPassword) {
    return QStringList{
        opening,
        QString(),
        QStringLiteral("Login: %1").arg(login),
        QStringLiteral("Hasło tymczasowe: %1").arg(temporaryPassword),
        QString(),
        QStringLiteral(
            "Hasło tymczasowe jest ważne przez 24 godziny i działa obok dotychczasowego hasła. "
            "Po pierwszym logowaniu tym hasłem staje się ono Twoim hasłem; możesz je potem zmienić "
            "w programie (Zmiana hasła)."),
        QStringLiteral(
            "Jeśli nie spodziewałeś/spodziewałaś się tej wiadomości, zignoruj ją: dotychczasowe hasło "
            "nadal działa."),
    }
        .join(QStringLiteral("\r\n"));
}

} // namespace

// Kind 3: the opening says the user asked for the mail.
Composed reminderMail(const QString& login, const QString& temporaryPassword) {
    return {
        QStringLiteral("Przypomnienie hasła do programu Vexil"),
        credentialsBody(QStringLiteral("Na Twoją prośbę przesyłamy parametry logowania do programu Vexil."),
                        login, temporaryPassword)};
}

// Kind 4: the opening says the company's account administrator sent it, and the rest of the body
// is the same as the reminder's.
Composed loginParamsMail(const QString& login, const QString& temporaryPassword) {
    return {
        QStringLiteral("Parametry logowania do programu Vexil"),
        credentialsBody(
            QStringLiteral("Administrator konta firmy w programie Vexil przesyła Ci parametry logowania."),
            login, temporaryPassword)};
}

} // namespace vx::mail
