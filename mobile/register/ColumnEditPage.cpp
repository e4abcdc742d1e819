/*
 * Drives the column edit page of the register form. The constructor sets up the GPS and date
 * inputs and the "Więcej" fold. wczytaj loads the type and power supply lists and the column
 * record through FormTasks and fills the page. pokaz and pobierz move a TPolaRSR to and from the
 * controls, and sprawdz checks the required text fields. The record is the register's, held here
 * by reference, so wczytaj, proponujNumer and czyscNumer write straight into it. A date equal to
 * the date box's minimum means "no date" and maps to DATAMTZ 0 in both directions.
 */
#include "mobile/register/ColumnEditPage.h"

#include "dataset/errors.h"
#include "mobile/core/FNTabela.h"
#include "mobile/platform/DateInput.h"
#include "mobile/platform/DecimalInput.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/MemoText.h"
#include "mobile/screenkit/FieldChecks.h"
#include "mobile/screenkit/VexilLook.h"
#include "ui_FMRejestr.h"

namespace vx {

namespace {

// What a worker brings back for the edit page of a column.
struct DaneEdycji {
    QString typy, zasilanie;
    TPolaRSR pola;
};

} // namespace

ColumnEditPage::ColumnEditPage(QWidget* aForma, Ui::TfrmRejestr& aUi, ui::FormTasks* aZadania,
                               IMRejestrPtr aModel, TPolaRSR& aPola)
    : QObject(aForma), FForma(aForma), FUi(aUi), FZadania(aZadania), FIMRejestr(std::move(aModel)),
      FPolaRSR(aPola) {
    // GPS boxes read a dot or a comma and a paste whole; a pasted pair fills both.
    ui::poleDziesietne(FUi.nbGPSN, FUi.nbGpsE);
    // The east box is set up again on its own, with no partner box.
    ui::poleDziesietne(FUi.nbGpsE);
    ui::poleDaty(FUi.deDataMTZ);                             // a date typed whole is taken whole
    // Qt shows the special value text whenever the value equals the minimum, so the minimum date
    // displays as blank.
    FUi.deDataMTZ->setSpecialValueText(QStringLiteral(" ")); // the day "no date" shows nothing
    FUi.cbEdTyp->lineEdit()->setMaxLength(10);
    FUi.cbEdZasilanie->lineEdit()->setMaxLength(10);
    FUi.cbBrakDaty->setIcon(ui::extraIcon(QStringLiteral("close"), QColor(0x1d, 0x3b, 0x53)));
    // The minimum date is the "no date" value that pobierz turns into DATAMTZ 0.
    connect(FUi.cbBrakDaty, &QToolButton::clicked, this,
            [this] { FUi.deDataMTZ->setDate(FUi.deDataMTZ->minimumDate()); });
    connect(FUi.cbWiecej, &QToolButton::toggled, this, [this](bool open) {
        FUi.loWiecej->setVisible(open);
        FUi.cbWiecej->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    FUi.loWiecej->setVisible(false);
}

void ColumnEditPage::wyczysc() {
    FUi.cbWiecej->setChecked(false);
    FUi.cbEdTyp->clearEditText();
    FUi.cbEdZasilanie->clearEditText();
}

void ColumnEditPage::wczytaj(TOper aOper, int aIdRsr, std::function<void()> aGotowe) {
    for (QWidget* w : {static_cast<QWidget*>(FUi.edNumerID), static_cast<QWidget*>(FUi.edMiejscowosc),
                       static_cast<QWidget*>(FUi.edUlica)})
        FIMRejestr->KasujAlert(FForma, w);
    // The work runs apart from the page, so it gets copies of the model pointer and the tenant
    // instead of reaching through this.
    IMRejestrPtr model = FIMRejestr;
    const QString tenant = QString::number(IDInstance);
    FZadania->run(
        ui::Praca::Wczytywanie,
        [model, tenant, aIdRsr] {
            DaneEdycji d;
            d.typy = klient(model).ListaTyp(tenant);
            d.zasilanie = klient(model).ListaZasilanie(tenant);
            model->WczytajRSR(aIdRsr, d.pola);
            // The check applies only to an existing column. For example, asking for 17 and getting
            // a record with a different ID_RSR means the column was removed in the meantime. A new
            // column (0) passes the check and is cleared below.
            if (aIdRsr > 0 && d.pola.ID_RSR != aIdRsr)
                throw Error(QStringLiteral("Słupa nie ma już w rejestrze"));
            return d;
        },
        [this, aOper, aGotowe](DaneEdycji d) {
            // Each combo is refilled from the newline-split list, and its edit text is set
            // afterwards by pokaz.
            for (auto [combo, text] :
                 {std::pair{FUi.cbEdTyp, d.typy}, std::pair{FUi.cbEdZasilanie, d.zasilanie}}) {
                combo->clear();
                combo->addItems(ui::liniePola(text));
            }
            // A new column starts from a cleared record dated today, whatever the load returned.
            if (aOper == TOper::opAppend) {
                FIMRejestr->CzyscPolaRSR(d.pola);
                d.pola.DATAMTZ = toDateTime(QDate::currentDate());
            }
            // This writes the register's own record, which the register later saves.
            FPolaRSR = d.pola;
            FUi.lbiNaglowek->setText(aOper == TOper::opAppend
                                         ? QStringLiteral("Nowy wpis rejestru")
                                         : QStringLiteral("Edycja rejestru słupów reklamowych"));
            pokaz(FPolaRSR);
            // The register shows the page before the focus is set.
            aGotowe();
            FUi.edNumerID->setFocus();
        });
}

void ColumnEditPage::pokaz(const TPolaRSR& aPola) {
    FUi.edNumerID->setText(aPola.NUMERID);
    FUi.edMiejscowosc->setText(aPola.MIEJSCOWOSC);
    FUi.edUlica->setText(aPola.ULICA);
    FUi.cbEdTyp->setEditText(aPola.TYP);
    FUi.cbEdZasilanie->setEditText(aPola.ZASILANIE);
    FUi.nbGPSN->setValue(aPola.NGPS);
    FUi.nbGpsE->setValue(aPola.EGPS);
    // When DATAMTZ is 0 or cannot be turned into a valid date, the minimum date is used, which is
    // the blank "no date" state.
    const QDate data = aPola.DATAMTZ == 0 ? QDate() : dateOf(aPola.DATAMTZ);
    FUi.deDataMTZ->setDate(data.isValid() ? data : FUi.deDataMTZ->minimumDate());
    // AKT is stored as text. Anything that does not parse as a number counts as 0, so the box is
    // unchecked.
    FUi.swEdAkt->setChecked(strToIntDef(aPola.AKT, 0) != 0);
    FUi.meEdUwagi->setPlainText(ui::poleDoMemo(aPola.UWAGI));
}

void ColumnEditPage::pobierz(TPolaRSR& aPola) {
    // A position or date still being typed counts: "Zapisz" takes no focus from its field.
    for (QAbstractSpinBox* pole :
         {static_cast<QAbstractSpinBox*>(FUi.nbGPSN), static_cast<QAbstractSpinBox*>(FUi.nbGpsE),
          static_cast<QAbstractSpinBox*>(FUi.deDataMTZ)})
        pole->interpretText();
    aPola.NUMERID = FUi.edNumerID->text();
    aPola.MIEJSCOWOSC = FUi.edMiejscowosc->text();
    aPola.ULICA = FUi.edUlica->text();
    aPola.TYP = FUi.cbEdTyp->currentText();
    aPola.ZASILANIE = FUi.cbEdZasilanie->currentText();
    aPola.NGPS = FUi.nbGPSN->value();
    aPola.EGPS = FUi.nbGpsE->value();
    const QDate data = FUi.deDataMTZ->date();
    // This is the reverse of pokaz: the minimum date becomes 0, and any other date becomes a
    // date-time.
    aPola.DATAMTZ = data == FUi.deDataMTZ->minimumDate() ? 0 : toDateTime(data);
    aPola.AKT = FUi.swEdAkt->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    // ID_TUH is set to 0 on every read, whatever the record held.
    aPola.ID_TUH = 0;
    aPola.UWAGI = ui::memoDoPola(FUi.meEdUwagi->toPlainText());
}

bool ColumnEditPage::sprawdz() {
    // The three texts are trimmed first, so a field with only spaces fails its check.
    return ui::FieldChecks(FForma)
        .check(FUi.edNumerID, !trimmed(FUi.edNumerID->text()).isEmpty(),
               QStringLiteral("Brak zdefiniowanej \"NumeruID\""))
        .check(FUi.edMiejscowosc, !trimmed(FUi.edMiejscowosc->text()).isEmpty(),
               QStringLiteral("Brak zdefiniowanej \"Miejscowości\""))
        .check(FUi.edUlica, !trimmed(FUi.edUlica->text()).isEmpty(),
               QStringLiteral("Brak zdefiniowanej \"Ulicy\""))
        .done();
}

void ColumnEditPage::proponujNumer() {
    const QDate data = FUi.deDataMTZ->date();
    // A date in 1899 counts as no mounting date, so no number is proposed.
    if (data.year() == 1899) {
        FIMRejestr->Toast(QStringLiteral("Brak zdefiniowanej daty montażu."));
        return;
    }
    const int rok = data.year();
    // A typed number comes first and the kept NUM second. For example, "12" with the year 2024
    // sets NUM to 12 and puts NumerRSR(12, 2024) into the field. Already formatted text does not
    // parse, so it falls back to the kept NUM.
    int numer = strToIntDef(FUi.edNumerID->text(), 0);
    if (numer == 0) numer = FPolaRSR.NUM;
    if (numer != 0) {
        FPolaRSR.NUM = numer;
        FUi.edNumerID->setText(FIMRejestr->NumerRSR(numer, rok));
        return;
    }
    IMRejestrPtr model = FIMRejestr;
    const QString tenant = QString::number(IDInstance);
    // With no number at all, the service's next number for the year is drawn and kept in NUM.
    FZadania->run(
        ui::Praca::Wczytywanie,
        [model, tenant, rok] { return strToInt(klient(model).NumNext(tenant, QString::number(rok))); },
        [this, rok](int nowy) {
            FPolaRSR.NUM = nowy;
            FUi.edNumerID->setText(FIMRejestr->NumerRSR(nowy, rok));
        });
}

void ColumnEditPage::czyscNumer() {
    FUi.edNumerID->clear();
    FPolaRSR.NUM = 0; // the next number button draws a new number
}

} // namespace vx
