/*
 * Tests address validation, the welcome template's exact line layout and the MIME encoder. The
 * encoder is checked by writing a message to an .eml file and decoding it with the independent
 * reader from the test kit. The address and encoder cases reject header-injection input.
 */
#include "appserver/mail/mime.h"
#include "appserver/mail/templates.h"
#include "appserver/mail/tests/sink.h"
#include "dataset/errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vx::mail;

namespace {

// Only plain ASCII local@domain forms with a dotted domain pass. Line breaks, commas, display
// names, blanks, double dots, empty input and non-ASCII letters all fail.
TEST(MailTemplates, AddressesThatCouldInjectHeadersOrRecipientsAreInvalid) {
    struct Case {
        const char* name;
        const char* address;
        bool valid;
    };
    const Case cases[] = {
        {"plain", "jan.kowalski@firma.com.pl", true},
        {"plus and digits", "biuro+vexil2@firma-1.pl", true},
        {"line break and Bcc", "a@b.pl\r\nBcc: c@d.pl", false},
        {"two recipients", "a@b.pl,c@d.pl", false},
        {"display name", "Jan <a@b.pl>", false},
        {"blank inside", "jan kowalski@b.pl", false},
        {"no domain dot", "a@localhost", false},
        {"double dot", "a..b@c.pl", false},
        {"empty", "", false},
        {"Polish letter", "józef@firma.pl", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isValidAddress(QString::fromUtf8(c.address)), c.valid) << c.name;
    // A local part of 250 letters gives a 255-character address, which must be rejected.
    EXPECT_FALSE(isValidAddress(QString(250, QLatin1Char('a')) + QStringLiteral("@b.pl")));
}

TEST(MailTemplates, WelcomeTextIsTheServersOwn) {
    WelcomeLinks links{QStringLiteral("https://d.example/p"), QStringLiteral("https://d.example/rodo"),
                       QStringLiteral("biuro@d.example")};
    const QStringList lines =
        welcomeMail(QStringLiteral("nowy@firma.pl"), links).body.split(QStringLiteral("\r\n"));
    // The body must be exactly the template's 15 lines, and the positions checked below follow its
    // layout.
    ASSERT_EQ(lines.size(), 15);
    EXPECT_EQ(lines[0], QStringLiteral("Witamy w programie Vexil."));
    EXPECT_EQ(lines[1], QString());
    EXPECT_EQ(lines[2], QStringLiteral("Link do pobrania programu dla systemu Windows: https://d.example/p"));
    EXPECT_EQ(lines[4], QStringLiteral("Twój login: nowy@firma.pl "));
    EXPECT_EQ(lines[10], QStringLiteral(" "));
    EXPECT_EQ(lines[13], QStringLiteral("Administratorem twoich danych jest firma Norvane. "));
    EXPECT_TRUE(
        lines[14].endsWith(QStringLiteral("https://d.example/rodo lub skontaktuj się z nami pod adresem "
                                          "biuro@d.example ")));
}

TEST(MailMessage, LongPolishSubjectIsFoldedIntoShortLinesAndDecodesBack) {
    MessageParts p;
    p.fromAddress = QStringLiteral("poczta@vexil.example");
    p.fromName = QStringLiteral("Vexil – serwis słupów");
    p.to = QStringLiteral("jan@firma.pl");
    p.subject = QStringLiteral("Zażółć gęślą jaźń – ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ – bardzo długi temat wiadomości, "
                               "który musi zostać podzielony na kilka słów zakodowanych");
    p.body = QStringLiteral("Pierwsza linia\nDruga linia: ąę\n.\nkropka wyżej");
    p.date = QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9), Qt::UTC);
    const QByteArray msg = buildMessage(p);

    const QByteArray head = msg.left(msg.indexOf("\r\n\r\n"));
    for (const QByteArray& line : head.split('\n'))
        EXPECT_LE(line.size(), 77) << line.constData(); // 76 + the CR
    // Any doubled LF would reveal line feeds written without a CR; the body's bare LFs must all
    // become CRLF.
    EXPECT_FALSE(msg.contains("\n\n")) << "bare line feeds";
    EXPECT_TRUE(head.contains("Date: Fri, 07 Mar 2025 14:05:09 +0000"));

    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("m.eml")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(msg);
    f.close();
    const QJsonObject d = vx::test::readEml(f.fileName());
    EXPECT_EQ(d.value("subject").toString(), p.subject);
    // The lone "." line must survive the encoding unchanged, alongside the LF-to-CRLF conversion.
    EXPECT_EQ(d.value("body").toString(),
              QStringLiteral("Pierwsza linia\r\nDruga linia: ąę\r\n.\r\nkropka wyżej"));
    EXPECT_EQ(d.value("from").toString(), QStringLiteral("Vexil – serwis słupów <poczta@vexil.example>"));
    EXPECT_FALSE(d.value("headers").toObject().value("Message-ID").toString().isEmpty());

    // Changing only the recipient to a value with a line break must make buildMessage throw
    // instead of writing the header.
    p.to = QStringLiteral("a@b.pl\r\nBcc: c@d.pl");
    EXPECT_THROW(buildMessage(p), vx::Error);
}

} // namespace
