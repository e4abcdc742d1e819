#pragma once
// The trash. A deleted record stays in its own table, marked with the trash entry it went with
// (trash_id); every method reads only rows whose trash_id is NULL. Kept in place, a deleted row
// keeps its key, its column number and so its label tag taken, so nothing new can take them and
// a restore never collides; restoring clears the mark, which gives back every byte as it was.
// A column goes with its equipment, events and their attachments and its own attachments; an
// event and a catalogue card with their attachments. A card still used by equipment (on a live
// column or on one in the trash) is refused, as before.
//
// A new table whose deletions go to the trash gets a trash_id column (a migration of its own), its
// rows in kParts (trash.cpp, in the order they are erased) and what goes with its records in
// belongings(); its reads add "trash_id IS NULL".
#include "appserver/methods/context.h"
#include "appserver/methods/history.h"
#include "appserver/store/database.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vx::methods {
struct TableDef;
}

namespace vx::methods::trash {

// The SQL condition that a row of table `code` (RSR, LWP, KWP, RZD, PIC) is live, for the row
// named `alias` (or the table's own name when empty). An attachment is in the trash when it was
// deleted itself or when its owner is: the pictures of a column or an event are not marked
// themselves, since SQLite would write each picture's bytes again to mark it.
QString live(const QString& code, const QString& alias = {});

// Moves the tenant's live record of `t` with what belongs to it to a new trash entry, in the
// caller's transaction, recording a deletion in `w` for each row moved. Answers the refusal
// (empty when moved): no such live record, or a card still in use.
QString moveToTrash(Call& c, const TableDef& t, int key, history::Writer& w);

// Refusal (empty when free) of a column number a column in the trash holds; `ownKey` is the
// column being saved, which may keep its own number.
QString numberInTrash(store::Database& db, int idInst, const QString& numerId, int ownKey);

// GetKosz(aIdInst): the trash entries, newest first, each with when it will be erased for good
// (USUNIECIE); PrzywrocZKosza(aIdInst, aIdKosz, aError) and
// UsunTrwale(aIdInst, aIdKosz, aError): [aError, done]. Owner and administrators only.
// GetOkresKosza(aIdInst): [days an entry stays in the trash], for every role of the firm.
void addTrashMethods(server::Registry& r);

struct Retention {
    int trashDays = 30;    // a trash entry is erased for good this long after the deletion
    int historyDays = 730; // history rows are kept this long
};

struct PruneResult {
    int entries = 0;        // trash entries erased by this call
    qint64 historyRows = 0; // history rows deleted by this call
};

// Erases the trash entries older than their period and the history older than its period, as of
// `nowMs`. Every entry is claimed in the transaction that erases it, so servers pruning one
// database at once erase each entry, and write its history, exactly once.
PruneResult prune(store::Database& db, qint64 nowMs, const Retention& r);

// Runs prune() at start and then every interval, on a thread of its own.
class Pruner {
public:
    Pruner(store::Database& db, Retention retention, int intervalSec);
    ~Pruner(); // stops the thread
    Pruner(const Pruner&) = delete;
    Pruner& operator=(const Pruner&) = delete;

private:
    void run();
    store::Database& m_db;
    Retention m_retention;
    int m_intervalSec;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace vx::methods::trash
