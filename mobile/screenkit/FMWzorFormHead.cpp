#include "mobile/screenkit/FMWzorFormHead.h"

#include "mobile/screenkit/VexilLook.h"
#include "ui_FMWzorFormHead.h"

#include "mobile/core/FNTabela.h"
#include "mobile/platform/Toast.h"
#include "mobile/platform/UiThread.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QVBoxLayout>

namespace vx {

TfrmWzorFormHead::TfrmWzorFormHead(QWidget* parent) : TfrmWzorForm(parent), FUi(new Ui::TfrmWzorFormHead) {
    setAttribute(Qt::WA_DeleteOnClose);
    auto* header = new QFrame(this);
    FUi->setupUi(header);
    FLayout->insertWidget(0, header);
    DetailToolbar = header;
    DetailLabel = FUi->DetailLabel;
    MasterButton = FUi->MasterButton;
    MasterButton->setIcon(ui::extraIcon(QStringLiteral("back"), Qt::white));
    connect(MasterButton, &QToolButton::clicked, this, [this] { MasterButtonClick(); });
}

TfrmWzorFormHead::~TfrmWzorFormHead() {
    if (FPrzyZamknieciu) FPrzyZamknieciu();
    delete FUi;
}

void TfrmWzorFormHead::setServerMethodsClient(TServerMethodsClient* aClient) {
    FServerMethodsClient = aClient;
    klientUstawiony(aClient);
}

void TfrmWzorFormHead::ustawTytul(const QString& aTytul) {
    setWindowTitle(aTytul);
    DetailLabel->setText(aTytul);
}

bool TfrmWzorFormHead::pokazanie(QShowEvent* aEvent, int aWysokosc, int aSzerokosc) {
    if (aEvent->spontaneous()) return false;
    if (!FPokazany) UstawSkale(aWysokosc, aSzerokosc, ParamSkala);
    FPokazany = true;
    return true;
}

void TfrmWzorFormHead::MasterButtonClick() {
    close();
}

void TfrmWzorFormHead::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        MasterButtonClick(); // a form on an edit page leaves the page first, as its back button
        return;
    }
    TfrmWzorForm::keyPressEvent(event);
}

namespace {

// What an input shows, by its user property (a line edit's text, a box's current text, a spin
// box's value, a check box's state); invalid for widgets that take no input.
QVariant wartoscPola(const QWidget* w) {
    if (!w->isEnabled()) return {};
    // A box's or a spin box's own line edit is its box's; scroll bars, lists and the buttons that show
    // more of a page are no input.
    const bool pole =
        (qobject_cast<const QLineEdit*>(w) && !qobject_cast<const QComboBox*>(w->parentWidget()) &&
         !qobject_cast<const QAbstractSpinBox*>(w->parentWidget())) ||
        qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
        qobject_cast<const QPlainTextEdit*>(w) ||
        qobject_cast<const QCheckBox*>(w); // a tool button "Więcej" only shows more
    if (!pole) return {};
    const QMetaProperty p = w->metaObject()->userProperty();
    return p.isValid() ? p.read(w) : QVariant();
}

} // namespace

void TfrmWzorFormHead::zapamietajEdycje(QWidget* aStrona) {
    FStronaEdycji = aStrona;
    FStanEdycji.clear();
    if (!aStrona) return;
    for (QWidget* w : aStrona->findChildren<QWidget*>())
        if (const QVariant v = wartoscPola(w); v.isValid()) FStanEdycji.append({w, v});
}

bool TfrmWzorFormHead::czyPorzucicEdycje() {
    if (!FStronaEdycji) return true;
    bool zmiany = false;
    for (const auto& [w, v] : FStanEdycji)
        if (w && wartoscPola(w) != v) zmiany = true;
    if (zmiany && !ui::ask(QStringLiteral("Przerwać edycję? Wprowadzone zmiany nie zostaną zapisane."), true))
        return false;
    FStronaEdycji.clear();
    FStanEdycji.clear();
    return true;
}

void przedOtwarciem() {
    QCoreApplication::processEvents();
}

void zamykajZOknem(QWidget* aForma, const TEkranKontekst& aKontekst) {
    if (QWidget* okno = aKontekst.Okno ? aKontekst.Okno : ui::mainWindow())
        QObject::connect(okno, &QObject::destroyed, aForma, &QWidget::close);
}

void naWierzch(QWidget* aForma) {
    aForma->show();
    aForma->raise();
    aForma->activateWindow();
}

} // namespace vx
