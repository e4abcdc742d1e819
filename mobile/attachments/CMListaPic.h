#pragma once
// The attachments model: pictures and documents of a column, a catalogue card or an event. One
// attachment is read into and written from the data module's single-record table mtPolaPIC; the
// screen's list of a record's attachments (thumbnails only) lives in mtListaPic. Pictures are
// stored as JPEG (quality 20) with a JPEG thumbnail (quality 80); documents as their bytes with
// the picture of their kind as thumbnail. The kind code TZ follows the file name's extension.
//
// Threads: ZapiszPIC and the file readers run on a worker; so may WczytajPIC and the list load,
// each while nothing else uses the same table.
#include "dataset/memtable.h"
#include "mobile/server/CMobileVXSerwis.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <memory>

namespace vx {

// The record exchanged between the form and the model.
struct TPolaPIC {
    int ID_INST = 0;
    int ID_PIC = 0;
    int ID_RSR = 0;
    int ID_KWP = 0;
    int ID_RZD = 0;
    QString NAZWA;
    QString UWAGI;
    double NGPS = 0;
    double EGPS = 0;
    int ID_TUH = 0;
    qint16 TZ = 0;
};

// Limits of one attachment. The server takes request bodies up to 64 MiB; a document travels as
// Base64 inside the change set (a third larger), so 32 MB leaves room for it.
inline constexpr qint64 kMaxRozmiarZalacznika = 32LL * 1024 * 1024;
inline constexpr int kMaxDlugoscNazwy = 50;         // NAZWA
inline constexpr int kBokMiniatury = 250;           // the longer side of a thumbnail
inline constexpr int kMaxMegapikseli = 100;         // a larger picture is refused, not decoded
inline constexpr int kJakoscObrazu = 20;            // PICT of a picture
inline constexpr int kJakoscMiniatury = 80;         // MINPIC
inline constexpr int kJakoscMiniaturyRoboczej = 85; // the thumbnail passes once through JPEG
inline constexpr int kOstatniKodDokumentu = 6;      // TZ 1..6 are documents

// "Plik … jest za duży …" with the limit in megabytes.
QString komunikatZaDuzy(const QString& aNazwaPliku);

// Pure helpers of the screen, free of server and widgets (tested on their own).
namespace zalaczniki {

// Size of the thumbnail of a w × h picture: 250 on the longer side (a landscape picture by its
// width), the other side truncated, never below 1 pixel.
QSize rozmiarMiniatury(QSize source);
// The thumbnail itself: scaled smoothly, then once through JPEG at quality 85.
// Error "Error saving Bitmap to jpg" when the codec fails.
QImage utworzMiniature(const QImage& source);
// JPEG bytes at the quality (0..100); Error "Error saving Bitmap to jpg" when the codec fails.
QByteArray jpeg(const QImage& image, int quality);
// Decodes picture bytes with the allocation limit; a null image when they are no picture.
QImage dekoduj(const QByteArray& bytes);

// One safe file-name component: folder separators and characters that file systems refuse
// become "_", runs of dots one dot, no dots or blanks at either end, no reserved device name;
// "zalacznik" when nothing is left.
QString bezpiecznaNazwa(const QString& aNazwa);
// The name of a document as stored: the file name without its folder and its last extension.
QString nazwaDokumentu(const QString& aSciezka);
// A name shortened to `max` characters; a picture's name (with its extension) keeps its extension.
QString skroconaNazwa(const QString& aNazwa, bool aZRozszerzeniem, int max = kMaxDlugoscNazwy);

// TZ of a file name by its last extension (upper-cased, dot included): 1..6 for the six document
// extensions, 0 otherwise; and the extension written for a code (".jpg" outside 1..6).
qint16 typPliku(const QString& aNazwaPliku);
QString rozszerzenie(int aTZ);

// The picture of a kind code (a page with the kind's label), 250 × 250; a generic one for a code
// outside 0..6.
QImage ikonaRodzaju(int aTZ);
bool znanyRodzaj(int aTZ);

// The file-dialog filters: every picture format Qt reads; the six document extensions in both
// letter cases.
QString filtrObrazow();
QString filtrDokumentow();

// A file picked by the user, read on a worker: a picture (its image) or a document (its bytes and
// kind code), with its thumbnail and the name it is stored under.
struct WybranyPlik {
    QImage obraz;
    QByteArray tresc;
    qint16 tz = 0;
    QString nazwa;
    QImage miniatura;
};
// Refuses a file over the size limit before reading it, and a picture over the pixel limit
// before decoding it; Error with a Polish message.
WybranyPlik wczytajObraz(const QString& aSciezka);
// Error "Nieprawidłowy format pliku" for an extension outside the six; the size limit as above.
WybranyPlik wczytajDokument(const QString& aSciezka);

} // namespace zalaczniki

class IMListaPic : public virtual IMobileVXSerwis {
public:
    // Loads mtPolaPIC with the attachment and copies its fields into aPola; key 0 leaves the
    // table open and empty for an append.
    virtual void WczytajPIC(int aIdPic, TPolaPIC& aPola) = 0;
    virtual void CzyscPolaPIC(TPolaPIC& aPola) = 0;
    // Writes one attachment and answers its key. A picture's content is encoded only when
    // aObraz is given (a new picture); editing its name, remarks or GPS keeps the stored bytes.
    // A document's content is written when it is added. Error with the server's text on refusal.
    virtual int ZapiszPIC(TOper aOper, TPolaPIC& aPola, const QImage& aObraz, const QImage& aMiniatura,
                          const QByteArray& aDokument) = 0;
    virtual void ZapiszObrazPIC(MemTable& aDataSet, const QImage& aObraz, const QImage& aMiniatura) = 0;
    virtual void ZapiszDokumentPIC(MemTable& aDataSet, const QImage& aMiniatura,
                                   const QByteArray& aDokument) = 0;
    virtual qint16 TypPliku(const QString& aNazwaPliku) = 0;
    virtual QString RozszerzeniePliku(int aTZ) = 0;
    // The documents folder joined with the name made safe (one file-name component) and the
    // extension of the code.
    virtual QString SciezkaPliku(const QString& aNazwa, int aTZ) = 0;

    // The content (PICT) of the attachment last read with WczytajPIC.
    virtual QByteArray TrescPIC() = 0;
    // The screen's list of attachments of one owner, with the calculated SUwagi and SGps.
    virtual MemTable& mtListaPic() = 0;
    // Writes the document last read into SciezkaPliku, creating the folder; answers the path.
    virtual QString ZapiszDoPliku(const TPolaPIC& aPola) = 0;
};
using IMListaPicPtr = std::shared_ptr<IMListaPic>;

class TMListaPic : public TMobileVXSerwis, public IMListaPic {
public:
    // aPolaPIC: the single-record table (the data module's mtPolaPIC when null).
    explicit TMListaPic(TServerMethodsClient* aServerMethodsClient, MemTable* aPolaPIC = nullptr);
    static IMListaPicPtr Create(TServerMethodsClient* aServerMethodsClient);

    void WczytajPIC(int aIdPic, TPolaPIC& aPola) override;
    void CzyscPolaPIC(TPolaPIC& aPola) override;
    int ZapiszPIC(TOper aOper, TPolaPIC& aPola, const QImage& aObraz, const QImage& aMiniatura,
                  const QByteArray& aDokument) override;
    void ZapiszObrazPIC(MemTable& aDataSet, const QImage& aObraz, const QImage& aMiniatura) override;
    void ZapiszDokumentPIC(MemTable& aDataSet, const QImage& aMiniatura,
                           const QByteArray& aDokument) override;
    qint16 TypPliku(const QString& aNazwaPliku) override;
    QString RozszerzeniePliku(int aTZ) override;
    QString SciezkaPliku(const QString& aNazwa, int aTZ) override;
    QByteArray TrescPIC() override;
    MemTable& mtListaPic() override { return FListaPic; }
    QString ZapiszDoPliku(const TPolaPIC& aPola) override;

private:
    MemTable& pola();
    MemTable* FPolaPIC;
    MemTable FListaPic{QStringLiteral("mtListaPic")};
};

// The layout of the list rows: the attachment without its content, and the calculated SUwagi
// (the remarks) and SGps ("52.229700, 21.012200", always with a point; empty for none).
FieldDefs layoutListaPic();

} // namespace vx
