/*
 * Turns picked files into attachment records and stored attachments back into files. A picture is
 * size-checked, decoded with an allocation cap and given a thumbnail that has been through one
 * JPEG encode and decode. A document is recognised by its extension, read whole and given its
 * kind's drawn icon as the thumbnail. TMListaPic reads one PIC record into TPolaPIC through
 * kPolaPIC, writes it back with encoded PICT and MINPIC bytes, and saves the current record's PICT
 * bytes into the documents folder under a cleaned name. TrescPIC and ZapiszDoPliku read whatever
 * record WczytajPIC or ZapiszPIC last left current in pola().
 */
#include "mobile/attachments/CMListaPic.h"

#include "dataset/errors.h"
#include "mobile/core/FNTabela.h"
#include "mobile/core/PolaRekordu.h"
#include "mobile/platform/Formaty.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>

namespace vx {

namespace {

const QString kBladJpg = QStringLiteral("Error saving Bitmap to jpg");

// Indexed directly by TZ, so the entries must keep this order; .xls and .xlsx share the XLS label
// and colour, as do .doc and .docx.
struct Rodzaj {
    const char* rozszerzenie; // written
    const char* etykieta;     // on the kind's picture
    QRgb kolor;
};
// By TZ: 0 picture, 1..6 documents.
constexpr Rodzaj kRodzaje[] = {
    {".jpg", "JPG", 0xff2a6f97}, {".xls", "XLS", 0xff1e7b45},  {".xlsx", "XLS", 0xff1e7b45},
    {".doc", "DOC", 0xff2b579a}, {".docx", "DOC", 0xff2b579a}, {".pdf", "PDF", 0xffb3261e},
    {".txt", "TXT", 0xff5c6b77},
};

// An attachment belongs to one owner: the other two keys are NULL, never 0.
const PolaRekordu<TPolaPIC> kPolaPIC(
    PoleRekordu{u"ID_INST", &TPolaPIC::ID_INST, ZapisPola::Firma}, PoleRekordu{u"ID_PIC", &TPolaPIC::ID_PIC},
    PoleRekordu{u"ID_RSR", &TPolaPIC::ID_RSR, ZapisPola::ZeroNull},
    PoleRekordu{u"ID_KWP", &TPolaPIC::ID_KWP, ZapisPola::ZeroNull},
    PoleRekordu{u"ID_RZD", &TPolaPIC::ID_RZD, ZapisPola::ZeroNull}, PoleRekordu{u"NAZWA", &TPolaPIC::NAZWA},
    PoleRekordu{u"NGPS", &TPolaPIC::NGPS}, PoleRekordu{u"EGPS", &TPolaPIC::EGPS},
    PoleRekordu{u"UWAGI", &TPolaPIC::UWAGI}, PoleRekordu{u"ID_TUH", &TPolaPIC::ID_TUH, ZapisPola::ZeroNull},
    PoleRekordu{u"TZ", &TPolaPIC::TZ, ZapisPola::ZeroNull});

QString gps(const RecordView& r) {
    return ui::tekstGps(r.asFloat(u"NGPS"), r.asFloat(u"EGPS"));
}

// A folder or a missing path throws here rather than reporting a size of 0, so a caller never
// accepts a file that isn't there.
qint64 rozmiarPliku(const QString& aSciezka) {
    const QFileInfo info(aSciezka);
    if (!info.isFile()) throw Error(QStringLiteral("Plik nie istnieje: %1").arg(aSciezka));
    return info.size();
}

// Checked on the file's size on disk before anything is read, so an oversized file is refused
// without loading it.
void sprawdzRozmiar(const QString& aSciezka) {
    if (rozmiarPliku(aSciezka) > kMaxRozmiarZalacznika) throw Error(komunikatZaDuzy(aSciezka));
}

} // namespace

// The limit is shown in whole MiB by integer division, so a limit that is not a whole number of
// MiB is shown rounded down.
QString komunikatZaDuzy(const QString& aNazwaPliku) {
    return QStringLiteral("Plik %1 jest za duży: załącznik może mieć najwyżej %2 MB.")
        .arg(QFileInfo(aNazwaPliku).fileName())
        .arg(kMaxRozmiarZalacznika / (1024 * 1024));
}

namespace zalaczniki {

// For a 4000 × 3000 picture the long side becomes kBokMiniatury and the short side trunc(0.75 ×
// kBokMiniatury). A square picture takes the second branch and gets kBokMiniatury on both sides.
// An empty size answers an invalid QSize, which utworzMiniature turns into an error.
QSize rozmiarMiniatury(QSize s) {
    if (s.width() < 1 || s.height() < 1) return {};
    // Truncation, as the thumbnail was always made; a hair-thin picture still gets one pixel.
    if (s.width() > s.height())
        return {kBokMiniatury, qMax(1, int(std::trunc(double(s.height()) / s.width() * kBokMiniatury)))};
    return {qMax(1, int(std::trunc(double(s.width()) / s.height() * kBokMiniatury))), kBokMiniatury};
}

// A null image and a writer failure throw the same error, so callers can't tell the two apart.
QByteArray jpeg(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(quality);
    if (image.isNull() || !writer.write(image)) throw Error(kBladJpg);
    return bytes;
}

// QImageReader takes the allocation limit in megabytes; four bytes per pixel covers a 32-bit image
// of kMaxMegapikseli megapixels. A failed decode answers a null image instead of throwing.
QImage dekoduj(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kMaxMegapikseli * 4);
    return reader.read();
}

// The returned image has already been through one encode and decode at kJakoscMiniaturyRoboczej,
// so it carries JPEG loss. If the source size gives no valid thumbnail size, or the decode comes
// back null, it throws kBladJpg.
QImage utworzMiniature(const QImage& source) {
    const QSize size = rozmiarMiniatury(source.size());
    if (!size.isValid()) throw Error(kBladJpg);
    QImage scaled(size, QImage::Format_RGB32);
    scaled.fill(Qt::white); // a transparent picture on white, as JPEG has no transparency
    {
        QPainter p(&scaled);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The source is stretched into the whole target rectangle; rozmiarMiniatury has already
        // kept the aspect ratio.
        p.drawImage(QRect(QPoint(0, 0), size), source);
    }
    QImage once = dekoduj(jpeg(scaled, kJakoscMiniaturyRoboczej));
    if (once.isNull()) throw Error(kBladJpg);
    return once;
}

// "..\a..b." becomes "._a.b." in the loop: repeated dots collapse to one and the backslash becomes
// "_". Trimming the leading and trailing dots then gives "_a.b".
QString bezpiecznaNazwa(const QString& aNazwa) {
    static const QString refused = QStringLiteral("/\\<>:\"|?*");
    QString out;
    out.reserve(aNazwa.size());
    for (QChar c : aNazwa) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || refused.contains(c))
            out += u'_';
        else if (c == u'.' && out.endsWith(u'.'))
            continue; // "..": never a step up, whatever is left of the name
        else
            out += c;
    }
    // A name made only of dots and spaces ends empty here and falls back to "zalacznik".
    while (!out.isEmpty() && (out.front() == u'.' || out.front().isSpace()))
        out.remove(0, 1);
    while (!out.isEmpty() && (out.back() == u'.' || out.back().isSpace()))
        out.chop(1);
    if (out.isEmpty()) return QStringLiteral("zalacznik");
    // Device names that Windows will not take as a file name, with or without an extension.
    static const QStringList devices = [] {
        QStringList d{"CON", "PRN", "AUX", "NUL"};
        for (int i = 1; i <= 9; ++i)
            d << QStringLiteral("COM%1").arg(i) << QStringLiteral("LPT%1").arg(i);
        return d;
    }();
    // Only the part before the first dot is matched, case-insensitively and trimmed, so "con.txt"
    // and "Lpt1 .doc" both get a leading "_".
    if (devices.contains(out.section(u'.', 0, 0).trimmed(), Qt::CaseInsensitive)) out.prepend(u'_');
    return out;
}

// completeBaseName drops only the last suffix, so "plan.v2.pdf" gives "plan.v2", which is then cut
// without regard to an extension.
QString nazwaDokumentu(const QString& aSciezka) {
    return skroconaNazwa(QFileInfo(aSciezka).completeBaseName(), false);
}

// With max 10, "abcdefghijkl.jpg" keeps its ".jpg" and six leading characters: "abcdef.jpg". When
// the suffix plus a dot and one character would not fit, the name is simply cut at max.
QString skroconaNazwa(const QString& aNazwa, bool aZRozszerzeniem, int max) {
    if (aNazwa.size() <= max) return aNazwa;
    const QString suffix = QFileInfo(aNazwa).suffix();
    if (!aZRozszerzeniem || suffix.isEmpty() || suffix.size() + 2 > max) return aNazwa.left(max);
    const QString ext = u'.' + suffix;
    return aNazwa.left(aNazwa.size() - ext.size()).left(max - ext.size()) + ext;
}

// Code 0, the picture, counts as a known kind here, unlike in typPliku and rozszerzenie.
bool znanyRodzaj(int aTZ) {
    return aTZ >= 0 && aTZ <= kOstatniKodDokumentu;
}

// kRodzaje is indexed only after znanyRodzaj passes; an out-of-range code draws a grey band with
// "?".
QImage ikonaRodzaju(int aTZ) {
    const bool known = znanyRodzaj(aTZ);
    const QColor colour = known ? QColor::fromRgb(kRodzaje[aTZ].kolor) : QColor(0x8a, 0x96, 0xa0);
    const QString label = known ? QString::fromLatin1(kRodzaje[aTZ].etykieta) : QStringLiteral("?");
    QImage img(kBokMiniatury, kBokMiniatury, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // A sheet with a folded corner and the kind's label on a coloured band.
    const QRectF sheet(45, 20, 160, 210);
    QPainterPath page;
    page.moveTo(sheet.topLeft());
    page.lineTo(sheet.right() - 40, sheet.top());
    page.lineTo(sheet.right(), sheet.top() + 40);
    page.lineTo(sheet.bottomRight());
    page.lineTo(sheet.bottomLeft());
    page.closeSubpath();
    p.setPen(QPen(QColor(0xb8, 0xc4, 0xce), 4));
    p.setBrush(QColor(0xf4, 0xf7, 0xf9));
    p.drawPath(page);
    p.drawLine(QPointF(sheet.right() - 40, sheet.top()), QPointF(sheet.right() - 40, sheet.top() + 40));
    p.drawLine(QPointF(sheet.right() - 40, sheet.top() + 40), QPointF(sheet.right(), sheet.top() + 40));
    const QRectF band(25, 120, 200, 70);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(band, 10, 10);
    // If this family is not installed, Qt substitutes another font, so the label's look can vary
    // between devices.
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(46);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(band, Qt::AlignCenter, label);
    return img;
}

// Matching ignores case and starts at code 1, so a ".jpg" or an extensionless name answers 0,
// which wczytajDokument rejects.
qint16 typPliku(const QString& aNazwaPliku) {
    const QString suffix = QFileInfo(aNazwaPliku).suffix();
    if (suffix.isEmpty()) return 0;
    const QString ext = u'.' + suffix.toUpper();
    for (int tz = 1; tz <= kOstatniKodDokumentu; ++tz)
        if (ext == QString::fromLatin1(kRodzaje[tz].rozszerzenie).toUpper()) return qint16(tz);
    return 0;
}

// Any code outside the document range, including an unknown one, falls back to entry 0's ".jpg".
QString rozszerzenie(int aTZ) {
    return QString::fromLatin1(kRodzaje[aTZ >= 1 && aTZ <= kOstatniKodDokumentu ? aTZ : 0].rozszerzenie);
}

// Each format the reader supports is listed in both lower and upper case; a format that is already
// upper case would repeat, hence removeDuplicates.
QString filtrObrazow() {
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        const QString f = QString::fromLatin1(format);
        patterns << QStringLiteral("*.") + f << QStringLiteral("*.") + f.toUpper();
    }
    patterns.removeDuplicates();
    return QStringLiteral("Obrazy (%1)").arg(patterns.join(u' '));
}

QString filtrDokumentow() {
    return QStringLiteral("Dokumenty Pdf (*.pdf *.PDF);;Excel (*.xls *.xlsx *.XLS *.XLSX);;"
                          "Word (*.doc *.docx *.DOC *.DOCX);;Pliki tekstowe (*.txt *.TXT)");
}

// The header size is checked before decoding, so huge dimensions are refused without allocating.
// When a format reports no size, only the allocation limit guards the decode. Auto-transform turns
// the picture by its orientation tag, which leaves the pixel count unchanged.
WybranyPlik wczytajObraz(const QString& aSciezka) {
    sprawdzRozmiar(aSciezka);
    QImageReader reader(aSciezka);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > qint64(kMaxMegapikseli) * 1000 * 1000)
        throw Error(QStringLiteral("Obraz %1 jest za duży (%2 × %3 pikseli): najwyżej %4 megapikseli.")
                        .arg(QFileInfo(aSciezka).fileName())
                        .arg(size.width())
                        .arg(size.height())
                        .arg(kMaxMegapikseli));
    reader.setAllocationLimit(kMaxMegapikseli * 4);
    WybranyPlik out;
    out.obraz = reader.read();
    if (out.obraz.isNull())
        throw Error(QStringLiteral("Nie można odczytać obrazu %1: %2")
                        .arg(QFileInfo(aSciezka).fileName(), reader.errorString()));
    out.miniatura = utworzMiniature(out.obraz);
    out.nazwa = skroconaNazwa(QFileInfo(aSciezka).fileName(), true);
    return out;
}

WybranyPlik wczytajDokument(const QString& aSciezka) {
    WybranyPlik out;
    out.tz = typPliku(aSciezka);
    if (out.tz == 0) throw Error(QStringLiteral("Nieprawidłowy format pliku"));
    sprawdzRozmiar(aSciezka);
    QFile f(aSciezka);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Nie można odczytać pliku %1: %2").arg(aSciezka, f.errorString()));
    // Reading one byte past the limit catches a file that grew after sprawdzRozmiar, without
    // reading more than that.
    out.tresc = f.read(kMaxRozmiarZalacznika + 1);
    if (out.tresc.size() > kMaxRozmiarZalacznika) throw Error(komunikatZaDuzy(aSciezka)); // it grew meanwhile
    // An empty file would be stored as a document nothing can open.
    if (out.tresc.isEmpty())
        throw Error(QStringLiteral("Plik %1 jest pusty (0 bajtów): nie można go dodać jako dokumentu.")
                        .arg(QFileInfo(aSciezka).fileName()));
    out.nazwa = nazwaDokumentu(aSciezka);
    // The kind icon goes through the same thumbnail path as a picture, so documents get a
    // JPEG-shaped thumbnail as well.
    out.miniatura = utworzMiniature(ikonaRodzaju(out.tz));
    return out;
}

} // namespace zalaczniki

// List rows have no PICT column; SUwagi and SGps are computed from each row's UWAGI and GPS
// fields.
FieldDefs layoutListaPic() {
    FieldDefs f = layoutPIC();
    f.removeIf([](const FieldDef& d) { return d.name == u"PICT"; });
    f << FieldDef::calculated(QStringLiteral("SUwagi"), FieldType::String,
                              [](const RecordView& r) { return QVariant(r.asString(u"UWAGI")); });
    f << FieldDef::calculated(QStringLiteral("SGps"), FieldType::String,
                              [](const RecordView& r) { return QVariant(gps(r)); });
    return f;
}

TMListaPic::TMListaPic(TServerMethodsClient* aServerMethodsClient, MemTable* aPolaPIC)
    : TMobileVXSerwis(aServerMethodsClient), FPolaPIC(aPolaPIC) {
    FListaPic.setFieldDefs(layoutListaPic());
}

IMListaPicPtr TMListaPic::Create(TServerMethodsClient* aServerMethodsClient) {
    return std::make_shared<TMListaPic>(aServerMethodsClient);
}

MemTable& TMListaPic::pola() {
    return tabelaModelu(FPolaPIC, &TdmTabela::mtPolaPIC);
}

// When no row has this ID_PIC, aPola is left as it was, so a caller that needs empty fields clears
// them with CzyscPolaPIC first.
void TMListaPic::WczytajPIC(int aIdPic, TPolaPIC& aPola) {
    MemTable& t = pola();
    GetDataSet(t, QStringLiteral("ID_PIC"), QString::number(aIdPic));
    if (!t.isOpen()) t.open();
    if (t.isEmpty()) return;
    kPolaPIC.czytaj(t.current(), aPola);
}

void TMListaPic::CzyscPolaPIC(TPolaPIC& aPola) {
    aPola = TPolaPIC{};
}

// Answers an empty array when the table is closed or holds no row, and ZapiszDoPliku then writes
// an empty file.
QByteArray TMListaPic::TrescPIC() {
    MemTable& t = pola();
    if (!t.isOpen() || t.isEmpty()) return {};
    return t.current().value(u"PICT").toByteArray();
}

// On append, exactly one owner key must be above 0: ID_RSR 5 with the other two at 0 passes, while
// two set keys throw. Editing a picture with a null aObraz, or editing any document, leaves the
// stored PICT and MINPIC untouched. Answers the saved record's ID_PIC.
int TMListaPic::ZapiszPIC(TOper aOper, TPolaPIC& aPola, const QImage& aObraz, const QImage& aMiniatura,
                          const QByteArray& aDokument) {
    if (aOper == TOper::opNone) throw Error(QStringLiteral("Brak operacji zapisu załącznika"));
    const int owners = (aPola.ID_RSR > 0) + (aPola.ID_KWP > 0) + (aPola.ID_RZD > 0);
    if (aOper == TOper::opAppend && owners != 1)
        throw Error(QStringLiteral("Załącznik musi należeć do słupa, karty katalogowej albo zdarzenia."));
    const bool obraz = aPola.TZ == 0;
    if (aOper == TOper::opAppend && obraz && aObraz.isNull())
        throw Error(QStringLiteral("Brak obrazu do zapisania"));
    // Encoded before anything is posted: a codec failure leaves the table as it was.
    QByteArray pict, minpic;
    if (obraz && !aObraz.isNull()) {
        pict = zalaczniki::jpeg(aObraz, kJakoscObrazu);
        minpic = zalaczniki::jpeg(aMiniatura.isNull() ? zalaczniki::utworzMiniature(aObraz) : aMiniatura,
                                  kJakoscMiniatury);
    } else if (!obraz && aOper == TOper::opAppend) {
        minpic = zalaczniki::jpeg(aMiniatura, kJakoscMiniatury);
    }

    MemTable& t = pola();
    PrzygotujRekord(t, aOper, QStringLiteral("PIC"), QStringLiteral("ID_PIC"), aPola.ID_PIC,
                    QStringLiteral("Załącznik %1 nie istnieje").arg(aPola.ID_PIC));
    // The prepared record is cancelled when a field write fails, so the table is not left mid-edit
    // before the error goes on.
    try {
        kPolaPIC.zapisz(t, aPola, GetIDInstance());
        if (!pict.isEmpty()) t.field(u"PICT").setAsBytes(pict);
        if (!minpic.isEmpty()) t.field(u"MINPIC").setAsBytes(minpic);
        if (!obraz && aOper == TOper::opAppend) t.field(u"PICT").setAsBytes(aDokument);
    } catch (...) {
        t.cancel();
        throw;
    }
    ZapiszRekord(t);
    return t.current().asInteger(u"ID_PIC");
}

// PICT is set before the thumbnail is encoded, so a failure encoding the thumbnail leaves the new
// PICT already written.
void TMListaPic::ZapiszObrazPIC(MemTable& aDataSet, const QImage& aObraz, const QImage& aMiniatura) {
    aDataSet.field(u"PICT").setAsBytes(zalaczniki::jpeg(aObraz, kJakoscObrazu));
    aDataSet.field(u"MINPIC").setAsBytes(zalaczniki::jpeg(aMiniatura, kJakoscMiniatury));
}

// The thumbnail is encoded first, so an encoding failure changes neither field.
void TMListaPic::ZapiszDokumentPIC(MemTable& aDataSet, const QImage& aMiniatura,
                                   const QByteArray& aDokument) {
    aDataSet.field(u"MINPIC").setAsBytes(zalaczniki::jpeg(aMiniatura, kJakoscMiniatury));
    aDataSet.field(u"PICT").setAsBytes(aDokument);
}

qint16 TMListaPic::TypPliku(const QString& aNazwaPliku) {
    return zalaczniki::typPliku(aNazwaPliku);
}

QString TMListaPic::RozszerzeniePliku(int aTZ) {
    return zalaczniki::rozszerzenie(aTZ);
}

// NAZWA "plan" with TZ 5 gives "plan.pdf" in the user's documents folder; a code outside the
// document range gets ".jpg".
QString TMListaPic::SciezkaPliku(const QString& aNazwa, int aTZ) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(folder).filePath(zalaczniki::bezpiecznaNazwa(aNazwa) + RozszerzeniePliku(aTZ));
}

// QSaveFile replaces the target only on commit, so a failed write leaves any existing file with
// that name intact, while a successful one overwrites it.
QString TMListaPic::ZapiszDoPliku(const TPolaPIC& aPola) {
    const QString path = SciezkaPliku(aPola.NAZWA, aPola.TZ);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(TrescPIC()) < 0 || !f.commit())
        throw Error(QStringLiteral("Nie można zapisać pliku %1: %2").arg(path, f.errorString()));
    return path;
}

} // namespace vx
