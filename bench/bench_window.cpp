// The window's open of a picture, offscreen, beside one plain libjpeg decode of the same file at
// the reader's settings (the file read whole, float DCT, rows into one RGB buffer), on a generated
// 8000 x 6000 noisy plasma picture at quality 90.
//
//   WindowOpen/plasma_8000x6000_q90  the calls the open dialog and the window make, in the same
//                                   widgets, without the file dialog itself: the preview pane
//                                   (TPreviewPane, 180 wide as in the dialog, shown) selects the
//                                   file as when its name is typed (the load, and the drawing of
//                                   the scaled preview, where the JPEG decodes); the pane hands
//                                   its picture over (TakePicture, then Take with the window's
//                                   options: the file unchanged); the window's TImage, in a
//                                   scroll box of the window's size, takes it and is painted
//                                   once (repaint). Timed from the selection to the end of that
//                                   paint. Counters: window_ms, libjpeg_ms and
//                                   window_per_libjpeg (goal: at most 1.3); reloaded: 1 when the
//                                   hand-over failed and the window had to load afresh.
#include "Image.h"
#include "PreviewPane.h"

#include "Files.h"
#include "Jpeg.h"
#include "LibjpegReference.h"
#include "Pictures.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QScrollArea>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace vardolin;
using namespace testkit;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 8000, kHeight = 6000, kQuality = 90;

struct TPicture {
    std::string dir = MakeTempDir("vardolin-bench-window");
    std::string path = dir + "/plasma.jpg";
    TPicture() { jpeg::WriteJpeg(path, kWidth, kHeight, PlasmaRows(kWidth), kQuality); }
    ~TPicture() { RemoveTree(dir); }
};

QApplication& Application()
{
    // offscreen unless the caller chose a platform
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "vardolin-bench";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_WindowOpen(benchmark::State& state)
{
    Application();
    static TPicture picture;
    const QString path = QFile::decodeName(picture.path.c_str());
    const TLoadOptions options = TLoadOptions::ForDisplay(QGuiApplication::primaryScreen()->depth());

    // the dialog's pane at the dialog's width, and the window's scroll box holding its TImage
    TPreviewPane pane;
    pane.LoadOptions = options;
    pane.resize(180, 345);
    pane.show();
    QScrollArea box;
    box.setGeometry(8, 24, 337, 345);
    box.setWidgetResizable(false);
    auto* image = new TImage;
    image->setGeometry(0, 0, 105, 105);
    image->SetAutoSize(true);
    box.setWidget(image);
    box.show();
    QApplication::processEvents();

    std::vector<double> window, reference;
    bool reloaded = false, windowFirst = false;
    for (auto _ : state) {
        // alternate the order, so that neither always finds the caches warm
        windowFirst = !windowFirst;
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) != windowFirst) {
                const auto t0 = Clock::now();
                std::unique_ptr<uint8_t[]> buffer;
                jpeg::LibjpegDecode(ReadFile(picture.path), [&buffer](size_t bytes) {
                    buffer.reset(new uint8_t[bytes]);
                    return buffer.get();
                });
                benchmark::DoNotOptimize(buffer.get());
                reference.push_back(Seconds(t0, Clock::now()));
                continue;
            }
            const auto t0 = Clock::now();
            pane.SelectionChanged(path);
            std::unique_ptr<TGraphic> loaded = pane.TakePicture().Take(picture.path, options);
            if (loaded) {
                image->SetGraphic(std::move(loaded));
            } else {
                reloaded = true;
                image->LoadFromFile(picture.path, options);
            }
            image->repaint();
            window.push_back(Seconds(t0, Clock::now()));
            // the picture released outside the timing, and the pane ready to select it again
            image->SetGraphic(nullptr);
            pane.SelectionChanged(QString());
        }
        state.SetIterationTime(window.back());
    }
    const double w = Median(window), r = Median(reference);
    state.counters["window_ms"] = 1000 * w;
    state.counters["libjpeg_ms"] = 1000 * r;
    state.counters["window_per_libjpeg"] = w / r;
    state.counters["reloaded"] = reloaded;
}

BENCHMARK(BM_WindowOpen)->Name("WindowOpen/plasma_8000x6000_q90")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace
