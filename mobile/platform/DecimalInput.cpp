/*
 * Adds a filter to a QDoubleSpinBox and its line edit. The filter turns a typed dot or comma into
 * the box's locale separator and sends every paste, whether by key or by the context menu, through
 * wklej. wklej reads the clipboard as one number with czytajLiczbe, or, when a second box is
 * given, as a pair with czytajPareLiczb. A value is set only when it lies in the box's range.
 * Otherwise odmow marks the box and shows a message, and the value stays as it was.
 */
#include "mobile/platform/DecimalInput.h"

#include "mobile/platform/InputMarker.h"
#include "mobile/platform/Toast.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>

namespace vx::ui {

namespace {

// Group blanks need exact groups of three after a lead of one to three digits, so "1 234 567,5"
// matches and "12 34" does not.
const QString kLiczba = QStringLiteral("[+-]?(?:\\d{1,3}(?:[ \\x{00A0}\\x{202F}]\\d{3})+|\\d+)(?:[.,]\\d+)?");

double naLiczbe(QString s) {
    // "1 234,5" becomes "1234.5", which reads as 1234.5.
    s.remove(u' ').remove(QChar(0x00A0)).remove(QChar(0x202F));
    s.replace(u',', u'.');
    return s.toDouble(); // C locale: the dot, as made above
}

class PoleDziesietne : public QObject {
public:
    // The second box is held as a QPointer, so it reads as null once that box is deleted.
    PoleDziesietne(QDoubleSpinBox* aPole, QDoubleSpinBox* aDruga)
        : QObject(aPole), FPole(aPole), FDruga(aDruga) {
        setObjectName(QStringLiteral("poleDziesietne"));
        aPole->installEventFilter(this);
        // Key presses and the context menu reach the inner edit, so it is filtered as well as the
        // box.
        if (QLineEdit* e = aPole->findChild<QLineEdit*>()) {
            e->installEventFilter(this);
            FEdycja = e;
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            if (k->matches(QKeySequence::Paste)) {
                wklej();
                return true;
            }
            // Either separator becomes the box's own; the box's locale reads only that one.
            const QString sep = FPole->locale().decimalPoint();
            // With a comma locale, a typed "." is resent to the same object as a "," key press and
            // the original is swallowed.
            if ((k->text() == u"." || k->text() == u",") && k->text() != sep) {
                QKeyEvent zamiana(QEvent::KeyPress, 0, k->modifiers(), sep);
                QCoreApplication::sendEvent(watched, &zamiana);
                return true;
            }
        } else if (event->type() == QEvent::ContextMenu && watched == FEdycja) {
            // The edit's own menu pastes past the reading below: the same menu, its "Wklej" ours.
            auto* c = static_cast<QContextMenuEvent*>(event);
            QMenu* menu = FEdycja->createStandardContextMenu();
            for (QAction* a : menu->actions())
                if (a->objectName() == u"edit-paste") {
                    // The paste action loses its existing connections, so only wklej runs when it
                    // is triggered.
                    disconnect(a, &QAction::triggered, nullptr, nullptr);
                    connect(a, &QAction::triggered, this, [this] { wklej(); });
                }
            // The menu deletes itself when closed, so each right-click frees its own menu.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(c->globalPos());
            return true;
        }
        return false;
    }

private:
    void wklej() {
        const QString tekst = QApplication::clipboard()->text().trimmed();
        QWidget* okno = FPole->window();
        // Marks left by an earlier refusal are cleared on both boxes before the new text is read.
        unmarkInput(okno, FPole);
        if (FDruga) unmarkInput(okno, FDruga);
        // A single number is tried first, so "51,76543" reads as 51.76543 and not as the pair 51
        // and 76543.
        if (const std::optional<double> v = czytajLiczbe(tekst)) {
            if (!wZakresie(FPole, *v)) return odmow(FPole, tekst, v);
            FPole->setValue(*v);
            return;
        }
        if (FDruga) {
            if (const auto para = czytajPareLiczb(tekst)) {
                // Both values are checked before either is set, so a pair with one value out of
                // range changes neither box.
                if (!wZakresie(FPole, para->first)) return odmow(FPole, tekst, para->first);
                if (!wZakresie(FDruga, para->second)) return odmow(FDruga, tekst, para->second);
                FPole->setValue(para->first);
                FDruga->setValue(para->second);
                return;
            }
        }
        odmow(FPole, tekst, std::nullopt);
    }

    static bool wZakresie(const QDoubleSpinBox* aPole, double v) {
        return v >= aPole->minimum() && v <= aPole->maximum();
    }

    // aPoza: the number read that lies outside the box's range; none: nothing could be read.
    void odmow(QDoubleSpinBox* aPole, const QString& aTekst, std::optional<double> aPoza) {
        markInput(aPole->window(), aPole);
        // Texts longer than 40 characters are cut to 40 and end in an ellipsis in the message.
        const QString pokaz = aTekst.size() > 40 ? aTekst.left(40) + QStringLiteral("…") : aTekst;
        const QLocale l = aPole->locale();
        // An out-of-range value is shown with up to 15 significant digits, and the range bounds
        // are shown with no decimals.
        toast(aPoza ? QStringLiteral("Wartość %1 jest poza zakresem od %2 do %3.")
                          .arg(l.toString(*aPoza, 'g', 15), l.toString(aPole->minimum(), 'f', 0),
                               l.toString(aPole->maximum(), 'f', 0))
                    : QStringLiteral(
                          "Nie można odczytać liczby z tekstu „%1”: wklej samą liczbę (np. 19.45678 albo "
                          "19,45678)%2.")
                          .arg(pokaz,
                               FDruga ? QStringLiteral(" albo parę współrzędnych (np. 51.76543, 19.45678)")
                                      : QString()));
    }

    QDoubleSpinBox* FPole;
    QPointer<QDoubleSpinBox> FDruga;
    QLineEdit* FEdycja = nullptr;
};

} // namespace

std::optional<double> czytajLiczbe(const QString& aTekst) {
    // The match is anchored with only blanks allowed around it, so any other character makes the
    // whole text unreadable.
    static const QRegularExpression re(QStringLiteral("^\\s*(%1)\\s*$").arg(kLiczba));
    const QRegularExpressionMatch m = re.match(aTekst);
    if (!m.hasMatch()) return std::nullopt;
    return naLiczbe(m.captured(1));
}

std::optional<std::pair<double, double>> czytajPareLiczb(const QString& aTekst) {
    // Between the two: a comma or semicolon (blanks around it optional), or blanks alone.
    static const QRegularExpression re(
        QStringLiteral("^\\s*([+-]?\\d+(?:[.,]\\d+)?)\\s*(?:[,;]\\s*|\\s+)([+-]?\\d+(?:[.,]\\d+)?)\\s*$"));
    const QRegularExpressionMatch m = re.match(aTekst);
    if (!m.hasMatch()) return std::nullopt;
    // The numbers in a pair take no group blanks, because a blank alone already separates the two
    // numbers.
    return std::pair{naLiczbe(m.captured(1)), naLiczbe(m.captured(2))};
}

void poleDziesietne(QDoubleSpinBox* aPole, QDoubleSpinBox* aDruga) {
    // A direct child with this object name marks a box that is already set up, so a second call
    // does nothing.
    if (!aPole || aPole->findChild<QObject*>(QStringLiteral("poleDziesietne"), Qt::FindDirectChildrenOnly))
        return;
    new PoleDziesietne(aPole, aDruga);
}

} // namespace vx::ui
