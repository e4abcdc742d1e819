// The attachments screen's two heavy moments:
//   FirstScreenOf500   a column's list of 500 pictures attached to the list view, up to its first
//                      painted screen of thumbnails (each a distinct 250 × 187 JPEG)
//   ScrollThrough500   every row painted once, then all again: counters decodes_first_pass and
//                      decodes_second_pass (0: scrolling back decodes nothing)
//   Picture24MP        a 6000 × 4000 JPEG file read, thumbnailed and encoded for saving (the work
//                      the screen hands to a worker when a picture is added and saved)
#include "mobile/attachments/CMListaPic.h"
#include "mobile/binding/ListDelegate.h"
#include "mobile/binding/TableModel.h"

#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace vx;

// A photo-like picture: a gradient with noise, so JPEG has real work to do.
QImage photo(int w, int h, quint32 seed) {
    QImage img(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int n = int(rng.bounded(48));
            line[x] = qRgb((x * 255 / w + n + int(seed)) & 255, (y * 255 / h + n) & 255,
                           (n * 5 + int(seed) * 7) & 255);
        }
    }
    return img;
}

MemTable& listOf500() {
    static MemTable t = [] {
        MemTable table(QStringLiteral("mtListaPic"));
        table.setFieldDefs(layoutListaPic());
        table.open();
        for (int i = 1; i <= 500; ++i) {
            const QByteArray mini = zalaczniki::jpeg(photo(250, 187, quint32(i)), kJakoscMiniatury);
            table.appendRecord({1, i, 7, QVariant(), QVariant(), QStringLiteral("Zdjęcie %1.jpg").arg(i),
                                QVariant(), 52.2297, 21.0122, QVariant(), mini, QVariant()});
        }
        table.first();
        return table;
    }();
    return t;
}

struct Screen {
    ui::TableModel model;
    ui::ListDelegate delegate;
    QListView view;
    Screen() {
        model.setKeyField(QStringLiteral("ID_PIC"));
        model.setAppearance(
            {QStringLiteral("NAZWA"), QStringLiteral("SUwagi"), {}, QStringLiteral("MINPIC")});
        delegate.setRowHeight(80);
        delegate.setThumbnailSlot(true);
        ui::prepareListView(&view, &model, &delegate);
        view.resize(520, 560);
        view.show();
        QApplication::processEvents();
    }
};

void FirstScreenOf500(benchmark::State& state) {
    MemTable& table = listOf500();
    for (auto _ : state) {
        Screen s; // a fresh thumbnail cache each time, as a screen opened anew
        s.model.attach(table);
        s.view.doItemsLayout(); // what the event loop does next, done at once
        const QPixmap shown = s.view.viewport()->grab();
        benchmark::DoNotOptimize(shown);
        state.counters["decodes"] = s.delegate.thumbnailDecodes();
        state.PauseTiming();
        s.model.detach();
        state.ResumeTiming();
    }
}
BENCHMARK(FirstScreenOf500)->Unit(benchmark::kMillisecond)->UseRealTime();

void ScrollThrough500(benchmark::State& state) {
    MemTable& table = listOf500();
    for (auto _ : state) {
        Screen s;
        s.model.attach(table);
        s.view.doItemsLayout();
        QScrollBar* bar = s.view.verticalScrollBar();
        auto pass = [&] {
            for (int v = bar->minimum(); v <= bar->maximum() + bar->pageStep(); v += bar->pageStep()) {
                bar->setValue(v);
                benchmark::DoNotOptimize(s.view.viewport()->grab());
            }
        };
        pass();
        const int first = s.delegate.thumbnailDecodes();
        pass();
        state.counters["decodes_first_pass"] = first;
        state.counters["decodes_second_pass"] = s.delegate.thumbnailDecodes() - first;
        s.model.detach();
    }
}
BENCHMARK(ScrollThrough500)->Unit(benchmark::kMillisecond)->UseRealTime();

void Picture24MP(benchmark::State& state) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("24mp.jpg"));
    if (!QFile::exists(path)) photo(6000, 4000, 42).save(path, "JPG", 92);
    for (auto _ : state) {
        const zalaczniki::WybranyPlik picked = zalaczniki::wczytajObraz(path);
        const QByteArray pict = zalaczniki::jpeg(picked.obraz, kJakoscObrazu);
        const QByteArray mini = zalaczniki::jpeg(picked.miniatura, kJakoscMiniatury);
        benchmark::DoNotOptimize(pict);
        benchmark::DoNotOptimize(mini);
        state.counters["file_mb"] = double(QFileInfo(path).size()) / (1024 * 1024);
        state.counters["stored_kb"] = double(pict.size()) / 1024;
    }
}
BENCHMARK(Picture24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
