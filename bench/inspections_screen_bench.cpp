// The inspections screen between the due list's answer and the list on screen, for a firm of
// 100,000 columns and two scheduled types (the answer of every row is 200,000 rows; the overdue
// and the next 30 days of it about 33,000 and 110,000):
//   Shown/<rows>   the answer's text parsed and decoded into the screen's table on the pool, then
//                  on the UI thread the list attached (group headers built), the towns' filter
//                  filled, and the first screen of the list painted; decode_ms is the pool's part
// The answer is made here in the server's layout and encoding, so the figure is the client's own.
#include "dataset/transport.h"
#include "mobile/inspections/FMPrzeglady.h"
#include "mobile/platform/Toast.h"
#include "mobile/screenkit/RecordList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListView>
#include <atomic>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace vx;

// The due list's answer of `rows` rows in due-date order: columns of five towns, two types (90
// and 30 days), the due dates spread over a year and a half up to a month ahead.
QByteArray answer(int rows) {
    MemTable t(QStringLiteral("PRZEGLADY"));
    t.setFieldDefs(
        {FieldDef::integer(QStringLiteral("ID_INST"), true, true),
         FieldDef::integer(QStringLiteral("ID_RSR"), true, true),
         FieldDef::integer(QStringLiteral("ID_LZD"), true, true),
         FieldDef::string(QStringLiteral("NUMERID"), 15), FieldDef::string(QStringLiteral("MIEJSCOWOSC"), 50),
         FieldDef::string(QStringLiteral("ULICA"), 100), FieldDef::decimal(QStringLiteral("NGPS"), 18, 6),
         FieldDef::decimal(QStringLiteral("EGPS"), 18, 6), FieldDef::string(QStringLiteral("ZADANIE"), 50),
         FieldDef::integer(QStringLiteral("DNI")), FieldDef::date(QStringLiteral("OSTATNIO")),
         FieldDef::date(QStringLiteral("TERMIN")), FieldDef::integer(QStringLiteral("ZALEGLE"))});
    t.open();
    const QString towns[] = {QStringLiteral("Łódź"), QStringLiteral("Kraków"), QStringLiteral("Gdańsk"),
                             QStringLiteral("Wrocław"), QStringLiteral("Poznań")};
    const QDate today = QDate::currentDate();
    for (int i = 0; i < rows; ++i) {
        const int column = i / 2 + 1, type = i % 2 ? 6 : 2, days = type == 2 ? 90 : 30;
        const int late = 540 - i * 570 / rows; // from 540 days late to 30 days ahead
        const QDate termin = today.addDays(-late);
        t.appendRecord({1, column, type, QStringLiteral("S-%1").arg(column), towns[column % 5],
                        QStringLiteral("Długa %1").arg(column % 180 + 1), QStringLiteral("51.760000"),
                        QStringLiteral("19.450000"),
                        type == 2 ? QStringLiteral("Przegląd") : QStringLiteral("Czyszczenie"), days,
                        column % 7 ? QVariant(termin.addDays(-days)) : QVariant(), termin, late});
    }
    TFDJSONDataSets bundle;
    bundle.addSnapshot(QStringLiteral("PRZEGLADY"), t);
    return QJsonDocument(QJsonObject{{QStringLiteral("result"), QJsonArray{bundle.toJson()}}})
        .toJson(QJsonDocument::Compact);
}

TfrmPrzeglady& screen() {
    static TfrmPrzeglady* form = [] {
        auto* f = new TfrmPrzeglady;
        f->resize(480, 800);
        f->show();
        QApplication::processEvents();
        return f;
    }();
    return *form;
}

void Shown(benchmark::State& state) {
    const QByteArray text = answer(int(state.range(0)));
    TfrmPrzeglady& form = screen();
    TMPrzegladyPtr model = form.model();
    auto decodeNs = std::make_shared<std::atomic<qint64>>(0);
    for (auto _ : state) {
        QEventLoop loop;
        const QMetaObject::Connection c = QObject::connect(form.lista(), &ui::RecordList::reloaded, &loop,
                                                           &QEventLoop::quit, Qt::QueuedConnection);
        form.lista()->reload([model, text, decodeNs] {
            QElapsedTimer clock;
            clock.start();
            const QJsonObject reply = QJsonDocument::fromJson(text).object();
            TFDJSONDataSets bundle =
                TFDJSONDataSets::fromJson(reply.value(QStringLiteral("result")).toArray().at(0).toObject());
            model->mtPrzeglady().close();
            updateDataSet1(bundle, model->mtPrzeglady(), u"PRZEGLADY");
            *decodeNs += clock.nsecsElapsed();
        });
        loop.exec();
        QObject::disconnect(c);
        form.lvPrzeglady->doItemsLayout();
        benchmark::DoNotOptimize(form.lvPrzeglady->viewport()->grab());
    }
    state.counters["rows"] = double(model->mtPrzeglady().recordCount());
    state.counters["list_rows"] = double(form.listModel()->rowCount());
    state.counters["decode_ms"] = double(decodeNs->load()) / 1e6 / double(state.iterations());
}
BENCHMARK(Shown)->Arg(33000)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", "pl_PL.UTF-8");
    QApplication app(argc, argv);
    // Messages (the screen shown with no one signed in says it has no rights, so it loads nothing
    // itself) are printed instead of waiting on a message box; the counters show what was loaded.
    ui::setToastSink([](const QString& message) { fprintf(stderr, "%s\n", message.toUtf8().constData()); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
