#pragma once
// The main data module: the settings table and its file "Rorara4.xml" in the working directory,
// the program-wide connection and sign-in values, and the single-record template tables the
// models read and write one record through.
#include "dataset/memtable.h"
#include "mobile/core/PolaLUZ.h"

#include <QString>
#include <memory>
#include <mutex>

namespace vx {
namespace update {
class FtpWorkSink;
}

// Program-wide values. Plain globals, written on the UI thread before any worker reads them.
extern QString ParamSerwer;
extern QString ParamPort;
extern QString ParamProtokol;
extern QString ParamDeviceID;
extern double ParamSkala;
extern int IDInstance;
extern int IDTuh;
extern int WynikLogowania;
extern TPolaLUZ* PolaLUZ; // created by the main form
// Held while PolaLUZ is replaced or freed, and while a worker copies the remembered credentials
// out of it (the automatic re-sign-in after an expired session runs on any thread).
extern std::mutex PolaLUZMutex;

inline const QString kDefaultServerHost = QStringLiteral("localhost");

// A server address as typed ("HOST", "HOST:PORT", "[IPv6]:PORT"); the port stays as it was given
// when the text names none. Answers the Polish reason for text that is no address, or an empty
// text for one that is.
QString rozbierzAdresSerwera(const QString& aTekst, QString& aHost, QString& aPort);
// The port field alone: 1 to 65535, digits only.
bool poprawnyPort(const QString& aPort);

// The server address of this run, from the command line (`--serwer`) or the page shown without a
// connection. Until a connection to it succeeds it wins over the settings file's address and the
// file keeps the old one (an address that never answered must not replace one that did);
// `przyjmijAdresSerwera` after a successful connection lets the next write store it.
void ustawAdresSerwera(const QString& aHost, const QString& aPort); // port empty: the file's
bool adresSerweraOczekuje();
void przyjmijAdresSerwera();

// The map's settings in the settings file: the tile server's URL template (empty: the program's
// default) and the firm's base, where a crew's route starts (0, 0: none).
struct TUstawieniaMapy {
    QString Kafle;
    double NGPS = 0, EGPS = 0;
};

class TdmTabela {
public:
    TdmTabela();
    ~TdmTabela();

    void DataModuleCreate();
    void OpenDB();
    void CzytajParam(TPolaLUZ& aPolaLUZ);
    void SetParamConnect();
    void UstawParam(TPolaLUZ& aPolaLUZ);
    void ZapiszParam(const QString& aPort, const QString& aSerwer, const QString& aProtokol,
                     const QString& aDeviceID, TPolaLUZ& aPolaLUZ);
    // The map's settings; a file written before the map had them reads as none.
    TUstawieniaMapy CzytajUstawieniaMapy();
    // Kept beside the connection settings, which stay as they are. Error when the file cannot be
    // written.
    void ZapiszUstawieniaMapy(const TUstawieniaMapy& aUstawienia);
    QString GenDevId();
    QString GetParamPort();
    QString GetParamSerwer();
    QString GetParamProtokol();

    // The FTP progress handlers (IdFTP1WorkBegin/Work/WorkEnd with Rozmiar); the main form installs
    // them so the self-update's transfers drive its progress display. Null: no display.
    void setFtpProgress(std::unique_ptr<update::FtpWorkSink> sink);
    update::FtpWorkSink* ftpProgress() const { return FFtpProgress.get(); }

    // The settings file name; relative names live in the process's working directory.
    const QString& fileName() const { return FFileName; }
    void setFileName(const QString& name) { FFileName = name; }

    MemTable fdMT{QStringLiteral("fdMT")};
    MemTable fdMTTemp{QStringLiteral("fdMTTemp")};
    MemTable mtPolaRSR{QStringLiteral("mtPolaRSR")};
    MemTable mtPolaLWP{QStringLiteral("mtPolaLWP")};
    MemTable mtPolaKWP{QStringLiteral("mtPolaKWP")};
    MemTable mtPolaTJM{QStringLiteral("mtPolaTJM")};
    MemTable mtPolaRZD{QStringLiteral("mtPolaRZD")};
    MemTable mtPolaLZD{QStringLiteral("mtPolaLZD")};
    MemTable mtPolaPIC{QStringLiteral("mtPolaPIC")};

private:
    QString FFileName;
    std::unique_ptr<update::FtpWorkSink> FFtpProgress;
};

extern TdmTabela* dmTabela; // the one instance, created first at start-up

// The single-record table a model works on: its own when it was given one (tests), else the data
// module's `aModulu`; without a data module, an error.
MemTable& tabelaModelu(MemTable* aWlasna, MemTable TdmTabela::*aModulu);

// The integer fields of the layouts: a key (required, part of the record's key) and a required one.
FieldDef keyField(const char* name);
FieldDef requiredField(const char* name);

// Field layouts of the single-record tables, shared with the screens that bind to them.
FieldDefs layoutRSR();
FieldDefs layoutLWP();
FieldDefs layoutRZD();
FieldDefs layoutLZD();
FieldDefs layoutPIC();

} // namespace vx
