// Bringing a register in and out at size: a 10,000-row CSV read and previewed; the same file
// imported end to end (read, preview, the server's import in one call) on SQLite and PostgreSQL;
// a 100,000-column register written as XLSX by the library and by `vexil-server --export`.
#include "appserver/tests/testkit.h"
#include "bench/register_fixture.h"
#include "exchange/book.h"
#include "mobile/exchange/preview.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace vx;

namespace {

// A spreadsheet's CSV of `rows` columns with numbers of their own, as a Polish spreadsheet saves it.
QByteArray registerFile(int rows, int firstNumber = 1) {
    const MemTable t = bench::registerTable(rows);
    QByteArray out = "\xEF\xBB\xBF" + exchange::registerHeaders().join(u';').toUtf8() + "\r\n";
    const QByteArray csv = exchange::registerCsv(t, QLocale(QLocale::Polish, QLocale::Poland));
    // The fixture repeats its numbers; each row gets one of its own.
    const QList<QByteArray> lines = csv.split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty()) continue;
        out += QStringLiteral("%1-2024").arg(firstNumber + i - 1, 5, 10, QChar(u'0')).toUtf8() +
               line.mid(line.indexOf(';')) + "\r\n";
    }
    return out;
}

void BM_ParseAndPreview10000(benchmark::State& state) {
    // Another 10,000 columns the rows are compared with; the file's numbers are not among theirs.
    const QByteArray file = registerFile(10000, 10001);
    const MemTable firm = bench::registerTable(10000);
    for (auto _ : state) {
        exchange::ImportPreview p;
        p.setFirm(firm);
        p.setFile(exchange::parseCsv(file));
        const QJsonObject request = p.request(false);
        benchmark::DoNotOptimize(request);
        if (p.count(exchange::Outcome::Failed) != 0)
            state.SkipWithError(qPrintable(p.problems().first().message));
    }
}
BENCHMARK(BM_ParseAndPreview10000)->Unit(benchmark::kMillisecond)->Iterations(5);

std::unique_ptr<test::ServerProcess>& serverOf(test::Backend b) {
    static std::unique_ptr<test::ServerProcess> servers[2];
    auto& s = servers[b == test::Backend::Sqlite ? 0 : 1];
    if (!s) s = std::make_unique<test::ServerProcess>(b);
    return s;
}

// End to end as the register screen will do it: the firm's list loaded, the file read and
// previewed, the import sent and answered; a new firm each time.
void BM_Import10000(benchmark::State& state) {
    const auto backend = state.range(0) == 0 ? test::Backend::Sqlite : test::Backend::Postgres;
    test::ServerProcess& server = *serverOf(backend);
    const QByteArray file = registerFile(10000);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        test::Account a = test::createAccount(server.port(), QStringLiteral("bench%1@firma.pl").arg(++n));
        const QString inst = QString::number(a.idInst);
        state.ResumeTiming();
        exchange::ImportPreview p;
        p.setFirm(a.client->load("GetRejestr", {inst}));
        p.setFile(exchange::parseCsv(file));
        const test::Answer answer =
            a.client->post("ImportRejestru", {inst, "false", "false", p.request(false)});
        const QJsonObject r = answer.result().at(0).toObject();
        if (!answer.ok() || r.value("nowe").toInt() != 10000)
            state.SkipWithError(qPrintable(answer.error() + QJsonDocument(r).toJson()));
    }
}
BENCHMARK(BM_Import10000)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("postgres")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_XlsxRegister100000(benchmark::State& state) {
    const MemTable t = bench::registerTable(100000);
    QTemporaryDir dir;
    for (auto _ : state) {
        exchange::XlsxWriter w(dir.filePath("rejestr.xlsx"));
        exchange::addRegisterSheet(w, t);
        w.close();
    }
    state.counters["bytes"] = double(QFileInfo(dir.filePath("rejestr.xlsx")).size());
}
BENCHMARK(BM_XlsxRegister100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The operator's command over a firm of 100,000 columns (brought in by one import beforehand).
void BM_ExportCommand100000(benchmark::State& state) {
    test::ServerProcess& server = *serverOf(test::Backend::Sqlite);
    test::Account a = test::createAccount(server.port(), QStringLiteral("eksport@firma.pl"));
    const QString inst = QString::number(a.idInst);
    exchange::ImportPreview p;
    p.setFile(exchange::parseCsv(registerFile(100000)));
    const test::Answer seeded = a.client->post("ImportRejestru", {inst, "false", "false", p.request(false)});
    if (!seeded.ok()) state.SkipWithError(qPrintable(seeded.error()));
    QTemporaryDir dir;
    rusage before{};
    ::getrusage(RUSAGE_CHILDREN, &before);
    for (auto _ : state) {
        QProcess exp;
        exp.start(QStringLiteral(VEXIL_SERVER_BIN),
                  {"--db", server.dbUrl(), "--export", "eksport@firma.pl", dir.filePath("firma.xlsx")});
        if (!exp.waitForFinished(120000) || exp.exitCode() != 0)
            state.SkipWithError(exp.readAllStandardError().constData());
    }
    // The command's own CPU time, which the machine's other load does not stretch.
    rusage after{};
    ::getrusage(RUSAGE_CHILDREN, &after);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    state.counters["command_cpu_s"] = (seconds(after.ru_utime) + seconds(after.ru_stime) -
                                       seconds(before.ru_utime) - seconds(before.ru_stime)) /
                                      double(state.iterations());
}
BENCHMARK(BM_ExportCommand100000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The servers end before the application does.
    serverOf(test::Backend::Sqlite).reset();
    serverOf(test::Backend::Postgres).reset();
    return 0;
}
