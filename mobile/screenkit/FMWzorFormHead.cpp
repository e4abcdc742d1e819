#include "mobile/screenkit/FMWzorFormHead.h"

#include "mobile/screenkit/VexilLook.h"
#include "ui_FMWzorFormHead.h"

#include <QKeyEvent>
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
    delete FUi;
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

} // namespace vx
