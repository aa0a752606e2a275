// The window's open of a picture, offscreen, beside one plain decode of the same file by the
// format's library at the reader's settings, on generated 8000 x 6000 noisy plasma pictures:
//
//   WindowOpen/plasma_8000x6000_q90  a JPEG at quality 90, against libjpeg (the file read whole,
//                                   float DCT, rows into one RGB buffer)
//   WindowOpen/plasma_8000x6000_png  an RGB PNG (adaptive filters, zlib level 6), against
//                                   libpng's simplified API (blue, green, red into one buffer)
//
// Each row makes the calls the open dialog and the window make, in the same widgets, without the
// file dialog itself: the preview pane (TPreviewPane, 180 wide as in the dialog, shown) selects
// the file as when its name is typed (the load, and the drawing of the scaled preview, where the
// JPEG decodes); the pane hands its picture over (TakePicture, then Take with the window's
// options: the file unchanged); the window's TImage, in a scroll box of the window's size, takes
// it and is painted once (repaint). Timed from the selection to the end of that paint. Counters:
// window_ms, libjpeg_ms or libpng_ms and window_per_libjpeg or window_per_libpng (goal: at most
// 1.3), medians; first_window_ms, the first open (the memory the process frees goes back to the
// system, so later opens may find its pages ready, the first seldom does); peak_MiB, the most resident memory above what the process held before the open, and
// peak_per_picture, that over the picture's bitmap (width x height x 3 bytes: one copy is about
// 1); reloaded: 1 when the hand-over failed and the window had to load afresh; load_average, the
// system's over the last minute as the row ends (the figures are noisy above the cores' count).
#include "Image.h"
#include "PreviewPane.h"

#include "Files.h"
#include "Jpeg.h"
#include "LibjpegReference.h"
#include "Memory.h"
#include "Pictures.h"
#include "Png.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QScrollArea>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace vardolin;
using namespace testkit;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 8000, kHeight = 6000, kQuality = 90;

// one plain decode of the file by its format's library, into memory of its own
void LibjpegOnce(const std::string& path)
{
    std::unique_ptr<uint8_t[]> buffer;
    jpeg::LibjpegDecode(ReadFile(path), [&buffer](size_t bytes) {
        buffer.reset(new uint8_t[bytes]);
        return buffer.get();
    });
    benchmark::DoNotOptimize(buffer.get());
}

void LibpngOnce(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw std::runtime_error(image.message);
    image.format = PNG_FORMAT_BGR;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[PNG_IMAGE_SIZE(image)]);
    if (!png_image_finish_read(&image, nullptr, buffer.get(), 0, nullptr))
        throw std::runtime_error(image.message);
    benchmark::DoNotOptimize(buffer.get());
}

struct TKind {
    const char* name;       // the row's
    const char* library;    // the counters' names
    const char* file;       // in the pictures' folder
    void (*write)(const std::string& path);
    void (*decode)(const std::string& path);
};

const TKind kKinds[] = {
    {"WindowOpen/plasma_8000x6000_q90", "libjpeg", "plasma.jpg",
     [](const std::string& path) { jpeg::WriteJpeg(path, kWidth, kHeight, PlasmaRows(kWidth), kQuality); }, LibjpegOnce},
    {"WindowOpen/plasma_8000x6000_png", "libpng", "plasma.png",
     [](const std::string& path) { png::WritePngRgb(path, kWidth, kHeight, PlasmaRows(kWidth)); }, LibpngOnce},
};

// the pictures, each written when its row first runs, in a folder removed at the end
struct TPictureDir {
    std::string path = MakeTempDir("vardolin-bench-window");
    ~TPictureDir() { RemoveTree(path); }
};

std::string PicturePath(const TKind& kind)
{
    static TPictureDir dir;
    const std::string path = dir.path + "/" + kind.file;
    if (!std::filesystem::exists(path))
        kind.write(path);
    return path;
}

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

void BM_WindowOpen(benchmark::State& state, const TKind& kind)
{
    Application();
    const std::string file = PicturePath(kind);
    const QString path = QFile::decodeName(file.c_str());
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
    uint64_t peak = 0;
    bool reloaded = false, windowFirst = false;
    for (auto _ : state) {
        // alternate the order, so that neither always finds the caches warm
        windowFirst = !windowFirst;
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) != windowFirst) {
                const auto t0 = Clock::now();
                kind.decode(file);
                reference.push_back(Seconds(t0, Clock::now()));
                continue;
            }
            const TPeakGrowth growth;
            const auto t0 = Clock::now();
            pane.SelectionChanged(path);
            std::unique_ptr<TGraphic> loaded = pane.TakePicture().Take(file, options);
            if (loaded) {
                image->SetGraphic(std::move(loaded));
            } else {
                reloaded = true;
                image->LoadFromFile(file, options);
            }
            image->repaint();
            window.push_back(Seconds(t0, Clock::now()));
            peak = std::max(peak, growth.Growth());
            // the picture released outside the timing, and the pane ready to select it again
            image->SetGraphic(nullptr);
            pane.SelectionChanged(QString());
        }
        state.SetIterationTime(window.back());
    }
    const double w = Median(window), r = Median(reference);
    const double picture = double(kWidth) * kHeight * 3;
    const std::string library = kind.library;
    state.counters["window_ms"] = 1000 * w;
    state.counters["first_window_ms"] = 1000 * window.front();
    state.counters[library + "_ms"] = 1000 * r;
    state.counters["window_per_" + library] = w / r;
    state.counters["peak_MiB"] = double(peak) / (1 << 20);
    state.counters["peak_per_picture"] = double(peak) / picture;
    state.counters["reloaded"] = reloaded;
    double load[1] = {0};
    if (getloadavg(load, 1) == 1)
        state.counters["load_average"] = load[0];
}

const int kRegistered = [] {
    for (const TKind& kind : kKinds)
        benchmark::RegisterBenchmark(kind.name, [&kind](benchmark::State& s) { BM_WindowOpen(s, kind); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(9);
    return 0;
}();

}  // namespace
