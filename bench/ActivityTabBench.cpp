// Opening the Activity tab with a full log (1,000 entries): building the tab, laying it out at the
// main window's size and drawing it once, alone and as the main window's switch from Home. The
// table is a list view over a model, so the cost is one copy of the entries and the visible rows'
// painting, not a widget per entry. Runs on Qt's offscreen platform with the controller on the
// scenario harness's fakes.
#include "PelimorUI/window/ActivityTab.h"
#include "PelimorUI/window/ActivityTimeText.h"
#include "PelimorUI/window/MainWindowView.h"
#include "tests/app/support/AppHarness.h"

#include <QApplication>
#include <QImage>
#include <benchmark/benchmark.h>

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

void draw(QWidget &widget, QSize size) {
    widget.setAttribute(Qt::WA_DontShowOnScreen, true);
    widget.resize(size);
    widget.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    widget.render(&image);
    benchmark::DoNotOptimize(image.bits());
}

void openActivityTab(benchmark::State &state) {
    testing::AppHarness h;
    AppModel &model = h.start();
    model.setLogEntries(fullLog(h.now()));
    for (auto _ : state) {
        ActivityTab tab(model);
        // The content area of a 940 × 760 window, less the sidebar and the room above the tab.
        draw(tab, QSize(750, 720));
    }
}
BENCHMARK(openActivityTab)->Unit(benchmark::kMillisecond);

void switchMainWindowToActivity(benchmark::State &state) {
    testing::AppHarness h;
    AppModel &model = h.start();
    model.setLogEntries(fullLog(h.now()));
    MainWindowView view(model, nullptr);
    draw(view, QSize(940, 760));
    for (auto _ : state) {
        model.setSettingsTab(SettingsTab::activity);
        draw(view, QSize(940, 760));
        state.PauseTiming();
        model.setSettingsTab(SettingsTab::home);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        draw(view, QSize(940, 760));
        state.ResumeTiming();
    }
}
BENCHMARK(switchMainWindowToActivity)->Unit(benchmark::kMillisecond);

void makeTimeLabels(benchmark::State &state) {
    for (auto _ : state) {
        ActivityTimeText text(Calendar("Europe/Berlin"), currentLocaleID());
        benchmark::DoNotOptimize(&text);
    }
}
BENCHMARK(makeTimeLabels)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
