/*
 * Lists the attachments of one owner (a register record, a component card or an event), split by
 * two tabs into pictures (TZ 0 or null) and documents, and drives adding, editing, viewing,
 * previewing and deleting them through the IMListaPic model. Every server read, file read and save
 * runs on a worker through FZadania. Each continuation that touches the form first checks that FID
 * and FTypViewPic still name the owner it started for. An add or edit goes through FPolaPIC, with
 * FOper saying append, edit or none, and with FPicturemap, FMinPicturemap and FTempDoc holding
 * only a newly picked file's content. PokazZalaczniki opens the single form and, on request,
 * starts picking a new picture once any load has ended.
 */
#include "mobile/attachments/FMListaPic.h"

#include "dataset/errors.h"
#include "mobile/binding/ListDelegate.h"
#include "mobile/binding/TableModel.h"
#include "mobile/core/FNTabela.h"
#include "mobile/history/Historia.h"
#include "mobile/platform/DecimalInput.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/InputMarker.h"
#include "mobile/platform/MemoText.h"
#include "mobile/platform/OpenPDF.h"
#include "mobile/platform/PrintOut.h"
#include "mobile/platform/Toast.h"
#include "mobile/platform/UiThread.h"
#include "mobile/screenkit/Akcje.h"
#include "mobile/screenkit/PageLook.h"
#include "mobile/screenkit/RecordList.h"
#include "mobile/screenkit/VexilLook.h"
#include "ui_FMListaPic.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QSaveFile>
#include <QTimer>

namespace vx {

// The one form of this screen; PokazZalaczniki passes it to jednaForma.
TfrmListaPic* frmListaPic = nullptr;

namespace {
// Design size given to UstawSkale, which takes the height first and the width second.
constexpr int kDesignWidth = 520;
constexpr int kDesignHeight = 680;
constexpr int kRowHeight = 80;
// The box an edit-page picture is fitted into, both in pokazObraz and when Edycja scales a stored
// picture.
const QSize kPodgladEdycji(360, 240);

// A process-wide replacement for the file dialogs, empty by default and set through setWyborPliku;
// as a function-local static it is built on first use.
TfrmListaPic::WyborPliku& wyborPliku() {
    static TfrmListaPic::WyborPliku chooser;
    return chooser;
}

// Answers the chosen path, or an empty string when the user cancels; an installed chooser answers
// instead of the dialog, which otherwise starts in the documents folder with the proposed name.
QString wybierzPlik(QWidget* parent, const QString& title, const QString& filter, const QString& proposed,
                    bool save) {
    if (const auto& chooser = wyborPliku()) return chooser(parent, title, filter, proposed, save);
    const QString start = ui::startInDocuments(proposed);
    return save ? QFileDialog::getSaveFileName(parent, title, start, filter)
                : QFileDialog::getOpenFileName(parent, title, start, filter);
}

// What a full attachment read on a worker hands back to the screen.
struct Zalacznik {
    TPolaPIC pola;
    QImage obraz; // a picture, scaled for its place (edit) or whole (viewer)
    QByteArray tresc;
    QString sciezka; // a document written out to be opened
};

QString nieznanyRodzaj(int tz) {
    return QStringLiteral("Nieznany rodzaj załącznika (kod %1): nie można go otworzyć.").arg(tz);
}

// The attachment's fields, read on a worker; one deleted meanwhile is an error.
Zalacznik wczytajZalacznik(const IMListaPicPtr& model, int idPic) {
    // WczytajPIC fills the fields from the record read under the key. A key that no longer reads
    // back as the same ID_PIC is reported as an error, so no empty fields reach the screen.
    Zalacznik z;
    model->WczytajPIC(idPic, z.pola);
    if (z.pola.ID_PIC != idPic) throw Error(QStringLiteral("Załącznik %1 już nie istnieje.").arg(idPic));
    return z;
}

} // namespace

// Installs the new chooser and hands back the previous one, so a caller can restore it; an empty
// chooser brings the dialogs back.
TfrmListaPic::WyborPliku TfrmListaPic::setWyborPliku(WyborPliku chooser) {
    std::swap(wyborPliku(), chooser);
    return chooser;
}

// The model starts without a server client; klientUstawiony hands it one later.
TfrmListaPic::TfrmListaPic(QWidget* parent)
    : TfrmWzorRekordow(parent), FUi(uiFormy<Ui::TfrmListaPic>()), FIMListaPic(TMListaPic::Create(nullptr)) {
    FUi->setupUi(body());
    // GPS boxes read a dot or a comma and a paste whole; a pasted pair fills both.
    ui::poleDziesietne(FUi->nbGPSN, FUi->nbGPSE);
    ui::poleDziesietne(FUi->nbGPSE);
    setObjectName(QStringLiteral("frmListaPic"));
    ustawTytul(QStringLiteral("Lista załączników"));

    // The standard record-screen actions, each bound to this form's method.
    utworzAkcje({.odswiez = [this] { Odswiez(); },
                 .dodaj = [this] { DodajZalacznik(); },
                 .edycja = [this] { Edycja(); },
                 .widok = [this] { PokazWidok(); },
                 .usun = [this] { Usun(); },
                 .zapisz = [this] { Zapisz(); }});
    acPodglad = ui::akcja(this, "acPodglad", QStringLiteral("Podgląd"), [this] { Podglad(); });
    acNazwa = ui::akcja(this, "acNazwa", QStringLiteral("Nazwa z serwera"), [this] { PobierzNazwe(); });
    // Copies the picture shown in the viewer, so it is enabled only while FPodglad holds one.
    acKopiuj = ui::akcja(this, "acKopiuj", QStringLiteral("Kopiuj"),
                         [this] { QGuiApplication::clipboard()->setImage(FPodglad); });
    acZapiszJako = ui::akcja(this, "acZapiszJako", QStringLiteral("Zapisz jako…"), [this] { ZapiszJako(); });

    Ui::TfrmListaPic& u = *FUi;
    ustawStrony({u.tcListaPic, u.tiLIsta, u.tiView, u.tiEdycja, u.meEdUwagi, acEdOK, acWstecz});
    // A tool button takes its icon from its action whenever the action changes.
    acNazwa->setIcon(ui::extraIcon(QStringLiteral("propose"), Qt::white));
    acNazwa->setToolTip(QStringLiteral("Nazwa z serwera"));
    // A button with a default action follows the action's enabled state and runs it when clicked.
    u.btnOdswiez->setDefaultAction(acOdswiez);
    u.btnDodaj->setDefaultAction(acDodaj);
    u.btnNazwa->setDefaultAction(acNazwa);
    u.btnNazwa->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ui::podepnij(u.btnEdOK, acEdOK);
    ui::podepnij(u.btnEdAnuluj, acEdAnuluj);
    ui::podepnij(u.btnEdycja, acEdycja);
    ui::podepnij(u.btnPodglad, acPodglad);
    ui::podepnij(u.btnKopiuj, acKopiuj);
    ui::podepnij(u.btnZapiszJako, acZapiszJako);
    u.btnEdOK->setIcon(ui::ilWhite(1));
    connect(u.btnDopasuj, &QPushButton::clicked, u.ivImageViewer, &TImageViewer::fitToWindow);
    connect(u.btnPowieksz, &QPushButton::clicked, u.ivImageViewer, &TImageViewer::zoomIn);
    connect(u.btnPomniejsz, &QPushButton::clicked, u.ivImageViewer, &TImageViewer::zoomOut);
    connect(u.tiPicture, &QPushButton::clicked, this, [this] { ZmienRodzaj(TTypDocPic::tdpPictures); });
    connect(u.tiDocuments, &QPushButton::clicked, this, [this] { ZmienRodzaj(TTypDocPic::tdpDocuments); });

    // Lets eventFilter turn a double click on the view page's thumbnail into a preview.
    u.imMinPic->installEventFilter(this);

    // The expander "Więcej opcji" shows the remarks.
    u.loUwagi->setVisible(false);
    connect(u.btnWiecej, &QToolButton::toggled, u.loUwagi, &QWidget::setVisible);

    // The list: name, remarks below, the thumbnail on the left; pictures and documents on tabs of
    // their own, found by name.
    FLista = new ui::RecordList(u.lvListaPic, FZadania);
    FLista->setKeyField(QStringLiteral("ID_PIC"));
    // Name as the title, remarks below it, and the thumbnail from the MINPIC bytes.
    FLista->setAppearance({QStringLiteral("NAZWA"), QStringLiteral("SUwagi"), {}, QStringLiteral("MINPIC")});
    FLista->setRowHeight(kRowHeight);
    FLista->delegate()->setThumbnailSlot(true);
    FLista->setTable(FIMListaPic->mtListaPic());
    FLista->setSearchBox(u.edSearch);
    FLista->setSearchFields({QStringLiteral("NAZWA")});
    // FTypDocPic is read when the filter is built, not for each row, so a change of kind needs
    // FLista->refilter(), which ZmienRodzaj calls.
    FLista->setRowFilter([this](const QString&, const MemTable& t) {
        const bool obrazy = FTypDocPic == TTypDocPic::tdpPictures;
        // The TZ column is looked up once per filter instead of once per row.
        const int tz = t.fieldIndex(u"TZ");
        return [obrazy, tz](const RecordView& r) {
            // A row with TZ null or 0 is a picture; for example, TZ 3 is listed only on the
            // documents tab.
            return (r.isNull(tz) || r.value(tz).toInt() == 0) == obrazy;
        };
    });
    FLista->setOpenAction(acView);
    FLista->setRefreshAction(acOdswiez);
    FLista->addRowAction(acPodglad);
    FLista->addRowAction(acEdycja);
    FLista->setDeleteAction(acUsun);
    ustawListe(FLista);
    connect(u.tcListaPic, &QStackedWidget::currentChanged, FZadania, &ui::FormTasks::refreshActions);

    // wolny: no task of any kind running; wiersz: a row with a positive key is selected.
    auto wolny = [this] { return !FZadania->busy(); };
    auto wiersz = [this] { return FLista->currentKey() > 0; };
    // Refresh needs an owner and access, and is blocked only by a load already running, not by
    // other work.
    FZadania->bindAction(acOdswiez, [this] {
        return FAccess != TAccess::uacDeny && FID > 0 && !FZadania->busy(ui::Praca::Wczytywanie);
    });
    FZadania->bindAction(acDodaj, [this, wolny] {
        return mozeEdytowac() && wolny() && FUi->tcListaPic->currentWidget() == FUi->tiLIsta;
    });
    FZadania->bindAction(acEdycja, [this, wolny, wiersz] { return mozeEdytowac() && wiersz() && wolny(); });
    FZadania->bindAction(acUsun, [this, wolny, wiersz] {
        return mozeEdytowac() && wiersz() && wolny() && FUi->tcListaPic->currentWidget() == FUi->tiLIsta;
    });
    FZadania->bindAction(acView, [wiersz] { return wiersz(); });
    FZadania->bindAction(acPodglad, [wolny, wiersz] { return wiersz() && wolny(); });
    // OK and the server name need an add or edit in progress.
    FZadania->bindAction(acEdOK, [this, wolny] { return FOper != TOper::opNone && wolny(); });
    // Cancel and back are blocked only while a save runs, so a save in flight cannot be left
    // behind.
    FZadania->bindAction(acEdAnuluj, [this] { return !FZadania->busy(ui::Praca::Zapis); });
    FZadania->bindAction(acNazwa, [this, wolny] { return FOper != TOper::opNone && wolny(); });
    FZadania->bindAction(acKopiuj, [this] { return !FPodglad.isNull(); });
    FZadania->bindAction(acZapiszJako, [this] { return !FPodglad.isNull(); });
    FZadania->bindAction(acWstecz, [this] { return !FZadania->busy(ui::Praca::Zapis); });

    ui::listToolBar(u.tiLIsta, {.refresh = u.btnOdswiez, .search = u.edSearch, .add = u.btnDodaj});
    ui::editPage(u.loEdycja, u.btnEdAnuluj, u.btnEdOK);
    ui::fieldsLeft(u.loView);
    ui::gpsFields(u.nbGPSN, u.nbGPSE);
    // The name proposed by the server is asked for inside the field, as the register's number.
    acNazwa->setIcon(ui::extraIcon(QStringLiteral("propose"), QColor(0x1d, 0x3b, 0x53)));
    u.edNazwa->addAction(acNazwa, QLineEdit::TrailingPosition);
    u.btnNazwa->hide();
    // Stays on the empty page until Otworz gives it an owner.
    u.tcListaPic->setCurrentWidget(u.tiNone);
    UstawSkale(kDesignHeight, kDesignWidth, ParamSkala);
}

// The model created in the constructor gets its server client here.
void TfrmListaPic::klientUstawiony(TServerMethodsClient* aClient) {
    FIMListaPic->SetServerMethodsClient(aClient);
}

void TfrmListaPic::Otworz(int aID, TTypViewPic aTyp) {
    // Reopening the same owner keeps the list, its selection and any edit as they are.
    if (FOtwarty && aID == FID && aTyp == FTypViewPic) return; // the same owner: as it is
    // When moznaZmienicCel answers true the new owner is applied at once; the lambda passed to it
    // calls Otworz again with the same target.
    if (moznaZmienicCel(
            QStringLiteral("Przerwać edycję załącznika? Wprowadzone zmiany nie zostaną zapisane."),
            [this, aID, aTyp] { Otworz(aID, aTyp); }))
        zastosujCel(aID, aTyp);
}

// Drops every piece of the previous owner's state: the operation, the picked file, the preview,
// the search and the expander.
void TfrmListaPic::zastosujCel(int aID, TTypViewPic aTyp) {
    ustawTytul(tytulDla(QStringLiteral("Lista załączników"), kontekst().Czyje));
    FOtwarty = true;
    FNowyObraz = false;
    FID = aID;
    FTypViewPic = aTyp;
    FOper = TOper::opNone;
    FPicturemap = FMinPicturemap = QImage();
    FTempDoc.clear();
    FPodglad = QImage();
    FUi->ivImageViewer->clear();
    // Component cards open on the documents tab; registers, events and none open on pictures.
    FTypDocPic = aTyp == TTypViewPic::tvpPodzespoly ? TTypDocPic::tdpDocuments : TTypDocPic::tdpPictures;
    FUi->tiPicture->setChecked(FTypDocPic == TTypDocPic::tdpPictures);
    FUi->tiDocuments->setChecked(FTypDocPic == TTypDocPic::tdpDocuments);
    FLista->clearSearch();
    FUi->btnWiecej->setChecked(false);
    PokazStrone(FUi->tiLIsta);

    // Without access the tabs stay disabled and nothing is loaded.
    const bool dostepny = ustawDostep(wire::ScreenAttachments, FModel);
    FUi->tiPicture->setEnabled(dostepny);
    FUi->tiDocuments->setEnabled(dostepny);
    if (dostepny) Odswiez();
}

// For example, a register with FID 7 gives " and ID_RSR = 7"; no owner kind gives an empty
// condition. The leading " and " lets it follow another condition.
QString TfrmListaPic::warunekWlasciciela() const {
    switch (FTypViewPic) {
    case TTypViewPic::tvpRejestr:
        return QStringLiteral(" and ID_RSR = %1").arg(FID);
    case TTypViewPic::tvpPodzespoly:
        return QStringLiteral(" and ID_KWP = %1").arg(FID);
    case TTypViewPic::tvpZdarzenia:
        return QStringLiteral(" and ID_RZD = %1").arg(FID);
    case TTypViewPic::tvpNone:
        break;
    }
    return {};
}

void TfrmListaPic::Odswiez(int aIdPic) {
    if (FAccess == TAccess::uacDeny) return;
    // A positive key is kept in FDoWybrania and selected once the load ends, as after a save.
    if (aIdPic > 0) FDoWybrania = aIdPic;
    if (FID < 1) {
        FModel->detach(); // no owner: nothing to list
        FZadania->refreshActions();
        return;
    }
    // The worker gets copies of the model, table, condition and key, never the form's changing
    // fields.
    IMListaPicPtr model = FIMListaPic;
    MemTable* table = &FIMListaPic->mtListaPic();
    const QString warunek = warunekWlasciciela();
    const QString id = QString::number(FID);
    // The owner the load started for; potem reloads when the screen turned to another owner
    // meanwhile and resumes a pending new picture.
    const std::pair<int, TTypViewPic> wlasciciel{FID, FTypViewPic};
    auto potem = [this, wlasciciel] {
        if (FID != wlasciciel.first || FTypViewPic != wlasciciel.second) Odswiez(); // another owner meanwhile
        // Deferred, because nowyObrazGdyGotowy returns at once while the load is still marked
        // busy.
        if (FNowyObraz) QTimer::singleShot(0, this, [this] { nowyObrazGdyGotowy(); });
    };
    FLista->reload([model, table, warunek, id] { model->GetDataSet(*table, warunek, id); },
                   [this, wlasciciel, potem] {
                       // Records whose rows the table now holds, which the failure branch compares
                       // against.
                       FWlascicielWierszy = wlasciciel;
                       // std::exchange clears the pending key, so it is selected only once.
                       if (FDoWybrania > 0) FLista->selectKey(std::exchange(FDoWybrania, 0));
                       potem();
                   },
                   [this, table, wlasciciel, potem](const QString& message) {
                       // A failed load keeps the rows the list showed, but never another owner's under this
                       // one.
                       if (FWlascicielWierszy != wlasciciel) table->close();
                       ui::toast(message);
                       potem();
                   });
}

// Both tabs are set before the early return, so clicking the active tab leaves it checked.
void TfrmListaPic::ZmienRodzaj(TTypDocPic aTyp) {
    FUi->tiPicture->setChecked(aTyp == TTypDocPic::tdpPictures);
    FUi->tiDocuments->setChecked(aTyp == TTypDocPic::tdpDocuments);
    if (aTyp == FTypDocPic) return;
    FTypDocPic = aTyp;
    // Filters the rows already loaded at once, then reloads.
    FLista->refilter();
    Odswiez();
}

ui::ListDelegate* TfrmListaPic::listDelegate() const {
    return FLista->delegate();
}

// The current row's kind, 0 when no row is selected, which reads as a picture.
int TfrmListaPic::biezacyTZ() const {
    if (FLista->currentKey() <= 0) return 0;
    return FModel->table()->current().asInteger(u"TZ");
}

void TfrmListaPic::PokazStrone(QWidget* page) {
    FUi->tcListaPic->setCurrentWidget(page);
    if (page == FUi->tiLIsta) FUi->lvListaPic->setFocus();
    if (page == FUi->tiEdycja) {
        FUi->edNazwa->setFocus();
        zapamietajEdycje(page);
    }
    if (page == FUi->tiImageViewer) FUi->ivImageViewer->setFocus();
    FZadania->refreshActions();
}

// Shrinks only a picture larger than 360 × 240, keeping its proportions; a smaller one is shown at
// its own size, and a null image clears the label.
void TfrmListaPic::pokazObraz(const QImage& image) {
    FUi->imPict->setPixmap(
        image.isNull()
            ? QPixmap()
            : QPixmap::fromImage(
                  image.width() > kPodgladEdycji.width() || image.height() > kPodgladEdycji.height()
                      ? image.scaled(kPodgladEdycji, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                      : image));
}

// --- adding --------------------------------------------------------------------------------------

void TfrmListaPic::DodajZalacznik() {
    // The action's enabled state is the rule here as well, since nowyObrazGdyGotowy also calls
    // this method.
    if (!acDodaj->isEnabled()) return;
    if (FID < 1) {
        ui::toast(
            QStringLiteral("Nie wybrano słupa, karty ani zdarzenia: załącznik musi do czegoś należeć."));
        return;
    }
    WybierzPlik(FTypDocPic == TTypDocPic::tdpDocuments);
}

void TfrmListaPic::NowyObraz() {
    // ZmienRodzaj may start a reload when the tab changes, so the flag makes the load's end resume
    // the add.
    FNowyObraz = true;
    ZmienRodzaj(TTypDocPic::tdpPictures);
    // After the caller's turn: the dialog is modal, and a load may still have to end first.
    QTimer::singleShot(0, this, [this] { nowyObrazGdyGotowy(); });
}

void TfrmListaPic::nowyObrazGdyGotowy() {
    // The flag survives a running load; the end of that load calls this method again.
    if (!FNowyObraz || FZadania->busy(ui::Praca::Wczytywanie)) return; // the load's end comes back
    FNowyObraz = false;
    if (FAccess == TAccess::uacDeny) return; // already told
    if (!mozeEdytowac()) {
        ui::toast(QStringLiteral("Brak uprawnień do dodawania załączników."));
        return;
    }
    // The check for the list page and idle tasks is left to acDodaj's binding.
    if (acDodaj->isEnabled()) DodajZalacznik();
}

void TfrmListaPic::pokazEdycje(const QString& naglowek) {
    ui::unmarkInput(this, FUi->edNazwa);
    FUi->lbiNaglowek->setText(naglowek);
    PokazPolaPIC();
    PokazStrone(FUi->tiEdycja);
}

// The owner of a new attachment: exactly one of the three keys.
static void ustawWlasciciela(TPolaPIC& p, TTypViewPic typ, int id) {
    // For example, an event with id 12 gives ID_RZD 12 and zeros for ID_RSR and ID_KWP.
    p.ID_RSR = typ == TTypViewPic::tvpRejestr ? id : 0;
    p.ID_KWP = typ == TTypViewPic::tvpPodzespoly ? id : 0;
    p.ID_RZD = typ == TTypViewPic::tvpZdarzenia ? id : 0;
}

// The documents tab picks a document and the pictures tab a picture; the picked file becomes an
// unsaved new record on the edit page.
void TfrmListaPic::WybierzPlik(bool aDokument) {
    const QString path =
        wybierzPlik(this, aDokument ? QStringLiteral("Wybierz dokument") : QStringLiteral("Wybierz obraz"),
                    aDokument ? zalaczniki::filtrDokumentow() : zalaczniki::filtrObrazow(), {}, false);
    if (path.isEmpty()) return;
    // The owner at the moment of the pick, compared again when the file has been read.
    const int id = FID;
    const TTypViewPic typ = FTypViewPic;
    // Decoding a camera picture takes a while: on a worker, behind the busy indicator.
    FZadania->run(
        ui::Praca::Inna,
        [path, aDokument] {
            return aDokument ? zalaczniki::wczytajDokument(path) : zalaczniki::wczytajObraz(path);
        },
        [this, id, typ](zalaczniki::WybranyPlik wybrany) {
            if (id != FID || typ != FTypViewPic) return; // the screen turned to another owner
            // Clearing first leaves no field of an earlier edit in the new record.
            FIMListaPic->CzyscPolaPIC(FPolaPIC);
            ustawWlasciciela(FPolaPIC, typ, id);
            FPolaPIC.NAZWA = wybrany.nazwa;
            FPolaPIC.TZ = wybrany.tz;
            FPicturemap = std::move(wybrany.obraz);
            FMinPicturemap = std::move(wybrany.miniatura);
            FTempDoc = std::move(wybrany.tresc);
            FOper = TOper::opAppend;
            // A picture shows its own thumbnail; a document shows the picture of its kind.
            const bool obraz = FPolaPIC.TZ == 0;
            pokazObraz(obraz ? FMinPicturemap : zalaczniki::ikonaRodzaju(FPolaPIC.TZ));
            pokazEdycje(obraz ? QStringLiteral("Nowy rysunek") : QStringLiteral("Nowy dokument"));
        });
}

// --- the edit page -------------------------------------------------------------------------------

void TfrmListaPic::PokazPolaPIC() {
    FUi->edNazwa->setText(FPolaPIC.NAZWA);
    FUi->meEdUwagi->setPlainText(ui::poleDoMemo(FPolaPIC.UWAGI));
    FUi->nbGPSN->setValue(FPolaPIC.NGPS);
    FUi->nbGPSE->setValue(FPolaPIC.EGPS);
}

void TfrmListaPic::PobierzPolaPIC() {
    // Commits text typed into the GPS boxes that has not been parsed yet, so value() sees it.
    FUi->nbGPSN->interpretText();
    FUi->nbGPSE->interpretText();
    FPolaPIC.NAZWA = FUi->edNazwa->text();
    // ID_TUH is written as 0 on every save.
    FPolaPIC.ID_TUH = 0;
    FPolaPIC.UWAGI = ui::memoDoPola(FUi->meEdUwagi->toPlainText());
    FPolaPIC.NGPS = FUi->nbGPSN->value();
    FPolaPIC.EGPS = FUi->nbGPSE->value();
}

bool TfrmListaPic::SprawdzPolaPIC() {
    ui::unmarkInput(this, FUi->edNazwa);
    // Only the name is required; a name of blanks alone is refused.
    if (!FUi->edNazwa->text().trimmed().isEmpty()) return true;
    ui::markInput(this, FUi->edNazwa);
    FUi->edNazwa->setFocus();
    ui::toast(QStringLiteral("Wymagane pole \"Nazwa pliku\""));
    return false;
}

void TfrmListaPic::Edycja() {
    // The key the edit action applies to; none below 1 means no row.
    const int idPic = kluczDla(acEdycja);
    if (idPic < 1) return;
    IMListaPicPtr model = FIMListaPic;
    FZadania->run(
        ui::Praca::Inna,
        [model, idPic] {
            Zalacznik z = wczytajZalacznik(model, idPic);
            // Only a picture's whole content is decoded, on the worker, and shrunk to the edit
            // box; bytes that are no picture leave the image null, and the page shows none.
            if (z.pola.TZ == 0) {
                const QImage full = zalaczniki::dekoduj(model->TrescPIC());
                if (!full.isNull())
                    z.obraz = full.scaled(kPodgladEdycji, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            }
            return z;
        },
        [this](Zalacznik z) {
            // The record as just read from the server, not the list row, becomes the edited
            // record.
            FPolaPIC = z.pola;
            FOper = TOper::opEdit;
            // No new picture: a save keeps the stored picture and thumbnail as they are.
            FPicturemap = FMinPicturemap = QImage();
            FTempDoc.clear();
            pokazObraz(FPolaPIC.TZ == 0 ? z.obraz : zalaczniki::ikonaRodzaju(FPolaPIC.TZ));
            pokazEdycje(QStringLiteral("Edycja załącznika"));
        });
}

void TfrmListaPic::Zapisz() {
    // Nothing is read from the page when the action is disabled or the name is missing.
    if (!acEdOK->isEnabled() || !SprawdzPolaPIC()) return;
    PobierzPolaPIC();
    IMListaPicPtr model = FIMListaPic;
    const TOper oper = FOper;
    // The worker gets copies of the content; for an edit they are empty, so the stored picture or
    // document stays as it is.
    const QImage obraz = FPicturemap, miniatura = FMinPicturemap;
    const QByteArray dokument = FTempDoc;
    // saveRecord runs the write on a worker, with the key it answers going into ID_PIC; on success
    // the screen returns to the list and selects the saved row.
    FZadania->saveRecord(
        FPolaPIC, &TPolaPIC::ID_PIC,
        [model, oper, obraz, miniatura, dokument](TPolaPIC& p) {
            p.ID_PIC = model->ZapiszPIC(oper, p, obraz, miniatura, dokument);
        },
        [this](const TPolaPIC& zapisany) {
            FOper = TOper::opNone;
            FPicturemap = FMinPicturemap = QImage();
            FTempDoc.clear();
            PokazStrone(FUi->tiLIsta);
            Odswiez(zapisany.ID_PIC);
        });
}

// Asks the server for a proposed name for the extension JPG and puts it into the field, not into
// FPolaPIC.
void TfrmListaPic::PobierzNazwe() {
    if (!acNazwa->isEnabled()) return;
    IMListaPicPtr model = FIMListaPic;
    FZadania->run(
        ui::Praca::Inna,
        [model] {
            QString nazwa;
            model->PobierzNazwe(QStringLiteral("JPG"), nazwa);
            return nazwa;
        },
        [this](const QString& nazwa) {
            if (nazwa.isEmpty()) return; // the server's reason was shown
            // Shortened to 50 characters; a picture (TZ 0) keeps its extension, a document's name
            // is cut plainly.
            FUi->edNazwa->setText(zalaczniki::skroconaNazwa(nazwa, FPolaPIC.TZ == 0));
            ui::unmarkInput(this, FUi->edNazwa);
        });
}

// --- deleting ------------------------------------------------------------------------------------

void TfrmListaPic::Usun() {
    if (!acUsun->isEnabled()) return;
    // The question names the row being deleted; after a delete the list is reloaded.
    const QString nazwa = FModel->table()->current().asString(u"NAZWA");
    FLista->removeCurrent(historia::pytanieDoKosza(QStringLiteral("Czy usunąć załącznik \"%1\"?").arg(nazwa),
                                                   QStringLiteral("Załącznik")),
                          FIMListaPic, &IMobileVXSerwis::UsunPIC, [this](int) { Odswiez(); });
}

// --- viewing -------------------------------------------------------------------------------------

void TfrmListaPic::PokazWidok() {
    // Filled from the list row alone, with no server call.
    if (!acView->isEnabled()) return;
    const RecordView r = FModel->table()->current();
    FUi->lbVNazwa->setText(r.asString(u"NAZWA"));
    FUi->lbVGps->setText(r.asString(u"SGps"));
    FUi->meVUwagi->setPlainText(ui::poleDoMemo(r.asString(u"SUwagi")));
    const int tz = r.asInteger(u"TZ");
    QImage mini = zalaczniki::dekoduj(r.value(u"MINPIC").toByteArray());
    // A thumbnail that does not decode, or a kind outside 0..6, shows the kind's picture.
    if (mini.isNull() || !zalaczniki::znanyRodzaj(tz)) mini = zalaczniki::ikonaRodzaju(tz);
    FUi->imMinPic->setPixmap(QPixmap::fromImage(mini));
    PokazStrone(FUi->tiView);
}

void TfrmListaPic::Podglad() {
    if (!acPodglad->isEnabled()) return;
    const int idPic = FLista->currentKey();
    // The list row's kind is checked first, to refuse an unknown kind without starting a worker.
    const int tz = biezacyTZ();
    if (idPic < 1) return;
    if (!zalaczniki::znanyRodzaj(tz)) {
        ui::toast(nieznanyRodzaj(tz));
        return;
    }
    IMListaPicPtr model = FIMListaPic;
    // Fetched, decoded or written out on a worker; the kind is the record's own, so a document's
    // bytes never reach the picture viewer whatever the list shows.
    FZadania->run(
        ui::Praca::Inna,
        [model, idPic] {
            Zalacznik z = wczytajZalacznik(model, idPic);
            if (!zalaczniki::znanyRodzaj(z.pola.TZ)) throw Error(nieznanyRodzaj(z.pola.TZ));
            // The JPEG bytes are kept beside the decoded picture for Save As.
            if (z.pola.TZ == 0) {
                z.tresc = model->TrescPIC();
                z.obraz = zalaczniki::dekoduj(z.tresc);
                if (z.obraz.isNull())
                    throw Error(QStringLiteral("Nie można pokazać obrazu \"%1\": to nie jest obraz.")
                                    .arg(z.pola.NAZWA));
            } else {
                // A document is written out to a file and opened by the system instead of the
                // viewer.
                z.sciezka = model->ZapiszDoPliku(z.pola);
            }
            return z;
        },
        [this](Zalacznik z) {
            if (!z.sciezka.isEmpty()) {
                // An empty path means a picture; a document ends here, with the viewer untouched.
                if (!TOpenPDF::OpenWithSystem(z.sciezka))
                    ui::toast(QStringLiteral("System nie może otworzyć pliku %1: brak programu dla tego "
                                             "rodzaju dokumentów.")
                                  .arg(z.sciezka));
                return;
            }
            FPodglad = std::move(z.obraz);
            // Saving as JPEG writes these bytes back instead of encoding the picture again.
            FPodgladJpeg = std::move(z.tresc);
            FPodgladNazwa = z.pola.NAZWA;
            PokazStrone(FUi->tiImageViewer);
            FUi->ivImageViewer->setImage(FPodglad);
        });
}

void TfrmListaPic::ZapiszJako() {
    if (FPodglad.isNull()) return;
    // The stored name made into a safe file name; with no extension it gets ".jpg".
    QString proposed = zalaczniki::bezpiecznaNazwa(FPodgladNazwa);
    if (QFileInfo(proposed).suffix().isEmpty()) proposed += QStringLiteral(".jpg");
    const QString path =
        wybierzPlik(this, QStringLiteral("Zapisz obraz jako"),
                    QStringLiteral("Obraz JPEG (*.jpg *.jpeg);;Obraz PNG (*.png)"), proposed, true);
    if (path.isEmpty()) return;
    const QString suffix = QFileInfo(path).suffix().toLower();
    bool ok = false;
    // Only a ".png" name is encoded afresh; any other extension receives the stored JPEG bytes
    // unchanged.
    if (suffix == u"png") {
        ok = FPodglad.save(path, "PNG");
    } else {
        // The stored JPEG as it is: saving does not compress the picture once more.
        QSaveFile f(path);
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves no partial file.
        ok = f.open(QIODevice::WriteOnly) && f.write(FPodgladJpeg) == FPodgladJpeg.size() && f.commit();
    }
    if (!ok) ui::toast(QStringLiteral("Nie można zapisać pliku %1.").arg(path));
}

// --- leaving -------------------------------------------------------------------------------------

QWidget* TfrmListaPic::stronaPowrotu(QWidget* aStrona) {
    // Back from the image viewer leads to the view page and clears the viewer; every other page
    // leaves the choice to the base form.
    if (aStrona != FUi->tiImageViewer) return nullptr;
    FUi->ivImageViewer->clear();
    return FUi->tiView;
}

void TfrmListaPic::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the view page opens the preview instead of the base form's handling.
    if (enter && strona() == FUi->tiView) {
        acPodglad->trigger();
        return;
    }
    TfrmWzorRekordow::keyPressEvent(event);
}

bool TfrmListaPic::eventFilter(QObject* watched, QEvent* event) {
    // A double click on the view page's thumbnail previews the attachment and goes no further.
    if (watched == FUi->imMinPic && event->type() == QEvent::MouseButtonDblClick) {
        acPodglad->trigger();
        return true;
    }
    return TfrmWzorRekordow::eventFilter(watched, event);
}

// --- opening -------------------------------------------------------------------------------------

void PokazZalaczniki(const TEkranKontekst& aKontekst, int aID, TTypViewPic aTyp, bool aNowyObraz) {
    // The QPointer turns null if the form is destroyed during these calls, so each later use
    // checks it.
    QPointer<TfrmListaPic> form = jednaForma(frmListaPic, aKontekst);
    naWierzch(form);
    przedOtwarciem();
    if (form) form->Otworz(aID, aTyp);
    // Only when the screen turned to that owner (an edit the user kept leaves it where it was).
    if (form && aNowyObraz && form->ID() == aID && form->TypViewPic() == aTyp) form->NowyObraz();
}

} // namespace vx
