#pragma once
// Progress of the self-update's FTP transfers: what the transfer reports (FtpWorkSink) and the
// handlers that pass it on to the main form's progress display on the UI thread.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

namespace vx::update {

// Receives the progress of one FTP transfer at a time, on the thread that performs it.
class FtpWorkSink {
public:
    virtual ~FtpWorkSink() = default;
    // The expected size of the next download, told before it starts (-1 when the site gave none).
    virtual void setRozmiar(qint64 size) = 0;
    // A transfer starts; workCountMax is its total, or 0 when the transfer does not report one.
    virtual void workBegin(qint64 workCountMax) = 0;
    virtual void work(qint64 workCount) = 0;
    virtual void workEnd() = 0;
};

// The main form's progress display, called on the thread of the form object.
struct ProgressDisplay {
    std::function<void(qint64 total, const QString& header)> start; // shown at position 0
    std::function<void(qint64 position)> position;
    std::function<void()> stop; // reset and hidden
};

inline const QString kProgressHeader = QStringLiteral("Trwa aktualizacja");

// IdFTP1WorkBegin / IdFTP1Work / IdFTP1WorkEnd with Rozmiar. The total is the transfer's own count
// when it gives one, otherwise the last Rozmiar. Positions are forwarded only when they move the
// display by at least one percent, so a transfer queues at most about a hundred of them. Nothing is
// shown once the form is gone, nor positions for a transfer whose total is unknown.
class TFtpWorkHandlers final : public FtpWorkSink {
public:
    TFtpWorkHandlers(QObject* mainForm, ProgressDisplay display);

    void setRozmiar(qint64 size) override { m_rozmiar = size; }
    void IdFTP1WorkBegin(qint64 aWorkCountMax);
    void IdFTP1Work(qint64 aWorkCount);
    void IdFTP1WorkEnd();

    void workBegin(qint64 workCountMax) override { IdFTP1WorkBegin(workCountMax); }
    void work(qint64 workCount) override { IdFTP1Work(workCount); }
    void workEnd() override { IdFTP1WorkEnd(); }

private:
    void post(std::function<void(const ProgressDisplay&)> call);

    QPointer<QObject> m_form;
    ProgressDisplay m_display;
    qint64 m_rozmiar = 0;
    qint64 m_total = 0;
    qint64 m_lastPercent = -1;
};

} // namespace vx::update
