// The scanner's work per camera frame:
//   FrameShown/<w>/<h>      a BGRA camera frame turned into the picture shown (every frame, on the
//                           UI thread): what keeps the picture at the camera's rate
//   DecodeLabel/<w>/<h>     zxing over a frame holding a column's QR label (every fourth frame, on
//                           a worker)
//   DecodeNothing/<w>/<h>   the same over a frame with no code, the common case while aiming
// At 30 frames a second a decode may take up to 4 × 33 ms before decoding falls behind the frames
// it is offered; the picture itself only pays FrameShown.
#include "appserver/pdf/qrpaint.h"
#include "mobile/scanner/DekoderQR.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <benchmark/benchmark.h>
#include <cstring>

namespace {

// A wall seen by a camera: grey with noise, so the reader has texture to reject.
QImage wall(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int n = 150 + int(rng.bounded(60));
            line[x] = qRgb(n, n - 4, n - 10);
        }
    }
    return img;
}

QImage labelFrame(int w, int h) {
    QImage img = wall(w, h);
    QPainter p(&img);
    const double side = h * 0.45;
    vx::pdf::paintQr(p, QRectF((w - side) / 2, (h - side) / 2, side, side), QStringLiteral("R0001-0007"));
    return img;
}

void FrameShown(benchmark::State& state) {
    const QImage source = labelFrame(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        // A frame keeps the picture it was turned into: each pass needs a frame of its own, as
        // each camera frame is.
        state.PauseTiming();
        QVideoFrame frame(QVideoFrameFormat(source.size(), QVideoFrameFormat::Format_BGRA8888));
        frame.map(QVideoFrame::WriteOnly);
        for (int y = 0; y < source.height(); ++y)
            std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), source.constScanLine(y),
                        size_t(source.width()) * 4);
        frame.unmap();
        state.ResumeTiming();
        QImage shown = frame.toImage();
        benchmark::DoNotOptimize(shown.constBits());
    }
}

void DecodeLabel(benchmark::State& state) {
    const QImage frame = labelFrame(int(state.range(0)), int(state.range(1)));
    if (vx::skaner::dekoduj(frame) != u"R0001-0007") state.SkipWithError("the label was not read");
    for (auto _ : state)
        benchmark::DoNotOptimize(vx::skaner::dekoduj(frame));
}

void DecodeNothing(benchmark::State& state) {
    const QImage frame = wall(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(vx::skaner::dekoduj(frame));
}

BENCHMARK(FrameShown)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeLabel)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeNothing)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
