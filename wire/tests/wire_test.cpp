/*
 * Google Test cases for the wire helpers and the PIN mail parser: each checks a round trip
 * (buildPath/parsePath, bodyOf/parseBody, sessionPragma/sessionIdFromPragma,
 * pinMailBody/pinFromMailBody) or that malformed input is refused. Table-driven tests loop over
 * named cases and attach each name to its failures. The result-body test holds resultBody's
 * hand-written writer to QJsonDocument's compact output, with cases for both its fast path and its
 * fallback.
 */
#include "wire/mail.h"
#include "wire/wire.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace vx::wire;

// Lets Google Test print QString values in failure messages as quoted UTF-8 text.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

TEST(Wire, PathCarriesPolishTextSlashesAndEmptyArguments) {
    // A Polish text with a slash, an empty text, the signs %, ? and # that have a meaning in URLs,
    // and a lone space: each must come back unchanged.
    const QStringList args{QStringLiteral("Łódź/Bałuty 5"), QString(), QStringLiteral("a%b?c#d"),
                           QStringLiteral(" ")};
    const QByteArray path = buildPath(kServerClass, QStringLiteral("GetName"), args);
    // 39 is the length of "/datasnap/rest/TServerMethods1/GetName/" (15 + 15 + 1 + 7 + 1).
    EXPECT_EQ(path.left(39), QByteArray("/datasnap/rest/TServerMethods1/GetName/"));
    // The slash inside the first argument is encoded as %2F, and the empty second argument leaves
    // the double slash after it.
    EXPECT_TRUE(path.contains("%C5%81%C3%B3d%C5%BA%2FBa%C5%82uty%205//")) << path.constData();
    const auto parsed = parsePath(path);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->className, kServerClass);
    EXPECT_EQ(parsed->method, QStringLiteral("GetName"));
    EXPECT_EQ(parsed->args, args);
    // chopped(1) removes only the trailing '/'. The last argument is a space, so no argument is
    // lost with it.
    const auto noSlash = parsePath(path.chopped(1));
    ASSERT_TRUE(noSlash);
    EXPECT_EQ(noSlash->args, args) << "the final slash is optional";
}

TEST(Wire, QuotedNamesAndVerbPrefixes) {
    // A quoted name keeps its own name under POST instead of getting the "update" prefix.
    const auto quoted = parsePath(buildPath(kServerClass, QStringLiteral("ApplyChangesRejestr"), {}, true));
    ASSERT_TRUE(quoted);
    EXPECT_TRUE(quoted->quoted);
    EXPECT_EQ(effectiveMethod(QStringLiteral("POST"), *quoted), QStringLiteral("ApplyChangesRejestr"));
    const auto bare = parsePath("/datasnap/rest/TServerMethods1/Rejestr/");
    ASSERT_TRUE(bare);
    // A bare name gets a verb prefix and its first letter upper-cased; GET leaves it alone.
    EXPECT_EQ(effectiveMethod(QStringLiteral("POST"), *bare), QStringLiteral("updateRejestr"));
    EXPECT_EQ(effectiveMethod(QStringLiteral("PUT"), *bare), QStringLiteral("acceptRejestr"));
    EXPECT_EQ(effectiveMethod(QStringLiteral("DELETE"), *bare), QStringLiteral("cancelRejestr"));
    EXPECT_EQ(effectiveMethod(QStringLiteral("GET"), *bare), QStringLiteral("Rejestr"));
}

// A client may send a segment as it stands instead of encoded: read the same way, byte for byte,
// with the same check that the bytes are UTF-8.
TEST(Wire, SegmentsSentUnencodedReadAsEncodedOnes) {
    // Each case pairs bytes sent as they stand with their percent-encoded form, and both must
    // parse to the same argument.
    const struct {
        const char* name;
        QByteArray raw, encoded;
    } cases[] = {
        {"ASCII with signs that stay as they are", "a+b=c;d,e", "a%2Bb%3Dc%3Bd%2Ce"},
        {"UTF-8 bytes unencoded",
         "\xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         "%C5%81%C3%B3d%C5%BA"},
        {"encoded and unencoded mixed", "\xC5\x81%C3%B3d\xC5\xBA", "%C5%81%C3%B3d%C5%BA"},
    };
    const QByteArray prefix = "/datasnap/rest/TServerMethods1/X/";
    for (const auto& c : cases) {
        // The third case mixes a raw two-byte character with an escaped one, so the UTF-8 check
        // runs on the whole segment after unescaping.
        const auto raw = parsePath(prefix + c.raw + '/');
        const auto encoded = parsePath(prefix + c.encoded + '/');
        ASSERT_TRUE(raw && encoded) << c.name;
        EXPECT_EQ(raw->args, encoded->args) << c.name;
    }
}

TEST(Wire, MalformedPathsAreRefused) {
    // In order: wrong prefix, nothing after the prefix, a class without a method, a non-hex
    // escape, an escape that unescapes to a lone UTF-8 lead byte, a truncated escape, a raw
    // invalid UTF-8 byte, and a method name with an invalid byte.
    for (const char* p : {"/other/TServerMethods1/X/", "/datasnap/rest/", "/datasnap/rest/TServerMethods1",
                          "/datasnap/rest/TServerMethods1/X/%zz/", "/datasnap/rest/TServerMethods1/X/%C5/",
                          "/datasnap/rest/TServerMethods1/X/%4/", "/datasnap/rest/TServerMethods1/X/\xC5/",
                          "/datasnap/rest/TServerMethods1/X\xFF/"})
        EXPECT_FALSE(parsePath(QByteArray(p))) << p;
}

TEST(Wire, BodiesOfOneAndSeveralValues) {
    const QJsonObject delta{{QStringLiteral("mtPolaRSR"), QStringLiteral("eJw=")}};
    // A single object goes out bare and comes back as a one-element array.
    EXPECT_EQ(bodyOf({delta}), QByteArray(R"({"mtPolaRSR":"eJw="})"));
    EXPECT_EQ(parseBody(bodyOf({delta})), QJsonArray{delta});
    const QJsonArray two{QStringLiteral("a"), 5};
    // Two values are wrapped under _parameters and unwrapped again.
    EXPECT_EQ(bodyOf(two), QByteArray(R"({"_parameters":["a",5]})"));
    EXPECT_EQ(parseBody(bodyOf(two)), two);
    // A lone text is written without brackets, as a quoted JSON string, and parseBody's own
    // wrapping reads it back.
    EXPECT_EQ(parseBody(bodyOf({QStringLiteral("tekst")})), (QJsonArray{QStringLiteral("tekst")}));
    EXPECT_FALSE(parseBody("{nie json"));
    // Wrapped, this becomes "[1] , [2]", which leaves text after the array and does not parse, so
    // a body cannot close parseBody's wrapper early.
    EXPECT_FALSE(parseBody("1] , [2"));
}

// Answers are written without QJsonDocument where they can be; byte for byte as it writes them.
TEST(Wire, ResultBodyIsWhatQJsonDocumentWrites) {
    // Printable-ASCII texts, an integer, a boolean and a null, all on the hand-written path.
    const QJsonObject row{{QStringLiteral("NUMERID"), QStringLiteral("00012-2025")},
                          {QStringLiteral("ID_RSR"), 12},
                          {QStringLiteral("AKT"), true},
                          {QStringLiteral("UWAGI"), QJsonValue::Null}};
    // The cases cover resultBody's fast path (ASCII text with quotes and backslashes, integers
    // below 2^53, booleans, nulls, rows) and its fallback (control characters, Polish text, 2^53
    // and beyond, fractions, non-ASCII keys).
    const struct {
        const char* name;
        QJsonArray values;
    } cases[] = {
        {"nothing", {}},
        {"text with quotes, backslashes and slashes", {QStringLiteral("a\"b\\c/d e'f")}},
        {"control characters", {QStringLiteral("line\nnext\ttab\x01\x7f")}},
        {"Polish text", {QStringLiteral("Łódź, ulica Długa")}},
        {"whole numbers to the edge of a double's exact range",
         {0, -0.0, 5, -3, 9007199254740991.0, 9007199254740992.0, qint64(9007199254740993)}},
        {"numbers past it, fractions and large integers", {1e16, 0.5, -2.25, qint64(1) << 60, 1e-7}},
        {"booleans and nulls", {true, false, QJsonValue::Null}},
        {"rows",
         {QJsonArray{row, row}, QJsonObject{{QStringLiteral("a"), QJsonArray{1, QStringLiteral("x")}}}}},
        {"row with a Polish key", {QJsonObject{{QStringLiteral("MIEJSCOWOŚĆ"), QStringLiteral("x")}}}},
    };
    // The expected bytes come straight from QJsonDocument, whose output resultBody must match.
    for (const auto& c : cases)
        EXPECT_EQ(resultBody(c.values),
                  "{\"result\":" + QJsonDocument(c.values).toJson(QJsonDocument::Compact) + '}')
            << c.name;
}

TEST(Wire, SessionPragmaRoundTrip) {
    // The id survives a round trip, whatever the expiry.
    EXPECT_EQ(sessionIdFromPragma(sessionPragma(QStringLiteral("ABC123"), 1200000)),
              QStringLiteral("ABC123"));
    EXPECT_EQ(sessionPragma(QStringLiteral("ABC123"), 43200000),
              "dssession=ABC123,dssessionexpires=43200000");
    EXPECT_EQ(sessionIdFromPragma("dssession=XYZ"), QStringLiteral("XYZ"));
    // Blanks around each part are trimmed, and parts other than dssession= are skipped.
    EXPECT_EQ(sessionIdFromPragma("no-cache, dssession=XYZ ,dssessionexpires=5"), QStringLiteral("XYZ"));
    EXPECT_EQ(sessionIdFromPragma("no-cache"), QString());
    EXPECT_EQ(sessionIdFromPragma(""), QString());
    // The expected value repeats the credential literally, so this fails if the constants in
    // wire.h change.
    EXPECT_EQ(basicAuthorization(), "Basic " + QByteArray("5A3F9C1E:7B2D-4E8A1C6F3B90").toBase64());
}

TEST(Mail, OnlyTheExactPinSentenceYieldsAPin) {
    struct Case {
        const char* name;
        const char* body;
        const char* pin;
    };
    // Only the sentence itself, with four ASCII digits and optional whitespace around it, yields a
    // PIN; text on either side, another number of digits or non-ASCII digits yield nothing.
    const Case cases[] = {
        {"the client's sentence", "Kod weryfikacyjny aplikacji: 0427", "0427"},
        {"with a line break after it", "Kod weryfikacyjny aplikacji: 9999\r\n", "9999"},
        {"five digits", "Kod weryfikacyjny aplikacji: 12345", nullptr},
        {"three digits", "Kod weryfikacyjny aplikacji: 123", nullptr},
        {"letters", "Kod weryfikacyjny aplikacji: 12a4", nullptr},
        {"extra line with a link", "Kod weryfikacyjny aplikacji: 1234\r\nWejdź na http://zly.example",
         nullptr},
        {"text before", "Wygrałeś! Kod weryfikacyjny aplikacji: 1234", nullptr},
        {"other digits (Arabic-Indic)", "Kod weryfikacyjny aplikacji: \u0661\u0662\u0663\u0664", nullptr},
        {"empty", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bodies are UTF-8 literals, so the Polish letters and Arabic-Indic digits reach the
        // parser as real characters.
        const auto pin = pinFromMailBody(QString::fromUtf8(c.body));
        if (c.pin)
            EXPECT_EQ(pin.value_or(QStringLiteral("<none>")), QString::fromLatin1(c.pin));
        else
            EXPECT_FALSE(pin.has_value()) << pin->toStdString();
    }
    // The leading zeros of "0007" are kept, because the PIN is handled as text, not as a number.
    EXPECT_EQ(pinFromMailBody(pinMailBody(QStringLiteral("0007"))).value_or(QString()),
              QStringLiteral("0007"))
        << "what the client writes is what the server reads";
}
