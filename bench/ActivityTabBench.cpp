// Opening the main window on the Activity tab with a full log (1,000 entries), timed to its first
// paint on a real X display: from the request (the coordinator's `openSettings`, the one way every
// button, menu and launch opens the window) to the window's pixels on the display, read back from
// the X server. The log is a list view over a model, so a full log costs one copy of the entries and
// the visible rows' painting, not a widget per entry. Beside it the floor, a bare 940×760 window
// shown and read back the same way, and the time-label formatters the tab makes once per zone.
//
// Runs on the X display in DISPLAY (bench/activity-tab.sh starts an Xvfb of its own), with the
// controller on the scenario harness's fakes. Each opening makes a new coordinator and so a new X
// window; the process is warm after the first.
#include "PelimorUI/shell/MainWindowHost.h"
#include "PelimorUI/shell/WindowCoordinator.h"
#include "PelimorUI/window/ActivityTimeText.h"
#include "tests/app/support/AppHarness.h"

#include <QApplication>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using namespace pelimor;

std::vector<ActivityEntry> fullLog(Date now) {
    using Kind = ActivityEntry::Kind;
    const PowerSnapshot power{false, 64, ThermalLevel::nominal, false, false};
    const Kind kinds[] = {Kind::keptAwake, Kind::stillAwake, Kind::allowedSleep, Kind::modeChanged,
                          Kind::macSlept};
    std::vector<ActivityEntry> log;
    for (int i = 0; i < 1000; ++i) {
        log.emplace_back(now - 300.0 * (1000 - i), kinds[i % 5], "Claude Code in shop (+1 more) working",
                         power);
    }
    return log;
}

/// The display as another client sees it: a pixel of the screen, read back from the server.
class Display {
public:
    Display() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_)) {
            std::fprintf(stderr, "ActivityTabBench: cannot open the display\n");
            std::exit(1);
        }
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        weave_[0] = screen->black_pixel & 0xffffff;
        weave_[1] = screen->white_pixel & 0xffffff;
    }
    ~Display() { xcb_disconnect(connection_); }

    /// Runs the event loop until the pixel 8 inside `window`'s bottom left corner is no longer the
    /// root's (either colour of Xvfb's weave): the window's first frame is on the display.
    bool waitForPaint(QWidget &window) {
        const QRect frame = window.geometry();
        const auto x = static_cast<int16_t>(frame.left() + 8);
        const auto y = static_cast<int16_t>(frame.bottom() - 8);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents();
            const uint32_t value = pixel(x, y);
            if (value != weave_[0] && value != weave_[1]) {
                return true;
            }
        }
        return false;
    }

private:
    uint32_t pixel(int16_t x, int16_t y) {
        xcb_get_image_reply_t *image = xcb_get_image_reply(
            connection_, xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, x, y, 1, 1, ~0u),
            nullptr);
        uint32_t value = 0;
        if (image) {
            std::memcpy(&value, xcb_get_image_data(image),
                        std::min<int>(4, xcb_get_image_data_length(image)));
            std::free(image);
        }
        return value & 0xffffff;
    }

    xcb_connection_t *connection_;
    xcb_window_t root_ = 0;
    uint32_t weave_[2] = {};
};

/// Lets the window system forget the last window before the next one is made.
void drain() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void openMainWindowOnActivity(benchmark::State &state) {
    testing::AppHarness h;
    AppModel &model = h.start();
    model.setLogEntries(fullLog(h.now()));
    Display display;
    for (auto _ : state) {
        state.PauseTiming();
        auto windows = std::make_unique<WindowCoordinator>(
            model, WindowCoordinator::Environment{.queue = h.services().queue,
                                                  .defaults = &h.settings(),
                                                  .trayAvailable = [] { return true; },
                                                  .version = "1.0 (1)",
                                                  .trayIconGeometry = {}});
        state.ResumeTiming();
        windows->openSettings(SettingsTab::activity);
        if (!display.waitForPaint(*windows->mainWindow())) {
            state.SkipWithError("the window was never painted");
            break;
        }
        state.PauseTiming();
        windows.reset();
        drain();
        state.ResumeTiming();
    }
}
BENCHMARK(openMainWindowOnActivity)->Unit(benchmark::kMillisecond)->UseRealTime();

void openBareWindowFloor(benchmark::State &state) {
    Display display;
    for (auto _ : state) {
        QWidget window;
        window.resize(940, 760);
        window.move(170, 320);
        window.show();
        if (!display.waitForPaint(window)) {
            state.SkipWithError("the window was never painted");
            break;
        }
        state.PauseTiming();
        window.hide();
        drain();
        state.ResumeTiming();
    }
}
BENCHMARK(openBareWindowFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void makeTimeLabels(benchmark::State &state) {
    for (auto _ : state) {
        ActivityTimeText text(Calendar("Europe/Berlin"), currentLocaleID());
        benchmark::DoNotOptimize(&text);
    }
}
BENCHMARK(makeTimeLabels)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "ActivityTabBench: needs an X display (run bench/activity-tab.sh)\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
