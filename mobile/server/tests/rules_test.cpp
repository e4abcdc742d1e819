// The input rules, the date texts, role names and access, tag decoding and the user record reader.
#include "dataset/errors.h"
#include "mobile/core/FNTabela.h"
#include "mobile/server/CMobileVXSerwis.h"

#include <gtest/gtest.h>

using namespace vx;

// gtest finds this overload and prints QString values as quoted text in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {
TMobileVXSerwis& service() {
    // One service shared by every test here, built on first use with a null client.
    static TMobileVXSerwis s(nullptr);
    return s;
}
} // namespace

TEST(InputRules, PasswordStrengthTable) {
    // Worked grades: "abcde#" has six characters, one class (special) and a letter first, so it
    // gets 2. "1abc" still gets 1 although it starts with a digit.
    struct Case {
        const char* name;
        const char* password;
        int strength;
    } cases[] = {
        {"upper first, digit and !", "Abcdef1!", 3},
        {"same in lower case: two classes", "abcdef1!", 2},
        {"same beginning with the digit", "1bcdefA!", 0},
        {"three characters", "A1!", 0},
        {"four, lower case and a digit", "abc1", 1},
        {"four beginning with a digit", "1abc", 1},
        {"eight letters, first upper", "Abcdefgh", 2},
        {"Z is upper and special", "Abcdefgh1Z", 3},
        {"blanks only", "    ", 0},
        {"blanks around do not count", "  Abcdef1!  ", 3},
        {"Polish letters are no letters", "Ąbcdefg1!", 0},
        {"equals sign is not special", "abcdefg=", 0},
        {"six with a special character", "abcde#", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(service().SilaHasla(QString::fromUtf8(c.password)), c.strength) << c.name;
}

TEST(InputRules, WeakPasswordGetsTheLevelThreeMessage) {
    QString message = QStringLiteral("bez zmian");
    // Blanks only grade 0, and the message becomes the 8-character level-three rule.
    EXPECT_EQ(service().SprawdzHaslo(QStringLiteral("   "), message), 0);
    EXPECT_EQ(message,
              QStringLiteral("Hasło powinno zawierać co najmniej 8 znaków, Pierwszym znakiem hasła powinna "
                             "być litera. Hasło musi zawierać co najmniej jedną literę dużą i co najmniej "
                             "jeden znak specjalny [!@#$] oraz co najmniej jedną cyfrę "));
    message = QStringLiteral("bez zmian");
    // A password that passes leaves the message untouched; only a shortfall writes it.
    EXPECT_EQ(service().SprawdzHaslo(QStringLiteral("Abcdef1!"), message), 3);
    EXPECT_EQ(message, QStringLiteral("bez zmian"));
    EXPECT_TRUE(rules::passwordRuleMessage(1).startsWith(
        QStringLiteral("Hasło powinno zawierać co najmniej 4 znaki,")));
}

TEST(InputRules, EmailChecks) {
    struct Case {
        const char* email;
        int result;
        const char* message;
    } cases[] = {
        {"", 1, "Wprowadz poprawny adres mailowy"},
        {"   ", 1, "Wprowadz poprawny adres mailowy"},
        {"jan.firma.pl", 2, "Niewłaściwy format adresu mailowego"},
        {"jan@firma.de", 3, "Niewłaściwa domena adresu mailowego"},
        {"jan@firma.PL", 3, "Niewłaściwa domena adresu mailowego"},
        {"jan@firma.pl ", 3, "Niewłaściwa domena adresu mailowego"},
        {"jan@firma", 3, "Niewłaściwa domena adresu mailowego"},
        {"jan@firma.com", 0, "bez zmian"},
        {"jan@firma.org", 0, "bez zmian"},
    };
    for (const auto& c : cases) {
        // Preset so that a passing case can show its message was left untouched.
        QString message = QStringLiteral("bez zmian");
        EXPECT_EQ(service().SprawdzEmail(QString::fromUtf8(c.email), message), c.result) << c.email;
        EXPECT_EQ(message, QString::fromUtf8(c.message)) << c.email;
    }
}

TEST(InputRules, GeneratedPasswordsAndPins) {
    // The characters refused at every drawn position after the first.
    const QString forbiddenLater = QStringLiteral("\"'()*+,-./:;<=>[\\]^_`");
    for (int i = 0; i < 500; ++i) {
        const QString p = service().GenerujHaslo(10, QString());
        ASSERT_EQ(p.size(), 10);
        // 'z' is code 122, outside the drawn range 33 to 121, so the first letter stops at 'y'.
        EXPECT_TRUE((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'y')) << p.toStdString();
        for (int k = 1; k < 8; ++k) {
            EXPECT_GE(p[k].unicode(), 33);
            EXPECT_LE(p[k].unicode(), 121);
            EXPECT_FALSE(forbiddenLater.contains(p[k])) << p.toStdString();
        }
        // The last two characters are the appended digit and one of codes 33 to 46.
        EXPECT_TRUE(p[8].isDigit());
        EXPECT_TRUE(QStringLiteral("!\"#$%&'()*+,-.").contains(p[9])) << p.toStdString();
        const QString pin = service().GenerujPIN();
        ASSERT_EQ(pin.size(), 4);
        // bounded(9) yields 0 to 8, so no PIN digit is 9.
        for (QChar c : pin)
            EXPECT_TRUE(c >= u'0' && c <= u'8') << pin.toStdString();
    }
    EXPECT_EQ(service().GenerujHaslo(2, QStringLiteral("X")).size(), 3) << "prefix, digit, punctuation";
    // A proposal offered to the user always passes the password check it meets next.
    for (int i = 0; i < 200; ++i) {
        QString message;
        // A single draw can fall below the level; proposePassword's retries make this hold.
        const QString p = rules::proposePassword(10);
        EXPECT_EQ(p.size(), 10);
        EXPECT_GE(service().SprawdzHaslo(p, message), kRequiredPasswordLevel) << p.toStdString();
    }
}

TEST(BaseService, NumbersAndDateTexts) {
    TMobileVXSerwis& s = service();
    EXPECT_EQ(s.AddZer(7, 2), QStringLiteral("07"));
    EXPECT_EQ(s.AddZer(123, 2), QStringLiteral("123"));
    EXPECT_EQ(s.AddZer(0, 4), QStringLiteral("0000"));
    // Zeros are prepended up to the width, so "-5", two characters long, becomes "0-5".
    EXPECT_EQ(s.AddZer(-5, 3), QStringLiteral("0-5")) << "the minus sign counts as a character";
    // A zero date prints empty and empty text reads back as 0, but DateTimeToXML prints day 0 in
    // full.
    EXPECT_EQ(s.DateToXML(0), QString());
    const TDateTime nye = toDateTime(QDate(2023, 12, 31));
    EXPECT_EQ(s.DateToXML(nye), QStringLiteral("31122023"));
    EXPECT_EQ(s.XMLToDate(QStringLiteral("31122023")), nye);
    EXPECT_EQ(s.XMLToDate(QString()), 0.0);
    // A day the month lacks is refused with ConvertError, not rolled over.
    EXPECT_THROW(s.XMLToDate(QStringLiteral("31022023")), ConvertError);
    const TDateTime t = toDateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    EXPECT_EQ(s.DateTimeToXML(t), QStringLiteral("20240305140709"));
    EXPECT_EQ(s.DateTimeToXML(0), QStringLiteral("18991230000000"));
    const TDateTime morning = encodeTime(9, 5, 3);
    EXPECT_EQ(s.TimeToXML(morning, QStringLiteral("-")), QStringLiteral("09-05-03"));
    EXPECT_DOUBLE_EQ(s.XMLToTime(QStringLiteral("09-05-03")), morning);
    // An hour past 23 is refused the same way.
    EXPECT_THROW(s.XMLToTime(QStringLiteral("25:00:00")), ConvertError);
}

TEST(BaseService, UserRecordFromJson) {
    TPolaLUZ p;
    p.IMIE = QStringLiteral("stare");
    // Numbers may come as JSON numbers or as strings. Null or missing keys clear a field, which is
    // why IMIE, set just before, ends up empty.
    fillPolaLUZ(QStringLiteral(
                    R"({"ID_INST":"12","ID_TUH":0,"GRUPA":"2","LOGIN":"jan@firma.pl","AKT":1,"EMAIL":null})"),
                p);
    EXPECT_EQ(p.ID_INST, 12);
    EXPECT_EQ(p.GRUPA, 2);
    EXPECT_EQ(p.AKT, 1);
    EXPECT_EQ(p.LOGIN, QStringLiteral("jan@firma.pl"));
    EXPECT_EQ(p.IMIE, QString()) << "a missing key clears the field";
    // 2.0 still reads as 2, and a non-number such as "x" gives 0.
    fillPolaLUZ(QStringLiteral(R"({"GRUPA":2.0,"ID_DZL":"x"})"), p);
    EXPECT_EQ(p.GRUPA, 2);
    EXPECT_EQ(p.ID_DZL, 0);
    EXPECT_THROW(fillPolaLUZ(QStringLiteral("nie json"), p), Error);
}

TEST(SharedService, RolesAccessAndTags) {
    TMobileVXSerwis& s = service();
    QString name;
    s.NazwaGrupy(0, name);
    EXPECT_EQ(name, QStringLiteral("Właściciel"));
    s.NazwaGrupy(3, name);
    EXPECT_EQ(name, QStringLiteral("Gość"));
    // Access depends on both arguments: group 2 edits at 2 but only reads at 4, and group 3 only
    // reads.
    EXPECT_EQ(s.Uprawnienia(2, 4), TAccess::uacReadOnly);
    EXPECT_EQ(s.Uprawnienia(2, 2), TAccess::uacEdit);
    EXPECT_EQ(s.Uprawnienia(0, 3), TAccess::uacAdmin);
    EXPECT_EQ(s.Uprawnienia(3, 3), TAccess::uacReadOnly);
    EXPECT_EQ(s.Uprawnienia(1, 0), TAccess::uacEdit);

    // Tags carry the tenant number, so IDInstance is set to match R0012. It is reset at the end
    // because it is global.
    IDInstance = 12;
    // A tag from another tenant gives IdRsr -1, and a malformed one leaves all keys 0. A bad
    // middle part in a W tag zeroes only that key.
    struct Case {
        const char* tag;
        int rsr, lwp, kwp;
    } cases[] = {
        {"R0012-0034", 34, 0, 0},
        {"W0012-0034-0005-0077", 34, 5, 77},
        {"R0013-0034", -1, 0, 0},
        {"", 0, 0, 0},
        {"X0012-0034", 0, 0, 0},
        {"R0012-00x4", 0, 0, 0},
        {"W0012-0034-abcd-0077", 34, 0, 77},
    };
    for (const auto& c : cases) {
        TSDane d;
        // Preset to show that each decode clears Opis.
        d.Opis = QStringLiteral("stary opis");
        s.CzytajKodQR(QString::fromLatin1(c.tag), d);
        EXPECT_EQ(d.IdRsr, c.rsr) << c.tag;
        EXPECT_EQ(d.IdLwp, c.lwp) << c.tag;
        EXPECT_EQ(d.IdKwp, c.kwp) << c.tag;
        EXPECT_TRUE(d.Opis.isEmpty());
    }
    IDInstance = 0;
}

TEST(SharedService, EveryMailAnswerCodeGetsAMessage) {
    // The fallback text carries the code itself, so every code gets an answer.
    EXPECT_EQ(komunikatMaila(1),
              QStringLiteral("Na adres mailowy użytkownika przesłano parametry logowania"));
    EXPECT_EQ(komunikatMaila(4), QStringLiteral("Brak użytkownika w bazie danych"));
    // A code outside the known four must not leave the user with no answer at all.
    for (int code : {0, 5, -1})
        EXPECT_EQ(komunikatMaila(code),
                  QStringLiteral("Serwer nie wysłał maila (kod odpowiedzi %1)").arg(code));
}
