// The events screen over the log of all columns of a tenant with 100,000 events (2,000 columns,
// ten years of days), against a real vexil-server on loopback:
//   LogOf100000      GetZdarzenia asked, answered, decoded into mtZdarzenia, the list model
//                    attached (date headers built) and the first screen of the list painted
//   SearchOver100000 one search re-evaluation of the six fields (the filter switched on with the
//                    text, the list model following it), for a rare text (0), a frequent one (1)
//                    and, as the floor, a filter that lets every row pass (2)
#include "mobile/binding/ListDelegate.h"
#include "mobile/binding/TableModel.h"
#include "mobile/core/FNTabela.h"
#include "mobile/core/RestConnection.h"
#include "mobile/events/CMZdarzenia.h"
#include "mobile/server/ClientClassesUnit1.h"
#include "testkit/server.h"
#include "wire/wire.h"

#include <QApplication>
#include <QListView>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace vx;

constexpr int kEvents = 100000;
constexpr int kColumns = 2000;

struct Tenant {
    std::unique_ptr<test::ServerProcess> server;
    std::unique_ptr<RestConnection> connection;
    std::unique_ptr<TServerMethodsClient> client;
    IMZdarzeniaPtr model;
};

Tenant& tenant() {
    static Tenant t = [] {
        Tenant t;
        t.server = std::make_unique<test::ServerProcess>(test::Backend::Sqlite);
        t.connection = std::make_unique<RestConnection>();
        t.connection->setHost(QStringLiteral("127.0.0.1"));
        t.connection->setPort(t.server->port());
        t.connection->setCredential(QString::fromLatin1(wire::kCredentialUser),
                                    QString::fromLatin1(wire::kCredentialPassword));
        t.client = std::make_unique<TServerMethodsClient>(*t.connection, false);
        // A new account binds the session to its tenant.
        IDInstance = t.client->UtworzKonto(wire::kAppId, QStringLiteral("zdarzenia@firma.pl"),
                                           QStringLiteral("Tajne#Haslo1"));
        t.server->exec(
            QStringLiteral("INSERT INTO rsr (id_inst, id_rsr, numerid, miejscowosc, ulica) "
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "SELECT ?, i, printf('S-%05d', i), "
                           "CASE i % 5 WHEN 0 THEN 'Łódź' WHEN 1 THEN 'Kraków' WHEN 2 THEN 'Gdańsk' "
                           "WHEN 3 THEN 'Wrocław' ELSE 'Poznań' END, 'Długa ' || (i % 180 + 1) FROM n")
                .arg(kColumns),
            {IDInstance});
        t.server->exec(
            QStringLiteral("INSERT INTO rzd (id_inst, id_rzd, id_rsr, id_lzd, nazwa, uwagi, dataoper) "
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "SELECT ?, i, i % %2 + 1, i % 7 + 1, 'Zdarzenie: przegląd nr ' || i, "
                           "CASE WHEN i % 4 = 0 THEN 'Wymiana oświetlenia, słup ' || i ELSE NULL END, "
                           "date('2016-01-01', '+' || (i % 3650) || ' days') FROM n")
                .arg(kEvents)
                .arg(kColumns),
            {IDInstance});
        t.model = std::make_shared<TMZdarzenia>(t.client.get());
        return t;
    }();
    return t;
}

struct Screen {
    ui::TableModel model;
    ui::ListDelegate delegate;
    QListView view;
    Screen() {
        model.setKeyField(QStringLiteral("ID_RZD"));
        model.setGroupField(QStringLiteral("DATAOPER"));
        model.setAppearance({QStringLiteral("NAZWA"), QStringLiteral("SNazwaSl"), {}, {}});
        delegate.setRowHeight(70);
        ui::prepareListView(&view, &model, &delegate);
        view.resize(520, 560);
        view.show();
        QApplication::processEvents();
    }
};

void LogOf100000(benchmark::State& state) {
    Tenant& t = tenant();
    MemTable& table = t.model->mtZdarzenia();
    for (auto _ : state) {
        Screen s;
        t.model->GetDataSet(table, QString(), QStringLiteral("0"));
        s.model.attach(table);
        s.view.doItemsLayout();
        benchmark::DoNotOptimize(s.view.viewport()->grab());
        state.counters["events"] = table.recordCount();
        state.counters["list_rows"] = s.model.rowCount();
        state.PauseTiming();
        s.model.detach();
        state.ResumeTiming();
    }
}
BENCHMARK(LogOf100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void SearchOver100000(benchmark::State& state) {
    Tenant& t = tenant();
    MemTable& table = t.model->mtZdarzenia();
    if (!table.isOpen()) t.model->GetDataSet(table, QString(), QStringLiteral("0"));
    Screen s;
    s.model.attach(table);
    const QString text = state.range(0) == 0 ? QStringLiteral("nr 4242") : QStringLiteral("łódź");
    for (auto _ : state) {
        // The keystroke showed the whole list; the pause's end filters it.
        state.PauseTiming();
        s.model.setFiltered(false);
        state.ResumeTiming();
        if (state.range(0) == 2) {
            s.model.setFilter([](const RecordView&) { return true; });
        } else {
            s.model.setFilter(szukanie::zdarzenia(table, QLocale::system().toLower(text)));
        }
        s.model.setFiltered(true);
        state.counters["found"] = table.recordCount();
    }
    s.model.setFiltered(false);
    s.model.detach();
}
BENCHMARK(SearchOver100000)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", "pl_PL.UTF-8"); // the user's dates and lower-casing are Polish
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
