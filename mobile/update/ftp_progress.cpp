/*
 * Turns the FTP transfer's progress reports into calls on the main form's progress display. Each
 * handler updates its own counters on the reporting thread. post then queues a lambda to the
 * form's thread carrying a copy of the display. A QPointer check drops the call if the form was
 * destroyed before it ran.
 */
#include "mobile/update/ftp_progress.h"

#include <QMetaObject>

namespace vx::update {

TFtpWorkHandlers::TFtpWorkHandlers(QObject* mainForm, ProgressDisplay display)
    : m_form(mainForm), m_display(std::move(display)) {}

void TFtpWorkHandlers::post(std::function<void(const ProgressDisplay&)> call) {
    QObject* form = m_form.data();
    if (!form) return;
    // The copy of the display travels with the call: the handlers may be gone when it runs.
    QMetaObject::invokeMethod(
        form,
        [guard = QPointer<QObject>(form), display = m_display, call = std::move(call)] {
            if (guard) call(display);
        },
        Qt::QueuedConnection);
}

void TFtpWorkHandlers::IdFTP1WorkBegin(qint64 aWorkCountMax) {
    // A transfer reporting 0 falls back on the size told by setRozmiar. When that was -1, m_total
    // stays non-positive and IdFTP1Work forwards nothing.
    m_total = aWorkCountMax > 0 ? aWorkCountMax : m_rozmiar;
    m_lastPercent = 0;
    post([total = m_total](const ProgressDisplay& d) {
        if (d.start) d.start(total, kProgressHeader);
    });
}

void TFtpWorkHandlers::IdFTP1Work(qint64 aWorkCount) {
    if (m_total <= 0) return;
    // Example: with a total of 100000, counts 1000 to 1999 all give 1, so only the first of them
    // is posted. Because begin sets m_lastPercent to 0, positions below 1% are never sent.
    const qint64 percent = aWorkCount >= m_total ? 100 : aWorkCount * 100 / m_total;
    if (percent == m_lastPercent) return;
    m_lastPercent = percent;
    post([aWorkCount](const ProgressDisplay& d) {
        if (d.position) d.position(aWorkCount);
    });
}

void TFtpWorkHandlers::IdFTP1WorkEnd() {
    m_total = 0;
    m_lastPercent = -1;
    post([](const ProgressDisplay& d) {
        if (d.stop) d.stop();
    });
}

} // namespace vx::update
