/*
 * Tests TFtpWorkHandlers by playing transfers on a worker thread, then pumping the main thread's
 * events so the queued display calls reach a RecordedDisplay. The RecordedDisplay records every
 * start, position and stop, and whether any of them ran off the form's thread. The cases cover how
 * the total is chosen, throttling to one position per percent, an unknown total, and a form
 * destroyed before its queued calls ran.
 */
#include "mobile/update/ftp_progress.h"

#include "mobile/update/tests/support.h"

#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace vx::update;
using namespace vx::update::test;

namespace {

// The main form's progress display as the handlers see it, recording what reaches it and on
// which thread.
struct RecordedDisplay {
    QList<qint64> starts;
    QStringList headers;
    QList<qint64> positions;
    int stops = 0;
    bool offThread = false;

    ProgressDisplay display(QObject* form) {
        // The |= keeps a single call on the wrong thread visible for the rest of the test.
        auto check = [this, form] { offThread |= QThread::currentThread() != form->thread(); };
        return ProgressDisplay{[this, check](qint64 total, const QString& header) {
                                   check();
                                   starts << total;
                                   headers << header;
                               },
                               [this, check](qint64 position) {
                                   check();
                                   positions << position;
                               },
                               [this, check] {
                                   check();
                                   ++stops;
                               }};
    }
};

class FtpWorkHandlersTest : public ::testing::Test {
protected:
    // Plays a transfer on a worker thread, as the connection worker does.
    void transfer(TFtpWorkHandlers& handlers, qint64 rozmiar, qint64 reported, qint64 bytes, qint64 step) {
        onWorker([&] {
            handlers.setRozmiar(rozmiar);
            handlers.IdFTP1WorkBegin(reported);
            // Positions run step, 2×step and so on up to bytes. Example: bytes 5000 with step 500
            // gives ten positions ending at 5000.
            for (qint64 at = step; at <= bytes; at += step)
                handlers.IdFTP1Work(at);
            handlers.IdFTP1WorkEnd();
            return 0;
        });
        // Runs the calls the handlers queued to the form's thread, so they land in seen on this
        // thread.
        QCoreApplication::processEvents();
    }
    QObject form;
    RecordedDisplay seen;
};

TEST_F(FtpWorkHandlersTest, TotalIsTheTransfersOwnOrElseRozmiar) {
    TFtpWorkHandlers handlers(&form, seen.display(&form));
    // First, a reported 0 falls back on rozmiar 5000. Second, a reported 8000 wins over rozmiar.
    // Third, a total above 32 bits must pass through unchanged.
    transfer(handlers, 5000, 0, 5000, 500);
    transfer(handlers, 5000, 8000, 8000, 800);
    const qint64 big = qint64(6) << 30; // beyond 32 bits
    transfer(handlers, big, 0, big, big / 4);

    EXPECT_EQ(seen.starts, (QList<qint64>{5000, 8000, big}));
    EXPECT_EQ(seen.headers, QStringList(3, QStringLiteral("Trwa aktualizacja")));
    EXPECT_EQ(seen.stops, 3);
    EXPECT_EQ(seen.positions.last(), big);
    EXPECT_FALSE(seen.offThread) << "the display must be driven on the form's thread";
}

TEST_F(FtpWorkHandlersTest, ForwardsAtMostOnePositionPerPercent) {
    TFtpWorkHandlers handlers(&form, seen.display(&form));
    // With a step of 7, the first position past each 1000-byte mark is forwarded, for example 1001
    // for 1%. The last position is 99995, which gives 99.
    transfer(handlers, 100000, 0, 100000, 7);

    ASSERT_FALSE(seen.positions.isEmpty());
    EXPECT_LE(seen.positions.size(), 100);
    qint64 lastPercent = 0;
    for (qint64 position : seen.positions) {
        // The percent is computed the same way as in the handlers, so every forwarded position
        // must raise it.
        const qint64 percent = position * 100 / 100000;
        EXPECT_GT(percent, lastPercent) << "position " << position;
        lastPercent = percent;
    }
    EXPECT_EQ(lastPercent, 99) << "the last step of 7 bytes ends short of the total";
}

TEST_F(FtpWorkHandlersTest, UnknownTotalShowsNoPositions) {
    TFtpWorkHandlers handlers(&form, seen.display(&form));
    // With rozmiar -1 and a reported 0, the total is -1. start is still posted with -1, while
    // every Work call returns early.
    transfer(handlers, -1, 0, 4000, 100);
    EXPECT_EQ(seen.starts, QList<qint64>{-1}) << "the display itself ignores a total that is not positive";
    EXPECT_TRUE(seen.positions.isEmpty());
    EXPECT_EQ(seen.stops, 1);
}

TEST_F(FtpWorkHandlersTest, NothingReachesAFormThatIsGone) {
    auto doomed = std::make_unique<QObject>();
    TFtpWorkHandlers handlers(doomed.get(), seen.display(doomed.get()));
    // No event loop runs, so the calls stay queued on the main thread instead of running.
    std::thread worker([&] { // no event loop runs meanwhile: the calls stay queued
        handlers.setRozmiar(1000);
        handlers.IdFTP1WorkBegin(0);
        handlers.IdFTP1Work(500);
    });
    worker.join();
    // The queued calls now find their QPointer empty and do nothing.
    doomed.reset(); // closed before its queued calls ran
    // The handlers' own pointer is now null, so post returns without queuing anything.
    handlers.IdFTP1Work(1000);
    handlers.IdFTP1WorkEnd();
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen.starts.isEmpty());
    EXPECT_TRUE(seen.positions.isEmpty());
    EXPECT_EQ(seen.stops, 0);
}

} // namespace
