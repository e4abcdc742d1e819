/*
 * Gives a QDateEdit a filter that reads a date typed over its whole selection. The first ASCII
 * digit starts collecting day, month and year in FCzesci, and ustaw sets the box's date after
 * every digit. A four-digit year, a lost focus, a click or any other key ends the collecting.
 * While collecting, digits and separators are swallowed so that Qt's own section editing never
 * sees them.
 */
#include "mobile/platform/DateInput.h"

#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>

namespace vx::ui {

namespace {

class PoleDaty : public QObject {
public:
    explicit PoleDaty(QDateEdit* aPole) : QObject(aPole), FPole(aPole) {
        setObjectName(QStringLiteral("poleDaty"));
        aPole->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusOut || event->type() == QEvent::MouseButtonPress) {
            FCzesci.clear();
            return false;
        }
        if (event->type() != QEvent::KeyPress) return false;
        const QString t = static_cast<QKeyEvent*>(event)->text();
        // isDigit also accepts digits of other scripts, which toInt would not read as written.
        const bool cyfra = t.size() == 1 && t.front().isDigit() && t.front().unicode() < 128;
        const bool separator = t.size() == 1 && QStringLiteral(".,-/").contains(t.front());
        if (FCzesci.isEmpty()) {
            QLineEdit* e = FPole->findChild<QLineEdit*>();
            // Collecting starts only when a digit replaces the whole selected text; otherwise Qt
            // handles the key.
            if (!cyfra || !e || !e->hasSelectedText() || e->selectedText() != e->text()) return false;
            FPoczatek = FPole->date(); // the sections not typed keep these
            FCzesci = {QString()};
        } else if (!cyfra && !separator) {
            FCzesci.clear(); // another key (an arrow, Tab, Enter): the typing is over
            return false;
        }
        if (separator) {
            // A separator closes a section only if the section has digits and is not the year, so
            // a second dot in "20..05" is swallowed.
            if (!FCzesci.last().isEmpty() && FCzesci.size() < 3) FCzesci << QString();
            return true;
        }
        static constexpr int kCyfr[] = {2, 2, 4};
        // Sections take 2, 2 and 4 digits, so "20052023" splits into 20, 05 and 2023 with no
        // separators.
        if (FCzesci.last().size() >= kCyfr[FCzesci.size() - 1]) FCzesci << QString();
        FCzesci.last() += t;
        ustaw();
        if (FCzesci.size() == 3 && FCzesci.last().size() == 4) FCzesci.clear(); // the date is whole
        return true;
    }

private:
    void ustaw() {
        const QDate p =
            FPoczatek.isValid() && FPoczatek > FPole->minimumDate() ? FPoczatek : QDate::currentDate();
        const int d = FCzesci.value(0).toInt();
        const int m = FCzesci.size() > 1 && !FCzesci[1].isEmpty() ? FCzesci[1].toInt() : p.month();
        int y = p.year();
        if (FCzesci.size() > 2 && !FCzesci[2].isEmpty()) {
            y = FCzesci[2].toInt();
            if (FCzesci[2].size() <= 2) y += 2000; // "23" is 2023 while the year is being typed
        }
        // QDate rejects a date such as day 31 in April or day 0, so a partly typed date leaves the
        // box unchanged until it is valid and in range.
        const QDate data(y, m, d);
        if (data.isValid() && data >= FPole->minimumDate() && data <= FPole->maximumDate())
            FPole->setDate(data);
    }

    QDateEdit* FPole;
    QDate FPoczatek;
    QStringList FCzesci; // day, month, year as typed; empty: not typing a whole date
};

} // namespace

void poleDaty(QDateEdit* aPole) {
    // A direct child with this object name marks a box that already has the filter.
    if (!aPole || aPole->findChild<QObject*>(QStringLiteral("poleDaty"), Qt::FindDirectChildrenOnly)) return;
    new PoleDaty(aPole);
}

} // namespace vx::ui
