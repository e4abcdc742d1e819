/*
 * Keeps the program's settings record and its connection values. OpenDB loads the XML settings
 * file into the single-record table fdMT; CzytajParam and UstawParam copy its fields into the
 * global Param values and the user record; ZapiszParam and ZapiszUstawieniaMapy edit that one
 * record and write the whole table back to the file. An address set with ustawAdresSerwera
 * overrides the file's address on every read, and ZapiszParam does not store it until
 * przyjmijAdresSerwera clears the pending flag. The constructor gives the template tables their
 * layouts, and tabelaModelu chooses which table a model uses.
 */
#include "mobile/core/FNTabela.h"

#include "dataset/convert.h"
#include "dataset/errors.h"
#include "dataset/xmlstore.h"
#include "mobile/update/ftp_progress.h"

#include <QFile>
#include <QRandomGenerator>

namespace vx {

QString ParamSerwer;
QString ParamPort;
QString ParamProtokol;
QString ParamDeviceID;
double ParamSkala = 1.0;
int IDInstance = 0;
int IDTuh = 0;
int WynikLogowania = 0;
TPolaLUZ* PolaLUZ = nullptr;
std::mutex PolaLUZMutex;
TdmTabela* dmTabela = nullptr;

namespace {
// The address from ustawAdresSerwera. While gAdresOczekuje is true, UstawParam applies it last and
// ZapiszParam leaves PORT and SERWER in the file as they were.
QString gAdresHost, gAdresPort;
bool gAdresOczekuje = false;
// The one settings record: connection, sign-in, scale and map. SERWER's width of 30 matches the
// 30-character limit in rozbierzAdresSerwera.
FieldDefs settingsLayout() {
    return {FieldDef::string("PORT", 10), FieldDef::string("SERWER", 30), FieldDef::string("PROTOKOL", 15),
            FieldDef::string("DEVICEID", 30), FieldDef::string("EMAIL", 50), FieldDef::string("LOGIN", 50),
            FieldDef::string("HASLO", 30), FieldDef::floating("SKALA"),
            // The map: the tile server's URL template (empty: the default) and the firm's base.
            FieldDef::string("MAPA_KAFLE", 500), FieldDef::floating("MAPA_NGPS"),
            FieldDef::floating("MAPA_EGPS")};
}

// An empty layout leaves the table's fields untouched; mtPolaKWP and mtPolaTJM are set up that
// way.
void setupTemplate(MemTable& t, const FieldDefs& fixed) {
    if (!fixed.isEmpty()) t.setFieldDefs(fixed);
    t.setCachedUpdates(true);
    t.setAutoCommitUpdates(true);
}
} // namespace

FieldDef keyField(const char* name) {
    return FieldDef::integer(QString::fromLatin1(name), true, true);
}

FieldDef requiredField(const char* name) {
    return FieldDef::integer(QString::fromLatin1(name), true);
}

FieldDefs layoutRSR() {
    return {keyField("ID_INST"),
            keyField("ID_RSR"),
            FieldDef::string("NUMERID", 15),
            FieldDef::string("MIEJSCOWOSC", 50),
            FieldDef::string("ULICA", 100),
            FieldDef::memo("UWAGI"),
            FieldDef::decimal("NGPS", 18, 6),
            FieldDef::decimal("EGPS", 18, 6),
            FieldDef::string("TYP", 10),
            FieldDef::string("ZASILANIE", 10),
            FieldDef::date("DATAMTZ"),
            FieldDef::integer("ID_TUH"),
            FieldDef::fixedString("AKT", 1),
            FieldDef::integer("NUM")};
}

FieldDefs layoutLWP() {
    return {keyField("ID_INST"),
            keyField("ID_LWP"),
            requiredField("ID_KWP"),
            requiredField("ID_RSR"),
            FieldDef::decimal("ILOSC", 18, 3),
            FieldDef::string("NS", 50),
            FieldDef::memo("UWAGI"),
            FieldDef::smallInt("STAT")};
}

FieldDefs layoutRZD() {
    return {keyField("ID_INST"),           keyField("ID_RZD"),
            requiredField("ID_RSR"),       requiredField("ID_LZD"),
            FieldDef::string("NAZWA", 50), FieldDef::memo("UWAGI"),
            FieldDef::integer("ID_TUH"),   FieldDef::date("DATAOPER")};
}

FieldDefs layoutLZD() {
    return {requiredField("ID_LZD"), FieldDef::string("NAZWA", 50), FieldDef::memo("UWAGI")};
}

FieldDefs layoutPIC() {
    return {keyField("ID_INST"),
            keyField("ID_PIC"),
            requiredField("ID_RSR"),
            FieldDef::integer("ID_RZD"),
            FieldDef::integer("ID_KWP"),
            FieldDef::string("NAZWA", 50),
            FieldDef::memo("UWAGI"),
            FieldDef::blob("PICT"),
            FieldDef::decimal("NGPS", 18, 6),
            FieldDef::decimal("EGPS", 18, 6),
            FieldDef::integer("ID_TUH"),
            FieldDef::blob("MINPIC"),
            FieldDef::smallInt("TZ")};
}

// Only 1 to 5 ASCII digits reach toInt, so signs, spaces and other scripts' digits (which
// QChar::isDigit accepts) are refused. "65536" passes the length test but fails the range test,
// and "0" fails too.
bool poprawnyPort(const QString& aPort) {
    if (aPort.isEmpty() || aPort.size() > 5) return false;
    for (QChar c : aPort)
        if (!c.isDigit() || c.unicode() > 127) return false;
    const int n = aPort.toInt();
    return n >= 1 && n <= 65535;
}

QString rozbierzAdresSerwera(const QString& aTekst, QString& aHost, QString& aPort) {
    const QString t = aTekst.trimmed();
    QString host = t, port;
    if (t.startsWith(u'[')) { // an IPv6 literal keeps its colons inside the brackets
        const qsizetype end = t.indexOf(u']');
        // A '[' without a closing ']' is refused before any other check.
        if (end < 0) return QStringLiteral("Niepoprawny adres serwera.");
        host = t.mid(1, end - 1);
        const QString rest = t.mid(end + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':')) return QStringLiteral("Niepoprawny adres serwera.");
            port = rest.mid(1);
            if (!poprawnyPort(port)) return QStringLiteral("Port to liczba od 1 do 65535.");
        }
        // Inside brackets only the characters are checked (hex digits, colons, dots), not the
        // address's structure.
        for (QChar c : host)
            if (!(c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f') || c == u':' || c == u'.'))
                return QStringLiteral("Niepoprawny adres serwera.");
    } else {
        // "example.org:" gives an empty port, which poprawnyPort refuses, so the port message is
        // answered.
        if (const qsizetype colon = t.lastIndexOf(u':'); colon >= 0) {
            host = t.left(colon);
            port = t.mid(colon + 1);
            if (!poprawnyPort(port)) return QStringLiteral("Port to liczba od 1 do 65535.");
        }
        // A host name or an IPv4 address: letters, digits, dots and hyphens, as DNS names allow.
        for (QChar c : host)
            if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                  c == u'.' || c == u'-'))
                return QStringLiteral("Niepoprawny adres serwera.");
    }
    // The empty-host test comes after the character tests, so text such as "", ":8080" or "[]"
    // ends here.
    if (host.isEmpty()) return QStringLiteral("Proszę podać adres serwera.");
    if (host.size() > 30) return QStringLiteral("Adres serwera może mieć najwyżej 30 znaków.");
    aHost = host;
    if (!port.isEmpty()) aPort = port;
    return {};
}

// ParamSerwer changes at once so this run connects there; an empty port keeps the current
// ParamPort.
void ustawAdresSerwera(const QString& aHost, const QString& aPort) {
    gAdresHost = aHost;
    gAdresPort = aPort;
    gAdresOczekuje = true;
    ParamSerwer = aHost;
    if (!aPort.isEmpty()) ParamPort = aPort;
}

bool adresSerweraOczekuje() {
    return gAdresOczekuje;
}

void przyjmijAdresSerwera() {
    gAdresOczekuje = false;
}

// Only layouts and the file name are set here; the file is read lazily by the first method that
// finds fdMT closed.
TdmTabela::TdmTabela() {
    fdMT.setFieldDefs(settingsLayout());
    setupTemplate(mtPolaRSR, layoutRSR());
    setupTemplate(mtPolaLWP, layoutLWP());
    setupTemplate(mtPolaKWP, {});
    setupTemplate(mtPolaTJM, {});
    setupTemplate(mtPolaRZD, layoutRZD());
    setupTemplate(mtPolaLZD, layoutLZD());
    setupTemplate(mtPolaPIC, layoutPIC());
    DataModuleCreate();
}

TdmTabela::~TdmTabela() = default;

void TdmTabela::setFtpProgress(std::unique_ptr<update::FtpWorkSink> sink) {
    FFtpProgress = std::move(sink);
}

void TdmTabela::DataModuleCreate() {
    FFileName = QStringLiteral("Rorara4.xml");
}

// With no file the table stays empty, so CzytajParam skips UstawParam and the first save appends
// the record. Otherwise the first record becomes current, and every other method reads and edits
// that record.
void TdmTabela::OpenDB() {
    fdMT.close();
    fdMT.open();
    if (QFile::exists(FFileName)) {
        fdMTTemp = xmlstore::loadFromFile(FFileName, QStringLiteral("fdMTTemp"));
        fdMT.copyRecordsFrom(fdMTTemp);
        fdMT.first();
    }
}

// Defaults are filled first, then overridden by non-empty stored values. DEVICEID is not read back
// from the file here.
void TdmTabela::CzytajParam(TPolaLUZ& aPolaLUZ) {
    if (!fdMT.isOpen()) OpenDB();
    SetParamConnect();
    if (fdMT.recordCount() > 0) UstawParam(aPolaLUZ);
}

void TdmTabela::SetParamConnect() {
    if (ParamSerwer.isEmpty()) ParamSerwer = kDefaultServerHost;
    if (ParamPort.isEmpty()) ParamPort = QStringLiteral("8086");
    if (ParamProtokol.isEmpty()) ParamProtokol = QStringLiteral("http");
    if (ParamDeviceID.isEmpty()) ParamDeviceID = GenDevId();
}

// A stored SKALA of 0 leaves the scale at 1.0. Empty PORT, SERWER or PROTOKOL fields keep the
// current globals. The pending address is applied after the file values so that it wins over them.
void TdmTabela::UstawParam(TPolaLUZ& aPolaLUZ) {
    aPolaLUZ.EMAIL = trimmed(fdMT.field(u"EMAIL").asString());
    aPolaLUZ.HASLO = trimmed(fdMT.field(u"HASLO").asString());
    aPolaLUZ.LOGIN = trimmed(fdMT.field(u"LOGIN").asString());
    ParamSkala = 1.0;
    if (fdMT.isOpen()) {
        if (const QString v = fdMT.field(u"PORT").asString(); !v.isEmpty()) ParamPort = v;
        if (const QString v = fdMT.field(u"SERWER").asString(); !v.isEmpty()) ParamSerwer = v;
        if (const QString v = fdMT.field(u"PROTOKOL").asString(); !v.isEmpty()) ParamProtokol = v;
        if (const double s = fdMT.field(u"SKALA").asFloat(); s != 0.0) ParamSkala = s;
    }
    if (gAdresOczekuje) {
        ParamSerwer = gAdresHost;
        if (!gAdresPort.isEmpty()) ParamPort = gAdresPort;
    }
}

void TdmTabela::ZapiszParam(const QString& aPort, const QString& aSerwer, const QString& aProtokol,
                            const QString& aDeviceID, TPolaLUZ& aPolaLUZ) {
    if (!fdMT.isOpen()) OpenDB();
    // The table only ever holds one record: it is edited when present and appended once otherwise.
    if (fdMT.recordCount() > 0)
        fdMT.edit();
    else
        fdMT.append();
    if (!gAdresOczekuje) {
        fdMT.field(u"PORT").setAsString(trimmed(aPort));
        fdMT.field(u"SERWER").setAsString(trimmed(aSerwer));
    }
    fdMT.field(u"PROTOKOL").setAsString(trimmed(aProtokol));
    fdMT.field(u"DEVICEID").setAsString(trimmed(aDeviceID));
    fdMT.field(u"LOGIN").setAsString(trimmed(aPolaLUZ.LOGIN));
    fdMT.field(u"EMAIL").setAsString(trimmed(aPolaLUZ.EMAIL));
    fdMT.field(u"HASLO").setAsString(trimmed(aPolaLUZ.HASLO));
    fdMT.field(u"SKALA").setAsFloat(ParamSkala);
    fdMT.post();
    // Posting first means the reread sees the new values; it also re-applies a pending address to
    // the globals.
    UstawParam(aPolaLUZ);
    // The file holds the password: written whole or not at all, readable by its owner only.
    xmlstore::saveToFile(fdMT, FFileName);
}

// With no record, or a file without these fields, the result is an empty Kafle and a base of 0, 0.
TUstawieniaMapy TdmTabela::CzytajUstawieniaMapy() {
    if (!fdMT.isOpen()) OpenDB();
    TUstawieniaMapy u;
    if (fdMT.recordCount() == 0) return u;
    u.Kafle = trimmed(fdMT.field(u"MAPA_KAFLE").asString());
    u.NGPS = fdMT.field(u"MAPA_NGPS").asFloat();
    u.EGPS = fdMT.field(u"MAPA_EGPS").asFloat();
    return u;
}

// Only the three map fields change; the connection and sign-in fields are posted back as they
// were.
void TdmTabela::ZapiszUstawieniaMapy(const TUstawieniaMapy& aUstawienia) {
    if (!fdMT.isOpen()) OpenDB();
    if (fdMT.recordCount() > 0)
        fdMT.edit();
    else
        fdMT.append();
    fdMT.field(u"MAPA_KAFLE").setAsString(trimmed(aUstawienia.Kafle));
    fdMT.field(u"MAPA_NGPS").setAsFloat(aUstawienia.NGPS);
    fdMT.field(u"MAPA_EGPS").setAsFloat(aUstawienia.EGPS);
    fdMT.post();
    xmlstore::saveToFile(fdMT, FFileName);
}

QString TdmTabela::GenDevId() {
    // The result is "#" followed by 16 digits, 17 characters in all, which fits DEVICEID's width
    // of 30.
    QString id = QStringLiteral("#");
    auto* rng = QRandomGenerator::global();
    for (int i = 0; i < 16; ++i)
        id += QChar(u'0' + rng->bounded(9)); // 0 to 8: the digit 9 never occurs
    return id;
}

// These getters read fdMT's current record directly, so they show neither the defaults nor a
// pending address. fdMT must already be open.
QString TdmTabela::GetParamPort() {
    return trimmed(fdMT.field(u"PORT").asString());
}
QString TdmTabela::GetParamSerwer() {
    return trimmed(fdMT.field(u"SERWER").asString());
}
QString TdmTabela::GetParamProtokol() {
    return trimmed(fdMT.field(u"PROTOKOL").asString());
}

// Example: tabelaModelu(nullptr, &TdmTabela::mtPolaRSR) returns dmTabela->mtPolaRSR, and a
// non-null first argument is returned as is.
MemTable& tabelaModelu(MemTable* aWlasna, MemTable TdmTabela::*aModulu) {
    if (aWlasna) return *aWlasna;
    if (!dmTabela) throw Error(QStringLiteral("Brak modułu danych programu"));
    return dmTabela->*aModulu;
}

} // namespace vx
