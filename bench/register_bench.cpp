// The register screen over a tenant of 100,000 columns on a real vexil-server on loopback.
//   RefreshToFirstPaint   from Odswiezanie to the list painted (server answer, transport decode,
//                         table load, model reset, first paint); goal 1.5 s
//   RefreshPhases         the same road taken apart: answer_ms (HTTP and JSON), decode_ms (Base64,
//                         inflate, rows into the list table), reset_ms (model), paint_ms (view)
//   Search                a search text applied (filter, model reset, first paint); goal 50 ms
//   Scroll                a page down the list, painted; smooth means a few milliseconds
//   MemoryPerColumn       heap the loaded register holds per column (table, model, view); goal 400
// Built with the benchmarks; run by scripts/bench (Release), never by ./test.
#include "dataset/transport.h"
#include "mobile/binding/TableModel.h"
#include "mobile/core/FNTabela.h"
#include "mobile/core/RestConnection.h"
#include "mobile/register/FMRejestr.h"
#include "testkit/server.h"
#include "ui_FMRejestr.h"
#include "wire/wire.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <memory>

namespace {

using namespace vx;

constexpr int kColumns = 100000;
const QString kLogin = QStringLiteral("bench@vexil.example");
const QString kHaslo = QStringLiteral("Bench#Haslo1");

// Counts the paints of a widget.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

struct Register {
    test::ServerProcess server;
    RestConnection conn;
    std::unique_ptr<TServerMethodsClient> client;
    TPolaLUZ user;
    TfrmRejestr* form = nullptr;
    PaintCounter painted;
    int inst = 0;

    Register() {
        conn.setHost(QStringLiteral("127.0.0.1"));
        conn.setPort(server.port());
        conn.setCredential(QString::fromLatin1(wire::kCredentialUser),
                           QString::fromLatin1(wire::kCredentialPassword));
        client = std::make_unique<TServerMethodsClient>(conn);
        inst = client->UtworzKonto(wire::kAppId, kLogin, kHaslo);
        // The columns go straight into the database: loading them is not what is measured.
        const QString sql =
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ") +
            QString::number(kColumns) +
            QStringLiteral(
                ") INSERT INTO rsr (id_inst, id_rsr, numerid, miejscowosc, ulica, uwagi, ngps, egps, typ, "
                "zasilanie, datamtz, id_tuh, akt, num) SELECT ?, i, printf('%05d-%d', i % 5000 + 1, "
                "2015 + i / 5000), CASE i % 8 WHEN 0 THEN 'Warszawa' WHEN 1 THEN 'Kraków' WHEN 2 THEN "
                "'Łódź' WHEN 3 THEN 'Wrocław' WHEN 4 THEN 'Poznań' WHEN 5 THEN 'Gdańsk' WHEN 6 THEN "
                "'Bielsko-Biała' ELSE 'Zielona Góra' END, CASE i % 5 WHEN 0 THEN 'Marszałkowska ' WHEN 1 "
                "THEN 'Piotrkowska ' WHEN 2 THEN 'Długa ' WHEN 3 THEN 'Świętokrzyska ' ELSE 'Jana Pawła "
                "II ' END || (i % 180 + 1), CASE WHEN i % 4 = 0 THEN 'Wymiana oświetlenia, przegląd' END, "
                "49.0 + (i % 5000) / 1000.0, 14.1 + (i % 10000) / 1000.0, 'Okrągły', '230V', "
                "printf('%d-%02d-%02d', 2015 + i % 11, i % 12 + 1, i % 28 + 1), 0, '0', i % 5000 + 1 "
                "FROM n");
        server.exec(sql, {inst});
        QString dataEx;
        client->Logowanie(wire::kAppId, kLogin, kHaslo, dataEx);
        IDInstance = inst;
        dmTabela = new TdmTabela;
        user.GRUPA = 0;
        form = new TfrmRejestr;
        TEkranKontekst k;
        k.ServerMethodsClient = client.get();
        k.Pola = &user;
        form->setKontekst(k);
        form->setServerMethodsClient(client.get());
        form->resize(820, 720);
        form->form().lvRejestr->viewport()->installEventFilter(&painted);
        form->show();
        waitIdle();
    }
    ~Register() {
        delete form;
        delete dmTabela;
        dmTabela = nullptr;
    }
    void waitIdle() {
        while (form->zadania()->busy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
    }
    // Runs the event loop until the list has painted once more.
    void waitPainted(int before) {
        while (painted.paints == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    ui::TableModel& model() { return *form->listaRejestru(); }
    QListView& view() { return *form->form().lvRejestr; }
};

// Made by the first benchmark that needs it, and ended in main() while the application still
// exists: the form's widgets cannot outlive it, and the server must be stopped, not left running.
std::unique_ptr<Register> g_register;

Register& reg() {
    if (!g_register) g_register = std::make_unique<Register>();
    return *g_register;
}

void BM_RefreshToFirstPaint(benchmark::State& state) {
    Register& r = reg();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        r.form->Odswiezanie(0);
        r.waitIdle();
        const int before = r.painted.paints;
        r.view().viewport()->update();
        r.waitPainted(before);
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
    state.counters["columns"] = r.model().table()->recordCount();
    state.counters["list_rows"] = r.model().rowCount();
}
BENCHMARK(BM_RefreshToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RefreshPhases(benchmark::State& state) {
    Register& r = reg();
    double answer = 0, decode = 0, reset = 0, paint = 0;
    MemTable& t = r.form->model()->mtRejestr();
    for (auto _ : state) {
        r.model().detach();
        QElapsedTimer clock;
        clock.start();
        const QJsonArray result = r.conn.call(QStringLiteral("GET"), wire::kServerClass,
                                              QStringLiteral("GetRejestr"), {QString::number(r.inst)});
        answer += clock.nsecsElapsed() / 1e6;
        clock.restart();
        TFDJSONDataSets bundle = TFDJSONDataSets::fromJson(result.at(0).toObject());
        updateDataSet(bundle, t);
        decode += clock.nsecsElapsed() / 1e6;
        clock.restart();
        r.model().attach(t);
        reset += clock.nsecsElapsed() / 1e6;
        clock.restart();
        const int before = r.painted.paints;
        r.view().viewport()->update();
        r.waitPainted(before);
        paint += clock.nsecsElapsed() / 1e6;
    }
    const double n = double(state.iterations());
    state.counters["answer_ms"] = answer / n;
    state.counters["decode_ms"] = decode / n;
    state.counters["reset_ms"] = reset / n;
    state.counters["paint_ms"] = paint / n;
}
BENCHMARK(BM_RefreshPhases)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Search(benchmark::State& state) {
    Register& r = reg();
    QLineEdit* box = r.form->form().edSearch;
    const QString texts[] = {QStringLiteral("dług"), QStringLiteral("#54321"), QStringLiteral("kraków"),
                             QStringLiteral("00123")};
    int i = 0;
    double evaluation = 0;
    for (auto _ : state) {
        box->setText(texts[i++ % 4]); // the filter goes off at once; the pause would follow
        for (int k = 0; k < 3; ++k)
            QCoreApplication::processEvents();
        const int before = r.painted.paints;
        QElapsedTimer t;
        t.start();
        emit box->returnPressed(); // Enter ends the pause: the search is applied now
        evaluation += t.nsecsElapsed() / 1e6;
        r.waitPainted(before);
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
    state.counters["evaluation_ms"] = evaluation / double(state.iterations());
    box->clear();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_Search)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Scroll(benchmark::State& state) {
    Register& r = reg();
    // Over the whole register, whatever an earlier benchmark left in the search box.
    r.form->form().edSearch->clear();
    r.waitIdle();
    QScrollBar* bar = r.view().verticalScrollBar();
    if (bar->maximum() <= bar->pageStep()) {
        state.SkipWithError("the list does not scroll");
        return;
    }
    state.counters["list_rows"] = r.model().rowCount();
    int step = 0;
    for (auto _ : state) {
        const int before = r.painted.paints;
        // Each step a page further; never the value the bar has, which would paint nothing.
        int value = (++step * bar->pageStep()) % bar->maximum();
        if (value == bar->value()) value = (value + 1) % bar->maximum();
        QElapsedTimer t;
        t.start();
        bar->setValue(value);
        r.waitPainted(before);
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_Scroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_MemoryPerColumn(benchmark::State& state) {
    Register& r = reg();
    double perColumn = 0;
    for (auto _ : state) {
        r.model().detach();
        r.form->model()->mtRejestr().close();
        r.model().attach(r.form->model()->mtRejestr());
        QCoreApplication::processEvents();
        malloc_trim(0);
        const size_t empty = heapInUse();
        r.form->Odswiezanie(0);
        r.waitIdle();
        const int before = r.painted.paints;
        r.view().viewport()->update();
        r.waitPainted(before);
        malloc_trim(0);
        perColumn = (double(heapInUse()) - double(empty)) / kColumns;
    }
    state.counters["heap_bytes_per_column"] = perColumn;
}
BENCHMARK(BM_MemoryPerColumn)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_register.reset();
    return 0;
}
